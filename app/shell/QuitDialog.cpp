/*
 * Shows a modal, transparent top-level window the size of the main window, with a fixed-size panel
 * image centred in it and scaled by the host's application scale. resized works out the scale and
 * origin that place and paint both use. Each of the hide, cancel, close and quit buttons calls
 * dismiss, which leaves the modal state. showOver enters that state with deletion on dismissal, so
 * the destructor then runs onClose and tells the host the dialog is gone. The two "Don't show this
 * again" controls mirror each other and push the choice to the host and its menu.
 */
#include "shell/QuitDialog.h"

#include "shell/DialogDimLayer.h"

#include "BinaryData.h"

namespace
{
// Returns null when the data cannot be parsed as an image; paint checks the background for that.
std::unique_ptr<juce::Drawable> svg (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

// The first image stands for the normal and disabled states, the second for over, down and "on".
void setPair (juce::DrawableButton& button, const char* first, int firstSize, const char* second, int secondSize)
{
    auto a = svg (first, firstSize);
    auto b = svg (second, secondSize);
    // In the framework's order (normal, over, down, disabled, then the same four for the on
    // state), a fills normal, disabled and disabled-on, and b fills the other five.
    button.setImages (a.get(), b.get(), b.get(), a.get(), b.get(), b.get(), b.get(), a.get());
    // Each click flips the toggle state, so a switch shows its second image while it is on.
    button.setClickingTogglesState (true);
    button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
}

void styleLabel (juce::Label& label, const juce::String& text, const juce::Font& font)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setFont (font);
}
} // namespace

QuitDialog::QuitDialog (Host& hostToUse, std::function<void()> quit, std::function<void()> close)
    : juce::TopLevelWindow ("Quit", true),
      titleLabel ("dialogTextLabel"),
      hintLabel ("dialogTextLabel"),
      noteLabel ("dialogTextLabel"),
      dontShowThisAgainText ("Don't show this again"),
      hideButton ("hideDrawableButton", juce::DrawableButton::ImageStretched),
      quitButton ("quitDrawableButton", juce::DrawableButton::ImageStretched),
      cancelButton ("cancelDrawableButton", juce::DrawableButton::ImageStretched),
      closeButton ("closeDrawableButton", juce::DrawableButton::ImageStretched),
      dontShowThisAgainSwitch ("dontShowThisAgainTickDrawableButton", juce::DrawableButton::ImageStretched),
      host (hostToUse),
      onQuit (std::move (quit)),
      onClose (std::move (close))
{
    // The label's own font, so the three texts differ only in height: 20, 15 and 12.
    const auto titleFont = titleLabel.getFont();
    styleLabel (titleLabel, "Are you sure?", titleFont.withHeight (20.0f));
    styleLabel (hintLabel, "You can hide PRAVEL instead", titleFont.withHeight (15.0f));
    styleLabel (noteLabel, "This will keep audio routing and streaming in the background", titleFont.withHeight (12.0f));

    dontShowThisAgainText.setClickingTogglesState (true);
    // Cast to int because the ids belong to different enums, and one initializer list needs one
    // type.
    for (int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId, (int) juce::ComboBox::outlineColourId })
        dontShowThisAgainText.setColour (id, juce::Colours::transparentBlack);
    dontShowThisAgainText.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    dontShowThisAgainText.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    using namespace BinaryData;
    setPair (hideButton, quit_hide_svg, quit_hide_svgSize, quit_hide_over_svg, quit_hide_over_svgSize);
    setPair (quitButton, quit_quit_svg, quit_quit_svgSize, quit_quit_over_svg, quit_quit_over_svgSize);
    setPair (cancelButton, quit_cancel_svg, quit_cancel_svgSize, quit_cancel_over_svg, quit_cancel_over_svgSize);
    setPair (closeButton, quit_close_svg, quit_close_svgSize, quit_close_over_svg, quit_close_over_svgSize);
    setPair (dontShowThisAgainSwitch, quit_switch_off_svg, quit_switch_off_svgSize, quit_switch_on_svg, quit_switch_on_svgSize);
    background = svg (quit_background_svg, quit_background_svgSize);

    hideButton.onClick = [this]
    {
        // The host reference is taken before dismiss, so nothing after it reads the dialog, which
        // is deleted once it leaves its modal state. The showing flag is cleared here as well as
        // in the destructor.
        auto& h = host;
        dismiss();
        h.closeButtonPressed();
        h.setQuitDialogShowing (false);
    };
    quitButton.onClick = [this]
    {
        // Copied out for the same reason: the member belongs to the dialog that dismiss lets go.
        auto quitAction = onQuit;
        dismiss();
        if (quitAction)
            quitAction();
    };
    cancelButton.onClick = [this]
    {
        auto& h = host;
        dismiss();
        h.setQuitDialogShowing (false);
    };
    // Close shares cancel's action: dismiss and clear the showing flag, nothing else.
    closeButton.onClick = cancelButton.onClick;

    // The two "Don't show this again" controls always end in the same state; on turns the message off.
    dontShowThisAgainText.onClick = [this]
    {
        // The click has already flipped the state. The switch is set without notification, so its
        // own onClick does not run back into this one.
        const bool on = dontShowThisAgainText.getToggleState();
        host.setShowQuitMessage (! on);
        host.updateMenu();
        dontShowThisAgainSwitch.setToggleState (on, juce::dontSendNotification);
    };
    dontShowThisAgainSwitch.onClick = [this]
    {
        // This acts only when the two differ, and it notifies synchronously: that runs the text
        // button's onClick, which applies the setting to the host and sets the switch to the same
        // value again.
        if (dontShowThisAgainSwitch.getToggleState() != dontShowThisAgainText.getToggleState())
            dontShowThisAgainText.setToggleState (dontShowThisAgainSwitch.getToggleState(), juce::sendNotificationSync);
    };

    // Added in this order, so a later control is painted above an earlier one where they overlap.
    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &hintLabel, &noteLabel, &dontShowThisAgainSwitch,
                                                              &dontShowThisAgainText, &hideButton, &cancelButton, &quitButton,
                                                              &closeButton })
        addAndMakeVisible (c);
}

// Runs however the dialog ends, including through dismiss, because leaving the modal state deletes
// it. With showOver's onClose this hides the dim layer.
QuitDialog::~QuitDialog()
{
    if (onClose)
        onClose();
    host.setQuitDialogShowing (false);
}

QuitDialog* QuitDialog::showOver (juce::Component& mainWindow, DialogDimLayer& dimLayer, Host& host,
                                  std::function<void()> onQuit)
{
    // A safe pointer, so onClose does nothing if the dim layer is deleted before the dialog.
    juce::Component::SafePointer<DialogDimLayer> dim (&dimLayer);
    auto* dialog = new QuitDialog (host, std::move (onQuit), [dim]
                                   {
                                       if (dim != nullptr)
                                           dim->setVisible (false);
                                   });
    // Not opaque: paint fills only the snapshot, where one is taken, and the panel.
    dialog->setOpaque (false);
    dialog->setSize (mainWindow.getWidth(), mainWindow.getHeight());
    dimLayer.showOver (mainWindow);
    // Without compositing the window's transparent part would show black over the mixer.
    if (! juce::Desktop::canUseSemiTransparentWindows())
        dialog->behind = mainWindow.createComponentSnapshot (mainWindow.getLocalBounds(), true, 1.0f);
    dialog->setAlwaysOnTop (true);
    // Centred on the window at the window's size is the window's own place. The framework's
    // centring keeps a window inside the screen, which would shift the dialog off a window that
    // reaches past the screen's edge and uncover part of it beside a picture that no longer lines up.
    dialog->setBounds (mainWindow.getScreenBounds());
    dialog->setDropShadowEnabled (true);
    dialog->setVisible (true);
    // Takes focus, has no callback, and deletes the dialog when its modal state ends; dismiss
    // relies on that deletion.
    dialog->enterModalState (true, nullptr, true);
    // The pointer stays valid only until the dialog is dismissed.
    return dialog;
}

void QuitDialog::dismiss()
{
    // The dialog is its own outermost component; it is deleted once the modal state is left.
    exitModalState (0);
}

// Maps a rectangle in panel units (contentWidth by contentHeight) to pixels: it scales the
// rectangle, then moves it by the origin. At 200 % in an 800 by 600 window the origin is (26,
// 112), so place (45, 13, 290, 40) gives (116, 138, 580, 80).
juce::Rectangle<int> QuitDialog::place (float x, float y, float w, float h) const
{
    return { juce::roundToIntAccurate (x * scale + originX), juce::roundToIntAccurate (y * scale + originY),
             juce::roundToIntAccurate (w * scale), juce::roundToIntAccurate (h * scale) };
}

void QuitDialog::resized()
{
    const auto percent = host.getApplicationScale();
    // With no scale (no document) the layout is left as it was. Scale and origin keep their
    // earlier values, or 1 and 0 before any layout.
    if (! percent.has_value())
        return;

    scale = *percent / 100.0f;
    // Integer halving: a width of 801 centres on 400.
    originX = (float) (getWidth() / 2) - 0.5f * (float) contentWidth * scale;
    originY = (float) (getHeight() / 2) - 0.5f * (float) contentHeight * scale;

    // All positions are in panel units; place applies scale and origin.
    titleLabel.setBounds (place (45, 13, 290, 40));
    hintLabel.setBounds (place (45, 55, 290, 30));
    noteLabel.setBounds (place (45, 75, 290, 20));
    dontShowThisAgainSwitch.setBounds (place (50, 115, 30, 15));
    dontShowThisAgainText.setBounds (place (75, 113, 138, 18));
    hideButton.setBounds (place (25, 155, 75, 20));
    cancelButton.setBounds (place (193, 155, 75, 20));
    quitButton.setBounds (place (280, 155, 75, 20));
    closeButton.setBounds (place (350, 10, 10, 10));
}

void QuitDialog::paint (juce::Graphics& g)
{
    // Only the panel: the rest of the window stays transparent over the dim layer.
    if (behind.isValid())
        g.drawImageAt (behind, 0, 0);
    // The panel rectangle is the same one place lays controls into, so the image lines up with
    // them. A null background draws nothing.
    if (background != nullptr)
        background->drawWithin (g, { originX, originY, (float) contentWidth * scale, (float) contentHeight * scale },
                                juce::RectanglePlacement::stretchToFit, 1.0f);
}

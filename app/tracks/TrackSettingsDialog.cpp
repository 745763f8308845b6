/*
 * A settings panel for a mixer strip's name, colour and icon, plus the colour swatch button it
 * uses. The dialog holds references to the strip's name label, text opacity, colour and icon
 * button. Typing updates the label live; return, focus loss and escape commit the name and call
 * onNameChanged. Swatch clicks set the colour and recompute the label's text colour, and icon
 * clicks copy the chosen image to the strip's button. Layout uses fixed units times the document's
 * application scale, with an optional icon section, and the destructor calls onClose.
 */
#include "tracks/TrackSettingsDialog.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "tracks/Track.h"
#include "tracks/TracksSettings.h"

#include <cmath>

namespace
{
// Separate radio groups let a swatch and an icon be selected at the same time.
constexpr int swatchRadioGroup = 1001;
constexpr int iconRadioGroup = 1002;
const juce::Colour captionColour (0xFFB8BCBC);

// Rounds a layout unit times the scale to whole pixels, e.g. 25 at 1.25 gives 31.
int scaled (float value, float s)
{
    return juce::roundToInt (value * s);
}
} // namespace

//==============================================================================
ColourShapeButton::ColourShapeButton (const juce::String& name, juce::Colour colour)
    : juce::ShapeButton (name, colour, colour, colour), swatchColour (colour)
{
}

void ColourShapeButton::setSwatchShape (const juce::Path& shape)
{
    swatchShape = shape;
    // The shadow flag gives the button a component effect, which paintButton leaves room for.
    setShape (shape, false, true, true);
}

void ColourShapeButton::setSwatchOutlineColour (juce::Colour newColour)
{
    outlineColour = newColour;
    repaint();
}

// As the shape button draws, but the selected swatch gets no border, so it is drawn larger, and an outline.
void ColourShapeButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    if (! isEnabled())
    {
        isMouseOver = false;
        isButtonDown = false;
    }
    juce::ignoreUnused (isMouseOver);

    const auto on = getToggleState();
    // A selected swatch has no border, and an unselected one has 5 units on each side.
    setBorderSize (juce::BorderSize<int> (on ? 0 : juce::roundToInt (5.0f * scale)));

    // With width 33 at scale 1, an unselected swatch draws 23 wide and a selected one 33.
    auto r = juce::BorderSize<int> (on ? 0 : juce::roundToInt (5.0f * scale)).subtractedFrom (getLocalBounds()).toFloat();
    if (getComponentEffect() != nullptr)
        r = r.reduced (2.0f * scale);

    if (isButtonDown)
        r = r.reduced (0.04f * r.getWidth(), 0.04f * r.getHeight());

    // Keeps the circle's proportions inside the area.
    const auto transform = swatchShape.getTransformToScaleToFit (r, true);
    g.setColour (swatchColour);
    g.fillPath (swatchShape, transform);

    if (on)
    {
        g.setColour (outlineColour);
        // Only the selected swatch gets the outline, 3 units thick.
        g.strokePath (swatchShape, juce::PathStrokeType (3.0f * scale), transform);
    }
}

//==============================================================================
TrackSettingsDialog::TrackSettingsDialog (juce::Label& label, float& opacity, juce::String idText, juce::Colour& stripColour,
                                          juce::DrawableButton& stripIconButton, std::function<void()> closeCallback)
    : nameLabel (&label),
      nameOpacity (opacity),
      colour (stripColour),
      iconButton (&stripIconButton),
      onClose (std::move (closeCallback))
{
    // A close callback is required; the destructor runs it.
    jassert (onClose != nullptr);

    // The listener is added afterwards, so the initial text does not reach textEditorTextChanged.
    nameEditor.setText (label.getText(), true);
    nameEditor.addListener (this);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xFF8B8C8C));
    nameEditor.setColour (juce::TextEditor::outlineColourId, captionColour);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, captionColour);
    addAndMakeVisible (nameEditor);

    for (auto [caption, text] : { std::pair { &nameCaption, "Name:" }, std::pair { &colourCaption, "Color:" },
                                  std::pair { &iconCaption, "Icon:" } })
    {
        caption->setText (text, juce::dontSendNotification);
        caption->setColour (juce::Label::textColourId, captionColour);
        addAndMakeVisible (*caption);
    }
    idLabel.setText (idText, juce::dontSendNotification);
    addAndMakeVisible (idLabel);

    juce::Path circle;
    circle.addEllipse (0.0f, 0.0f, 30.0f, 30.0f);
    // Each swatch's component id is its colour index, which buttonClicked reads back; the swatch
    // matching the strip's colour starts selected.
    for (int i = 0; i < TracksSettings::numColours; ++i)
    {
        const juce::Colour swatchColour (TracksSettings::colour[i]);
        auto* swatch = swatches.add (new ColourShapeButton ("colourButton" + juce::String (i), swatchColour));
        swatch->setSwatchShape (circle);
        swatch->setSwatchOutlineColour (juce::Colours::white);
        swatch->setRadioGroupId (swatchRadioGroup, juce::dontSendNotification);
        swatch->setComponentID (juce::String (i));
        swatch->addListener (this);
        if (swatchColour == stripColour)
            swatch->setToggleState (true, juce::dontSendNotification);
        addAndMakeVisible (swatch);
    }

    auto* app = getAppIfAvailable();
    const auto dark = app != nullptr && app->isDarkMode;
    for (int i = 0; i < TracksSettings::numIcons; ++i)
    {
        auto* button = iconButtons.add (new juce::DrawableButton ("iconButton" + juce::String (i), juce::DrawableButton::ImageStretched));
        // If no icon is created, the button is left without images.
        if (auto icon = TracksSettings::createIcon (i, dark))
            button->setImages (icon.get(), icon.get(), icon.get(), icon.get(), icon.get(), icon.get(), icon.get(), icon.get());
        button->setRadioGroupId (iconRadioGroup, juce::dontSendNotification);
        button->setToggleState (false, juce::dontSendNotification);
        button->setWantsKeyboardFocus (false);
        // The captured index is what selectIcon uses to find the button.
        button->onClick = [this, i] { selectIcon (i); };
        addAndMakeVisible (button);
    }
}

TrackSettingsDialog::~TrackSettingsDialog()
{
    nameEditor.removeListener (this);
    // Reached even when the strip is gone, so the callback runs once per dialog.
    if (onClose != nullptr)
        onClose();
}

// The application scale is a percentage, so 150 gives 1.5. The last value is kept when the label
// or its strip is gone.
float TrackSettingsDialog::interfaceScale()
{
    if (nameLabel != nullptr)
        if (auto* strip = nameLabel->findParentComponentOfClass<Track>())
            lastScale = strip->graphDocument.applicationScale / 100.0f;
    return lastScale;
}

//==============================================================================
void TrackSettingsDialog::paint (juce::Graphics& g)
{
    const auto s = interfaceScale();
    g.fillAll (findColour (0x1007000));

    g.setColour (captionColour);
    const auto inset = scaled (4.0f, s);
    // Draws a full-width caption-coloured band inset by 4 units at the given unit offset.
    const auto panel = [&] (float y, float height)
    { g.fillRect (inset, scaled (y, s), getWidth() - 2 * inset, scaled (height, s)); };
    if (iconSection)
    {
        panel (105.0f, 80.0f);
        panel (220.0f, 120.0f);
    }
    else
    {
        panel (120.0f, 120.0f);
    }
}

void TrackSettingsDialog::resized()
{
    const auto s = interfaceScale();
    // Offsets are added to the dialog's own y in its parent.
    const auto y0 = getY();

    idLabel.setBounds (0, 0, scaled (100.0f, s), scaled (25.0f, s));
    // Also the text already in the editor: setFont alone would size only what is typed later.
    nameEditor.applyFontToAllText (juce::Font ((25.0f - 11.0f) * s));
    nameCaption.setBounds (0, y0 + scaled (18.0f, s), scaled (60.0f, s), scaled (25.0f, s));
    // The editor reaches past the dialog's right edge and is clipped there.
    nameEditor.setBounds (scaled (4.0f, s), y0 + scaled (42.0f, s), scaled (310.0f, s), scaled (30.0f, s));

    auto rows = juce::Rectangle<int> (0, y0, getWidth(), getHeight());
    const auto place = [&] (juce::Component& c, int index, int y, float width, float height)
    { c.setBounds (scaled (4.0f + 35.0f * (float) index, s), y, scaled (width, s), scaled (height, s)); };

    if (iconSection)
    {
        rows.removeFromTop (scaled (20.0f, s));
        iconCaption.setBounds (0, rows.getY() + scaled (60.0f, s), scaled (60.0f, s), scaled (20.0f, s));
        // Two rows of seven need at least 14 icon buttons.
        for (int row = 0; row < 2; ++row)
        {
            rows.removeFromTop (scaled (40.0f, s));
            for (int k = 0; k < 7; ++k)
                place (*iconButtons[row * 7 + k], k, rows.getY() + scaled (50.0f, s), 30.0f, 20.0f);
        }
    }

    rows.removeFromTop (scaled (40.0f, s));
    colourCaption.setBounds (0, rows.getY() + scaled (58.0f, s), scaled (60.0f, s), scaled (20.0f, s));
    rows.removeFromTop (scaled (40.0f, s));
    // Three rows of seven need at least 21 swatches.
    for (int row = 0; row < 3; ++row)
    {
        if (row > 0)
            rows.removeFromTop (scaled (40.0f, s));
        for (int k = 0; k < 7; ++k)
        {
            auto* swatch = swatches[row * 7 + k];
            place (*swatch, k, rows.getY() + scaled (40.0f, s), 33.0f, 40.0f);
            // paintButton scales its border and outline by this value.
            swatch->scale = s;
        }
    }
}

bool TrackSettingsDialog::keyPressed (const juce::KeyPress& key)
{
    auto* app = getAppIfAvailable();
    if (app == nullptr || app->commandManager == nullptr)
        return false;
    // Routes keys through the app's command mappings so shortcuts work while the dialog has focus.
    return app->commandManager->getKeyMappings()->keyPressed (key, getTopLevelComponent());
}

//==============================================================================
void TrackSettingsDialog::textEditorTextChanged (juce::TextEditor& editor)
{
    // Live update only; onNameChanged waits for commitName.
    if (stripExists())
        nameLabel->setText (editor.getText(), juce::dontSendNotification);
}

void TrackSettingsDialog::commitName()
{
    if (! stripExists())
        return;
    nameLabel->setText (nameEditor.getText(), juce::dontSendNotification);
    if (onNameChanged != nullptr)
        onNameChanged();
}

void TrackSettingsDialog::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Closes the modal top-level window before committing the name.
    if (auto* top = getTopLevelComponent(); top != this)
        top->exitModalState (0);
    commitName();
}

void TrackSettingsDialog::textEditorFocusLost (juce::TextEditor&)
{
    commitName();
}

// Escape keeps the typed name.
void TrackSettingsDialog::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    commitName();
}

//==============================================================================
juce::Colour TrackSettingsDialog::nameTextColourFor (juce::Colour stripColour, float opacity)
{
    // The strip colour is composited over white, so a translucent colour counts as lighter.
    const auto shown = juce::Colours::white.overlaidWith (stripColour);
    const auto r = shown.getFloatRed(), g = shown.getFloatGreen(), b = shown.getFloatBlue();
    // Weighted brightness: pure red gives about 0.49 and white text, while pure green gives about
    // 0.83 and black text.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    const auto text = brightness >= 0.5f ? juce::Colours::black : juce::Colours::white;

    juce::uint8 alpha = 0;
    // Opacity maps to alpha, e.g. 0.5 gives 127.5, which rounds to 128.
    if (opacity >= 1.0f)
        alpha = 255;
    else if (opacity > 0.0f)
        alpha = (juce::uint8) std::nearbyint (opacity * 255.0f); // ties to even
    return text.withAlpha (alpha);
}

void TrackSettingsDialog::buttonClicked (juce::Button* button)
{
    auto* swatch = dynamic_cast<ColourShapeButton*> (button);
    if (swatch == nullptr || ! swatches.contains (swatch))
        return;

    // Clicking the selected swatch leaves none selected; the colour is set again either way.
    swatch->setToggleState (! swatch->getToggleState(), juce::dontSendNotification);
    // The outline colour is set whatever the new toggle state is.
    swatch->setSwatchOutlineColour (juce::Colour (0xFFF5FFFA));

    if (! stripExists())
        return;

    const auto index = swatch->getComponentID().getIntValue();
    // The id is clamped into the colour table, so an id outside it selects the first or last
    // colour.
    colour = juce::Colour (TracksSettings::colour[juce::jlimit (0, TracksSettings::numColours - 1, index)]);
    // The text colour is derived from the new strip colour and the strip's opacity.
    nameLabel->setColour (juce::Label::textColourId, nameTextColourFor (colour, nameOpacity));
    if (auto* strip = nameLabel->getParentComponent())
        strip->repaint();
}

void TrackSettingsDialog::selectIcon (int index)
{
    // The index comes from the button's own onClick, so it is in range.
    auto* chosen = iconButtons[index];
    chosen->setToggleState (true, juce::dontSendNotification);
    if (! stripExists())
        return;

    // The current image is used if there is one, otherwise the normal image.
    auto* image = chosen->getCurrentImage() != nullptr ? chosen->getCurrentImage() : chosen->getNormalImage();
    if (image != nullptr)
        iconButton->setImages (image, image, image, image, image, image, image, image);
    iconButton->repaint();
}

/*
 * Builds the how-to dialog. Static helpers choose an application's keyword, its page address and
 * the dialog's size, and launch puts a sized dialog inside a dialog window that owns it. The
 * dialog is a web view above a bottom row holding a close button and a switch. If the page fails
 * to load, the web view is taken out and paint draws the page's address in its place.
 */
#include "shell/ExplainerDialog.h"

#include "BinaryData.h"

namespace
{
std::unique_ptr<juce::Drawable> image (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace

// The name is lower-cased before matching, and when a name holds two keywords the list's order
// decides which one is returned.
juce::String ExplainerDialog::keywordFor (const juce::String& applicationName)
{
    const auto name = applicationName.toLowerCase();
    for (auto* keyword : { "zoom", "skype", "discord", "logic", "reaper", "garageband", "facetime" })
        if (name.contains (keyword))
            return keyword;
    return {};
}

juce::String ExplainerDialog::addressFor (const juce::String& keyword)
{
    return juce::String (documentationHost) + "/docs/how-to-use-pravel-with-" + keyword;
}

juce::Rectangle<int> ExplainerDialog::sizeFor (float scalePercent, int displayUserAreaHeight)
{
    // 0.9174312 is 600 / 654, which keeps the design's ratio. At 150 percent the design is 900 x
    // 981; on a user area 800 high it becomes 734 x 800.
    const int designHeight = juce::roundToIntAccurate (654.0 * scalePercent / 100.0);
    if (displayUserAreaHeight < designHeight)
        return { juce::roundToIntAccurate (displayUserAreaHeight * 0.9174312), displayUserAreaHeight };
    return { juce::roundToIntAccurate (600.0 * scalePercent / 100.0), designHeight };
}

ExplainerDialog::ExplainerDialog (std::function<void (bool)> onShowAgain, const juce::String& url)
    : pageAddress (url),
      closeButton ("closeButton", juce::DrawableButton::ImageStretched),
      dontShowThisAgainSwitch ("dontShowThisAgain", juce::DrawableButton::ImageStretched),
      onShowAgainChanged (std::move (onShowAgain))
{
    // Without a network the web view would show a blank page, then its own plain text of why. Its
    // native window stays mapped while the browser is hidden: only taking the browser out of the
    // dialog takes that window off the screen.
    browser.setLoadFailureHandler ([this] (const juce::String&)
    {
        // The flag switches paint to the fallback text, and repaint makes that text appear.
        pageUnreachable = true;
        browser->setVisible (false);
        removeChildComponent (browser.get());
        repaint();
    });
    // Hidden until the dialog first paints, so the page never shows over an empty window.
    browser->goToURL (url);
    // addChildComponent leaves the browser invisible; paint shows it unless the load has already
    // failed.
    addChildComponent (*browser);

    auto okImage = image (BinaryData::explainer_close_svg, BinaryData::explainer_close_svgSize);
    // The button keeps its own copies of the drawables, so the local images can go when the
    // constructor ends.
    closeButton.setImages (okImage.get());
    closeButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    closeButton.onClick = [this]
    {
        // Ends the enclosing dialog window's modal state with result 0; outside a dialog window
        // the click does nothing.
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };

    auto off = image (BinaryData::explainer_switch_off_svg, BinaryData::explainer_switch_off_svgSize);
    auto on = image (BinaryData::explainer_switch_on_svg, BinaryData::explainer_switch_on_svgSize);
    // normal, over, down, disabled, normal on, over on, down on, disabled on
    dontShowThisAgainSwitch.setImages (off.get(), off.get(), on.get(), on.get(), on.get(), on.get(), on.get(), off.get());
    dontShowThisAgainSwitch.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    dontShowThisAgainSwitch.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    dontShowThisAgainSwitch.setToggleable (true);
    dontShowThisAgainSwitch.onClick = [this]
    {
        // The switch does not toggle itself, so onClick flips it without sending a notification.
        // On means "don't show again", so the callback gets the inverse: switched on gives false.
        dontShowThisAgainSwitch.setToggleState (! dontShowThisAgainSwitch.getToggleState(), juce::dontSendNotification);
        if (onShowAgainChanged)
            onShowAgainChanged (! dontShowThisAgainSwitch.getToggleState());
    };

    addAndMakeVisible (closeButton);
    addAndMakeVisible (dontShowThisAgainSwitch);
}

ExplainerDialog::~ExplainerDialog() = default;

juce::DialogWindow* ExplainerDialog::launch (std::function<void (bool)> onShowAgainChanged, const juce::String& url,
                                             juce::Component& centreAround, float scalePercent)
{
    int userAreaHeight = 0;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (centreAround.getScreenBounds()))
        userAreaHeight = display->userArea.getHeight();

    const auto size = sizeFor (scalePercent, userAreaHeight);
    auto dialog = std::make_unique<ExplainerDialog> (std::move (onShowAgainChanged), url);
    dialog->setSize (size.getWidth(), size.getHeight());

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "PRAVEL HowTo";
    // The window takes ownership of the dialog, so the unique pointer releases it.
    options.content.setOwned (dialog.release());
    options.componentToCentreAround = &centreAround;
    options.resizable = false;

    // launchAsync may return null, so the title bar and content size are adjusted only for a real
    // window.
    auto* window = options.launchAsync();
    if (window != nullptr)
    {
        // Without its title bar the window would hand the bar's height to the dialog.
        window->setTitleBarHeight (0);
        window->setContentComponentSize (size.getWidth(), size.getHeight());
    }
    return window;
}

void ExplainerDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    if (! pageUnreachable)
    {
        if (! browser->isVisible())
            browser->setVisible (true);
        return;
    }

    // In the page's place, in the dialog's own look: dark text on its white, at its scale.
    const auto s = (float) getHeight() / 654.0f;
    auto area = browser->getBounds().reduced (juce::roundToInt (40.0f * s), 0);
    const auto titleHeight = juce::roundToInt (34.0f * s), addressHeight = juce::roundToInt (48.0f * s);
    area = area.withSizeKeepingCentre (area.getWidth(), titleHeight + addressHeight);
    g.setColour (juce::Colour (0xff333333));
    g.setFont (juce::Font (22.0f * s, juce::Font::bold));
    g.drawFittedText (unreachableText, area.removeFromTop (titleHeight), juce::Justification::centred, 1);
    g.setColour (juce::Colour (0xff666666));
    g.setFont (juce::Font (15.0f * s));
    g.drawFittedText (pageAddress, area, juce::Justification::centredTop, 2, 0.9f);
}

void ExplainerDialog::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    auto area = getLocalBounds();

    // The browser takes 600 / 654 of the height, which is 600 px at the design's 654.
    browser->setBounds (area.removeFromTop (juce::roundToInt (h * 0.9174312)));

    // At 654 high the row is 49 px and the buttons 34 px. jmin keeps the row within the 54 px left
    // below the browser.
    const int rowHeight = juce::jmin (juce::roundToInt (h * 0.074923545), area.getHeight());
    auto row = area.removeFromBottom (rowHeight);
    const int buttonHeight = rowHeight - juce::roundToInt (h * 0.02293578);

    // At 600 wide the close button sits at x 20 and is 140 wide; the switch sits at x 180 and is
    // 200 wide.
    closeButton.setBounds (juce::roundToInt (w / 30.0), row.getY(), juce::roundToInt (w * 7.0 / 30.0), buttonHeight);
    dontShowThisAgainSwitch.setBounds (juce::roundToInt (w * 0.3), row.getY(), juce::roundToInt (w / 3.0), buttonHeight);
}

/*
 * Builds the overload dialog's content and lays it out in 400 x 215 design units, multiplied by
 * the document's percent scale. The three buttons report to buttonClicked. The destructor always
 * runs the document's clean-up in its required order, whichever way the window closed. launch
 * wraps the content in a DialogWindow that owns it, so destroying that window ends the dialog.
 */
#include "shell/AudioEngineOverloadDialog.h"

#include "BinaryData.h"

AudioEngineOverloadDialog::AudioEngineOverloadDialog (Document& documentToUse)
    : messageLabel ("dialogTextLabel"),
      okButton ("Ok"),
      increaseBufferSizeButton ("increaseBufferSize"),
      dontAskAgainToggle ("Don't ask me again"),
      logo ("logo", juce::DrawableButton::ImageStretched),
      document (documentToUse)
{
    setName ("Audio Engine Overload");

    messageLabel.setText ("The audio engine is overloaded.\nThis can cause the audio to stutter.\n"
                          "Please try to increase buffer size or remove some plug-ins",
                          juce::dontSendNotification);
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    messageLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    okButton.setButtonText ("Ok");
    increaseBufferSizeButton.setButtonText ("Increase Buffer Size");
    dontAskAgainToggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    // Each listener added here is removed in the destructor.
    for (auto* button : std::initializer_list<juce::Button*> { &okButton, &increaseBufferSizeButton, &dontAskAgainToggle })
        button->addListener (this);

    // The logo only shows its picture.
    auto image = juce::Drawable::createFromImageData (BinaryData::pravel_logo_svg, BinaryData::pravel_logo_svgSize);
    // All eight button states show the same picture; DrawableButton keeps its own copies, so the
    // drawable may go when the constructor returns.
    logo.setImages (image.get(), image.get(), image.get(), image.get(), image.get(), image.get(), image.get(), image.get());
    logo.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    logo.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    // Disabled so that clicking the logo does nothing.
    logo.setEnabled (false);

    for (auto* c : std::initializer_list<juce::Component*> { &messageLabel, &okButton, &increaseBufferSizeButton,
                                                              &dontAskAgainToggle, &logo })
        addAndMakeVisible (c);

    // At 200 % the scale is 2.0 and the dialog is 800 x 430.
    scale = document.getApplicationScale() / 100.0f;
    setSize (juce::roundToIntAccurate (400.0 * scale), juce::roundToIntAccurate (215.0 * scale));
}

AudioEngineOverloadDialog::~AudioEngineOverloadDialog()
{
    for (auto* button : std::initializer_list<juce::Button*> { &okButton, &increaseBufferSizeButton, &dontAskAgainToggle })
        button->removeListener (this);

    // These three calls run whenever the content is destroyed, in the order the Document interface
    // requires.
    document.clearOverloadDialogOpen();
    document.restartLastAudioDevice();
    document.clearMeterPause();
}

juce::DialogWindow* AudioEngineOverloadDialog::launch (Document& document, juce::Component* centreAround)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio Engine Overload";
    options.dialogBackgroundColour = juce::Colour (backgroundColour);
    // The window takes ownership, so the dialog is destroyed with it.
    options.content.setOwned (new AudioEngineOverloadDialog (document));
    options.componentToCentreAround = centreAround;
    options.useNativeTitleBar = true;
    options.resizable = false;
    // Escape does not close the dialog, so it ends only through its buttons.
    options.escapeKeyTriggersCloseButton = false;

    auto* window = options.launchAsync();
    // Only a window that was really created gets its title bar height set to zero.
    if (window != nullptr)
        window->setTitleBarHeight (0);
    return window;
}

juce::Rectangle<int> AudioEngineOverloadDialog::scaled (int x, int y, int w, int h) const
{
    return { juce::roundToIntAccurate (x * scale), juce::roundToIntAccurate (y * scale),
             juce::roundToIntAccurate (w * scale), juce::roundToIntAccurate (h * scale) };
}

void AudioEngineOverloadDialog::resized()
{
    // The scale is read again on every resize, so a scale change after construction reaches the
    // layout.
    scale = document.getApplicationScale() / 100.0f;

    messageLabel.setFont (juce::Font (14.0f * scale));
    messageLabel.setBounds (scaled (97, 30, 290, 90));
    okButton.setBounds (scaled (206, 181, 85, 20));
    dontAskAgainToggle.setBounds (scaled (76, 144, 138, 18));
    increaseBufferSizeButton.setBounds (scaled (300, 181, 85, 20));
    logo.setBounds (scaled (16, 52, 67, 67));

    okButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3385ff));
    increaseBufferSizeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff67707a));
    for (auto* button : { &okButton, &increaseBufferSizeButton })
    {
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }
}

void AudioEngineOverloadDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void AudioEngineOverloadDialog::closeDialog()
{
    // Outside a DialogWindow this does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void AudioEngineOverloadDialog::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
    {
        closeDialog();
    }
    else if (button == &increaseBufferSizeButton)
    {
        closeDialog();
        // The size is doubled up to 2048: 512 becomes 1024, and 1536 becomes 2048 rather than
        // 3072.
        document.setBufferSize (juce::jmin (document.getBufferSize() * 2, largestBufferSize));
    }
    else if (button == &dontAskAgainToggle)
    {
        // A ticked toggle stops the dialog from being offered again, and unticking it turns the
        // offer back on.
        document.setShouldShowAudioEngineOverloadDialog (! dontAskAgainToggle.getToggleState());
    }
}

/*
 * Shows, learns and clears one control's MIDI mapping, with an optional editor for a reference
 * volume in decibels. The learn button's label cycles between MIDI Learn, Cancel Learn and Clear,
 * and learnButtonClicked dispatches on that label to the start, cancel and clear callbacks the
 * owner supplies. The owner pushes a learned channel, note or controller back through
 * updateMidiMapping, after which showMapping fills the labels and turns the button into Clear.
 * Layout uses fixed design coordinates multiplied by a scale set through setScale, which is passed
 * on to the volume editor.
 */
#include "mixer/MIDIMappingDialog.h"

namespace
{
const juce::Colour buttonColour { 0xff78828a };

// Multiplies each design coordinate by k and rounds it; k = 2 turns (75, 90, 80, 30) into (150,
// 180, 160, 60).
juce::Rectangle<int> scaled (float k, float x, float y, float w, float h)
{
    return { juce::roundToInt (x * k), juce::roundToInt (y * k), juce::roundToInt (w * k), juce::roundToInt (h * k) };
}

void styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, buttonColour);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}
} // namespace

// level may be null. When it is set, its value seeds the slider with an asynchronous notification,
// so levelChanged may later fire with that starting value.
customRefVolumeEditorComponent::customRefVolumeEditorComponent (float* editedLevel, std::function<void (float)> onLevelChange,
                                                                std::function<void()> onSetCurrent)
    : level (editedLevel), levelChanged (std::move (onLevelChange)), setCurrent (std::move (onSetCurrent))
{
    styleButton (setCurrentButton);
    setCurrentButton.setTooltip ("Set current volume as a reference");
    setCurrentButton.onClick = [this]
    {
        if (setCurrent)
            setCurrent();
        // The slider is read back from *level after setCurrent returns, so it shows whatever value
        // that call left there.
        if (level != nullptr)
            volumeSlider.setValue (*level, juce::sendNotificationAsync);
    };
    addAndMakeVisible (setCurrentButton);

    volumeSlider.setTitle ("Volume");
    volumeSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    volumeSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 20);
    // The slider clamps values outside -64 to 0 dB and moves in steps of 0.01.
    volumeSlider.setRange (-64.0, 0.0, 0.01);
    volumeSlider.setTextValueSuffix (" dB");
    volumeSlider.onValueChange = [this]
    {
        if (levelChanged)
            levelChanged ((float) volumeSlider.getValue());
    };
    if (level != nullptr)
        volumeSlider.setValue (*level, juce::sendNotificationAsync);
    addAndMakeVisible (volumeSlider);
}

void customRefVolumeEditorComponent::setScale (float k)
{
    scale = k;
    resized();
}

// The button takes the left half, trimmed at the bottom by the margin; the slider takes the right
// half, nudged right and up. At scale 2 the margin is 10 and the shift 6.
void customRefVolumeEditorComponent::resized()
{
    const auto margin = juce::roundToInt (5.0f * scale);
    auto area = getLocalBounds().reduced (margin);
    auto buttonArea = area.removeFromLeft (area.getWidth() / 2);
    setCurrentButton.setBounds (buttonArea.withTrimmedBottom (margin));
    const auto shift = juce::roundToInt (3.0f * scale);
    volumeSlider.setBounds (area.translated (shift, -shift));
}

MIDIMappingDialog::MIDIMappingDialog (juce::Component* controlToMap, juce::String title, int command, int channel,
                                      int noteNumber, int controllerNumber, std::function<void (int)> onStartLearn,
                                      std::function<void (juce::Component*)> onClearMapping,
                                      std::function<void()> onCancelLearn, std::function<void()> onRelease,
                                      bool volumeReference, bool learningAlreadyArmed)
    : releaseDialog (std::move (onRelease)),
      control (controlToMap),
      commandId (command),
      midiChannel (channel),
      midiNoteNumber (noteNumber),
      midiControllerNumber (controllerNumber),
      isVolumeReference (volumeReference),
      startLearn (std::move (onStartLearn)),
      clearMapping (std::move (onClearMapping)),
      cancelLearn (std::move (onCancelLearn))
{
    // learningAlreadyArmed sets the first label; showMapping below replaces it with Clear when a
    // mapping exists.
    learnButton.setButtonText (learningAlreadyArmed ? "Cancel Learn" : "MIDI Learn");
    styleButton (learnButton);
    learnButton.onClick = [this] { learnButtonClicked(); };
    addAndMakeVisible (learnButton);

    for (auto* label : { &nameLabel, &midiIdLabel, &midiChannelLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible (*label);
    }
    nameLabel.setText (title, juce::dontSendNotification);

    // A control that already has a mapping shows it; an armed learn is dropped.
    if (midiChannel != -1 && cancelLearn)
        cancelLearn();
    showMapping();
}

MIDIMappingDialog::~MIDIMappingDialog()
{
    // The release callback runs whenever the dialog is destroyed.
    if (releaseDialog)
        releaseDialog();
}

juce::String MIDIMappingDialog::noteText (int noteNumber)
{
    // Uses sharps and an octave number, with middle C as octave 3, so note 60 reads Note On: C3.
    return "Note On: " + juce::MidiMessage::getMidiNoteName (noteNumber, true, true, 3);
}

juce::String MIDIMappingDialog::controllerText (int controllerNumber)
{
    // getControllerName gives nullptr for controller numbers without a name, which becomes an
    // empty name here.
    const auto* name = juce::MidiMessage::getControllerName (controllerNumber);
    return "Midi controller: " + juce::String (name != nullptr ? name : "");
}

void MIDIMappingDialog::showMapping()
{
    // -1 means unset for channel, note and controller alike.
    midiChannelLabel.setText (midiChannel != -1 ? "Midi Channel: " + juce::String (midiChannel) : juce::String(),
                              juce::dontSendNotification);

    // A note wins over a controller when both are set; with neither set, the button text is left
    // as it was.
    if (midiNoteNumber != -1 || midiControllerNumber != -1)
    {
        midiIdLabel.setText (midiNoteNumber != -1 ? noteText (midiNoteNumber) : controllerText (midiControllerNumber),
                             juce::dontSendNotification);
        learnButton.setButtonText ("Clear");
    }
    else
    {
        midiIdLabel.setText ({}, juce::dontSendNotification);
    }
}

void MIDIMappingDialog::updateMidiMapping (int channel, int noteNumber, int controllerNumber)
{
    midiChannel = channel;
    midiNoteNumber = noteNumber;
    midiControllerNumber = controllerNumber;
    showMapping();
}

void MIDIMappingDialog::learnButtonClicked()
{
    // Dispatches on the button's current text, so the three labels set elsewhere must match these
    // strings exactly.
    const auto text = learnButton.getButtonText();
    if (text == "MIDI Learn")
    {
        if (startLearn)
            startLearn (commandId);
        learnButton.setButtonText ("Cancel Learn");
    }
    else if (text == "Cancel Learn")
    {
        if (cancelLearn)
            cancelLearn();
        learnButton.setButtonText ("MIDI Learn");
    }
    else if (text == "Clear")
    {
        midiIdLabel.setText ({}, juce::dontSendNotification);
        midiChannelLabel.setText ({}, juce::dontSendNotification);
        if (clearMapping)
            clearMapping (control);
        learnButton.setButtonText ("MIDI Learn");
    }
}

void MIDIMappingDialog::setRefVolumeEditor (juce::Component* editor)
{
    // Only a raw pointer is kept, and addAndMakeVisible does not take ownership, so the caller
    // keeps the editor alive.
    refVolumeEditor = editor;
    if (editor != nullptr)
        addAndMakeVisible (*editor);
    resized();
}

void MIDIMappingDialog::setScale (float k)
{
    scale = k;
    // Only a customRefVolumeEditorComponent is rescaled; any other editor is just repositioned.
    if (auto* editor = dynamic_cast<customRefVolumeEditorComponent*> (refVolumeEditor))
        editor->setScale (k);
    resized();
}

void MIDIMappingDialog::resized()
{
    const auto k = scale;
    // A volume-reference dialog moves the learn button and the MIDI labels down 40 design units.
    const auto a = isVolumeReference ? 40.0f : 0.0f;
    learnButton.setBounds (scaled (k, 75, a + 90, 80, 30));
    nameLabel.setBounds (scaled (k, 10, 0, 220, 20));
    midiIdLabel.setBounds (scaled (k, 10, a + 30, 220, 20));
    midiChannelLabel.setBounds (scaled (k, 10, a + 60, 220, 20));
    // refVolumeEditorBounds is in design units and is scaled like the rest.
    if (refVolumeEditor != nullptr)
        refVolumeEditor->setBounds (scaled (k, (float) refVolumeEditorBounds.getX(), (float) refVolumeEditorBounds.getY(),
                                            (float) refVolumeEditorBounds.getWidth(), (float) refVolumeEditorBounds.getHeight()));
}

/*
 * Declares the demo processor's nested editor. The Timer drives the transport line, and the Value
 * listener resizes the editor when the saved "uiState" size changes.
 */
#pragma once

#include "engine/JuceDemoPluginAudioProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The demo's editor: gain and delay knobs, the keyboard and a one-line transport display.
// Its size follows the processor's saved "uiState".
class JuceDemoPluginAudioProcessor::JuceDemoPluginAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                                                               private juce::Timer,
                                                                               private juce::Value::Listener
{
public:
    explicit JuceDemoPluginAudioProcessorEditor (JuceDemoPluginAudioProcessor& owner);
    ~JuceDemoPluginAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex (juce::Component& control) override;
    void hostMIDIControllerIsAvailable (bool controllerIsAvailable) override;

    // Takes the background from the host's track colour.
    void updateTrackProperties();
    // Shows the text from getTimecodeDisplayText without sending a change notification.
    void updateTimecodeDisplay (const juce::AudioPlayHead::PositionInfo& position);

    // The display line for a transport position.
    static juce::String getTimecodeDisplayText (const juce::AudioPlayHead::PositionInfo& position);
    // Formats seconds as signed hours:minutes:seconds.milliseconds.
    static juce::String timeToTimecodeString (double seconds);
    // Formats a quarter-note position as bar|beat|ticks, with 960 ticks per beat.
    static juce::String quarterNotePositionToBarsBeatsString (double quarterNotes,
                                                              juce::AudioPlayHead::TimeSignature signature);

    // These accessors expose the child components and the displayed state for outside checks.
    juce::String getTimecodeText() const { return timecodeDisplayLabel.getText(); }
    juce::Colour getBackgroundColour() const { return backgroundColour; }
    juce::MidiKeyboardComponent& getKeyboard() { return midiKeyboard; }
    juce::Slider& getGainSlider() { return gainSlider; }
    juce::Slider& getDelaySlider() { return delaySlider; }

private:
    void timerCallback() override;
    void valueChanged (juce::Value&) override;

    // The processor outlives its editor, so this reference stays valid for the editor's lifetime.
    JuceDemoPluginAudioProcessor& demoProcessor;

    juce::MidiKeyboardComponent midiKeyboard;
    juce::Label timecodeDisplayLabel;
    juce::Label gainLabel { {}, "Throughput level:" };
    juce::Label delayLabel { {}, "Delay:" };
    juce::Slider gainSlider, delaySlider;
    // Must stay declared after the sliders they bind.
    juce::AudioProcessorValueTreeState::SliderAttachment gainAttachment, delayAttachment;
    juce::Colour backgroundColour;
    // Bound to the "uiState" width and height in the parameter tree.
    juce::Value lastUIWidth, lastUIHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceDemoPluginAudioProcessorEditor)
};

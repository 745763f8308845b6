/*
 * Declares a stereo-in, stereo-out processor that wraps the framework's reverb with its default
 * settings, with no editor, no MIDI, a single empty program and no saved state.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// "Reverb": the framework's reverb with its default settings, stereo in and out.
class ReverbPlugin final : public juce::AudioProcessor
{
public:
    ReverbPlugin();

    const juce::String getName() const override { return "Reverb"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // Reports no tail, so a host may stop calling processBlock as soon as the input ends.
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    // Keeps its filter memory from one block to the next; reset clears it and prepareToPlay sets
    // its sample rate.
    juce::Reverb reverb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbPlugin)
};

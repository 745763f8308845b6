/*
 * An AudioProcessor that plays MIDI through a juce::Synthesiser with eight sine voices and one
 * sound that accepts any note on any channel. processBlock clears the buffer, renders the block's
 * MIDI into it and scales the result by 0.8. It has no parameters, no editor and a single empty
 * program, and it saves and restores no state.
 */
#pragma once

#include "engine/SineToneVoice.h"

#include <juce_audio_processors/juce_audio_processors.h>

// "Sine Wave Synth": an eight-voice sine synthesiser played by MIDI, stereo out only.
class SineWaveSynth final : public juce::AudioProcessor
{
public:
    struct SineWaveSound final : public juce::SynthesiserSound
    {
        // Because every note and channel applies, any of the eight voices can take any incoming
        // note.
        bool appliesToNote (int) override { return true; }
        bool appliesToChannel (int) override { return true; }
    };

    // This voice adds nothing to SineToneVoice except binding it to SineWaveSound, which is what
    // canPlaySound checks.
    class SineWaveVoice final : public SineToneVoice<SineWaveSound>
    {
    };

    SineWaveSynth();

    const juce::String getName() const override { return "Sine Wave Synth"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    // It reports MIDI out because the incoming events stay in the buffer and reach the nodes after
    // it.
    bool producesMidi() const override { return true; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    // Saving writes no bytes and restoring ignores its data, so a session keeps nothing for this
    // node.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::Synthesiser synth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SineWaveSynth)
};

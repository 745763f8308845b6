#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// "Voice Tressel", the voice chain (gate, band splitters, compressor, limiter, panner).
// For now it passes its audio through; the chain will be added here.
class MultiEffects1Processor : public juce::AudioProcessor
{
public:
    MultiEffects1Processor();

    const juce::String getName() const override { return "Voice Tressel"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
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
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiEffects1Processor)
};

// The concrete voice chain the internal format creates; it will add the editor.
class MultiEffects1ProcessorAudioProcessor : public MultiEffects1Processor
{
public:
    MultiEffects1ProcessorAudioProcessor() = default;
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// "NoiseGate": a gate on the main stereo pair, keyed by the smoothed side-chain signal, that
// stays open for one second after the key last reached the threshold.
class NoiseGate final : public juce::AudioProcessor
{
public:
    NoiseGate();

    const juce::String getName() const override { return "NoiseGate"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "None"; }
    void changeProgramName (int, const juce::String&) override {}

    // Two little-endian floats: threshold, then alpha.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

private:
    juce::AudioParameterFloat* threshold = nullptr;
    juce::AudioParameterFloat* alpha = nullptr;
    int sampleCountDown = 0;
    float lowPassCoeff = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseGate)
};

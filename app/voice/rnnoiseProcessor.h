#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "base/StateBlockRefusal.h"
#include "rnnoise.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The noise-suppression calls the processor makes. The processor uses the library's own by
// default; tests hand it a recording double.
struct RnnoiseFunctions
{
    DenoiseState* (*create) (const RNNModel*);
    void (*destroy) (DenoiseState*);
    void (*setParam) (DenoiseState*, int, float);
    float (*processFrame) (DenoiseState*, float*, const float*);
    void (*reset) (DenoiseState*);
    long long (*framesInFull) (const DenoiseState*); // may be null (a test double's)

    static const RnnoiseFunctions& library();
};

// "Voice Lumace", neural noise suppression of voice: each channel runs through the suppressor in
// frames of 480 samples, with a choice of three models and a maximum attenuation.
class rnnoiseProcessor : public juce::AudioProcessor,
                         public StateBlockRefusal
{
public:
    rnnoiseProcessor();
    explicit rnnoiseProcessor (const RnnoiseFunctions&);
    ~rnnoiseProcessor() override;

    const juce::String getName() const override { return "Voice Lumace"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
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
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    juce::AudioProcessorValueTreeState& getParameterState() { return parameters; }

    // Frames the suppressor took the whole way (not its shortcut for silence on silence), over every
    // state; for measurements, read on the processing thread or while no block runs.
    long long getFramesInFull() const;

    // A channel's samples waiting for a whole frame, or a frame's samples waiting for the next block.
    struct SampleFifo
    {
        static constexpr int capacity = 16384;
        static constexpr std::uint64_t mask = capacity - 1;

        std::uint64_t writeCount = 0;
        std::uint64_t readCount = 0;
        float samples[capacity];

        int stored() const noexcept { return (int) (writeCount - readCount); }
        // Appends as many of the samples as fit; returns how many did.
        int write (const float* source, int count) noexcept;
        // Takes up to count samples; returns how many it took.
        int read (float* destination, int count) noexcept;
    };

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const RnnoiseFunctions& rnnoise;
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<float>* attenuationValue = nullptr;
    std::atomic<float>* modelsValue = nullptr;
    // Index 2 x model + slot; channel 0 uses slot 1 and channel 1 slot 0 of the chosen model.
    std::array<std::shared_ptr<DenoiseState>, 6> denoiseStates;
    SampleFifo inputFifos[2];
    SampleFifo outputFifos[2];
    int frameSize = 480;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (rnnoiseProcessor)
};

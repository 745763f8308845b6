#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The mixer's audio device callback. Per block: meters the raw device inputs, applies the input
// strips' fader gains to their device channels, runs the session graph, applies the main mute,
// meters the outputs and hands the raw inputs and finished outputs to the chained callback
// (the recorder).
//
// Lock order on the audio thread: playerLock, the processor's callback lock, then whatever the
// chained callback takes. The message thread takes playerLock only to swap the processor, the
// chained callback or the device configuration.
class VelmorAudioProcessorPlayer : public juce::AudioIODeviceCallback
{
public:
    // A reference-counted meter of the player. It is fed only while a view holds a second
    // reference; views read a peak by exchanging it with 0.
    class LevelMeter : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<LevelMeter>;
        static constexpr int channelTableSize = 36;

        explicit LevelMeter (int meterKind);

        // Device channel per strip channel, -1 for none: 0-11 input strips (device inputs),
        // 12-27 application strips (device inputs), 28-35 monitor strips (device outputs).
        std::array<std::atomic<int>, channelTableSize> channelTable;
        std::atomic<float> peak { 0.0f };
        std::atomic<float> peakHold { 0.0f };
        const int kind;
    };

    // Kind 5: the input strips' device channels, table entries 0 to 11.
    class MicInLevelMeter : public LevelMeter
    {
    public:
        MicInLevelMeter();
        std::array<std::atomic<float>, 12> peaks, peakHolds;
    };

    // Kinds 6 (first channels, entries 12, 14 ... 26) and 7 (second channels, 13, 15 ... 27).
    class ApplicationLevelMeter : public LevelMeter
    {
    public:
        explicit ApplicationLevelMeter (int meterKind);
        std::array<std::atomic<float>, 8> peaks, peakHolds;
    };

    // Kind 8: the monitor strips' device outputs, table entries 28 to 35.
    class MonitorLevelMeter : public LevelMeter
    {
    public:
        MonitorLevelMeter();
        std::array<std::atomic<float>, 8> peaks;
    };

    static constexpr int numMeters = 9;
    static constexpr int numInputGains = 12;

    explicit VelmorAudioProcessorPlayer (bool doublePrecisionProcessing);
    ~VelmorAudioProcessorPlayer() override;

    // Message thread. Prepares the new processor for the current configuration outside the lock
    // and only swaps pointers under it; the old one gets releaseResources().
    void setProcessor (juce::AudioProcessor*);
    juce::AudioProcessor* getCurrentProcessor() const noexcept { return processor; }
    // Whether the graph runs in double precision (fixed when the player is made).
    bool isDoublePrecision() const noexcept { return doublePrecision; }

    // Message thread. After this returns the audio thread no longer calls the previous one.
    void setChainedCallback (juce::AudioIODeviceCallback*);

    // The lock every block holds, the one the message thread shares with the audio thread by design.
    const juce::CriticalSection& getPlayerLock() const noexcept { return playerLock; }

    // Kinds 0 to 4 plain, 5 microphone, 6 and 7 application, 8 monitor; null for other kinds.
    LevelMeter* getLevelMeter (int kind) const noexcept;
    MicInLevelMeter& getMicInLevelMeter() const noexcept;
    ApplicationLevelMeter& getApplicationLevelMeter (int kind) const noexcept;
    MonitorLevelMeter& getMonitorLevelMeter() const noexcept;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

    // One block's gain stage of a device input channel.
    struct GainStage
    {
        std::atomic<float> previousGain { 1.0f };
        std::atomic<float> targetGain { 1.0f };
        std::atomic<bool> rampPending { false };
        std::atomic<bool> constantPending { false };
    };

    // Written by the input strips on the message thread; read once per block. Entries 2i and
    // 2i + 1 belong to input strip i; their device channels are the microphone meter's table.
    std::array<std::atomic<float>, numInputGains> inputGains;
    std::atomic<float> inputGainFactor { 1.0f };
    std::array<GainStage, numInputGains> inputGainStages;

    // Written by the mixer document: the mute state, and a fade-out (starting) or fade-in
    // (ending) request consumed by the next block.
    std::atomic<bool> mainMuteOn { false };
    std::atomic<bool> mainMuteStarting { false };
    std::atomic<bool> mainMuteEnding { false };

private:
    template <typename Sample>
    void applyGainsAndProcess (juce::AudioBuffer<Sample>& block);

    juce::AudioProcessor* processor = nullptr;
    juce::AudioIODeviceCallback* chainedCallback = nullptr;
    juce::CriticalSection playerLock;

    double sampleRate = 0.0;
    int blockSize = 0;
    int numInputChannels = 0;
    int numOutputChannels = 0;
    bool prepared = false;
    const bool doublePrecision;

    // Sized when the device starts, so the audio thread never allocates: the block the graph
    // runs on (max of the input and output counts), its double twin and the MIDI buffer.
    juce::AudioBuffer<float> processingBuffer;
    juce::AudioBuffer<double> doubleBuffer;
    juce::MidiBuffer midiBuffer;
    int capacityChannels = 0;
    int capacitySamples = 0;

    // Audio thread only.
    float mainPreviousGain = 1.0f;
    float mainTargetGain = 1.0f;
    bool mainRampPending = false;
    bool mainConstantPending = false;

    std::array<LevelMeter::Ptr, numMeters> meters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorAudioProcessorPlayer)
};

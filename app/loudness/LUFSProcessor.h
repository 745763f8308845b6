#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "base/RealtimeWake.h"
#include "juce/AudioWorkgroup.h"

#include <ebur128.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace LufsApplication
{
// A loudness or level with no signal.
inline constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// Told by a processor when its switches, platform or held values change; asked which libebur128
// measurements (mode bits) it needs, so the measurement computes only what somebody shows.
class LufsMeterEnablementsListener
{
public:
    virtual ~LufsMeterEnablementsListener() = default;
    virtual void lufsMeterEnablementsChanged() = 0;
    virtual void lufsPlatformChanged() = 0;
    virtual void resetPeakMeterTriggered() = 0;
    virtual int getRequiredMeterMode() = 0;
    virtual void resetProcessor() = 0;
};

// The loudness meter of a monitor strip: passes its audio through, copies up to two channels into
// lock-free rings on the audio thread, and measures them with libebur128 on its own "MeterThread".
class LUFSProcessor : public juce::AudioProcessor,
                      public juce::Thread
{
public:
    enum lufsPlatform : int
    {
        spotify = 1,
        youTube,
        tidal,
        appleMusic,
        ebuR128,
        ebuR128Advertising,
        netflix,
        aesStreaming,
        spotifyLoud,
        applePodcast,
        amazonMusic,
        amazonAlexa,
        deezer,
        hbo,
        sony,
        disney,
        atscA85
    };

    struct PlatformData
    {
        float minIntegrated;
        float maxIntegrated;
        float maxTruePeak;
        float maxShortTerm;
        juce::String name;
    };

    static constexpr int defaultPlatform = youTube;
    static const std::map<lufsPlatform, PlatformData> platformDataMap;

    // The shared reader of the measurement. Every getter fails (returns its failure value) unless a
    // view holds the meter too, the processor is alive and has a state, and no rebuild is under way.
    class LevelMeter : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<LevelMeter>;

        ~LevelMeter() override = default;

        float getCurrentMomentaryLevel();
        double getCurrentShortTerm();
        double getCurrentIntegrated() const;
        double getCurrentRange() const;

        double getCurrentTruePeak() const;
        double getCurrentPeak() const;
        double getCurrentMomentaryTruePeak() const;
        double getCurrentMomentaryPeak() const;

        double getCurrentTruePeakLeft() const { return getCurrentChannelTruePeak (0); }
        double getCurrentTruePeakRight() const { return getCurrentChannelTruePeak (1); }
        double getCurrentPeakLeft() const { return getCurrentChannelPeak (0); }
        double getCurrentPeakRight() const { return getCurrentChannelPeak (1); }
        double getCurrentMomentaryTruePeakLeft() const { return getCurrentMomentaryChannelTruePeak (0); }
        double getCurrentMomentaryTruePeakRight() const { return getCurrentMomentaryChannelTruePeak (1); }
        double getCurrentMomentaryPeakLeft() const { return getCurrentMomentaryChannelPeak (0); }
        double getCurrentMomentaryPeakRight() const { return getCurrentMomentaryChannelPeak (1); }

        double getCurrentChannelTruePeak (unsigned channel) const;
        double getCurrentMomentaryChannelTruePeak (unsigned channel) const;
        double getCurrentChannelPeak (unsigned channel) const;
        double getCurrentMomentaryChannelPeak (unsigned channel) const;

        // Cleared by the processor when it is destroyed, so a meter that outlives it only fails.
        LUFSProcessor* processor = nullptr;
        double shortTermMax = -std::numeric_limits<double>::infinity();
        double momentaryMax = -std::numeric_limits<double>::infinity();

    private:
        using PeakReader = int (*) (ebur128_state*, unsigned int, double*);

        // Runs the library call on the state under the reader flag; false when the reading fails.
        template <typename Call>
        bool read (Call&& call) const;
        double louderPeak (PeakReader reader) const;
        double channelPeak (PeakReader reader, unsigned channel) const;
    };

    // A single-producer, single-consumer ring of one channel's samples.
    struct SampleRing
    {
        static constexpr uint64_t size = 1u << 16;
        static constexpr uint64_t mask = size - 1;

        uint64_t available() const noexcept
        {
            return write.load (std::memory_order_acquire) - read.load (std::memory_order_acquire);
        }

        std::array<float, size> samples {};
        alignas (64) std::atomic<uint64_t> write { 0 };
        alignas (64) std::atomic<uint64_t> read { 0 };
    };

    LUFSProcessor();
    ~LUFSProcessor() override;

    const juce::String getName() const override { return "LUFS Meter PlugIn"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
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
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // The audio thread wakes the measuring thread once ring 0 holds this many samples (rounded up to
    // whole blocks, at least one); the thread also drains on its own every drainMilliseconds.
    static constexpr uint64_t wakeSamples = 4096;
    static constexpr int drainMilliseconds = 100;
    static uint64_t fillToWake (int blockFrames) noexcept;

    void run() override;
    // What the audio thread does after feeding the rings: wakes the meter thread, never blocking.
    void wakeMeasuringThread() noexcept { measureWake.post(); }

    // Listeners of a processor are the host's; the thread's own listener stays private.
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;

    // Rebuilds the measurement for the listeners' modes; the sum of the channel-map results.
    int resetEBUR128();
    // Applies a row of the platform table; a key that is not in the table is ignored.
    void setPlatform (lufsPlatform platform);

    // Calls every listener, last added first, skipping any that an earlier call removed.
    void callListeners (void (LufsMeterEnablementsListener::*call)());

    // The float parameters' assignment: changes and notifies only beyond float tolerance.
    static void assignParameter (juce::AudioParameterFloat& parameter, float value);

    juce::AudioParameterInt* platformParameter = nullptr;
    juce::AudioParameterFloat* maxIntegratedParameter = nullptr;
    juce::AudioParameterFloat* maxTruePeakParameter = nullptr;

    LevelMeter::Ptr levelMeter { new LevelMeter() };
    uint64_t sampleRate = 0;
    int blockSize = 0;
    std::atomic<ebur128_state*> ebur128State { nullptr };
    std::atomic<bool> lufsMeterIsOn { false };
    std::atomic<bool> peakMeterIsOn { true };
    // Written by the owning strip (its panel's layout); more than two measures two.
    std::atomic<int> numChannels { 0 };
    std::atomic<bool> writerBusy { false };
    std::atomic<bool> readerBusy { false };
    std::unique_ptr<juce::AudioBuffer<float>> interleavedBuffer;
    // Written on the message thread only; the measuring thread never reads it.
    std::atomic<juce::AudioDeviceManager*> deviceManager { nullptr };
    std::unique_ptr<juce::AudioBuffer<float>> channelBuffer;
    std::array<SampleRing, 2> sampleRings;
    // How often the measuring thread has woken and measured what was waiting, counted as it goes
    // back to its wait.
    std::atomic<int> measuringPasses { 0 };
    // How often no wake came within drainMilliseconds.
    std::atomic<int> measuringTimeOuts { 0 };
    juce::ListenerList<LufsMeterEnablementsListener> listeners;
    std::function<void()> onEditorCreated;

private:
    // An exit request must wake a thread that no audio wakes, or it sleeps until it is killed.
    struct ExitWaker final : juce::Thread::Listener
    {
        explicit ExitWaker (RealtimeWake& w) : wake (w) {}
        void exitSignalSent() override { wake.post(); }
        RealtimeWake& wake;
    };

    static void takeFlag (std::atomic<bool>& flag) noexcept;
    void startMeasuringThread();
    // One block of every measured ring into the state; false when no whole block is waiting.
    bool measureOneBlock();

    // What the work buffers were built for; changed only while both flags are held.
    int measuredChannels = 0;
    int measuredBlockSize = 0;
    // Set while the work buffers exist, so the audio thread feeds the rings.
    std::atomic<bool> feeding { false };
    std::atomic<uint64_t> wakeFill { 1 };
    pravel::platform::AudioWorkgroup threadWorkgroup;
    RealtimeWake measureWake;
    ExitWaker exitWaker { measureWake };

    // The posted editor-created call checks that the processor still exists.
    JUCE_DECLARE_WEAK_REFERENCEABLE (LUFSProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LUFSProcessor)
};
} // namespace LufsApplication

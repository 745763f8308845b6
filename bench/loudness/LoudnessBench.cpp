// The loudness processor's cost per 512-frame stereo block at 48 kHz against libebur128 fed the same
// interleaved samples and mode, processBlock alone, and the getters after an hour of audio.
// ProcessorVsLibrary charges the processor with the processor time of both its threads (the audio
// thread's processBlock calls and the whole measuring thread, wake-ups included, the blocks coming at
// real-time pace) and the library
// with the processor time of interleaving and measuring the same audio in blocks of the same size,
// in one run; ratio_to_library is the goal's figure. ratio_to_paced_library sets the processor against
// the library fed each block as it arrives (same block, same pace, same thread, the same clock reads
// around it), so cold caches after each pause count on both sides; audio_thread_us_per_block is the
// processBlock share and wakes_per_burst the measuring thread's wake-ups per 64 blocks.
#include "loudness/LUFSProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <pthread.h>
#include <thread>
#include <vector>

using LufsApplication::LUFSProcessor;

namespace
{
constexpr int frames = 512;
constexpr int blocksPerBurst = 64; // 32768 samples: a burst always fits the rings
constexpr double rate = 48000.0;

struct FixedMode : LufsApplication::LufsMeterEnablementsListener
{
    explicit FixedMode (int m) : mode (m) {}
    void lufsMeterEnablementsChanged() override {}
    void lufsPlatformChanged() override {}
    void resetPeakMeterTriggered() override {}
    int getRequiredMeterMode() override { return mode; }
    void resetProcessor() override {}
    int mode;
};

juce::AudioBuffer<float> makeBurst()
{
    juce::AudioBuffer<float> audio (2, frames * blocksPerBurst);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (1000.0 + 300.0 * c) * i / rate));
    return audio;
}

struct Rig
{
    explicit Rig (int mode, bool withThread) : listener (mode)
    {
        if (withThread)
            processor.deviceManager = &manager;
        processor.listeners.add (&listener);
        processor.numChannels = 2;
        processor.prepareToPlay (rate, frames);
    }
    ~Rig() { processor.listeners.clear(); }

    void waitUntilDrained()
    {
        while (processor.sampleRings[0].available() >= (uint64_t) frames || processor.sampleRings[1].available() >= (uint64_t) frames)
            std::this_thread::yield();
    }

    // One burst of blocks through processBlock, then until the thread has measured them all.
    void feedBurst (const juce::AudioBuffer<float>& burst)
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < blocksPerBurst; ++b)
        {
            juce::AudioBuffer<float> block (const_cast<float* const*> (burst.getArrayOfReadPointers()), 2, b * frames, frames);
            processor.processBlock (block, midi);
        }
        waitUntilDrained();
    }

    FixedMode listener;
    juce::AudioDeviceManager manager;
    LUFSProcessor processor;
};

void setPerBlockCounter (benchmark::State& state)
{
    state.counters["per_block"] = benchmark::Counter ((double) blocksPerBurst, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Processor (benchmark::State& state)
{
    Rig rig ((int) state.range (0), true);
    const auto burst = makeBurst();
    for (auto _ : state)
        rig.feedBurst (burst);
    setPerBlockCounter (state);
}

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// The whole burst through the library as the measuring thread would feed it.
void feedLibraryBurst (ebur128_state* st, const juce::AudioBuffer<float>& burst, std::vector<float>& interleaved)
{
    for (int b = 0; b < blocksPerBurst; ++b)
    {
        for (int k = 0; k < frames; ++k)
            for (int c = 0; c < 2; ++c)
                interleaved[(size_t) (k * 2 + c)] = burst.getSample (c, b * frames + k);
        ebur128_add_frames_float (st, interleaved.data(), (size_t) frames);
    }
    benchmark::DoNotOptimize (interleaved.data());
}

// The same, in processor seconds.
double libraryBurstSeconds (ebur128_state* st, const juce::AudioBuffer<float>& burst, std::vector<float>& interleaved)
{
    const auto start = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    feedLibraryBurst (st, burst, interleaved);
    return cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - start;
}

void BM_ProcessorVsLibrary (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    Rig rig (mode, true);
    const auto burst = makeBurst();
    auto* st = ebur128_init (2, (unsigned long) rate, mode | EBUR128_MODE_HISTOGRAM);
    std::vector<float> interleaved ((size_t) frames * 2);

    // Started by the first state build; its clock counts everything it does, its waits excluded.
    clockid_t meterClock {};
    if (! rig.processor.isThreadRunning()
        || pthread_getcpuclockid ((pthread_t) rig.processor.getThreadId(), &meterClock) != 0)
    {
        state.SkipWithError ("the measuring thread did not start");
        return;
    }

    auto* paced = ebur128_init (2, (unsigned long) rate, mode | EBUR128_MODE_HISTOGRAM);
    std::vector<float> pacedInterleaved ((size_t) frames * 2);
    double processorSeconds = 0.0, librarySeconds = 0.0, audioThreadSeconds = 0.0, pacedLibrarySeconds = 0.0;
    const int passesBefore = rig.processor.measuringPasses.load();
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        const auto meterStart = cpuSeconds (meterClock);
        double audioSeconds = 0.0;
        // At real-time pace, as a device delivers them: the measuring thread sleeps between wakes.
        auto deadline = std::chrono::steady_clock::now();
        for (int b = 0; b < blocksPerBurst; ++b)
        {
            juce::AudioBuffer<float> block (const_cast<float* const*> (burst.getArrayOfReadPointers()), 2, b * frames, frames);
            const auto audioStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
            rig.processor.processBlock (block, midi);
            audioSeconds += cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - audioStart;

            // The library as a program that measures each block as it arrives would feed it: the same
            // block, at the same pace, on the same thread, with the same clock around it.
            const auto pacedStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
            for (int k = 0; k < frames; ++k)
                for (int c = 0; c < 2; ++c)
                    pacedInterleaved[(size_t) (k * 2 + c)] = burst.getSample (c, b * frames + k);
            ebur128_add_frames_float (paced, pacedInterleaved.data(), (size_t) frames);
            pacedLibrarySeconds += cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - pacedStart;
            deadline += std::chrono::microseconds ((int) (frames * 1e6 / rate));
            std::this_thread::sleep_until (deadline);
        }
        // Waits without spinning, so the wait costs this thread nearly nothing and the other none.
        while (rig.processor.sampleRings[0].available() >= (uint64_t) frames)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        processorSeconds += audioSeconds + cpuSeconds (meterClock) - meterStart;
        audioThreadSeconds += audioSeconds;
        librarySeconds += libraryBurstSeconds (st, burst, interleaved);
    }
    ebur128_destroy (&st);
    ebur128_destroy (&paced);

    const auto blocks = (double) state.iterations() * blocksPerBurst;
    state.counters["processor_us_per_block"] = processorSeconds / blocks * 1e6;
    state.counters["library_us_per_block"] = librarySeconds / blocks * 1e6;
    state.counters["ratio_to_library"] = processorSeconds / librarySeconds;
    state.counters["paced_library_us_per_block"] = pacedLibrarySeconds / blocks * 1e6;
    state.counters["ratio_to_paced_library"] = processorSeconds / pacedLibrarySeconds;
    state.counters["audio_thread_us_per_block"] = audioThreadSeconds / blocks * 1e6;
    state.counters["wakes_per_burst"] = (double) (rig.processor.measuringPasses.load() - passesBefore) / (double) state.iterations();
}

void BM_RawLibrary (benchmark::State& state)
{
    auto* st = ebur128_init (2, (unsigned long) rate, (int) state.range (0) | EBUR128_MODE_HISTOGRAM);
    const auto burst = makeBurst();
    std::vector<float> interleaved ((size_t) frames * 2);
    for (auto _ : state)
        feedLibraryBurst (st, burst, interleaved);
    ebur128_destroy (&st);
    setPerBlockCounter (state);
}

void BM_ProcessBlockAlone (benchmark::State& state)
{
    Rig rig (63, false); // no thread: the rings are emptied by hand between batches
    const auto burst = makeBurst();
    juce::AudioBuffer<float> block (const_cast<float* const*> (burst.getArrayOfReadPointers()), 2, 0, frames);
    juce::MidiBuffer midi;
    int sinceEmpty = 0;
    for (auto _ : state)
    {
        rig.processor.processBlock (block, midi);
        if (++sinceEmpty == 100)
        {
            state.PauseTiming();
            for (auto& ring : rig.processor.sampleRings)
                ring.read.store (ring.write.load());
            sinceEmpty = 0;
            state.ResumeTiming();
        }
    }
}

// Getters read on the message thread ten times a second; they must not grow with the run.
struct HourRig
{
    HourRig() : rig (63, true)
    {
        levelView = rig.processor.levelMeter;
        const auto burst = makeBurst();
        const auto bursts = (int) (3600.0 * rate / (frames * blocksPerBurst));
        for (int i = 0; i < bursts; ++i)
            rig.feedBurst (burst);
    }
    Rig rig;
    LUFSProcessor::LevelMeter::Ptr levelView;
};

HourRig& hour()
{
    static HourRig instance;
    return instance;
}

void BM_GetterAfterAnHour (benchmark::State& state)
{
    auto& m = *hour().levelView;
    for (auto _ : state)
    {
        switch (state.range (0))
        {
            case 0: benchmark::DoNotOptimize (m.getCurrentMomentaryLevel()); break;
            case 1: benchmark::DoNotOptimize (m.getCurrentShortTerm()); break;
            case 2: benchmark::DoNotOptimize (m.getCurrentIntegrated()); break;
            case 3: benchmark::DoNotOptimize (m.getCurrentRange()); break;
            default: benchmark::DoNotOptimize (m.getCurrentTruePeak()); break;
        }
    }
}
} // namespace

BENCHMARK (BM_Processor)->Arg (63)->Arg (17)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (BM_RawLibrary)->Arg (63)->Arg (17)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (BM_ProcessorVsLibrary)->Arg (1)->Arg (3)->Arg (17)->Arg (49)->Arg (63)->Unit (benchmark::kMillisecond)->Iterations (6)->UseRealTime();
BENCHMARK (BM_ProcessBlockAlone);
BENCHMARK (BM_GetterAfterAnHour)->DenseRange (0, 4)->ArgNames ({ "momentary_shortterm_integrated_range_truepeak" });

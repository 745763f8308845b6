#pragma once

#include "loudness/LUFSProcessor.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace loudnesstest
{
using LufsApplication::LUFSProcessor;

// Waits on the calling thread (no message loop) until the predicate holds; false on time-out.
inline bool waitFor (const std::function<bool()>& predicate, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}

// A view stand-in: asks for a fixed mode and logs the calls it hears.
struct RecordingListener : LufsApplication::LufsMeterEnablementsListener
{
    explicit RecordingListener (int modeToRequire = 0, std::string nameInLog = {}, std::vector<std::string>* sharedLog = nullptr)
        : mode (modeToRequire), name (std::move (nameInLog)), log (sharedLog) {}

    void lufsMeterEnablementsChanged() override { note ("enablements"); }
    void lufsPlatformChanged() override { ++platformCalls; note ("platform"); }
    void resetPeakMeterTriggered() override { note ("peaks"); }
    int getRequiredMeterMode() override { return mode; }
    void resetProcessor() override { ++resetCalls; note ("reset"); }

    void note (const char* what)
    {
        if (log != nullptr)
            log->push_back (name + ":" + what);
    }

    int mode = 0;
    int platformCalls = 0;
    int resetCalls = 0;
    std::string name;
    std::vector<std::string>* log = nullptr;
};

// A processor measuring for one listener, with a device manager so its thread runs, fed with
// generated audio block by block as the graph would.
struct MeterRig
{
    MeterRig (double rate, int measuringBlock, int channels, int mode)
        : listener (mode), sampleRate (rate)
    {
        processor->deviceManager = &manager;
        processor->listeners.add (&listener);
        processor->numChannels = channels;
        processor->prepareToPlay (rate, measuringBlock);
        meter = processor->levelMeter;
    }

    // Feeds a 1 kHz sine of the given peak level (dBFS) on both channels, in audio blocks of the
    // given size, never faster than the thread drains the rings, so no sample is dropped.
    void feedSine (double levelDb, double seconds, int audioBlock = 512)
    {
        const auto amplitude = std::pow (10.0, levelDb / 20.0);
        feed ((int64_t) std::llround (seconds * sampleRate), audioBlock, [&] (int, int64_t frame)
        {
            return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) frame / sampleRate));
        });
    }

    void feed (int64_t frames, int audioBlock, const std::function<float (int, int64_t)>& sample)
    {
        juce::AudioBuffer<float> buffer (2, audioBlock);
        juce::MidiBuffer midi;
        for (int64_t done = 0; done < frames;)
        {
            const auto n = (int) std::min<int64_t> (audioBlock, frames - done);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, sample (c, position + i));
            waitFor ([&]
            {
                const auto fill = std::max (processor->sampleRings[0].available(), processor->sampleRings[1].available());
                return fill + (uint64_t) n <= LUFSProcessor::SampleRing::size;
            });
            processor->processBlock (buffer, midi);
            position += n;
            done += n;
        }
        fed += frames;
    }

    // Until the thread has measured every whole block in the rings. It takes a block out of the rings
    // before it adds it to the measurement, so empty rings alone do not mean the block was measured:
    // the writer must have let go as well.
    bool drain()
    {
        const bool ok = waitFor ([this]
        {
            const auto block = (uint64_t) processor->blockSize;
            return processor->sampleRings[0].available() < block && processor->sampleRings[1].available() < block
                   && ! processor->writerBusy.load();
        });
        if (! ok)
            fprintf (stderr, "DRAIN FAIL ring0 %llu ring1 %llu running %d writer %d reader %d state %p numCh %d block %d\n",
                     (unsigned long long) processor->sampleRings[0].available(), (unsigned long long) processor->sampleRings[1].available(),
                     (int) processor->isThreadRunning(), (int) processor->writerBusy.load(), (int) processor->readerBusy.load(),
                     (void*) processor->ebur128State.load(), processor->numChannels.load(), processor->blockSize);
        return ok;
    }

    // Samples that reached ring 0 since the rig was built (a drop shows as fewer than were fed).
    int64_t ringWrites() const { return (int64_t) processor->sampleRings[0].write.load(); }

    RecordingListener listener;
    juce::AudioDeviceManager manager;
    std::unique_ptr<LUFSProcessor> processor = std::make_unique<LUFSProcessor>();
    LUFSProcessor::LevelMeter::Ptr meter;
    double sampleRate;
    int64_t position = 0;
    int64_t fed = 0;
};
} // namespace loudnesstest

/*
 * A graph processor for tests: the audio thread folds each block's per-channel magnitude into
 * running input peaks under a mutex, and the test thread reads copies of them and picks, through
 * an atomic, which output plays 0.25.
 */
#pragma once

#include "StubPlugins.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace routingtest
{
// Keeps the loudest sample of every input channel and plays 0.25 on one output channel.
class Probe final : public pravel::test::StubProcessor<juce::AudioProcessor>
{
public:
    const juce::String getName() const override { return "Probe"; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Existing peaks are kept, so they only rise; new channels start at zero, and a negative
        // channel count gives an empty list.
        peaks.resize ((size_t) std::max (getTotalNumInputChannels(), 0), 0.0f);
        for (int ch = 0; ch < getTotalNumInputChannels() && ch < buffer.getNumChannels(); ++ch)
            peaks[(size_t) ch] = std::max (peaks[(size_t) ch], buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
        buffer.clear();
        if (const auto out = outputChannel.load(); out >= 0 && out < buffer.getNumChannels())
            juce::FloatVectorOperations::fill (buffer.getWritePointer (out), 0.25f, buffer.getNumSamples());
    }

    std::vector<float> inputPeaks()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return peaks;
    }

    // -1, or any index outside the buffer, leaves every output silent.
    std::atomic<int> outputChannel { -1 };

private:
    std::mutex lock;
    std::vector<float> peaks;
};

} // namespace routingtest

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace pravel::test
{
// The sample rate the processor tests run at.
constexpr double rate = 48000.0;

// Runs a processor over `total` samples in blocks, the way a host would: `fill` writes the
// block's input into the buffer and MIDI, `check` sees the processed block. `first` is the
// index of the block's first sample in the whole run.
inline void runBlocks (juce::AudioProcessor& processor, int numChannels, int total, int blockSize,
                       const std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&, int first)>& fill,
                       const std::function<void (const juce::AudioBuffer<float>&, const juce::MidiBuffer&, int first)>& check)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int first = 0; first < total; first += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - first);
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        midi.clear();

        if (fill)
            fill (buffer, midi, first);

        processor.processBlock (buffer, midi);

        if (check)
            check (buffer, midi, first);
    }
}

// Prepares a processor the way the graph does: rate and block size first, then prepareToPlay.
inline void prepare (juce::AudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

inline float normalisedValue (juce::AudioProcessor& processor, int index)
{
    return processor.getParameters()[index]->getValue();
}
} // namespace pravel::test

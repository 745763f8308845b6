// One processBlock of the "Voice Tressel" chain with every stage on (its defaults), stereo, 48 kHz,
// 256 frames, as a fraction of the block's real-time budget, and against a reference timed in the
// same run on the same blocks: one framework compressor.
#include <benchmark/benchmark.h>

#include "voice/MultiEffects1Processor.h"

#include <chrono>

namespace
{
// Both the chain and the reference are timed on 48 kHz stereo blocks of 256 frames, so one block's
// real-time budget is 256 / 48000 s, about 5.33 ms.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// The fixed seed gives the same noise on every run, with each sample in -0.2 to 0.2. One block is
// built once and fed to both processors on every iteration.
juce::AudioBuffer<float> speechLevelNoise()
{
    juce::Random random (5);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

void TresselChainBlock (benchmark::State& state)
{
    // The initialiser is declared before the chain, so it is destroyed after it and the framework
    // stays set up for the chain's whole life.
    juce::ScopedJuceInitialiser_GUI framework;
    MultiEffects1ProcessorAudioProcessor chain;
    chain.setRateAndBufferSizeDetails (sampleRate, blockSize);
    chain.prepareToPlay (sampleRate, blockSize);

    // The reference is prepared for the same rate, block size and two channels, with fixed
    // settings.
    juce::dsp::Compressor<float> reference;
    reference.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    reference.setThreshold (-30.0f);
    reference.setRatio (3.4f);
    reference.setAttack (40.0f);
    reference.setRelease (25.0f);

    const auto input = speechLevelNoise();
    juce::AudioBuffer<float> work (2, blockSize);
    juce::MidiBuffer midi;
    using Clock = std::chrono::steady_clock;
    Clock::duration chainTime {}, referenceTime {};

    for (auto _ : state)
    {
        // Both processors work in place, so the input is copied in again before each one. Each
        // then sees the same block, not the other's output.
        work.makeCopyOf (input, true);
        auto start = Clock::now();
        chain.processBlock (work, midi);
        chainTime += Clock::now() - start;
        benchmark::DoNotOptimize (work.getReadPointer (0));

        work.makeCopyOf (input, true);
        // The block wraps the buffer's channels without copying, and it is built before the clock
        // starts, so only the compressor's processing is timed.
        juce::dsp::AudioBlock<float> block (work);
        start = Clock::now();
        {
            // The denormal flush applies to the reference's processing alone and is undone when
            // the scope closes.
            juce::ScopedNoDenormals noDenormals;
            reference.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        referenceTime += Clock::now() - start;
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    // For example, a chain taking 533 µs a block gives a budget fraction of 0.533 / 5.33 = 0.1.
    const auto iterations = (double) state.iterations();
    const auto chainSeconds = std::chrono::duration<double> (chainTime).count() / iterations;
    const auto referenceSeconds = std::chrono::duration<double> (referenceTime).count() / iterations;
    state.counters["chain_us"] = chainSeconds * 1.0e6;
    state.counters["budget_fraction"] = chainSeconds / (blockSize / sampleRate);
    state.counters["compressor_us"] = referenceSeconds * 1.0e6;
    state.counters["ratio_to_compressor"] = chainSeconds / referenceSeconds;
}
} // namespace

BENCHMARK (TresselChainBlock)->Unit (benchmark::kMicrosecond);

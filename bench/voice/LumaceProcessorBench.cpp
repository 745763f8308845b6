// One processBlock of "Voice Lumace" with the real suppressor, stereo, 48 kHz, 256 frames, as a
// fraction of the block's real-time length and as a multiple of a reference measured in the same
// run: the library called directly on the same amount of frames, so the ratio is the framing's
// own cost (FIFOs, scaling, parameter reads).
#include <benchmark/benchmark.h>

#include "voice/rnnoiseProcessor.h"

#include <ctime>
#include <random>
#include <vector>

namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;
constexpr int frameSize = 480;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

std::vector<float> noiseSignal (int samples, float amplitude)
{
    std::vector<float> s ((size_t) samples);
    std::mt19937 random (11);
    std::normal_distribution<float> noise (0.0f, amplitude);
    for (auto& v : s)
        v = noise (random);
    return s;
}

// Seconds the library alone takes for the frames of one stereo block (2 x 256 / 480 frames).
double directFramesPerBlockSeconds()
{
    const auto signal = noiseSignal (200 * frameSize, 0.03f * 32767.0f);
    DenoiseState* states[2] = { rnnoise_create (&model_orig), rnnoise_create (&model_orig) };
    float frame[frameSize];
    const int frames = 4000;
    const double start = threadCpuSeconds();
    for (int f = 0; f < frames; ++f)
    {
        DenoiseState* state = states[f % 2];
        rnnoise_set_param (state, RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
        std::copy (signal.begin() + (f / 2 % 200) * frameSize, signal.begin() + (f / 2 % 200 + 1) * frameSize, frame);
        benchmark::DoNotOptimize (rnnoise_process_frame (state, frame, frame));
    }
    const double perFrame = (threadCpuSeconds() - start) / frames;
    rnnoise_destroy (states[0]);
    rnnoise_destroy (states[1]);
    return perFrame * 2.0 * blockSize / frameSize;
}

void BM_LumaceProcessBlock (benchmark::State& state)
{
    const double reference = directFramesPerBlockSeconds();
    rnnoiseProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    const auto signal = noiseSignal (blockSize * 375, 0.03f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;
    const double start = threadCpuSeconds();
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, signal.data() + block * blockSize, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        block = (block + 1) % 375;
    }
    const double perBlock = (threadCpuSeconds() - start) / (double) state.iterations();
    state.counters["us_per_block"] = perBlock * 1e6;
    state.counters["fraction_of_block"] = perBlock / (blockSize / sampleRate);
    state.counters["x_library_direct"] = perBlock / reference;
    state.counters["library_direct_us"] = reference * 1e6;
}
} // namespace

BENCHMARK (BM_LumaceProcessBlock);

// The cost of denoising one 480-sample frame with each model, as a fraction of the frame's
// real-time length at 48 kHz (10 ms) and as a multiple of a reference measured in the same run:
// a forward and an inverse 1024-point juce::dsp::FFT of one frame.
#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>

#include "rnnoise.h"

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace
{
constexpr int frameSize = 480;
constexpr double frameSeconds = frameSize / 48000.0;
constexpr int signalFrames = 200;

// Thread CPU time, so a busy machine does not inflate either measurement.
double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

// Noise with a gliding harmonic tone, at the 16-bit scale: the network, pitch search and
// filters all do their full work on it.
std::vector<float> makeSignal()
{
    std::vector<float> samples (signalFrames * frameSize);
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 900.0f);
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        phase += 2.0 * 3.14159265358979 * (120.0 + 60.0 * std::sin (i * 1e-4)) / 48000.0;
        float tone = 0.0f;
        for (int h = 1; h <= 8; ++h)
            tone += static_cast<float> (std::sin (h * phase) / h);
        samples[i] = 3000.0f * tone + noise (random);
    }
    return samples;
}

// Seconds for one forward and one inverse 1024-point real FFT of a frame.
double fftReferenceSeconds()
{
    juce::dsp::FFT fft (10);
    std::vector<float> data (2 * 1024, 0.0f);
    const auto signal = makeSignal();
    const int rounds = 20000;
    const double start = cpuSeconds();
    for (int r = 0; r < rounds; ++r)
    {
        std::copy (signal.begin() + (r % signalFrames) * frameSize, signal.begin() + (r % signalFrames + 1) * frameSize, data.begin());
        std::fill (data.begin() + frameSize, data.end(), 0.0f);
        fft.performRealOnlyForwardTransform (data.data());
        fft.performRealOnlyInverseTransform (data.data());
        benchmark::DoNotOptimize (data.data());
    }
    return (cpuSeconds() - start) / rounds;
}

void BM_FftReference (benchmark::State& state)
{
    juce::dsp::FFT fft (10);
    std::vector<float> data (2 * 1024, 0.0f);
    const auto signal = makeSignal();
    int frame = 0;
    for (auto _ : state)
    {
        std::copy (signal.begin() + frame * frameSize, signal.begin() + (frame + 1) * frameSize, data.begin());
        std::fill (data.begin() + frameSize, data.end(), 0.0f);
        fft.performRealOnlyForwardTransform (data.data());
        fft.performRealOnlyInverseTransform (data.data());
        benchmark::DoNotOptimize (data.data());
        frame = (frame + 1) % signalFrames;
    }
}

void BM_DenoiseFrame (benchmark::State& state, const RNNModel* model)
{
    const auto signal = makeSignal();
    const double reference = fftReferenceSeconds();
    DenoiseState* denoiser = rnnoise_create (model);
    rnnoise_set_param (denoiser, RNNOISE_PARAM_SAMPLE_RATE, 48000.0f);
    float out[frameSize];
    int frame = 0;
    const double start = cpuSeconds();
    for (auto _ : state)
    {
        rnnoise_set_param (denoiser, RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
        benchmark::DoNotOptimize (rnnoise_process_frame (denoiser, out, signal.data() + frame * frameSize));
        frame = (frame + 1) % signalFrames;
    }
    const double perFrame = (cpuSeconds() - start) / static_cast<double> (state.iterations());
    rnnoise_destroy (denoiser);
    state.counters["us_per_frame"] = perFrame * 1e6;
    state.counters["fraction_of_10ms"] = perFrame / frameSeconds;
    state.counters["x_fft_reference"] = perFrame / reference;
    state.counters["fft_reference_us"] = reference * 1e6;
}
} // namespace

BENCHMARK (BM_FftReference);
BENCHMARK_CAPTURE (BM_DenoiseFrame, orig, &model_orig);
BENCHMARK_CAPTURE (BM_DenoiseFrame, cb, &model_cb);
BENCHMARK_CAPTURE (BM_DenoiseFrame, lq, &model_lq);

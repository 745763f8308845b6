// The chain's block-wise stages against the framework's own processors, which compute the same curves
// one sample at a time: stage by stage, and the whole chain against the same ten stages built from the
// framework's classes.
#include "TresselTestSupport.h"
#include "voice/BlockDynamics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace tresseltest;

namespace
{
// Loud, quiet, silent and tonal stretches of a quarter second each, different on the two sides, so
// every follower rises and falls across its threshold.
juce::AudioBuffer<float> speechLikeSignal (int seconds = 2)
{
    // Each quarter-second stretch takes one of five kinds, shifted by one on the right channel:
    // kind 0 loud noise at 0.7, kind 1 quiet at 0.004, kind 2 silence, kind 3 at 0.08 and kind 4 a
    // 220 Hz sine at 0.95. The channel's own seed makes the noise repeatable.
    const int stretch = (int) sampleRate / 4;
    juce::AudioBuffer<float> buffer (2, seconds * (int) sampleRate);
    for (int c = 0; c < 2; ++c)
    {
        juce::Random random (11 + c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // For example, the first stretch is kind 0 on the left and kind 1 on the right.
            const auto kind = (i / stretch + c) % 5;
            const auto level = kind == 0 ? 0.7f : kind == 1 ? 0.004f : kind == 2 ? 0.0f : kind == 3 ? 0.08f : 0.0f;
            auto value = level * (2.0f * random.nextFloat() - 1.0f);
            if (kind == 4)
                value = 0.95f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / (float) sampleRate);
            buffer.setSample (c, i, value);
        }
    }
    return buffer;
}

template <typename Stage>
juce::AudioBuffer<float> runStage (Stage& stage, const juce::AudioBuffer<float>& input, int block = blockSize)
{
    // Processing is in place on a copy; the last block is shorter when the length is not a
    // multiple of block.
    juce::AudioBuffer<float> output (input);
    // Denormals are flushed around both the block stages and the framework's, so tiny values are
    // handled alike on each side.
    juce::ScopedNoDenormals noDenormals;
    for (int start = 0; start < output.getNumSamples(); start += block)
    {
        const auto n = juce::jmin (block, output.getNumSamples() - start);
        // The view always spans two channels, so the input must have at least two.
        juce::dsp::AudioBlock<float> piece (output.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
        stage.process (juce::dsp::ProcessContextReplacing<float> (piece));
    }
    return output;
}

// The largest difference in units of the reference's own magnitude (a float's last place is 1.2e-7 of it).
double worstRelativeDifference (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& reference)
{
    // Identical samples are skipped; the divisor is floored at 1e-30, so a zero reference gives no
    // division by zero, and any nonzero output against it gives a huge value. A reference of 1.0
    // against 1.0000001 scores 1e-7.
    double worst = 0.0;
    for (int c = 0; c < reference.getNumChannels(); ++c)
        for (int i = 0; i < reference.getNumSamples(); ++i)
        {
            const auto a = (double) actual.getSample (c, i), r = (double) reference.getSample (c, i);
            if (a != r)
                worst = std::max (worst, std::abs (a - r) / std::max (std::abs (r), 1.0e-30));
        }
    return worst;
}

struct DynamicsCase
{
    const char* name;
    // Threshold in dB and ratio as a factor; attack and release in milliseconds, as the
    // framework's setters take them.
    float threshold, ratio, attack, release;
};

// Thresholds, ratios and times across the parameters' ranges, including a ratio of 1 (no change) and
// an attack too short to smooth anything.
constexpr DynamicsCase dynamicsCases[] = {
    { "gentle", -30.0f, 2.0f, 1.0f, 100.0f },   { "steep", -40.0f, 100.0f, 0.01f, 10.0f },
    { "slow", -10.0f, 3.4f, 1000.0f, 10000.0f }, { "unity ratio", -20.0f, 1.0f, 40.0f, 25.0f },
    { "instant attack", -50.0f, 8.0f, 0.0f, 50.0f },
};

template <typename Stage>
void configure (Stage& stage, const DynamicsCase& settings)
{
    // Both the framework stages and the block stages have these four setters, so one template
    // fills either; the tests call it before prepare.
    stage.setThreshold (settings.threshold);
    stage.setRatio (settings.ratio);
    stage.setAttack (settings.attack);
    stage.setRelease (settings.release);
}
} // namespace

TEST (TresselReference, RaisingToAPowerMatchesTheLibraryWithinALastPlace)
{
    // Negative, zero, fractional and large exponents, tried over the same bases.
    const float exponents[] = { -0.70588f, -0.999f, -0.75f, 0.0f, 1.0f, 99.0f, 0.01f, -0.001f, 2.5f };
    juce::Random random (3);
    std::vector<float> bases (1000), ours (bases.size());
    for (auto& base : bases)
        base = std::exp2 (60.0f * random.nextFloat() - 30.0f);
    // Zero, the smallest normal, a subnormal, infinity, NaN and the largest float take the library's rules.
    const float specials[] = { 0.0f, FLT_MIN, FLT_MIN / 8.0f, std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), FLT_MAX, 1.0f };
    // The special values overwrite bases 100 to 106.
    std::copy (std::begin (specials), std::end (specials), bases.begin() + 100);

    for (const auto exponent : exponents)
    {
        voice::raiseToPower (bases.data(), exponent, ours.data(), (int) bases.size());
        for (size_t i = 0; i < bases.size(); ++i)
        {
            const auto expected = std::pow (bases[i], exponent);
            // NaN results must stay NaN; infinite and zero results must match exactly; all others
            // must lie within about one last place of the library's value.
            if (std::isnan (expected))
            {
                EXPECT_TRUE (std::isnan (ours[i])) << bases[i] << " ^ " << exponent;
            }
            else if (std::isinf (expected) || expected == 0.0f)
            {
                EXPECT_EQ (ours[i], expected) << bases[i] << " ^ " << exponent;
            }
            else
                EXPECT_LE (std::abs (ours[i] - expected), std::abs (expected) * 1.2e-7f) << bases[i] << " ^ " << exponent;
        }
    }
}

TEST (TresselReference, CompressorAndExpanderFollowTheFrameworksCurvesSampleForSample)
{
    const auto input = speechLikeSignal();
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };

    for (const auto& settings : dynamicsCases)
    {
        juce::dsp::Compressor<float> frameworkCompressor;
        voice::BlockCompressor compressor;
        juce::dsp::NoiseGate<float> frameworkGate;
        voice::BlockNoiseGate gate;
        configure (frameworkCompressor, settings);
        configure (compressor, settings);
        configure (frameworkGate, settings);
        configure (gate, settings);
        frameworkCompressor.prepare (spec);
        compressor.prepare (spec);
        frameworkGate.prepare (spec);
        gate.prepare (spec);

        // Both curves differ from the library's power function by at most a last place.
        const auto compressed = runStage (frameworkCompressor, input);
        // 2.5e-7 allows about two last places of the reference's magnitude.
        EXPECT_LT (worstRelativeDifference (runStage (compressor, input), compressed), 2.5e-7) << settings.name;
        // With a ratio above 1 the compressor must change the signal by more than 1e-3; for the
        // unity-ratio case the bound -1 always passes.
        EXPECT_GT (maxDifference (compressed, input), settings.ratio > 1.0f ? 1.0e-3f : -1.0f) << settings.name;

        const auto expanded = runStage (frameworkGate, input);
        EXPECT_LT (worstRelativeDifference (runStage (gate, input), expanded), 2.5e-7) << settings.name;
    }
}

TEST (TresselReference, LimiterFollowsTheFrameworksLimiterInAnyBlockSize)
{
    const auto input = speechLikeSignal();
    // Threshold in dB, release in ms and block size; 37 samples does not divide the signal evenly,
    // so the last block is short.
    const std::tuple<float, float, int> cases[] = { { -3.0f, 50.0f, 256 }, { -40.0f, 10.0f, 256 },
                                                    { 0.0f, 10000.0f, 256 }, { -12.0f, 100.0f, 37 } };

    for (const auto& [threshold, release, block] : cases)
    {
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) block, 2 };
        juce::dsp::Limiter<float> frameworkLimiter;
        voice::BlockLimiter limiter;
        frameworkLimiter.setThreshold (threshold);
        frameworkLimiter.setRelease (release);
        limiter.setThreshold (threshold);
        limiter.setRelease (release);
        frameworkLimiter.prepare (spec);
        limiter.prepare (spec);

        // The second stage sees the first stage's last-place differences, with its ratio near 1000.
        EXPECT_LT (worstRelativeDifference (runStage (limiter, input, block), runStage (frameworkLimiter, input, block)), 2.0e-6)
            << threshold << " dB, blocks of " << block;
    }
}

TEST (TresselReference, TheWholeChainSoundsAsTheFrameworksStagesInTheSameOrder)
{
    // Settings on top of the defaults: none, the ends of the ranges, and gentle ones.
    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, float>>>> cases = {
        { "defaults", {} },
        { "extremes",
          { { "noiseGateThreshold", -30.0f }, { "noiseGateRatio", 100.0f }, { "noiseGateAttack", 0.01f },
            { "compressorThreshold", -40.0f }, { "compressorRatio", 100.0f }, { "compressorRelease", 10000.0f },
            { "limiterThreshold", -40.0f }, { "limiterRelease", 10.0f }, { "multiBand1Freq", 20.0f },
            { "multiBand2Freq", 22000.0f }, { "multiBand1LowVolume", -40.0f }, { "multiBand2HighVolume", 40.0f },
            { "inputGain", 12.0f }, { "pan", -60.0f } } },
        { "gentle",
          { { "noiseGateRatio", 1.0f }, { "compressorRatio", 1.0f }, { "compressorAttack", 1000.0f },
            { "limiterThreshold", 0.0f }, { "outputGain", -40.0f }, { "pan", 100.0f } } },
        { "first splitter off", { { "multiBand1Enabled", 0.0f } } },
        { "second splitter off", { { "multiBand2Enabled", 0.0f }, { "multiBand1LowVolume", 12.0f } } },
    };
    const auto input = speechLikeSignal();

    for (const auto& [name, settings] : cases)
    {
        Processor processor;
        for (const auto& [id, value] : settings)
            setValue (processor, id, value);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        // The same stages from the framework's classes, set from the values the parameters hold.
        const auto v = [&processor] (const char* id) { return valueOf (processor, id); };
        const auto gain = [&v] (const char* id) { return juce::Decibels::decibelsToGain (v (id)); };
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };

        juce::dsp::NoiseGate<float> gate;
        juce::dsp::Compressor<float> compressor;
        juce::dsp::Limiter<float> limiter;
        juce::dsp::Gain<float> noiseMakeup, inputGain, compMakeup, outputGain;
        juce::dsp::Panner<float> panner;
        struct Splitter
        {
            juce::dsp::LinkwitzRileyFilter<float> lowPass, highPass;
            juce::dsp::Gain<float> lowGain, highGain;
            juce::AudioBuffer<float> low { 2, blockSize }, high { 2, blockSize };
        } splitters[2];

        for (auto* g : { &noiseMakeup, &inputGain, &compMakeup, &outputGain })
        {
            // The same 0.05 s ramp that the processor's gains show in the processor tests.
            g->setRampDurationSeconds (0.05);
            g->prepare (spec);
        }
        panner.setRule (juce::dsp::PannerRule::linear);
        panner.prepare (spec);
        gate.prepare (spec);
        compressor.prepare (spec);
        limiter.prepare (spec);

        inputGain.setGainLinear (gain ("inputGain"));
        outputGain.setGainLinear (gain ("outputGain"));
        // Pan runs from -100 to 100 on the parameter and from -1 to 1 on the framework's panner;
        // -60 becomes -0.6.
        panner.setPan (v ("pan") / 100.0f);
        compMakeup.setGainLinear (gain ("compMakeupGain"));
        noiseMakeup.setGainLinear (gain ("noiseMakeupGain"));
        for (int s = 0; s < 2; ++s)
        {
            auto& splitter = splitters[s];
            const juce::String prefix = "multiBand" + juce::String (s + 1);
            splitter.lowPass.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
            splitter.highPass.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
            for (auto* g : { &splitter.lowGain, &splitter.highGain })
            {
                g->setRampDurationSeconds (0.05);
                g->prepare (spec);
            }
            for (auto* f : { &splitter.lowPass, &splitter.highPass })
            {
                f->prepare (spec);
                f->setCutoffFrequency (v ((prefix + "Freq").toRawUTF8()));
            }
            splitter.lowGain.setGainLinear (gain ((prefix + "LowVolume").toRawUTF8()));
            splitter.highGain.setGainLinear (gain ((prefix + "HighVolume").toRawUTF8()));
        }
        compressor.setThreshold (v ("compressorThreshold"));
        compressor.setRatio (v ("compressorRatio"));
        compressor.setAttack (v ("compressorAttack"));
        compressor.setRelease (v ("compressorRelease"));
        gate.setThreshold (v ("noiseGateThreshold"));
        gate.setRatio (v ("noiseGateRatio"));
        gate.setAttack (v ("noiseGateAttack"));
        gate.setRelease (v ("noiseGateRelease"));
        limiter.setThreshold (v ("limiterThreshold"));
        limiter.setRelease (v ("limiterRelease"));

        juce::AudioBuffer<float> expected (input);
        {
            juce::ScopedNoDenormals noDenormals;
            for (int start = 0; start < expected.getNumSamples(); start += blockSize)
            {
                // Every block is a full blockSize, so the input length must be a whole number of
                // blocks.
                juce::dsp::AudioBlock<float> block (expected.getArrayOfWritePointers(), 2, (size_t) start, (size_t) blockSize);
                const juce::dsp::ProcessContextReplacing<float> context (block);
                gate.process (context);
                noiseMakeup.process (context);
                inputGain.process (context);
                for (int s = 0; s < 2; ++s)
                {
                    auto& splitter = splitters[s];
                    // A splitter whose switch reads below 0.5 leaves the block as it is.
                    if (v (s == 0 ? "multiBand1Enabled" : "multiBand2Enabled") < 0.5f)
                        continue;
                    juce::dsp::AudioBlock<float> low (splitter.low), high (splitter.high);
                    // Each band filters its own copy of the block; the gained bands are then
                    // summed back into it.
                    low.copyFrom (block);
                    high.copyFrom (block);
                    const juce::dsp::ProcessContextReplacing<float> lowContext (low), highContext (high);
                    splitter.lowPass.process (lowContext);
                    splitter.lowGain.process (lowContext);
                    splitter.highPass.process (highContext);
                    splitter.highGain.process (highContext);
                    block.replaceWithSumOf (low, high);
                }
                compressor.process (context);
                compMakeup.process (context);
                limiter.process (context);
                outputGain.process (context);
                panner.process (context);
            }
        }

        // Only the curves' powers differ, by a last place: what reaches the output stays some 114 dB
        // below full scale (a wrong coefficient, threshold or band would show at once).
        const auto output = process (processor, input);
        EXPECT_LT (maxDifference (output, expected), 2.0e-6f) << name;
        // The chain must change the sound by more than 1e-2, so a plain passthrough cannot pass
        // the comparison above.
        EXPECT_GT (maxDifference (expected, input), 1.0e-2f) << name;
    }
}

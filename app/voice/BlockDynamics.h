#pragma once

#include <juce_dsp/juce_dsp.h>

#include <utility>
#include <vector>

// The voice chain's downward expander, compressor and limiter. They compute what the framework's
// NoiseGate, Compressor and Limiter compute, with the same envelope followers and the same curves, but
// a block at a time: the followers run over both channels in one pass, and the gain curve's power is
// then taken for the whole block at once (and not at all while no sample needs it).
namespace voice
{
// Four float lanes; the voice stages keep one channel in each of the first two. Each lane does the
// float operations that channel would do alone, so the results are the same.
using Lanes = float __attribute__ ((vector_size (16)));

// Blocks are worked through in pieces of this many samples, so the stages' scratch lives on the stack.
constexpr int chunkSize = 128;

template <typename F, size_t... I>
inline void unrollWith (F& f, std::index_sequence<I...>)
{
    (f (std::integral_constant<int, (int) I>()), ...);
}

// Calls f with the compile-time indices 0 to N - 1, so arrays indexed by them can live in registers.
template <int N, typename F>
inline void unroll (F&& f)
{
    unrollWith (f, std::make_index_sequence<(size_t) N>());
}

// result[i] = base[i] ^ exponent; within a unit in the last place of std::pow on floats.
void raiseToPower (const float* base, float exponent, float* result, int numSamples) noexcept;

// The framework's gain stage, which while its gain is not ramping multiplies the block by it at once
// instead of by a table of equal per-sample gains (the same products).
class BlockGain : public juce::dsp::Gain<float>
{
public:
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        if (context.isBypassed || isSmoothing())
        {
            Gain::process (context);
            return;
        }

        if (const auto gain = getGainLinear(); gain != 1.0f)
            context.getOutputBlock().multiplyBy (gain);
    }
};

// The framework's ballistics filter: a one-pole follower of each sample's magnitude (or square), with
// one coefficient while the level rises and another while it falls.
class EnvelopeFollower
{
public:
    void prepare (double sampleRate, int numChannels);
    void reset() noexcept;

    void setAttackTime (float milliseconds) noexcept;
    void setReleaseTime (float milliseconds) noexcept;

    float attackCoefficient() const noexcept { return attack; }
    float releaseCoefficient() const noexcept { return release; }
    float* state() noexcept { return levels.data(); }

private:
    float coefficientFor (float milliseconds) const noexcept;

    double expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / 44100.0;
    float attackTime = 1.0f, releaseTime = 100.0f, attack = 0.0f, release = 0.0f;
    std::vector<float> levels;
};

// What the compressor and the expander share: a threshold, a ratio and a follower's times, and the
// curve's settings made from them as the framework makes them.
class ThresholdCurve
{
public:
    void setThreshold (float decibels) noexcept;
    void setRatio (float ratio) noexcept;
    void setAttack (float milliseconds) noexcept;
    void setRelease (float milliseconds) noexcept;

protected:
    // An expanding curve scales by (level / threshold)^(ratio - 1), a compressing one by ^(1 / ratio - 1).
    ThresholdCurve (bool expands, float thresholdDecibels, float ratio);

    void update() noexcept;

    EnvelopeFollower envelope;
    const bool expands;
    float thresholdDecibels, ratio, attackTime = 1.0f, releaseTime = 100.0f;
    float threshold = 1.0f, thresholdInverse = 1.0f, exponent = 0.0f;
};

// Above its threshold the level is reduced by its ratio; below it nothing changes.
class BlockCompressor : public ThresholdCurve
{
public:
    BlockCompressor();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

private:
    friend class BlockLimiter;

    // The follower over a chunk of the channels first and first + 1 (numChannels of them).
    template <int numChannels>
    void follow (float* const* samples, float (*levels)[chunkSize], int first, int numSamples) noexcept;
    // The curve on one channel's chunk; true when it changed a sample.
    bool applyCurveTo (float* samples, const float* levels, int numSamples) noexcept;
};

// Below its threshold the level (an RMS level, then smoothed) is expanded downwards by its ratio.
class BlockNoiseGate : public ThresholdCurve
{
public:
    BlockNoiseGate();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

private:
    EnvelopeFollower rms;
};

// Two compressors (a gentle one at -10 dB, then a brick wall at the threshold), a make-up volume
// that brings the threshold to full scale, and a clip at +-1.
class BlockLimiter
{
public:
    void setThreshold (float decibels) noexcept;
    void setRelease (float milliseconds) noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

private:
    void update() noexcept;

    BlockCompressor firstStage, secondStage;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputVolume;
    double sampleRate = 44100.0;
    float thresholdDecibels = -10.0f, releaseTime = 100.0f;
};
} // namespace voice

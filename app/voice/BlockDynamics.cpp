/*
 * Runs the voice chain's expander, compressor and limiter one chunk at a time. Each stage's
 * process cuts its block into chunks of up to chunkSize samples and into channel pairs. For each
 * pair it runs an envelope follower over both channels in float lanes, carrying each channel's
 * level from chunk to chunk in the follower's state. It then applies the threshold curve to each
 * channel, with the gain (level / threshold)^exponent computed by raiseToPower from a log2 and an
 * exp2. ThresholdCurve::update turns decibels, ratio and times into the linear threshold, its
 * inverse, the exponent and the follower's times. prepare must run before process, so that the
 * followers' per-channel state exists and the coefficients match the sample rate.
 */
#include "voice/BlockDynamics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace voice
{
namespace
{
// Natural log of 2, kept in double so that log2Of and exp2Of convert between log2 and ln without
// losing precision.
constexpr double ln2 = 0.69314718055994530942;
using Context = juce::dsp::ProcessContextReplacing<float>;

// Reinterprets an object's bytes as another type of the same size; memcpy keeps this defined where
// a pointer cast would break the aliasing rules.
template <typename To, typename From>
To bitsOf (From from) noexcept
{
    static_assert (sizeof (To) == sizeof (From));
    To to;
    std::memcpy (&to, &from, sizeof (To));
    return to;
}

// log2 of a positive normal float, in double precision (series in atanh, error near 1e-16).
inline double log2Of (float x) noexcept
{
    // Only valid for positive normal input; raiseToPower overwrites the results for zeros,
    // subnormals, negatives, infinities and NaNs with std::pow.
    const auto bits = bitsOf<std::int32_t> (x);
    // The exponent that brings the mantissa into [sqrt(1/2), sqrt(2)).
    const auto exponent = (bits - 0x3f3504f3) >> 23;
    // Multiplied, not shifted: the exponent is negative below sqrt(1/2), and shifting a negative
    // value left is undefined.
    const auto mantissa = (double) bitsOf<float> (bits - exponent * (1 << 23));
    // ln(m) = 2 atanh(s) with s = (m - 1) / (m + 1); for m in [sqrt(1/2), sqrt(2)), |s| stays
    // below about 0.172, so the series converges quickly.
    const auto s = (mantissa - 1.0) / (mantissa + 1.0);
    const auto s2 = s * s;
    // By Horner's rule p becomes 1 + s^2/3 + s^4/5 + ... + s^16/17, so s * p is atanh(s).
    auto p = 1.0 / 17.0;
    p = p * s2 + 1.0 / 15.0;
    p = p * s2 + 1.0 / 13.0;
    p = p * s2 + 1.0 / 11.0;
    p = p * s2 + 1.0 / 9.0;
    p = p * s2 + 1.0 / 7.0;
    p = p * s2 + 1.0 / 5.0;
    p = p * s2 + 1.0 / 3.0;
    p = p * s2 + 1.0;
    // 2 * atanh(s) is ln(m), and dividing by ln2 gives log2(m), which is added to the whole
    // exponent. Example: 8.0f gives exponent 3 and mantissa 1.0, so s = 0 and the result is
    // exactly 3.
    return (double) exponent + 2.0 / ln2 * s * p;
}

// 2^y rounded to float; beyond +-200 the float result is 0 or infinity anyway.
inline float exp2Of (double y) noexcept
{
    // The clamp also keeps the biased exponent n + 1023 of the integer part between 823 and 1223,
    // inside a double's normal range, so the bits built below form a valid power of two.
    y = std::max (-200.0, std::min (200.0, y));
    constexpr double shifter = 0x1.8p52; // adding it rounds to an integer held in the low bits
    // The low mantissa bits of shifted now hold y rounded to the nearest integer n; whole is n as
    // a double, and y - whole lies in [-0.5, 0.5].
    const auto shifted = y + shifter;
    const auto whole = shifted - shifter;
    // t is the fraction in natural-log units, so exp(t) = 2^(y - whole).
    const auto t = (y - whole) * ln2;
    // exp(t) for |t| <= ln2 / 2 by its Taylor series to t^12.
    auto p = 1.0 / 479001600.0;
    p = p * t + 1.0 / 39916800.0;
    p = p * t + 1.0 / 3628800.0;
    p = p * t + 1.0 / 362880.0;
    p = p * t + 1.0 / 40320.0;
    p = p * t + 1.0 / 5040.0;
    p = p * t + 1.0 / 720.0;
    p = p * t + 1.0 / 120.0;
    p = p * t + 1.0 / 24.0;
    p = p * t + 1.0 / 6.0;
    p = p * t + 0.5;
    p = p * t + 1.0;
    p = p * t + 1.0;
    // Adding the bias to shifted's bits and shifting left by 52 drops everything but n + 1023,
    // which lands in the exponent field, so scale is exactly 2^n. Example: y = 3.25 gives n = 3,
    // exp(t) = 2^0.25 ≈ 1.189, scale 8 and a result of ≈ 9.51.
    const auto scale = bitsOf<double> ((bitsOf<std::uint64_t> (shifted) + 1023u) << 52);
    return (float) (p * scale);
}

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 // On x86-64 GCC-compatible builds without the address or thread sanitizer, the function gets an
 // x86-64-v3 clone and a default one, and the loader picks the one the CPU supports; elsewhere the
 // attribute is empty.
 #define PRAVEL_WIDE_VECTORS __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
 #define PRAVEL_WIDE_VECTORS
#endif

// Each result is 2^(exponent * log2(base)). The loop has no branches, so it can be vectorised.
// Entries whose base is not a positive normal float are overwritten afterwards by raiseToPower.
PRAVEL_WIDE_VECTORS
void raiseNormalsToPower (const float* base, float exponent, float* result, int numSamples) noexcept
{
    const auto e = (double) exponent;
    for (int i = 0; i < numSamples; ++i)
        result[i] = exp2Of (e * log2Of (base[i]));
}

// The two channels' samples at i in the first lanes.
template <int numChannels>
Lanes lanesAt (float* const* samples, int i) noexcept
{
    // With one channel the second lane is 0, so it yields a level that storeLanes never writes and
    // the follower never stores back.
    return Lanes { samples[0][i], numChannels > 1 ? samples[1][i] : 0.0f, 0.0f, 0.0f };
}

template <int numChannels>
void storeLanes (Lanes values, float (*levels)[chunkSize], int i) noexcept
{
    levels[0][i] = values[0];
    if constexpr (numChannels > 1)
        levels[1][i] = values[1];
}

// Clears each lane's sign bit, which gives |x| without a branch.
Lanes magnitudeOf (Lanes x) noexcept
{
    using Bits = std::int32_t __attribute__ ((vector_size (16)));
    return (Lanes) ((Bits) x & 0x7fffffff);
}

// One step of the framework's ballistics: x + c * (y - x), with c the attack coefficient while the
// level rises and the release coefficient while it falls. Both candidates are computed with the same
// operations, so the choice comes last and leaves the result as it was.
Lanes follow (Lanes y, Lanes x, float attack, float release) noexcept
{
    // The first argument is the previous level and the second the new input, so the result is
    // input + c * (previous - input). Example with release 0.9, previous 1.0 and input 0: 0 + 0.9
    // * 1.0 = 0.9.
    const auto difference = y - x;
    const auto rising = x + attack * difference;
    const auto falling = x + release * difference;
    // The comparison yields a per-lane mask, so each channel picks its own coefficient.
    return x > y ? rising : falling;
}

// The level follower over one chunk of up to two channels, as the framework's peak ballistics.
template <int numChannels>
void followPeaks (float* const* samples, float (*levels)[chunkSize], float* state, float attack, float release,
                  int numSamples) noexcept
{
    // The levels carried over from the previous chunk; state points at this pair's first channel
    // in the follower's per-channel vector.
    Lanes y { state[0], numChannels > 1 ? state[1] : 0.0f, 0.0f, 0.0f };

    for (int i = 0; i < numSamples; ++i)
    {
        y = follow (y, magnitudeOf (lanesAt<numChannels> (samples, i)), attack, release);
        storeLanes<numChannels> (y, levels, i);
    }

    // Written back so that the next chunk, and the next block, continue from the last sample's
    // level.
    state[0] = y[0];
    if constexpr (numChannels > 1)
        state[1] = y[1];
}

// Two peak followers over the same samples, side by side.
template <int numChannels>
void followPeaksTwice (float* const* samples, float (*firstLevels)[chunkSize], float (*secondLevels)[chunkSize],
                       float* firstState, float* secondState, float firstAttack, float firstRelease,
                       float secondAttack, float secondRelease, int numSamples) noexcept
{
    // Used by the limiter, so that both stages' followers read each sample's magnitude from a
    // single load.
    Lanes y { firstState[0], numChannels > 1 ? firstState[1] : 0.0f, 0.0f, 0.0f };
    Lanes z { secondState[0], numChannels > 1 ? secondState[1] : 0.0f, 0.0f, 0.0f };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = magnitudeOf (lanesAt<numChannels> (samples, i));
        y = follow (y, x, firstAttack, firstRelease);
        z = follow (z, x, secondAttack, secondRelease);
        storeLanes<numChannels> (y, firstLevels, i);
        storeLanes<numChannels> (z, secondLevels, i);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        firstState[c] = y[c];
        secondState[c] = z[c];
    }
}

// The gate's follower: an RMS ballistics, then a peak ballistics on its square root.
template <int numChannels>
void followRmsThenPeaks (float* const* samples, float (*levels)[chunkSize], float* rmsState, float* state,
                         float rmsAttack, float rmsRelease, float attack, float release, int numSamples) noexcept
{
    // r follows the squared input, a running mean square, and y follows its square root; each is
    // carried between chunks in its own follower's state.
    Lanes r { rmsState[0], numChannels > 1 ? rmsState[1] : 0.0f, 0.0f, 0.0f };
    Lanes y { state[0], numChannels > 1 ? state[1] : 0.0f, 0.0f, 0.0f };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = lanesAt<numChannels> (samples, i);
        r = follow (r, x * x, rmsAttack, rmsRelease);
        // The square root is taken lane by lane, only on the lanes in use. r cannot go negative,
        // because each step mixes two non-negative values with a coefficient in [0, 1).
        const Lanes root { std::sqrt (r[0]), numChannels > 1 ? std::sqrt (r[1]) : 0.0f, 0.0f, 0.0f };
        y = follow (y, magnitudeOf (root), attack, release);
        storeLanes<numChannels> (y, levels, i);
    }

    rmsState[0] = r[0];
    state[0] = y[0];
    if constexpr (numChannels > 1)
    {
        rmsState[1] = r[1];
        state[1] = y[1];
    }
}

// Scales each sample by 1 where the level keeps it, else by (level / threshold)^exponent.
// Returns whether any sample was scaled.
template <typename Keeps>
bool applyCurve (float* samples, const float* levels, float thresholdInverse, float exponent, int numSamples,
                 Keeps keeps) noexcept
{
    // The first pass only counts. When every sample is kept, the power, which is the costly part,
    // is skipped.
    int scaled = 0;
    for (int i = 0; i < numSamples; ++i)
        scaled += keeps (levels[i]) ? 0 : 1;

    if (scaled == 0)
        return false;

    // Stack scratch sized by chunkSize; numSamples must not exceed it, and forEachChunk makes sure
    // it does not.
    float base[chunkSize], gain[chunkSize];
    for (int i = 0; i < numSamples; ++i)
        base[i] = levels[i] * thresholdInverse;

    // The power is taken for every sample of the chunk, kept or not, so raiseToPower runs once
    // over a contiguous array. Example for a compressor with threshold 0.1, ratio 4 (exponent
    // -0.75) and level 0.4: base 4, gain 4^-0.75 ≈ 0.354.
    raiseToPower (base, exponent, gain, numSamples);

    // Kept samples are multiplied by exactly 1, so they come out unchanged.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = (keeps (levels[i]) ? 1.0f : gain[i]) * samples[i];

    return true;
}

// Runs `work` on each chunk of each pair of channels of the block (the second may be missing).
template <typename Work>
void forEachChunk (const Context& context, Work&& work) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();

    // Chunks form the outer loop, so every channel pair finishes one chunk before any pair moves
    // to the next. Each pair's follower state sits at its own offset.
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        // The last chunk may be shorter: 300 samples give chunks of 128, 128 and 44.
        const auto n = std::min (chunkSize, numSamples - start);

        for (int first = 0; first < numChannels; first += 2)
        {
            float* samples[2] = { block.getChannelPointer ((size_t) first) + start, nullptr };

            // An odd last channel, such as the third of three, runs alone with the one-channel
            // instantiation.
            if (numChannels - first >= 2)
            {
                samples[1] = block.getChannelPointer ((size_t) first + 1) + start;
                // The channel count is passed as a type, so the lambda's numChannels is a
                // compile-time constant for the templates it calls.
                work (std::integral_constant<int, 2>(), samples, first, n);
            }
            else
            {
                work (std::integral_constant<int, 1>(), samples, first, n);
            }
        }
    }
}
} // namespace

void raiseToPower (const float* base, float exponent, float* result, int numSamples) noexcept
{
    // The fast path runs on every sample first and the special cases are then overwritten, so
    // results for ordinary bases do not depend on the check.
    raiseNormalsToPower (base, exponent, result, numSamples);

    // Zeros, subnormals, infinities, NaNs and negative numbers follow the C library's rules: they are
    // the floats whose exponent field is 0 or 255, or whose sign bit is set.
    const auto isSpecial = [] (float x) { return (bitsOf<std::uint32_t> (x) >> 23) - 1u >= 254u; };
    // After the shift only the sign and the exponent field remain. Subtracting 1 wraps exponent 0
    // to a huge value and pushes exponent 255, or any set sign bit, to 254 or more, so only
    // positive normal floats (fields 1 to 254) fall below. Counting first keeps the common case to
    // one pass.
    int specials = 0;
    for (int i = 0; i < numSamples; ++i)
        specials += isSpecial (base[i]) ? 1 : 0;

    if (specials > 0)
        for (int i = 0; i < numSamples; ++i)
            if (isSpecial (base[i]))
                result[i] = std::pow (base[i], exponent);
}

//==============================================================================
void EnvelopeFollower::prepare (double sampleRate, int numChannels)
{
    // coefficientFor then gives exp(-2π·1000 / (sampleRate · ms)); at 48000 Hz and 100 ms that is
    // exp(-0.00131) ≈ 0.9987.
    expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    // The coefficients depend on the sample rate, so the stored times are converted again.
    setAttackTime (attackTime);
    setReleaseTime (releaseTime);
    // One level per channel, starting at 0. Callers index it as state() + first channel, so it
    // must hold every channel that process will see.
    levels.assign ((size_t) numChannels, 0.0f);
}

void EnvelopeFollower::reset() noexcept
{
    std::fill (levels.begin(), levels.end(), 0.0f);
}

void EnvelopeFollower::setAttackTime (float milliseconds) noexcept
{
    attackTime = milliseconds;
    attack = coefficientFor (milliseconds);
}

void EnvelopeFollower::setReleaseTime (float milliseconds) noexcept
{
    releaseTime = milliseconds;
    release = coefficientFor (milliseconds);
}

float EnvelopeFollower::coefficientFor (float milliseconds) const noexcept
{
    // Below a microsecond the follower jumps to each new level.
    return milliseconds < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / milliseconds);
}

//==============================================================================
ThresholdCurve::ThresholdCurve (bool expandsBelow, float thresholdDb, float initialRatio)
    : expands (expandsBelow), thresholdDecibels (thresholdDb), ratio (initialRatio)
{
    // Threshold, inverse and exponent are valid from construction, before any setter or prepare is
    // called.
    update();
}

void ThresholdCurve::setThreshold (float decibels) noexcept
{
    thresholdDecibels = decibels;
    update();
}

void ThresholdCurve::setRatio (float newRatio) noexcept
{
    jassert (newRatio >= 1.0f);
    ratio = newRatio;
    update();
}

void ThresholdCurve::setAttack (float milliseconds) noexcept
{
    attackTime = milliseconds;
    update();
}

void ThresholdCurve::setRelease (float milliseconds) noexcept
{
    releaseTime = milliseconds;
    update();
}

void ThresholdCurve::update() noexcept
{
    // Example: -30 dB gives a threshold of ≈ 0.0316 and a thresholdInverse of ≈ 31.6.
    threshold = juce::Decibels::decibelsToGain (thresholdDecibels, -200.0f);
    thresholdInverse = 1.0f / threshold;
    // Example: a compressor at ratio 4 gets exponent -0.75 and an expander at ratio 2 gets 1; a
    // ratio of 1 gives 0 either way, so the gain is 1 everywhere.
    exponent = expands ? ratio - 1.0f : 1.0f / ratio - 1.0f;
    // The times are also stored in the follower, so its prepare recomputes them at the new sample
    // rate.
    envelope.setAttackTime (attackTime);
    envelope.setReleaseTime (releaseTime);
}

//==============================================================================
BlockCompressor::BlockCompressor() : ThresholdCurve (false, 0.0f, 1.0f) {}

void BlockCompressor::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The follower goes first so its coefficients use the new rate; update then rebuilds the
    // curve, and reset zeroes the carried levels.
    envelope.prepare (spec.sampleRate, (int) spec.numChannels);
    update();
    reset();
}

void BlockCompressor::reset() noexcept
{
    envelope.reset();
}

template <int numChannels>
void BlockCompressor::follow (float* const* samples, float (*levels)[chunkSize], int first, int numSamples) noexcept
{
    followPeaks<numChannels> (samples, levels, envelope.state() + first, envelope.attackCoefficient(),
                              envelope.releaseCoefficient(), numSamples);
}

bool BlockCompressor::applyCurveTo (float* samples, const float* levels, int numSamples) noexcept
{
    // The compressor keeps samples whose level is below the threshold; at or above it they are
    // scaled down.
    const auto below = [t = threshold] (float level) { return level < t; };
    return applyCurve (samples, levels, thresholdInverse, exponent, numSamples, below);
}

void BlockCompressor::process (const Context& context) noexcept
{
    // When bypassed, the block passes untouched and the follower's levels stay where they were.
    if (context.isBypassed)
        return;

    forEachChunk (context, [this] (auto pair, float* const* samples, int first, int n)
    {
        constexpr int numChannels = decltype (pair)::value;
        // There are always two rows; the one-channel case uses only the first.
        float levels[2][chunkSize];
        follow<numChannels> (samples, levels, first, n);
        for (int c = 0; c < numChannels; ++c)
            applyCurveTo (samples[c], levels[c], n);
    });
}

//==============================================================================
BlockNoiseGate::BlockNoiseGate() : ThresholdCurve (true, -100.0f, 10.0f)
{
    // An attack under a microsecond gives coefficient 0, so the RMS follower jumps at once to each
    // louder square and falls back over 50 ms.
    rms.setAttackTime (0.0f);
    rms.setReleaseTime (50.0f);
}

void BlockNoiseGate::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Both followers hold one level per channel.
    rms.prepare (spec.sampleRate, (int) spec.numChannels);
    envelope.prepare (spec.sampleRate, (int) spec.numChannels);
    update();
    reset();
}

void BlockNoiseGate::reset() noexcept
{
    rms.reset();
    envelope.reset();
}

void BlockNoiseGate::process (const Context& context) noexcept
{
    if (context.isBypassed)
        return;

    forEachChunk (context, [this] (auto pair, float* const* samples, int first, int n)
    {
        constexpr int numChannels = decltype (pair)::value;
        float levels[2][chunkSize];
        followRmsThenPeaks<numChannels> (samples, levels, rms.state() + first, envelope.state() + first,
                                         rms.attackCoefficient(), rms.releaseCoefficient(),
                                         envelope.attackCoefficient(), envelope.releaseCoefficient(), n);

        // The gate keeps samples whose smoothed RMS level is above the threshold and pushes
        // quieter ones further down: at ratio 2 (exponent 1), a level of half the threshold gets a
        // gain of 0.5.
        const auto above = [t = threshold] (float level) { return level > t; };
        for (int c = 0; c < numChannels; ++c)
            applyCurve (samples[c], levels[c], thresholdInverse, exponent, n, above);
    });
}

//==============================================================================
void BlockLimiter::setThreshold (float decibels) noexcept
{
    thresholdDecibels = decibels;
    update();
}

void BlockLimiter::setRelease (float milliseconds) noexcept
{
    releaseTime = milliseconds;
    update();
}

void BlockLimiter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Stored for the output volume's ramp, which reset sets up.
    sampleRate = spec.sampleRate;
    firstStage.prepare (spec);
    secondStage.prepare (spec);
    // update runs after the stages' own prepare, which rebuild their curves, so the fixed
    // first-stage settings and the limiter's threshold and release are applied last.
    update();
    reset();
}

void BlockLimiter::reset() noexcept
{
    firstStage.reset();
    secondStage.reset();
    // Resetting with the rate and a 1 ms ramp also moves the volume straight to its target, so a
    // fresh start does not ramp.
    outputVolume.reset (sampleRate, 0.001);
}

void BlockLimiter::update() noexcept
{
    firstStage.setThreshold (-10.0f);
    firstStage.setRatio (4.0f);
    firstStage.setAttack (2.0f);
    firstStage.setRelease (200.0f);

    secondStage.setThreshold (thresholdDecibels);
    secondStage.setRatio (1000.0f);
    // An attack of 0.001 ms gives a coefficient close to 0, so the brick-wall stage follows any
    // rise almost at once.
    secondStage.setAttack (0.001f);
    secondStage.setRelease (releaseTime);

    // The first stage's make-up at its -10 dB threshold, and the threshold brought up to full scale.
    const auto ratioInverse = 1.0f / 4.0f;
    // 10^(10 * 0.75 / 40) ≈ 1.540, which is 3.75 dB; with a -3 dB threshold the second factor is ≈
    // 1.413 and the target ≈ 2.18.
    auto gain = (float) std::pow (10.0, 10.0 * (1.0 - ratioInverse) / 40.0);
    gain *= juce::Decibels::decibelsToGain (-thresholdDecibels, -100.0f);
    outputVolume.setTargetValue (gain);
}

void BlockLimiter::process (const Context& context) noexcept
{
    if (context.isBypassed)
        return;

    // Both followers run over the input in one pass, as if the first stage changed nothing, as it
    // mostly does; where it did change a sample, the second follower runs again over its output.
    forEachChunk (context, [this] (auto pair, float* const* samples, int first, int n)
    {
        constexpr int numChannels = decltype (pair)::value;
        float firstLevels[2][chunkSize], secondLevels[2][chunkSize], secondState[2];
        // state points at the second follower's levels for this pair. followPeaksTwice advances
        // them, so they are saved first in secondState.
        auto* state = secondStage.envelope.state() + first;
        std::copy_n (state, numChannels, secondState);

        followPeaksTwice<numChannels> (samples, firstLevels, secondLevels, firstStage.envelope.state() + first, state,
                                       firstStage.envelope.attackCoefficient(), firstStage.envelope.releaseCoefficient(),
                                       secondStage.envelope.attackCoefficient(),
                                       secondStage.envelope.releaseCoefficient(), n);

        bool changed = false;
        // changed comes last in the ||, so applyCurveTo runs on every channel even after an
        // earlier channel has reported a change.
        for (int c = 0; c < numChannels; ++c)
            changed = firstStage.applyCurveTo (samples[c], firstLevels[c], n) || changed;

        if (changed)
        {
            // The second follower returns to its levels from before the chunk and runs again, this
            // time over the first stage's output.
            std::copy_n (secondState, numChannels, state);
            secondStage.follow<numChannels> (samples, secondLevels, first, n);
        }

        for (int c = 0; c < numChannels; ++c)
            secondStage.applyCurveTo (samples[c], secondLevels[c], n);
    });

    auto& block = context.getOutputBlock();
    // While the volume ramps, it is multiplied in sample by sample.
    block.multiplyBy (outputVolume);

    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getChannelPointer (channel);
        // Anything the make-up pushes past full scale is cut to ±1.
        juce::FloatVectorOperations::clip (samples, samples, -1.0f, 1.0f, (int) block.getNumSamples());
    }
}
} // namespace voice

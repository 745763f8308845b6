#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>

// Whether audio holds a sample that is not a finite number (NaN or an infinity). A NaN stays in
// every filter, follower and sum it reaches, so the system's own stages test what they are handed.
// One pass over the samples' exponent bits, eight lanes at a time: the exponent of a non-finite
// float has all its bits set. Real-time safe: no allocation, no lock, no branch per sample.

// True when any of the count samples is not finite.
inline bool containsNonFinite (const float* samples, int count) noexcept
{
    using Lanes = std::uint32_t __attribute__ ((vector_size (32)));
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    constexpr int width = (int) (sizeof (Lanes) / sizeof (std::uint32_t));

    Lanes found {};
    int i = 0;
    for (; i + width <= count; i += width)
    {
        Lanes bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found |= (Lanes) ((bits & exponentBits) == exponentBits);
    }
    std::uint32_t any = 0;
    for (int lane = 0; lane < width; ++lane)
        any |= found[lane];
    for (; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        any |= (std::uint32_t) ((bits & exponentBits) == exponentBits);
    }
    return any != 0;
}

// True when any sample of the first numChannels channels of the buffer is not finite.
inline bool containsNonFinite (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    // A buffer flagged as cleared holds zeros.
    if (buffer.hasBeenCleared())
        return false;
    for (int channel = 0; channel < juce::jmin (numChannels, buffer.getNumChannels()); ++channel)
        if (containsNonFinite (buffer.getReadPointer (channel), buffer.getNumSamples()))
            return true;
    return false;
}

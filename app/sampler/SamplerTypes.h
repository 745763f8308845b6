#pragma once

#include <juce_core/juce_core.h>

#include <array>

// How a slot repeats between its loop points.
enum class LoopMode : int
{
    none = 0,
    forward = 1,
    pingPong = 2
};

// How a slot's pad starts and stops it.
enum class PlayMode : int
{
    toggle = 0,
    hold = 1,
    oneShot = 2
};

namespace SamplerPlugin
{
// The slot colours, ARGB; every slot starts with entry 0.
inline constexpr std::array<juce::uint32, 21> colour {
    0xFF5E8798, 0xFF184C8C, 0xFF2E8ABF, 0xFF44868C, 0xFF2EA2BF, 0xFF6AD5D9, 0xFFA0D9D8,
    0xFF99B4BF, 0xFF298C64, 0xFF217372, 0xFF39C004, 0xFFD3D903, 0xFF70735D, 0xFFBF9765,
    0xFFF2B706, 0xFF8B4E07, 0xFFD9B70F, 0xFFF25E7A, 0xFFF35D05, 0xFFF27F3C, 0xFFF20206,
};
} // namespace SamplerPlugin

// Fits a loop range into a sound of the given length in seconds: a range at least as long as the
// sound becomes the whole sound; a shorter one keeps its length and is moved inside.
inline juce::Range<double> fitLoopRange (juce::Range<double> range, double lengthSeconds)
{
    const auto total = juce::jmax (lengthSeconds, 0.0);
    const auto length = range.getLength();

    if (! (length < total))
        return { 0.0, total };

    const auto start = juce::jmin (juce::jmax (range.getStart(), 0.0), total - length);

    // A range that fits stays exactly as it is (start + length may differ in the last bit).
    if (start == range.getStart())
        return range;

    return { start, start + length };
}

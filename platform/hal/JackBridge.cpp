#include "hal/JackBridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pravel::hal
{
namespace
{
// Room for the largest engine buffer (4096) twice over and a few periods, as a power of two.
UInt32 ringCapacity (UInt32 period)
{
    UInt32 capacity = 16384;
    while (capacity < 8192 + 4 * period && capacity < (1u << 24))
        capacity *= 2;
    return capacity;
}
} // namespace

FrameRing::FrameRing (UInt32 channelCount, UInt32 capacityFrames)
    : channels (channelCount), mask ((uint64_t) capacityFrames - 1),
      samples ((size_t) channelCount * capacityFrames, 0.0f), tags (new std::atomic<int64_t>[capacityFrames])
{
    for (UInt32 i = 0; i < capacityFrames; ++i)
        tags[i].store (-1, std::memory_order_relaxed); // no frame: clock frames are never negative here
}

void FrameRing::storePlanar (int64_t frame, UInt32 frames, const float* const* planes, UInt32 planeCount)
{
    const UInt32 used = std::min (planeCount, channels);
    for (UInt32 f = 0; f < frames; ++f)
    {
        const int64_t at = frame + f;
        float* to = &samples[slot (at) * channels];
        for (UInt32 c = 0; c < used; ++c)
        {
            // Other programs' samples are not trusted to be numbers.
            const float value = planes[c] != nullptr ? planes[c][f] : 0.0f;
            to[c] = std::isfinite (value) ? value : 0.0f;
        }
        for (UInt32 c = used; c < channels; ++c)
            to[c] = 0.0f;
        tags[slot (at)].store (at, std::memory_order_release);
    }
}

void FrameRing::readPlanar (int64_t frame, UInt32 frames, float* const* planes, UInt32 planeCount) const
{
    const UInt32 used = std::min (planeCount, channels);
    for (UInt32 f = 0; f < frames; ++f)
    {
        const int64_t at = frame + f;
        const bool there = holds (at);
        const float* from = &samples[slot (at) * channels];
        for (UInt32 c = 0; c < used; ++c)
            planes[c][f] = there ? from[c] : 0.0f;
    }
    for (UInt32 c = used; c < planeCount; ++c)
        std::fill_n (planes[c], frames, 0.0f);
}

void FrameRing::mixStreams (int64_t frame, UInt32 frames, const float* const* streams, const UInt32* streamChannels,
                            size_t streamCount)
{
    for (UInt32 f = 0; f < frames; ++f)
    {
        const int64_t at = frame + f;
        float* to = &samples[slot (at) * channels];
        // The first writer of a frame replaces what an earlier lap left; later ones add.
        const bool first = ! holds (at);
        UInt32 channel = 0;
        for (size_t s = 0; s < streamCount && channel < channels; ++s)
        {
            const UInt32 n = streamChannels[s];
            for (UInt32 k = 0; k < n && channel < channels; ++k, ++channel)
            {
                const float value = streams[s] != nullptr ? streams[s][(size_t) f * n + k] : 0.0f;
                // Non-finite samples never reach another program.
                const float v = std::isfinite (value) ? value : 0.0f;
                to[channel] = first ? v : to[channel] + v;
            }
        }
        if (first)
        {
            for (; channel < channels; ++channel)
                to[channel] = 0.0f;
            tags[slot (at)].store (at, std::memory_order_release);
        }
    }
}

void FrameRing::addIntoStreams (int64_t frame, UInt32 frames, float* const* streams, const UInt32* streamChannels,
                                size_t streamCount, const float* gains, UInt32 gainCount) const
{
    uint64_t absent = 0;
    for (UInt32 f = 0; f < frames; ++f)
    {
        const int64_t at = frame + f;
        if (! holds (at))
        {
            ++absent;
            continue;
        }
        const float* from = &samples[slot (at) * channels];
        UInt32 channel = 0;
        for (size_t s = 0; s < streamCount && channel < channels; ++s)
        {
            const UInt32 n = streamChannels[s];
            if (streams[s] == nullptr)
            {
                channel += n;
                continue;
            }
            for (UInt32 k = 0; k < n && channel < channels; ++k, ++channel)
                streams[s][(size_t) f * n + k] += channel < gainCount ? from[channel] * gains[channel] : from[channel];
        }
    }
    if (absent > 0)
        missed.fetch_add (absent, std::memory_order_relaxed);
}

//==================================================================================================

JackBridge::JackBridge (UInt32 fromJackChannels, UInt32 toJackChannels, Float64 sampleRate, UInt32 jackPeriod)
    : rate (sampleRate), period (jackPeriod), fromJack (fromJackChannels, ringCapacity (jackPeriod)),
      toJack (toJackChannels, ringCapacity (jackPeriod))
{
}

bool JackBridge::sameRate (const IOCycle& cycle) const
{
    return std::fabs (cycle.clockRate - rate) < 0.5;
}

void JackBridge::addFromJack (const IOCycle& cycle, float* const* streams, const std::vector<UInt32>& streamChannels,
                              const float* gains, UInt32 gainCount) const
{
    if (fromJack.channels == 0 || ! sameRate (cycle))
        return;
    const auto first = (int64_t) cycle.clockTime - (int64_t) cycle.frames - (int64_t) period;
    fromJack.addIntoStreams (first, cycle.frames, streams, streamChannels.data(), streamChannels.size(), gains,
                             gains == nullptr ? 0 : gainCount);
}

void JackBridge::putToJack (const IOCycle& cycle, const float* const* streams, const std::vector<UInt32>& streamChannels)
{
    if (toJack.channels == 0 || ! sameRate (cycle))
        return;
    const auto first = (int64_t) cycle.clockTime + (int64_t) cycle.frames;
    toJack.mixStreams (first, cycle.frames, streams, streamChannels.data(), streamChannels.size());
}

void JackBridge::process (int64_t frame, UInt32 frames, const float* const* inputs, float* const* outputs)
{
    if (fromJack.channels > 0)
        fromJack.storePlanar (frame, frames, inputs, fromJack.channels);
    if (toJack.channels > 0)
    {
        toJack.readPlanar (frame - (int64_t) period, frames, outputs, toJack.channels);
        if (passThrough)
            for (UInt32 c = 0; c < std::min (fromJack.channels, toJack.channels); ++c)
                for (UInt32 f = 0; f < frames; ++f)
                    outputs[c][f] += inputs[c][f];
    }
}
} // namespace pravel::hal

#include "hal/JackBridge.h"

#include "hal/AudioClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sched.h>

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
    : channels (channelCount), mask ((uint64_t) capacityFrames - 1), writerActiveFrames (48000), // about a second
      samples (new std::atomic<float>[(size_t) channelCount * capacityFrames]), tags (new std::atomic<int64_t>[capacityFrames]),
      seqs (new std::atomic<uint32_t>[capacityFrames])
{
    for (size_t i = 0; i < (size_t) channelCount * capacityFrames; ++i)
        samples[i].store (0.0f, std::memory_order_relaxed);
    for (UInt32 i = 0; i < capacityFrames; ++i)
    {
        tags[i].store (-1, std::memory_order_relaxed); // no frame: clock frames are never negative here
        seqs[i].store (0, std::memory_order_relaxed);
    }
}

// Writers of one slot never overlap (one writer, or the writers' lock), so the count is theirs alone.
void FrameRing::take (int64_t frame)
{
    auto& seq = seqs[slot (frame)];
    seq.store (seq.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed); // odd: being written
    std::atomic_thread_fence (std::memory_order_release); // the count is odd before any sample changes
}

void FrameRing::publish (int64_t frame)
{
    const size_t i = slot (frame);
    tags[i].store (frame, std::memory_order_relaxed);
    seqs[i].store (seqs[i].load (std::memory_order_relaxed) + 1, std::memory_order_release); // even again
}

bool FrameRing::heldBefore (int64_t frame, uint32_t& seq) const
{
    const size_t i = slot (frame);
    seq = seqs[i].load (std::memory_order_acquire);
    return (seq & 1u) == 0 && tags[i].load (std::memory_order_relaxed) == frame;
}

bool FrameRing::heldAfter (int64_t frame, uint32_t seq) const
{
    std::atomic_thread_fence (std::memory_order_acquire); // the samples were read before the count again
    return seqs[slot (frame)].load (std::memory_order_relaxed) == seq;
}

void FrameRing::countMissed (int64_t frame, uint64_t absent) const
{
    if (absent > 0 && frame < writtenUpTo.load (std::memory_order_relaxed) + writerActiveFrames)
        missed.fetch_add (absent, std::memory_order_relaxed);
}

void FrameRing::lockWriters()
{
    // Writers are real-time threads of one priority: spin briefly, then let the holder run on this core.
    for (int spins = 0; writing.test_and_set (std::memory_order_acquire); ++spins)
        if (spins >= 64)
            sched_yield();
}

void FrameRing::unlockWriters()
{
    writing.clear (std::memory_order_release);
}

void FrameRing::storePlanar (int64_t frame, UInt32 frames, const float* const* planes, UInt32 planeCount)
{
    // JACK's process callback is this ring's only writer.
    const UInt32 used = std::min (planeCount, channels);
    for (UInt32 f = 0; f < frames; ++f)
    {
        const int64_t when = frame + f;
        take (when);
        auto* to = at (when);
        for (UInt32 c = 0; c < used; ++c)
        {
            // Other programs' samples are not trusted to be numbers.
            const float value = planes[c] != nullptr ? planes[c][f] : 0.0f;
            to[c].store (std::isfinite (value) ? value : 0.0f, std::memory_order_relaxed);
        }
        for (UInt32 c = used; c < channels; ++c)
            to[c].store (0.0f, std::memory_order_relaxed);
        publish (when);
    }
    writtenUpTo.store (frame + frames, std::memory_order_relaxed);
}

void FrameRing::readPlanar (int64_t frame, UInt32 frames, float* const* planes, UInt32 planeCount) const
{
    const UInt32 used = std::min (planeCount, channels);
    uint64_t absent = 0;
    for (UInt32 f = 0; f < frames; ++f)
    {
        const int64_t when = frame + f;
        uint32_t seq = 0;
        bool there = heldBefore (when, seq);
        if (there)
        {
            const auto* from = at (when);
            for (UInt32 c = 0; c < used; ++c)
                planes[c][f] = from[c].load (std::memory_order_relaxed);
            there = heldAfter (when, seq);
        }
        if (! there)
        {
            ++absent;
            for (UInt32 c = 0; c < used; ++c)
                planes[c][f] = 0.0f;
        }
    }
    for (UInt32 c = used; c < planeCount; ++c)
        std::fill_n (planes[c], frames, 0.0f);
    countMissed (frame, absent);
}

void FrameRing::mixStreams (int64_t frame, UInt32 frames, const float* const* streams, const UInt32* streamChannels,
                            size_t streamCount)
{
    lockWriters();
    for (UInt32 f = 0; f < frames; ++f)
    {
        const int64_t when = frame + f;
        // The first writer of a frame replaces what an earlier lap left; later ones add.
        // (Writers hold the lock, so the tag alone tells.)
        const bool first = tags[slot (when)].load (std::memory_order_relaxed) != when;
        take (when);
        auto* to = at (when);
        UInt32 channel = 0;
        for (size_t s = 0; s < streamCount && channel < channels; ++s)
        {
            const UInt32 n = streamChannels[s];
            for (UInt32 k = 0; k < n && channel < channels; ++k, ++channel)
            {
                const float value = streams[s] != nullptr ? streams[s][(size_t) f * n + k] : 0.0f;
                // Non-finite samples never reach another program.
                const float v = std::isfinite (value) ? value : 0.0f;
                to[channel].store (first ? v : to[channel].load (std::memory_order_relaxed) + v, std::memory_order_relaxed);
            }
        }
        if (first)
            for (; channel < channels; ++channel)
                to[channel].store (0.0f, std::memory_order_relaxed);
        publish (when);
    }
    if (frame + frames > writtenUpTo.load (std::memory_order_relaxed))
        writtenUpTo.store (frame + frames, std::memory_order_relaxed);
    unlockWriters();
}

void FrameRing::addIntoStreams (int64_t frame, UInt32 frames, float* const* streams, const UInt32* streamChannels,
                                size_t streamCount, const float* gains, UInt32 gainCount) const
{
    uint64_t absent = 0;
    constexpr UInt32 most = 64; // the host caps every side of a device at 64 channels
    float values[most];
    for (UInt32 f = 0; f < frames; ++f)
    {
        const int64_t when = frame + f;
        uint32_t seq = 0;
        if (! heldBefore (when, seq))
        {
            ++absent;
            continue;
        }
        // Read whole, then kept only if no writer touched the frame meanwhile.
        const auto* from = at (when);
        const UInt32 n = std::min (channels, most);
        for (UInt32 c = 0; c < n; ++c)
            values[c] = from[c].load (std::memory_order_relaxed);
        if (! heldAfter (when, seq))
        {
            ++absent;
            continue;
        }
        UInt32 channel = 0;
        for (size_t s = 0; s < streamCount && channel < n; ++s)
        {
            const UInt32 streamWidth = streamChannels[s];
            if (streams[s] == nullptr)
            {
                channel += streamWidth;
                continue;
            }
            for (UInt32 k = 0; k < streamWidth && channel < n; ++k, ++channel)
                streams[s][(size_t) f * streamWidth + k] += channel < gainCount ? values[channel] * gains[channel] : values[channel];
        }
    }
    countMissed (frame, absent);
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

int64_t JackBridge::firstToJack (Float64 clockTime, UInt32 frames, UInt32 period)
{
    // A cycle starts on the first period at or after its clock time, up to a period late: a block
    // placed less than a period after that time would be read by JACK in the very period whose start
    // woke the engine (a buffer shorter than the period), while the engine may still be writing it.
    return (int64_t) clockTime + (int64_t) std::max (frames, period);
}

void JackBridge::recordReadEarly (int64_t from, int64_t to, UInt32 period, audioclock::HeldFrames::Why why)
{
    audioclock::HeldFrames::instance().add (from, to + 2 * (int64_t) period, why);
}

void JackBridge::putToJack (const IOCycle& cycle, const float* const* streams, const std::vector<UInt32>& streamChannels)
{
    if (toJack.channels == 0 || ! sameRate (cycle))
        return;
    const auto first = firstToJack (cycle.clockTime, cycle.frames, period);
    toJack.mixStreams (first, cycle.frames, streams, streamChannels.data(), streamChannels.size());
    // JACK's cycle F reads [F - period, F): a cycle that started before the block was written may have
    // read part of it as silence (those frames as JACK plays them, a period on, are recorded). The first
    // such cycle started at `readBy`. An engine that neither waited since JACK's period woke it nor
    // computed from before then past it was held back by the machine: not ours to answer for.
    int64_t now = 0;
    if (audioclock::JackClock::instance().latestFrame (now) && now > first)
    {
        const int64_t readBy = now - (now - first - 1) / (int64_t) period * (int64_t) period;
        recordReadEarly (first, std::min (now, first + (int64_t) cycle.frames), period, cycle.whyLate ((Float64) readBy));
    }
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
                if (inputs[c] != nullptr)
                    for (UInt32 f = 0; f < frames; ++f)
                        if (std::isfinite (inputs[c][f])) // one program's NaN never reaches another
                            outputs[c][f] += inputs[c][f];
    }
}
} // namespace pravel::hal

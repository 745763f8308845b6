#include "hal/AudioClock.h"

#include "hal/IOEngine.h"

#include <cmath>

namespace pravel::hal::audioclock
{
namespace
{
std::atomic<bool> jackIsClock { false };

constexpr Float64 ticksPerSecond = 1.0e9; // host ticks are nanoseconds

// The cycle to convert with, when JACK is the clock and has published one.
bool jackCycle (JackCycle& cycle)
{
    if (IOEngine::isStepped() || ! jackIsClock.load (std::memory_order_acquire))
        return false;
    return JackClock::instance().lastCycle (cycle) && cycle.frames > 0 && cycle.nextHostTime > cycle.hostTime;
}
} // namespace

Float64 secondsAt (UInt64 hostTime)
{
    JackCycle c;
    if (! jackCycle (c))
        return (Float64) hostTime / ticksPerSecond;
    const Float64 framesPerTick = (Float64) c.frames / (Float64) (c.nextHostTime - c.hostTime);
    const Float64 frame = (Float64) c.frame + (Float64) (int64_t) (hostTime - c.hostTime) * framesPerTick;
    return frame / JackClock::instance().rate();
}

UInt64 hostTimeAt (Float64 seconds)
{
    JackCycle c;
    if (! jackCycle (c))
        return (UInt64) std::llround (seconds * ticksPerSecond);
    const Float64 ticksPerFrame = (Float64) (c.nextHostTime - c.hostTime) / (Float64) c.frames;
    const Float64 frames = seconds * JackClock::instance().rate() - (Float64) c.frame;
    return c.hostTime + (UInt64) std::llround (frames * ticksPerFrame);
}

bool isHostClock()
{
    JackCycle c;
    return ! jackCycle (c);
}

JackClock& JackClock::instance()
{
    static auto* clock = new JackClock(); // read by threads that may outlive static destruction
    return *clock;
}

void JackClock::publish (uint32_t frame, UInt64 hostTime, UInt64 nextHostTime, uint32_t frames)
{
    const uint64_t s = sequence.load (std::memory_order_relaxed);
    int64_t extended = (int64_t) frame;
    if (published.load (std::memory_order_relaxed) > 0)
        extended = frame64.load (std::memory_order_relaxed) + (int64_t) (int32_t) (frame - last32.load (std::memory_order_relaxed));
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    frame64.store (extended, std::memory_order_relaxed);
    last32.store (frame, std::memory_order_relaxed);
    host.store (hostTime, std::memory_order_relaxed);
    nextHost.store (nextHostTime, std::memory_order_relaxed);
    period.store (frames, std::memory_order_relaxed);
    sequence.store (s + 2, std::memory_order_release);
    published.fetch_add (1, std::memory_order_release);
}

void JackClock::reset()
{
    published.store (0, std::memory_order_release);
}

bool JackClock::lastCycle (JackCycle& cycle) const
{
    if (! hasCycle())
        return false;
    for (;;)
    {
        const uint64_t before = sequence.load (std::memory_order_acquire);
        if ((before & 1) != 0)
            continue;
        cycle.frame = frame64.load (std::memory_order_relaxed);
        cycle.hostTime = host.load (std::memory_order_relaxed);
        cycle.nextHostTime = nextHost.load (std::memory_order_relaxed);
        cycle.frames = period.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence.load (std::memory_order_relaxed) == before)
            return true;
    }
}

int64_t JackClock::extend (uint32_t frame) const
{
    JackCycle c;
    if (! lastCycle (c))
        return (int64_t) frame;
    return c.frame + (int64_t) (int32_t) (frame - (uint32_t) c.frame);
}

void useJackClock (bool use)
{
    if (jackIsClock.exchange (use) != use)
        IOEngine::restartAll();
}
} // namespace pravel::hal::audioclock

/*
 * Converts between host times and the audio clock's seconds. Host ticks are read as nanoseconds
 * unless JACK is the clock and has published a usable cycle; then the time is placed on that
 * cycle's line from frame to host time. Switching the clock restarts every engine.
 */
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
    // Stepped mode always keeps the host clock, whatever useJackClock chose.
    if (IOEngine::isStepped() || ! jackIsClock.load (std::memory_order_acquire))
        return false;
    // A cycle with no frames, or whose next host time is not after its start, would divide by zero
    // or run backwards, so it counts as none.
    return JackClock::instance().lastCycle (cycle) && cycle.frames > 0 && cycle.nextHostTime > cycle.hostTime;
}
} // namespace

Float64 secondsAt (UInt64 hostTime)
{
    JackCycle c;
    if (! jackCycle (c))
        return (Float64) hostTime / ticksPerSecond;
    const Float64 framesPerTick = (Float64) c.frames / (Float64) (c.nextHostTime - c.hostTime);
    // The signed cast lets a host time before the cycle's start give a negative offset. Example:
    // frame 48000, 480 frames over 10,000,000 ticks and a host time 5,000,000 ticks later give
    // 48240 frames, or 1.005 s at 48000 Hz.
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

void useJackClock (bool use)
{
    // Engines restart only when the setting actually changes.
    if (jackIsClock.exchange (use) != use)
        IOEngine::restartAll();
}
} // namespace pravel::hal::audioclock

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// A device keeps its volume on its own grid, so the value read back may differ from the one set. The
// volume moves towards the target by small steps until the device reports the value set, passes the
// target or reaches the end of the range: about 200 steps at most. The direction is down when the
// target lies below the volume before. Returns the last value read back (the target when no read
// succeeded).
inline float stepVolumeTowards (float target, float before, const std::function<void (float)>& set,
                                const std::function<bool (float&)>& get)
{
    constexpr float step = 0.005f;
    const bool down = target - before < 0.0f;
    float x = target, last = target;
    for (int guard = 0; guard < 1000; ++guard)
    {
        set (x);
        float r = 0.0f;
        if (! get (r))
            break;
        last = r;
        if (r == x || (down ? r <= target : r >= target) || (down ? x <= 0.0f : x >= 1.0f))
            break;
        x = juce::jlimit (0.0f, 1.0f, down ? x - step : x + step);
    }
    return last;
}

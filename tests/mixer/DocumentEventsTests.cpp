// The capture device's system volume carried onto the hardware device monitor C follows.
#include "mixer/VolumeStepping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A device that keeps its volume on a grid of `resolution` (0: exact), rounding as it likes.
struct GridDevice
{
    // Grid step of the stored volume; zero or below stores each write exactly.
    float resolution = 0.0f;
    int mode = 0; // 0 nearest, 1 always up, -1 always down
    float volume = 0.5f;
    int writes = 0;

    // Counts every write and stores v snapped to the grid as mode says, then clamped to 0–1. With
    // resolution 0.1 and mode 1, a write of 0.33 is stored as 0.4.
    void set (float v)
    {
        ++writes;
        if (resolution <= 0.0f)
            volume = v;
        else
        {
            const auto q = v / resolution;
            volume = resolution * (mode > 0 ? std::ceil (q) : mode < 0 ? std::floor (q) : std::round (q));
        }
        volume = std::clamp (volume, 0.0f, 1.0f);
    }
};
} // namespace

TEST (DocumentEvents, TheDeviceVolumeStepsTowardsTheSystemVolumeAndStopsPastItOrAtTheEnd)
{
    struct Case
    {
        const char* what;
        float resolution;
        int mode;
        float before, target;
        float expected;
        int maxWrites;
    };
    // In the second case the first write of 0.33 lands on 0.4, above the target, so stepping must
    // carry on down to 0.3. In the fourth case the grid tops out at 0.9, below 0.95, so only the
    // end of the range can stop it.
    const Case cases[] {
        { "exact device: one write", 0.0f, 0, 0.5f, 0.3f, 0.3f, 1 },
        { "down, rounds up: steps until at most the target", 0.1f, 1, 0.8f, 0.33f, 0.3f, 10 },
        { "up, rounds down: steps until at least the target", 0.1f, -1, 0.2f, 0.33f, 0.4f, 30 },
        { "up to the top of a device that never reaches it", 0.3f, -1, 0.2f, 0.95f, 0.9f, 201 },
        { "down to silence", 0.25f, 1, 0.9f, 0.1f, 0.0f, 30 },
    };
    for (const auto& c : cases)
    {
        GridDevice device { c.resolution, c.mode, c.before };
        // The read-back reports the device's stored volume and always succeeds.
        const auto result = stepVolumeTowards (c.target, c.before, [&] (float v) { device.set (v); },
                                               [&] (float& v) { v = device.volume; return true; });
        EXPECT_NEAR (result, c.expected, 1e-5f) << c.what;
        // The result must be exactly what the device holds, not the requested target.
        EXPECT_EQ (result, device.volume) << c.what;
        EXPECT_LE (device.writes, c.maxWrites) << c.what;
    }
}

TEST (DocumentEvents, AFailedReadBackEndsTheSteppingWithTheTarget)
{
    int writes = 0;
    // A read that fails after the first write ends with the target as requested and no further
    // writes.
    const auto result = stepVolumeTowards (0.4f, 0.9f, [&] (float) { ++writes; }, [] (float&) { return false; });
    EXPECT_EQ (result, 0.4f);
    EXPECT_EQ (writes, 1);
}

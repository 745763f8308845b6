#pragma once

#include "hal/World.h"

#include <memory>
#include <vector>

namespace pravel::hal
{
// A test signal as a function of the sample time: any reader at the same time gets the same value,
// so a simulated input can be read by several clients at once.
class SignalSource
{
public:
    explicit SignalSource (const TestSignal& signal);

    bool isSilent() const { return kind == TestSignal::Kind::silence || amplitude == 0.0f; }
    float sample (SInt64 sampleTime, double sampleRate) const;
    // Adds `gain` times the signal to every `stride`-th float of `out`, for `frames` frames from `sampleTime`.
    void addTo (float* out, UInt32 stride, UInt32 frames, SInt64 sampleTime, double sampleRate, float gain) const;

private:
    TestSignal::Kind kind;
    double frequency;
    float amplitude;
    uint64_t seed;
    std::shared_ptr<const std::vector<float>> file; // decoded once, shared by copies
};

// Reads the first channel of a WAV file (16, 24 or 32-bit integer, or 32-bit float); empty on failure.
std::vector<float> readWaveFile (const std::string& path);
} // namespace pravel::hal

#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <vector>

namespace pravel::hal
{
// What reached a device's outputs, kept by sample time for tests to read back. Writers at the same
// sample time add up, as they would on the device.
class OutputTap
{
public:
    OutputTap (UInt32 channelCount, UInt32 capacityFrames)
        : channels (channelCount), capacity (capacityFrames), samples ((size_t) channelCount * capacityFrames, 0.0f),
          tags (capacityFrames, -1)
    {
    }

    // On the IO thread: allocates nothing.
    void write (SInt64 sampleTime, UInt32 frames, const float* interleaved)
    {
        for (UInt32 f = 0; f < frames; ++f)
        {
            const SInt64 t = sampleTime + f;
            if (t < 0)
                continue;
            const size_t slot = (size_t) (t % capacity);
            float* frame = &samples[slot * channels];
            if (tags[slot] != t)
            {
                tags[slot] = t;
                for (UInt32 c = 0; c < channels; ++c)
                    frame[c] = interleaved[f * channels + c];
            }
            else
            {
                for (UInt32 c = 0; c < channels; ++c)
                    frame[c] += interleaved[f * channels + c];
            }
        }
    }

    // Interleaved frames from `sampleTime`; false when any of them never reached the device.
    bool read (SInt64 sampleTime, UInt32 frames, std::vector<float>& out) const
    {
        out.assign ((size_t) frames * channels, 0.0f);
        for (UInt32 f = 0; f < frames; ++f)
        {
            const SInt64 t = sampleTime + f;
            const size_t slot = t < 0 ? 0 : (size_t) (t % capacity);
            if (t < 0 || tags[slot] != t)
                return false;
            for (UInt32 c = 0; c < channels; ++c)
                out[f * channels + c] = samples[slot * channels + c];
        }
        return true;
    }

    const UInt32 channels;

private:
    const UInt32 capacity;
    std::vector<float> samples;
    std::vector<SInt64> tags;
};
} // namespace pravel::hal

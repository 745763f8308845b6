#pragma once

// The audio device's workgroup as the framework's newer versions offer it (AudioWorkgroup and
// WorkgroupToken): a real-time thread joins the workgroup of the device's IO thread for as long as
// it holds the token. Devices of other types have no workgroup.

#include <juce_audio_devices/juce_audio_devices.h>

#include <os/workgroup.h>

#include <cstddef>

namespace pravel::platform
{
class WorkgroupToken
{
public:
    WorkgroupToken() = default;
    ~WorkgroupToken() { reset(); }
    WorkgroupToken (const WorkgroupToken&) = delete;
    WorkgroupToken& operator= (const WorkgroupToken&) = delete;

    bool isValid() const noexcept { return workgroup != nullptr; }
    explicit operator bool() const noexcept { return isValid(); }

    // Leaves the workgroup; must run on the thread that joined.
    void reset() noexcept;

private:
    friend class AudioWorkgroup;
    os_workgroup_t workgroup = nullptr;
    os_workgroup_join_token_s token {};
};

class AudioWorkgroup
{
public:
    AudioWorkgroup() = default;
    explicit AudioWorkgroup (os_workgroup_t handle) noexcept : workgroup (handle) {}

    bool isValid() const noexcept { return workgroup != nullptr; }
    explicit operator bool() const noexcept { return isValid(); }
    bool operator== (const AudioWorkgroup& other) const noexcept { return workgroup == other.workgroup; }
    bool operator!= (const AudioWorkgroup& other) const noexcept { return workgroup != other.workgroup; }

    // Joins on the calling thread; the token stays invalid when the join fails.
    void join (WorkgroupToken& token) const noexcept;
    size_t getMaxParallelThreadCount() const noexcept;

private:
    os_workgroup_t workgroup = nullptr;
};

// The workgroup of the device's IO thread (the device must come from the "CoreAudio" type).
AudioWorkgroup getWorkgroup (juce::AudioIODevice* device);
} // namespace pravel::platform

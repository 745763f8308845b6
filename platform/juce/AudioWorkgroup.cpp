/*
 * Joins and leaves a device's workgroup through a token that records which workgroup it joined, so
 * reset leaves only that one and join moves a token between workgroups.
 */
#include "juce/AudioWorkgroup.h"

namespace pravel::platform
{
void WorkgroupToken::reset() noexcept
{
    if (workgroup != nullptr)
        os_workgroup_leave (workgroup, &token);
    workgroup = nullptr;
}

void AudioWorkgroup::join (WorkgroupToken& token) const noexcept
{
    // A token already in this workgroup keeps its join.
    if (token.workgroup == workgroup && workgroup != nullptr)
        return;
    token.reset();
    if (workgroup != nullptr && os_workgroup_join (workgroup, &token.token) == 0)
        token.workgroup = workgroup;
}

size_t AudioWorkgroup::getMaxParallelThreadCount() const noexcept
{
    // A negative count from the system becomes zero.
    return workgroup != nullptr ? (size_t) std::max (0, os_workgroup_max_parallel_threads (workgroup, nullptr)) : 0;
}
} // namespace pravel::platform

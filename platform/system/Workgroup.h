#pragma once

// Workgroups the simulated audio system hands out (one per audio device's IO thread). The owner
// keeps the workgroup alive; threads join and leave it through <os/workgroup.h>.

#include <os/workgroup.h>

#include <string>

namespace pravel::platform
{
class Workgroup
{
public:
    explicit Workgroup (std::string name, int maxParallelThreads = 1);
    ~Workgroup();
    Workgroup (const Workgroup&) = delete;
    Workgroup& operator= (const Workgroup&) = delete;

    os_workgroup_t get() const noexcept { return handle; }
    const std::string& name() const noexcept;

private:
    os_workgroup_t handle;
};

// The workgroup the calling thread has joined; null when none.
os_workgroup_t currentThreadWorkgroup() noexcept;
} // namespace pravel::platform

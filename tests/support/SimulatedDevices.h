#pragma once

#include "hal/World.h"

#include <string>

namespace pravel::test
{
// A simulated hardware device with the given channels on each side.
inline hal::HardwareDeviceDescription device (const std::string& name, const std::string& uid, UInt32 ins, UInt32 outs)
{
    hal::HardwareDeviceDescription d;
    d.name = name;
    d.uid = uid;
    d.inputChannels = ins;
    d.outputChannels = outs;
    return d;
}
} // namespace pravel::test

#pragma once

#include "hal/AudioServer.h"

namespace pravel::hal
{
// The application-capture device of the world.
std::shared_ptr<DeviceObject> makeCaptureDevice (AudioServer& server, AudioObjectID id,
                                                 const CaptureDeviceDescription& description,
                                                 const std::vector<ApplicationDescription>& applications);
} // namespace pravel::hal

// Test support of this system's Core Foundation.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

namespace pravel::platform {

// Number of Core Foundation objects alive now, constants and interned objects excepted.
// A scenario that starts and ends with the same count leaked nothing.
CF_EXPORT long cfLiveObjectCount();

} // namespace pravel::platform

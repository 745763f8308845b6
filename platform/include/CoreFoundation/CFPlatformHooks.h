// What this system's Core Foundation needs from its host, since there is no system-wide registry or event loop:
// the bundles that CFBundleGetBundleWithIdentifier can find, the main bundle and the run-loop wait.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <functional>
#include <string>

namespace pravel::platform {

// Makes the bundle in `bundleFolder` findable by its identifier (a loader calls this before it loads the
// bundle's code). Answers the registered bundle (owned by the registry; retain it to keep it), or NULL when
// the folder is not a readable bundle. Registering a folder again answers the same bundle.
CF_EXPORT CFBundleRef registerBundle(const std::string& bundleFolder);
// Forgets a registered bundle; references held elsewhere stay valid.
CF_EXPORT void unregisterBundle(const std::string& bundleFolder);

// The folder CFBundleGetMainBundle describes; the executable's folder until set.
CF_EXPORT void setMainBundleFolder(const std::string& bundleFolder);

// Runs the calling thread's event loop for up to `seconds`; answers a kCFRunLoopRun... result.
// Without a hook CFRunLoopRunInMode waits the time out.
using RunLoopHook = std::function<CFRunLoopRunResult(CFRunLoopMode mode, CFTimeInterval seconds, bool returnAfterSourceHandled)>;
CF_EXPORT void setRunLoopHook(RunLoopHook hook);

} // namespace pravel::platform

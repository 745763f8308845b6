#pragma once

// A listen-only keyboard event tap on the main run loop, as the application makes one, recording what
// it sees, for the tests of the tap stand-in and of keys typed on the display.

#include "system/QuartzEvents.h"

#include <vector>

namespace pravel::test
{
struct SeenKey
{
    CGEventType type;
    int64_t keyCode;
    CGEventFlags flags;
    int64_t autorepeat;
};

inline CGEventRef recordKey (CGEventTapProxy, CGEventType type, CGEventRef event, void* userInfo)
{
    static_cast<std::vector<SeenKey>*> (userInfo)->push_back ({ type, CGEventGetIntegerValueField (event, kCGKeyboardEventKeycode),
                                                                 CGEventGetFlags (event), CGEventGetIntegerValueField (event, kCGKeyboardEventAutorepeat) });
    return event;
}

constexpr CGEventMask keyDownAndFlags = CGEventMaskBit (kCGEventKeyDown) | CGEventMaskBit (kCGEventFlagsChanged);

struct MainLoopTap
{
    explicit MainLoopTap (std::vector<SeenKey>& seen, CGEventMask mask = keyDownAndFlags)
    {
        port = CGEventTapCreate (kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly, mask, recordKey, &seen);
        if (port != nullptr)
        {
            source = CFMachPortCreateRunLoopSource (nullptr, port, 0);
            CFRunLoopAddSource (CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
        }
    }
    ~MainLoopTap()
    {
        if (port != nullptr)
        {
            CFMachPortInvalidate (port);
            CFRelease (source);
            CFRelease (port);
        }
    }
    MainLoopTap (const MainLoopTap&) = delete;
    MainLoopTap& operator= (const MainLoopTap&) = delete;

    CFMachPortRef port = nullptr;
    CFRunLoopSourceRef source = nullptr;
};
} // namespace pravel::test

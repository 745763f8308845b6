#pragma once

// The event taps' side that the system drives: keyboard events enter here (from the display server's
// listener, or from tests), are queued on every enabled tap that asked for their type, and reach the
// tap's callback on the thread whose run loop holds the tap's source. Taps on the main run loop are
// also drained by a posted message, as the framework's message loop runs CF sources only inside
// CFRunLoopRunInMode.
//
// Events are passed on and dropped; nothing keeps or logs them.

#include <CoreGraphics/CGEvent.h>

#include <functional>

namespace pravel::platform::quartz
{
// Queues one keyboard event (key down, key up or flags changed) for every enabled tap whose mask
// holds its type. Any thread.
void postKeyboardEvent (CGEventType type, CGKeyCode keyCode, CGEventFlags flags, bool autorepeat = false);

// The system switches every enabled tap off (as when a callback took too long) and tells each
// callback with kCGEventTapDisabledByTimeout. The taps stay off until CGEventTapEnable.
void disableTapsBySystem();

// What CGEventTapCreate needs before it can make a tap: a source of keyboard events. Answers false
// when there is none. The default starts the display server's listener (XInput2 raw key events).
using KeyboardSourceStarter = std::function<bool()>;
// Replaces the starter (tests); an empty function restores the default.
void setKeyboardSourceStarter (KeyboardSourceStarter starter);

// Taps made so far in this process.
int tapsCreated();
} // namespace pravel::platform::quartz

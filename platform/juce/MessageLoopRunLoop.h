#pragma once

// Connects Core Foundation's run loop to the framework's message loop: CFRunLoopRunInMode on the
// message thread first runs the thread's signalled run-loop sources, then runs the message loop for
// the requested time, so posted messages, timers and listener posts are delivered during the wait.

namespace pravel::platform
{
// Installs the hook (process-wide; replaces any other). On threads other than the message thread a
// wait just lets the time pass, as those threads have no message loop.
void installMessageLoopRunLoopHook();
void removeRunLoopHook();

// Installs the hook for a scope (the application's lifetime, a test).
class ScopedMessageLoopRunLoopHook
{
public:
    ScopedMessageLoopRunLoopHook() { installMessageLoopRunLoopHook(); }
    ~ScopedMessageLoopRunLoopHook() { removeRunLoopHook(); }
    ScopedMessageLoopRunLoopHook (const ScopedMessageLoopRunLoopHook&) = delete;
    ScopedMessageLoopRunLoopHook& operator= (const ScopedMessageLoopRunLoopHook&) = delete;
};
} // namespace pravel::platform

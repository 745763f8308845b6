#pragma once

// Global hot keys: a listen-only keyboard tap on the login session. While another application has
// the keyboard, key presses mapped to commands run those commands (on the message thread, where the
// tap's run-loop source is). Keys typed into PRAVEL itself are left to its own key handling.

#include <CoreGraphics/CGEvent.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace KeyboardEventTap
{
// The events the tap listens to: key down (10) and flags changed (12).
constexpr CGEventMask eventMask = 0x1400;

// Makes the tap once, on the current run loop (a failure prints "Could not create event tap." and
// leaves `tap` null, so the next call tries again), then enables or disables it.
void create (CFMachPortRef& tap, CFRunLoopSourceRef& source, bool enabled, void* userInfo);

// The framework's key code for a virtual key code of a US keyboard, with or without Shift; 0 for
// codes the table does not hold.
int keyCodeFor (int virtualKeyCode, bool shift);

// The framework's modifier keys for an event's flags; none when the flags hold a modifier the
// framework has no flag for here (Command, the Super key), so such a key press matches nothing.
std::optional<juce::ModifierKeys> modifiersFor (CGEventFlags flags);

// Whether PRAVEL has the keyboard now; replaced by tests.
extern std::function<bool()> applicationIsActive;
} // namespace KeyboardEventTap

// The tap's callback: userInfo is the main window. Passes every event on unchanged.
CGEventRef eventTapCallback (CGEventTapProxy proxy, CGEventType type, CGEventRef event, void* userInfo);

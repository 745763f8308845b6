#pragma once

// The display server's keyboard, seen from a listener thread: XInput2 raw key presses and releases
// on the root window, whichever client has the focus. Raw events carry no auto-repeat and no
// modifier state, so the listener follows the modifier keys itself (Caps Lock from the server's state
// when it starts) and repeats a held key at the server's repeat delay and rate. Each key becomes an
// event of this platform's keyboard (its virtual key code on a US layout, its modifier flags) posted
// to the event taps (QuartzEvents.h).

#include <CoreGraphics/CGEvent.h>

#include <optional>

namespace pravel::platform::x11
{
// Starts the process's one listener, once; true while it runs. False without a display server or
// without XInput 2 (a later call tries again).
bool startKeyboardListener();

// The virtual key code of an X key code on a US layout (evdev key codes); none for keys this
// platform's keyboard lacks.
std::optional<CGKeyCode> virtualKeyCodeForXKeyCode (int xKeyCode);
} // namespace pravel::platform::x11

#pragma once

// Another client of the display server with a focused window of its own, pressing keys through XTest,
// for tests of what PRAVEL sees of keys typed elsewhere. Include it last: the X headers define short
// macros (None, Bool, KeyPress, Window) that other headers use as names. Link Xtst.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace pravel::test
{
struct OtherXClient
{
    OtherXClient()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 100, 100, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    ~OtherXClient()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    OtherXClient (const OtherXClient&) = delete;
    OtherXClient& operator= (const OtherXClient&) = delete;

    // Presses or releases the key of an X key code.
    void key (unsigned int xKeyCode, bool down)
    {
        XTestFakeKeyEvent (display, xKeyCode, down ? True : False, CurrentTime);
        XSync (display, False);
    }

    Display* display = nullptr;
    Window window = 0;
};
} // namespace pravel::test

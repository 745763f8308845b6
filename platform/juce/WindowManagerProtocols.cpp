/*
 * Opens its own display connection and makes the window-manager protocol atoms on it, so they
 * exist before the framework looks them up.
 */
#include "juce/WindowManagerProtocols.h"

#include <X11/Xlib.h>

namespace pravel::platform
{
const char* const WindowManagerProtocols::names[3] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW" };

WindowManagerProtocols::WindowManagerProtocols()
{
    auto* connection = XOpenDisplay (nullptr);
    if (connection == nullptr)
        return;

    Atom atoms[3] = {};
    // False for only_if_exists makes any missing atom; the atom values are not used.
    XInternAtoms (connection, const_cast<char**> (names), 3, False, atoms);
    XSync (connection, False);
    display = connection;
}

WindowManagerProtocols::~WindowManagerProtocols()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
} // namespace pravel::platform

#pragma once

// The framework looks the window-manager protocol atoms up once, when it opens the display, and
// takes them only if they exist already. On a display where no window manager has run yet they do
// not, so every window is made without WM_PROTOCOLS; a window manager started later then closes such
// a window by killing the program's whole connection, which ends it without its quit. Atoms are
// names kept by the display server for all its clients: made here first, every window advertises
// WM_DELETE_WINDOW and a late window manager asks instead of killing.
namespace pravel::platform
{
class WindowManagerProtocols
{
public:
    // Makes the atoms on the default display; nothing when there is none. The connection stays open
    // while this object lives, since a display server that loses its last client resets and forgets
    // them: keep it until the framework has opened its own.
    WindowManagerProtocols();
    ~WindowManagerProtocols();

    // The atom names made, in the framework's order.
    static const char* const names[3];

private:
    void* display = nullptr;

    WindowManagerProtocols (const WindowManagerProtocols&) = delete;
    WindowManagerProtocols& operator= (const WindowManagerProtocols&) = delete;
};
} // namespace pravel::platform

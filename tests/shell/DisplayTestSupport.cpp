/*
 * Helpers that let a test watch and drive an X display from outside the program. The name-based
 * window queries shell out to xwininfo through run and parse its text, so they take a display as a
 * string. The other helpers talk to the server through an open Xlib Display: they fake input with
 * XTest, and they read or send EWMH data on the root window. Nothing is cached, so each call asks
 * the server again.
 */
#include "DisplayTestSupport.h"

#include "ProgramProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace programtest
{
juce::String run (const juce::String& command)
{
    // Reads the pipe to end of file in 4096-byte chunks; if popen fails the result is an empty
    // string, the same as a command with no output.
    juce::String out;
    if (FILE* p = ::popen (command.toRawUTF8(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = ::fread (buffer, 1, sizeof (buffer), p)) > 0)
            out += juce::String::fromUTF8 (buffer, (int) n);
        ::pclose (p);
    }
    return out;
}

juce::StringArray windowIds (const juce::String& name, const juce::String& display)
{
    juce::StringArray ids;
    // An empty display adds no option, so xwininfo uses the test process's own display.
    const auto on = display.isEmpty() ? juce::String() : " -display " + display;
    // A tree line starts with the window id, followed by the quoted name and a colon, so the first
    // word of a matching line is the id; every match is kept, including several windows that share
    // a name.
    for (const auto& line : juce::StringArray::fromLines (run ("xwininfo" + on + " -root -tree 2>/dev/null")))
        if (line.contains ("\"" + name + "\": "))
            ids.add (line.trim().upToFirstOccurrenceOf (" ", false, false));
    return ids;
}

bool windowIsMapped (const juce::String& name, const juce::String& display)
{
    const auto on = display.isEmpty() ? juce::String() : " -display " + display;
    // One name may cover several windows, some of them unmapped; a single viewable one is enough.
    for (const auto& id : windowIds (name, display))
        if (run ("xwininfo" + on + " -id " + id + " 2>/dev/null").contains ("Map State: IsViewable"))
            return true;
    return false;
}

void clickInWindow (Display* display, Window window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the point is translated out of the window
    // first.
    XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
    XSync (display, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    // The release carries an XTest delay of 50 ms, so the press and release are not simultaneous.
    XTestFakeButtonEvent (display, 1, False, 50);
    XSync (display, False);
}

bool rootHasProperty (Display* display, const char* property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const auto atom = XInternAtom (display, property, False);
    // The property counts as present only when the read succeeds and returns both a type and at
    // least one item; an absent property comes back with type None.
    const bool found = XGetWindowProperty (display, DefaultRootWindow (display), atom, 0, 1024, False, AnyPropertyType, &type, &format,
                                           &count, &after, &data)
                           == Success
                       && type != 0 && count > 0;
    if (data != nullptr)
        XFree (data);
    return found;
}

bool isManaged (Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_CLIENT_LIST", False), 0, 4096, False,
                            XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && data != nullptr && format == 32)
    {
        // Xlib hands back 32-bit format items as an array of long, so the list is read as unsigned
        // long.
        const auto* windows = reinterpret_cast<const unsigned long*> (data);
        found = std::find (windows, windows + count, (unsigned long) window) != windows + count;
    }
    if (data != nullptr)
        XFree (data);
    return found;
}

void askTheWindowManagerToClose (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[1] = 2; // from a pager or the user's own tool
    // A client message to the root window needs both substructure masks for the window manager to
    // receive it.
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync (display, False);
}
} // namespace programtest

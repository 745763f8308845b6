#include "juce/DialogStacking.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pravel::platform::dialogs
{
namespace
{
// A connection of our own for the stacking order and the hints; the framework's stays its own. Opened
// once, on the message thread, and kept: dialogs come and go for the whole run.
Display* connection()
{
    static Display* display = XOpenDisplay (nullptr);
    return display;
}

Window windowOf (const juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()) : 0;
}

// The window's ancestor among the root's children: itself, or the frame a window manager put it in.
Window topLevelOf (Display* display, Window window)
{
    while (window != 0)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree (children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
    return 0;
}

bool hasAtom (Display* display, Window window, Atom property, Atom wanted)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty (display, window, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data) == Success
        && type == XA_ATOM && format == 32 && data != nullptr)
    {
        // Xlib hands 32-bit items over as longs.
        const auto* atoms = reinterpret_cast<const Atom*> (data);
        for (unsigned long i = 0; i < count && ! found; ++i)
            found = atoms[i] == wanted;
    }
    if (data != nullptr)
        XFree (data);
    return found;
}

bool isViewable (Display* display, Window window)
{
    XWindowAttributes attributes {};
    return window != 0 && XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}
} // namespace

void belongTo (juce::Component& dialog, juce::Component& owner)
{
    auto* display = connection();
    const auto window = windowOf (dialog), ownerWindow = windowOf (owner);
    if (display == nullptr || window == 0 || ownerWindow == 0)
        return;

    XSetTransientForHint (display, window, ownerWindow);
    auto stateAtom = XInternAtom (display, "_NET_WM_STATE", False);
    auto modal = XInternAtom (display, "_NET_WM_STATE_MODAL", False);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsUnmapped)
    {
        // Read by the window manager when the window is first mapped; the framework's own states stay,
        // and a dialog told again while still unmapped is not marked twice.
        if (! hasAtom (display, window, stateAtom, modal))
            XChangeProperty (display, window, stateAtom, XA_ATOM, 32, PropModeAppend, reinterpret_cast<unsigned char*> (&modal), 1);
    }
    else
    {
        // A mapped window's state is the window manager's: asked for, as the conventions say.
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = stateAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // add
        event.xclient.data.l[1] = (long) modal;
        event.xclient.data.l[3] = 1; // from an application
        XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XSync (display, False);
}

bool isMapped (const juce::Component& window)
{
    auto* display = connection();
    return display != nullptr && isViewable (display, windowOf (window));
}

bool isAbove (const juce::Component& dialog, const juce::Component& owner)
{
    auto* display = connection();
    if (display == nullptr)
        return false;
    const auto top = topLevelOf (display, windowOf (dialog)), ownerTop = topLevelOf (display, windowOf (owner));
    if (top == 0 || ownerTop == 0 || top == ownerTop)
        return false;

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0 || children == nullptr)
        return false;
    // Bottom first.
    int position = -1, ownerPosition = -1;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (children[i] == top)
            position = (int) i;
        if (children[i] == ownerTop)
            ownerPosition = (int) i;
    }
    XFree (children);
    return position >= 0 && ownerPosition >= 0 && position > ownerPosition;
}

void raise (juce::Component& dialog)
{
    auto* display = connection();
    const auto window = windowOf (dialog);
    if (display == nullptr || window == 0)
        return;
    // Without a window manager this restacks at once; with one it is a request the manager weighs.
    XRaiseWindow (display, window);
    XSync (display, False);
}

void focus (juce::Component& dialog)
{
    if (auto* peer = dialog.getPeer())
        peer->grabFocus();
}

bool hasKeyboardFocus (const juce::Component& dialog)
{
    auto* peer = dialog.getPeer();
    return peer != nullptr && peer->isFocused();
}
} // namespace pravel::platform::dialogs

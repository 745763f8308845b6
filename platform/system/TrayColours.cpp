/*
 * Reads the tray's foreground colour over a display connection of its own, closed before
 * returning, and keeps the top 8 bits of each of the first three 16-bit cardinals as opaque
 * 0xAARRGGBB; any failed step gives none.
 */
#include "system/TrayColours.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace pravel::platform::x11
{
std::optional<std::uint32_t> trayIconColour()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;

    std::optional<std::uint32_t> colour;
    const auto selection = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
    // With only_if_exists set to True, an atom no client has interned comes back as None, so a
    // missing tray ends in none.
    const Atom trayAtom = XInternAtom (display, selection.c_str(), True);
    const Atom coloursAtom = XInternAtom (display, "_NET_SYSTEM_TRAY_COLORS", True);
    const Window manager = trayAtom != None ? XGetSelectionOwner (display, trayAtom) : None;

    if (manager != None && coloursAtom != None)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // Twelve cardinals: red, green and blue (16 bits each) of the normal, error, warning and
        // success colours. The first three are the colour icons draw in.
        if (XGetWindowProperty (display, manager, coloursAtom, 0, 12, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
            && type == XA_CARDINAL && format == 32 && count >= 3 && data != nullptr)
        {
            // Xlib hands format-32 property items back as unsigned longs.
            const auto* values = reinterpret_cast<const unsigned long*> (data);
            // Keeps the low 16 bits and then their high byte: 0x1234abcd gives 0xab.
            const auto channel = [] (unsigned long v) { return (std::uint32_t) ((v & 0xffff) >> 8); };
            colour = 0xff000000u | (channel (values[0]) << 16) | (channel (values[1]) << 8) | channel (values[2]);
        }
        // Freed even when the type or count checks fail.
        if (data != nullptr)
            XFree (data);
    }

    XCloseDisplay (display);
    return colour;
}
} // namespace pravel::platform::x11

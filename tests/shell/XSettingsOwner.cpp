/*
 * Keeps one process-wide XSETTINGS selection owner on the default display. get() builds it on the
 * first call. The constructor claims the screen-0 settings selection with a 1×1 window and
 * publishes a theme name. Each later publication replaces the whole settings property on that
 * window. publishThemeName and nudge do nothing unless the claim succeeded, and both flush so that
 * the change reaches the server at once.
 */
#include "XSettingsOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace shelltest
{
namespace
{
// Appends v as four bytes, least significant first, to match the byte-order marker at the start of
// each publication: 0x01020304 becomes 04 03 02 01.
void put32 (std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((unsigned char) ((v >> (8 * i)) & 0xff));
}

// Appends the text, then zero bytes until the buffer's length is a multiple of four; a 13-byte
// name after an aligned buffer gets three padding bytes.
void putPadded (std::vector<unsigned char>& out, const std::string& text)
{
    out.insert (out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0)
        out.push_back (0);
}

// Started before main, ahead of the framework's first connection to the display.
const bool ownerStarted = [] { return XSettingsOwner::get().isRunning(); }();
} // namespace

XSettingsOwner& XSettingsOwner::get()
{
    static XSettingsOwner owner;
    return owner;
}

XSettingsOwner::XSettingsOwner()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;

    display = d;
    window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    settingsAtom = XInternAtom (d, "_XSETTINGS_SETTINGS", False);
    const auto selection = XInternAtom (d, "_XSETTINGS_S0", False);
    // Ownership is checked rather than assumed: if another client keeps the selection, running
    // stays false and nothing is ever published.
    XSetSelectionOwner (d, selection, window, CurrentTime);
    running = XGetSelectionOwner (d, selection) == window;
    if (running)
        publishThemeName ("Adwaita");
}

void XSettingsOwner::publishThemeName (const std::string& themeName)
{
    if (! running)
        return;

    // The raised serial goes into both the header and the setting's last-change field, so readers
    // see the value as new.
    ++serial;
    const std::string name ("Net/ThemeName");
    std::vector<unsigned char> data { 0 /* LSBFirst */, 0, 0, 0 };
    put32 (data, (std::uint32_t) serial);
    put32 (data, 1);
    data.push_back (1); // a string
    data.push_back (0);
    data.push_back ((unsigned char) (name.size() & 0xff));
    data.push_back ((unsigned char) (name.size() >> 8));
    putPadded (data, name);
    put32 (data, (std::uint32_t) serial);
    put32 (data, (std::uint32_t) themeName.size());
    putPadded (data, themeName);

    auto* d = static_cast<Display*> (display);
    XChangeProperty (d, window, settingsAtom, settingsAtom, 8, PropModeReplace, data.data(), (int) data.size());
    XFlush (d);
}

void XSettingsOwner::nudge()
{
    if (! running)
        return;

    auto* d = static_cast<Display*> (display);
    // Appending zero bytes leaves the data as it is, but the server still reports a property
    // change.
    XChangeProperty (d, window, settingsAtom, settingsAtom, 8, PropModeAppend, nullptr, 0);
    XFlush (d);
}
} // namespace shelltest

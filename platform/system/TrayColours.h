#pragma once

// What the desktop's system tray tells its icons about its look (the system tray protocol of
// freedesktop.org): the colour it asks icons to draw in, read from its manager window. The status
// item draws its template picture in it, as the menu bar draws template images in its own colour.

#include <cstdint>
#include <optional>

namespace pravel::platform::x11
{
// The normal (foreground) colour of "_NET_SYSTEM_TRAY_COLORS" on the window that owns the screen's
// "_NET_SYSTEM_TRAY_S<n>" selection, as opaque 0xAARRGGBB. None without a display server, without a
// tray, or when the tray gives no colours. Opens and closes its own connection; any thread.
std::optional<std::uint32_t> trayIconColour();
} // namespace pravel::platform::x11

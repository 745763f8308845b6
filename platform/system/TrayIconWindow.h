#pragma once

// An icon in the desktop's system tray, as the freedesktop.org system tray protocol and XEmbed
// describe one: a window on a connection of its own, handed to the program that owns the screen's
// "_NET_SYSTEM_TRAY_S<n>" selection, and to the next one when that tray goes away. The icon never
// maps its window itself: the tray shows it, so where no tray runs nothing shows, and the window
// exists only while a tray does. It draws when given a new picture or when the tray exposes it; no
// timer runs. Message thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pravel::platform::x11
{
class TrayIconWindow
{
public:
    enum class Pointer
    {
        leftDown,
        leftUp,
        rightDown,
        rightUp,
        scroll,
        moved,
        entered,
        left
    };

    struct PointerEvent
    {
        Pointer kind = Pointer::moved;
        // The pointer on the screen, in the display's pixels.
        int screenX = 0, screenY = 0;
        bool control = false;
    };

    struct Callbacks
    {
        // The tray gave the icon another size in pixels: the picture for it should follow.
        std::function<void (int width, int height)> resized;
        std::function<void (const PointerEvent&)> pointer;
        // The tray's background behind the icon reads differently (see getBackground).
        std::function<void()> backgroundChanged;
    };

    // size: the icon's width and height in pixels until a tray sizes it; name: the window's title.
    // Connects to the display the environment names; without one the icon stays away.
    TrayIconWindow (int size, const std::string& name, Callbacks);
    ~TrayIconWindow();

    TrayIconWindow (const TrayIconWindow&) = delete;
    TrayIconWindow& operator= (const TrayIconWindow&) = delete;

    // Premultiplied ARGB pixels, one 32-bit word each with alpha in the top byte, row after row;
    // centred on the icon, over the tray's own background.
    void setPicture (int width, int height, const std::uint32_t* pixels, int pixelsPerRow);

    bool isConnected() const;
    // A tray has taken the window in.
    bool isDocked() const;
    // The window's size in pixels, as the tray last set it (the starting size before).
    int getWidth() const;
    int getHeight() const;
    // The window while a tray runs, else 0.
    unsigned long getWindowId() const;
    // The mean colour of the tray's background around the icon's picture as opaque 0xAARRGGBB, as the
    // screen showed it when the tray last exposed the icon; none before, or where it could not be read.
    std::optional<std::uint32_t> getBackground() const;
    // The number of times a picture reached the window (a new picture or the tray's expose).
    int getDrawCount() const;

    // Returns once the display server has carried out every request the icon made so far (what it
    // sent the tray has then reached the tray's queue).
    void sync();

    // Handles what the display server has sent. The message loop calls it when the connection has input.
    void dispatchPending();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace pravel::platform::x11

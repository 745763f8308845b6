#include "system/TrayIconWindow.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

// Last: the X headers define short macros (None, Bool, Status) that the framework uses as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

namespace pravel::platform::x11
{
namespace
{
constexpr long systemTrayRequestDock = 0;
constexpr unsigned long xembedMapped = 1;

// Errors of the requests made while one lives are noted, not reported: the window may go between
// the check and the request.
class ErrorTrap
{
public:
    explicit ErrorTrap (Display* d) : display (d)
    {
        XSync (display, False);
        failed = false;
        previous = XSetErrorHandler (&note);
    }
    ~ErrorTrap()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
    }
    static bool hasFailed() { return failed; }

private:
    static int note (Display*, XErrorEvent*)
    {
        failed = true;
        return 0;
    }
    static inline bool failed = false;
    Display* display;
    XErrorHandler previous = nullptr;
};

// Where a visual's mask for one channel starts (the mask is not 0).
int maskShift (unsigned long mask)
{
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    return shift;
}

// One channel of a pixel, scaled to 8 bits, from the visual's mask for it.
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = maskShift (mask);
    return (std::uint32_t) (((pixel & mask) >> shift) * 255 / (mask >> shift));
}

// An 8-bit channel value as the visual's mask for it holds it.
unsigned long pack (std::uint32_t value, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = maskShift (mask);
    return ((value * (mask >> shift) + 127) / 255) << shift;
}
} // namespace

struct TrayIconWindow::Impl : private juce::AsyncUpdater
{
    Impl (int size, const std::string& title, Callbacks c)
        : callbacks (std::move (c)), name (title), preferredSize (size), width (size), height (size)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        root = DefaultRootWindow (display);
        const auto selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
        selection = XInternAtom (display, selectionName.c_str(), False);
        opcode = XInternAtom (display, "_NET_SYSTEM_TRAY_OPCODE", False);
        managerMessage = XInternAtom (display, "MANAGER", False);
        trayVisual = XInternAtom (display, "_NET_SYSTEM_TRAY_VISUAL", False);
        xembedInfo = XInternAtom (display, "_XEMBED_INFO", False);
        int eventBase = 0, errorBase = 0;
        canComposite = XRenderQueryExtension (display, &eventBase, &errorBase) != 0;

        // A tray that starts later announces itself to the root window's structure listeners.
        XSelectInput (display, root, StructureNotifyMask);
        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int) { dispatchPending(); });
        findTray();
        XFlush (display);
        dispatchLater();
    }

    ~Impl() override
    {
        cancelPendingUpdate();
        if (display == nullptr)
            return;
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        destroyWindow();
        XCloseDisplay (display);
    }

    // Events Xlib has already read (during a reply) leave nothing on the socket for the message
    // loop to notice: they are handled on the next turn of the loop.
    void dispatchLater()
    {
        if (display != nullptr && XEventsQueued (display, QueuedAlready) > 0)
            triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override { dispatchPending(); }

    void dispatchPending()
    {
        if (display == nullptr)
            return;
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            handle (event);
        }
    }

    void findTray()
    {
        // Grabbed, so the owner cannot go between the look-up and the request to hear of its end.
        XGrabServer (display);
        manager = XGetSelectionOwner (display, selection);
        if (manager != None)
            XSelectInput (display, manager, StructureNotifyMask);
        XUngrabServer (display);
        if (manager == None)
            return;
        createWindow();
        dock();
    }

    // The visual the tray asks its icons to use; a 32-bit one lets the tray blend the icon's alpha.
    Visual* traysVisual (int& depth)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        Visual* visual = nullptr;
        if (XGetWindowProperty (display, manager, trayVisual, 0, 1, False, XA_VISUALID, &type, &format, &count, &remaining, &data) == Success
            && type == XA_VISUALID && format == 32 && count == 1 && data != nullptr)
        {
            XVisualInfo wanted {};
            wanted.visualid = (VisualID) * reinterpret_cast<const unsigned long*> (data);
            wanted.screen = DefaultScreen (display);
            int found = 0;
            if (auto* info = XGetVisualInfo (display, VisualIDMask | VisualScreenMask, &wanted, &found))
            {
                if (found > 0 && info->depth == 32)
                {
                    visual = info->visual;
                    depth = 32;
                }
                XFree (info);
            }
        }
        if (data != nullptr)
            XFree (data);
        return visual;
    }

    void createWindow()
    {
        // Each tray sizes the icon anew, from its starting size.
        if (width != preferredSize || height != preferredSize)
        {
            width = height = preferredSize;
            if (callbacks.resized)
                callbacks.resized (width, height);
        }
        XSetWindowAttributes attributes {};
        unsigned long mask = CWEventMask;
        attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask
                                | EnterWindowMask | LeaveWindowMask;
        int depth = DefaultDepth (display, DefaultScreen (display));
        visual = traysVisual (depth);
        if (visual != nullptr)
        {
            // Clear where the picture is clear; the tray blends it over its own background.
            colormap = XCreateColormap (display, root, visual, AllocNone);
            attributes.colormap = colormap;
            attributes.background_pixel = 0;
            attributes.border_pixel = 0;
            mask |= CWColormap | CWBackPixel | CWBorderPixel;
        }
        else
        {
            // The tray's own background shows behind the picture.
            visual = DefaultVisual (display, DefaultScreen (display));
            attributes.background_pixmap = ParentRelative;
            mask |= CWBackPixmap;
        }
        window = XCreateWindow (display, root, 0, 0, (unsigned int) width, (unsigned int) height, 0, depth, InputOutput, visual, mask,
                                &attributes);
        windowDepth = depth;

        // The tray maps the window once it holds it; the icon's own size is its smallest.
        const unsigned long info[2] = { 0, xembedMapped };
        XChangeProperty (display, window, xembedInfo, xembedInfo, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (info), 2);
        if (auto* hints = XAllocSizeHints())
        {
            hints->flags = PMinSize | PBaseSize;
            hints->min_width = hints->base_width = width;
            hints->min_height = hints->base_height = height;
            XSetWMNormalHints (display, window, hints);
            XFree (hints);
        }
        XStoreName (display, window, name.c_str());
        if (auto* hint = XAllocClassHint())
        {
            std::string className = name;
            hint->res_name = className.data();
            hint->res_class = className.data();
            XSetClassHint (display, window, hint);
            XFree (hint);
        }
    }

    void dock()
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = manager;
        event.xclient.message_type = opcode;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = systemTrayRequestDock;
        event.xclient.data.l[2] = (long) window;
        XSendEvent (display, manager, False, NoEventMask, &event);
        XFlush (display);
    }

    void destroyWindow()
    {
        if (window != None)
            XDestroyWindow (display, window);
        if (colormap != None)
            XFreeColormap (display, colormap);
        window = None;
        colormap = None;
        docked = false;
        background.reset();
        XFlush (display);
    }

    // The tray's background goes with the tray.
    void leaveTray()
    {
        const bool hadBackground = background.has_value();
        destroyWindow();
        if (hadBackground && callbacks.backgroundChanged)
            callbacks.backgroundChanged();
    }

    void handle (const XEvent& event)
    {
        if (event.type == ClientMessage && event.xclient.window == root && event.xclient.message_type == managerMessage
            && (Atom) event.xclient.data.l[1] == selection)
        {
            // A tray took the selection: the icon moves into it.
            leaveTray();
            findTray();
            return;
        }
        if (event.type == DestroyNotify && manager != None && event.xdestroywindow.window == manager)
        {
            manager = None;
            leaveTray();
            return;
        }
        if (window == None || event.xany.window != window)
            return;

        switch (event.type)
        {
            case ReparentNotify:
                docked = event.xreparent.parent != root;
                // A tray that ends hands its icons back to the root window, mapped: not a window to leave there.
                if (! docked)
                    XUnmapWindow (display, window);
                break;
            case ConfigureNotify:
                if (event.xconfigure.width != width || event.xconfigure.height != height)
                {
                    width = event.xconfigure.width;
                    height = event.xconfigure.height;
                    if (callbacks.resized)
                        callbacks.resized (width, height);
                }
                break;
            case Expose:
                if (event.xexpose.count == 0)
                {
                    const int drawn = drawCount;
                    if (readBackground() && callbacks.backgroundChanged)
                        callbacks.backgroundChanged();
                    if (drawCount == drawn)
                        draw();
                }
                break;
            case ButtonPress:
            case ButtonRelease:
                press (event.xbutton);
                break;
            case MotionNotify:
                tell (Pointer::moved, event.xmotion.x_root, event.xmotion.y_root, event.xmotion.state);
                break;
            case EnterNotify:
            case LeaveNotify:
                tell (event.type == EnterNotify ? Pointer::entered : Pointer::left, event.xcrossing.x_root, event.xcrossing.y_root,
                      event.xcrossing.state);
                break;
            default:
                break;
        }
    }

    void press (const XButtonEvent& e)
    {
        const bool down = e.type == ButtonPress;
        switch (e.button)
        {
            case Button1:
                tell (down ? Pointer::leftDown : Pointer::leftUp, e.x_root, e.y_root, e.state);
                break;
            case Button3:
                tell (down ? Pointer::rightDown : Pointer::rightUp, e.x_root, e.y_root, e.state);
                break;
            case Button4:
            case Button5:
                if (down)
                    tell (Pointer::scroll, e.x_root, e.y_root, e.state);
                break;
            default:
                break;
        }
    }

    void tell (Pointer kind, int x, int y, unsigned int state)
    {
        if (callbacks.pointer)
            callbacks.pointer ({ kind, x, y, (state & ControlMask) != 0 });
    }

    // Reads what the screen shows in the icon's area where the picture is clear: the tray's own
    // background, whether the window shows it (ParentRelative) or the tray blends the icon over it.
    // Returns whether the background now reads differently; a read that fails keeps the last one.
    bool readBackground()
    {
        const int screen = DefaultScreen (display);
        Visual* const screenVisual = DefaultVisual (display, screen);
        XWindowAttributes attributes {};
        if (! docked || screenVisual->c_class != TrueColor || XGetWindowAttributes (display, window, &attributes) == 0
            || attributes.map_state != IsViewable)
            return false;

        int left = 0, top = 0;
        ::Window child = None;
        if (XTranslateCoordinates (display, window, root, 0, 0, &left, &top, &child) == 0)
            return false;
        const int x0 = std::max (left, 0), y0 = std::max (top, 0);
        const int x1 = std::min (left + width, DisplayWidth (display, screen)), y1 = std::min (top + height, DisplayHeight (display, screen));
        if (x1 <= x0 || y1 <= y0)
            return false;

        XImage* image = nullptr;
        {
            ErrorTrap trap (display);
            image = XGetImage (display, root, x0, y0, (unsigned int) (x1 - x0), (unsigned int) (y1 - y0), AllPlanes, ZPixmap);
            if (ErrorTrap::hasFailed() && image != nullptr)
            {
                XDestroyImage (image);
                image = nullptr;
            }
        }
        if (image == nullptr)
            return false;

        // Where the picture has any ink the screen shows the icon, not the tray.
        const int pictureX = (width - pictureWidth) / 2, pictureY = (height - pictureHeight) / 2;
        const auto inked = [&] (int x, int y)
        {
            x -= pictureX;
            y -= pictureY;
            return x >= 0 && y >= 0 && x < pictureWidth && y < pictureHeight && (picture[(size_t) (y * pictureWidth + x)] >> 24) != 0;
        };
        std::uint64_t sums[3] = {}, count = 0;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
            {
                if (inked (x0 - left + x, y0 - top + y))
                    continue;
                const auto pixel = XGetPixel (image, x, y);
                sums[0] += channel (pixel, screenVisual->red_mask);
                sums[1] += channel (pixel, screenVisual->green_mask);
                sums[2] += channel (pixel, screenVisual->blue_mask);
                ++count;
            }
        XDestroyImage (image);
        // Too few clear pixels say little about the tray.
        if (count == 0 || count * 8 < (std::uint64_t) width * (std::uint64_t) height)
            return false;

        const std::uint32_t read = 0xff000000u | (std::uint32_t) (sums[0] / count) << 16 | (std::uint32_t) (sums[1] / count) << 8
                                   | (std::uint32_t) (sums[2] / count);
        if (read == background)
            return false;
        background = read;
        return true;
    }

    void draw()
    {
        if (window == None || pictureWidth <= 0 || pictureHeight <= 0)
            return;
        ++drawCount;
        const int x = (width - pictureWidth) / 2, y = (height - pictureHeight) / 2;
        XClearWindow (display, window);

        XImage* image = XCreateImage (display, visual, 32, ZPixmap, 0, reinterpret_cast<char*> (picture.data()), (unsigned int) pictureWidth,
                                      (unsigned int) pictureHeight, 32, pictureWidth * 4);
        if (image == nullptr)
            return;
        image->byte_order = juce::ByteOrder::isBigEndian() ? MSBFirst : LSBFirst;

        if (canComposite)
        {
            // Blended over the window's background: the tray's own, or clear for a tray that blends.
            const Pixmap pixmap = XCreatePixmap (display, window, (unsigned int) pictureWidth, (unsigned int) pictureHeight, 32);
            GC gc = XCreateGC (display, pixmap, 0, nullptr);
            XPutImage (display, pixmap, gc, image, 0, 0, 0, 0, (unsigned int) pictureWidth, (unsigned int) pictureHeight);
            const auto source = XRenderCreatePicture (display, pixmap, XRenderFindStandardFormat (display, PictStandardARGB32), 0, nullptr);
            const auto target = XRenderCreatePicture (display, window, XRenderFindVisualFormat (display, visual), 0, nullptr);
            XRenderComposite (display, PictOpOver, source, None, target, 0, 0, 0, 0, x, y, (unsigned int) pictureWidth,
                              (unsigned int) pictureHeight);
            XRenderFreePicture (display, target);
            XRenderFreePicture (display, source);
            XFreeGC (display, gc);
            XFreePixmap (display, pixmap);
        }
        else if (visual != nullptr && windowDepth == 32)
        {
            // The tray's own visual: the tray blends the picture.
            GC gc = XCreateGC (display, window, 0, nullptr);
            XPutImage (display, window, gc, image, 0, 0, x, y, (unsigned int) pictureWidth, (unsigned int) pictureHeight);
            XFreeGC (display, gc);
        }
        else if (visual != nullptr)
        {
            putBlended (x, y);
        }
        image->data = nullptr; // the pixels are ours
        XDestroyImage (image);
        XFlush (display);
    }

    // Without X Render and in a window of the screen's depth: the picture is blended here over what
    // the window shows behind it (the tray's background, through ParentRelative) and put in the
    // window's own pixel format. Where that cannot be read (the window not wholly on the screen),
    // over the tray's mean colour as last read.
    void putBlended (int x, int y)
    {
        if (visual->c_class != TrueColor)
            return;
        const auto w = (unsigned int) pictureWidth, h = (unsigned int) pictureHeight;
        XImage* behind = nullptr;
        {
            ErrorTrap trap (display);
            behind = XGetImage (display, window, x, y, w, h, AllPlanes, ZPixmap);
            if (ErrorTrap::hasFailed() && behind != nullptr)
            {
                XDestroyImage (behind);
                behind = nullptr;
            }
        }
        if (behind == nullptr)
        {
            behind = XCreateImage (display, visual, (unsigned int) windowDepth, ZPixmap, 0, nullptr, w, h, 32, 0);
            if (behind == nullptr)
                return;
            behind->data = static_cast<char*> (std::malloc ((size_t) behind->bytes_per_line * h));
            if (behind->data == nullptr)
            {
                XDestroyImage (behind);
                return;
            }
            const auto mean = background.value_or (0xff000000u);
            const auto pixel = pack ((mean >> 16) & 0xff, visual->red_mask) | pack ((mean >> 8) & 0xff, visual->green_mask)
                               | pack (mean & 0xff, visual->blue_mask);
            for (int row = 0; row < pictureHeight; ++row)
                for (int column = 0; column < pictureWidth; ++column)
                    XPutPixel (behind, column, row, pixel);
        }

        for (int row = 0; row < pictureHeight; ++row)
            for (int column = 0; column < pictureWidth; ++column)
            {
                // Premultiplied: the picture plus what shows through it.
                const auto source = picture[(size_t) (row * pictureWidth + column)];
                const auto clear = 255 - (source >> 24);
                if (clear == 255)
                    continue;
                const auto under = XGetPixel (behind, column, row);
                const auto over = [&] (int shift, unsigned long mask)
                {
                    return pack (std::min<std::uint32_t> (255, ((source >> shift) & 0xff) + channel (under, mask) * clear / 255), mask);
                };
                XPutPixel (behind, column, row, over (16, visual->red_mask) | over (8, visual->green_mask) | over (0, visual->blue_mask));
            }

        GC gc = XCreateGC (display, window, 0, nullptr);
        XPutImage (display, window, gc, behind, 0, 0, x, y, w, h);
        XFreeGC (display, gc);
        XDestroyImage (behind);
    }

    Callbacks callbacks;
    std::string name;
    Display* display = nullptr;
    ::Window root = None, manager = None, window = None;
    Atom selection = None, opcode = None, managerMessage = None, trayVisual = None, xembedInfo = None;
    Visual* visual = nullptr;
    Colormap colormap = None;
    int windowDepth = 0;
    bool canComposite = false, docked = false;
    int preferredSize, width, height;
    std::vector<std::uint32_t> picture;
    int pictureWidth = 0, pictureHeight = 0;
    int drawCount = 0;
    std::optional<std::uint32_t> background;
};

TrayIconWindow::TrayIconWindow (int size, const std::string& name, Callbacks callbacks)
    : impl (std::make_unique<Impl> (size, name, std::move (callbacks)))
{
}

TrayIconWindow::~TrayIconWindow() = default;

void TrayIconWindow::setPicture (int width, int height, const std::uint32_t* pixels, int pixelsPerRow)
{
    auto& i = *impl;
    i.picture.resize ((size_t) std::max (0, width * height));
    for (int y = 0; y < height; ++y)
        std::copy (pixels + (size_t) y * (size_t) pixelsPerRow, pixels + (size_t) y * (size_t) pixelsPerRow + width,
                   i.picture.begin() + (std::ptrdiff_t) y * width);
    i.pictureWidth = width;
    i.pictureHeight = height;
    if (i.display != nullptr)
    {
        i.draw();
        i.dispatchLater();
    }
}

bool TrayIconWindow::isConnected() const
{
    return impl->display != nullptr;
}

bool TrayIconWindow::isDocked() const
{
    return impl->docked;
}

int TrayIconWindow::getWidth() const
{
    return impl->width;
}

int TrayIconWindow::getHeight() const
{
    return impl->height;
}

unsigned long TrayIconWindow::getWindowId() const
{
    return impl->window;
}

std::optional<std::uint32_t> TrayIconWindow::getBackground() const
{
    return impl->background;
}

int TrayIconWindow::getDrawCount() const
{
    return impl->drawCount;
}

void TrayIconWindow::sync()
{
    if (impl->display == nullptr)
        return;
    XSync (impl->display, False);
    impl->dispatchLater();
}

void TrayIconWindow::dispatchPending()
{
    impl->dispatchPending();
}
} // namespace pravel::platform::x11

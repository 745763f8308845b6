// The display server's raw keyboard on a thread of its own, with its own connection to the server.

#include "system/XInputKeyboard.h"
#include "system/QuartzEvents.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

namespace pravel::platform::x11
{
namespace
{
// Virtual key codes of this platform's keyboard.
enum : CGKeyCode
{
    vkShift = 56,
    vkCapsLock = 57,
    vkOption = 58,
    vkControl = 59,
    vkRightShift = 60,
    vkRightOption = 61,
    vkRightControl = 62,
    vkCommand = 55,
    vkRightCommand = 54
};

// Evdev key codes (the server's, 8 above the kernel's) of a US keyboard and their virtual codes.
constexpr std::pair<int, CGKeyCode> keyTable[] = {
    { 9, 53 },                                                                    // Escape
    { 10, 18 }, { 11, 19 }, { 12, 20 }, { 13, 21 }, { 14, 23 },                  // 1 2 3 4 5
    { 15, 22 }, { 16, 26 }, { 17, 28 }, { 18, 25 }, { 19, 29 },                  // 6 7 8 9 0
    { 20, 27 }, { 21, 24 }, { 22, 51 }, { 23, 48 },                              // - = BackSpace Tab
    { 24, 12 }, { 25, 13 }, { 26, 14 }, { 27, 15 }, { 28, 17 },                  // q w e r t
    { 29, 16 }, { 30, 32 }, { 31, 34 }, { 32, 31 }, { 33, 35 },                  // y u i o p
    { 34, 33 }, { 35, 30 }, { 36, 36 }, { 37, vkControl },                       // [ ] Return Control_L
    { 38, 0 }, { 39, 1 }, { 40, 2 }, { 41, 3 }, { 42, 5 },                       // a s d f g
    { 43, 4 }, { 44, 38 }, { 45, 40 }, { 46, 37 }, { 47, 41 },                   // h j k l ;
    { 48, 39 }, { 49, 50 }, { 50, vkShift }, { 51, 42 },                         // ' ` Shift_L backslash
    { 52, 6 }, { 53, 7 }, { 54, 8 }, { 55, 9 }, { 56, 11 },                      // z x c v b
    { 57, 45 }, { 58, 46 }, { 59, 43 }, { 60, 47 }, { 61, 44 },                  // n m , . /
    { 62, vkRightShift }, { 63, 67 }, { 64, vkOption }, { 65, 49 }, { 66, vkCapsLock }, // Shift_R KP_* Alt_L space Caps
    { 67, 122 }, { 68, 120 }, { 69, 99 }, { 70, 118 }, { 71, 96 },               // F1 .. F5
    { 72, 97 }, { 73, 98 }, { 74, 100 }, { 75, 101 }, { 76, 109 },               // F6 .. F10
    { 77, 71 },                                                                   // Num_Lock: the keypad's Clear
    { 79, 89 }, { 80, 91 }, { 81, 92 }, { 82, 78 },                              // KP_7 KP_8 KP_9 KP_-
    { 83, 86 }, { 84, 87 }, { 85, 88 }, { 86, 69 },                              // KP_4 KP_5 KP_6 KP_+
    { 87, 83 }, { 88, 84 }, { 89, 85 }, { 90, 82 }, { 91, 65 },                  // KP_1 KP_2 KP_3 KP_0 KP_.
    { 95, 103 }, { 96, 111 },                                                     // F11 F12
    { 104, 76 }, { 105, vkRightControl }, { 106, 75 }, { 108, vkRightOption },   // KP_Enter Control_R KP_/ Alt_R
    { 110, 115 }, { 111, 126 }, { 112, 116 }, { 113, 123 }, { 114, 124 },        // Home Up Prior Left Right
    { 115, 119 }, { 116, 125 }, { 117, 121 }, { 118, 114 }, { 119, 117 },        // End Down Next Insert Delete
    { 121, 74 }, { 122, 73 }, { 123, 72 }, { 125, 81 },                          // mute, volume down, up, KP_=
    { 133, vkCommand }, { 134, vkRightCommand },                                 // Super_L Super_R
    { 191, 105 }, { 192, 107 }, { 193, 113 }, { 194, 106 },                      // F13 .. F16
    { 195, 64 }, { 196, 79 }, { 197, 80 }, { 198, 90 },                          // F17 .. F20
};

bool isKeypad (CGKeyCode code)
{
    return code == 65 || code == 67 || code == 69 || code == 71 || code == 75 || code == 76 || code == 78
           || (code >= 81 && code <= 89) || code == 91 || code == 92;
}

// The modifier flag a held key contributes; Caps Lock locks instead.
CGEventFlags heldFlag (CGKeyCode code)
{
    switch (code)
    {
        case vkShift: case vkRightShift:       return kCGEventFlagMaskShift;
        case vkControl: case vkRightControl:   return kCGEventFlagMaskControl;
        case vkOption: case vkRightOption:     return kCGEventFlagMaskAlternate;
        case vkCommand: case vkRightCommand:   return kCGEventFlagMaskCommand;
        default:                               return 0;
    }
}

class Listener
{
public:
    bool start()
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (thread.joinable())
            return true;

        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;

        int event = 0, error = 0, major = 2, minor = 0;
        if (! XQueryExtension (display, "XInputExtension", &xiOpcode, &event, &error)
            || XIQueryVersion (display, &major, &minor) != Success || major < 2)
        {
            XCloseDisplay (display);
            display = nullptr;
            return false;
        }

        std::array<unsigned char, XIMaskLen (XI_LASTEVENT)> bits {};
        XISetMask (bits.data(), XI_RawKeyPress);
        XISetMask (bits.data(), XI_RawKeyRelease);
        XIEventMask mask { XIAllMasterDevices, (int) bits.size(), bits.data() };
        XISelectEvents (display, DefaultRootWindow (display), &mask, 1);

        unsigned int delay = 660, interval = 40;
        XkbGetAutoRepeatRate (display, XkbUseCoreKbd, &delay, &interval);
        XKeyboardState keyboard {};
        XGetKeyboardControl (display, &keyboard);
        repeatDelay = std::chrono::milliseconds (delay);
        repeatInterval = std::chrono::milliseconds (std::max (1u, interval));
        repeats = keyboard.global_auto_repeat != AutoRepeatModeOff;

        XkbStateRec state {};
        if (XkbGetState (display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask) != 0)
            flags |= kCGEventFlagMaskAlphaShift;
        XSync (display, False);

        if (pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            XCloseDisplay (display);
            display = nullptr;
            return false;
        }
        thread = std::thread ([this] { run(); });
        return true;
    }

    ~Listener()
    {
        if (! thread.joinable())
            return;
        [[maybe_unused]] auto written = write (wakePipe[1], "x", 1);
        thread.join();
        XCloseDisplay (display);
        close (wakePipe[0]);
        close (wakePipe[1]);
    }

private:
    using Clock = std::chrono::steady_clock;

    void run()
    {
        pollfd fds[2] = { { ConnectionNumber (display), POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        for (;;)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                handle (event);
            }

            int timeout = -1;
            if (repeatingKey)
                timeout = (int) std::max<long long> (0, std::chrono::duration_cast<std::chrono::milliseconds> (nextRepeat - Clock::now()).count());

            if (poll (fds, 2, timeout) < 0 && errno != EINTR)
                return;
            if ((fds[1].revents & POLLIN) != 0)
                return;
            if ((fds[0].revents & (POLLERR | POLLHUP)) != 0)
                return; // the server went away

            if (repeatingKey && Clock::now() >= nextRepeat)
            {
                quartz::postKeyboardEvent (kCGEventKeyDown, *repeatingKey, flagsFor (*repeatingKey), true);
                nextRepeat += repeatInterval;
            }
        }
    }

    CGEventFlags flagsFor (CGKeyCode code) const
    {
        return isKeypad (code) ? (flags | kCGEventFlagMaskNumericPad) : flags;
    }

    void handle (XEvent& event)
    {
        if (event.type != GenericEvent || event.xcookie.extension != xiOpcode || ! XGetEventData (display, &event.xcookie))
            return;

        const auto type = event.xcookie.evtype;
        const auto* raw = static_cast<const XIRawEvent*> (event.xcookie.data);
        const auto code = virtualKeyCodeForXKeyCode (raw->detail);
        XFreeEventData (display, &event.xcookie);
        if (! code)
            return;

        const bool press = type == XI_RawKeyPress;
        if (*code == vkCapsLock)
        {
            if (press)
            {
                flags ^= kCGEventFlagMaskAlphaShift;
                quartz::postKeyboardEvent (kCGEventFlagsChanged, *code, flags);
            }
            return;
        }

        if (const auto held = heldFlag (*code); held != 0)
        {
            auto& count = heldCount[*code];
            count = press ? 1 : 0;
            flags &= ~held;
            for (size_t key = 0; key < heldCount.size(); ++key)
                if (heldCount[key] != 0 && heldFlag ((CGKeyCode) key) == held)
                    flags |= held;
            quartz::postKeyboardEvent (kCGEventFlagsChanged, *code, flags);
            return;
        }

        if (press)
        {
            quartz::postKeyboardEvent (kCGEventKeyDown, *code, flagsFor (*code));
            // The last key pressed repeats, as the server's own repeat does.
            repeatingKey.reset();
            if (repeats)
            {
                repeatingKey = *code;
                nextRepeat = Clock::now() + repeatDelay;
            }
        }
        else
        {
            quartz::postKeyboardEvent (kCGEventKeyUp, *code, flagsFor (*code));
            if (repeatingKey == *code)
                repeatingKey.reset();
        }
    }

    std::mutex mutex;
    std::thread thread;
    Display* display = nullptr;
    int xiOpcode = 0;
    int wakePipe[2] = { -1, -1 };

    // Listener thread only from here on.
    CGEventFlags flags = 0;
    std::array<int, 128> heldCount {};
    bool repeats = true;
    std::chrono::milliseconds repeatDelay { 660 }, repeatInterval { 40 };
    std::optional<CGKeyCode> repeatingKey;
    Clock::time_point nextRepeat;
};

Listener& listener()
{
    static Listener l;
    return l;
}
} // namespace

bool startKeyboardListener()
{
    return listener().start();
}

std::optional<CGKeyCode> virtualKeyCodeForXKeyCode (int xKeyCode)
{
    for (const auto& [x, code] : keyTable)
        if (x == xKeyCode)
            return code;
    return std::nullopt;
}
} // namespace pravel::platform::x11

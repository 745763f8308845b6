// Event taps over a process-wide registry. A tap is a CF message port whose info is the tap; its
// events wait in a short queue until the loop holding the port's source (or a posted message, for the
// main loop) drains them into the callback.

#include "system/QuartzEvents.h"
#include "system/XInputKeyboard.h"

#include <IOKit/hidsystem/IOHIDLib.h>
#include <juce_events/juce_events.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>

struct __CGEvent
{
    CGEventType type = kCGEventNull;
    CGKeyCode keyCode = 0;
    CGEventFlags flags = 0;
    bool autorepeat = false;
};

namespace pravel::platform::quartz
{
namespace
{
// A human types a few keys a second; a message thread stalled longer than this many keys loses the rest.
constexpr size_t maxQueuedEvents = 256;

struct Tap
{
    CGEventMask mask = 0;
    CGEventTapCallBack callback = nullptr;
    void* userInfo = nullptr;
    CFMachPortRef port = nullptr; // not owned: the tap lives as long as its port
    std::atomic<bool> enabled { true };

    std::mutex lock;
    std::deque<__CGEvent> queue;
};

struct Registry
{
    std::mutex lock;
    std::map<CFMachPortRef, std::weak_ptr<Tap>> taps;
    KeyboardSourceStarter starter;
    int created = 0;
};

Registry& registry()
{
    static auto* r = new Registry(); // outlives every static that may post late
    return *r;
}

std::shared_ptr<Tap> tapFor (CFMachPortRef port)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock (r.lock);
    auto it = r.taps.find (port);
    return it != r.taps.end() ? it->second.lock() : nullptr;
}

std::vector<std::shared_ptr<Tap>> allTaps()
{
    auto& r = registry();
    std::vector<std::shared_ptr<Tap>> taps;
    std::lock_guard<std::mutex> lock (r.lock);
    for (auto& [port, weak] : r.taps)
        if (auto tap = weak.lock())
            taps.push_back (tap);
    return taps;
}

bool isDisabledNotice (CGEventType type)
{
    return type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput;
}

void drain (Tap& tap)
{
    for (;;)
    {
        __CGEvent event;
        {
            std::lock_guard<std::mutex> lock (tap.lock);
            if (tap.queue.empty())
                return;
            event = tap.queue.front();
            tap.queue.pop_front();
        }
        // A tap switched off after the event was queued sees it no more.
        if (tap.enabled.load() || isDisabledNotice (event.type))
            tap.callback (reinterpret_cast<CGEventTapProxy> (&tap), event.type, &event, tap.userInfo);
    }
}

struct PortInfo
{
    std::shared_ptr<Tap> tap;
};

void performPort (CFMachPortRef, void*, CFIndex, void* info)
{
    drain (*static_cast<PortInfo*> (info)->tap);
}

void releasePortInfo (const void* info)
{
    delete static_cast<const PortInfo*> (info);
}

void enqueue (const std::shared_ptr<Tap>& tap, const __CGEvent& event)
{
    {
        std::lock_guard<std::mutex> lock (tap->lock);
        if (tap->queue.size() >= maxQueuedEvents)
            return;
        tap->queue.push_back (event);
    }

    auto* source = CFMachPortCreateRunLoopSource (nullptr, tap->port, 0);
    if (source == nullptr)
        return;
    const bool onMainLoop = CFRunLoopContainsSource (CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal (source);
    CFRelease (source);

    if (onMainLoop)
        juce::MessageManager::callAsync ([weak = std::weak_ptr<Tap> (tap)] {
            if (auto t = weak.lock())
                drain (*t);
        });
}

bool startDefaultSource()
{
    return pravel::platform::x11::startKeyboardListener();
}
} // namespace

void postKeyboardEvent (CGEventType type, CGKeyCode keyCode, CGEventFlags flags, bool autorepeat)
{
    const __CGEvent event { type, keyCode, flags, autorepeat };
    for (auto& tap : allTaps())
        if (tap->enabled.load() && type < 64 && (tap->mask & CGEventMaskBit (type)) != 0)
            enqueue (tap, event);
}

void disableTapsBySystem()
{
    for (auto& tap : allTaps())
        if (tap->enabled.exchange (false))
            enqueue (tap, { kCGEventTapDisabledByTimeout, 0, 0, false });
}

void setKeyboardSourceStarter (KeyboardSourceStarter starter)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock (r.lock);
    r.starter = std::move (starter);
}

int tapsCreated()
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock (r.lock);
    return r.created;
}
} // namespace pravel::platform::quartz

using namespace pravel::platform::quartz;

extern "C" {

CFMachPortRef CGEventTapCreate (CGEventTapLocation location, CGEventTapPlacement, CGEventTapOptions,
                                CGEventMask eventsOfInterest, CGEventTapCallBack callback, void* userInfo)
{
    if (callback == nullptr || location > kCGAnnotatedSessionEventTap)
        return nullptr;

    KeyboardSourceStarter starter;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock (r.lock);
        starter = r.starter;
    }
    if (! (starter ? starter() : startDefaultSource()))
        return nullptr;

    auto tap = std::make_shared<Tap>();
    tap->mask = eventsOfInterest;
    tap->callback = callback;
    tap->userInfo = userInfo;

    CFMachPortContext context {};
    context.info = new PortInfo { tap };
    context.release = releasePortInfo;
    tap->port = CFMachPortCreate (nullptr, performPort, &context, nullptr);

    auto& r = registry();
    std::lock_guard<std::mutex> lock (r.lock);
    r.taps[tap->port] = tap;
    ++r.created;
    return tap->port;
}

void CGEventTapEnable (CFMachPortRef port, bool enable)
{
    if (auto tap = tapFor (port))
        tap->enabled.store (enable);
}

bool CGEventTapIsEnabled (CFMachPortRef port)
{
    auto tap = tapFor (port);
    return tap != nullptr && tap->enabled.load();
}

int64_t CGEventGetIntegerValueField (CGEventRef event, CGEventField field)
{
    if (event == nullptr)
        return 0;
    switch (field)
    {
        case kCGKeyboardEventKeycode:    return event->keyCode;
        case kCGKeyboardEventAutorepeat: return event->autorepeat ? 1 : 0;
        default:                         return 0;
    }
}

CGEventFlags CGEventGetFlags (CGEventRef event)
{
    return event != nullptr ? event->flags : 0;
}

CGEventType CGEventGetType (CGEventRef event)
{
    return event != nullptr ? event->type : kCGEventNull;
}

bool IOHIDRequestAccess (IOHIDRequestType)
{
    return true;
}

IOHIDAccessType IOHIDCheckAccess (IOHIDRequestType)
{
    return kIOHIDAccessTypeGranted;
}

} // extern "C"

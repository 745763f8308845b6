// Run loops: one per thread, holding sources; running one performs its signalled sources and then waits
// through the host's hook (the application's event loop) or, without a hook, on the loop itself.
#include "CFInternal.h"

#include <CoreFoundation/CFPlatformHooks.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace pravel::cf;

namespace pravel::cf {
namespace {

// Loops get no finalizer: each is built with ImmortalTag and kept in the registry, which never
// deletes one.
const Class runLoopClass { kTypeIDRunLoop, "CFRunLoop", nullptr, nullptr, nullptr, nullptr };
void finalizeSource(__CFObject* o);
// The source finalizer deletes the object, so the destructor runs and hands context.info to the
// context's release callback.
const Class sourceClass { kTypeIDRunLoopSource, "CFRunLoopSource", finalizeSource, nullptr, nullptr, nullptr };

} // namespace
} // namespace pravel::cf

// A source keeps its own copy of the caller's context. signalled and valid are atomic so Signal,
// Invalidate and IsValid can read and change them from any thread without a loop's mutex.
struct __CFRunLoopSource : __CFObject {
    CFRunLoopSourceContext context;
    // Lower order is performed first within one pass; equal orders keep the order of the loop's
    // entries.
    CFIndex order;
    std::atomic<bool> signalled { false };
    std::atomic<bool> valid { true };

    __CFRunLoopSource(CFIndex o, const CFRunLoopSourceContext& c) : __CFObject(&sourceClass), context(c), order(o)
    {
        // Info is retained only when both retain and info are non-null, and whatever retain
        // returns replaces info, so release later receives that pointer.
        if (context.retain != nullptr && context.info != nullptr)
            context.info = const_cast<void*>(context.retain(context.info));
    }
    ~__CFRunLoopSource()
    {
        if (context.release != nullptr && context.info != nullptr)
            context.release(context.info);
    }
};

// The mutex guards stopRequested, woken and sources; wake is the condition variable a running loop
// waits on when no hook is set.
struct __CFRunLoop : __CFObject {
    std::mutex mutex;
    std::condition_variable wake;
    // Set by CFRunLoopStop and cleared by the wait that observes it, so a stop made while nobody
    // waits ends the next wait instead.
    bool stopRequested = false;
    // Set by CFRunLoopWakeUp and by signalling a source this loop holds; cleared after every wait,
    // so repeated wakes collapse into one.
    bool woken = false;
    // One entry per source and mode pair; AddSource refuses duplicates, and each mode string is a
    // copy owned by its entry.
    std::vector<std::pair<__CFRunLoopSource*, CFStringRef>> sources; // each source retained once per entry

    __CFRunLoop() : __CFObject(&runLoopClass, ImmortalTag {}) {}
};

namespace pravel::cf {
namespace {

void finalizeSource(__CFObject* o) { delete static_cast<__CFRunLoopSource*>(o); }

struct RunLoops {
    std::mutex mutex;
    std::map<std::thread::id, __CFRunLoop*> byThread; // never freed: references to them may be kept anywhere
    // Captured on the first runLoops() call, which the initializer of mainThreadNoted below forces
    // while the library loads.
    std::thread::id mainThread = std::this_thread::get_id();
    pravel::platform::RunLoopHook hook;
};

RunLoops& runLoops()
{
    // The registry is heap-allocated and never deleted, so it remains usable while static
    // destructors run.
    static auto* r = new RunLoops();
    return *r;
}

// The thread that loads the library is the main thread.
[[maybe_unused]] const bool mainThreadNoted = (runLoops(), true);

// operator[] inserts a null slot for an unseen thread, and the loop is created under the registry
// lock. Two callers asking for the same thread therefore get the same loop, even when the thread
// is not their own, as in CFRunLoopGetMain.
__CFRunLoop* loopFor(std::thread::id thread)
{
    auto& r = runLoops();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto& loop = r.byThread[thread];
    if (loop == nullptr)
        loop = new __CFRunLoop();
    return loop;
}

// The loops made so far; taken under the registry's lock, used without it.
std::vector<__CFRunLoop*> allLoops()
{
    auto& r = runLoops();
    std::vector<__CFRunLoop*> loops;
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& [thread, loop] : r.byThread)
        loops.push_back(loop);
    return loops;
}

// For example, a source added under kCFRunLoopCommonModes matches kCFRunLoopDefaultMode and every
// other running mode.
bool modeMatches(CFStringRef scheduled, CFStringRef running)
{
    return CFEqual(scheduled, running) || CFEqual(scheduled, kCFRunLoopCommonModes);
}

// Performs the signalled sources of the loop scheduled for the mode; answers how many ran.
int performSources(__CFRunLoop* loop, CFStringRef mode, bool onlyOne)
{
    // Candidates are retained under the lock and performed after it is dropped. The mutex is not
    // recursive, so a perform callback that adds, removes or signals sources on this loop would
    // otherwise deadlock. The find drops a second entry for the same source, for example one added
    // under both the default and the common modes.
    std::vector<__CFRunLoopSource*> ready;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        for (auto& [source, sourceMode] : loop->sources)
            if (modeMatches(sourceMode, mode) && source->valid.load() && source->signalled.load()
                && std::find(ready.begin(), ready.end(), source) == ready.end()) {
                CFRetain(source);
                ready.push_back(source);
            }
    }
    // Example: signalled sources with orders 2, 0 and 1 run as 0, 1, 2.
    std::stable_sort(ready.begin(), ready.end(), [](auto* a, auto* b) { return a->order < b->order; });
    int performed = 0;
    for (auto* source : ready) {
        // valid is rechecked, and signalled is cleared atomically, so a source invalidated or
        // already performed by another thread since collection is skipped. With onlyOne, only the
        // first eligible source runs; the rest keep their signal for a later pass but are still
        // released.
        if ((!onlyOne || performed == 0) && source->valid.load() && source->signalled.exchange(false)) {
            if (source->context.perform != nullptr)
                source->context.perform(source->context.info);
            ++performed;
        }
        CFRelease(source);
    }
    return performed;
}

__CFRunLoop* asLoop(CFTypeRef cf) { return asMutable<__CFRunLoop>(cf, kTypeIDRunLoop); }
__CFRunLoopSource* asSource(CFTypeRef cf) { return asMutable<__CFRunLoopSource>(cf, kTypeIDRunLoopSource); }

// Every registered loop is scanned under its own lock. A loop holding the source in any mode is
// woken, even if it is running a mode that will not perform that source.
void wakeLoopsHolding(__CFRunLoopSource* source)
{
    for (auto* loop : allLoops()) {
        std::lock_guard<std::mutex> lock(loop->mutex);
        for (auto& entry : loop->sources)
            if (entry.first == source) {
                loop->woken = true;
                loop->wake.notify_all();
                break;
            }
    }
}

} // namespace
} // namespace pravel::cf

extern "C" {

const CFRunLoopMode kCFRunLoopDefaultMode = __CFStringMakeConstantString("kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = __CFStringMakeConstantString("kCFRunLoopCommonModes");

CFTypeID CFRunLoopGetTypeID(void) { return kTypeIDRunLoop; }
CFRunLoopRef CFRunLoopGetCurrent(void) { return loopFor(std::this_thread::get_id()); }
CFRunLoopRef CFRunLoopGetMain(void) { return loopFor(runLoops().mainThread); }

// A first pass handles sources that were already signalled. An installed hook then takes over the
// whole wait and its result is returned; otherwise the thread waits on its own loop until the
// deadline.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled)
{
    if (mode == nullptr)
        mode = kCFRunLoopDefaultMode;
    __CFRunLoop* loop = loopFor(std::this_thread::get_id());
    if (performSources(loop, mode, returnAfterSourceHandled != 0) > 0 && returnAfterSourceHandled)
        return kCFRunLoopRunHandledSource;

    pravel::platform::RunLoopHook hook;
    {
        auto& r = runLoops();
        std::lock_guard<std::mutex> lock(r.mutex);
        // The hook is copied under the lock and called outside it, so setRunLoopHook can replace
        // it at any time.
        hook = r.hook;
    }
    if (hook)
        return hook(mode, seconds, returnAfterSourceHandled != 0);

    // Negative seconds clamp to zero. With zero, the deadline is now, so the wait returns at once
    // and one pass runs before the loop reports kCFRunLoopRunTimedOut.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(0.0, seconds));
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(loop->mutex);
            // The predicate filters spurious wakeups. When returnAfterSourceHandled is false,
            // performing sources does not end the run; only a stop or the deadline does.
            loop->wake.wait_until(lock, deadline, [&] { return loop->stopRequested || loop->woken; });
            loop->woken = false;
            if (loop->stopRequested) {
                loop->stopRequested = false;
                return kCFRunLoopRunStopped;
            }
        }
        if (performSources(loop, mode, returnAfterSourceHandled != 0) > 0 && returnAfterSourceHandled)
            return kCFRunLoopRunHandledSource;
        if (std::chrono::steady_clock::now() >= deadline)
            return kCFRunLoopRunTimedOut;
    }
}

void CFRunLoopStop(CFRunLoopRef rl)
{
    // Only the built-in wait in CFRunLoopRunInMode reads stopRequested.
    if (auto* loop = asLoop(rl)) {
        std::lock_guard<std::mutex> lock(loop->mutex);
        loop->stopRequested = true;
        loop->wake.notify_all();
    }
}

void CFRunLoopWakeUp(CFRunLoopRef rl)
{
    if (auto* loop = asLoop(rl)) {
        std::lock_guard<std::mutex> lock(loop->mutex);
        loop->woken = true;
        loop->wake.notify_all();
    }
}

CFTypeID CFRunLoopSourceGetTypeID(void) { return kTypeIDRunLoopSource; }

// The allocator is ignored and the context is copied, so the caller's struct need not outlive the
// call; a null context yields null.
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext* context)
{
    if (context == nullptr)
        return nullptr;
    return new __CFRunLoopSource(order, *context);
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source)
{
    if (auto* s = asSource(source)) {
        // The flag is stored before waking, so the pass that follows the wake sees it.
        s->signalled.store(true);
        wakeLoopsHolding(s);
    }
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source)
{
    auto* s = asSource(source);
    // The exchange lets only the first invalidation proceed; later calls return at once.
    if (s == nullptr || !s->valid.exchange(false))
        return;
    // The extra retain keeps s alive while its entries' retains are released below.
    CFRetain(s);
    for (auto* loop : allLoops()) {
        std::vector<std::pair<__CFRunLoopSource*, CFStringRef>> removed;
        {
            std::lock_guard<std::mutex> lock(loop->mutex);
            for (auto it = loop->sources.begin(); it != loop->sources.end();) {
                if (it->first == s) {
                    removed.push_back(*it);
                    it = loop->sources.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& [src, mode] : removed) {
            // cancel runs outside the loop's lock, once per removed entry, with that entry's loop
            // and mode; the mode copy is released only after cancel.
            if (src->context.cancel != nullptr)
                src->context.cancel(src->context.info, loop, mode);
            CFRelease(mode);
            CFRelease(src);
        }
    }
    CFRelease(s);
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source)
{
    auto* s = asSource(source);
    return s != nullptr && s->valid.load();
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode)
{
    auto* loop = asLoop(rl);
    auto* s = asSource(source);
    // Invalid sources and non-string modes are refused; a duplicate pair returns below without
    // calling schedule again.
    if (loop == nullptr || s == nullptr || !s->valid.load() || CFGetTypeID(mode) != kTypeIDString)
        return;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        for (auto& entry : loop->sources)
            if (entry.first == s && CFEqual(entry.second, mode))
                return;
        CFRetain(s);
        loop->sources.emplace_back(s, CFStringCreateCopy(nullptr, mode));
    }
    // schedule is called after the lock is released and receives the caller's mode, not the stored
    // copy.
    if (s->context.schedule != nullptr)
        s->context.schedule(s->context.info, rl, mode);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode)
{
    auto* loop = asLoop(rl);
    auto* s = asSource(source);
    if (loop == nullptr || s == nullptr)
        return;
    std::pair<__CFRunLoopSource*, CFStringRef> removed { nullptr, nullptr };
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        // Modes are matched with CFEqual, not modeMatches, so an entry under kCFRunLoopCommonModes
        // is removed only when that mode is passed.
        for (auto it = loop->sources.begin(); it != loop->sources.end(); ++it)
            if (it->first == s && CFEqual(it->second, mode)) {
                removed = *it;
                loop->sources.erase(it);
                break;
            }
    }
    if (removed.first == nullptr)
        return;
    if (s->context.cancel != nullptr)
        s->context.cancel(s->context.info, rl, mode);
    CFRelease(removed.second);
    CFRelease(removed.first);
}

// Uses modeMatches, so a source scheduled under kCFRunLoopCommonModes is reported for any mode;
// source is compared by pointer alone.
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode)
{
    auto* loop = asLoop(rl);
    if (loop == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(loop->mutex);
    for (auto& entry : loop->sources)
        if (entry.first == source && modeMatches(entry.second, mode))
            return true;
    return false;
}

} // extern "C"

namespace pravel::platform {

// A replaced hook affects the next CFRunLoopRunInMode call; a call already in progress keeps the
// copy it took.
void setRunLoopHook(RunLoopHook hook)
{
    auto& r = runLoops();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.hook = std::move(hook);
}

} // namespace pravel::platform

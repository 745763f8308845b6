// Message ports: a callout and its info, and one run-loop source that calls the callout when performed.
// The port holds its source and the source holds the port; invalidating the port breaks that cycle.
#include "CFInternal.h"

#include <mutex>

using namespace pravel::cf;

namespace pravel::cf {
namespace {

void finalizePort(__CFObject* o);
const Class portClass { kTypeIDMachPort, "CFMachPort", finalizePort, nullptr, nullptr, nullptr };

} // namespace
} // namespace pravel::cf

// A port holds a copy of the caller's context, with info kept through the context's retain
// callback. It also holds one run-loop source, made on first request and shared by every later
// request.
struct __CFMachPort : __CFObject {
    CFMachPortCallBack callout;
    CFMachPortContext context;
    // Cleared once, by the first CFMachPortInvalidate. performPort and source creation both check
    // it, so an invalidated port stops calling its callout.
    std::atomic<bool> valid { true };
    // Guards source, which CFMachPortCreateRunLoopSource and CFMachPortInvalidate may reach from
    // different threads.
    std::mutex mutex;
    CFRunLoopSourceRef source = nullptr; // retained until the port is invalidated

    __CFMachPort(CFMachPortCallBack c, const CFMachPortContext& ctx) : __CFObject(&portClass), callout(c), context(ctx)
    {
        // The pointer returned by retain replaces the original, and the destructor releases that
        // same pointer, pairing one retain with one release per port.
        if (context.retain != nullptr && context.info != nullptr)
            context.info = const_cast<void*>(context.retain(context.info));
    }
    ~__CFMachPort()
    {
        if (context.release != nullptr && context.info != nullptr)
            context.release(context.info);
    }
};

namespace pravel::cf {
namespace {

void finalizePort(__CFObject* o) { delete static_cast<__CFMachPort*>(o); }
__CFMachPort* asPort(CFTypeRef cf) { return asMutable<__CFMachPort>(cf, kTypeIDMachPort); }

const void* retainPort(const void* info) { return CFRetain(info); }
void releasePort(const void* info) { CFRelease(info); }

// info is the port itself, which the source keeps alive through retainPort. The callout gets no
// message (NULL and size 0) and the port's own info.
void performPort(void* info)
{
    auto* port = static_cast<__CFMachPort*>(info);
    if (port->valid.load() && port->callout != nullptr)
        port->callout(port, nullptr, 0, port->context.info);
}

} // namespace
} // namespace pravel::cf

extern "C" {

CFTypeID CFMachPortGetTypeID(void) { return kTypeIDMachPort; }

// The allocator is ignored and shouldFreeInfo is always set to false. A NULL context gives a
// zeroed one with no info and no callbacks.
CFMachPortRef CFMachPortCreate(CFAllocatorRef, CFMachPortCallBack callout, CFMachPortContext* context, Boolean* shouldFreeInfo)
{
    if (shouldFreeInfo != nullptr)
        *shouldFreeInfo = false;
    CFMachPortContext ctx {};
    if (context != nullptr)
        ctx = *context;
    return new __CFMachPort(callout, ctx);
}

void CFMachPortGetContext(CFMachPortRef port, CFMachPortContext* context)
{
    if (auto* p = asPort(port); p != nullptr && context != nullptr)
        *context = p->context;
}

void CFMachPortInvalidate(CFMachPortRef port)
{
    auto* p = asPort(port);
    // exchange lets only the first of repeated or concurrent calls go on; later ones return at
    // once.
    if (p == nullptr || !p->valid.exchange(false))
        return;
    CFRunLoopSourceRef source = nullptr;
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        // Taking the source out under the lock means it is released once. The invalidate and
        // release happen after the lock ends, because the source was made with releasePort for
        // this port.
        std::swap(source, p->source);
    }
    if (source != nullptr) {
        CFRunLoopSourceInvalidate(source);
        CFRelease(source);
    }
}

Boolean CFMachPortIsValid(CFMachPortRef port)
{
    auto* p = asPort(port);
    return p != nullptr && p->valid.load();
}

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef, CFMachPortRef port, CFIndex order)
{
    auto* p = asPort(port);
    if (p == nullptr || !p->valid.load())
        return nullptr;
    std::lock_guard<std::mutex> lock(p->mutex);
    // Later calls reuse the first source, so their order argument has no effect. The port keeps
    // the creating reference and each caller gets its own retained one to release.
    if (p->source == nullptr) {
        CFRunLoopSourceContext context {};
        context.info = p;
        context.retain = retainPort;
        context.release = releasePort;
        context.perform = performPort;
        p->source = CFRunLoopSourceCreate(nullptr, order, &context);
    }
    return static_cast<CFRunLoopSourceRef>(const_cast<void*>(CFRetain(p->source)));
}

} // extern "C"

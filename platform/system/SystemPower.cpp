// IOKit system power notifications over a simulated root power domain. Each registration gets its
// own notification port; a message is queued on the port and its run-loop source signalled. The
// port's queue is drained by whoever runs the loop that holds the source: a thread inside
// CFRunLoopRunInMode, or, for the main run loop, the message thread through a posted message.

#include "system/SystemPower.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

struct IONotificationPort
{
    struct Message
    {
        io_object_t notifier;
        natural_t type;
        intptr_t argument;
    };

    std::mutex lock;
    std::deque<Message> queue;
    std::vector<CFRunLoopRef> scheduledOn; // one entry per (loop, mode) the source is in
    CFRunLoopSourceRef source = nullptr;
};

namespace pravel::platform::power
{
namespace
{
constexpr io_service_t rootDomainService = 0x2001;

struct Registration
{
    io_connect_t connection;
    std::shared_ptr<IONotificationPort> port;
    IOServiceInterestCallback callback;
    void* refcon;
};

struct PowerDomain
{
    std::mutex lock;
    std::map<io_object_t, Registration> registrations; // by notifier handle
    std::map<IONotificationPort*, std::shared_ptr<IONotificationPort>> ports;
    std::vector<io_connect_t> openConnections;
    std::vector<PowerChangeAnswer> answers;
    io_object_t nextHandle = 0x3000;
    intptr_t nextNotificationID = 1;
    bool registrationFails = false;

    // Held while a callback runs, so deregistering waits for a callback in flight on another
    // thread; recursive, so a callback may deregister itself.
    std::recursive_mutex delivery;
};

PowerDomain& domain()
{
    static auto* d = new PowerDomain(); // outlives every static that might deregister late
    return *d;
}

void deliverPending (IONotificationPort& port)
{
    auto& d = domain();
    for (;;)
    {
        IONotificationPort::Message message;
        {
            std::lock_guard<std::mutex> lock (port.lock);
            if (port.queue.empty())
                return;
            message = port.queue.front();
            port.queue.pop_front();
        }

        std::lock_guard<std::recursive_mutex> delivering (d.delivery);
        Registration registration;
        {
            std::lock_guard<std::mutex> lock (d.lock);
            auto it = d.registrations.find (message.notifier);
            if (it == d.registrations.end())
                continue; // deregistered after the message was sent
            registration = it->second;
        }
        registration.callback (registration.refcon, rootDomainService, message.type,
                               reinterpret_cast<void*> (message.argument));
    }
}

// The source's info: a weak handle, so a source performed late never touches a destroyed port.
struct SourceInfo
{
    std::weak_ptr<IONotificationPort> port;
};

void performSource (void* info)
{
    if (auto port = static_cast<SourceInfo*> (info)->port.lock())
        deliverPending (*port);
}

void scheduleSource (void* info, CFRunLoopRef loop, CFRunLoopMode)
{
    if (auto port = static_cast<SourceInfo*> (info)->port.lock())
    {
        std::lock_guard<std::mutex> lock (port->lock);
        port->scheduledOn.push_back (loop);
    }
}

void cancelSource (void* info, CFRunLoopRef loop, CFRunLoopMode)
{
    if (auto port = static_cast<SourceInfo*> (info)->port.lock())
    {
        std::lock_guard<std::mutex> lock (port->lock);
        auto it = std::find (port->scheduledOn.begin(), port->scheduledOn.end(), loop);
        if (it != port->scheduledOn.end())
            port->scheduledOn.erase (it);
    }
}

void releaseSourceInfo (const void* info)
{
    delete static_cast<const SourceInfo*> (info);
}

std::shared_ptr<IONotificationPort> makePort()
{
    auto port = std::make_shared<IONotificationPort>();
    CFRunLoopSourceContext context {};
    context.info = new SourceInfo { port };
    context.release = releaseSourceInfo;
    context.schedule = scheduleSource;
    context.cancel = cancelSource;
    context.perform = performSource;
    port->source = CFRunLoopSourceCreate (nullptr, 0, &context);

    auto& d = domain();
    std::lock_guard<std::mutex> lock (d.lock);
    d.ports[port.get()] = port;
    return port;
}

void post (const std::shared_ptr<IONotificationPort>& port, const IONotificationPort::Message& message)
{
    bool onMainLoop = false;
    {
        std::lock_guard<std::mutex> lock (port->lock);
        port->queue.push_back (message);
        onMainLoop = std::find (port->scheduledOn.begin(), port->scheduledOn.end(), CFRunLoopGetMain())
                     != port->scheduledOn.end();
    }
    CFRunLoopSourceSignal (port->source);

    // The main run loop is the framework's message loop; it only runs CF sources while the
    // application waits in CFRunLoopRunInMode, so the port is drained by a posted message too.
    if (onMainLoop)
        juce::MessageManager::callAsync ([weak = std::weak_ptr<IONotificationPort> (port)] {
            if (auto p = weak.lock())
                deliverPending (*p);
        });
}

bool isOpenConnection (PowerDomain& d, io_connect_t connection)
{
    return std::find (d.openConnections.begin(), d.openConnections.end(), connection) != d.openConnections.end();
}

IOReturn answer (io_connect_t connection, intptr_t notificationID, bool allowed)
{
    auto& d = domain();
    std::lock_guard<std::mutex> lock (d.lock);
    if (! isOpenConnection (d, connection))
        return kIOReturnBadArgument;
    d.answers.push_back ({ connection, notificationID, allowed });
    return kIOReturnSuccess;
}
} // namespace

intptr_t sendMessage (natural_t messageType)
{
    auto& d = domain();
    std::vector<std::pair<std::shared_ptr<IONotificationPort>, IONotificationPort::Message>> messages;
    intptr_t id = 0;
    {
        std::lock_guard<std::mutex> lock (d.lock);
        id = d.nextNotificationID++;
        for (auto& [notifier, registration] : d.registrations)
            messages.push_back ({ registration.port, { notifier, messageType, id } });
    }
    for (auto& [port, message] : messages)
        post (port, message);
    return id;
}

void simulateSleep()
{
    sendMessage (kIOMessageCanSystemSleep);
    sendMessage (kIOMessageSystemWillSleep);
}

void simulateWake()
{
    sendMessage (kIOMessageSystemWillPowerOn);
    sendMessage (kIOMessageSystemHasPoweredOn);
}

std::vector<PowerChangeAnswer> answers()
{
    auto& d = domain();
    std::lock_guard<std::mutex> lock (d.lock);
    return d.answers;
}

void clearAnswers()
{
    auto& d = domain();
    std::lock_guard<std::mutex> lock (d.lock);
    d.answers.clear();
}

int registeredClients()
{
    auto& d = domain();
    std::lock_guard<std::mutex> lock (d.lock);
    return (int) d.registrations.size();
}

void setRegistrationFails (bool fails)
{
    auto& d = domain();
    std::lock_guard<std::mutex> lock (d.lock);
    d.registrationFails = fails;
}
} // namespace pravel::platform::power

using namespace pravel::platform::power;

extern "C" {

const mach_port_t kIOMainPortDefault = MACH_PORT_NULL;
const mach_port_t kIOMasterPortDefault = MACH_PORT_NULL;

IONotificationPortRef IONotificationPortCreate (mach_port_t)
{
    return makePort().get();
}

void IONotificationPortDestroy (IONotificationPortRef notify)
{
    auto& d = domain();
    std::shared_ptr<IONotificationPort> port;
    {
        std::lock_guard<std::recursive_mutex> delivering (d.delivery);
        std::lock_guard<std::mutex> lock (d.lock);
        auto it = d.ports.find (notify);
        if (it == d.ports.end())
            return;
        port = it->second;
        d.ports.erase (it);
        for (auto r = d.registrations.begin(); r != d.registrations.end();)
            r = r->second.port == port ? d.registrations.erase (r) : std::next (r);
    }
    CFRunLoopSourceInvalidate (port->source);
    CFRelease (port->source);
    // Posted deliveries hold only weak references; the port goes with the last strong one.
}

CFRunLoopSourceRef IONotificationPortGetRunLoopSource (IONotificationPortRef notify)
{
    auto& d = domain();
    std::lock_guard<std::mutex> lock (d.lock);
    return d.ports.count (notify) > 0 ? notify->source : nullptr;
}

IOReturn IOObjectRelease (io_object_t)
{
    return kIOReturnSuccess;
}

IOReturn IOServiceClose (io_connect_t connect)
{
    auto& d = domain();
    std::lock_guard<std::mutex> lock (d.lock);
    auto it = std::find (d.openConnections.begin(), d.openConnections.end(), connect);
    if (it == d.openConnections.end())
        return kIOReturnBadArgument;
    d.openConnections.erase (it);
    return kIOReturnSuccess;
}

io_connect_t IORegisterForSystemPower (void* refcon, IONotificationPortRef* thePortRef,
                                       IOServiceInterestCallback callback, io_object_t* notifier)
{
    auto& d = domain();
    {
        std::lock_guard<std::mutex> lock (d.lock);
        if (d.registrationFails || thePortRef == nullptr || callback == nullptr || notifier == nullptr)
            return MACH_PORT_NULL;
    }

    auto port = makePort();
    std::lock_guard<std::mutex> lock (d.lock);
    const io_connect_t connection = d.nextHandle++;
    const io_object_t handle = d.nextHandle++;
    d.openConnections.push_back (connection);
    d.registrations[handle] = Registration { connection, port, callback, refcon };
    *thePortRef = port.get();
    *notifier = handle;
    return connection;
}

IOReturn IODeregisterForSystemPower (io_object_t* notifier)
{
    if (notifier == nullptr)
        return kIOReturnBadArgument;

    auto& d = domain();
    std::lock_guard<std::recursive_mutex> delivering (d.delivery);
    std::lock_guard<std::mutex> lock (d.lock);
    return d.registrations.erase (*notifier) > 0 ? kIOReturnSuccess : kIOReturnNotFound;
}

IOReturn IOAllowPowerChange (io_connect_t kernelPort, intptr_t notificationID)
{
    return answer (kernelPort, notificationID, true);
}

IOReturn IOCancelPowerChange (io_connect_t kernelPort, intptr_t notificationID)
{
    return answer (kernelPort, notificationID, false);
}

} // extern "C"

/*
 * Simulates a capture device that keeps a list of audio clients, each with its own state and
 * signal source. When input is read, it mixes every client that is doing IO, at that client's
 * volume, into the client's two routed channels of the interleaved input stream. Clients come from
 * the application descriptions at construction and are added, removed or switched by later calls;
 * each change is followed by a notification to the server. Custom property writes are parsed into
 * a logged message and then applied to matching clients, and reads answer the client list and the
 * custom property info. clientsLock guards the client list, which the IO thread also uses, and
 * messagesLock guards the log.
 */
#include "hal/CaptureDevice.h"

#include <CoreAudio/AudioServerPlugIn.h>

#include <array>
#include <cmath>

namespace pravel::hal
{
namespace
{
// Custom selectors of the device: they are answered by read, settable and write below, and
// clients' comings, goings and IO changes are sent as notifications with them.
constexpr AudioObjectPropertySelector clientAddedList = 'clad', clientRemoved = 'clrm', clientStartedIO = 'csio',
                                      clientStoppedIO = 'csti', clientVolumes = 'apsv', clientRouting = 'rout',
                                      clearBuffers = 'clrb';
// addClient refuses a client once the list holds this many, so the reservation made by both
// constructors is never outgrown.
constexpr size_t maximumClients = 256;
constexpr size_t maximumJackChannels = 64; // channels past these come through JACK at unity

// Copies the shared fields of the capture description into a hardware description for the base
// constructor, marking the device as virtual.
HardwareDeviceDescription asHardware (const CaptureDeviceDescription& d)
{
    HardwareDeviceDescription h;
    h.name = d.name;
    h.uid = d.uid;
    h.manufacturer = "Orbrook";
    h.transportType = kAudioDeviceTransportTypeVirtual;
    h.inputChannels = d.inputChannels;
    h.outputChannels = d.outputChannels;
    h.sampleRates = d.sampleRates;
    h.nominalSampleRate = d.nominalSampleRate;
    h.bufferFrameSize = d.bufferFrameSize;
    h.outputVolume = d.outputVolume;
    return h;
}

// Looks up key in d and converts the value to the requested type. The result is false when the key
// is absent or its value is not a CFNumber, and value is then left unchanged. The key string is
// created and released on each call.
bool numberFrom (CFDictionaryRef d, const char* key, CFNumberType type, void* value)
{
    CFStringRef k = CFStringCreateWithCString (nullptr, key, kCFStringEncodingUTF8);
    auto n = (CFNumberRef) CFDictionaryGetValue (d, k);
    CFRelease (k);
    if (n == nullptr || CFGetTypeID (n) != CFNumberGetTypeID())
        return false;
    CFNumberGetValue (n, type, value);
    return true;
}

// The dictionary retains the number, so the local reference is released at once.
void setNumber (CFMutableDictionaryRef d, CFStringRef key, SInt32 value)
{
    CFNumberRef n = CFNumberCreate (nullptr, kCFNumberSInt32Type, &value);
    CFDictionarySetValue (d, key, n);
    CFRelease (n);
}
} // namespace

// Clients of every application are added in order through addClient, which refuses duplicate
// client ids and anything past the limit and sends a notification for each client added.
CaptureDevice::CaptureDevice (AudioServer& owner, AudioObjectID id, const CaptureDeviceDescription& description,
                              const std::vector<ApplicationDescription>& applications)
    : HardwareDevice (owner, id, asHardware (description))
{
    clientList.reserve (maximumClients); // the IO thread never waits for a reallocation
    for (auto& app : applications)
        for (auto& client : app.audioClients)
            addClient (app.processID, app.bundleID, client);
}

// The client list is copied under the original's lock, so the copy cannot catch the original
// mid-change. The JACK bridge and the message log are not copied.
CaptureDevice::CaptureDevice (AudioServer& owner, AudioObjectID id, CaptureDevice& original)
    : HardwareDevice (owner, id, original.description())
{
    clientList.reserve (maximumClients);
    std::lock_guard<std::mutex> guard (original.clientsLock);
    clientList = original.clientList;
}

void CaptureDevice::setJackBridge (std::shared_ptr<JackBridge> bridge)
{
    // The bridge is swapped while the device's IO is halted, so readInput never sees it
    // mid-change; jackStreamChannels holds a single entry, the device's input channel count.
    IOEngine::withDeviceHalted (this, [&] {
        jackBridge = std::move (bridge);
        jackStreamChannels = { channelCount (true) };
    });
}

// Returns copies taken under the lock, so callers can walk them without holding clientsLock.
std::vector<CaptureDevice::ClientState> CaptureDevice::clients()
{
    std::lock_guard<std::mutex> guard (clientsLock);
    std::vector<ClientState> states;
    for (auto& c : clientList)
        states.push_back (c.state);
    return states;
}

bool CaptureDevice::addClient (pid_t processID, const std::string& bundleID, const AudioClientDescription& client)
{
    // A new client starts at volume 1, routed to channels inputs-2 and inputs-1: with 20 inputs
    // that is 18 and 19, and with 0 or 1 input both become 0.
    const auto inputs = (SInt32) channelCount (true);
    Client entry { { client.clientID, processID, bundleID, client.doingIO, 1.0f, std::max (0, inputs - 2),
                     std::max (0, inputs - 1), client.throughJack },
                   SignalSource (client.signal) };
    {
        std::lock_guard<std::mutex> guard (clientsLock);
        // A full list or a client id already present is refused before anything is notified.
        if (clientList.size() >= maximumClients
            || std::any_of (clientList.begin(), clientList.end(),
                            [&] (const Client& c) { return c.state.clientID == client.clientID; }))
            return false;
        clientList.push_back (std::move (entry));
    }
    // Notifications are sent after the lock is released, and a started notification follows only
    // when the client is already doing IO.
    server.notify (objectID(), clientAddedList);
    if (client.doingIO)
        server.notify (objectID(), clientStartedIO);
    return true;
}

bool CaptureDevice::removeClient (UInt32 clientID)
{
    {
        std::lock_guard<std::mutex> guard (clientsLock);
        auto found = std::find_if (clientList.begin(), clientList.end(),
                                   [&] (const Client& c) { return c.state.clientID == clientID; });
        if (found == clientList.end())
            return false;
        clientList.erase (found);
    }
    server.notify (objectID(), clientRemoved);
    return true;
}

void CaptureDevice::removeClientsOf (pid_t processID)
{
    // Collects the ids from a snapshot first and then removes each through removeClient, which
    // takes the lock and sends one notification per client.
    std::vector<UInt32> ids;
    for (auto& c : clients())
        if (c.processID == processID)
            ids.push_back (c.clientID);
    for (auto id : ids)
        removeClient (id);
}

bool CaptureDevice::setClientDoingIO (UInt32 clientID, bool doingIO)
{
    {
        std::lock_guard<std::mutex> guard (clientsLock);
        auto found = std::find_if (clientList.begin(), clientList.end(),
                                   [&] (const Client& c) { return c.state.clientID == clientID; });
        if (found == clientList.end())
            return false;
        // An unchanged state answers true without a notification, so repeated calls send no
        // duplicate started or stopped notification.
        if (found->state.doingIO == doingIO)
            return true;
        found->state.doingIO = doingIO;
    }
    server.notify (objectID(), doingIO ? clientStartedIO : clientStoppedIO);
    return true;
}

void CaptureDevice::readInput (const IOCycle& cycle, float* const* streams)
{
    // Only the first stream is written. It is interleaved with signals.size() channels, so addTo
    // starts at out + channel with a stride of channels.
    float* out = streams[0];
    if (out == nullptr)
        return;
    const auto channels = (SInt32) signals.size();
    const double rate = ioRate;
    std::lock_guard<std::mutex> guard (clientsLock);
    // JACK's channels at the volume of the client routed to them; the parking pair at unity.
    std::array<float, maximumJackChannels> gains;
    gains.fill (1.0f);
    // The last two channels form the parking pair, which stays at gain 1. With 20 channels,
    // parking is 18, so only JACK channels 0 to 17 take client volumes.
    const SInt32 parking = channels - 2;
    for (auto& c : clientList)
    {
        if (c.state.throughJack)
        {
            // A JACK client sets its channels to its volume, or to 0 when it is not doing IO; a
            // later client on the same channel overrides an earlier one.
            for (SInt32 channel : { c.state.firstChannel, c.state.secondChannel })
                if (channel >= 0 && channel < std::min<SInt32> (parking, (SInt32) gains.size()))
                    gains[(size_t) channel] = c.state.doingIO ? c.state.volume : 0.0f;
            continue;
        }
        // Clients that are not doing IO or are at volume 0 add nothing, and routed channels
        // outside 0 to channels-1 are skipped, so such a route stays silent.
        if (! c.state.doingIO || c.state.volume <= 0.0f)
            continue;
        for (SInt32 channel : { c.state.firstChannel, c.state.secondChannel })
            if (channel >= 0 && channel < channels)
                c.signal.addTo (out + channel, (UInt32) channels, cycle.frames, (SInt64) cycle.inputTime, rate,
                                c.state.volume);
    }
    // JACK input is added after the rendered clients, scaled per channel by gains.
    if (jackBridge != nullptr)
        jackBridge->addFromJack (cycle, streams, jackStreamChannels, gains.data(), (UInt32) gains.size());
}

//==================================================================================================

CFArrayRef CaptureDevice::copyClientList()
{
    // Builds one dictionary per client snapshot with the keys cid, pid, bid and sio; bid is left
    // out when the string cannot be created. The caller owns the returned array.
    CFMutableArrayRef list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    for (auto& c : clients())
    {
        CFMutableDictionaryRef d = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
        setNumber (d, CFSTR ("cid"), (SInt32) c.clientID);
        setNumber (d, CFSTR ("pid"), (SInt32) c.processID);
        CFStringRef bundle = CFStringCreateWithCString (nullptr, c.bundleID.c_str(), kCFStringEncodingUTF8);
        if (bundle != nullptr)
        {
            CFDictionarySetValue (d, CFSTR ("bid"), bundle);
            CFRelease (bundle);
        }
        CFDictionarySetValue (d, CFSTR ("sio"), c.doingIO ? kCFBooleanTrue : kCFBooleanFalse);
        CFArrayAppendValue (list, d);
        CFRelease (d);
    }
    return list;
}

OSStatus CaptureDevice::read (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                              PropertyReply& reply)
{
    switch (address.mSelector)
    {
        case clientAddedList: return reply.cfObject ([this] { return (CFTypeRef) copyClientList(); });
        case clientVolumes:
        case clientRouting:
        case clearBuffers:
            // Messages the device takes but does not answer.
            if (reply.measuring())
                return reply.scalar<CFTypeRef> (nullptr);
            return kAudioHardwareIllegalOperationError;
        case kAudioObjectPropertyCustomPropertyInfoList:
        {
            std::vector<AudioServerPlugInCustomPropertyInfo> infos;
            // Each custom selector is declared as carrying a property list and taking no
            // qualifier.
            for (auto s : { clientAddedList, clientVolumes, clientRouting, clearBuffers })
                infos.push_back ({ s, kAudioServerPlugInCustomPropertyDataTypeCFPropertyList,
                                   kAudioServerPlugInCustomPropertyDataTypeNone });
            return reply.list (infos.data(), infos.size());
        }
        default: return HardwareDevice::read (address, qualifierSize, qualifier, reply);
    }
}

// Only the three message selectors can be written; the client list and the info list are
// read-only.
bool CaptureDevice::settable (const AudioObjectPropertyAddress& address)
{
    switch (address.mSelector)
    {
        case clientVolumes:
        case clientRouting:
        case clearBuffers: return true;
        case clientAddedList:
        case kAudioObjectPropertyCustomPropertyInfoList: return false;
        default: return HardwareDevice::settable (address);
    }
}

OSStatus CaptureDevice::write (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                               UInt32 size, const void* data)
{
    switch (address.mSelector)
    {
        case clientVolumes:
        case clientRouting:
        case clearBuffers:
        {
            // The data is a single CFArrayRef passed by address. Data that is too small, null data
            // or a non-array is refused before anything is logged.
            if (size < sizeof (CFArrayRef))
                return kAudioHardwareBadPropertySizeError;
            if (data == nullptr)
                return kAudioHardwareIllegalOperationError;
            auto elements = *static_cast<const CFArrayRef*> (data);
            if (elements == nullptr || CFGetTypeID (elements) != CFArrayGetTypeID())
                return kAudioHardwareIllegalOperationError;
            return applyMessage (address.mSelector, elements);
        }
        default: return HardwareDevice::write (address, qualifierSize, qualifier, size, data);
    }
}

std::vector<CaptureDevice::Message> CaptureDevice::messages()
{
    std::lock_guard<std::mutex> guard (messagesLock);
    return messageLog;
}

void CaptureDevice::clearMessages()
{
    std::lock_guard<std::mutex> guard (messagesLock);
    messageLog.clear();
}

OSStatus CaptureDevice::applyMessage (AudioObjectPropertySelector selector, CFArrayRef elements)
{
    {
        // Every array element gets a log entry, even when it is not a dictionary, so logged
        // indexes match the array's. Only number values of the four keys are kept, as doubles.
        Message message { selector, {} };
        for (CFIndex i = 0; i < CFArrayGetCount (elements); ++i)
        {
            auto& values = message.elements.emplace_back();
            auto d = (CFDictionaryRef) CFArrayGetValueAtIndex (elements, i);
            if (d == nullptr || CFGetTypeID (d) != CFDictionaryGetTypeID())
                continue;
            for (const char* key : { "cid", "vol", "rt1", "rt2" })
            {
                double value = 0;
                if (numberFrom (d, key, kCFNumberDoubleType, &value))
                    values[key] = value;
            }
        }
        std::lock_guard<std::mutex> guard (messagesLock);
        messageLog.push_back (std::move (message));
    }


    // clearBuffers is logged but changes nothing, because the device holds no buffered audio.
    if (selector == clearBuffers)
        return kAudioHardwareNoError;

    applyToClients (selector, elements);
    // Only routing is announced; volume changes take effect at the next mix without a
    // notification.
    if (selector == clientRouting)
        server.notify (objectID(), clientRouting);
    return kAudioHardwareNoError;
}

void CaptureDevice::applyToClients (AudioObjectPropertySelector selector, CFArrayRef elements)
{
    // The whole message is applied under one lock, so the IO thread mixes either before all of it
    // or after all of it.
    std::lock_guard<std::mutex> guard (clientsLock);
    for (CFIndex i = 0; i < CFArrayGetCount (elements); ++i)
    {
        auto d = (CFDictionaryRef) CFArrayGetValueAtIndex (elements, i);
        if (d == nullptr || CFGetTypeID (d) != CFDictionaryGetTypeID())
            continue;
        SInt32 cid = 0;
        if (! numberFrom (d, "cid", kCFNumberSInt32Type, &cid))
            continue;
        auto found = std::find_if (clientList.begin(), clientList.end(),
                                   [&] (const Client& c) { return (SInt32) c.state.clientID == cid; });
        if (found == clientList.end())
            continue;

        if (selector == clientVolumes)
        {
            Float32 volume = 0;
            // Non-finite volumes are ignored, and finite ones are held to the range 0 to 4: 7.5
            // becomes 4 and -1 becomes 0.
            if (numberFrom (d, "vol", kCFNumberFloat32Type, &volume) && std::isfinite (volume))
                found->state.volume = std::clamp (volume, 0.0f, 4.0f);
        }
        else
        {
            SInt32 first = 0, second = 0;
            // Routing changes only when both rt1 and rt2 are present. The values are not
            // range-checked here; readInput skips channels outside the device.
            if (numberFrom (d, "rt1", kCFNumberSInt32Type, &first) && numberFrom (d, "rt2", kCFNumberSInt32Type, &second))
            {
                found->state.firstChannel = first;
                found->state.secondChannel = second;
            }
        }
    }
}

} // namespace pravel::hal

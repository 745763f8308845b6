#include "hal/AggregateDevice.h"

#include <cstddef>

namespace pravel::hal
{
namespace
{
std::atomic<UInt64> publicationDelay { 0 };
std::atomic<int> publicationsPending { 0 };

AudioObjectPropertyAddress globalAddress (AudioObjectPropertySelector selector)
{
    return { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
}
} // namespace

void setAggregatePublicationDelay (UInt64 ticks)
{
    publicationDelay = ticks;
}

UInt64 aggregatePublicationDelay()
{
    return publicationDelay;
}

void aggregatePublicationScheduled() { ++publicationsPending; }
void aggregatePublicationDone() { --publicationsPending; }
int aggregatePublicationsPending() { return publicationsPending.load(); }

//==================================================================================================

SubDevice::SubDevice (AudioServer& owner, AudioObjectID id, AudioObjectID aggregate, std::string memberUID)
    : Simulated<HalObject> (id), server (owner), owner (aggregate), uid (std::move (memberUID))
{
}

OSStatus SubDevice::read (const AudioObjectPropertyAddress& address, UInt32, const void*, PropertyReply& reply)
{
    switch (address.mSelector)
    {
        case kAudioDevicePropertyDeviceUID: return reply.cfString (uid);
        case kAudioObjectPropertyName:
        {
            std::string name = uid;
            if (auto device = server.findDevice (server.deviceForUID (uid)))
                name = device->deviceName();
            return reply.cfString (name);
        }
        case kAudioSubDevicePropertyDriftCompensation: return reply.scalar<UInt32> (drift);
        case kAudioSubDevicePropertyDriftCompensationQuality: return reply.scalar<UInt32> (quality);
        default: return readCommon (address, kAudioDeviceClassID, owner, reply);
    }
}

bool SubDevice::settable (const AudioObjectPropertyAddress& address)
{
    return address.mSelector == kAudioSubDevicePropertyDriftCompensation
        || address.mSelector == kAudioSubDevicePropertyDriftCompensationQuality;
}

OSStatus SubDevice::write (const AudioObjectPropertyAddress& address, UInt32, const void*, UInt32 size, const void* data)
{
    UInt32 value = 0;
    if (const OSStatus status = readValue (size, data, value))
        return status;
    auto& slot = address.mSelector == kAudioSubDevicePropertyDriftCompensation ? drift : quality;
    if (address.mSelector == kAudioSubDevicePropertyDriftCompensation)
        value = value != 0 ? 1 : 0;
    if (slot.exchange (value) != value)
        server.notify (objectID(), address.mSelector);
    return kAudioHardwareNoError;
}

//==================================================================================================

AggregateDevice::AggregateDevice (AudioServer& owner, AudioObjectID id, std::string deviceUID, std::string deviceName,
                                  bool isStacked, bool privateToProcess)
    : Simulated<DeviceObject> (id), server (owner), uid (std::move (deviceUID)), name (std::move (deviceName)),
      stacked (isStacked), isPrivate (privateToProcess)
{
    engine = std::make_unique<IOEngine> (server, id, [this] { return layout(); });
}

void AggregateDevice::publish()
{
    if (published.exchange (true))
        return;
    server.deviceListMayHaveChanged();
}

std::vector<std::shared_ptr<SubDevice>> AggregateDevice::subDevices()
{
    std::lock_guard<std::mutex> guard (lock);
    return subs;
}

std::vector<AggregateDevice::Member> AggregateDevice::presentMembers()
{
    std::vector<std::string> uids;
    {
        std::lock_guard<std::mutex> guard (lock);
        uids = fullList;
    }
    std::vector<Member> members;
    for (auto& u : uids)
        if (auto device = server.findDevice (server.deviceForUID (u)))
            if (! device->isAggregate() && device->ioEndpoint() != nullptr)
                members.push_back ({ u, device });
    return members;
}

std::shared_ptr<DeviceObject> AggregateDevice::clockDevice()
{
    const auto members = presentMembers();
    if (members.empty())
        return nullptr;
    std::string main;
    {
        std::lock_guard<std::mutex> guard (lock);
        main = mainUID;
    }
    for (auto& m : members)
        if (m.uid == main)
            return m.device;
    return members.front().device;
}

IOLayout AggregateDevice::layout()
{
    IOLayout l;
    l.frames = bufferFrames;
    const auto members = presentMembers();
    const auto clock = clockDevice();
    for (auto& m : members)
    {
        if (m.device == clock)
            l.clock = l.members.size();
        l.members.push_back ({ m.device, m.device->ioEndpoint() });
    }
    return l;
}

UInt32 AggregateDevice::channelCount (bool input)
{
    UInt32 channels = 0;
    for (auto& m : presentMembers())
        channels += m.device->channelCount (input);
    return channels;
}

bool AggregateDevice::canBeDefault (bool input)
{
    return ! isPrivate && channelCount (input) > 0;
}

void AggregateDevice::deviceRemoved()
{
    engine->shutdown();
    std::vector<std::shared_ptr<SubDevice>> gone;
    {
        std::lock_guard<std::mutex> guard (lock);
        gone.swap (subs);
    }
    for (auto& s : gone)
        server.removeObject (s->objectID());
}

void AggregateDevice::devicesChanged()
{
    std::vector<AudioObjectID> present;
    for (auto& m : presentMembers())
        present.push_back (m.device->objectID());
    {
        std::lock_guard<std::mutex> guard (lock);
        if (present == lastPresent)
            return;
        lastPresent = present;
    }
    engine->reconfigure();
    server.notify (objectID(), { { kAudioAggregateDevicePropertyActiveSubDeviceList, kAudioObjectPropertyScopeGlobal, 0 },
                                 { kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput, 0 },
                                 { kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput, 0 },
                                 { kAudioDevicePropertyDeviceHasChanged, kAudioObjectPropertyScopeGlobal, 0 } });
}

void AggregateDevice::setSubDeviceList (std::vector<std::string> uids)
{
    std::vector<std::shared_ptr<SubDevice>> made, gone;
    for (auto& u : uids)
        made.push_back (std::make_shared<SubDevice> (server, AudioServer::newObjectID(), objectID(), u));
    {
        std::lock_guard<std::mutex> guard (lock);
        fullList = std::move (uids);
        gone.swap (subs);
        subs = made;
        lastPresent.clear();
    }
    for (auto& s : gone)
        server.removeObject (s->objectID());
    for (auto& s : made)
        server.addObject (s);

    engine->reconfigure();
    devicesChanged();
    server.notify (objectID(), { { kAudioAggregateDevicePropertyFullSubDeviceList, kAudioObjectPropertyScopeGlobal, 0 },
                                 { kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, 0 } });
}

//==================================================================================================

OSStatus AggregateDevice::read (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                                PropertyReply& reply)
{
    const bool scoped = isIOScope (address.mScope);
    const bool input = address.mScope == kAudioObjectPropertyScopeInput;

    switch (address.mSelector)
    {
        case kAudioObjectPropertyName: return reply.cfString (name);
        case kAudioDevicePropertyDeviceName: return reply.cString (name);
        case kAudioDevicePropertyDeviceUID: return reply.cfString (uid);
        case kAudioDevicePropertyModelUID: return reply.cfString ("com.pravel.simulated.aggregate");
        case kAudioObjectPropertyManufacturer: return reply.cfString ("Simulated Audio");
        case kAudioDevicePropertyTransportType: return reply.scalar<UInt32> (kAudioDeviceTransportTypeAggregate);
        case kAudioDevicePropertyDeviceIsAlive: return reply.scalar<UInt32> (1);
        case kAudioDevicePropertyDeviceIsRunning: return reply.scalar<UInt32> (isRunning() ? 1 : 0);
        case kAudioDevicePropertyIsHidden: return reply.scalar<UInt32> (0);
        case kAudioDevicePropertyClockDomain: return reply.scalar<UInt32> (0);
        case kAudioDevicePropertyBufferFrameSize: return reply.scalar<UInt32> (bufferFrames);
        case kAudioDevicePropertyBufferFrameSizeRange: return reply.scalar (AudioValueRange { 16.0, 4096.0 });

        case kAudioDevicePropertyNominalSampleRate:
        case kAudioDevicePropertyAvailableNominalSampleRates:
        {
            // The clock's rates; an aggregate without members has none.
            auto clock = clockDevice();
            const auto a = globalAddress (address.mSelector);
            if (clock == nullptr)
                return address.mSelector == kAudioDevicePropertyNominalSampleRate ? reply.scalar<Float64> (0)
                                                                                  : reply.emptyList();
            UInt32 size = 0;
            if (reply.measuring())
            {
                const OSStatus status = clock->getPropertyDataSize (a, 0, nullptr, size);
                reply.setSize (size);
                return status;
            }
            size = reply.capacity();
            const OSStatus status = clock->getPropertyData (a, 0, nullptr, size, reply.destination());
            reply.setSize (size);
            return status;
        }

        case kAudioAggregateDevicePropertyFullSubDeviceList:
            return reply.cfObject ([this] {
                std::lock_guard<std::mutex> guard (lock);
                CFMutableArrayRef list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
                for (auto& u : fullList)
                {
                    CFStringRef text = CFStringCreateWithCString (nullptr, u.c_str(), kCFStringEncodingUTF8);
                    CFArrayAppendValue (list, text);
                    CFRelease (text);
                }
                return (CFTypeRef) list;
            });

        case kAudioAggregateDevicePropertyActiveSubDeviceList:
        {
            std::vector<AudioObjectID> ids;
            for (auto& m : presentMembers())
                ids.push_back (m.device->objectID());
            return reply.list (ids.data(), ids.size());
        }

        case kAudioAggregateDevicePropertyMainSubDevice:
        {
            std::string main;
            {
                std::lock_guard<std::mutex> guard (lock);
                main = ! mainUID.empty() ? mainUID : (fullList.empty() ? std::string() : fullList.front());
            }
            return reply.cfString (main);
        }

        case kAudioObjectPropertyOwnedObjects:
        {
            // A qualifier is a list of classes; sub-devices are owned objects of class 'asub'.
            bool wanted = true;
            if (qualifierSize >= sizeof (AudioClassID) && qualifier != nullptr)
            {
                wanted = false;
                const auto* classes = static_cast<const AudioClassID*> (qualifier);
                for (UInt32 i = 0; i < qualifierSize / sizeof (AudioClassID); ++i)
                    wanted = wanted || classes[i] == kAudioSubDeviceClassID || classes[i] == kAudioDeviceClassID
                          || classes[i] == kAudioObjectClassID || classes[i] == kAudioObjectClassIDWildcard;
            }
            std::vector<AudioObjectID> ids;
            if (wanted)
                for (auto& s : subDevices())
                    ids.push_back (s->objectID());
            return reply.list (ids.data(), ids.size());
        }

        case kAudioDevicePropertyIOProcStreamUsage:
        {
            if (! scoped)
                return kAudioHardwareUnknownPropertyError;
            return engine->replyStreamUsage (address.mScope, reply);
        }

        default: break;
    }

    if (scoped)
    {
        switch (address.mSelector)
        {
            case kAudioDevicePropertyStreamConfiguration:
            {
                std::vector<UInt32> streams;
                for (auto& m : presentMembers())
                    for (auto c : m.device->ioEndpoint()->ioStreams (input))
                        streams.push_back (c);
                std::vector<unsigned char> storage (offsetof (AudioBufferList, mBuffers)
                                                    + std::max<size_t> (1, streams.size()) * sizeof (AudioBuffer));
                auto* list = reinterpret_cast<AudioBufferList*> (storage.data());
                list->mNumberBuffers = (UInt32) streams.size();
                for (size_t i = 0; i < streams.size(); ++i)
                    list->mBuffers[i] = { streams[i], 0, nullptr };
                return reply.block (storage.data(),
                                    (UInt32) (offsetof (AudioBufferList, mBuffers) + streams.size() * sizeof (AudioBuffer)));
            }
            case kAudioDevicePropertyLatency:
            case kAudioDevicePropertySafetyOffset: return reply.scalar<UInt32> (0);
            case kAudioDevicePropertyDeviceCanBeDefaultDevice:
            case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice: return reply.scalar<UInt32> (canBeDefault (input) ? 1 : 0);
            default: break;
        }
    }

    return readCommon (address, kAudioDeviceClassID, kAudioObjectSystemObject, reply);
}

bool AggregateDevice::settable (const AudioObjectPropertyAddress& address)
{
    switch (address.mSelector)
    {
        case kAudioAggregateDevicePropertyFullSubDeviceList:
        case kAudioAggregateDevicePropertyMainSubDevice:
        case kAudioDevicePropertyNominalSampleRate:
        case kAudioDevicePropertyBufferFrameSize:
        case kAudioDevicePropertyIOProcStreamUsage: return true;
        default: return false;
    }
}

OSStatus AggregateDevice::write (const AudioObjectPropertyAddress& address, UInt32, const void*, UInt32 size,
                                 const void* data)
{
    switch (address.mSelector)
    {
        case kAudioAggregateDevicePropertyFullSubDeviceList:
        {
            CFArrayRef list = nullptr;
            if (const OSStatus status = readValue (size, data, list))
                return status;
            if (list == nullptr || CFGetTypeID (list) != CFArrayGetTypeID())
                return kAudioHardwareIllegalOperationError;
            std::vector<std::string> uids;
            for (CFIndex i = 0; i < CFArrayGetCount (list); ++i)
            {
                auto text = (CFStringRef) CFArrayGetValueAtIndex (list, i);
                if (text == nullptr || CFGetTypeID (text) != CFStringGetTypeID())
                    return kAudioHardwareIllegalOperationError;
                uids.push_back (stringFromCF (text));
            }
            setSubDeviceList (std::move (uids));
            return kAudioHardwareNoError;
        }

        case kAudioAggregateDevicePropertyMainSubDevice:
        {
            CFStringRef text = nullptr;
            if (const OSStatus status = readValue (size, data, text))
                return status;
            if (text == nullptr || CFGetTypeID (text) != CFStringGetTypeID())
                return kAudioHardwareIllegalOperationError;
            {
                std::lock_guard<std::mutex> guard (lock);
                mainUID = stringFromCF (text);
            }
            engine->reconfigure(); // the cycles follow the new clock
            server.notify (objectID(), kAudioAggregateDevicePropertyMainSubDevice);
            return kAudioHardwareNoError;
        }

        case kAudioDevicePropertyNominalSampleRate:
        {
            Float64 rate = 0;
            if (const OSStatus status = readValue (size, data, rate))
                return status;
            auto clock = clockDevice();
            if (clock == nullptr)
                return kAudioHardwareIllegalOperationError;
            // Every member takes the rate; the clock's answer is the aggregate's.
            OSStatus result = kAudioHardwareNoError;
            IOEngine::withDeviceHalted (this, [&] {
                const auto a = globalAddress (kAudioDevicePropertyNominalSampleRate);
                for (auto& m : presentMembers())
                {
                    const OSStatus status = m.device->setPropertyData (a, 0, nullptr, sizeof rate, &rate);
                    if (m.device == clock)
                        result = status;
                }
            });
            if (result == kAudioHardwareNoError)
                server.notify (objectID(), kAudioDevicePropertyNominalSampleRate);
            return result;
        }

        case kAudioDevicePropertyBufferFrameSize:
            return IOEngine::writeBufferFrameSize (this, bufferFrames, server, size, data);

        case kAudioDevicePropertyIOProcStreamUsage: return engine->writeStreamUsage (address.mScope, size, data);

        default: return kAudioHardwareIllegalOperationError;
    }
}
} // namespace pravel::hal

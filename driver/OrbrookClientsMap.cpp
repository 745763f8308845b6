#include "OrbrookClientsMap.h"

#include <cstdio>
#include <stdexcept>

namespace
{
void reportOutOfRange (const std::out_of_range& e)
{
    std::fprintf (stderr, "Out of Range error: %s\n", e.what());
}

void addNumber (CFMutableDictionaryRef dict, CFStringRef key, CFNumberType type, const void* value)
{
    if (CFNumberRef number = CFNumberCreate (kCFAllocatorDefault, type, value))
    {
        CFDictionarySetValue (dict, key, number);
        CFRelease (number);
    }
}
} // namespace

OrbrookClient::OrbrookClient (const AudioServerPlugInClientInfo& info)
    : clientId (info.mClientID), processId (info.mProcessID), bundleId (info.mBundleID)
{
    if (bundleId != nullptr)
        CFRetain (bundleId);
}

OrbrookClient::OrbrookClient (const OrbrookClient& other)
    : clientId (other.clientId), processId (other.processId), bundleId (other.bundleId), volume (other.volume),
      previousVolume (other.previousVolume), doingIO (other.doingIO), meter (other.meter),
      routing { other.routing[0], other.routing[1] }
{
    if (bundleId != nullptr)
        CFRetain (bundleId);
}

OrbrookClient& OrbrookClient::operator= (const OrbrookClient& other)
{
    if (this != &other)
    {
        if (other.bundleId != nullptr)
            CFRetain (other.bundleId);
        if (bundleId != nullptr)
            CFRelease (bundleId);
        clientId = other.clientId;
        processId = other.processId;
        bundleId = other.bundleId;
        volume = other.volume;
        previousVolume = other.previousVolume;
        doingIO = other.doingIO;
        meter = other.meter;
        routing[0] = other.routing[0];
        routing[1] = other.routing[1];
    }
    return *this;
}

OrbrookClient::~OrbrookClient()
{
    if (bundleId != nullptr)
        CFRelease (bundleId);
}

void OrbrookClientsMap::addClient (const OrbrookClient& client)
{
    clients[client.clientId] = client;
}

void OrbrookClientsMap::removeClient (UInt32 clientId)
{
    clients.erase (clientId);
}

void OrbrookClientsMap::setApplicationVolume (UInt32 clientId, Float32 volume)
{
    try
    {
        auto& client = clients.at (clientId);
        client.previousVolume = client.volume;
        client.volume = volume;
    }
    catch (const std::out_of_range& e)
    {
        reportOutOfRange (e);
    }
}

void OrbrookClientsMap::setApplicationPreviousVolume (UInt32 clientId, Float32 volume)
{
    try
    {
        clients.at (clientId).previousVolume = volume;
    }
    catch (const std::out_of_range& e)
    {
        reportOutOfRange (e);
    }
}

void OrbrookClientsMap::setApplicationRouting (UInt32 clientId, const UInt32 (&routing)[2])
{
    try
    {
        auto& client = clients.at (clientId);
        client.routing[0] = routing[0];
        client.routing[1] = routing[1];
    }
    catch (const std::out_of_range& e)
    {
        reportOutOfRange (e);
    }
}

void OrbrookClientsMap::setApplicationMeter (UInt32 clientId, Float32 value)
{
    try
    {
        clients.at (clientId).meter = value;
    }
    catch (const std::out_of_range& e)
    {
        reportOutOfRange (e);
    }
}

void OrbrookClientsMap::startIO (UInt32 clientId)
{
    try
    {
        clients.at (clientId).doingIO = true;
    }
    catch (const std::out_of_range& e)
    {
        reportOutOfRange (e);
    }
}

void OrbrookClientsMap::stopIO (UInt32 clientId)
{
    try
    {
        clients.at (clientId).doingIO = false;
    }
    catch (const std::out_of_range& e)
    {
        reportOutOfRange (e);
    }
}

OSStatus OrbrookClientsMap::getApplicationVolumeAndRouting (UInt32 clientId, Float32& volume, Float32& previousVolume,
                                                            UInt32 (&routing)[2]) const
{
    try
    {
        const auto& client = clients.at (clientId);
        volume = client.volume;
        previousVolume = client.previousVolume;
        routing[0] = client.routing[0];
        routing[1] = client.routing[1];
        return kAudioHardwareNoError;
    }
    catch (const std::out_of_range& e)
    {
        reportOutOfRange (e);
        return kAudioHardwareBadObjectError;
    }
}

bool OrbrookClientsMap::getClient (const OrbrookClientsMap& map, UInt32 clientId, OrbrookClient& client)
{
    auto it = map.clients.find (clientId);
    if (it == map.clients.end())
        return false;
    client = it->second;
    return true;
}

CFArrayRef OrbrookClientsMap::getClientsMapAsCACFArray() const
{
    CFMutableArrayRef array = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (const auto& [id, client] : clients)
    {
        CFMutableDictionaryRef dict = CFDictionaryCreateMutable (kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
        const SInt32 cid = (SInt32) client.clientId;
        addNumber (dict, CFSTR ("cid"), kCFNumberSInt32Type, &cid);
        addNumber (dict, CFSTR ("pid"), kCFNumberSInt32Type, &client.processId);
        if (client.bundleId != nullptr)
            CFDictionarySetValue (dict, CFSTR ("bid"), client.bundleId);
        CFDictionarySetValue (dict, CFSTR ("sio"), client.doingIO ? kCFBooleanTrue : kCFBooleanFalse);
        addNumber (dict, CFSTR ("vol"), kCFNumberFloat32Type, &client.volume);
        CFArrayAppendValue (array, dict);
        CFRelease (dict);
    }
    return array;
}

CFArrayRef OrbrookClientsMap::getClientsMapMetersAsCACFArray() const
{
    CFMutableArrayRef array = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (const auto& [id, client] : clients)
    {
        CFMutableDictionaryRef dict = CFDictionaryCreateMutable (kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
        const SInt32 cid = (SInt32) client.clientId;
        addNumber (dict, CFSTR ("cid"), kCFNumberSInt32Type, &cid);
        addNumber (dict, CFSTR ("mtr"), kCFNumberFloat32Type, &client.meter);
        CFArrayAppendValue (array, dict);
        CFRelease (dict);
    }
    return array;
}

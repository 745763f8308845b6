/*
 * Keeps the audio server plug-in's clients in a map keyed by client id. Each client holds its
 * process and bundle ids, a volume with the value it replaced, a two-entry routing, a meter and an
 * I/O flag, and it holds its own retain on the bundle id CFString. addClient stores a copy that
 * replaces any entry with the same id, and removeClient erases one. Every setter finds its client
 * through at(), so an unknown id is printed to stderr and changes nothing instead of inserting a
 * default client. Two exporters build CFArrays of dictionaries in ascending id order, which the
 * caller owns.
 */
#include "OrbrookClientsMap.h"

#include <cstdio>
#include <stdexcept>

namespace
{
void reportOutOfRange (const std::out_of_range& e)
{
    std::fprintf (stderr, "Out of Range error: %s\n", e.what());
}

// Runs change on the client with this id; an unknown id is reported and changes nothing.
template <typename Change>
void changeClient (std::map<UInt32, OrbrookClient>& clients, UInt32 clientId, Change&& change)
{
    try
    {
        // at() throws on a missing id instead of inserting one, which is what makes an unknown id
        // a no-op.
        change (clients.at (clientId));
    }
    catch (const std::out_of_range& e)
    {
        reportOutOfRange (e);
    }
}

void addNumber (CFMutableDictionaryRef dict, CFStringRef key, CFNumberType type, const void* value)
{
    // If the number cannot be created, the key is left out. Otherwise the dictionary retains the
    // number and this reference is dropped.
    if (CFNumberRef number = CFNumberCreate (kCFAllocatorDefault, type, value))
    {
        CFDictionarySetValue (dict, key, number);
        CFRelease (number);
    }
}

// A new array with one dictionary a client, each starting with its "cid" and completed by fill (dict, client).
template <typename Fill>
CFArrayRef copyClientsArray (const std::map<UInt32, OrbrookClient>& clients, Fill&& fill)
{
    // The array retains each dictionary appended to it, so each dictionary's own reference is
    // released after the append. The returned array has to be released by the caller.
    CFMutableArrayRef array = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (const auto& [id, client] : clients)
    {
        CFMutableDictionaryRef dict = CFDictionaryCreateMutable (kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
        // The id is exported as a signed 32-bit value, so an id of 2^31 would appear as
        // -2147483648.
        const SInt32 cid = (SInt32) client.clientId;
        addNumber (dict, CFSTR ("cid"), kCFNumberSInt32Type, &cid);
        fill (dict, client);
        CFArrayAppendValue (array, dict);
        CFRelease (dict);
    }
    return array;
}
} // namespace

// Takes its own reference on the bundle id, which the destructor balances.
OrbrookClient::OrbrookClient (const AudioServerPlugInClientInfo& info)
    : clientId (info.mClientID), processId (info.mProcessID), bundleId (info.mBundleID)
{
    if (bundleId != nullptr)
        CFRetain (bundleId);
}

// The copy shares the same CFString and retains it, so each object releases it exactly once.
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
        // Retaining before releasing matters when both clients share one bundle id that this
        // client alone keeps alive. Releasing first could free the string before it is retained.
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
    // The map's operator[] creates an entry if none exists, then copy-assigns into it, so a second
    // client with the same id replaces the first.
    clients[client.clientId] = client;
}

void OrbrookClientsMap::removeClient (UInt32 clientId)
{
    // Erasing destroys the client, which releases its bundle id. An unknown id has no effect.
    clients.erase (clientId);
}

void OrbrookClientsMap::setApplicationVolume (UInt32 clientId, Float32 volume)
{
    changeClient (clients, clientId, [&] (OrbrookClient& client) {
        // The old value is saved first, so setting 0.3 over 0.8 leaves volume 0.3 and previous
        // volume 0.8.
        client.previousVolume = client.volume;
        client.volume = volume;
    });
}

void OrbrookClientsMap::setApplicationPreviousVolume (UInt32 clientId, Float32 volume)
{
    changeClient (clients, clientId, [&] (OrbrookClient& client) { client.previousVolume = volume; });
}

void OrbrookClientsMap::setApplicationRouting (UInt32 clientId, const UInt32 (&routing)[2])
{
    changeClient (clients, clientId, [&] (OrbrookClient& client) {
        client.routing[0] = routing[0];
        client.routing[1] = routing[1];
    });
}

void OrbrookClientsMap::setApplicationMeter (UInt32 clientId, Float32 value)
{
    changeClient (clients, clientId, [&] (OrbrookClient& client) { client.meter = value; });
}

void OrbrookClientsMap::startIO (UInt32 clientId)
{
    changeClient (clients, clientId, [&] (OrbrookClient& client) { client.doingIO = true; });
}

void OrbrookClientsMap::stopIO (UInt32 clientId)
{
    changeClient (clients, clientId, [&] (OrbrookClient& client) { client.doingIO = false; });
}

// For an unknown id the outputs are left untouched and the bad-object status is returned.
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

// The copy goes through copy assignment, so it takes its own retain on the bundle id. When the id
// is absent, client is left as it was.
bool OrbrookClientsMap::getClient (const OrbrookClientsMap& map, UInt32 clientId, OrbrookClient& client)
{
    auto it = map.clients.find (clientId);
    if (it == map.clients.end())
        return false;
    client = it->second;
    return true;
}

// Each dictionary holds "cid", "pid", "sio" and "vol", plus "bid" only when a bundle id exists.
// The dictionary retains that id.
CFArrayRef OrbrookClientsMap::getClientsMapAsCACFArray() const
{
    return copyClientsArray (clients, [] (CFMutableDictionaryRef dict, const OrbrookClient& client) {
        addNumber (dict, CFSTR ("pid"), kCFNumberSInt32Type, &client.processId);
        if (client.bundleId != nullptr)
            CFDictionarySetValue (dict, CFSTR ("bid"), client.bundleId);
        CFDictionarySetValue (dict, CFSTR ("sio"), client.doingIO ? kCFBooleanTrue : kCFBooleanFalse);
        addNumber (dict, CFSTR ("vol"), kCFNumberFloat32Type, &client.volume);
    });
}

CFArrayRef OrbrookClientsMap::getClientsMapMetersAsCACFArray() const
{
    return copyClientsArray (clients, [] (CFMutableDictionaryRef dict, const OrbrookClient& client) {
        // Only the meter goes with each id, for callers that want just the levels.
        addNumber (dict, CFSTR ("mtr"), kCFNumberFloat32Type, &client.meter);
    });
}

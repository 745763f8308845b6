// The audio server's clients of the driver: per-client volume, routing, meter and IO state.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreFoundation/CoreFoundation.h>

#include <map>

class OrbrookClient
{
public:
    OrbrookClient() = default;
    explicit OrbrookClient (const AudioServerPlugInClientInfo& info);
    OrbrookClient (const OrbrookClient& other);
    OrbrookClient& operator= (const OrbrookClient& other);
    ~OrbrookClient();

    UInt32 clientId = 0;
    SInt32 processId = 0;
    CFStringRef bundleId = nullptr; // retained by the record
    Float32 volume = 1.0f;
    Float32 previousVolume = 1.0f;
    bool doingIO = false;
    Float32 meter = 0.0f;
    UInt32 routing[2] = { 0, 1 };
};

// Not locked: callers hold the state lock of the device that received the message.
class OrbrookClientsMap
{
public:
    void addClient (const OrbrookClient& client);
    void removeClient (UInt32 clientId);

    void setApplicationVolume (UInt32 clientId, Float32 volume);
    void setApplicationPreviousVolume (UInt32 clientId, Float32 volume);
    void setApplicationRouting (UInt32 clientId, const UInt32 (&routing)[2]);
    void setApplicationMeter (UInt32 clientId, Float32 value);
    void startIO (UInt32 clientId);
    void stopIO (UInt32 clientId);

    OSStatus getApplicationVolumeAndRouting (UInt32 clientId, Float32& volume, Float32& previousVolume,
                                             UInt32 (&routing)[2]) const;
    static bool getClient (const OrbrookClientsMap& map, UInt32 clientId, OrbrookClient& client);

    // New arrays (+1) of one dictionary per client in ascending id order.
    CFArrayRef getClientsMapAsCACFArray() const;
    CFArrayRef getClientsMapMetersAsCACFArray() const;

    size_t size() const { return clients.size(); }

private:
    std::map<UInt32, OrbrookClient> clients;
};

#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>

// A stream endpoint of the mixer: the routing gives each one a device and channels per side.
enum eDevicesClients : int
{
    eDevicesClientsNone = -15,
    // Takes part in both aggregates without a channel, so the clock device is always a member.
    eDevicesClientsMasterClock = -14,
    // The first channel pair of the application-capture device.
    eDevicesClientsCaptureMainPair = -12,

    eDevicesClientsInputTrack0 = -9,
    eDevicesClientsInputTrack1 = -8,
    eDevicesClientsInputTrack2 = -7,
    eDevicesClientsInputTrack3 = -6,
    eDevicesClientsInputTrack4 = -5,
    eDevicesClientsInputTrack5 = -4,

    eDevicesClientsApplicationTrack0 = 0,
    eDevicesClientsApplicationTrack1 = 1,
    eDevicesClientsApplicationTrack2 = 2,
    eDevicesClientsApplicationTrack3 = 3,
    eDevicesClientsApplicationTrack4 = 4,
    eDevicesClientsApplicationTrack5 = 5,
    eDevicesClientsApplicationTrack6 = 6,
    eDevicesClientsApplicationTrack7 = 7,
    // Applications that no strip captures play into this pair.
    eDevicesClientsApplicationsParking = 8,

    eDevicesClientsMonitorTrack0 = 9,
    eDevicesClientsMonitorTrack1 = 10,
    eDevicesClientsMonitorTrack2 = 11,
    eDevicesClientsMonitorTrack3 = 12,

    eDevicesClientsSampler = 21,

    eDevicesClientsInputDirectOut0 = 22, // to 27
    eDevicesClientsApplicationDirectOut0 = 30, // to 37
    eDevicesClientsSamplerDirectOut = 39
};

// A channel layout, by its channel count (1 mono, 2 stereo, ... 16); -1 is no layout.
using MultiChannel = int;
// One named channel ordering of a layout: -1 mono, 1 stereo, 2 to 25 the others; -2 is none.
using MultiChannelFormats = int;

// The channels of one endpoint on one device, in the endpoint's own order: -2 marks an empty slot,
// -1 takes part without a channel.
struct ChannelsAssignment : std::array<int, 16>
{
    static constexpr int emptySlot = -2;
    static constexpr int noChannel = -1;

    ChannelsAssignment() { fill (emptySlot); }

    // The first slots from the list, the rest empty: {2, 3} is a pair on channels 2 and 3.
    ChannelsAssignment (std::initializer_list<int> channels) : ChannelsAssignment()
    {
        std::copy_n (channels.begin(), std::min (channels.size(), size()), begin());
    }
};

#pragma once

// A stream endpoint of the mixer. Strips, mixes, the soundboard and the fixed device endpoints
// are numbered (application strips 0 to 7, monitor strips 9 to 12, the soundboard 21, ...);
// the routing assigns devices and channels to them.
enum eDevicesClients : int
{
    eDevicesClientsNone = -15
};

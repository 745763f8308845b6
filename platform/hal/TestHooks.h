#pragma once

// Test control of the simulated audio server: build a world in code, change the hardware while it
// runs, make client calls fail or throw, and read a journal of the calls made.

#include "hal/World.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pravel::hal::test
{
// Server ----------------------------------------------------------------------------------------

// Starts the server with this world, replacing a running one (whose plug-ins are unloaded first).
void startWorld (const WorldDescription& world);
// Stops the server; the next client call starts it again with the configured world.
void stopServer();
// Unloads and reloads everything with the same world and the same plug-in storage. Listeners of
// the system object survive (and are told the device list changed); all other objects are new.
void restartServer();
// Waits until the plug-ins' queued work, the server's own work and every notification are done.
bool settle (int timeoutMs = 10000);
// Where plug-in storage is kept (tests point it at a temporary folder).
void setDataFolder (const std::string& folder);
std::string dataFolder();
// Every plug-in bundle identifier loaded now, in load order.
std::vector<std::string> loadedPlugIns();

// Hardware ---------------------------------------------------------------------------------------

AudioObjectID deviceForUID (const std::string& uid); // hidden devices too; 0 when unknown
AudioObjectID plugDevice (const HardwareDeviceDescription& description);
bool unplugDevice (const std::string& uid);
bool renameDevice (const std::string& uid, const std::string& newName);
// The same device (same UID and settings) under a new object id; the old id goes stale.
AudioObjectID recreateDevice (const std::string& uid);
bool setChannelCounts (const std::string& uid, UInt32 inputs, UInt32 outputs);

// Failures ---------------------------------------------------------------------------------------

enum class Call
{
    any,
    hasProperty,
    isPropertySettable,
    getPropertyDataSize,
    getPropertyData,
    setPropertyData,
    addPropertyListener,
    removePropertyListener,
    createAggregateDevice,
    destroyAggregateDevice,
    createIOProcID,
    destroyIOProcID,
    deviceStart,
    deviceStop
};

// Makes matching client calls answer `status` (AudioObjectHasProperty answers false), or throw
// InjectedFailure, without reaching the server.
struct Fault
{
    Call call = Call::any;
    AudioObjectID object = kAudioObjectUnknown;                       // unknown: any object
    AudioObjectPropertySelector selector = kAudioObjectPropertySelectorWildcard;
    OSStatus status = kAudioHardwareUnspecifiedError;
    bool throws = false;
    int times = -1; // how many calls it hits; -1: until cleared
};

class InjectedFailure : public std::runtime_error
{
public:
    explicit InjectedFailure (OSStatus s) : std::runtime_error ("injected audio server failure"), status (s) {}
    const OSStatus status;
};

void injectFault (const Fault& fault);
void clearFaults();

// Journal ----------------------------------------------------------------------------------------

struct CallRecord
{
    Call call;
    AudioObjectID object;
    AudioObjectPropertyAddress address; // zero for calls without one
    OSStatus status;                    // for AudioObjectHasProperty: 1 found, 0 not
    std::thread::id thread;
};

void recordCalls (bool on);
std::vector<CallRecord> recordedCalls();
void clearRecordedCalls();
std::string describe (const CallRecord& record); // "get 'dev#' on 1 -> 0"
std::string fourCC (UInt32 code);
} // namespace pravel::hal::test

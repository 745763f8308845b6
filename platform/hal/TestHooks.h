#pragma once

// Test control of the simulated audio server: build a world in code, change the hardware while it
// runs, make client calls fail or throw, and read a journal of the calls made.

#include "hal/World.h"

#include <functional>
#include <map>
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
// Drops every property listener, those of the system object too (a test's clean-up).
void removeAllListeners();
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

// Changes what a simulated input channel plays.
bool setInputSignal (const std::string& uid, UInt32 channel, const TestSignal& signal);

// IO -------------------------------------------------------------------------------------------

// In stepped mode the host clock is frozen and IO cycles run only from runIO/runIOCycles, each on its
// device's IO thread, in host-time order (ties: the engine made first).
void setSteppedIO (bool stepped);
void runIO (UInt64 hostTicks);
bool runIOCycles (AudioObjectID device, int cycles); // other devices run theirs as they fall due
UInt64 ioCyclesRun (AudioObjectID device);
UInt64 missedIOCycles (AudioObjectID device); // cycles that started more than a buffer late
// Each late cycle is told to the device's listeners as a processor overload ('over'); this tells one more.
bool injectProcessorOverload (AudioObjectID device);
UInt64 ioBufferOverruns (AudioObjectID device); // cycles in which a device touched memory past its IO buffers

// Keeps the last `frames` frames that reach a hardware device's (or the capture device's) outputs.
bool tapOutputs (const std::string& uid, UInt32 frames);
// Interleaved frames from `sampleTime` (the device's own timeline); false when any frame never arrived.
bool readOutputTap (const std::string& uid, SInt64 sampleTime, UInt32 frames, std::vector<float>& out);

// A newly created aggregate stays out of the device list (and UID lookups) for this many host
// ticks (1 ns each): the window in which a client may not find it yet.
void setAggregatePublicationDelay (UInt64 ticks);

// Applications -----------------------------------------------------------------------------------

struct AudioClientState
{
    UInt32 clientID;
    pid_t processID;
    std::string bundleID;
    bool doingIO;
    float volume;
    SInt32 firstChannel, secondChannel; // the capture device's input channels it plays into
};

std::vector<ApplicationDescription> runningApplications();
bool addApplication (const ApplicationDescription& application);
bool removeApplication (pid_t processID);
bool addAudioClient (pid_t processID, const AudioClientDescription& client);
bool removeAudioClient (UInt32 clientID);
bool setAudioClientDoingIO (UInt32 clientID, bool doingIO);
std::vector<AudioClientState> audioClients(); // as the capture device holds them

// The custom messages ('clrb', 'apsv', 'rout') the capture device received, oldest first: per array
// element its "cid", "vol", "rt1" and "rt2" numbers.
struct CaptureMessage
{
    AudioObjectPropertySelector selector;
    std::vector<std::map<std::string, double>> elements;
};
std::vector<CaptureMessage> captureMessages();
void clearCaptureMessages();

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

// JACK -------------------------------------------------------------------------------------------

// The steps of opening a client of ours that carries a device, on the JACK host's worker: before its
// ports are registered, and before it is activated.
enum class JackClientStep
{
    registeringPorts,
    activating
};
// Runs at each step with the name JACK gave the client (a test may end the server there); an empty
// function removes it.
void onJackClientStep (std::function<void (JackClientStep step, const std::string& client)> hook);

// PRAVEL's own stall, put in: the next process callback of any JACK client of ours that carries a
// device, or the next cycle of the device's engine while it runs on JACK's clock, computes (without
// waiting) for `milliseconds` of its own processor time, or sleeps for them, once.
enum class Stall
{
    computing,
    sleeping
};
void stallNextJackCallback (Stall how, int milliseconds);
void stallNextJackClockedCycle (AudioObjectID device, Stall how, int milliseconds);
// The next open of a JACK client of ours that carries a device fails, as one the server refused.
void refuseNextJackClientOpen();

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

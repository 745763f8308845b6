#pragma once

// The simulated server joined to the host's JACK server (JACK2, or PipeWire's JACK layer), so the
// machine's sound cards and other programs meet the simulation:
//
// - Host devices: every JACK client with physical ports ("system" on JACK2, each sound card under
//   PipeWire) is a hardware device of the server, named after the client, its capture ports the
//   device's inputs and its playback ports its outputs, at JACK's rate, with JACK's period as its
//   buffer size. A bridge client ("PRAVEL <name>") carries its audio.
// - Virtual devices: every visible device of a driver plug-in with channels is a JACK client of the
//   device's name, with one output port per channel (what is played into the device) and one input
//   port per channel (played into the device, so its input carries it).
// - Programs: every other client with audio output ports that are not physical is a running
//   application of the server, with one audio client of the capture device doing IO (named after the
//   client, made unique among the running applications; no icon). While the system's default output
//   is the capture device and that device runs at JACK's rate, a program that plays to the speakers
//   (a port connected to a physical playback port) is moved off those connections to the capture
//   device's JACK client ("PRAVEL Applications"), on the input pair its client is routed to, as the
//   capture device does with the system's own applications; connections to physical ports made
//   later are taken over then. A program that plays elsewhere (to nothing, to other programs, to our
//   own inputs) keeps its connections and is connected only once its client is routed to a strip's
//   pair. The moved connections are recorded in a file (JackConnectionRecord.h) before they are
//   undone; they are made again when the default output moves elsewhere and when the host leaves
//   the server, and a join first makes again those a run that did not end cleanly left recorded.
// - One clock: the main client "PRAVEL" publishes JACK's frame time as the audio clock, which every
//   engine follows (AudioClock.h); audio crosses through fixed-latency buffers (JackBridge.h).
//
// Threads: one worker of its own makes every JACK call but the process callbacks. It joins at start
// when a server answers (never starting one), and while not joined tries again every 2 s; the
// server going away is an unplug of its devices. JACK's notification callbacks only set flags and
// wake the worker; the process callbacks only move audio and publish the clock (whose period wakes
// the IO engines; every client of ours tells the clock, the first of a cycle wakes them, lock-free:
// JACK cancels a client's thread inside its callback when it deactivates it), never wait nor compute
// for longer than their period (each one that did is counted), and run as audio threads
// (IOEngine::audioThreadPriority). A client that reads a cycle out of turn (it ran late, or JACK
// skipped it) records the frames it may have carried wrongly, and whose doing it was
// (audioclock::HeldFrames); with a file for that record set (tests of the built program), the worker
// writes what was added to it there every 100 ms. Each callback reaches
// its own client through its argument; a shutdown notice tells which client went. Other programs'
// clients are not trusted: names are taken as any text, port counts are capped, and any of them may
// vanish between two calls.

#include "hal/AudioClock.h"
#include "hal/AudioServer.h"
#include "hal/HardwareDevice.h"
#include "hal/JackBridge.h"
#include "hal/JackConnectionRecord.h"

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <jack/types.h>

namespace pravel::hal
{
class CaptureDevice;

// A host device: a hardware device whose input is what JACK captured and whose output goes to JACK.
class JackDevice : public HardwareDevice
{
public:
    JackDevice (AudioServer& owner, AudioObjectID id, const HardwareDeviceDescription& description,
                std::shared_ptr<JackBridge> bridge);

    void readInput (const IOCycle& cycle, float* const* streams) override;
    void writeOutput (const IOCycle& cycle, float* const* streams) override;

private:
    const std::shared_ptr<JackBridge> bridge;
    std::vector<UInt32> inputStream, outputStream; // one interleaved stream per side
};

class JackHost : public std::enable_shared_from_this<JackHost>
{
public:
    JackHost (AudioServer& server, JackSettings settings);
    ~JackHost(); // leaves the server: its devices are unplugged, the host clock is the audio clock again

    // Joins now if a server answers (the host devices are there when this returns), then keeps
    // watching on the worker. The host must be owned by a shared pointer.
    void start();
    // Leaves the server and stops the worker.
    void stop();
    // At the process's end (the server object outlives it): the worker makes every program's earlier
    // connections again, then deactivates and closes our clients, the main one last, so the server
    // sees a clean leave, and ends. Waited for `exitLimit` at most: a worker still inside the library
    // then (a server that does not answer) is left there, our clients end with the process as a
    // crash's do, and the programs' record stays for the next start. The simulated server is not
    // touched (it may be going too).
    void leaveAtExit();
    static constexpr std::chrono::seconds exitLimit { 10 };
    // The server's world is loaded (its applications and capture device are there): the server's
    // programs may become applications now.
    void worldLoaded();

    // Told of the server's property changes (any thread): device lists, names, channels, hiding.
    void noticed (AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses);

    bool isJoined() const { return joined.load(); }
    std::string serverName() const { return settings.server; }

    // Figures for tests and measurements.
    struct Statistics
    {
        uint64_t joins = 0, xruns = 0;
        uint64_t cycles = 0;            // process cycles of the main client
        uint64_t callbackNanoseconds = 0; // time spent in every process callback of ours
        uint64_t callbacksThatWaited = 0; // process callbacks of ours that waited (a lock, a sleep): never any
        uint64_t callbacksThatOverran = 0; // ... whose own user time exceeded their period (and 50 ms): never any
        uint64_t longestCallbackNanoseconds = 0; // the longest of them, on the monotonic clock
        uint64_t missedFrames = 0;      // frames an engine wanted from JACK that were not there
        uint64_t missedToJack = 0;      // frames JACK wanted from an engine that were not there
        uint64_t deadClientsKept = 0;   // clients of ours given up and not yet freed, in the whole process
    };
    Statistics statistics() const;
    // The capture device's client: `clientNameOf (captureClientName)` is the name JACK gave it.
    static constexpr const char* captureClientName = "PRAVEL Applications";
    // The name JACK gave the client that carries a device (host or virtual), empty when none.
    std::string clientNameOf (const std::string& deviceUID) const;

    static constexpr UInt32 maximumChannels = 64; // per side of a device, whatever a client registers

private:
    struct ClientArgument; // what one client's callbacks reach
    struct Bridge;         // one JACK client of ours that carries a device's audio
    struct HostDevice
    {
        std::vector<std::string> capturePorts, playbackPorts; // the physical client's, full names
        std::unique_ptr<Bridge> bridge;
        std::shared_ptr<JackDevice> device;
    };
    struct Application // a program of the server, as a running application
    {
        std::string name; // the application's
        pid_t processID = 0;
        UInt32 clientID = 0;
        std::vector<std::string> ports; // its audio output ports, full names
        bool taken = false;             // its ports play into the capture device
        std::map<std::string, std::vector<std::string>> earlier; // by port: the physical ports it played to
        bool playedToSpeakers() const;
    };
    struct VirtualDevice
    {
        std::string uid, name;
        UInt32 inputs = 0, outputs = 0;
        std::unique_ptr<Bridge> bridge;
        std::weak_ptr<DeviceObject> device;
    };

    void run();
    void leaveForExit(); // the worker's, at the process's end
    void wake();
    bool join();
    void leave();
    void syncHostDevices();
    void syncVirtualDevices();
    void keepVirtualConnections (AudioObjectID device, const Bridge& bridge);
    void keepEveryVirtualConnection(); // before our clients are closed to join a server that stays
    void removeHostDevice (std::map<std::string, HostDevice>::iterator it, bool announce);
    void syncCapture();
    void syncApplications();
    void routeApplications();
    bool capturing() const;
    void takeApplication (Application& application);
    void restoreApplication (Application& application);
    void disconnectFromCapture (const Application& application);
    void saveRecord();
    void restoreRecorded();
    void quitApplications (bool restore, bool keepRecord = false);
    std::set<std::string> ourClients() const;
    void detachVirtual (VirtualDevice& v);
    std::unique_ptr<Bridge> openBridge (const std::string& name, const char* inputPrefix, UInt32 inputs,
                                        const char* outputPrefix, UInt32 outputs, bool passThrough);
    void closeBridge (std::unique_ptr<Bridge> bridge);
    // A bridge whose ports or activation failed: kept as given up when the server died, else closed.
    void abandonOpening (std::unique_ptr<Bridge> bridge);
    void writeHeldFrames (bool joinedNow = false);

    static int mainProcess (uint32_t frames, void* arg);
    static int bridgeProcess (uint32_t frames, void* arg);
    static void shutdownNotice (jack_status_t code, const char* reason, void* arg);
    static void bridgeShutdownNotice (jack_status_t code, const char* reason, void* arg);
    static int xrunNotice (void* arg);
    static void clientNotice (const char* name, int registered, void* arg);
    static void portNotice (uint32_t port, int registered, void* arg);
    static int formatNotice (uint32_t value, void* arg);
    static void connectNotice (uint32_t a, uint32_t b, int connected, void* arg);

    AudioServer& server;
    const JackSettings settings;

    // What JACK's callbacks tell the worker, and the figures they count. Shared with every client of
    // ours, so a callback of a client we gave up never reaches a host that is gone.
    struct Signals
    {
        Signals();
        ~Signals();
        void wake();
        sem_t wakeSemaphore;
        std::atomic<bool> serverGone { false }, bridgeDropped { false }, graphChanged { false }, devicesChanged { false };
        std::atomic<bool> formatChanged { false }, routingChanged { false };
        // A client of ours could not be opened while others are: libjack may have taken the server
        // for gone (any client of a process shut down, one being opened too, marks it so), and then
        // closes and frees every client of ours at the next open. None is opened until we left.
        std::atomic<bool> openFailed { false };
        std::atomic<uint64_t> pendingXruns { 0 }, cycles { 0 }, callbackNanoseconds { 0 };
        std::atomic<uint64_t> callbacksThatWaited { 0 }, callbacksThatOverran { 0 }, longestCallbackNanoseconds { 0 };
    };
    struct MainClient; // the argument of the main client's callbacks
    const std::shared_ptr<Signals> signals = std::make_shared<Signals>();

    std::thread worker;
    std::atomic<bool> quitting { false }, joined { false }, leavingAtExit { false };
    std::mutex endLock;
    std::condition_variable workerEnds;
    bool workerEnded = false; // under endLock
    std::atomic<bool> applicationsAllowed { false };

    // Worker only (and start/stop, which run before the worker starts and after it ended).
    jack_client_t* main = nullptr;
    std::unique_ptr<MainClient> mainClient;
    // Our clients of a server that died, or that the server dropped, are never closed: a close that
    // meets the library's own threads still ending them crashes, and one after a server of the same
    // name came back clears the slot (the client number) of that server's client of ours. The library
    // closes them itself at the next client this process opens; what their callbacks reach is kept
    // (for the whole process: a host may go before that) until one of our joins opened a client after
    // they were given up and every thread seen in their callbacks has ended.
    std::FILE* heldOut = nullptr; // settings.heldFramesFile, while the host runs
    audioclock::HeldFrames::Cursor heldCursor; // what was written to it
    bool leavingDeadServer = false;
    bool keepRecordOnLeave = false;
    struct DeadClients;
    static DeadClients& deadClients();
    static void keepDead (std::shared_ptr<ClientArgument> given);
    static void joinedAnew();  // a join opened its client: what was given up before may be freed
    static void releaseDead(); // frees what may be freed
    static uint64_t deadClientsKept();
    Float64 rate = 0;
    UInt32 period = 0;
    Float64 refusedRate = 0; // the rate of a server not joined for it, told once
    std::map<std::string, HostDevice> hostDevices;      // by the physical client's name
    std::map<AudioObjectID, VirtualDevice> virtualDevices; // by the server's device id
    // Other programs' connections to a virtual device's client, by port, until the client is made
    // again: renamed or re-channelled, and when that could not be opened, or our clients were closed
    // to join a server that stays, through the join.
    using PortConnections = std::vector<std::pair<std::string, std::vector<std::string>>>;
    std::map<AudioObjectID, PortConnections> virtualConnections;
    std::unique_ptr<Bridge> captureBridge;                 // the capture device's inputs
    std::weak_ptr<CaptureDevice> captureDevice;            // the device it feeds
    std::map<std::string, Application> applications;       // by the program's client name
    pid_t nextProcessID = 0;                               // ids for programs the server gives none
    UInt32 nextClientID = 0;
    JackConnectionRecord record;                           // the programs' moved connections, on disk
    std::chrono::steady_clock::time_point routeAgainAt {}; // a second look at the connections, when set

    mutable std::mutex namesLock; // the client names, read by tests
    std::map<std::string, std::string> clientNames; // device UID to our client's name
    std::map<std::string, std::weak_ptr<JackBridge>> bridgesByUID;

    std::atomic<uint64_t> joins { 0 }, xruns { 0 };
};
} // namespace pravel::hal

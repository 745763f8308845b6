#include "hal/JackHost.h"

#include "hal/AudioClock.h"
#include "hal/CaptureDevice.h"
#include "hal/Diagnostics.h"
#include "hal/IOEngine.h"
#include "hal/PlugInHost.h"

#include <jack/jack.h>
#include <mach/mach_time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ctime>
#include <map>
#include <pthread.h>
#include <unistd.h>
#include <set>
#include <utility>

namespace pravel::hal
{
namespace
{
constexpr const char* mainClientName = "PRAVEL";
constexpr int rejoinSeconds = 2;

uint64_t monotonicNanoseconds()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (uint64_t) t.tv_sec * 1000000000ull + (uint64_t) t.tv_nsec;
}

// Whether a thread of this process still exists (a thread id is not reused while it does).
bool threadExists (pid_t thread)
{
    return thread > 0 && ::access (("/proc/self/task/" + std::to_string (thread)).c_str(), F_OK) == 0;
}

// libjack tells every failed attempt to reach a server on standard error; not joining is normal here.
void quiet (const char*) {}

void silenceLibrary()
{
    static const bool done = [] {
        jack_set_error_function (quiet);
        jack_set_info_function (quiet);
        return true;
    }();
    (void) done;
}

// A client name JACK accepts: no colon (it separates client and port), cut at a character boundary
// to the library's limit.
std::string clientNameFor (const std::string& wanted)
{
    std::string name = wanted;
    std::replace (name.begin(), name.end(), ':', '-');
    const size_t limit = (size_t) std::max (2, jack_client_name_size()) - 1;
    if (name.size() > limit)
    {
        size_t cut = limit;
        while (cut > 0 && (((unsigned char) name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize (cut);
    }
    return name.empty() ? std::string ("device") : name;
}

// The client a port belongs to: its full name without ":" and its short name (a client's name may
// hold colons of its own under PipeWire).
std::string clientOfPort (const jack_port_t* port)
{
    const char* full = jack_port_name (port);
    const char* shortName = jack_port_short_name (port);
    if (full == nullptr || shortName == nullptr)
        return {};
    const std::string f (full), s (shortName);
    if (f.size() > s.size() + 1 && f.compare (f.size() - s.size(), s.size(), s) == 0 && f[f.size() - s.size() - 1] == ':')
        return f.substr (0, f.size() - s.size() - 1);
    const auto colon = f.find (':');
    return colon == std::string::npos ? std::string() : f.substr (0, colon);
}

// Ids for programs whose process the server does not name: above any process id the system gives
// (at most 2^22 on Linux).
constexpr pid_t firstOwnProcessID = 0x20000000;
constexpr UInt32 firstProgramClientID = 0x100000;
constexpr AudioObjectPropertySelector clientRoutingSelector = 'rout';

// A bundle identifier for a program that has none: its name, kept to letters, digits, '.' and '-'.
std::string bundleIdentifierFor (const std::string& name)
{
    std::string id = "jack.";
    for (unsigned char c : name)
        id += (std::isalnum (c) != 0 && c < 0x80) || c == '.' || c == '-' ? (char) c : '-';
    return id;
}

bool startsWith (const std::string& text, const std::string& start)
{
    return text.size() >= start.size() && text.compare (0, start.size(), start) == 0;
}

std::vector<std::string> portList (const char** ports)
{
    std::vector<std::string> list;
    if (ports != nullptr)
    {
        for (const char** p = ports; *p != nullptr; ++p)
            list.emplace_back (*p);
        jack_free (ports);
    }
    return list;
}

// The hosts that are joined or trying to, for the process's end: the server object is never
// destroyed at exit, so without this the programs would lose the connections they had before and
// the server would see our clients die.
std::mutex& liveHostsLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

std::map<const JackHost*, std::weak_ptr<JackHost>>& liveHosts()
{
    static auto* hosts = new std::map<const JackHost*, std::weak_ptr<JackHost>>();
    return *hosts;
}

void leaveEveryServerAtExit()
{
    // Only the copy is made under the lock: a leave joins a thread and calls JACK.
    std::vector<std::weak_ptr<JackHost>> hosts;
    {
        std::lock_guard<std::mutex> guard (liveHostsLock());
        for (auto& entry : liveHosts())
            hosts.push_back (entry.second);
    }
    for (auto& weak : hosts)
        if (auto host = weak.lock())
            host->leaveAtExit();
}

// Rates at which the capture device, and so the mixer, can follow the server.
constexpr Float64 lowestRate = 44100.0, highestRate = 192000.0;
} // namespace

//==================================================================================================

JackDevice::JackDevice (AudioServer& owner, AudioObjectID id, const HardwareDeviceDescription& description,
                        std::shared_ptr<JackBridge> jackBridge)
    : HardwareDevice (owner, id, description), bridge (std::move (jackBridge))
{
    if (description.inputChannels > 0)
        inputStream = { description.inputChannels };
    if (description.outputChannels > 0)
        outputStream = { description.outputChannels };
}

void JackDevice::readInput (const IOCycle& cycle, float* const* streams)
{
    if (! inputStream.empty() && streams[0] != nullptr)
        bridge->addFromJack (cycle, streams, inputStream);
}

void JackDevice::writeOutput (const IOCycle& cycle, float* const* streams)
{
    HardwareDevice::writeOutput (cycle, streams);
    if (! outputStream.empty() && streams[0] != nullptr)
        bridge->putToJack (cycle, streams, outputStream);
}

//==================================================================================================

namespace
{
// Around the work of one process callback: its time, what its own code computed (which neither a
// wait nor the machine holding the thread back adds to: IOEngine::threadUse) and whether it waited.
struct CallbackWatch
{
    struct Took
    {
        uint64_t nanoseconds, userNanoseconds;
        bool waited;
    };

    Took end() const
    {
        const auto now = IOEngine::threadUse();
        return { monotonicNanoseconds() - began, now.userNanoseconds - use.userNanoseconds, now.voluntarySwitches != use.voluntarySwitches };
    }

    const IOEngine::ThreadUse use = IOEngine::threadUse();
    const uint64_t began = monotonicNanoseconds();
};
} // namespace

// The argument of one client's callbacks. The threads that ran them are noted (the process thread at
// its start, the notices' thread at each notice), so a client given up is freed only once they ended.
struct JackHost::ClientArgument
{
    std::shared_ptr<Signals> signals;
    jack_client_t* client = nullptr;
    std::atomic<pid_t> processThread { 0 }, noticeThread { 0 };
    uint64_t givenUpAt = 0; // joins' opens before it was given up
    // The process thread's: the frame its next cycle should start at, and whether its last callback
    // computed for more than its period or waited (whose a late next cycle is).
    int64_t expectedFrame = -1;
    bool lastOverran = false, lastWaited = false;

    void noticeOnThisThread() { noticeThread.store (::gettid(), std::memory_order_relaxed); }
    int64_t cycleBegins (uint32_t frames, bool publishesTimes);
    void callbackEnds (uint32_t frames, const CallbackWatch& watch);
};

struct JackHost::Bridge : ClientArgument
{
    std::atomic<bool> gone { false }; // the server dropped this client
    std::string name; // as JACK named it
    std::vector<jack_port_t*> inputs, outputs;
    std::vector<const float*> inputBuffers; // filled each cycle; sized once
    std::vector<float*> outputBuffers;
    std::shared_ptr<JackBridge> buffers;
};

struct JackHost::MainClient : ClientArgument
{
};

// Our clients given up (their server died, or dropped one of them), in the whole process.
struct JackHost::DeadClients
{
    std::mutex lock;
    std::vector<std::shared_ptr<ClientArgument>> kept;
    std::atomic<uint64_t> count { 0 };
    uint64_t opens = 0; // main clients our joins opened
};

namespace
{
// Our clients' process threads carry a name of their own, so their processor time can be told apart.
template <typename Argument>
void nameThread (void* arg)
{
    pthread_setname_np (pthread_self(), "JACK PRAVEL");
    static_cast<Argument*> (arg)->processThread.store (::gettid(), std::memory_order_relaxed);
}
} // namespace

JackHost::Signals::Signals()
{
    sem_init (&wakeSemaphore, 0, 0);
}

JackHost::Signals::~Signals()
{
    sem_destroy (&wakeSemaphore);
}

void JackHost::Signals::wake()
{
    sem_post (&wakeSemaphore);
}

JackHost::JackHost (AudioServer& owner, JackSettings jackSettings)
    : server (owner), settings (std::move (jackSettings)), record (settings.server)
{
}

JackHost::~JackHost()
{
    stop();
}

JackHost::DeadClients& JackHost::deadClients()
{
    static auto* dead = new DeadClients(); // never destroyed: the library's threads may outlive the exit handlers
    return *dead;
}

void JackHost::keepDead (std::shared_ptr<ClientArgument> given)
{
    if (given == nullptr)
        return;
    auto& dead = deadClients();
    std::lock_guard<std::mutex> guard (dead.lock);
    given->givenUpAt = dead.opens;
    dead.kept.push_back (std::move (given));
    dead.count = dead.kept.size();
}

void JackHost::joinedAnew()
{
    auto& dead = deadClients();
    {
        std::lock_guard<std::mutex> guard (dead.lock);
        ++dead.opens;
    }
    releaseDead();
}

void JackHost::releaseDead()
{
    auto& dead = deadClients();
    if (dead.count == 0)
        return;
    std::vector<std::shared_ptr<ClientArgument>> released;
    {
        std::lock_guard<std::mutex> guard (dead.lock);
        // The library frees a client shut down at the next client this process opens; the thread that
        // told the shutdown (often the client's process thread, which ends after it) is waited for here.
        auto freed = [&] (const std::shared_ptr<ClientArgument>& c) {
            return c->givenUpAt < dead.opens && ! threadExists (c->processThread.load())
                   && ! threadExists (c->noticeThread.load());
        };
        for (auto& c : dead.kept)
            if (freed (c))
                released.push_back (std::move (c));
        dead.kept.erase (std::remove (dead.kept.begin(), dead.kept.end(), nullptr), dead.kept.end());
        dead.count = dead.kept.size();
    }
    // Destroyed outside the lock: the last reference to a device's buffers may go with them.
}

uint64_t JackHost::deadClientsKept()
{
    return deadClients().count.load();
}

void JackHost::start()
{
    silenceLibrary();
    if (worker.joinable())
        return;
    {
        static std::once_flag registered;
        std::call_once (registered, [] { std::atexit (leaveEveryServerAtExit); });
        std::lock_guard<std::mutex> guard (liveHostsLock());
        liveHosts()[this] = weak_from_this();
    }
    if (! settings.heldFramesFile.empty() && heldOut == nullptr)
        heldOut = std::fopen (settings.heldFramesFile.c_str(), "w");
    join();
    workerEnded = false;
    worker = std::thread ([this] { run(); });
}

void JackHost::stop()
{
    {
        std::lock_guard<std::mutex> guard (liveHostsLock());
        liveHosts().erase (this);
    }
    quitting = true;
    wake();
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
    if (main != nullptr)
        leave();
    writeHeldFrames();
    if (heldOut != nullptr)
        std::fclose (heldOut);
    heldOut = nullptr;
}

// The record of held frames, for tests of the built program: "held FROM TO CASE" for each span the
// machine held ours back, "own FROM TO CASE" for each span late by PRAVEL's own doing (the cases are
// HeldFrames::nameOf's), "lost N" when N entries were passed unread (written over before this wrote
// them, dropped, never finished), "until FRAME" (JACK's frame time when written: spans of earlier frames
// are above it), and "joined" at each join (a new server's timeline: what is above it is of another).
void JackHost::writeHeldFrames (bool joinedNow)
{
    if (heldOut == nullptr)
        return;
    if (joinedNow)
        std::fputs ("joined\n", heldOut);
    int64_t now = 0;
    const bool any = main != nullptr && audioclock::JackClock::instance().latestFrame (now);
    const uint64_t lostBefore = heldCursor.lost;
    for (const auto& span : audioclock::HeldFrames::instance().spansSince (heldCursor))
        std::fprintf (heldOut, "%s %lld %lld %s\n", audioclock::HeldFrames::byTheMachine (span.why) ? "held" : "own",
                      (long long) span.from, (long long) span.to, audioclock::HeldFrames::nameOf (span.why));
    if (heldCursor.lost > lostBefore)
        std::fprintf (heldOut, "lost %llu\n", (unsigned long long) (heldCursor.lost - lostBefore));
    // Stopped at a span still being written, the spans after it are not all above.
    if (any && ! heldCursor.stopped())
        std::fprintf (heldOut, "until %lld\n", (long long) now);
    std::fflush (heldOut);
}

void JackHost::worldLoaded()
{
    applicationsAllowed = true;
    signals->graphChanged = true;
    signals->devicesChanged = true;
    wake();
}

void JackHost::leaveAtExit()
{
    leavingAtExit = true;
    quitting = true;
    wake();
    if (! worker.joinable())
        return;
    if (worker.get_id() == std::this_thread::get_id())
    {
        leaveForExit();
        return;
    }
    std::unique_lock<std::mutex> lock (endLock);
    if (workerEnds.wait_for (lock, exitLimit, [this] { return workerEnded; }))
    {
        lock.unlock();
        worker.join();
        return;
    }
    lock.unlock();
    // The worker waits inside the library for a server that does not answer (or for a lock of the
    // library's that a thread it cancelled left held): the process ends as a crashed one would, and
    // the programs' record stays for the next start.
    std::fprintf (stderr, "Audio server: the JACK server did not let PRAVEL leave within %d s; PRAVEL ends without it, and puts the "
                          "programs it took back where they played at its next start\n",
                  (int) exitLimit.count());
    worker.detach();
}

void JackHost::leaveForExit()
{
    if (main == nullptr || signals->serverGone)
        return;
    for (auto& entry : applications)
        if (entry.second.taken || entry.second.playedToSpeakers())
            restoreApplication (entry.second);

    // Every client stops taking part in the graph before any goes, the main one (the clock) last;
    // a callback reads its client until its deactivation has returned.
    std::vector<jack_client_t**> clients;
    for (auto& entry : hostDevices)
        if (entry.second.bridge != nullptr && entry.second.bridge->client != nullptr && ! entry.second.bridge->gone)
            clients.push_back (&entry.second.bridge->client);
    for (auto& entry : virtualDevices)
        if (entry.second.bridge != nullptr && entry.second.bridge->client != nullptr && ! entry.second.bridge->gone)
            clients.push_back (&entry.second.bridge->client);
    if (captureBridge != nullptr && captureBridge->client != nullptr && ! captureBridge->gone)
        clients.push_back (&captureBridge->client);
    clients.push_back (&main);
    for (auto* client : clients)
        jack_deactivate (*client);
    for (auto* client : clients)
        jack_client_close (std::exchange (*client, nullptr));
}

void JackHost::wake()
{
    signals->wake();
}

void JackHost::noticed (AudioObjectID, const std::vector<AudioObjectPropertyAddress>& addresses)
{
    bool any = false;
    for (auto& a : addresses)
    {
        switch (a.mSelector)
        {
            case kAudioHardwarePropertyDevices:
            case kAudioObjectPropertyName:
            case kAudioDevicePropertyStreamConfiguration:
            case kAudioDevicePropertyStreams:
            case kAudioDevicePropertyIsHidden:
            case kAudioDevicePropertyDeviceHasChanged:
            case kAudioStreamPropertyVirtualFormat:
                signals->devicesChanged = true;
                any = true;
                break;
            case kAudioHardwarePropertyDefaultOutputDevice:
            case kAudioDevicePropertyNominalSampleRate: // the capture device's: audio flows at JACK's rate only
            case clientRoutingSelector:
                signals->routingChanged = true;
                any = true;
                break;
            default: break;
        }
    }
    if (any)
        wake();
}

JackHost::Statistics JackHost::statistics() const
{
    Statistics s;
    s.joins = joins;
    s.xruns = xruns;
    s.cycles = signals->cycles;
    s.callbackNanoseconds = signals->callbackNanoseconds;
    s.callbacksThatWaited = signals->callbacksThatWaited;
    s.callbacksThatOverran = signals->callbacksThatOverran;
    s.longestCallbackNanoseconds = signals->longestCallbackNanoseconds;
    s.deadClientsKept = deadClientsKept();
    std::lock_guard<std::mutex> guard (namesLock);
    for (auto& entry : bridgesByUID)
        if (auto b = entry.second.lock())
        {
            s.missedFrames += b->missedFromJack();
            s.missedToJack += b->missedToJack();
        }
    return s;
}

std::string JackHost::clientNameOf (const std::string& deviceUID) const
{
    std::lock_guard<std::mutex> guard (namesLock);
    auto found = clientNames.find (deviceUID);
    return found == clientNames.end() ? std::string() : found->second;
}

//==================================================================================================
// The worker

void JackHost::run()
{
    auto lastAttempt = std::chrono::steady_clock::now();
    while (! quitting)
    {
        timespec until {};
        clock_gettime (CLOCK_MONOTONIC, &until);
        auto wait = std::chrono::nanoseconds (std::chrono::seconds (joined ? 1 : rejoinSeconds));
        if (heldOut != nullptr)
            wait = std::chrono::milliseconds (100);
        if (routeAgainAt != std::chrono::steady_clock::time_point {})
            wait = std::clamp<std::chrono::nanoseconds> (routeAgainAt - std::chrono::steady_clock::now(),
                                                         std::chrono::nanoseconds (0), wait);
        const auto nanoseconds = (int64_t) until.tv_nsec + wait.count();
        until.tv_sec += (time_t) (nanoseconds / 1000000000);
        until.tv_nsec = (long) (nanoseconds % 1000000000);
        while (sem_clockwait (&signals->wakeSemaphore, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR)
            continue;
        if (quitting)
            break;
        writeHeldFrames();

        if (main == nullptr)
        {
            if (std::chrono::steady_clock::now() - lastAttempt >= std::chrono::seconds (rejoinSeconds) - std::chrono::milliseconds (50))
            {
                lastAttempt = std::chrono::steady_clock::now();
                join();
            }
            continue;
        }

        releaseDead(); // a thread of a client given up may have ended since the join

        // Once any client of ours is shut down, the library closes and frees every client of ours at
        // the next client opened in this process, the main one too: none is touched again, and we
        // join anew. A client dropped by a server that stays leaves the programs' record in place,
        // so the new join puts their connections back.
        bool serverGone = signals->serverGone.exchange (false);
        const bool clientDropped = signals->bridgeDropped.exchange (false);
        if (serverGone || clientDropped)
        {
            // A server that died tells each client: the main one's notice may come a little after.
            for (int tries = 0; ! serverGone && tries < 25; ++tries)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
                serverGone = signals->serverGone.exchange (false);
            }
            std::fprintf (stderr, serverGone ? "Audio server: the JACK server went away\n"
                                             : "Audio server: the JACK server dropped a client of ours; joining again\n");
            keepRecordOnLeave = ! serverGone;
            if (serverGone)
                virtualConnections.clear();
            else
                keepEveryVirtualConnection();
            quitApplications (false, keepRecordOnLeave); // their ports, and so their connections, went with the server
            leavingDeadServer = true;
            leave();
            leavingDeadServer = false;
            keepRecordOnLeave = false;
            // A server that stays is joined again at once.
            lastAttempt = serverGone ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point {};
            if (! serverGone)
                wake();
            continue;
        }
        if (signals->openFailed.exchange (false))
        {
            // A server that died tells each client of ours soon (the dead server's clients are never
            // closed); one that lives had only the new client fail, and our clients are closed while
            // they still exist, then joined again. The library may refuse every call to the server
            // meanwhile, so the programs' record stays and the join puts their connections back.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
            while (! signals->serverGone && ! signals->bridgeDropped && ! quitting && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            if (signals->serverGone || signals->bridgeDropped || quitting)
                continue;
            std::fprintf (stderr, "Audio server: a JACK client of ours could not be opened; joining again\n");
            keepRecordOnLeave = true;
            keepEveryVirtualConnection();
            quitApplications (false, true);
            leave();
            keepRecordOnLeave = false;
            join();
            continue;
        }
        if (signals->formatChanged.exchange (false)
            && (jack_get_sample_rate (main) != (jack_nframes_t) rate || jack_get_buffer_size (main) != period))
        {
            // A new rate or period: every device and buffer is made again.
            keepEveryVirtualConnection();
            leave();
            join();
            continue;
        }
        if (const auto n = signals->pendingXruns.exchange (0))
        {
            xruns += n;
            IOEngine::reportOverloadOfRunning();
        }
        if (signals->graphChanged.exchange (false))
        {
            syncHostDevices();
            syncApplications();
        }
        if (signals->devicesChanged.exchange (false))
        {
            syncVirtualDevices();
            syncCapture();
        }
        // JACK2 shows a connection made or undone from its next cycle on, so what a notice of one made
        // us read may be a cycle old: the connections are read again a little later.
        const bool lookAgain = routeAgainAt != std::chrono::steady_clock::time_point {}
                               && std::chrono::steady_clock::now() >= routeAgainAt;
        if (lookAgain)
            routeAgainAt = {};
        if (signals->routingChanged.exchange (false))
        {
            routeApplications();
            routeAgainAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (100);
        }
        else if (lookAgain)
        {
            routeApplications();
        }
    }
    if (leavingAtExit)
        leaveForExit();
    {
        const std::lock_guard<std::mutex> guard (endLock);
        workerEnded = true;
    }
    workerEnds.notify_all();
}

bool JackHost::join()
{
    jack_status_t status {};
    const auto options = (jack_options_t) (JackNoStartServer | (settings.server.empty() ? 0 : JackServerName));
    main = jack_client_open (mainClientName, options, &status, settings.server.c_str());
    if (main == nullptr)
        return false;
    // The library has closed every client of ours that was shut down.
    joinedAnew();

    rate = jack_get_sample_rate (main);
    period = jack_get_buffer_size (main);
    if (! (rate >= lowestRate && rate <= highestRate))
    {
        // The mixer runs at these rates only; at another, every program we took would be silent.
        if (refusedRate != rate)
            std::fprintf (stderr, "Audio server: not joining the JACK server%s%s: it runs at %g Hz, and PRAVEL runs at %g to %g Hz\n",
                          settings.server.empty() ? "" : " ", settings.server.c_str(), rate, lowestRate, highestRate);
        refusedRate = rate;
        jack_client_close (main);
        main = nullptr;
        return false;
    }
    refusedRate = 0;
    signals->serverGone = false;
    signals->bridgeDropped = false;
    signals->formatChanged = false;
    signals->openFailed = false;
    auto& clock = audioclock::JackClock::instance();
    clock.reset();
    clock.setRate (rate);
    writeHeldFrames(); // the last server's, if any is left
    audioclock::HeldFrames::instance().clear(); // a new timeline
    writeHeldFrames (true);

    mainClient = std::make_unique<MainClient>();
    mainClient->signals = signals;
    mainClient->client = main;
    auto* arg = mainClient.get();
    jack_set_thread_init_callback (main, nameThread<MainClient>, arg);
    jack_set_process_callback (main, mainProcess, arg);
    jack_on_info_shutdown (main, shutdownNotice, arg);
    jack_set_xrun_callback (main, xrunNotice, arg);
    jack_set_client_registration_callback (main, clientNotice, arg);
    jack_set_port_registration_callback (main, portNotice, arg);
    jack_set_buffer_size_callback (main, formatNotice, arg);
    jack_set_sample_rate_callback (main, formatNotice, arg);
    jack_set_port_connect_callback (main, connectNotice, arg);
    if (jack_activate (main) != 0)
    {
        jack_client_close (main);
        main = nullptr;
        mainClient.reset();
        return false;
    }

    // The clock is JACK's once it has told one cycle.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (! clock.hasCycle() && ! signals->serverGone && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    if (! clock.hasCycle())
    {
        if (signals->serverGone)
            keepDead (std::move (mainClient)); // see leavingDeadServer
        else
            jack_client_close (main);
        main = nullptr;
        mainClient.reset();
        return false;
    }
    audioclock::useJackClock (true);
    joined = true;
    ++joins;
    std::fprintf (stderr, "Audio server: joined the JACK server%s%s at %g Hz, %u frames a period\n",
                  settings.server.empty() ? "" : " ", settings.server.c_str(), rate, (unsigned) period);
    restoreRecorded();

    syncHostDevices();
    signals->devicesChanged = true;
    signals->graphChanged = true;
    wake();
    return true;
}

void JackHost::leave()
{
    joined = false;
    // The programs play where they did before our clients go; then every client of ours stops
    // taking part in the graph before any is closed, the main one (the clock) last.
    quitApplications (main != nullptr && ! leavingDeadServer, keepRecordOnLeave);
    if (main != nullptr && ! leavingDeadServer)
    {
        for (auto& entry : hostDevices)
            if (entry.second.bridge != nullptr && entry.second.bridge->client != nullptr && ! entry.second.bridge->gone)
                jack_deactivate (entry.second.bridge->client);
        for (auto& entry : virtualDevices)
            if (entry.second.bridge != nullptr && entry.second.bridge->client != nullptr && ! entry.second.bridge->gone)
                jack_deactivate (entry.second.bridge->client);
        if (captureBridge != nullptr && captureBridge->client != nullptr && ! captureBridge->gone)
            jack_deactivate (captureBridge->client);
        jack_deactivate (main);
    }
    bool removed = false;
    for (auto it = hostDevices.begin(); it != hostDevices.end();)
    {
        auto next = std::next (it);
        removeHostDevice (it, false);
        removed = true;
        it = next;
    }
    if (auto device = captureDevice.lock())
    {
        device->setJackBridge (nullptr);
        device->clockedAt (0);
    }
    captureDevice.reset();
    if (captureBridge != nullptr)
    {
        closeBridge (std::move (captureBridge));
        std::lock_guard<std::mutex> guard (namesLock);
        clientNames.erase (captureClientName);
        bridgesByUID.erase (captureClientName);
    }
    for (auto& entry : virtualDevices)
        detachVirtual (entry.second);
    virtualDevices.clear();
    if (main != nullptr)
    {
        if (leavingDeadServer)
            keepDead (std::move (mainClient));
        else
            jack_client_close (main); // no callback of it runs once this returns
        main = nullptr;
        mainClient.reset();
    }
    audioclock::useJackClock (false);
    audioclock::JackClock::instance().reset();
    if (removed)
        server.deviceListMayHaveChanged();
}

//==================================================================================================
// Bridges: clients of ours, one per device

std::unique_ptr<JackHost::Bridge> JackHost::openBridge (const std::string& wantedName, const char* inputPrefix,
                                                       UInt32 inputs, const char* outputPrefix, UInt32 outputs,
                                                       bool passThrough)
{
    // A client opened after one of ours was shut down would free them all (see run).
    if (signals->serverGone || signals->bridgeDropped || signals->openFailed)
        return nullptr;
    jack_status_t status {};
    const auto options = (jack_options_t) (JackNoStartServer | (settings.server.empty() ? 0 : JackServerName));
    jack_client_t* client = diagnostics::jackOpenRefused.exchange (false)
                                ? nullptr
                                : jack_client_open (clientNameFor (wantedName).c_str(), options, &status, settings.server.c_str());
    if (client == nullptr)
    {
        if (main != nullptr)
        {
            signals->openFailed = true;
            signals->wake();
        }
        return nullptr;
    }

    auto bridge = std::make_unique<Bridge>();
    bridge->signals = signals;
    bridge->client = client;
    bridge->name = jack_get_client_name (client);
    // Told from now on: a server that drops the client while its ports are registered marks the
    // library as above.
    jack_on_info_shutdown (client, bridgeShutdownNotice, bridge.get());
    auto registerPorts = [&] (const char* prefix, UInt32 count, unsigned long flags, std::vector<jack_port_t*>& ports) {
        for (UInt32 i = 0; i < count; ++i)
        {
            const std::string portName = std::string (prefix) + "_" + std::to_string (i + 1);
            if (auto* port = jack_port_register (client, portName.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0))
                ports.push_back (port);
            else
                return false;
        }
        return true;
    };
    diagnostics::jackClientStep (test::JackClientStep::registeringPorts, bridge->name);
    if (! registerPorts (inputPrefix, inputs, JackPortIsInput, bridge->inputs)
        || ! registerPorts (outputPrefix, outputs, JackPortIsOutput, bridge->outputs))
    {
        abandonOpening (std::move (bridge));
        return nullptr;
    }
    bridge->inputBuffers.assign (inputs, nullptr);
    bridge->outputBuffers.assign (outputs, nullptr);
    bridge->buffers = std::make_shared<JackBridge> (inputs, outputs, rate, period);
    bridge->buffers->passThrough = passThrough;

    jack_set_thread_init_callback (client, nameThread<Bridge>, bridge.get());
    jack_set_process_callback (client, bridgeProcess, bridge.get());
    diagnostics::jackClientStep (test::JackClientStep::activating, bridge->name);
    if (jack_activate (client) != 0)
    {
        abandonOpening (std::move (bridge));
        return nullptr;
    }
    return bridge;
}

void JackHost::abandonOpening (std::unique_ptr<Bridge> bridge)
{
    // A call that failed because the server died is followed by the shutdown notices of our clients
    // (the main one's, and this one's once its notice is set), from the library's threads, which meet
    // the closed socket at the same moment: a little later under load. A failed activation has started
    // the client's process thread, which runs what it was given. So the client of a server that died
    // is given up as every client of ours of a dead server is; one of a server that lives is closed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (! signals->serverGone && ! bridge->gone && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    if (signals->serverGone || bridge->gone)
        keepDead (std::move (bridge));
    else
        jack_client_close (bridge->client); // no callback of it runs once this returns
}

void JackHost::closeBridge (std::unique_ptr<Bridge> bridge)
{
    if (bridge == nullptr || bridge->client == nullptr)
        return;
    if (leavingDeadServer || bridge->gone)
        keepDead (std::move (bridge)); // see leavingDeadServer
    else
        jack_client_close (bridge->client); // no callback of it runs once this returns
}

//==================================================================================================
// Host devices

void JackHost::syncHostDevices()
{
    if (main == nullptr)
        return;

    struct Found
    {
        std::vector<std::string> capture, playback;
    };
    std::map<std::string, Found> found;
    std::vector<std::string> order;
    for (auto& portName : portList (jack_get_ports (main, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical)))
    {
        const jack_port_t* port = jack_port_by_name (main, portName.c_str());
        if (port == nullptr) // gone since it was listed
            continue;
        const std::string client = clientOfPort (port);
        if (client.empty())
            continue;
        if (found.count (client) == 0)
            order.push_back (client);
        auto& entry = found[client];
        const int flags = jack_port_flags (port);
        auto& list = (flags & JackPortIsOutput) != 0 ? entry.capture : entry.playback;
        if (list.size() < maximumChannels)
            list.push_back (portName);
    }

    bool changed = false;
    for (auto it = hostDevices.begin(); it != hostDevices.end();)
    {
        auto next = std::next (it);
        auto now = found.find (it->first);
        if (now == found.end() || now->second.capture != it->second.capturePorts || now->second.playback != it->second.playbackPorts)
        {
            removeHostDevice (it, false);
            changed = true;
        }
        it = next;
    }

    for (auto& name : order)
    {
        if (hostDevices.count (name) > 0)
            continue;
        const auto& ports = found[name];
        auto bridge = openBridge (std::string (mainClientName) + " " + name, "capture", (UInt32) ports.capture.size(),
                                  "playback", (UInt32) ports.playback.size(), false);
        if (bridge == nullptr)
            continue;
        // The physical ports may be gone already: what connects, connects.
        for (size_t i = 0; i < ports.capture.size(); ++i)
            jack_connect (bridge->client, ports.capture[i].c_str(), jack_port_name (bridge->inputs[i]));
        for (size_t i = 0; i < ports.playback.size(); ++i)
            jack_connect (bridge->client, jack_port_name (bridge->outputs[i]), ports.playback[i].c_str());

        HardwareDeviceDescription d;
        d.name = name;
        d.uid = "JACK:" + name;
        d.manufacturer = "JACK";
        d.transportType = kAudioDeviceTransportTypeUnknown;
        d.inputChannels = (UInt32) ports.capture.size();
        d.outputChannels = (UInt32) ports.playback.size();
        d.sampleRates = { rate };
        d.nominalSampleRate = rate;
        d.bufferFrameSize = std::clamp<UInt32> (period, 16, 4096);

        HostDevice entry;
        entry.capturePorts = ports.capture;
        entry.playbackPorts = ports.playback;
        entry.device = std::make_shared<JackDevice> (server, AudioServer::newObjectID(), d, bridge->buffers);
        {
            std::lock_guard<std::mutex> guard (namesLock);
            clientNames[d.uid] = bridge->name;
            bridgesByUID[d.uid] = bridge->buffers;
        }
        entry.bridge = std::move (bridge);
        server.addDevice (entry.device, false);
        hostDevices.emplace (name, std::move (entry));
        changed = true;
    }
    if (changed)
        server.deviceListMayHaveChanged();
}

void JackHost::removeHostDevice (std::map<std::string, HostDevice>::iterator it, bool announce)
{
    auto entry = std::move (it->second);
    hostDevices.erase (it);
    const std::string uid = entry.device->deviceUID();
    // Unplugged first: no engine reads its buffers once it is gone from the server.
    server.removeDevice (entry.device->objectID(), announce);
    closeBridge (std::move (entry.bridge));
    std::lock_guard<std::mutex> guard (namesLock);
    clientNames.erase (uid);
    bridgesByUID.erase (uid);
}

//==================================================================================================
// Virtual devices

void JackHost::syncVirtualDevices()
{
    if (main == nullptr)
        return;

    struct Wanted
    {
        std::string uid, name;
        UInt32 inputs, outputs;
        std::shared_ptr<PlugInDevice> device;
    };
    std::map<AudioObjectID, Wanted> wanted;
    for (auto& d : server.allDevices())
    {
        auto device = std::dynamic_pointer_cast<PlugInDevice> (d);
        if (device == nullptr || ! device->isPublished() || device->isHidden())
            continue;
        const UInt32 inputs = std::min (device->channelCount (true), maximumChannels);
        const UInt32 outputs = std::min (device->channelCount (false), maximumChannels);
        if (inputs == 0 && outputs == 0)
            continue;
        wanted[device->objectID()] = { device->deviceUID(), device->deviceName(), inputs, outputs, device };
    }

    // Connections of a client that is made again (renamed, re-channelled) are made again too.
    for (auto it = virtualConnections.begin(); it != virtualConnections.end();)
        it = wanted.count (it->first) > 0 ? std::next (it) : virtualConnections.erase (it);
    for (auto it = virtualDevices.begin(); it != virtualDevices.end();)
    {
        auto w = wanted.find (it->first);
        if (w != wanted.end() && w->second.name == it->second.name && w->second.inputs == it->second.inputs
            && w->second.outputs == it->second.outputs && it->second.bridge != nullptr)
        {
            ++it;
            continue;
        }
        if (w != wanted.end() && it->second.bridge != nullptr)
            keepVirtualConnections (it->first, *it->second.bridge);
        detachVirtual (it->second);
        it = virtualDevices.erase (it);
    }

    for (auto& entry : wanted)
    {
        if (virtualDevices.count (entry.first) > 0)
            continue;
        auto& w = entry.second;
        VirtualDevice v;
        v.uid = w.uid;
        v.name = w.name;
        v.inputs = w.inputs;
        v.outputs = w.outputs;
        v.device = w.device;
        v.bridge = openBridge (w.name, "in", w.inputs, "out", w.outputs, true);
        if (v.bridge == nullptr)
            continue; // what it kept waits for the next try
        if (const auto kept = virtualConnections.find (entry.first); kept != virtualConnections.end())
        {
            for (auto& [shortName, others] : kept->second)
            {
                const std::string ours = v.bridge->name + ":" + shortName;
                const jack_port_t* port = jack_port_by_name (v.bridge->client, ours.c_str());
                if (port == nullptr)
                    continue;
                for (auto& other : others)
                {
                    if ((jack_port_flags (port) & JackPortIsInput) != 0)
                        jack_connect (v.bridge->client, other.c_str(), ours.c_str());
                    else
                        jack_connect (v.bridge->client, ours.c_str(), other.c_str());
                }
            }
            virtualConnections.erase (kept);
        }
        w.device->setJackBridge (v.bridge->buffers);
        {
            std::lock_guard<std::mutex> guard (namesLock);
            clientNames[w.uid] = v.bridge->name;
            bridgesByUID[w.uid] = v.bridge->buffers;
        }
        virtualDevices.emplace (entry.first, std::move (v));
    }
}

void JackHost::keepVirtualConnections (AudioObjectID device, const Bridge& bridge)
{
    auto& kept = virtualConnections[device];
    kept.clear();
    auto keep = [&] (jack_port_t* port) {
        kept.emplace_back (jack_port_short_name (port), portList (jack_port_get_all_connections (bridge.client, port)));
    };
    for (auto* p : bridge.inputs)
        keep (p);
    for (auto* p : bridge.outputs)
        keep (p);
}

void JackHost::keepEveryVirtualConnection()
{
    for (auto& [device, v] : virtualDevices)
        if (v.bridge != nullptr && v.bridge->client != nullptr && ! v.bridge->gone)
            keepVirtualConnections (device, *v.bridge);
}

void JackHost::detachVirtual (VirtualDevice& v)
{
    if (auto device = std::dynamic_pointer_cast<PlugInDevice> (v.device.lock()))
        device->setJackBridge (nullptr);
    closeBridge (std::move (v.bridge));
    std::lock_guard<std::mutex> guard (namesLock);
    auto name = clientNames.find (v.uid);
    if (name != clientNames.end())
        clientNames.erase (name);
    bridgesByUID.erase (v.uid);
}

//==================================================================================================
// Programs as applications

std::set<std::string> JackHost::ourClients() const
{
    std::set<std::string> ours;
    if (main != nullptr)
        if (const char* name = jack_get_client_name (main))
            ours.insert (name);
    for (auto& entry : hostDevices)
        if (entry.second.bridge != nullptr)
            ours.insert (entry.second.bridge->name);
    for (auto& entry : virtualDevices)
        if (entry.second.bridge != nullptr)
            ours.insert (entry.second.bridge->name);
    if (captureBridge != nullptr)
        ours.insert (captureBridge->name);
    return ours;
}

void JackHost::syncCapture()
{
    if (main == nullptr)
        return;
    auto device = server.captureDevice();
    const UInt32 inputs = device != nullptr ? std::min (device->channelCount (true), maximumChannels) : 0;
    auto fed = captureDevice.lock();

    if (captureBridge != nullptr && (device == nullptr || inputs != captureBridge->inputs.size()))
    {
        // The programs go back to where they played before the device's ports go.
        for (auto& entry : applications)
            if (entry.second.taken)
                restoreApplication (entry.second);
        if (fed != nullptr)
        {
            fed->setJackBridge (nullptr);
            fed->clockedAt (0);
        }
        fed.reset();
        captureDevice.reset();
        closeBridge (std::move (captureBridge));
    }
    if (device != nullptr && inputs > 0 && captureBridge == nullptr)
    {
        captureBridge = openBridge (captureClientName, "in", inputs, "out", 0, false);
        if (captureBridge != nullptr)
        {
            std::lock_guard<std::mutex> guard (namesLock);
            clientNames[captureClientName] = captureBridge->name;
            bridgesByUID[captureClientName] = captureBridge->buffers;
        }
    }
    if (captureBridge != nullptr && device != nullptr && device != fed)
    {
        // A capture device made again under a new id is fed from the same client.
        if (fed != nullptr)
        {
            fed->setJackBridge (nullptr);
            fed->clockedAt (0);
        }
        device->setJackBridge (captureBridge->buffers);
        // The mixer's clock: it runs at JACK's rate while it is fed, as if the user chose that rate.
        device->clockedAt (rate);
        captureDevice = device;
    }
    routeApplications();
}

void JackHost::syncApplications()
{
    if (main == nullptr || ! applicationsAllowed)
        return;

    const auto ours = ourClients();
    std::map<std::string, std::vector<std::string>> found;
    std::vector<std::string> order;
    for (auto& portName : portList (jack_get_ports (main, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput)))
    {
        const jack_port_t* port = jack_port_by_name (main, portName.c_str());
        if (port == nullptr || (jack_port_flags (port) & JackPortIsPhysical) != 0)
            continue;
        const std::string client = clientOfPort (port);
        if (client.empty() || ours.count (client) > 0 || hostDevices.count (client) > 0)
            continue;
        if (found.count (client) == 0)
            order.push_back (client);
        auto& ports = found[client];
        if (ports.size() < maximumChannels)
            ports.push_back (portName);
    }

    for (auto it = applications.begin(); it != applications.end();)
    {
        if (found.count (it->first) == 0)
        {
            server.removeApplication (it->second.processID);
            it = applications.erase (it);
        }
        else
            ++it;
    }
    saveRecord(); // a program that went took its connections along

    for (auto& client : order)
    {
        auto& ports = found[client];
        if (auto known = applications.find (client); known != applications.end())
        {
            // What a port that went played to stays recorded: a connection that cannot be made
            // again is harmless, one forgotten is a program left silent.
            known->second.ports = ports;
            continue;
        }

        const auto running = server.applications();
        auto inUse = [&] (const std::string& name) {
            return name == "Desktop Audio" || name == "<< none >>"
                   || std::any_of (running.begin(), running.end(), [&] (const ApplicationDescription& r) { return r.name == name; });
        };
        auto pidInUse = [&] (pid_t pid) {
            return std::any_of (running.begin(), running.end(), [&] (const ApplicationDescription& r) { return r.processID == pid; });
        };

        Application a;
        a.name = client;
        for (int n = 2; inUse (a.name); ++n)
            a.name = client + " (" + std::to_string (n) + ")";
        a.processID = (pid_t) jack_get_client_pid (client.c_str());
        if (a.processID <= 0 || pidInUse (a.processID))
        {
            if (nextProcessID < firstOwnProcessID)
                nextProcessID = firstOwnProcessID;
            while (pidInUse (nextProcessID))
                ++nextProcessID;
            a.processID = nextProcessID++;
        }
        std::set<UInt32> clientIDs;
        if (auto device = server.captureDevice())
            for (auto& c : device->clients())
                clientIDs.insert (c.clientID);
        if (nextClientID < firstProgramClientID)
            nextClientID = firstProgramClientID;
        while (clientIDs.count (nextClientID) > 0)
            ++nextClientID;
        a.clientID = nextClientID++;
        a.ports = ports;

        ApplicationDescription description;
        description.name = a.name;
        description.bundleID = bundleIdentifierFor (client);
        description.processID = a.processID;
        description.withoutIcon = true;
        AudioClientDescription audioClient;
        audioClient.clientID = a.clientID;
        audioClient.doingIO = true;
        audioClient.throughJack = true;
        description.audioClients.push_back (audioClient);
        if (server.addApplication (description))
            applications.emplace (client, std::move (a));
    }
    routeApplications();
}

bool JackHost::Application::playedToSpeakers() const
{
    return std::any_of (earlier.begin(), earlier.end(), [] (const auto& entry) { return ! entry.second.empty(); });
}

bool JackHost::capturing() const
{
    // Audio crosses at JACK's rate only: at another, a program moved off its speakers would be silent.
    auto device = captureDevice.lock();
    return main != nullptr && captureBridge != nullptr && device != nullptr
           && server.defaultDevice (kAudioHardwarePropertyDefaultOutputDevice) == device->objectID()
           && std::abs (device->nominalSampleRate() - rate) < 0.5;
}

void JackHost::routeApplications()
{
    if (main == nullptr)
        return;
    auto device = captureDevice.lock();
    const bool capture = capturing();
    std::map<UInt32, std::pair<SInt32, SInt32>> routes;
    if (capture)
        for (auto& c : device->clients())
            routes[c.clientID] = { c.firstChannel, c.secondChannel };
    const auto inputs = capture ? (SInt32) captureBridge->inputs.size() : 0;
    // The last pair: where the device routes a client no strip captures (CaptureDevice.h).
    const std::pair<SInt32, SInt32> parking { inputs - 2, inputs - 1 };

    for (auto& entry : applications)
    {
        auto& a = entry.second;
        const auto route = routes.find (a.clientID);
        if (! capture || route == routes.end())
        {
            if (a.taken || a.playedToSpeakers())
                restoreApplication (a);
            continue;
        }
        takeApplication (a);
        // A program that plays elsewhere than the speakers is left alone until a strip captures it.
        if (route->second == parking && ! a.playedToSpeakers())
        {
            if (a.taken)
            {
                disconnectFromCapture (a);
                a.taken = false;
            }
            continue;
        }
        a.taken = true;

        const std::string prefix = captureBridge->name + ":";
        for (size_t i = 0; i < a.ports.size(); ++i)
        {
            jack_port_t* port = jack_port_by_name (main, a.ports[i].c_str());
            if (port == nullptr)
                continue;
            // A single port plays on both channels of the pair; others alternate between them.
            std::vector<SInt32> channels;
            if (a.ports.size() == 1)
                channels = { route->second.first, route->second.second };
            else
                channels = { i % 2 == 0 ? route->second.first : route->second.second };
            std::set<std::string> wanted;
            for (auto channel : channels)
                if (channel >= 0 && channel < inputs)
                    wanted.insert (prefix + "in_" + std::to_string (channel + 1));

            std::set<std::string> present;
            for (auto& other : portList (jack_port_get_all_connections (main, port)))
                if (startsWith (other, prefix))
                    present.insert (other);
            for (auto& other : present)
                if (wanted.count (other) == 0)
                    jack_disconnect (main, a.ports[i].c_str(), other.c_str());
            for (auto& target : wanted)
                if (present.count (target) == 0)
                    jack_connect (main, a.ports[i].c_str(), target.c_str());
        }
    }
}

void JackHost::takeApplication (Application& a)
{
    // What plays the program on the machine's devices (its connections to physical ports) is moved
    // to the capture device, recorded first; connections to other programs stay.
    std::vector<std::pair<std::string, std::string>> moving;
    for (auto& portName : a.ports)
    {
        jack_port_t* port = jack_port_by_name (main, portName.c_str());
        if (port == nullptr)
            continue;
        for (auto& other : portList (jack_port_get_all_connections (main, port)))
        {
            const jack_port_t* target = jack_port_by_name (main, other.c_str());
            if (target != nullptr && (jack_port_flags (target) & JackPortIsPhysical) != 0)
                moving.emplace_back (portName, other);
        }
    }
    if (moving.empty())
        return;
    for (auto& [portName, other] : moving)
    {
        auto& kept = a.earlier[portName];
        if (std::find (kept.begin(), kept.end(), other) == kept.end())
            kept.push_back (other);
    }
    saveRecord();
    for (auto& [portName, other] : moving)
        jack_disconnect (main, portName.c_str(), other.c_str());
}

void JackHost::disconnectFromCapture (const Application& a)
{
    if (captureBridge == nullptr)
        return;
    const std::string prefix = captureBridge->name + ":";
    for (auto& portName : a.ports)
        if (jack_port_t* port = jack_port_by_name (main, portName.c_str()))
            for (auto& other : portList (jack_port_get_all_connections (main, port)))
                if (startsWith (other, prefix))
                    jack_disconnect (main, portName.c_str(), other.c_str());
}

void JackHost::restoreApplication (Application& a)
{
    disconnectFromCapture (a);
    for (auto& [portName, others] : a.earlier)
        for (auto& other : others)
            jack_connect (main, portName.c_str(), other.c_str()); // either may be gone by now
    a.earlier.clear();
    a.taken = false;
    saveRecord();
}

void JackHost::quitApplications (bool restore, bool keepRecord)
{
    for (auto& entry : applications)
    {
        if (restore && main != nullptr && (entry.second.taken || entry.second.playedToSpeakers()))
            restoreApplication (entry.second);
        server.removeApplication (entry.second.processID);
    }
    applications.clear();
    if (! keepRecord)
        saveRecord();
}

void JackHost::saveRecord()
{
    JackConnectionRecord::Connections connections;
    for (auto& entry : applications)
        for (auto& [portName, others] : entry.second.earlier)
            for (auto& other : others)
                connections.emplace_back (portName, other);
    if (! record.save (connections))
    {
        static std::once_flag told;
        std::call_once (told, [] {
            std::fprintf (stderr, "Audio server: the programs' JACK connections could not be recorded in %s\n",
                          JackConnectionRecord::path().c_str());
        });
    }
}

void JackHost::restoreRecorded()
{
    // A run that did not end cleanly left these undone: they are the programs' again, before anything
    // of ours looks at where the programs play.
    const auto recorded = record.load();
    if (recorded.empty())
        return;
    for (auto& [from, to] : recorded)
        if (jack_port_by_name (main, from.c_str()) != nullptr && jack_port_by_name (main, to.c_str()) != nullptr)
            jack_connect (main, from.c_str(), to.c_str());
    saveRecord();
    routeAgainAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (100);
}

//==================================================================================================
// JACK's callbacks

namespace
{
// JACK's threads that run our process callbacks carry audio: at the engines' priority (once each).
void becomeAudioThread()
{
    thread_local bool done = false;
    if (! done)
    {
        done = true;
        IOEngine::makeAudioThread();
    }
}

} // namespace

// Every client of ours tells the clock the cycle (the first to run in it wakes the engines, so one
// thread held back by the machine holds back no engine; the main client also publishes its host
// times), and tells when it read a cycle out of turn: it ran so late that JACK had started the next
// cycle, or JACK did not run it in a cycle. Its audio there is not what that cycle carried: through no
// fault of ours when the machine held the thread back (or the server skipped it), by our own when its
// callback before computed for more than a period or waited.
int64_t JackHost::ClientArgument::cycleBegins (uint32_t frames, bool publishesTimes)
{
    auto& clock = audioclock::JackClock::instance();
    jack_nframes_t frame32 = 0;
    jack_time_t now = 0, next = 0;
    float periodMicroseconds = 0;
    int64_t frame = 0;
    if (publishesTimes && jack_get_cycle_times (client, &frame32, &now, &next, &periodMicroseconds) == 0 && next > now)
    {
        // JACK's microseconds to host ticks, measured now (both clocks are read back to back).
        const auto offset = (int64_t) mach_absolute_time() - (int64_t) jack_get_time() * 1000;
        frame = clock.publish (frame32, (UInt64) ((int64_t) now * 1000 + offset), (UInt64) ((int64_t) next * 1000 + offset), frames);
    }
    else
    {
        frame = clock.advance (jack_last_frame_time (client));
    }
    if (expectedFrame >= 0 && frame != expectedFrame)
    {
        using Why = audioclock::HeldFrames::Why;
        audioclock::HeldFrames::instance().add (std::min (expectedFrame, frame) - (int64_t) frames,
                                                std::max (expectedFrame, frame) + 2 * (int64_t) frames,
                                                lastOverran ? Why::clientComputed : lastWaited ? Why::clientWaited : Why::clientLate);
    }
    expectedFrame = frame + (int64_t) frames;
    return frame;
}

// A callback that computed for more than its period, or waited, is PRAVEL's own stall: counted. Its
// computing is told only from the floor where user time tells it from the host's holds.
void JackHost::ClientArgument::callbackEnds (uint32_t frames, const CallbackWatch& watch)
{
    const auto took = watch.end();
    const double period = (double) frames * 1.0e9 / audioclock::JackClock::instance().rate();
    lastOverran = (double) took.userNanoseconds > std::max (period, (double) IOEngine::userTimeTellsFromNanoseconds);
    lastWaited = took.waited;
    auto& s = *signals;
    s.callbackNanoseconds.fetch_add (took.nanoseconds, std::memory_order_relaxed);
    if (lastWaited)
        s.callbacksThatWaited.fetch_add (1, std::memory_order_relaxed);
    if (lastOverran)
        s.callbacksThatOverran.fetch_add (1, std::memory_order_relaxed);
    for (uint64_t seen = s.longestCallbackNanoseconds.load (std::memory_order_relaxed);
         took.nanoseconds > seen && ! s.longestCallbackNanoseconds.compare_exchange_weak (seen, took.nanoseconds, std::memory_order_relaxed);)
    {
    }
}

int JackHost::mainProcess (uint32_t frames, void* arg)
{
    auto* self = static_cast<MainClient*> (arg);
    becomeAudioThread();
    CallbackWatch watch;
    self->cycleBegins (frames, true);
    self->signals->cycles.fetch_add (1, std::memory_order_relaxed);
    self->callbackEnds (frames, watch);
    return 0;
}

int JackHost::bridgeProcess (uint32_t frames, void* arg)
{
    auto* bridge = static_cast<Bridge*> (arg);
    becomeAudioThread();
    CallbackWatch watch;
    const int64_t frame = bridge->cycleBegins (frames, false);
    for (size_t i = 0; i < bridge->inputs.size(); ++i)
        bridge->inputBuffers[i] = static_cast<const float*> (jack_port_get_buffer (bridge->inputs[i], frames));
    for (size_t i = 0; i < bridge->outputs.size(); ++i)
        bridge->outputBuffers[i] = static_cast<float*> (jack_port_get_buffer (bridge->outputs[i], frames));
    diagnostics::jackCallbackStalls();
    if (frames == bridge->buffers->period)
    {
        bridge->buffers->process (frame, frames, bridge->inputBuffers.data(), bridge->outputBuffers.data());
    }
    else
    {
        // A new period, until the worker makes the buffers again.
        for (auto* out : bridge->outputBuffers)
            std::fill_n (out, frames, 0.0f);
    }
    bridge->callbackEnds (frames, watch);
    return 0;
}

void JackHost::shutdownNotice (jack_status_t, const char*, void* arg)
{
    // The main client gone: the server went (or dropped us altogether).
    auto* self = static_cast<MainClient*> (arg);
    self->noticeOnThisThread();
    auto& signals = *self->signals;
    signals.serverGone = true;
    signals.wake();
}

void JackHost::bridgeShutdownNotice (jack_status_t, const char*, void* arg)
{
    auto* bridge = static_cast<Bridge*> (arg);
    bridge->noticeOnThisThread();
    bridge->gone = true;
    bridge->signals->bridgeDropped = true;
    bridge->signals->wake();
}

int JackHost::xrunNotice (void* arg)
{
    auto* self = static_cast<MainClient*> (arg);
    self->noticeOnThisThread();
    auto& signals = *self->signals;
    signals.pendingXruns.fetch_add (1);
    signals.wake();
    return 0;
}

void JackHost::clientNotice (const char*, int, void* arg)
{
    auto* self = static_cast<MainClient*> (arg);
    self->noticeOnThisThread();
    auto& signals = *self->signals;
    signals.graphChanged = true;
    signals.wake();
}

void JackHost::portNotice (uint32_t, int, void* arg)
{
    auto* self = static_cast<MainClient*> (arg);
    self->noticeOnThisThread();
    auto& signals = *self->signals;
    signals.graphChanged = true;
    signals.wake();
}

void JackHost::connectNotice (uint32_t, uint32_t, int, void* arg)
{
    auto* self = static_cast<MainClient*> (arg);
    self->noticeOnThisThread();
    auto& signals = *self->signals;
    signals.routingChanged = true;
    signals.wake();
}

int JackHost::formatNotice (uint32_t, void* arg)
{
    auto* self = static_cast<MainClient*> (arg);
    self->noticeOnThisThread();
    auto& signals = *self->signals;
    signals.formatChanged = true;
    signals.wake();
    return 0;
}
} // namespace pravel::hal

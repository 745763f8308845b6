/*
 * Connects tests to the simulated audio server. The diagnostics namespace holds atomic flags and
 * lists that the server's code consults, such as armed faults, call journaling and JACK stalls.
 * The test namespace gives tests functions that set these, or that act on the running server
 * through AudioServer::get. Faults and call records share one mutex, while the JACK step hook has
 * its own lock and is called outside it. The device helpers find simulated hardware by UID and
 * return false or an unknown id when nothing matches.
 */
#include "hal/TestHooks.h"

#include "hal/AggregateDevice.h"
#include "hal/AudioServer.h"
#include "hal/CaptureDevice.h"
#include "hal/Diagnostics.h"
#include "hal/HalConfiguration.h"
#include "hal/HardwareDevice.h"
#include "hal/PlugInHost.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace pravel::hal
{
namespace diagnostics
{
// Every function here that changes the fault list sets this, under the lock, to whether the list
// is non-empty.
std::atomic<bool> faultsArmed { false };
std::atomic<bool> journaling { false };
std::atomic<bool> jackStepsWatched { false };
// The sign of a stall length chooses its kind as stall reads it: negative sleeps, positive
// computes.
std::atomic<int> jackCallbackStall { 0 }, jackClockedCycleStall { 0 };
std::atomic<bool> jackOpenRefused { false };
std::atomic<AudioObjectID> jackClockedCycleStallDevice { 0 };

void stall (int milliseconds)
{
    // A negative length means sleeping for its magnitude: stall(-20) sleeps for 20 ms.
    if (milliseconds < 0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (-milliseconds));
        return;
    }
    // Computes for that long of the thread's own processor time, in user mode (the clock, a system
    // call, is read now and then): a loaded machine that takes the processor meanwhile makes the
    // stall longer, not less of PRAVEL's doing.
    const auto used = []
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (int64_t) now.tv_sec * 1000000000 + now.tv_nsec;
    };
    // The deadline is on the thread's CPU clock. A 5 ms stall therefore ends once used() has grown
    // by 5,000,000 ns of this thread's own execution, however much wall time that takes.
    const int64_t until = used() + (int64_t) milliseconds * 1000000;
    // The volatile sum keeps the loop from being removed, and the clock is read only once every
    // 100000 additions.
    for (volatile uint64_t sum = 0; used() < until;)
        for (int i = 0; i < 100000; ++i)
            sum = sum + (uint64_t) i;
}

namespace
{
std::mutex lock;
// Function-local statics built on first use; every access to the fault and record lists here takes
// lock.
std::vector<test::Fault>& faults()
{
    static std::vector<test::Fault> list;
    return list;
}
std::vector<test::CallRecord>& records()
{
    static std::vector<test::CallRecord> list;
    return list;
}
std::mutex jackStepLock;
std::function<void (test::JackClientStep, const std::string&)>& jackStepHook()
{
    static std::function<void (test::JackClientStep, const std::string&)> hook;
    return hook;
}
} // namespace

// The hook is copied under jackStepLock and the copy is called. It thus runs even if a test
// replaces or clears the hook meanwhile, and without the lock held.
void reachedJackStep (test::JackClientStep step, const std::string& client)
{
    // Called outside the lock: the hook may wait for the test, which may remove it meanwhile.
    std::function<void (test::JackClientStep, const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard (jackStepLock);
        hook = jackStepHook();
    }
    if (hook)
        hook (step, client);
}

// Finds the first fault that matches the call, the object and the selector. Call::any,
// kAudioObjectUnknown and the wildcard selector each match everything, but a fault with a specific
// selector never matches a call without an address. Returns false when no fault matches; otherwise
// it sets status, journals the call, and then throws or returns true.
bool injected (test::Call call, AudioObjectID object, const AudioObjectPropertyAddress* address, OSStatus& status)
{
    bool throws = false;
    {
        std::lock_guard<std::mutex> guard (lock);
        auto& list = faults();
        auto hit = std::find_if (list.begin(), list.end(), [&] (const test::Fault& f) {
            return (f.call == test::Call::any || f.call == call) && (f.object == kAudioObjectUnknown || f.object == object)
                && (f.selector == kAudioObjectPropertySelectorWildcard
                    || (address != nullptr && address->mSelector == f.selector));
        });
        if (hit == list.end())
            return false;
        status = hit->status;
        throws = hit->throws;
        // times counts the remaining uses: a fault with times 2 fires twice and is erased on the
        // second firing, while times 0 or less never runs out.
        if (hit->times > 0 && --hit->times == 0)
            list.erase (hit);
        faultsArmed = ! list.empty();
    }
    // The status is journaled even when the fault throws, before InjectedFailure carries that
    // status to the caller.
    journal (call, object, address, status);
    if (throws)
        throw test::InjectedFailure (status);
    return true;
}

void record (test::Call call, AudioObjectID object, const AudioObjectPropertyAddress* address, OSStatus status)
{
    // A call without an address is recorded with a default-constructed address, together with the
    // calling thread's id.
    test::CallRecord r { call, object, address != nullptr ? *address : AudioObjectPropertyAddress {}, status,
                         std::this_thread::get_id() };
    std::lock_guard<std::mutex> guard (lock);
    records().push_back (r);
}
} // namespace diagnostics

namespace test
{
namespace
{
// Searches all server devices linearly and considers only HardwareDevice instances, so a device of
// another kind with the same UID is never returned.
std::shared_ptr<HardwareDevice> hardware (const std::string& uid)
{
    for (auto& device : AudioServer::get().allDevices())
        if (auto h = std::dynamic_pointer_cast<HardwareDevice> (device))
            if (h->deviceUID() == uid)
                return h;
    return nullptr;
}
} // namespace

void startWorld (const WorldDescription& world)
{
    AudioServer::start (world);
}

void stopServer()
{
    AudioServer::stop();
}

void restartServer()
{
    // The world is copied before stopping, so the restart rebuilds the server from the description
    // the stopped server was running.
    const WorldDescription world = AudioServer::get().world();
    AudioServer::stop();
    AudioServer::start (world);
}

bool settle (int timeoutMs)
{
    auto server = AudioServer::current();
    // With no server running there is nothing to settle, and the answer is true.
    return server == nullptr || server->settle (timeoutMs);
}

void setDataFolder (const std::string& folder)
{
    hal::setDataFolder (folder);
}

std::string dataFolder()
{
    return hal::dataFolder();
}

void removeAllListeners()
{
    AudioServer::listeners().removeAllExcept (kAudioObjectUnknown);
}

std::vector<std::string> loadedPlugIns()
{
    std::vector<std::string> ids;
    for (auto& p : AudioServer::get().plugIns())
        ids.push_back (p->bundleID());
    return ids;
}

AudioObjectID deviceForUID (const std::string& uid)
{
    return AudioServer::get().deviceForUID (uid);
}

AudioObjectID plugDevice (const HardwareDeviceDescription& description)
{
    auto& server = AudioServer::get();
    // The new device gets a fresh object id, which is returned once the server has added it.
    auto device = std::make_shared<HardwareDevice> (server, AudioServer::newObjectID(), description);
    server.addDevice (device);
    return device->objectID();
}

bool unplugDevice (const std::string& uid)
{
    auto device = hardware (uid);
    if (device == nullptr)
        return false;
    AudioServer::get().removeDevice (device->objectID());
    return true;
}

bool renameDevice (const std::string& uid, const std::string& newName)
{
    auto device = hardware (uid);
    if (device == nullptr)
        return false;
    device->rename (newName);
    return true;
}

AudioObjectID recreateDevice (const std::string& uid)
{
    auto device = hardware (uid);
    if (device == nullptr)
        return kAudioObjectUnknown;
    auto& server = AudioServer::get();
    // The capture device is rebuilt by the server itself. Any other device is replaced by a new
    // HardwareDevice with the same description under a new id.
    if (device == server.captureDevice())
        return server.recreateCaptureDevice();
    auto replacement = std::make_shared<HardwareDevice> (server, AudioServer::newObjectID(), device->description());
    server.replaceDevice (device->objectID(), replacement);
    return replacement->objectID();
}

bool setChannelCounts (const std::string& uid, UInt32 inputs, UInt32 outputs)
{
    auto device = hardware (uid);
    if (device == nullptr)
        return false;
    device->setChannelCounts (inputs, outputs);
    // The server is asked to re-check its device list after the counts change.
    AudioServer::get().deviceListMayHaveChanged();
    return true;
}

bool setInputSignal (const std::string& uid, UInt32 channel, const TestSignal& signal)
{
    auto device = hardware (uid);
    // The channel must be below the device's input count: with 2 inputs, channels 0 and 1 are
    // accepted and 2 returns false.
    if (device == nullptr || channel >= device->channelCount (true))
        return false;
    device->setInputSignal (channel, signal);
    return true;
}

void setSteppedIO (bool stepped)
{
    IOEngine::setStepped (stepped);
}

void runIO (UInt64 hostTicks)
{
    IOEngine::runFor (hostTicks);
}

bool runIOCycles (AudioObjectID device, int cycles)
{
    return IOEngine::runCycles (device, cycles);
}

UInt64 ioCyclesRun (AudioObjectID device)
{
    auto* engine = IOEngine::engineOf (device);
    return engine != nullptr ? engine->cyclesRun() : 0;
}

UInt64 missedIOCycles (AudioObjectID device)
{
    auto* engine = IOEngine::engineOf (device);
    return engine != nullptr ? engine->missedCycles() : 0;
}

bool injectProcessorOverload (AudioObjectID device)
{
    auto* engine = IOEngine::engineOf (device);
    if (engine == nullptr)
        return false;
    engine->reportOverload();
    return true;
}

UInt64 ioBufferOverruns (AudioObjectID device)
{
    auto* engine = IOEngine::engineOf (device);
    return engine != nullptr ? engine->overruns() : 0;
}

bool tapOutputs (const std::string& uid, UInt32 frames)
{
    auto device = hardware (uid);
    if (device == nullptr)
        return false;
    device->tapOutputs (frames);
    return true;
}

bool readOutputTap (const std::string& uid, SInt64 sampleTime, UInt32 frames, std::vector<float>& out)
{
    auto device = hardware (uid);
    auto tap = device != nullptr ? device->outputTap() : nullptr;
    // False when the device is missing, has no output tap, or the tap's read fails.
    return tap != nullptr && tap->read (sampleTime, frames, out);
}

void setAggregatePublicationDelay (UInt64 ticks)
{
    hal::setAggregatePublicationDelay (ticks);
}

std::vector<ApplicationDescription> runningApplications()
{
    return AudioServer::get().applications();
}

bool addApplication (const ApplicationDescription& application)
{
    return AudioServer::get().addApplication (application);
}

bool removeApplication (pid_t processID)
{
    return AudioServer::get().removeApplication (processID);
}

bool addAudioClient (pid_t processID, const AudioClientDescription& client)
{
    return AudioServer::get().addAudioClient (processID, client);
}

bool removeAudioClient (UInt32 clientID)
{
    return AudioServer::get().removeAudioClient (clientID);
}

bool setAudioClientDoingIO (UInt32 clientID, bool doingIO)
{
    return AudioServer::get().setAudioClientDoingIO (clientID, doingIO);
}

std::vector<AudioClientState> audioClients()
{
    std::vector<AudioClientState> states;
    // Only the capture device's clients are reported; without a capture device the list is empty.
    if (auto device = AudioServer::get().captureDevice())
        for (auto& c : device->clients())
            states.push_back ({ c.clientID, c.processID, c.bundleID, c.doingIO, c.volume, c.firstChannel, c.secondChannel });
    return states;
}

std::vector<CaptureMessage> captureMessages()
{
    std::vector<CaptureMessage> messages;
    if (auto device = AudioServer::get().captureDevice())
        for (auto& m : device->messages())
            messages.push_back ({ m.selector, m.elements });
    return messages;
}

void clearCaptureMessages()
{
    if (auto device = AudioServer::get().captureDevice())
        device->clearMessages();
}

void onJackClientStep (std::function<void (JackClientStep step, const std::string& client)> hook)
{
    std::lock_guard<std::mutex> guard (diagnostics::jackStepLock);
    // The watched flag follows whether the hook is non-empty, so passing an empty function also
    // switches watching off.
    diagnostics::jackStepsWatched = static_cast<bool> (hook);
    diagnostics::jackStepHook() = std::move (hook);
}

void stallNextJackCallback (Stall how, int milliseconds)
{
    // Sleeping stalls are stored negative to match stall: Stall::sleeping with 30 is stored as
    // -30.
    diagnostics::jackCallbackStall = how == Stall::sleeping ? -milliseconds : milliseconds;
}

void stallNextJackClockedCycle (AudioObjectID device, Stall how, int milliseconds)
{
    // The stall is zeroed before the device changes and set last, so a reader never pairs the new
    // device with the previous length.
    diagnostics::jackClockedCycleStall = 0;
    diagnostics::jackClockedCycleStallDevice = device;
    diagnostics::jackClockedCycleStall = how == Stall::sleeping ? -milliseconds : milliseconds;
}

void refuseNextJackClientOpen()
{
    diagnostics::jackOpenRefused = true;
}

void injectFault (const Fault& fault)
{
    std::lock_guard<std::mutex> guard (diagnostics::lock);
    diagnostics::faults().push_back (fault);
    diagnostics::faultsArmed = true;
}

void clearFaults()
{
    std::lock_guard<std::mutex> guard (diagnostics::lock);
    diagnostics::faults().clear();
    diagnostics::faultsArmed = false;
}

void recordCalls (bool on)
{
    diagnostics::journaling = on;
}

std::vector<CallRecord> recordedCalls()
{
    std::lock_guard<std::mutex> guard (diagnostics::lock);
    return diagnostics::records();
}

void clearRecordedCalls()
{
    std::lock_guard<std::mutex> guard (diagnostics::lock);
    diagnostics::records().clear();
}

// Renders a code as four quoted characters when every byte, from high to low, is printable ASCII,
// and otherwise as a signed decimal. A char that reads as negative also fails the check.
std::string fourCC (UInt32 code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = (char) ((code >> shift) & 0xFF);
        if (c < 32 || c > 126)
            return std::to_string ((SInt32) code);
        text += c;
    }
    return "'" + text + "'";
}

std::string describe (const CallRecord& record)
{
    // Indexed by the numeric value of Call, so this table must follow that enum's order.
    static const char* names[] = { "any", "has", "settable", "size", "get", "set", "listen", "unlisten",
                                   "create aggregate", "destroy aggregate", "create IO proc", "destroy IO proc",
                                   "start", "stop" };
    std::string text = names[(int) record.call];
    // A zero selector marks a record without an address, and is left out.
    if (record.address.mSelector != 0)
        text += " " + fourCC (record.address.mSelector);
    text += " on " + std::to_string (record.object) + " -> ";
    // hasProperty statuses print in decimal; all other statuses go through fourCC.
    text += record.call == Call::hasProperty ? std::to_string (record.status) : fourCC ((UInt32) record.status);
    return text;
}
} // namespace test
} // namespace pravel::hal

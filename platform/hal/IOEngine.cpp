/*
 * Runs the IO cycles of one device for the clients' IO procs. Starting asks the provider for a
 * layout of member endpoints, flattens their streams into one input list and one output list,
 * begins IO on each member, anchors cycle times on the clock member and starts a thread that calls
 * performCycleLocked once per buffer. That thread is paced by the host clock, by JACK's periods,
 * or by explicit steps in stepped mode. Each cycle reads the inputs some started proc wants, runs
 * every started proc into clean scratch buffers, mixes the enabled outputs and hands the mix to
 * the members. A process-wide registry lets static calls step, restart, halt or report overloads
 * on every engine, always taking the registry lock before an engine's own lock.
 */
#include "hal/IOEngine.h"

#include "hal/AudioClock.h"
#include "hal/AudioServer.h"
#include "hal/Diagnostics.h"

#include <mach/mach_time.h>
#include <mach/mach_time_test.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace pravel::hal
{
namespace
{
// Shared by every engine: while set, an IO thread runs a cycle only when stepOnce asks for one.
std::atomic<bool> steppedMode { false };

// The engine on JACK's clock whose proc the calling IO thread is in (IOEngine::lateSoFar).
thread_local const IOEngine* jackClockedCycle = nullptr;

// Allocated and never deleted, so the lock stays usable during static destruction, when engines
// may still unregister.
std::mutex& registryLock()
{
    static auto* m = new std::mutex();
    return *m;
}

// Every live engine in creation order; nextDue's tie rule relies on that order.
std::vector<IOEngine*>& registry()
{
    static auto* engines = new std::vector<IOEngine*>();
    return *engines;
}

AudioBufferList* bufferList (std::vector<unsigned char>& storage)
{
    return reinterpret_cast<AudioBufferList*> (storage.data());
}

// Room for the list header plus one AudioBuffer per stream, and at least one so the struct is
// whole even with no streams (mNumberBuffers is then 0); for 3 streams that is the offset of
// mBuffers plus 3 AudioBuffers, all zeroed.
void setUpList (std::vector<unsigned char>& storage, const std::vector<UInt32>& channels)
{
    storage.assign (offsetof (AudioBufferList, mBuffers) + std::max<size_t> (1, channels.size()) * sizeof (AudioBuffer), 0);
    bufferList (storage)->mNumberBuffers = (UInt32) channels.size();
}

// Mach ticks are numer/denom nanoseconds, so one second is 1e9 * denom / numer ticks; with numer
// 125 and denom 3 that gives 24,000,000 ticks per second.
Float64 hostTicksPerSecond()
{
    mach_timebase_info_data_t timebase {};
    mach_timebase_info (&timebase);
    return 1.0e9 * (Float64) timebase.denom / (Float64) timebase.numer;
}

} // namespace

IOEngine::IOEngine (AudioServer& owner, AudioObjectID device, std::function<IOLayout()> layoutProvider)
    : server (owner), deviceID (device), provider (std::move (layoutProvider))
{
    std::lock_guard<std::mutex> guard (registryLock());
    registry().push_back (this);
}

// Shutdown comes first, so the thread has stopped and the members' IO has ended before the engine
// leaves the registry.
IOEngine::~IOEngine()
{
    shutdown();
    std::lock_guard<std::mutex> guard (registryLock());
    registry().erase (std::remove (registry().begin(), registry().end(), this), registry().end());
}

// After this, quitting makes run leave its loop and makes createProc and start refuse; the thread
// is woken outside the lock.
void IOEngine::shutdown()
{
    {
        std::unique_lock<std::recursive_mutex> guard (lock);
        haltLocked();
        if (membersBegun)
            endMembersLocked();
        quitting = true;
        procs.clear();
    }
    wake.notify_all();
    // Not joined when called on the IO thread itself, which cannot join itself.
    if (thread.joinable() && std::this_thread::get_id() != thread.get_id())
        thread.join();
}

//==================================================================================================
// Client calls

IOEngine::Proc* IOEngine::findProc (AudioDeviceIOProcID id)
{
    // The returned pointer stays valid only until procs is changed.
    for (auto& p : procs)
        if (p.id == id)
            return &p;
    return nullptr;
}

bool IOEngine::anyProcStarted() const
{
    return std::any_of (procs.begin(), procs.end(), [] (const Proc& p) { return p.started; });
}

// Each new proc takes part in every current stream; startLocked resets the flags if the stream
// counts have changed by then.
OSStatus IOEngine::createProc (AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID)
{
    if (proc == nullptr || outID == nullptr)
        return kAudioHardwareIllegalOperationError;
    static std::atomic<uintptr_t> nextID { 1 };
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (quitting)
        return kAudioHardwareBadDeviceError;
    // An opaque id, distinct for every proc created, never to be called.
    const auto id = reinterpret_cast<AudioDeviceIOProcID> (0x10000 + 16 * nextID++);
    Proc p;
    p.id = id;
    p.proc = proc;
    p.clientData = clientData;
    p.inputOn.assign (inputChannels.size(), 1);
    p.outputOn.assign (outputChannels.size(), 1);
    procs.push_back (std::move (p));
    *outID = id;
    return kAudioHardwareNoError;
}

// Removing the last started proc halts the engine.
OSStatus IOEngine::destroyProc (AudioDeviceIOProcID id)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    auto found = std::find_if (procs.begin(), procs.end(), [&] (const Proc& p) { return p.id == id; });
    if (found == procs.end())
        return kAudioHardwareIllegalOperationError;
    procs.erase (found);
    if (! anyProcStarted())
        haltLocked();
    return kAudioHardwareNoError;
}

// A null id succeeds without doing anything. A proc is marked started even while the engine is
// suspended, so resume will start it; if startLocked fails the mark is taken back.
OSStatus IOEngine::start (AudioDeviceIOProcID id)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (quitting)
        return kAudioHardwareBadDeviceError;
    if (id == nullptr) // starting the hardware alone: nothing to do for a simulated device
        return kAudioHardwareNoError;
    Proc* proc = findProc (id);
    if (proc == nullptr)
        return kAudioHardwareIllegalOperationError;
    proc->started = true;
    if (running || suspendCount > 0)
        return kAudioHardwareNoError;
    const OSStatus status = startLocked();
    if (status != kAudioHardwareNoError)
        proc->started = false;
    return status;
}

OSStatus IOEngine::stop (AudioDeviceIOProcID id)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (id == nullptr)
        return kAudioHardwareNoError;
    Proc* proc = findProc (id);
    if (proc == nullptr)
        return kAudioHardwareIllegalOperationError;
    proc->started = false;
    if (! anyProcStarted())
        haltLocked();
    return kAudioHardwareNoError;
}

// On the host clock the sample is anchorSample plus elapsed ticks over ticksPerFrame (1000 ticks
// at 500 ticks per frame is 2 frames); on another audio clock it is elapsed clock seconds times
// clockRate.
OSStatus IOEngine::currentTime (AudioTimeStamp& time)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (! running)
        return kAudioHardwareNotRunningError;
    const UInt64 now = mach_absolute_time();
    // The cast to SInt64 lets an instant before anchorHost give a negative offset instead of a
    // huge one.
    const Float64 sample = hostClock ? anchorSample + (Float64) (SInt64) (now - anchorHost) / ticksPerFrame
                                     : anchorSample + (audioclock::secondsAt (now) - anchorSeconds) * clockRate;
    time = timeStamp (std::floor (sample), now);
    return kAudioHardwareNoError;
}

//==================================================================================================
// Stream usage: which streams of each side a proc takes part in.

OSStatus IOEngine::streamUsageSize (AudioObjectPropertyScope scope, UInt32& size)
{
    // While running this counts the streams of the current layout; otherwise it asks the provider
    // for a fresh layout. The size is the header plus one UInt32 per stream, so 2 streams give the
    // offset of mStreamIsOn plus 8.
    std::lock_guard<std::recursive_mutex> guard (lock);
    const size_t streams = running ? (scope == kAudioObjectPropertyScopeInput ? inputChannels : outputChannels).size()
                                   : [&] {
                                         size_t n = 0;
                                         for (auto& m : provider().members)
                                             n += m.endpoint->ioStreams (scope == kAudioObjectPropertyScopeInput).size();
                                         return n;
                                     }();
    size = (UInt32) (offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn) + streams * sizeof (UInt32));
    return kAudioHardwareNoError;
}

// A measuring reply only learns the size; no proc is looked up.
OSStatus IOEngine::replyStreamUsage (AudioObjectPropertyScope scope, PropertyReply& reply)
{
    UInt32 size = 0;
    if (reply.measuring())
    {
        streamUsageSize (scope, size);
        reply.setSize (size);
        return kAudioHardwareNoError;
    }
    const OSStatus status = readStreamUsage (scope, reply.capacity(), reply.destination(), size);
    reply.setSize (size);
    return status;
}

// The caller's buffer names the proc in mIOProc; only as many flags as fit in the buffer are
// written, and streams beyond the proc's stored flags read as on.
OSStatus IOEngine::readStreamUsage (AudioObjectPropertyScope scope, UInt32 capacity, void* data, UInt32& written)
{
    UInt32 size = 0;
    streamUsageSize (scope, size);
    if (data == nullptr || capacity < offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn))
        return kAudioHardwareBadPropertySizeError;
    std::lock_guard<std::recursive_mutex> guard (lock);
    auto* usage = static_cast<AudioHardwareIOProcStreamUsage*> (data);
    Proc* proc = findProc (reinterpret_cast<AudioDeviceIOProcID> (usage->mIOProc));
    if (proc == nullptr)
        return kAudioHardwareIllegalOperationError;
    const auto& flags = scope == kAudioObjectPropertyScopeInput ? proc->inputOn : proc->outputOn;
    const UInt32 streams = (size - (UInt32) offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn)) / sizeof (UInt32);
    // With 4 streams and a capacity of the header plus 8 bytes, fits is 2 and mNumberStreams says
    // 2.
    const UInt32 fits = std::min<UInt32> (streams, (capacity - (UInt32) offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn))
                                                       / sizeof (UInt32));
    usage->mNumberStreams = fits;
    for (UInt32 i = 0; i < fits; ++i)
        usage->mStreamIsOn[i] = i < flags.size() ? flags[i] : 1;
    written = (UInt32) offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn) + fits * (UInt32) sizeof (UInt32);
    return kAudioHardwareNoError;
}

// The buffer must hold mNumberStreams flags. The proc's flags are replaced with exactly that many:
// missing entries count as on in the cycle, and a count that differs from the stream count is
// reset to all on at the next start.
OSStatus IOEngine::writeStreamUsage (AudioObjectPropertyScope scope, UInt32 size, const void* data)
{
    if (data == nullptr || size < offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn))
        return kAudioHardwareBadPropertySizeError;
    const auto* usage = static_cast<const AudioHardwareIOProcStreamUsage*> (data);
    if (size < offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn) + usage->mNumberStreams * sizeof (UInt32))
        return kAudioHardwareBadPropertySizeError;
    std::lock_guard<std::recursive_mutex> guard (lock);
    Proc* proc = findProc (reinterpret_cast<AudioDeviceIOProcID> (usage->mIOProc));
    if (proc == nullptr)
        return kAudioHardwareIllegalOperationError;
    auto& flags = scope == kAudioObjectPropertyScopeInput ? proc->inputOn : proc->outputOn;
    flags.assign (usage->mStreamIsOn, usage->mStreamIsOn + usage->mNumberStreams);
    return kAudioHardwareNoError;
}

//==================================================================================================
// Starting and stopping

UInt64 IOEngine::hostTimeOfCycle (UInt64 n) const
{
    // On the host clock cycle n is due n buffers after anchorHost: with 512 frames at 500 ticks
    // per frame, cycle 3 falls 768,000 ticks after the anchor.
    if (hostClock)
        return anchorHost + (UInt64) std::llround ((Float64) n * frames * ticksPerFrame);
    // On another audio clock the n-th cycle falls due when that clock has run n buffers.
    return audioclock::hostTimeAt (anchorSeconds + (Float64) n * frames / clockRate);
}

// Every start takes a fresh layout, so a changed device set or buffer size is picked up; no
// members, or a clock index past them, refuses to start.
OSStatus IOEngine::startLocked()
{
    layout = provider();
    if (layout.members.empty() || layout.clock >= layout.members.size())
        return kAudioHardwareBadDeviceError;
    // At least one frame, so buffer sizes and the divisions by frames are never zero.
    frames = std::max<UInt32> (1, layout.frames);

    inputChannels.clear();
    outputChannels.clear();
    memberInputs.assign (layout.members.size(), {});
    memberOutputs.assign (layout.members.size(), {});
    // Member streams are appended in member order, and memberInputs/memberOutputs map each
    // member's stream i to its flat index: members with input streams {2} and {1,1} give
    // inputChannels {2,1,1} and memberInputs {{0},{1,2}}.
    for (size_t m = 0; m < layout.members.size(); ++m)
    {
        for (auto c : layout.members[m].endpoint->ioStreams (true))
        {
            memberInputs[m].push_back (inputChannels.size());
            inputChannels.push_back (c);
        }
        for (auto c : layout.members[m].endpoint->ioStreams (false))
        {
            memberOutputs[m].push_back (outputChannels.size());
            outputChannels.push_back (c);
        }
    }

    for (size_t m = 0; m < layout.members.size(); ++m)
    {
        // If a member refuses, those already begun are ended in reverse order and the layout is
        // released before the error is returned.
        const OSStatus status = layout.members[m].endpoint->beginIO (deviceID);
        if (status != kAudioHardwareNoError)
        {
            while (m-- > 0)
                layout.members[m].endpoint->endIO (deviceID);
            layout.members.clear();
            return status;
        }
    }
    membersBegun = true;

    // Anchor the cycles on the clock's sample time; every member keeps a fixed offset from it (the
    // simulated clocks do not drift), so consecutive cycles tile each member's timeline exactly.
    IOEndpoint* clock = layout.members[layout.clock].endpoint;
    // A clock with no positive rate is run at 48000 Hz.
    Float64 rate = clock->ioSampleRate();
    if (! (rate > 0))
        rate = 48000.0;
    ticksPerFrame = hostTicksPerSecond() / rate;
    clockRate = rate;
    hostClock = audioclock::isHostClock();
    const UInt64 now = mach_absolute_time();
    // anchorSample is the clock's whole frame at or below now, and anchorHost is moved back by the
    // fraction: clockNow 1000.25 at 500 ticks per frame gives anchorSample 1000 and anchorHost 125
    // ticks before now.
    if (hostClock)
    {
        const Float64 clockNow = clock->sampleTimeAt (now);
        anchorSample = std::floor (clockNow);
        anchorHost = now - (UInt64) std::llround ((clockNow - anchorSample) * ticksPerFrame);
        anchorSeconds = audioclock::secondsAt (anchorHost);
        anchorClockFrames = std::llround (anchorSeconds * rate);
    }
    else
    {
        // Anchored on a whole frame of the audio clock, so engines started at different times agree
        // on the clock time of every instant.
        anchorClockFrames = std::floor (audioclock::secondsAt (now) * rate);
        // The anchor's host time and sample are then derived from that whole clock frame.
        anchorSeconds = anchorClockFrames / rate;
        anchorHost = audioclock::hostTimeAt (anchorSeconds);
        anchorSample = (Float64) std::llround (clock->sampleTimeAt (anchorHost));
    }
    // Each member's offset is its own sample time at the anchor minus the clock's, rounded;
    // cycleFor adds it, so the clock member's offset is 0.
    offsets.clear();
    for (auto& m : layout.members)
        offsets.push_back (std::llround (m.endpoint->sampleTimeAt (anchorHost) - anchorSample));

    // Each stream's buffer is followed by guard samples: a device that reads or writes past the buffer
    // of the cycle shows in overruns().
    auto allocate = [this] (const std::vector<UInt32>& channels, std::vector<float>& storage, std::vector<float*>& ptrs) {
        // Layout: a leading guard, then for each stream channels × frames samples followed by a
        // guard. Everything is first filled with kGuardValue and the buffer regions are then
        // zeroed; one 2-channel stream of 4 frames takes guard + 8 + guard floats.
        size_t total = kGuardSamples;
        for (auto c : channels)
            total += (size_t) c * frames + kGuardSamples;
        storage.assign (total, kGuardValue);
        ptrs.clear();
        size_t at = kGuardSamples;
        for (auto c : channels)
        {
            ptrs.push_back (storage.data() + at);
            std::fill_n (storage.data() + at, (size_t) c * frames, 0.0f);
            at += (size_t) c * frames + kGuardSamples;
        }
    };
    allocate (inputChannels, inputStorage, inputs);
    allocate (outputChannels, mixStorage, mix);
    allocate (outputChannels, scratchStorage, scratch);
    wantedInputs.assign (inputs.size(), nullptr);
    setUpList (inputListStorage, inputChannels);
    setUpList (outputListStorage, outputChannels);
    // Flags whose count no longer matches the streams are reset to all on; a matching count keeps
    // the proc's earlier choices.
    for (auto& p : procs)
    {
        if (p.inputOn.size() != inputChannels.size())
            p.inputOn.assign (inputChannels.size(), 1);
        if (p.outputOn.size() != outputChannels.size())
            p.outputOn.assign (outputChannels.size(), 1);
    }

    // Cycle n reports nowTime anchorSample + n × frames, so the first cycle is due one buffer
    // after the anchor.
    counter = 0;
    nextHost = hostTimeOfCycle (1);
    running = true;
    // The thread is created once and survives stops; later starts only wake it.
    if (! thread.joinable())
        thread = std::thread (&IOEngine::run, this);
    wake.notify_all();
    server.notify (deviceID, kAudioDevicePropertyDeviceIsRunning);
    return kAudioHardwareNoError;
}

// Clearing the members releases the layout's references to the devices.
void IOEngine::endMembersLocked()
{
    for (auto& m : layout.members)
        m.endpoint->endIO (deviceID);
    membersBegun = false;
    // The layout holds its devices (the engine's own among them): let them go.
    layout.members.clear();
}

// Does nothing if already halted. On the IO thread membersBegun stays set, and run's idle branch
// ends the members; idle is notified so a waiting stepOnce returns.
void IOEngine::haltLocked()
{
    if (! running)
        return;
    running = false;
    // From a proc, inside a cycle: the IO thread ends the devices' IO once the cycle is over.
    if (std::this_thread::get_id() != ioThread)
        endMembersLocked();
    wake.notify_all();
    idle.notify_all();
    server.notify (deviceID, kAudioDevicePropertyDeviceIsRunning);
}

// Only a running engine is restarted, and only while something still wants it, so it picks up a
// new layout.
void IOEngine::reconfigure()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (! running)
        return;
    haltLocked();
    if (suspendCount == 0 && anyProcStarted() && ! quitting)
        startLocked();
}

// Suspensions nest: each suspend needs its own resume.
void IOEngine::suspend()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    ++suspendCount;
    haltLocked();
}

// Only the last resume restarts, and only if a proc is still started.
void IOEngine::resume()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (suspendCount > 0 && --suspendCount == 0 && ! running && anyProcStarted() && ! quitting)
        startLocked();
}

// An engine that is neither running nor suspended uses nothing.
bool IOEngine::uses (const DeviceObject* device)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (! running && suspendCount == 0)
        return false;
    // A suspended engine answers true for every device, since its layout was cleared when it
    // halted.
    if (! running || device->objectID() == deviceID) // suspended, or the engine's own device
        return true;
    return std::any_of (layout.members.begin(), layout.members.end(),
                        [&] (const IOLayout::Member& m) { return m.device.get() == device; });
}

//==================================================================================================
// The cycle

void IOEngine::performCycle()
{
    // One cycle driven from outside the IO thread, under the engine lock, ignored unless running.
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (running)
        performCycleLocked();
}

void IOEngine::performCycleLocked()
{
    // counter may jump ahead when late cycles are skipped, while cycles counts only cycles
    // actually run; runCycles relies on the latter.
    ++counter;
    ++cycles;
    // With anchorSample 1000, 512 frames and counter 2, now is 2024, input 1512 and output 2536.
    const Float64 clockNow = anchorSample + (Float64) counter * frames;
    const UInt64 host = hostTimeOfCycle (counter);
    const UInt64 bufferTicks = (UInt64) std::llround (frames * ticksPerFrame);

    // Sample times are shifted by each member's offset; host times are the same for all members.
    auto cycleFor = [&] (size_t member) {
        IOCycle c;
        c.client = deviceID;
        c.counter = counter;
        c.frames = frames;
        c.nowTime = clockNow + (Float64) offsets[member];
        c.inputTime = c.nowTime - frames;
        c.outputTime = c.nowTime + frames;
        c.hostTime = host;
        c.inputHostTime = host - bufferTicks;
        c.outputHostTime = host + bufferTicks;
        c.ticksPerFrame = ticksPerFrame;
        c.clockTime = anchorClockFrames + (Float64) counter * frames;
        c.clockRate = clockRate;
        return c;
    };

    // Every member hears that the cycle starts before any of them is read or written.
    for (size_t m = 0; m < layout.members.size(); ++m)
        layout.members[m].endpoint->cycleStarts (cycleFor (m));
    if (! hostClock)
        diagnostics::jackClockedCycleStalls (deviceID);

    // Inputs: a stream is read only when a started proc takes part in it (reading a loopback
    // device consumes what was written to it).
    for (size_t s = 0; s < inputs.size(); ++s)
    {
        // A stream is wanted when a started proc has its flag on or has no flag for it; the buffer
        // is zeroed either way, so unread streams give procs silence.
        const bool wanted = std::any_of (procs.begin(), procs.end(),
                                         [&] (const Proc& p) { return p.started && (s >= p.inputOn.size() || p.inputOn[s] != 0); });
        wantedInputs[s] = wanted ? inputs[s] : nullptr;
        std::fill (inputs[s], inputs[s] + (size_t) inputChannels[s] * frames, 0.0f);
    }
    for (size_t m = 0; m < layout.members.size(); ++m)
    {
        if (memberInputs[m].empty())
            continue;
        // A member gets pointers for at most its first 16 streams; null marks a stream no proc
        // wants.
        float* streams[16] = {};
        bool any = false;
        for (size_t i = 0; i < memberInputs[m].size() && i < 16; ++i)
        {
            streams[i] = wantedInputs[memberInputs[m][i]];
            any = any || streams[i] != nullptr;
        }
        // A member none of whose streams is wanted is not read at all.
        if (any)
            layout.members[m].endpoint->readInput (cycleFor (m), streams);
    }

    // The procs, each writing into a clean buffer that is then mixed.
    AudioBufferList* in = bufferList (inputListStorage);
    AudioBufferList* out = bufferList (outputListStorage);
    const Float64 clockTime = anchorClockFrames + (Float64) counter * frames;
    const AudioTimeStamp now = timeStamp (clockNow, host, clockTime);
    const AudioTimeStamp inputTime = timeStamp (clockNow - frames, host - bufferTicks, clockTime - frames);
    const AudioTimeStamp outputTime = timeStamp (clockNow + frames, host + bufferTicks, clockTime + frames);
    for (size_t s = 0; s < mix.size(); ++s)
        std::fill_n (mix[s], (size_t) outputChannels[s] * frames, 0.0f);

    // The lists are pointed at the engine's buffers again before each proc, so whatever one proc
    // did to them does not reach the next, and each proc starts from a zeroed scratch.
    for (auto& p : procs)
    {
        if (! p.started)
            continue;
        for (size_t s = 0; s < inputs.size(); ++s)
            in->mBuffers[s] = { inputChannels[s], inputChannels[s] * frames * (UInt32) sizeof (float), inputs[s] };
        for (size_t s = 0; s < scratch.size(); ++s)
        {
            std::fill (scratch[s], scratch[s] + (size_t) outputChannels[s] * frames, 0.0f);
            out->mBuffers[s] = { outputChannels[s], outputChannels[s] * frames * (UInt32) sizeof (float), scratch[s] };
        }
        // Set only around the proc call and only on JACK's clock, so lateSoFar, called from within
        // the proc, finds this engine.
        jackClockedCycle = hostClock ? nullptr : this;
        p.proc (deviceID, &now, in, &inputTime, out, &outputTime, p.clientData);
        jackClockedCycle = nullptr;
        // Streams the proc switched off are left out of the mix; a stream without a flag is mixed.
        for (size_t s = 0; s < scratch.size(); ++s)
        {
            if (s < p.outputOn.size() && p.outputOn[s] == 0)
                continue;
            const size_t n = (size_t) outputChannels[s] * frames;
            for (size_t i = 0; i < n; ++i)
                mix[s][i] += scratch[s][i];
        }
    }

    // The lateness fields are filled in only on JACK's clock; on the host clock they keep their
    // defaults.
    IOCycle late;
    if (! hostClock)
        lateness (late);
    for (size_t m = 0; m < layout.members.size(); ++m)
    {
        if (memberOutputs[m].empty())
            continue;
        float* streams[16] = {};
        for (size_t i = 0; i < memberOutputs[m].size() && i < 16; ++i)
            streams[i] = mix[memberOutputs[m][i]];
        IOCycle c = cycleFor (m);
        c.waited = late.waited;
        c.wokeAt = late.wokeAt;
        c.wokeBehind = late.wokeBehind;
        c.ownWorkReaches = late.ownWorkReaches;
        layout.members[m].endpoint->writeOutput (c, streams);
    }

    // Any overwritten guard sample, in any of the three storages, counts this cycle once.
    if (! guardsIntact (inputStorage, inputs, inputChannels) || ! guardsIntact (mixStorage, mix, outputChannels)
        || ! guardsIntact (scratchStorage, scratch, outputChannels))
        ++overrunCycles;
}

// What a device's output may need to know on JACK's clock: whether this thread waited since JACK's
// period woke it, and how far its own work since then reaches. Its user time counts the mixer's
// computing and, in proportion, the time a virtual machine's host held its processor back (7 ms
// charged since a wake where a profiler's samples saw it run 1.3 ms): below the floor it tells nothing.
void IOEngine::lateness (IOCycle& cycle) const
{
    // waited is true when the thread made a voluntary switch since it woke. ownWorkReaches adds
    // the user time converted to frames: 2 ms at 48000 Hz adds 96 frames, and time below
    // userTimeTellsFromNanoseconds adds nothing.
    const ThreadUse now = threadUse();
    cycle.waited = now.voluntarySwitches != woke.use.voluntarySwitches;
    const uint64_t computed = now.userNanoseconds - woke.use.userNanoseconds;
    cycle.wokeAt = woke.frame;
    cycle.wokeBehind = woke.behind;
    cycle.ownWorkReaches = woke.frame + (computed > userTimeTellsFromNanoseconds ? (Float64) computed * 1.0e-9 * clockRate : 0.0);
}

// Records the thread's usage and JACK's latest frame, scaled to the engine's rate: frame 96000 of
// JACK at 48000 Hz is 88200 for an engine at 44100 Hz. Without a frame from JACK, woke.frame stays
// 0.
void IOEngine::wokeNow()
{
    woke = { threadUse(), 0 };
    const auto& jack = audioclock::JackClock::instance();
    const Float64 jackRate = jack.rate() > 0 ? jack.rate() : clockRate;
    if (int64_t now = 0; jack.latestFrame (now))
        woke.frame = (Float64) now * clockRate / jackRate;
}

// Outside a JACK-clocked proc call there is nothing to report.
bool IOEngine::lateSoFar (IOCycle& cycle)
{
    if (jackClockedCycle == nullptr)
        return false;
    jackClockedCycle->lateness (cycle);
    return true;
}

// Guards are compared byte by byte, so the check does not rest on float equality. It covers the
// leading guard and the guard after each stream.
bool IOEngine::guardsIntact (const std::vector<float>& storage, const std::vector<float*>& streams,
                             const std::vector<UInt32>& channels) const
{
    auto intact = [] (const float* guard) {
        for (size_t i = 0; i < kGuardSamples; ++i)
            if (std::memcmp (guard + i, &kGuardValue, sizeof (float)) != 0)
                return false;
        return true;
    };
    if (! intact (storage.data()))
        return false;
    for (size_t s = 0; s < streams.size(); ++s)
        if (! intact (streams[s] + (size_t) channels[s] * frames))
            return false;
    return true;
}

void IOEngine::run()
{
    // The name is cut to 15 characters, fitting thread-name limits of 16 bytes with the
    // terminator.
    const std::string name = "HAL IO " + std::to_string (deviceID);
    pthread_setname_np (pthread_self(), name.substr (0, 15).c_str());
    makeAudioThread();

    // The loop holds the engine lock throughout, except while waiting or while waiting for a JACK
    // period.
    std::unique_lock<std::recursive_mutex> guard (lock);
    ioThread = std::this_thread::get_id();
    wokeNow(); // the first run's first cycles count from here
    while (! quitting)
    {
        // Idle: ends members whose end was left to this thread, clears any step request and
        // releases stepOnce waiters before sleeping.
        if (! running)
        {
            if (membersBegun)
                endMembersLocked();
            stepRequested = false;
            idle.notify_all();
            wake.wait (guard);
            // A run's first cycles are late from here, not from its idle wait: a thread the machine
            // started late would otherwise be taken for one that waited.
            wokeNow();
            continue;
        }

        // In stepped mode nothing runs until stepOnce sets stepRequested; every wake re-checks
        // from the top.
        if (steppedMode)
        {
            if (! stepRequested)
            {
                wake.wait (guard);
                continue;
            }
        }
        else if (! hostClock)
        {
            // On JACK's clock each cycle starts on JACK's period: the first period that begins at or
            // after the cycle's clock time, whatever the host clock says meanwhile.
            const auto& jack = audioclock::JackClock::instance();
            const uint32_t seen = jack.periods();
            int64_t now = 0;
            // In the engine's frames (a device at another rate than JACK's counts its own).
            const Float64 due = anchorClockFrames + (Float64) (counter + 1) * frames;
            const Float64 jackRate = jack.rate() > 0 ? jack.rate() : clockRate;
            // No frame from JACK yet, or JACK not yet at the due frame: wait for the next period
            // and look again.
            if (! jack.latestFrame (now) || (Float64) now * clockRate / jackRate < due)
            {
                guard.unlock();
                jack.waitForPeriod (seen, 50000000); // bounded: a stopped server sends no periods
                wokeNow();
                guard.lock();
                continue;
            }
            // late is in engine frames; the first judgment after a wake records whether that wake
            // came a full buffer or more behind.
            const Float64 late = (Float64) now * clockRate / jackRate - due;
            if (! woke.judged)
                woke.judged = true, woke.behind = late >= frames;
            // With 512 frames at 48000 Hz, late 60000 skips counter ahead by 117 buffers; late 600
            // counts as missed and overload but skips nothing.
            if (late >= frames)
            {
                ++missed;
                overloadOnIOThread();
                // Caught up, as on the host clock: a thread the machine held back (a tenth of a second
                // seen) leaves no gap in the device's timeline, and the bridge records the output it
                // wrote too late. More than a second behind, start again from now.
                if (late > clockRate)
                    counter += (UInt64) (late / frames);
            }
        }
        else
        {
            // wait_for may return early on a notify; continue re-checks quitting, running and
            // stepped mode before the cycle.
            const UInt64 now = mach_absolute_time();
            const UInt64 due = nextHost;
            if (now < due)
            {
                wake.wait_for (guard, std::chrono::nanoseconds ((SInt64) ((Float64) (due - now) * 1.0e9 / hostTicksPerSecond())));
                continue;
            }
            // With 256,000-tick buffers and 24e6 ticks per second, being 30e6 ticks behind skips
            // counter ahead by 117 buffers.
            const UInt64 bufferTicks = (UInt64) (frames * ticksPerFrame);
            if (now > due + bufferTicks)
            {
                ++missed;
                // A cycle that starts more than a buffer late is the server's processor overload.
                overloadOnIOThread();
                // A machine busy with other work holds every thread back now and then (a tenth of a
                // second seen): those cycles are caught up, so the devices' timelines have no gap. More
                // than a second behind (the process was stopped, say): start again from now rather than
                // rush.
                if (now > due + (UInt64) hostTicksPerSecond())
                    counter += (UInt64) ((Float64) (now - due) / (Float64) bufferTicks);
            }
        }

        // Clearing stepRequested and notifying idle is what lets a pending stepOnce return.
        performCycleLocked();
        nextHost = hostTimeOfCycle (counter + 1);
        stepRequested = false;
        idle.notify_all();
    }
    // After quitting, any members whose IO is still begun are ended here.
    if (membersBegun)
        endMembersLocked();
}

// User time is converted to nanoseconds: 1 s and 250000 µs give 1,250,000,000.
IOEngine::ThreadUse IOEngine::threadUse()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return { (uint64_t) usage.ru_nvcsw, (uint64_t) usage.ru_utime.tv_sec * 1000000000ull + (uint64_t) usage.ru_utime.tv_usec * 1000ull };
}

// A thread already on a non-default policy at or above audioThreadPriority is left as it is.
void IOEngine::makeAudioThread()
{
    int policy = SCHED_OTHER;
    sched_param priority {};
    if (pthread_getschedparam (pthread_self(), &policy, &priority) == 0 && policy != SCHED_OTHER
        && priority.sched_priority >= audioThreadPriority)
        return; // already above (a JACK thread of a server run at a higher priority)
    priority.sched_priority = audioThreadPriority;
    pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority); // refused without the right: runs as it was
}

//==================================================================================================
// Stepped mode

void IOEngine::setStepped (bool stepped)
{
    // Host time is frozen before the flag is set and released only after it is cleared; then every
    // engine is woken to see the new mode.
    if (stepped)
        platform::freezeHostTime();
    steppedMode = stepped;
    if (! stepped)
        platform::releaseHostTime();
    std::lock_guard<std::mutex> guard (registryLock());
    for (auto* e : registry())
        e->wake.notify_all();
}

bool IOEngine::isStepped()
{
    return steppedMode;
}

// Refused on the IO thread, which would wait on itself. Otherwise it waits, with the lock
// released, until the cycle has run or the engine stops.
bool IOEngine::stepOnce()
{
    std::unique_lock<std::recursive_mutex> guard (lock);
    if (! running || std::this_thread::get_id() == ioThread)
        return false;
    stepRequested = true;
    wake.notify_all();
    idle.wait (guard, [this] { return ! stepRequested || ! running; });
    return true;
}

namespace
{
// The running engine whose next cycle is due first (by host time, then by creation), not after `limit`.
IOEngine* nextDue (UInt64 limit, UInt64& when)
{
    // Caller holds the registry lock. A strict "<" keeps the earlier-registered engine on ties,
    // and `when` is only meaningful when an engine is returned.
    IOEngine* best = nullptr;
    for (auto* e : registry())
    {
        UInt64 t = 0;
        if (e->isRunning() && e->nextCycleHostTime (t) && t <= limit && (best == nullptr || t < when))
        {
            best = e;
            when = t;
        }
    }
    return best;
}
} // namespace

bool IOEngine::nextCycleHostTime (UInt64& when)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (! running)
        return false;
    when = nextHost;
    return true;
}

// Runs due cycles in host-time order up to the target, moving simulated host time forward to each
// cycle, then to the target itself; host time is never set back.
void IOEngine::runFor (UInt64 ticks)
{
    const UInt64 target = mach_absolute_time() + ticks;
    std::lock_guard<std::mutex> guard (registryLock());
    for (;;)
    {
        UInt64 when = 0;
        IOEngine* e = nextDue (target, when);
        if (e == nullptr)
            break;
        if (when > mach_absolute_time())
            platform::setHostTime (when);
        if (! e->stepOnce())
            break;
    }
    if (target > mach_absolute_time())
        platform::setHostTime (target);
}

// The last registered engine of the device is the target. Cycles of all engines run in time order
// until the target has run `count` more (a negative count means none); it fails if the target
// stops or nothing is due.
bool IOEngine::runCycles (AudioObjectID device, int count)
{
    std::lock_guard<std::mutex> guard (registryLock());
    IOEngine* target = nullptr;
    for (auto* e : registry())
        if (e->deviceID == device)
            target = e;
    if (target == nullptr)
        return false;
    const UInt64 goal = target->cycles + (UInt64) std::max (0, count);
    while (target->cycles < goal)
    {
        if (! target->isRunning())
            return false;
        UInt64 when = 0;
        IOEngine* e = nextDue (~0ull, when);
        if (e == nullptr)
            return false;
        if (when > mach_absolute_time())
            platform::setHostTime (when);
        if (! e->stepOnce())
            return false;
    }
    return true;
}

void IOEngine::reportOverload()
{
    server.notify (deviceID, kAudioDeviceProcessorOverload);
}

void IOEngine::restartAll()
{
    std::lock_guard<std::mutex> guard (registryLock());
    for (auto* e : registry())
        e->reconfigure();
}

// The IO thread only counts here; the notifications go out later through tellOverloadsOf.
void IOEngine::overloadOnIOThread() noexcept
{
    overloadsUntold.fetch_add (1, std::memory_order_relaxed);
    server.overloadSeen();
}

// exchange(0) takes each counted overload once, so each is reported exactly once.
void IOEngine::tellOverloadsOf (AudioServer& owner)
{
    std::lock_guard<std::mutex> guard (registryLock());
    for (auto* e : registry())
        if (&e->server == &owner)
            for (auto n = e->overloadsUntold.exchange (0); n > 0; --n)
                e->reportOverload();
}

void IOEngine::reportOverloadOfRunning()
{
    std::lock_guard<std::mutex> guard (registryLock());
    for (auto* e : registry())
        if (e->isRunning())
            e->reportOverload();
}

// Returns the first registered engine of the device, whereas runCycles takes the last.
IOEngine* IOEngine::engineOf (AudioObjectID device)
{
    std::lock_guard<std::mutex> guard (registryLock());
    for (auto* e : registry())
        if (e->deviceID == device)
            return e;
    return nullptr;
}

// The registry lock is released while change runs; afterwards only engines still registered are
// resumed, so one destroyed meanwhile is skipped.
void IOEngine::withDeviceHalted (const DeviceObject* device, const std::function<void()>& change)
{
    std::vector<IOEngine*> halted;
    {
        std::lock_guard<std::mutex> guard (registryLock());
        for (auto* e : registry())
            if (e->uses (device))
            {
                e->suspend();
                halted.push_back (e);
            }
    }
    change();
    std::lock_guard<std::mutex> guard (registryLock());
    for (auto* e : halted)
        if (std::find (registry().begin(), registry().end(), e) != registry().end())
            e->resume();
}

// Accepts 16 to 4096 frames. The same value neither halts nor notifies; a new value is stored
// while every engine using the device is suspended, so each restarts with a layout built after the
// change.
OSStatus IOEngine::writeBufferFrameSize (DeviceObject* device, std::atomic<UInt32>& bufferFrames, AudioServer& server,
                                         UInt32 size, const void* data)
{
    UInt32 frames = 0;
    if (const OSStatus status = readValue (size, data, frames))
        return status;
    if (frames < 16 || frames > 4096)
        return kAudioHardwareIllegalOperationError;
    if (bufferFrames == frames)
        return kAudioHardwareNoError;
    withDeviceHalted (device, [&] { bufferFrames = frames; });
    server.notify (device->objectID(), kAudioDevicePropertyBufferFrameSize);
    return kAudioHardwareNoError;
}
} // namespace pravel::hal

#pragma once

// Audio IO of the simulated server. Every device that clients can start has an engine: a real-time
// thread that runs IO cycles at the device's rate and buffer size on the clock of one device (for an
// aggregate, its main sub-device). In each cycle the engine reads the input of its devices, calls the
// clients' IO procs, mixes what they wrote and hands the mix to the devices' outputs. In stepped mode
// (tests) the threads wait, and cycles run only when a test steps the host clock, in time order.
//
// When the cycles fall due is measured on the audio clock (AudioClock.h): the host clock, or JACK's
// frame time while the server is joined to JACK. On JACK's clock an engine's cycle starts on the
// first JACK period that begins at or after the cycle's clock time (JACK's process callback wakes
// the engines), so no sleep on another clock can slip against JACK's reads. The engines keep their
// own real-time threads either way; a device that exchanges audio with JACK does so through a buffer
// of fixed latency (JackBridge.h), positioned by the cycle's time on the audio clock; the bridge tells
// an output written after JACK read it from an engine held back by the machine from one late by its
// own doing (IOCycle::waited, IOCycle::ownWorkReaches).

#include "hal/AudioClock.h"

#include <CoreAudio/AudioHardware.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pravel::hal
{
class AudioServer;
class DeviceObject;
class PropertyReply;

// One cycle as seen by one device: sample times in the device's own timeline.
struct IOCycle
{
    UInt32 client = 0; // the engine's device: one client of each device it runs
    UInt64 counter = 0;
    UInt32 frames = 0;
    Float64 nowTime = 0, inputTime = 0, outputTime = 0;
    UInt64 hostTime = 0, inputHostTime = 0, outputHostTime = 0;
    Float64 ticksPerFrame = 0;
    // The cycle's now on the audio clock, in whole frames at `clockRate` (the clock device's rate):
    // the same instant has the same clock time in every engine.
    Float64 clockTime = 0, clockRate = 0;
    // When a device writes its output on JACK's clock: whether the IO thread waited for anything (a
    // lock, a sleep) since JACK's period woke it, the clock frame it woke at, and the frame its own
    // computing since then reaches (that frame plus its processor time in user mode), and whether it
    // woke a whole cycle behind (for a run's first cycles: when the thread began the run). A cycle
    // already late when its thread woke, one of the cycles it caught up after it woke behind, or one
    // that ran late without waiting and whose own work alone would have ended in time, was held back
    // by the machine; one that woke in time and then waited, or computed past the time it had, is
    // late by its own doing.
    bool waited = false, wokeBehind = false;
    Float64 wokeAt = 0, ownWorkReaches = 0;

    // Whose doing it was that frames this cycle wrote were read before, by a reader whose cycle
    // started at clock frame `readBy` (JACK's, for a bridge; another engine's, for a combination).
    audioclock::HeldFrames::Why whyLate (Float64 readBy) const
    {
        using Why = audioclock::HeldFrames::Why;
        // Woken after the reader had read: late before it could do or wait for anything.
        if (wokeAt >= readBy)
            return Why::engineHeld;
        // Catching up what the machine held back, a short wait (a page touched first) adds little.
        if (waited && ! wokeBehind)
            return Why::engineWaited;
        return ownWorkReaches > readBy ? Why::engineComputed : Why::engineHeld;
    }
};

// A time stamp of a cycle: sample and host time, at the nominal rate.
inline AudioTimeStamp timeStamp (Float64 sampleTime, UInt64 hostTime)
{
    AudioTimeStamp t {};
    t.mSampleTime = sampleTime;
    t.mHostTime = hostTime;
    t.mRateScalar = 1.0;
    t.mFlags = kAudioTimeStampSampleHostTimeValid | kAudioTimeStampRateScalarValid;
    return t;
}

// The same with the audio clock's frame as its word clock time: the one timeline every engine's
// cycles share, so a client of two devices can place one device's blocks on the other's.
inline AudioTimeStamp timeStamp (Float64 sampleTime, UInt64 hostTime, Float64 clockFrame)
{
    AudioTimeStamp t = timeStamp (sampleTime, hostTime);
    if (clockFrame >= 0)
    {
        t.mWordClockTime = (UInt64) clockFrame;
        t.mFlags |= kAudioTimeStampWordClockTimeValid;
    }
    return t;
}

// What a device does in an IO cycle, whoever runs the cycle (its own engine or an aggregate's).
// Streams are interleaved 32-bit float buffers, one per stream of the side.
class IOEndpoint
{
public:
    virtual ~IOEndpoint() = default;

    // Asked on the control thread while the engine is stopped.
    virtual Float64 ioSampleRate() = 0;
    virtual std::vector<UInt32> ioStreams (bool input) = 0; // channels of each stream
    virtual OSStatus beginIO (UInt32 client) = 0;
    virtual void endIO (UInt32 client) = 0;
    virtual Float64 sampleTimeAt (UInt64 hostTime) = 0;

    // On the IO thread. A null stream is one no client wants; outputs may be overwritten.
    virtual void cycleStarts (const IOCycle&) {}
    virtual void readInput (const IOCycle& cycle, float* const* streams) = 0;
    virtual void writeOutput (const IOCycle& cycle, float* const* streams) = 0;
};

// The devices one engine runs, in stream order, and which of them is the clock.
struct IOLayout
{
    struct Member
    {
        std::shared_ptr<DeviceObject> device;
        IOEndpoint* endpoint = nullptr;
    };
    std::vector<Member> members;
    size_t clock = 0;
    UInt32 frames = 512;
};

class IOEngine
{
public:
    IOEngine (AudioServer& server, AudioObjectID device, std::function<IOLayout()> layoutProvider);
    ~IOEngine();

    // The client calls.
    OSStatus createProc (AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID);
    OSStatus destroyProc (AudioDeviceIOProcID id);
    OSStatus start (AudioDeviceIOProcID id);
    OSStatus stop (AudioDeviceIOProcID id);
    OSStatus currentTime (AudioTimeStamp& time);
    bool isRunning() const { return running.load(); }

    // kAudioDevicePropertyIOProcStreamUsage of the device, per proc and side.
    OSStatus streamUsageSize (AudioObjectPropertyScope scope, UInt32& size);
    OSStatus readStreamUsage (AudioObjectPropertyScope scope, UInt32 capacity, void* data, UInt32& written);
    OSStatus writeStreamUsage (AudioObjectPropertyScope scope, UInt32 size, const void* data);
    // Answers a property read of the stream usage (its size when the reply only measures).
    OSStatus replyStreamUsage (AudioObjectPropertyScope scope, PropertyReply& reply);

    // Stops the cycles and ends IO on the devices (if running), then starts again with a fresh layout
    // when clients still want IO. Used when a rate, buffer size or member changes.
    void reconfigure();
    void suspend();       // halts and keeps the engine stopped until the matching resume
    void resume();
    void shutdown(); // no more IO, ever
    bool uses (const DeviceObject* device);

    bool nextCycleHostTime (UInt64& when);
    UInt64 missedCycles() const { return missed.load(); }
    // Tells the device's listeners of a processor overload, as a late cycle does.
    void reportOverload();
    // Tells the overloads the IO threads of the server's engines left untold (one notice each).
    static void tellOverloadsOf (AudioServer& server);
    // Cycles after which a guard sample behind a stream buffer had changed: a device read or wrote past
    // the buffers it was handed.
    UInt64 overruns() const { return overrunCycles.load(); }
    UInt64 cyclesRun() const { return cycles.load(); }

    // Runs one cycle on the calling thread (a measurement; the engine must be running in stepped mode).
    void performCycle();

    // Threads that carry audio run at this real-time priority (SCHED_FIFO), above every other
    // real-time thread of the program (the framework gives its real-time threads SCHED_RR 50 and below).
    static constexpr int audioThreadPriority = 70;
    // Makes the calling thread an audio thread, unless it runs at a higher real-time priority already.
    static void makeAudioThread();
    // The calling thread's use so far (one system call, allocates nothing). Its voluntary context
    // switches: a thread switches voluntarily only when it waits (a lock, a sleep, a page read from
    // disk), never when the machine holds it back. Its processor time in user mode: what its own code
    // computed, sampled at the kernel's ticks, and on a virtual machine a share of the time the host
    // held its processor back, in proportion to the thread's user and kernel time. Time in the kernel
    // is left out: a virtual machine's thread spins there on a lock that a processor the host holds
    // back has taken (3 to 6 ms per wake of another thread under load, 98 ms once in a JACK callback of
    // ours), which the thread's processor clock counts as its own.
    struct ThreadUse
    {
        uint64_t voluntarySwitches = 0, userNanoseconds = 0;
    };
    static ThreadUse threadUse();
    // Below this much user time, a span tells nothing of the thread's own computing: a virtual machine
    // whose host tells the guest no stolen time charges the thread for the host's holds (12 ms in one
    // 5 ms JACK callback on a quiet 2-processor machine; up to 39 ms seen in an engine's cycle under a
    // busy loop per processor, where the mixer computes about 1 ms).
    static constexpr uint64_t userTimeTellsFromNanoseconds = 50000000;
    // In an IO proc that an engine on JACK's clock calls (its IO thread): fills `cycle`'s `waited`,
    // `wokeAt` and `ownWorkReaches` as they stand now, for a proc that hands its block on by itself (a
    // device combined in the framework's device type). False anywhere else. Allocates nothing.
    static bool lateSoFar (IOCycle& cycle);

    // Every running engine starts again, anchored anew (the audio clock changed).
    static void restartAll();
    // Every running engine tells of a processor overload (the host's audio server lost a cycle).
    static void reportOverloadOfRunning();

    // Stepped mode, process-wide.
    static void setStepped (bool stepped);
    static bool isStepped();
    // Runs every cycle of every running engine due within `ticks` of host time, in time order, moving
    // the host clock to each cycle's time; the clock ends `ticks` later.
    static void runFor (UInt64 ticks);
    // Runs cycles in time order until this device's engine has run `count` more.
    static bool runCycles (AudioObjectID device, int count);
    static IOEngine* engineOf (AudioObjectID device);
    // Halts every engine that uses the device, runs `change`, and resumes them.
    static void withDeviceHalted (const DeviceObject* device, const std::function<void()>& change);
    // A client's write of a device's kAudioDevicePropertyBufferFrameSize (16 to 4096 frames): the new size is
    // taken with the device's IO halted and announced when it changed.
    static OSStatus writeBufferFrameSize (DeviceObject* device, std::atomic<UInt32>& bufferFrames, AudioServer& server,
                                          UInt32 size, const void* data);

private:
    struct Proc
    {
        AudioDeviceIOProcID id;
        AudioDeviceIOProc proc;
        void* clientData;
        bool started = false;
        std::vector<UInt32> inputOn, outputOn; // stream usage
    };

    static constexpr size_t kGuardSamples = 16;
    static constexpr float kGuardValue = -1234.5f;
    bool guardsIntact (const std::vector<float>& storage, const std::vector<float*>& streams,
                       const std::vector<UInt32>& channels) const;

    void run();
    OSStatus startLocked();
    void haltLocked();
    void endMembersLocked();
    void performCycleLocked();
    bool stepOnce();
    UInt64 hostTimeOfCycle (UInt64 n) const;
    bool anyProcStarted() const;
    void lateness (IOCycle& cycle) const;
    Proc* findProc (AudioDeviceIOProcID id);

    AudioServer& server;
    const AudioObjectID deviceID;
    const std::function<IOLayout()> provider;

    // One lock for everything; the IO thread holds it through a cycle, so a control call waits for
    // the cycle in progress, and a proc may call back into its own engine.
    std::recursive_mutex lock;
    std::condition_variable_any wake, idle;
    std::vector<Proc> procs;
    std::atomic<bool> running { false };
    bool membersBegun = false, stepRequested = false, quitting = false;
    int suspendCount = 0;
    std::thread thread;
    std::thread::id ioThread;

    // Cycle state: set while stopped, used by the IO thread while running.
    IOLayout layout;
    std::vector<SInt64> offsets;             // each member's sample time minus the clock's
    std::vector<std::vector<size_t>> memberInputs, memberOutputs; // stream indices per member
    std::vector<UInt32> inputChannels, outputChannels;            // channels of each stream
    std::vector<float> inputStorage, mixStorage, scratchStorage;
    std::vector<float*> inputs, mix, scratch, wantedInputs;
    std::vector<unsigned char> inputListStorage, outputListStorage;
    UInt32 frames = 0;
    Float64 ticksPerFrame = 0;
    UInt64 anchorHost = 0;
    Float64 anchorSample = 0;
    bool hostClock = true;            // the audio clock was the host clock when the engine started
    Float64 anchorSeconds = 0;        // the audio clock at anchorHost
    Float64 anchorClockFrames = 0;    // the same in whole frames at the clock device's rate
    Float64 clockRate = 48000.0;
    UInt64 counter = 0;
    // The IO thread when it last woke (on JACK's clock, at JACK's period): its use so far and the
    // audio clock's frame (at clockRate).
    struct Wake
    {
        ThreadUse use;
        Float64 frame = 0;
        bool judged = false, behind = false; // whether its first cycle was a whole cycle late
    };
    Wake woke;
    void wokeNow();
    std::atomic<UInt64> nextHost { 0 };
    std::atomic<UInt64> missed { 0 }, cycles { 0 }, overrunCycles { 0 };
    // Late cycles whose overload the IO thread left for the server's teller: an audio thread
    // neither allocates nor waits for a lock (a waiting IO thread misses its next cycles too).
    std::atomic<UInt64> overloadsUntold { 0 };
    void overloadOnIOThread() noexcept;
};
} // namespace pravel::hal

// One IO cycle of a loopback device (write the mix, then read the input) against a copy of the same
// block out of a ring of the same size at the same advancing position, at 2, 8 and 64 channels.
// items_per_second counts frames: ns per frame = 1e9 / items_per_second = time / 512.
// LoopbackVsRingCopy runs both in one benchmark and charges each with the calling thread's processor
// time (a busy machine inflates wall time): ratio_to_ring_copy is the loopback cycle over the copy, and
// floor_ratio_to_ring_copy what the cycle's own passes (mix into the ring, clear the mix, read the block
// back) cost as plain library copies, the least any loopback cycle can take.
#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreFoundation/CoreFoundation.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr UInt32 kFrames = 512;
constexpr UInt32 kRingFrames = 65536;

// A host with empty storage: the driver then publishes its default stereo device, 12 (streams 13 and 17).
OSStatus propertiesChanged (AudioServerPlugInHostRef, AudioObjectID, UInt32, const AudioObjectPropertyAddress[]) { return 0; }
OSStatus copyFromStorage (AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef* out)
{
    *out = nullptr;
    return 0;
}
OSStatus writeToStorage (AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef) { return 0; }
OSStatus deleteFromStorage (AudioServerPlugInHostRef, CFStringRef) { return 0; }
OSStatus requestChange (AudioServerPlugInHostRef, AudioObjectID, UInt64, void*) { return 0; }
const AudioServerPlugInHostInterface gHost = { propertiesChanged, copyFromStorage, writeToStorage, deleteFromStorage,
                                               requestChange };

AudioServerPlugInDriverRef startDriver()
{
    static AudioServerPlugInDriverRef driver = [] {
        void* handle = dlopen (ORBROOK_DRIVER_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            std::fprintf (stderr, "%s\n", dlerror());
            std::abort();
        }
        using Factory = void* (*) (CFAllocatorRef, CFUUIDRef);
        auto factory = reinterpret_cast<Factory> (dlsym (handle, "Orbrook_Create"));
        auto unknown = static_cast<IUnknownVTbl**> (factory (nullptr, kAudioServerPlugInTypeUUID));
        void* ref = nullptr;
        (*unknown)->QueryInterface (unknown, CFUUIDGetUUIDBytes (kAudioServerPlugInDriverInterfaceUUID), &ref);
        auto d = static_cast<AudioServerPlugInDriverRef> (ref);
        (*d)->Initialize (d, &gHost);
        return d;
    }();
    return driver;
}

// A device of the given width, made through the protocol on first use: its device, input and output ids.
struct BenchDevice
{
    AudioObjectID device, input, output;
};

BenchDevice deviceWithChannels (AudioServerPlugInDriverRef driver, SInt32 channels)
{
    static std::map<SInt32, BenchDevice> made { { 2, { 12, 13, 17 } } };
    auto found = made.find (channels);
    if (found != made.end())
        return found->second;

    const std::string uid = "bench-" + std::to_string (channels);
    CFStringRef name = CFStringCreateWithCString (nullptr, uid.c_str(), kCFStringEncodingUTF8);
    const Float64 rate = 48000.0;
    CFNumberRef count = CFNumberCreate (nullptr, kCFNumberSInt32Type, &channels);
    CFNumberRef sampleRate = CFNumberCreate (nullptr, kCFNumberFloat64Type, &rate);
    const void* keys[] = { CFSTR ("nam"), CFSTR ("uid"), CFSTR ("nch"), CFSTR ("smrt") };
    const void* values[] = { name, name, count, sampleRate };
    CFDictionaryRef dict = CFDictionaryCreate (nullptr, keys, values, 4, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    CFArrayRef message = CFArrayCreate (nullptr, (const void**) &dict, 1, &kCFTypeArrayCallBacks);
    const AudioObjectPropertyAddress create { 'newd', kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    if ((*driver)->SetPropertyData (driver, 3, 0, &create, 0, nullptr, sizeof (message), &message) != 0)
        std::abort();
    for (CFTypeRef object : { (CFTypeRef) message, (CFTypeRef) dict, (CFTypeRef) sampleRate, (CFTypeRef) count,
                              (CFTypeRef) name })
        CFRelease (object);

    // Devices take every ninth id after the default device, in order of creation.
    const AudioObjectID id = 12 + 9 * (AudioObjectID) made.size();
    return made[channels] = { id, id + 1, id + 5 };
}

// Write the mix, then read the input, `frames` frames a cycle at an advancing position.
void runIOCycles (benchmark::State& state, SInt32 channels, UInt32 frames)
{
    AudioServerPlugInDriverRef driver = startDriver();
    const BenchDevice d = deviceWithChannels (driver, channels);
    auto& vt = **driver;
    std::vector<float> mix (frames * (size_t) channels, 0.25f), input (frames * (size_t) channels);
    AudioServerPlugInIOCycleInfo cycle {};
    cycle.mNominalIOBufferFrameSize = frames;
    Float64 sampleTime = 0;
    for (auto _ : state)
    {
        cycle.mInputTime.mSampleTime = cycle.mOutputTime.mSampleTime = sampleTime;
        vt.DoIOOperation (driver, d.device, d.output, 1, kAudioServerPlugInIOOperationWriteMix, frames, &cycle, mix.data(),
                          nullptr);
        vt.DoIOOperation (driver, d.device, d.input, 1, kAudioServerPlugInIOOperationReadInput, frames, &cycle,
                          input.data(), nullptr);
        benchmark::DoNotOptimize (input.data());
        sampleTime += frames;
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * frames);
}

void BM_LoopbackIO_WriteMixThenReadInput (benchmark::State& state)
{
    runIOCycles (state, (SInt32) state.range (0), kFrames);
}

// A cycle of one frame: what every cycle pays whatever its length (entry checks, lookups, the lock, the walk
// of the ring and its map). Not a ratio row.
void BM_LoopbackIO_OneFrameCycle (benchmark::State& state)
{
    runIOCycles (state, (SInt32) state.range (0), 1);
}

// The physical reference: one copy of the same block out of a ring as large as the device's, at the same
// advancing position, so both walk the same amount of memory.
void BM_RingCopy_SameBlock (benchmark::State& state)
{
    const auto channels = (size_t) state.range (0);
    std::vector<float> ring (kRingFrames * channels, 0.25f), to (kFrames * channels);
    size_t frame = 0;
    for (auto _ : state)
    {
        std::memcpy (to.data(), ring.data() + frame * channels, to.size() * sizeof (float));
        benchmark::DoNotOptimize (to.data());
        benchmark::ClobberMemory();
        frame = (frame + kFrames) % kRingFrames;
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * kFrames);
}
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

void BM_LoopbackVsRingCopy (benchmark::State& state)
{
    const auto channels = (SInt32) state.range (0);
    AudioServerPlugInDriverRef driver = startDriver();
    const BenchDevice d = deviceWithChannels (driver, channels);
    auto& vt = **driver;
    std::vector<float> mix (kFrames * (size_t) channels, 0.25f), input (kFrames * (size_t) channels);
    std::vector<float> ring (kRingFrames * (size_t) channels, 0.25f), to (kFrames * (size_t) channels);
    AudioServerPlugInIOCycleInfo cycle {};
    cycle.mNominalIOBufferFrameSize = kFrames;
    Float64 sampleTime = 0;
    size_t frame = 0;
    constexpr int cyclesPerRound = 2000;
    std::vector<float> floorRing (kRingFrames * (size_t) channels), floorMix (mix), floorInput (input.size());
    size_t floorFrame = 0;
    double loopbackSeconds = 0.0, copySeconds = 0.0, floorSeconds = 0.0;
    for (auto _ : state)
    {
        auto start = threadSeconds();
        for (int i = 0; i < cyclesPerRound; ++i)
        {
            cycle.mInputTime.mSampleTime = cycle.mOutputTime.mSampleTime = sampleTime;
            vt.DoIOOperation (driver, d.device, d.output, 1, kAudioServerPlugInIOOperationWriteMix, kFrames, &cycle, mix.data(), nullptr);
            vt.DoIOOperation (driver, d.device, d.input, 1, kAudioServerPlugInIOOperationReadInput, kFrames, &cycle, input.data(), nullptr);
            benchmark::DoNotOptimize (input.data());
            sampleTime += kFrames;
        }
        loopbackSeconds += threadSeconds() - start;

        start = threadSeconds();
        for (int i = 0; i < cyclesPerRound; ++i)
        {
            std::memcpy (to.data(), ring.data() + frame * (size_t) channels, to.size() * sizeof (float));
            benchmark::DoNotOptimize (to.data());
            benchmark::ClobberMemory();
            frame = (frame + kFrames) % kRingFrames;
        }
        copySeconds += threadSeconds() - start;

        // What a cycle moves at the least, with no driver around it: the mix into a ring of the device's
        // size, the mix cleared, the block read back.
        start = threadSeconds();
        for (int i = 0; i < cyclesPerRound; ++i)
        {
            float* at = floorRing.data() + floorFrame * (size_t) channels;
            std::memcpy (at, floorMix.data(), floorMix.size() * sizeof (float));
            std::memset (floorMix.data(), 0, floorMix.size() * sizeof (float));
            std::memcpy (floorInput.data(), at, floorInput.size() * sizeof (float));
            benchmark::DoNotOptimize (floorInput.data());
            benchmark::ClobberMemory();
            floorMix[0] = 0.25f;
            floorFrame = (floorFrame + kFrames) % kRingFrames;
        }
        floorSeconds += threadSeconds() - start;
    }
    const auto cycles = (double) state.iterations() * cyclesPerRound;
    state.counters["loopback_cpu_ns"] = loopbackSeconds / cycles * 1e9;
    state.counters["ring_copy_cpu_ns"] = copySeconds / cycles * 1e9;
    state.counters["ratio_to_ring_copy"] = loopbackSeconds / copySeconds;
    state.counters["floor_ratio_to_ring_copy"] = floorSeconds / copySeconds;
}
} // namespace

BENCHMARK (BM_LoopbackVsRingCopy)->Arg (2)->Arg (8)->Arg (64)->Iterations (50);

// Side by side per width, so each ratio compares neighbours of one run.
BENCHMARK (BM_LoopbackIO_WriteMixThenReadInput)->Arg (2);
BENCHMARK (BM_RingCopy_SameBlock)->Arg (2);
BENCHMARK (BM_LoopbackIO_WriteMixThenReadInput)->Arg (8);
BENCHMARK (BM_RingCopy_SameBlock)->Arg (8);
BENCHMARK (BM_LoopbackIO_WriteMixThenReadInput)->Arg (64);
BENCHMARK (BM_RingCopy_SameBlock)->Arg (64);
BENCHMARK (BM_LoopbackIO_OneFrameCycle)->Arg (2);

// One IO cycle of a loopback device (write the mix, then read the input) against a plain memcpy of the
// same data. items_per_second counts frames: ns per frame = 1e9 / items_per_second = time / 512.
#include <CoreAudio/AudioServerPlugIn.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr UInt32 kFrames = 512;
constexpr UInt32 kChannels = 2;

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

void BM_DoIOOperation_WriteMixThenReadInput (benchmark::State& state)
{
    AudioServerPlugInDriverRef driver = startDriver();
    auto& vt = **driver;
    std::vector<float> mix (kFrames * kChannels, 0.25f), input (kFrames * kChannels);
    AudioServerPlugInIOCycleInfo cycle {};
    cycle.mNominalIOBufferFrameSize = kFrames;
    Float64 sampleTime = 0;
    for (auto _ : state)
    {
        cycle.mInputTime.mSampleTime = cycle.mOutputTime.mSampleTime = sampleTime;
        vt.DoIOOperation (driver, 12, 17, 1, kAudioServerPlugInIOOperationWriteMix, kFrames, &cycle, mix.data(), nullptr);
        vt.DoIOOperation (driver, 12, 13, 1, kAudioServerPlugInIOOperationReadInput, kFrames, &cycle, input.data(), nullptr);
        benchmark::DoNotOptimize (input.data());
        sampleTime += kFrames;
    }
    // Frames per second; ns per frame is the time per iteration over 512.
    state.SetItemsProcessed ((int64_t) state.iterations() * kFrames);
}

// The physical reference: copying the same 512 stereo frames once.
void BM_Memcpy_SameData (benchmark::State& state)
{
    std::vector<float> from (kFrames * kChannels, 0.25f), to (kFrames * kChannels);
    for (auto _ : state)
    {
        std::memcpy (to.data(), from.data(), from.size() * sizeof (float));
        benchmark::DoNotOptimize (to.data());
        benchmark::ClobberMemory();
    }
    // Frames per second; ns per frame is the time per iteration over 512.
    state.SetItemsProcessed ((int64_t) state.iterations() * kFrames);
}
} // namespace

BENCHMARK (BM_DoIOOperation_WriteMixThenReadInput);
BENCHMARK (BM_Memcpy_SameData);

// The simulated server's own work per IO cycle of a four-device aggregate at 48 kHz and 256 frames:
// reading every member's input, calling one proc that copies a channel through, mixing and handing
// the mix to every member's output. Reported as a share of the cycle's real-time budget (256 / 48000 s).

#include "hal/IOEngine.h"
#include "hal/TestHooks.h"

#include <CoreAudio/AudioHardware.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace
{
using namespace pravel::hal;

constexpr double budgetSeconds = 256.0 / 48000.0;

OSStatus copyThrough (AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                      AudioBufferList* out, const AudioTimeStamp*, void*)
{
    // First input channel to the first output channel.
    const auto* src = static_cast<const float*> (in->mBuffers[0].mData);
    auto* dst = static_cast<float*> (out->mBuffers[0].mData);
    const UInt32 inStride = in->mBuffers[0].mNumberChannels, outStride = out->mBuffers[0].mNumberChannels;
    for (UInt32 f = 0; f < 256; ++f)
        dst[f * outStride] = src[f * inStride];
    return 0;
}

struct Aggregate
{
    AudioObjectID id = 0;
    AudioDeviceIOProcID proc = nullptr;
};

Aggregate& fourDeviceAggregate()
{
    static Aggregate aggregate = [] {
        auto world = defaultWorld();
        world.driversBesideExecutable = false;
        test::startWorld (world);
        test::setSteppedIO (true);

        CFMutableDictionaryRef d = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
        CFDictionarySetValue (d, CFSTR (kAudioAggregateDeviceUIDKey), CFSTR ("com.ob.pravel.bench"));
        CFDictionarySetValue (d, CFSTR (kAudioAggregateDeviceNameKey), CFSTR ("Bench Aggregate"));
        Aggregate a;
        AudioHardwareCreateAggregateDevice (d, &a.id);
        CFRelease (d);

        const void* uids[] = { CFSTR ("ZOrbrookDevice_UID20"), CFSTR ("BuiltInMicrophoneDevice"), CFSTR ("USBAudioInterface_UID"),
                               CFSTR ("BuiltInSpeakerDevice") };
        CFArrayRef list = CFArrayCreate (nullptr, uids, 4, &kCFTypeArrayCallBacks);
        const AudioObjectPropertyAddress grup { kAudioAggregateDevicePropertyFullSubDeviceList, kAudioObjectPropertyScopeGlobal,
                                                kAudioObjectPropertyElementMain };
        AudioObjectSetPropertyData (a.id, &grup, 0, nullptr, sizeof list, &list);
        CFRelease (list);
        const UInt32 frames = 256;
        const AudioObjectPropertyAddress size { kAudioDevicePropertyBufferFrameSize, kAudioObjectPropertyScopeGlobal,
                                                kAudioObjectPropertyElementMain };
        AudioObjectSetPropertyData (a.id, &size, 0, nullptr, sizeof frames, &frames);

        AudioDeviceCreateIOProcID (a.id, copyThrough, nullptr, &a.proc);
        AudioDeviceStart (a.id, a.proc);
        return a;
    }();
    return aggregate;
}

void reportShare (benchmark::State& state, std::chrono::steady_clock::time_point began)
{
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
    state.counters["% of budget"] = 100.0 * seconds / (double) state.iterations() / budgetSeconds;
}

// The cycle's work alone, run on this thread.
void BM_AggregateCycleWork (benchmark::State& state)
{
    auto* engine = IOEngine::engineOf (fourDeviceAggregate().id);
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state)
        engine->performCycle();
    reportShare (state, began);
}
BENCHMARK (BM_AggregateCycleWork)->Unit (benchmark::kMicrosecond);

// One stepped cycle: the work plus handing it to the device's IO thread and waiting for it.
void BM_AggregateCycleOnItsThread (benchmark::State& state)
{
    const AudioObjectID id = fourDeviceAggregate().id;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state)
        test::runIOCycles (id, 1);
    reportShare (state, began);
}
BENCHMARK (BM_AggregateCycleOnItsThread)->Unit (benchmark::kMicrosecond);
} // namespace

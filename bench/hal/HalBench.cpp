// Cost of the simulated audio server's client calls, with a count of heap allocations per call.

#include "hal/TestHooks.h"

#include <CoreAudio/AudioHardware.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
// Counts every call to the replaced operator new below; atomic so that allocations made on any
// thread are counted.
std::atomic<long> allocations { 0 };
} // namespace

// Counting replacements of the global allocation functions (g++ cannot see that they pair up).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new (std::size_t size)
{
    ++allocations;
    // A request for zero bytes becomes one byte, so malloc (0) cannot return null and wrongly
    // trigger bad_alloc.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Frees are not counted, so allocs/call counts allocations made, not memory kept.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
using namespace pravel::hal;

void startWorld()
{
    // The world is built only once per process, although each benchmark calls this function.
    static bool started = false;
    if (started)
        return;
    started = true;
    auto world = defaultWorld();
    world.driversBesideExecutable = false;
    // Adds four extra stereo-output devices, so the device list holds more entries than the
    // default world.
    for (int i = 0; i < 4; ++i)
    {
        HardwareDeviceDescription extra;
        extra.name = "Extra " + std::to_string (i);
        extra.uid = "EXTRA_" + std::to_string (i);
        extra.outputChannels = 2;
        world.devices.push_back (extra);
    }
    test::startWorld (world);
}

template <typename Call>
void measure (benchmark::State& state, Call&& call)
{
    startWorld();
    // This warm-up call runs before the baseline is read, so lazy one-time setup inside the server
    // is not charged to the loop.
    call(); // first use
    const long before = allocations.load();
    for (auto _ : state)
        call();
    // Allocations on any thread during the loop are spread over the iterations, e.g. 3000
    // allocations over 1000 iterations reports 3.
    state.counters["allocs/call"] = benchmark::Counter ((double) (allocations.load() - before) / (double) state.iterations());
}

void BM_SystemDefaultOutputDevice (benchmark::State& state)
{
    const AudioObjectPropertyAddress address { kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    measure (state, [&] {
        AudioObjectID device = 0;
        UInt32 size = sizeof device;
        AudioObjectGetPropertyData (kAudioObjectSystemObject, &address, 0, nullptr, &size, &device);
        benchmark::DoNotOptimize (device);
    });
}
BENCHMARK (BM_SystemDefaultOutputDevice);

void BM_SystemDeviceList (benchmark::State& state)
{
    const AudioObjectPropertyAddress address { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    // The buffer is created outside the lambda, so it is never allocated inside the measured loop.
    AudioObjectID ids[64] = {};
    measure (state, [&] {
        UInt32 size = 0;
        // The size is queried on every call, so each iteration pays for both client calls.
        AudioObjectGetPropertyDataSize (kAudioObjectSystemObject, &address, 0, nullptr, &size);
        AudioObjectGetPropertyData (kAudioObjectSystemObject, &address, 0, nullptr, &size, ids);
        benchmark::DoNotOptimize (ids);
    });
}
BENCHMARK (BM_SystemDeviceList);

void BM_DeviceNominalSampleRate (benchmark::State& state)
{
    startWorld();
    // startWorld must run first so that the device exists when its UID is looked up; the later
    // call inside measure returns at once.
    const AudioObjectID device = test::deviceForUID ("BuiltInSpeakerDevice");
    const AudioObjectPropertyAddress address { kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    measure (state, [&] {
        Float64 rate = 0;
        UInt32 size = sizeof rate;
        AudioObjectGetPropertyData (device, &address, 0, nullptr, &size, &rate);
        benchmark::DoNotOptimize (rate);
    });
}
BENCHMARK (BM_DeviceNominalSampleRate);

void BM_DeviceUIDAsCFString (benchmark::State& state)
{
    startWorld();
    const AudioObjectID device = test::deviceForUID ("BuiltInSpeakerDevice");
    const AudioObjectPropertyAddress address { kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    measure (state, [&] {
        CFStringRef uid = nullptr;
        UInt32 size = sizeof uid;
        AudioObjectGetPropertyData (device, &address, 0, nullptr, &size, &uid);
        // The UID string comes back owned by the caller, so each iteration releases it; its
        // allocation is counted.
        CFRelease (uid);
    });
}
BENCHMARK (BM_DeviceUIDAsCFString);
} // namespace

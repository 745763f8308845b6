// Audio through the "CoreAudio" device type and a device manager, on the simulated server's IO
// threads, with the IO clock stepped by hand.

#include "juce/CoreAudioDeviceManager.h"

#include "DeviceTypeSupport.h"

#include <CoreAudio/AudioHardware.h>
#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace pravel::platform;
using namespace pravel::platform::testing;
namespace hal = pravel::hal;

namespace
{
// Creates a private aggregate device with the given UID and name, then sets its full sub-device
// list to the member UIDs in the order given. It returns 0 if either the creation or the setting
// of the list fails, so callers only need to check for 0.
AudioObjectID makeAggregate (const std::string& uid, const std::string& name, const std::vector<std::string>& members)
{
    CFMutableDictionaryRef description =
        CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFStringRef u = CFStringCreateWithCString (nullptr, uid.c_str(), kCFStringEncodingUTF8);
    CFStringRef n = CFStringCreateWithCString (nullptr, name.c_str(), kCFStringEncodingUTF8);
    const SInt32 one = 1;
    CFNumberRef isPrivate = CFNumberCreate (nullptr, kCFNumberSInt32Type, &one);
    CFDictionarySetValue (description, CFSTR (kAudioAggregateDeviceUIDKey), u);
    CFDictionarySetValue (description, CFSTR (kAudioAggregateDeviceNameKey), n);
    CFDictionarySetValue (description, CFSTR (kAudioAggregateDeviceIsPrivateKey), isPrivate);
    AudioObjectID id = 0;
    const OSStatus created = AudioHardwareCreateAggregateDevice (description, &id);
    // The dictionary retains its keys and values through the kCFType callbacks. That makes it
    // balanced to release the three values along with the dictionary once the aggregate has been
    // created.
    for (CFTypeRef v : { (CFTypeRef) description, (CFTypeRef) u, (CFTypeRef) n, (CFTypeRef) isPrivate })
        CFRelease (v);
    // On failure `id` is not used, and no sub-device list is built.
    if (created != 0)
        return 0;

    // The order of this list is the order the tests below count aggregate channels in: with {
    // "IF", "SPK" }, the interface comes first and the speakers follow.
    CFMutableArrayRef list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    for (auto& member : members)
    {
        CFStringRef text = CFStringCreateWithCString (nullptr, member.c_str(), kCFStringEncodingUTF8);
        // The array retains each string, so each one is released right after it is appended.
        CFArrayAppendValue (list, text);
        CFRelease (text);
    }
    const AudioObjectPropertyAddress a { kAudioAggregateDevicePropertyFullSubDeviceList, kAudioObjectPropertyScopeGlobal,
                                         kAudioObjectPropertyElementMain };
    // The property's data is the CFArrayRef itself, so the size is that of the pointer and the
    // address passed is that of `list`.
    const OSStatus set = AudioObjectSetPropertyData (id, &a, 0, nullptr, sizeof list, &list);
    CFRelease (list);
    return set == 0 ? id : 0;
}

// Records what the device manager's callback sees: the first seconds of every input channel, the
// block shape and the thread; plays a constant on each output channel (0.25, 0.5, ...).
class Recorder : public juce::AudioIODeviceCallback
{
public:
    // 9600 samples is 0.2 s at 48 kHz. The tests run keep / 256 + 2 = 37 + 2 = 39 cycles of 256
    // frames, which is 9984 samples, so every recorded channel fills up to `keep`.
    static constexpr int keep = 9600;

    // Runs again on every restart, such as after a rate change. Clearing each channel first makes
    // a restarted device record from scratch. Resizing to 64 caps how many input channels are
    // kept, and reserving `keep` means push_back on the IO thread does not grow the vectors while
    // recording.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        rate = device->getCurrentSampleRate();
        size = device->getCurrentBufferSizeSamples();
        for (auto& channel : inputs)
            channel.clear();
        inputs.resize (64);
        for (auto& channel : inputs)
            channel.reserve (keep);
    }

    // Runs on the device's IO thread once per block. It stores the last block's shape and thread
    // for the test to read after stepping the IO.
    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        blocks++;
        inputCount = numIn;
        outputCount = numOut;
        samples = n;
        thread = std::this_thread::get_id();
        // Input channels past the 64 kept are ignored, and each kept channel stops growing at
        // `keep` samples.
        for (int c = 0; c < numIn && c < (int) inputs.size(); ++c)
            for (int i = 0; i < n && (int) inputs[(size_t) c].size() < keep; ++i)
                inputs[(size_t) c].push_back (in[c][i]);
        // Output channel c gets 0.25 * (c + 1): channel 0 plays 0.25 and channel 1 plays 0.5.
        // These values are exact in float, so the tests compare tapped samples with EXPECT_EQ.
        for (int c = 0; c < numOut; ++c)
            std::fill (out[c], out[c] + n, 0.25f * (float) (c + 1));
        // exchange (0) makes a stall one-shot: only the block that sees a nonzero value sleeps.
        if (const auto ms = stallMilliseconds.exchange (0); ms > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
    }

    void audioDeviceStopped() override { stopped++; }

    double rate = 0;
    int size = 0;
    std::atomic<int> blocks { 0 }, stopped { 0 };
    // The next block takes this long: the cycles after it start late.
    std::atomic<int> stallMilliseconds { 0 };
    // -1 marks that no block has run yet.
    int inputCount = -1, outputCount = -1, samples = 0;
    std::thread::id thread;
    std::vector<std::vector<float>> inputs;
};

// Largest absolute sample; 0 for an empty vector.
float peak (const std::vector<float>& x)
{
    float p = 0;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return p;
}

// Upward zero crossings per second.
double frequency (const std::vector<float>& x, double rate)
{
    // Example: a 3 kHz sine over 9600 samples at 48 kHz lasts 0.2 s and crosses upward about 600
    // times. 600 * 48000 / 9600 = 3000.
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            ++crossings;
    return crossings * rate / (double) x.size();
}

// A raw IO proc beside the device manager's, to learn the output sample time of the last cycle.
struct OutputClock
{
    // Registers `proc` with `this` as its client data and starts it at once. The object must
    // therefore stay at one address for as long as the proc is registered. The destructor stops
    // the proc before destroying it.
    explicit OutputClock (AudioObjectID d) : device (d)
    {
        AudioDeviceCreateIOProcID (device, proc, this, &id);
        AudioDeviceStart (device, id);
    }
    ~OutputClock()
    {
        AudioDeviceStop (device, id);
        AudioDeviceDestroyIOProcID (device, id);
    }
    static OSStatus proc (AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                          AudioBufferList*, const AudioTimeStamp* outputTime, void* self)
    {
        // Overwritten every cycle, so after the IO is stepped it holds the output sample time of
        // the most recent cycle. It stays -1 until the first cycle runs.
        static_cast<OutputClock*> (self)->lastOutputTime = (SInt64) outputTime->mSampleTime;
        return 0;
    }
    AudioObjectID device;
    AudioDeviceIOProcID id = nullptr;
    std::atomic<SInt64> lastOutputTime { -1 };
};

class DeviceIOTest : public SimulatedAudioTest
{
protected:
    // The interface's four inputs carry 1 kHz at 0.5, 3 kHz at 0.25, silence and 600 Hz at 0.125,
    // which the tests identify by peak and frequency. Stepped IO is switched on after the server
    // starts, so IO cycles run only when a test advances them.
    void SetUp() override
    {
        SimulatedAudioTest::SetUp();
        hal::WorldDescription w;
        auto interface = device ("Interface", "IF", 4, 4);
        interface.inputSignals = { hal::TestSignal::sine (1000.0, 0.5f), hal::TestSignal::sine (3000.0, 0.25f),
                                   hal::TestSignal::silent(), hal::TestSignal::sine (600.0, 0.125f) };
        w.devices.push_back (interface);
        w.devices.push_back (device ("Speakers", "SPK", 0, 2));
        w.captureDevice = hal::CaptureDeviceDescription {};
        start (w);
        hal::test::setSteppedIO (true);
    }

    // Stepping is switched off before the base teardown, reversing the order of SetUp.
    void TearDown() override
    {
        hal::test::setSteppedIO (false);
        SimulatedAudioTest::TearDown();
    }

    // Waits until the manager's device type lists the device.
    static void waitForName (juce::AudioDeviceManager& manager, const juce::String& name, bool input)
    {
        auto* type = manager.getCurrentDeviceTypeObject();
        ASSERT_NE (type, nullptr);
        // The device list is polled while the message loop runs, rather than read once, until the
        // name appears.
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return type->getDeviceNames (input).contains (name); }));
    }

    // Default channels are switched off, so only the listed bits are active. For example, ins { 1,
    // 3 } sets bits 1 and 3. Rate and buffer size are fixed at 48 kHz and 256 frames, which the
    // tests' arithmetic relies on.
    static juce::AudioDeviceManager::AudioDeviceSetup setup (const juce::String& input, const juce::String& output,
                                                             std::initializer_list<int> ins, std::initializer_list<int> outs)
    {
        juce::AudioDeviceManager::AudioDeviceSetup s;
        s.inputDeviceName = input;
        s.outputDeviceName = output;
        s.useDefaultInputChannels = s.useDefaultOutputChannels = false;
        for (auto c : ins)
            s.inputChannels.setBit (c);
        for (auto c : outs)
            s.outputChannels.setBit (c);
        s.sampleRate = 48000.0;
        s.bufferSize = 256;
        return s;
    }
};
} // namespace

TEST_F (DeviceIOTest, AnAggregateDeliversTheActiveChannelsInOrderWithTheirSignalsOnTheIOThread)
{
    const auto aggregate = makeAggregate ("com.ob.pravel.test", "Test Aggregate", { "IF", "SPK" });
    ASSERT_NE (aggregate, 0u);
    // SPK's output is recorded, so it can be read back at a known sample time.
    hal::test::tapOutputs ("SPK", 4096);

    CoreAudioDeviceManager manager;
    manager.initialise (0, 0, nullptr, false);
    waitForName (manager, "Test Aggregate", true);

    Recorder recorder;
    manager.addAudioCallback (&recorder);
    auto s = setup ("Test Aggregate", "Test Aggregate", { 1, 3 }, { 5 }); // outputs: IF 0-3, speakers 4-5
    // An empty string means the setup was applied without error.
    ASSERT_EQ (manager.setAudioDeviceSetup (s, true), "");
    EXPECT_EQ (recorder.rate, 48000.0);
    EXPECT_EQ (recorder.size, 256);

    OutputClock clock (aggregate);
    // 39 cycles of 256 frames fill `keep` samples on each recorded input.
    ASSERT_TRUE (hal::test::runIOCycles (aggregate, Recorder::keep / 256 + 2));

    // Bits 1 and 3 give two inputs, and bit 5 gives one output.
    EXPECT_EQ (recorder.inputCount, 2);
    EXPECT_EQ (recorder.outputCount, 1);
    EXPECT_EQ (recorder.samples, 256);
    // The callback ran on an IO thread, not on the test's thread.
    EXPECT_NE (recorder.thread, std::this_thread::get_id());
    ASSERT_EQ (recorder.inputs[0].size(), (size_t) Recorder::keep);
    // Channel 1 of the aggregate (the interface's 3 kHz), then channel 3 (its 600 Hz).
    EXPECT_NEAR (peak (recorder.inputs[0]), 0.25f, 0.01f);
    EXPECT_NEAR (frequency (recorder.inputs[0], 48000.0), 3000.0, 20.0);
    EXPECT_NEAR (peak (recorder.inputs[1]), 0.125f, 0.01f);
    EXPECT_NEAR (frequency (recorder.inputs[1], 48000.0), 600.0, 20.0);

    // The callback's only output is aggregate channel 5: the speakers' second channel.
    std::vector<float> tapped;
    // Reads 256 interleaved stereo frames of the speakers, starting at the last cycle's output
    // sample time. Index 0 is the left channel, which is aggregate channel 4 and is inactive, so
    // it is silent. Index 1 is the right channel, which carries the callback's first output, 0.25.
    ASSERT_TRUE (hal::test::readOutputTap ("SPK", clock.lastOutputTime.load(), 256, tapped));
    EXPECT_EQ (tapped[0], 0.0f);
    EXPECT_EQ (tapped[1], 0.25f);

    manager.removeAudioCallback (&recorder);
    manager.closeAudioDevice();
}

TEST_F (DeviceIOTest, SeparateInputAndOutputAggregatesRunTheCallbackOnTheInputsThreadAndFeedTheOutputs)
{
    const auto inputs = makeAggregate ("com.ob.pravel.inputs", "Inputs Aggregate", { "IF" });
    const auto outputs = makeAggregate ("com.ob.pravel.outputs", "Outputs Aggregate", { "SPK" });
    ASSERT_NE (inputs, 0u);
    ASSERT_NE (outputs, 0u);
    hal::test::tapOutputs ("SPK", 8192);

    CoreAudioDeviceManager manager;
    manager.initialise (0, 0, nullptr, false);
    waitForName (manager, "Inputs Aggregate", true);
    waitForName (manager, "Outputs Aggregate", false);

    Recorder recorder;
    manager.addAudioCallback (&recorder);
    ASSERT_EQ (manager.setAudioDeviceSetup (setup ("Inputs Aggregate", "Outputs Aggregate", { 0 }, { 0, 1 }), true), "");
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    // With separate aggregates, the device opened reports the output aggregate's name.
    EXPECT_EQ (device->getName(), "Outputs Aggregate");
    // toInteger gives the active bits: bit 0 alone is 1, and bits 0 and 1 are 3.
    EXPECT_EQ (device->getActiveInputChannels().toInteger(), 1);
    EXPECT_EQ (device->getActiveOutputChannels().toInteger(), 3);

    OutputClock clock (outputs);
    // IO cycles are stepped on the input aggregate only.
    ASSERT_TRUE (hal::test::runIOCycles (inputs, Recorder::keep / 256 + 2)); // the output device runs beside it

    EXPECT_EQ (recorder.inputCount, 1);
    EXPECT_EQ (recorder.outputCount, 2);
    EXPECT_NEAR (peak (recorder.inputs[0]), 0.5f, 0.01f);
    EXPECT_NEAR (frequency (recorder.inputs[0], 48000.0), 1000.0, 20.0);

    std::vector<float> tapped;
    ASSERT_TRUE (hal::test::readOutputTap ("SPK", clock.lastOutputTime.load(), 256, tapped));
    // Interleaved frames: even indices are the left channel (output 0, 0.25) and odd indices are
    // the right channel (output 1, 0.5).
    for (int f = 0; f < 256; ++f)
    {
        ASSERT_EQ (tapped[(size_t) f * 2], 0.25f) << f;
        ASSERT_EQ (tapped[(size_t) f * 2 + 1], 0.5f) << f;
    }
    manager.removeAudioCallback (&recorder);
    manager.closeAudioDevice();
}

TEST_F (DeviceIOTest, ADefaultDeviceSwitchIsWhatANewManagerOpens)
{
    const AudioObjectPropertyAddress output { kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
                                              kAudioObjectPropertyElementMain };
    AudioObjectID speakers = hal::test::deviceForUID ("SPK");
    // The system default output is set before each manager is created, and each manager is asked
    // to open the default devices with two outputs.
    ASSERT_EQ (AudioObjectSetPropertyData (kAudioObjectSystemObject, &output, 0, nullptr, sizeof speakers, &speakers), 0);
    {
        // This manager is scoped so it is destroyed before the default changes and the second
        // manager is created.
        CoreAudioDeviceManager manager;
        ASSERT_EQ (manager.initialise (0, 2, nullptr, true), "");
        EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "Speakers");
    }
    AudioObjectID interface = hal::test::deviceForUID ("IF");
    ASSERT_EQ (AudioObjectSetPropertyData (kAudioObjectSystemObject, &output, 0, nullptr, sizeof interface, &interface), 0);
    CoreAudioDeviceManager manager;
    ASSERT_EQ (manager.initialise (0, 2, nullptr, true), "");
    EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "Interface");
}

TEST_F (DeviceIOTest, StoppingIsFinalAndARateChangeRestartsWithTheSameCallback)
{
    CoreAudioDeviceManager manager;
    manager.initialise (0, 0, nullptr, false);
    Recorder recorder;
    manager.addAudioCallback (&recorder);
    ASSERT_EQ (manager.setAudioDeviceSetup (setup ("Interface", "Interface", { 0 }, { 0 }), true), "");
    const auto id = hal::test::deviceForUID ("IF");
    // Two stepped cycles give exactly two blocks.
    ASSERT_TRUE (hal::test::runIOCycles (id, 2));
    EXPECT_EQ (recorder.blocks.load(), 2);

    // Someone else changes the device's rate: the device restarts at the new rate, same callback.
    const AudioObjectPropertyAddress rate { kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    const Float64 newRate = 44100.0;
    ASSERT_EQ (AudioObjectSetPropertyData (id, &rate, 0, nullptr, sizeof newRate, &newRate), 0);
    // Lets the server deliver the rate-change notification before the message loop is polled.
    hal::test::settle();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return recorder.rate == 44100.0; }));
    // The device stopped exactly once between 48 kHz and 44.1 kHz, and `rate` is the value that
    // aboutToStart read on the restart.
    EXPECT_EQ (recorder.stopped.load(), 1);
    // One more cycle at the new rate gives the third block, showing the same Recorder is still
    // attached.
    ASSERT_TRUE (hal::test::runIOCycles (id, 1));
    EXPECT_EQ (recorder.blocks.load(), 3);

    manager.closeAudioDevice();
    const int blocks = recorder.blocks.load();
    // 48000 * 1000000 / 48000 = 1000000, and times 10 gives 10,000,000 host nanoseconds, the same
    // units as the 0.2 s run below.
    hal::test::runIO (48000 * 1000000ull / 48000 * 10); // ten milliseconds of host time
    EXPECT_EQ (recorder.blocks.load(), blocks) << "a closed device never calls back";
    manager.removeAudioCallback (&recorder);
}

// The mixer plays into a virtual device through an output-only aggregate while another
// application records from that device: the mixer's device must not read (and so take) the
// virtual device's input.
TEST_F (DeviceIOTest, AnOutputOnlyDeviceLeavesAVirtualDevicesInputToItsRecorder)
{
    // Restarts the server with the speakers only, plus the test driver bundle that provides the
    // loopback device whose UID is used below.
    hal::test::stopServer();
    hal::WorldDescription w;
    w.devices.push_back (device ("Speakers", "SPK", 0, 2));
    w.driverBundles = { HAL_TEST_DRIVER_BUNDLE };
    start (w);
    hal::test::setSteppedIO (true);

    // The loopback is the first member, so the aggregate's outputs 0 and 1 land on the loopback's
    // channels.
    const auto outputs = makeAggregate ("com.ob.pravel.outputs", "Outputs Aggregate", { "HalTestLoopback_UID", "SPK" });
    ASSERT_NE (outputs, 0u);
    CFStringRef uid = CFSTR ("HalTestLoopback_UID");
    AudioObjectID loopback = 0;
    UInt32 size = sizeof loopback;
    const AudioObjectPropertyAddress translate { kAudioHardwarePropertyTranslateUIDToDevice, kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMain };
    // The UID to translate is passed as the qualifier, which is the CFStringRef itself, so its
    // size is that of the pointer.
    ASSERT_EQ (AudioObjectGetPropertyData (kAudioObjectSystemObject, &translate, sizeof uid, &uid, &size, &loopback), 0);
    ASSERT_NE (loopback, 0u);

    CoreAudioDeviceManager manager;
    manager.initialise (0, 0, nullptr, false);
    waitForName (manager, "Outputs Aggregate", false);
    Recorder mixer; // plays 0.25 on its first output: the virtual device's left channel
    manager.addAudioCallback (&mixer);
    // An empty input name with no input channels opens the aggregate for output only.
    ASSERT_EQ (manager.setAudioDeviceSetup (setup ({}, "Outputs Aggregate", {}, { 0, 1 }), true), "");

    std::mutex lock;
    std::vector<float> recorded;
    struct Reader
    {
        // Keeps the first channel of the first buffer. Frames = bytes / (channels * 4); for
        // example, 4096 bytes of stereo is 512 frames, read with a stride of 2.
        static OSStatus proc (AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                              AudioBufferList*, const AudioTimeStamp*, void* context)
        {
            auto& self = *static_cast<Reader*> (context);
            // The proc appends on the IO thread, so the test takes the same lock before reading
            // `recorded`.
            std::lock_guard<std::mutex> g (*self.lock);
            const auto& buffer = in->mBuffers[0];
            const auto* samples = static_cast<const float*> (buffer.mData);
            for (UInt32 f = 0; f < buffer.mDataByteSize / (buffer.mNumberChannels * sizeof (float)); ++f)
                self.left->push_back (samples[f * buffer.mNumberChannels]);
            return 0;
        }
        std::mutex* lock;
        std::vector<float>* left;
    } reader { &lock, &recorded };
    AudioDeviceIOProcID readerProc = nullptr;
    ASSERT_EQ (AudioDeviceCreateIOProcID (loopback, Reader::proc, &reader, &readerProc), 0);
    ASSERT_EQ (AudioDeviceStart (loopback, readerProc), 0);

    // Runs both devices' clocks for 0.2 s of host time, in nanoseconds.
    hal::test::runIO (200'000'000); // 0.2 s of both clocks
    // The reader is stopped and destroyed before the mixer is closed, so `reader` is not used
    // after this point.
    ASSERT_EQ (AudioDeviceStop (loopback, readerProc), 0);
    AudioDeviceDestroyIOProcID (loopback, readerProc);
    manager.removeAudioCallback (&mixer);
    manager.closeAudioDevice();

    std::lock_guard<std::mutex> g (lock);
    ASSERT_GT (recorded.size(), 4096u);
    // After the first few buffers of latency the recorder hears the mixer's 0.25 without a gap.
    const auto first = std::find (recorded.begin(), recorded.end(), 0.25f);
    ASSERT_NE (first, recorded.end());
    // The first 0.25 must arrive within 4096 samples of the recording's start.
    ASSERT_LT (first - recorded.begin(), 4096);
    // From the first 0.25 onward, no silent sample appears, so the mixer's output reached the
    // recorder without a gap.
    const auto silentAfterStart = std::count (first, recorded.end(), 0.0f);
    EXPECT_EQ (silentAfterStart, 0);
}

TEST_F (DeviceIOTest, TheServersProcessorOverloadsCountAsUnderrunsOfTheRunningDevice)
{
    CoreAudioDeviceManager manager;
    manager.initialise (0, 0, nullptr, false);
    Recorder recorder;
    manager.addAudioCallback (&recorder);
    ASSERT_EQ (manager.setAudioDeviceSetup (setup ("Interface", "Interface", { 0 }, { 0 }), true), "");
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const auto id = hal::test::deviceForUID ("IF");
    ASSERT_TRUE (hal::test::runIOCycles (id, 2));
    // Two clean stepped cycles count no underruns.
    EXPECT_EQ (device->getXRunCount(), 0);

    // Each overload the server reports is one underrun.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (hal::test::injectProcessorOverload (id));
    // Overload reports arrive as notifications, so they are let through before counting.
    hal::test::settle();
    EXPECT_EQ (device->getXRunCount(), 3);
    // The manager's total is checked only as a lower bound.
    EXPECT_GE (manager.getXRunCount(), 3);

    // A block that overruns its time makes the next cycles late: each late cycle counts one.
    hal::test::setSteppedIO (false);
    recorder.stallMilliseconds = 30;
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return hal::test::missedIOCycles (id) > 0; }));
    hal::test::setSteppedIO (true);
    hal::test::settle();
    // The count is read only after stepping is back on and notifications have settled, so it
    // matches what the device counted.
    const auto missed = (int) hal::test::missedIOCycles (id);
    EXPECT_EQ (device->getXRunCount(), 3 + missed);

    // A stopped device counts nothing; a new start counts from zero.
    manager.closeAudioDevice();
    // An overload injected while the device is closed must not count toward the next start.
    ASSERT_TRUE (hal::test::injectProcessorOverload (id));
    hal::test::settle();
    manager.restartLastAudioDevice();
    // Restarting opens a new device object, so the pointer is fetched again before its count is
    // read.
    device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    hal::test::settle();
    EXPECT_EQ (device->getXRunCount(), 0);
    manager.removeAudioCallback (&recorder);
}

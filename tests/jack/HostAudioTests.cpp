// The simulated server joined to a JACK server: the host's devices, the driver's devices published as
// JACK clients, one clock, and the server going and coming back. What reaches JACK is checked by JACK
// programs that nobody here wrote (python3-jack-client).

#include "HalTestSupport.h"
#include "JackTestSupport.h"

#include "hal/JackHost.h"
#include "hal/TestHooks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace pravel::hal::testing
{
namespace
{
using namespace pravel::jacktest;

bool eventually (const std::function<bool()>& condition, int timeoutMs = 8000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

AudioObjectID deviceNamed (const std::string& name)
{
    for (auto id : systemDevices())
        if (cName (id) == name)
            return id;
    return 0;
}

std::vector<std::string> deviceNames()
{
    std::vector<std::string> names;
    for (auto id : systemDevices())
        names.push_back (cName (id));
    return names;
}

template <typename T>
T deviceValue (AudioObjectID device, AudioObjectPropertySelector selector)
{
    T value {};
    getValue (device, address (selector), value);
    return value;
}

// Collects channel `channel` of a device's input, from the moment `recording` is set.
struct InputRecorder
{
    std::mutex lock;
    std::vector<float> samples;
    std::atomic<bool> recording { false };

    void take (const AudioBufferList& input, UInt32 channel)
    {
        if (! recording || input.mNumberBuffers == 0 || input.mBuffers[0].mData == nullptr)
            return;
        const auto& b = input.mBuffers[0];
        const UInt32 channels = b.mNumberChannels;
        const UInt32 frames = b.mDataByteSize / (sizeof (float) * channels);
        std::lock_guard<std::mutex> guard (lock);
        for (UInt32 f = 0; f < frames; ++f)
            samples.push_back (static_cast<const float*> (b.mData)[f * channels + channel]);
    }
    std::vector<float> copy()
    {
        std::lock_guard<std::mutex> guard (lock);
        return samples;
    }
};

// Writes a sine into every channel of a device's output.
void playSine (AudioBufferList& output, double& phase, double hz, float peak, double rate)
{
    if (output.mNumberBuffers == 0 || output.mBuffers[0].mData == nullptr)
        return;
    auto& b = output.mBuffers[0];
    const UInt32 channels = b.mNumberChannels;
    const UInt32 frames = b.mDataByteSize / (sizeof (float) * channels);
    auto* out = static_cast<float*> (b.mData);
    for (UInt32 f = 0; f < frames; ++f)
    {
        const float v = peak * (float) std::sin (2.0 * M_PI * hz * (phase + f) / rate);
        for (UInt32 c = 0; c < channels; ++c)
            out[f * channels + c] = v;
    }
    phase += frames;
}

class JackHostTest : public HalTest
{
public:
    void SetUp() override
    {
        HalTest::SetUp();
        if (! jackAvailable())
            GTEST_SKIP() << "jackd or python3-jack-client is not installed";
        ASSERT_TRUE (server.start()) << "the JACK server did not start";
    }

    void TearDown() override
    {
        HalTest::TearDown();
        server.stop();
    }

    WorldDescription jackWorld (bool withDriver = false, bool simulatedHardware = true)
    {
        auto world = basicWorld();
        world.jack.use = true;
        world.jack.server = server.name;
        world.simulatedHardware = simulatedHardware;
        if (withDriver)
        {
            if (! std::filesystem::exists (ORBROOK_DRIVER_BUNDLE "/Contents/Info.plist"))
                return world;
            world.driverBundles = { ORBROOK_DRIVER_BUNDLE };
        }
        return world;
    }

    std::shared_ptr<JackHost> host() { return AudioServer::current()->jack(); }

    std::string recordFile (const char* name) { return folder + "/" + name; }

    JackServer server;
};

//==================================================================================================

TEST_F (JackHostTest, TheServersPhysicalClientIsAHardwareDeviceAtJacksRateAndPeriod)
{
    start (jackWorld());
    ASSERT_TRUE (host()->isJoined());

    const auto system = deviceNamed ("system");
    ASSERT_NE (system, 0u) << "devices: " << ::testing::PrintToString (deviceNames());
    EXPECT_EQ (stringProperty (system, kAudioDevicePropertyDeviceUID), "JACK:system");
    EXPECT_EQ (channels (system, true), 2u);
    EXPECT_EQ (channels (system, false), 2u);
    EXPECT_EQ (deviceValue<Float64> (system, kAudioDevicePropertyNominalSampleRate), 48000.0);
    EXPECT_EQ (deviceValue<UInt32> (system, kAudioDevicePropertyBufferFrameSize), 256u);

    // The simulated devices stay, before the host's.
    const auto names = deviceNames();
    const auto simulated = basicWorld().devices;
    ASSERT_GT (names.size(), simulated.size());
    for (size_t i = 0; i < simulated.size(); ++i)
        EXPECT_EQ (names[i], simulated[i].name);
    EXPECT_EQ (names[simulated.size()], "system");

    // Its bridge is a client of ours connected to the physical ports.
    const auto bridge = host()->clientNameOf ("JACK:system");
    EXPECT_EQ (bridge, "PRAVEL system");
    EXPECT_EQ (connectionsOf (server.name, "system:capture_1"), (std::vector<std::string> { "PRAVEL system:capture_1" }));
    EXPECT_EQ (connectionsOf (server.name, "system:playback_2"), (std::vector<std::string> { "PRAVEL system:playback_2" }));
}

TEST_F (JackHostTest, WithoutSimulatedHardwareOnlyTheHostsDevicesAndTheCaptureDeviceAreListed)
{
    start (jackWorld (false, false));
    EXPECT_EQ (deviceNames(), (std::vector<std::string> { "system", "PRAVEL" }));
    AudioObjectID output = 0;
    getValue (kAudioObjectSystemObject, address (kAudioHardwarePropertyDefaultOutputDevice), output);
    EXPECT_EQ (output, deviceNamed ("system"));
}

TEST_F (JackHostTest, NoServerLeavesTheWorldAsItIs)
{
    server.stop();
    start (jackWorld());
    EXPECT_FALSE (host()->isJoined());
    EXPECT_EQ (deviceNamed ("system"), 0u);
    EXPECT_EQ (deviceNames().size(), basicWorld().devices.size() + 1);
}

TEST_F (JackHostTest, AnotherProgramIsHeardOnTheDeviceInputAndHearsItsOutput)
{
    start (jackWorld());
    const auto system = deviceNamed ("system");
    ASSERT_NE (system, 0u);

    InputRecorder recorder;
    double phase = 0;
    IOClient client (system, [&] (const AudioTimeStamp&, const AudioBufferList& input, const AudioTimeStamp&,
                                  AudioBufferList& output, const AudioTimeStamp&) {
        recorder.take (input, 0);
        playSine (output, phase, 1000.0, 0.5f, 48000.0);
    });
    ASSERT_EQ (client.start(), 0);

    JackPeer player (server, "player", { "--play", "PRAVEL system:capture_1=440@0.25" });
    ASSERT_TRUE (player.waitUntilReady());
    recorder.recording = true;
    ASSERT_TRUE (eventually ([&] { return recorder.copy().size() >= 24000; }));
    const auto heard = recorder.copy();
    const std::vector<float> tail (heard.end() - 12000, heard.end());
    EXPECT_NEAR (typicalToneAmplitude (tail, 1, 0, 440.0, 48000.0), 0.25, 0.01);

    const auto file = recordFile ("playback.raw");
    JackPeer listener (server, "listener", { "--record", "PRAVEL system:playback_1", "PRAVEL system:playback_2",
                                             "--seconds", "0.5", "--skip", "0.1", "--out", file });
    ASSERT_TRUE (listener.waitUntilDone());
    const auto recorded = readSamples (file);
    ASSERT_EQ (recorded.size(), 2u * 24000u);
    EXPECT_NEAR (typicalToneAmplitude (recorded, 2, 0, 1000.0, 48000.0), 0.5, 0.01);
    EXPECT_NEAR (typicalToneAmplitude (recorded, 2, 1, 1000.0, 48000.0), 0.5, 0.01);

}

// The driver's devices as JACK clients, on a world with the driver.
class JackVirtualDeviceTest : public JackHostTest
{
public:
    void SetUp() override
    {
        JackHostTest::SetUp();
        if (IsSkipped())
            return;
        if (! std::filesystem::exists (ORBROOK_DRIVER_BUNDLE "/Contents/Info.plist"))
            GTEST_SKIP() << "the driver bundle was not built";
        start (jackWorld (true));
        control = deviceWithUID ("OrbrookPravelDynamicDriver_UID");
        ASSERT_NE (control, 0u);
        // The driver's devices start at 44.1 kHz; JACK runs at 48 kHz, and audio crosses at one rate.
        mix = deviceWithUID ("OrbrookDriverA_UID2");
        ASSERT_NE (mix, 0u);
        ASSERT_EQ (setValue (mix, address (kAudioDevicePropertyNominalSampleRate), 48000.0), 0);
        ASSERT_TRUE (eventually ([&] { return deviceValue<Float64> (mix, kAudioDevicePropertyNominalSampleRate) == 48000.0; }));
    }

    OSStatus send (AudioObjectPropertySelector selector, const std::string& name, const std::string& uid, int channels)
    {
        return sendDriverMessage (control, selector, name, uid, channels);
    }

    bool clientHasPorts (const std::string& client, std::vector<std::string> expected)
    {
        for (auto& p : expected)
            p = client + ":" + p;
        return eventually ([&] { return portsOf (server.name, client) == expected; });
    }

    AudioObjectID control = 0, mix = 0;
};

TEST_F (JackVirtualDeviceTest, AVirtualDeviceIsAClientCarryingWhatIsPlayedIntoItAndWhatJackPlaysIntoIt)
{
    ASSERT_TRUE (clientHasPorts ("PRAVEL Stream Mix 1", { "in_1", "in_2", "out_1", "out_2" }));
    // The control device has no channels and no client.
    const auto clients = clientsOf (server.name);
    EXPECT_EQ (std::count_if (clients.begin(), clients.end(), [] (const std::string& c) { return c.find ("Orbrook") != std::string::npos; }), 0);

    // A program of the simulation plays 1 kHz into the device and hears it back from its input.
    InputRecorder recorder;
    double phase = 0;
    IOClient client (mix, [&] (const AudioTimeStamp&, const AudioBufferList& input, const AudioTimeStamp&,
                               AudioBufferList& output, const AudioTimeStamp&) {
        recorder.take (input, 1);
        playSine (output, phase, 1000.0, 0.5f, 48000.0);
    });
    ASSERT_EQ (client.start(), 0);

    // A JACK program records what was played into it...
    const auto file = recordFile ("mix.raw");
    JackPeer listener (server, "listener", { "--record", "PRAVEL Stream Mix 1:out_1", "PRAVEL Stream Mix 1:out_2",
                                             "--seconds", "0.5", "--skip", "0.1", "--out", file });
    ASSERT_TRUE (listener.waitUntilDone());
    const auto recorded = readSamples (file);
    ASSERT_EQ (recorded.size(), 2u * 24000u);
    EXPECT_NEAR (typicalToneAmplitude (recorded, 2, 0, 1000.0, 48000.0), 0.5, 0.01);
    EXPECT_NEAR (typicalToneAmplitude (recorded, 2, 1, 1000.0, 48000.0), 0.5, 0.01);

    // ...and another plays 440 Hz into its input ports, which the device's input carries with the loopback's.
    JackPeer player (server, "player", { "--play", "PRAVEL Stream Mix 1:in_2=440@0.25" });
    ASSERT_TRUE (player.waitUntilReady());
    recorder.recording = true;
    ASSERT_TRUE (eventually ([&] { return recorder.copy().size() >= 24000; }));
    const auto heard = recorder.copy();
    const std::vector<float> tail (heard.end() - 19200, heard.end());
    EXPECT_NEAR (typicalToneAmplitude (tail, 1, 0, 440.0, 48000.0), 0.25, 0.01);
    EXPECT_NEAR (typicalToneAmplitude (tail, 1, 0, 1000.0, 48000.0), 0.5, 0.01);
}

TEST_F (JackVirtualDeviceTest, TheClientFollowsTheDriverProtocol)
{
    ASSERT_EQ (send ('newd', "Podcast Out", "Orbrook_Pravel_UID_1234", 2), 0);
    ASSERT_TRUE (clientHasPorts ("Podcast Out", { "in_1", "in_2", "out_1", "out_2" }));

    // Another program's connections survive a rename and a new channel count.
    JackPeer listener (server, "listener", { "--record", "Podcast Out:out_1", "--seconds", "0" });
    ASSERT_TRUE (listener.waitUntilReady());
    ASSERT_EQ (send ('rnam', "Guest Out", "Orbrook_Pravel_UID_1234", 2), 0);
    ASSERT_TRUE (clientHasPorts ("Guest Out", { "in_1", "in_2", "out_1", "out_2" }));
    EXPECT_TRUE (portsOf (server.name, "Podcast Out").empty());
    EXPECT_TRUE (eventually ([&] { return connectionsOf (server.name, "Guest Out:out_1") == std::vector<std::string> { "listener:in_1" }; }));

    ASSERT_EQ (send ('uncl', "Guest Out", "Orbrook_Pravel_UID_1234", 4), 0);
    ASSERT_TRUE (clientHasPorts ("Guest Out", { "in_1", "in_2", "in_3", "in_4", "out_1", "out_2", "out_3", "out_4" }));
    EXPECT_TRUE (eventually ([&] { return connectionsOf (server.name, "Guest Out:out_1") == std::vector<std::string> { "listener:in_1" }; }));

    ASSERT_EQ (send ('hddn', "Guest Out", "Orbrook_Pravel_UID_1234", 4), 0);
    ASSERT_TRUE (clientHasPorts ("Guest Out", {}));
    ASSERT_EQ (send ('vsbl', "Guest Out", "Orbrook_Pravel_UID_1234", 4), 0);
    ASSERT_TRUE (clientHasPorts ("Guest Out", { "in_1", "in_2", "in_3", "in_4", "out_1", "out_2", "out_3", "out_4" }));

    ASSERT_EQ (send ('deld', "Guest Out", "Orbrook_Pravel_UID_1234", 4), 0);
    ASSERT_TRUE (clientHasPorts ("Guest Out", {}));
}

// The server killed while audio runs is an unplug of its devices; the simulation goes on, and joins
// the server again when it is back.
TEST_F (JackVirtualDeviceTest, TheServerGoingAwayIsAnUnplugAndItsReturnAJoin)
{
    ASSERT_NE (deviceNamed ("system"), 0u);
    double phase = 0;
    IOClient client (mix, [&] (const AudioTimeStamp&, const AudioBufferList&, const AudioTimeStamp&,
                               AudioBufferList& output, const AudioTimeStamp&) { playSine (output, phase, 1000.0, 0.5f, 48000.0); });
    ASSERT_EQ (client.start(), 0);
    ListenerProbe probe;
    const auto devicesAddress = address (kAudioHardwarePropertyDevices);
    ASSERT_EQ (AudioObjectAddPropertyListener (kAudioObjectSystemObject, &devicesAddress, ListenerProbe::callback, &probe), 0);

    server.kill();
    ASSERT_TRUE (eventually ([&] { return deviceNamed ("system") == 0; }));
    EXPECT_FALSE (host()->isJoined());
    EXPECT_TRUE (eventually ([&] { return probe.count (kAudioHardwarePropertyDevices) >= 1; }));
    // The simulation's own IO runs on, on the host clock.
    const auto before = test::ioCyclesRun (mix);
    EXPECT_TRUE (eventually ([&] { return test::ioCyclesRun (mix) > before + 20; }));

    ASSERT_TRUE (server.start());
    ASSERT_TRUE (eventually ([&] { return deviceNamed ("system") != 0; }, 10000));
    EXPECT_TRUE (host()->isJoined());
    EXPECT_EQ (host()->statistics().joins, 2u);
    ASSERT_TRUE (clientHasPorts ("PRAVEL Stream Mix 1", { "in_1", "in_2", "out_1", "out_2" }));

    // What is played into the stream mix reaches JACK again.
    const auto file = recordFile ("again.raw");
    JackPeer listener (server, "listener", { "--record", "PRAVEL Stream Mix 1:out_1", "--seconds", "0.5", "--skip", "0.1", "--out", file });
    ASSERT_TRUE (listener.waitUntilDone());
    EXPECT_NEAR (typicalToneAmplitude (readSamples (file), 1, 0, 1000.0, 48000.0), 0.5, 0.01);
    AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &devicesAddress, ListenerProbe::callback, &probe);
}

// Pulses from a JACK program into the device's input, copied to its output by a client of the
// device, come back after the same number of frames every time, whatever the device's buffer size.
TEST_F (JackHostTest, TheRoundTripLatencyNeverChanges)
{
    start (jackWorld());
    const auto system = deviceNamed ("system");
    ASSERT_NE (system, 0u);

    for (UInt32 bufferFrames : { 256u, 512u, 96u })
    {
        SCOPED_TRACE (bufferFrames);
        ASSERT_EQ (setValue (system, address (kAudioDevicePropertyBufferFrameSize), bufferFrames), 0);
        IOClient client (system, [&] (const AudioTimeStamp&, const AudioBufferList& input, const AudioTimeStamp&,
                                      AudioBufferList& output, const AudioTimeStamp&) {
            if (input.mBuffers[0].mData != nullptr && output.mBuffers[0].mData != nullptr)
                std::memcpy (output.mBuffers[0].mData, input.mBuffers[0].mData, output.mBuffers[0].mDataByteSize);
        });
        ASSERT_EQ (client.start(), 0);

        const auto file = recordFile ("delays.txt");
        JackPeer pulser (server, "pulser", { "--pulse", "PRAVEL system:capture_1", "--listen", "PRAVEL system:playback_1",
                                             "--period", "4800", "--seconds", "1.5", "--out", file });
        ASSERT_TRUE (pulser.waitUntilDone());
        std::ifstream in (file);
        std::vector<long> delays;
        for (long d; in >> d;)
            delays.push_back (d);
        ASSERT_GE (delays.size(), 10u);
        const auto [low, high] = std::minmax_element (delays.begin(), delays.end());
        EXPECT_LE (*high - *low, 1) << "delays from " << *low << " to " << *high;
        std::printf ("round trip at a %u-frame buffer: %ld frames\n", bufferFrames, *low);
        client.stop();
    }
}
} // namespace
} // namespace pravel::hal::testing

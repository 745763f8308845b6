// The simulated server joined to a JACK server: the host's devices, the driver's devices published as
// JACK clients, one clock, and the server going and coming back. What reaches JACK is checked by JACK
// programs that nobody here wrote (python3-jack-client).

#include "HalTestSupport.h"
#include "JackTestSupport.h"

#include "hal/AudioClock.h"
#include "hal/IOEngine.h"
#include "hal/JackConnectionRecord.h"
#include "hal/JackHost.h"
#include "hal/TestHooks.h"
#include "juce/CoreAudioDeviceType.h"
#include "system/HomeFolder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <unistd.h>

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

constexpr int jackPeriod = 256; // the tests' servers'

// Collects channel `channel` of a device's input, with the JACK frame of each frame, from the moment
// `recording` is set.
struct InputRecorder
{
    std::mutex lock;
    std::vector<float> samples;
    std::vector<int64_t> frames;
    std::atomic<bool> recording { false };

    InputRecorder()
    {
        samples.reserve (48000 * 12);
        frames.reserve (48000 * 12);
    }

    // In the device's cycle, which may also play: it neither waits for the test's thread nor allocates
    // (a block it cannot keep is left out: the frames kept then do not follow on there).
    void take (const AudioBufferList& input, const AudioTimeStamp& inputTime, UInt32 channel)
    {
        if (! recording || input.mNumberBuffers == 0 || input.mBuffers[0].mData == nullptr)
            return;
        const auto& b = input.mBuffers[0];
        const UInt32 channels = b.mNumberChannels;
        const UInt32 count = b.mDataByteSize / (sizeof (float) * channels);
        const int64_t first = jackFrameOfInput (inputTime, jackPeriod);
        std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
        if (! guard.owns_lock() || samples.size() + count > samples.capacity())
            return;
        for (UInt32 f = 0; f < count; ++f)
        {
            samples.push_back (static_cast<const float*> (b.mData)[f * channels + channel]);
            frames.push_back (first + f);
        }
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard (lock);
        return samples.size();
    }
    // What is heard from now on, for `seconds` after a quarter of a second to settle, with what the peers
    // marked of it; nothing when it did not come.
    Heard next (double seconds)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            samples.clear();
            frames.clear();
        }
        if (! eventually ([&] { return size() >= (size_t) ((seconds + 0.25) * 48000.0); }))
            return {};
        return last (seconds);
    }
    // The last `seconds` heard, with what the peers marked of it.
    Heard last (double seconds)
    {
        Heard heard;
        {
            std::lock_guard<std::mutex> guard (lock);
            heard.samples = samples;
            heard.frames = frames;
        }
        heard = heard.last (seconds);
        heard.marks = marksOfRunningPeers (heard.frames.empty() ? 0 : heard.frames.back());
        return heard;
    }
};

// What a --record peer wrote to `file`, with what it marked.
Heard recordedBy (const JackPeer& peer, const std::string& file, int channels, double rate = 48000.0)
{
    auto marks = peer.marks();
    const auto start = marks.start;
    return Heard::from (readSamples (file), channels, rate, start, std::move (marks));
}

// What a --record peer hears of `ports`, a second at a time (after a tenth to settle), until enough of
// it is left to judge.
Heard recordedFrom (const JackServer& server, const std::vector<std::string>& ports, const std::string& file)
{
    return recordUntilJudged ([&] {
        std::vector<std::string> arguments { "--record" };
        arguments.insert (arguments.end(), ports.begin(), ports.end());
        arguments.insert (arguments.end(), { "--seconds", "1", "--skip", "0.1", "--out", file });
        JackPeer listener (server, "listener", arguments);
        if (! listener.waitUntilDone())
            return Heard {};
        auto heard = recordedBy (listener, file, (int) ports.size());
        EXPECT_EQ (heard.frameCount(), 48000u);
        return heard;
    });
}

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
    explicit JackHostTest (int rate = 48000) : server (rate) {}

    void SetUp() override
    {
        HalTest::SetUp();
        // The record of the programs' connections lives beside the settings.
        platform::setHomeFolderForTesting (folder);
        if (! jackAvailable())
            GTEST_SKIP() << "jackd or python3-jack-client is not installed";
        ASSERT_TRUE (server.start()) << "the JACK server did not start";
    }

    void TearDown() override
    {
        if (! stallsPutIn)
        {
            EXPECT_TRUE (noCallbackWaited());
            EXPECT_TRUE (noCallbackOverran());
            EXPECT_TRUE (noOwnStallRecorded());
        }
        HalTest::TearDown();
        platform::setHomeFolderForTesting ({});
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
    bool stallsPutIn = false; // the test makes PRAVEL's callbacks stall on purpose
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
    ASSERT_TRUE (eventually ([] { return deviceNamed ("system") != 0; })); // JACK's, once joined
    const auto system = deviceNamed ("system");

    InputRecorder recorder;
    double phase = 0;
    IOClient client (system, [&] (const AudioTimeStamp&, const AudioBufferList& input, const AudioTimeStamp& inputTime,
                                  AudioBufferList& output, const AudioTimeStamp&) {
        recorder.take (input, inputTime, 0);
        playSine (output, phase, 1000.0, 0.5f, 48000.0);
    });
    ASSERT_EQ (client.start(), 0);

    JackPeer player (server, "player", { "--play", "PRAVEL system:capture_1=440@0.25" });
    ASSERT_TRUE (player.waitUntilReady());
    recorder.recording = true;
    // Also with the server stopped for 50 ms in every 100 while the first second is taken (as a machine
    // too busy to run it would): its xruns leave too little of that second to judge, and the recording
    // goes on until enough is.
    for (const bool stalling : { false, true })
    {
        SCOPED_TRACE (stalling ? "the server stalling" : "the server running");
        std::atomic<bool> firstTaken { false };
        std::thread staller;
        if (stalling)
            staller = std::thread ([&] {
                while (! firstTaken)
                {
                    server.pause (50);
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                }
            });
        const auto heard = recordUntilJudged ([&] {
            auto next = recorder.next (1.0);
            firstTaken = true;
            return next;
        });
        firstTaken = true;
        if (staller.joinable())
            staller.join();
        EXPECT_TRUE (levelNear (typicalLevel (heard, 0, 440.0), 0.25, 0.01));
    }

    const auto recorded = recordedFrom (server, { "PRAVEL system:playback_1", "PRAVEL system:playback_2" }, recordFile ("playback.raw"));
    EXPECT_TRUE (levelNear (typicalLevel (recorded, 0, 1000.0), 0.5, 0.01));
    EXPECT_TRUE (levelNear (typicalLevel (recorded, 1, 1000.0), 0.5, 0.01));
}

// The driver's devices as JACK clients, on a world with the driver.
class JackVirtualDeviceTest : public JackHostTest
{
public:
    void SetUp() override
    {
        JackHostTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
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
    IOClient client (mix, [&] (const AudioTimeStamp&, const AudioBufferList& input, const AudioTimeStamp& inputTime,
                               AudioBufferList& output, const AudioTimeStamp&) {
        recorder.take (input, inputTime, 1);
        playSine (output, phase, 1000.0, 0.5f, 48000.0);
    });
    ASSERT_EQ (client.start(), 0);

    // A JACK program records what was played into it...
    const auto recorded = recordedFrom (server, { "PRAVEL Stream Mix 1:out_1", "PRAVEL Stream Mix 1:out_2" }, recordFile ("mix.raw"));
    EXPECT_TRUE (levelNear (typicalLevel (recorded, 0, 1000.0), 0.5, 0.01));
    EXPECT_TRUE (levelNear (typicalLevel (recorded, 1, 1000.0), 0.5, 0.01));

    // ...and another plays 440 Hz into its input ports, which the device's input carries with the loopback's.
    JackPeer player (server, "player", { "--play", "PRAVEL Stream Mix 1:in_2=440@0.25" });
    ASSERT_TRUE (player.waitUntilReady());
    recorder.recording = true;
    const auto heard = recordUntilJudged ([&] { return recorder.next (1.0); });
    EXPECT_TRUE (levelNear (typicalLevel (heard, 0, 440.0), 0.25, 0.01));
    EXPECT_TRUE (levelNear (typicalLevel (heard, 0, 1000.0), 0.5, 0.01));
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

// Other programs' connections to a virtual device's client come back when our clients are made again
// after a client of ours could not be opened: the device's own new client (a new channel count), or
// another device's, after which every client of ours is closed and the server, which stays, joined again.
TEST_F (JackVirtualDeviceTest, ProgramsConnectionsToAVirtualDeviceSurviveAClientOfOursTheServerRefused)
{
    struct Row
    {
        const char* what;
        AudioObjectPropertySelector selector;
        const char* name;
        int channels;
        std::vector<std::string> ports; // the device's client's afterwards
    };
    const Row rows[] = {
        { "its own new client refused", 'uncl', "Podcast Out", 4, { "in_1", "in_2", "in_3", "in_4", "out_1", "out_2", "out_3", "out_4" } },
        { "another device's client refused", 'newd', "Other Out", 2, { "in_1", "in_2", "out_1", "out_2" } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_EQ (send ('newd', "Podcast Out", "Orbrook_Pravel_UID_1234", 2), 0);
        ASSERT_TRUE (clientHasPorts ("Podcast Out", { "in_1", "in_2", "out_1", "out_2" }));
        JackPeer listener (server, "listener", { "--record", "Podcast Out:out_1", "--seconds", "0" });
        JackPeer player (server, "player", { "--play", "Podcast Out:in_2=440@0.25" });
        ASSERT_TRUE (listener.waitUntilReady());
        ASSERT_TRUE (player.waitUntilReady());

        const auto joins = host()->statistics().joins;
        test::refuseNextJackClientOpen();
        const std::string uid = row.selector == 'uncl' ? "Orbrook_Pravel_UID_1234" : "Orbrook_Pravel_UID_5678";
        ASSERT_EQ (send (row.selector, row.name, uid, row.channels), 0);
        ASSERT_TRUE (eventually ([&] { return host()->statistics().joins > joins; }, 10000)) << "joined again";
        ASSERT_TRUE (clientHasPorts ("Podcast Out", row.ports));
        EXPECT_TRUE (eventually ([&] { return connectionsOf (server.name, "Podcast Out:out_1") == std::vector<std::string> { "listener:in_1" }; }));
        EXPECT_TRUE (eventually ([&] { return connectionsOf (server.name, "Podcast Out:in_2") == std::vector<std::string> { "player:out_1" }; }));

        ASSERT_EQ (send ('deld', "Podcast Out", "Orbrook_Pravel_UID_1234", row.channels), 0);
        if (row.selector == 'newd')
        {
            ASSERT_EQ (send ('deld', "Other Out", uid, row.channels), 0);
        }
        ASSERT_TRUE (clientHasPorts ("Podcast Out", {}));
    }
}

// The server killed while audio runs is an unplug of its devices; the simulation goes on, and joins
// the server again when it is back. Killed while every client of ours runs, and while one is being
// opened for a new device: before its ports, and between its ports and its activation (that client's
// library threads may still call what it was given, so it is kept as the others are).
TEST_F (JackVirtualDeviceTest, TheServerGoingAwayIsAnUnplugAndItsReturnAJoin)
{
    struct Row
    {
        const char* when;
        std::optional<test::JackClientStep> step; // none: killed with every client running
        uint64_t kept; // our clients of the dead server: the main one, "system"'s, the stream mix's, the
                       // capture device's, and the one being opened
    };
    const Row rows[] = {
        { "while every client runs", std::nullopt, 4 },
        { "as a new device's client registers its ports", test::JackClientStep::registeringPorts, 5 },
        { "as a new device's client is activated", test::JackClientStep::activating, 5 },
    };

    double phase = 0;
    IOClient client (mix, [&] (const AudioTimeStamp&, const AudioBufferList&, const AudioTimeStamp&,
                               AudioBufferList& output, const AudioTimeStamp&) { playSine (output, phase, 1000.0, 0.5f, 48000.0); });
    ASSERT_EQ (client.start(), 0);
    ListenerProbe probe;
    const auto devicesAddress = address (kAudioHardwarePropertyDevices);
    ASSERT_EQ (AudioObjectAddPropertyListener (kAudioObjectSystemObject, &devicesAddress, ListenerProbe::callback, &probe), 0);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.when);
        ASSERT_NE (deviceNamed ("system"), 0u);
        ASSERT_TRUE (clientHasPorts ("PRAVEL Stream Mix 1", { "in_1", "in_2", "out_1", "out_2" }));
        ASSERT_TRUE (eventually ([&] { return ! portsOf (server.name, "PRAVEL Applications").empty(); }));
        ASSERT_EQ (host()->statistics().deadClientsKept, 0u);
        const auto joins = host()->statistics().joins;
        const auto unplugs = probe.count (kAudioHardwarePropertyDevices);

        if (! row.step)
        {
            server.kill();
        }
        else
        {
            // The host's worker waits at that step of the new device's client while the server is killed.
            struct Meeting
            {
                std::atomic<bool> met { false };
                std::promise<void> reached, killed;
            };
            auto meeting = std::make_shared<Meeting>();
            auto killed = meeting->killed.get_future().share();
            test::onJackClientStep ([meeting, killed, step = *row.step] (test::JackClientStep now, const std::string& name) {
                if (now == step && name == "Guest Out" && ! meeting->met.exchange (true))
                {
                    meeting->reached.set_value();
                    killed.wait();
                }
            });
            auto reached = meeting->reached.get_future();
            bool there = false;
            {
                // However this ends, the hook goes and the worker is let go.
                struct Parting
                {
                    Meeting& meeting;
                    ~Parting()
                    {
                        test::onJackClientStep ({});
                        meeting.killed.set_value();
                    }
                } parting { *meeting };
                ASSERT_EQ (send ('newd', "Guest Out", "Orbrook_Pravel_UID_1234", 2), 0);
                there = reached.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
                if (there)
                    server.kill();
            }
            ASSERT_TRUE (there) << "the new device's client was not opened";
        }
        ASSERT_TRUE (eventually ([&] { return deviceNamed ("system") == 0; }));
        EXPECT_FALSE (host()->isJoined());
        EXPECT_TRUE (eventually ([&] { return probe.count (kAudioHardwarePropertyDevices) > unplugs; }));
        // Our clients of the dead server are kept until a later join...
        EXPECT_TRUE (eventually ([&] { return host()->statistics().deadClientsKept == row.kept; }))
            << host()->statistics().deadClientsKept << " kept";
        // The simulation's own IO runs on, on the host clock.
        const auto before = test::ioCyclesRun (mix);
        EXPECT_TRUE (eventually ([&] { return test::ioCyclesRun (mix) > before + 20; }));
        EXPECT_EQ (host()->statistics().deadClientsKept, row.kept);

        ASSERT_TRUE (server.start());
        ASSERT_TRUE (eventually ([&] { return deviceNamed ("system") != 0; }, 10000));
        EXPECT_TRUE (host()->isJoined());
        EXPECT_EQ (host()->statistics().joins, joins + 1);
        // ...which freed them.
        EXPECT_TRUE (eventually ([&] { return host()->statistics().deadClientsKept == 0; }))
            << host()->statistics().deadClientsKept << " kept";
        ASSERT_TRUE (clientHasPorts ("PRAVEL Stream Mix 1", { "in_1", "in_2", "out_1", "out_2" }));

        // What is played into the stream mix reaches JACK again.
        const auto again = recordedFrom (server, { "PRAVEL Stream Mix 1:out_1" }, recordFile ("again.raw"));
        EXPECT_TRUE (levelNear (typicalLevel (again, 0, 1000.0), 0.5, 0.01));

        // The new device goes, so the next row's is opened anew.
        if (row.step)
        {
            ASSERT_TRUE (clientHasPorts ("Guest Out", { "in_1", "in_2", "out_1", "out_2" }));
            ASSERT_EQ (send ('deld', "Guest Out", "Orbrook_Pravel_UID_1234", 2), 0);
            ASSERT_TRUE (clientHasPorts ("Guest Out", {}));
        }
    }
    AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &devicesAddress, ListenerProbe::callback, &probe);
}

//==================================================================================================
// Programs of the JACK server as running applications

// Sends one message to the capture device, as the routing does: one element of integer values, a
// volume as a 32-bit float.
OSStatus sendCaptureMessage (AudioObjectID capture, AudioObjectPropertySelector selector, UInt32 clientID,
                             std::vector<std::pair<const char*, double>> values)
{
    auto entry = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    values.insert (values.begin(), { "cid", (double) clientID });
    for (auto& [key, value] : values)
    {
        auto k = CFStringCreateWithCString (nullptr, key, kCFStringEncodingUTF8);
        const SInt32 whole = (SInt32) value;
        const Float32 fraction = (Float32) value;
        auto number = std::string (key) == "vol" ? CFNumberCreate (nullptr, kCFNumberFloat32Type, &fraction)
                                                 : CFNumberCreate (nullptr, kCFNumberSInt32Type, &whole);
        CFDictionarySetValue (entry, k, number);
        CFRelease (k);
        CFRelease (number);
    }
    auto list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue (list, entry);
    const auto where = address (selector);
    const auto status = AudioObjectSetPropertyData (capture, &where, 0, nullptr, sizeof (list), &list);
    CFRelease (list);
    CFRelease (entry);
    return status;
}

class JackProgramsTest : public JackHostTest
{
public:
    using JackHostTest::JackHostTest;

    std::optional<ApplicationDescription> application (const std::string& name)
    {
        for (auto& a : AudioServer::current()->applications())
            if (a.name == name)
                return a;
        return std::nullopt;
    }

    std::optional<test::AudioClientState> captureClient (UInt32 id)
    {
        for (auto& c : test::audioClients())
            if (c.clientID == id)
                return c;
        return std::nullopt;
    }

    void setDefaultOutput (AudioObjectID device)
    {
        ASSERT_EQ (setValue (kAudioObjectSystemObject, address (kAudioHardwarePropertyDefaultOutputDevice), device), 0);
    }

    bool connectedTo (const std::string& port, std::vector<std::string> expected)
    {
        std::sort (expected.begin(), expected.end());
        return eventually ([&] {
            auto now = connectionsOf (server.name, port);
            std::sort (now.begin(), now.end());
            return now == expected;
        });
    }

    // The capture device's input, all channels, with what the peers marked of it: a second at a time
    // until enough of it is left to judge.
    Heard captureInput (double rate = 48000.0)
    {
        return recordUntilJudged ([&] { return captureSecond (rate); });
    }

    Heard captureSecond (double rate)
    {
        const auto capture = deviceWithUID ("ZOrbrookDevice_UID20");
        std::mutex lock;
        Heard heard;
        heard.rate = rate;
        heard.channels = 0;
        IOClient client (capture, [&] (const AudioTimeStamp&, const AudioBufferList& input, const AudioTimeStamp& inputTime,
                                       AudioBufferList&, const AudioTimeStamp&) {
            if (input.mNumberBuffers == 0 || input.mBuffers[0].mData == nullptr || input.mBuffers[0].mNumberChannels == 0)
                return;
            std::lock_guard<std::mutex> guard (lock);
            heard.channels = (int) input.mBuffers[0].mNumberChannels;
            const auto* data = static_cast<const float*> (input.mBuffers[0].mData);
            const size_t count = input.mBuffers[0].mDataByteSize / sizeof (float);
            heard.samples.insert (heard.samples.end(), data, data + count);
            const int64_t first = jackFrameOfInput (inputTime, jackPeriod);
            for (size_t f = 0; f < count / (size_t) heard.channels; ++f)
                heard.frames.push_back (first + (int64_t) f);
        });
        EXPECT_EQ (client.start(), 0);
        EXPECT_TRUE (eventually ([&] {
            std::lock_guard<std::mutex> guard (lock);
            return heard.channels > 0 && heard.frames.size() >= (size_t) (rate * 1.2);
        }));
        client.stop();
        std::lock_guard<std::mutex> guard (lock);
        EXPECT_EQ (heard.channels, 20);
        // The last second: what arrived since the routing settled.
        auto last = heard.last (1.0);
        last.marks = marksOfRunningPeers (last.frames.empty() ? 0 : last.frames.back());
        return last;
    }
};

TEST_F (JackProgramsTest, ProgramsPlayIntoTheCaptureDeviceOnTheirClientsPairWhileItIsTheDefaultOutput)
{
    JackPeer a (server, "tone-a", { "--play", "system:playback_1=440@0.5", "system:playback_2=440@0.5" });
    JackPeer b (server, "tone-b", { "--play", "system:playback_1=880@0.25", "system:playback_2=880@0.25" });
    ASSERT_TRUE (a.waitUntilReady());
    ASSERT_TRUE (b.waitUntilReady());
    start (jackWorld());

    // Each is a running application with one audio client doing IO, named after it, with a process id
    // of its own and no icon.
    ASSERT_TRUE (eventually ([&] { return application ("tone-a") && application ("tone-b"); }));
    const auto first = *application ("tone-a"), second = *application ("tone-b");
    EXPECT_EQ (first.bundleID, "jack.tone-a");
    EXPECT_TRUE (first.withoutIcon);
    EXPECT_NE (first.processID, second.processID);
    for (auto pid : { first.processID, second.processID })
        EXPECT_TRUE (pid == a.processID() || pid == b.processID() || pid >= 0x20000000) << pid;
    ASSERT_EQ (first.audioClients.size(), 1u);
    const auto clientA = first.audioClients[0].clientID, clientB = second.audioClients[0].clientID;
    ASSERT_TRUE (captureClient (clientA).has_value());
    EXPECT_TRUE (captureClient (clientA)->doingIO);
    // PRAVEL's own clients and the physical one are none.
    EXPECT_FALSE (application ("PRAVEL system"));
    EXPECT_FALSE (application ("system"));

    // Nothing moves while another device is the default output.
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "system:playback_1" }));

    // The capture device as the default output: every program plays into the parking pair.
    const auto capture = deviceWithUID ("ZOrbrookDevice_UID20");
    setDefaultOutput (capture);
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19" }));
    EXPECT_TRUE (connectedTo ("tone-a:out_2", { "PRAVEL Applications:in_20" }));
    EXPECT_TRUE (connectedTo ("tone-b:out_2", { "PRAVEL Applications:in_20" }));
    auto heard = captureInput();
    EXPECT_TRUE (levelNear (typicalLevel (heard, 18, 440.0), 0.5, 0.01));
    EXPECT_TRUE (levelNear (typicalLevel (heard, 19, 880.0), 0.25, 0.01));

    // A client routed to a strip's pair: its ports move there, and only its tone is heard there, at
    // the client's volume.
    ASSERT_EQ (sendCaptureMessage (capture, 'rout', clientA, { { "rt1", 2 }, { "rt2", 3 } }), 0);
    ASSERT_EQ (sendCaptureMessage (capture, 'apsv', clientA, { { "vol", 0.5 } }), 0);
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_3" }));
    EXPECT_TRUE (connectedTo ("tone-a:out_2", { "PRAVEL Applications:in_4" }));
    heard = captureInput();
    for (int channel : { 2, 3 })
    {
        EXPECT_TRUE (levelNear (typicalLevel (heard, channel, 440.0), 0.25, 0.01)) << channel;
        EXPECT_TRUE (levelBelow (wholeLevel (heard, channel, 880.0), 0.001)) << channel;
    }
    EXPECT_TRUE (levelNear (typicalLevel (heard, 18, 880.0), 0.25, 0.01));
    EXPECT_TRUE (levelBelow (wholeLevel (heard, 18, 440.0), 0.001));

    // Another program connected to the speakers meanwhile is moved too.
    JackPeer c (server, "tone-c", { "--play", "system:playback_1=660@0.25" });
    ASSERT_TRUE (c.waitUntilReady());
    EXPECT_TRUE (connectedTo ("tone-c:out_1", { "PRAVEL Applications:in_19", "PRAVEL Applications:in_20" }));

    // The default output back on the speakers: each program's earlier connections again.
    setDefaultOutput (deviceWithUID ("SPEAKERS_UID"));
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "system:playback_1" }));
    EXPECT_TRUE (connectedTo ("tone-a:out_2", { "system:playback_2" }));
    EXPECT_TRUE (connectedTo ("tone-b:out_1", { "system:playback_1" }));
    EXPECT_TRUE (connectedTo ("tone-c:out_1", { "system:playback_1" }));

    // A program that quits is an application that quits.
    b.stop();
    EXPECT_TRUE (eventually ([&] { return ! application ("tone-b") && ! captureClient (clientB); }));
    EXPECT_TRUE (application ("tone-a"));
}

TEST_F (JackProgramsTest, ProgramsTakeNamesNoOtherApplicationHasAndTheirConnectionsComeBackWhenTheHostLeaves)
{
    auto world = jackWorld();
    ApplicationDescription player;
    player.name = "Player";
    player.bundleID = "org.example.player";
    player.processID = 500;
    world.applications.push_back (player);
    world.defaultOutputUID = "ZOrbrookDevice_UID20";

    const std::vector<std::pair<std::string, std::string>> cases {
        { "Player", "Player (2)" },               // a running application's name
        { "Desktop Audio", "Desktop Audio (2)" }, // what the mixer's strips call the parking pair
    };
    std::vector<std::unique_ptr<JackPeer>> peers;
    for (auto& [client, expected] : cases)
    {
        peers.push_back (std::make_unique<JackPeer> (server, client, std::vector<std::string> { "--play", "system:playback_1=440" }));
        ASSERT_TRUE (peers.back()->waitUntilReady()) << client;
    }
    start (world);
    for (auto& [client, expected] : cases)
        EXPECT_TRUE (eventually ([&] { return application (expected).has_value(); })) << client;
    EXPECT_TRUE (connectedTo ("Player:out_1", { "PRAVEL Applications:in_19", "PRAVEL Applications:in_20" }));

    // The host leaving (the server stopping) puts them back where they were.
    AudioServer::current()->jack()->stop();
    EXPECT_TRUE (connectedTo ("Player:out_1", { "system:playback_1" }));
    EXPECT_TRUE (connectedTo ("Desktop Audio:out_1", { "system:playback_1" }));
    EXPECT_FALSE (application ("Player (2)"));
}

TEST_F (JackProgramsTest, AfterTheServerCameBackItsProgramsAreApplicationsAgainAndRoutedAgain)
{
    auto world = jackWorld();
    world.defaultOutputUID = "ZOrbrookDevice_UID20";
    auto a = std::make_unique<JackPeer> (server, "tone-a", std::vector<std::string> { "--play", "system:playback_1=440@0.5" });
    ASSERT_TRUE (a->waitUntilReady());
    start (world);
    ASSERT_TRUE (eventually ([&] { return application ("tone-a").has_value(); }));
    const auto capture = deviceWithUID ("ZOrbrookDevice_UID20");
    ASSERT_EQ (sendCaptureMessage (capture, 'rout', application ("tone-a")->audioClients[0].clientID, { { "rt1", 4 }, { "rt2", 5 } }), 0);
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_5", "PRAVEL Applications:in_6" }));

    server.kill();
    a.reset();
    EXPECT_TRUE (eventually ([&] { return ! application ("tone-a"); }));

    ASSERT_TRUE (server.start());
    a = std::make_unique<JackPeer> (server, "tone-a", std::vector<std::string> { "--play", "system:playback_1=440@0.5" });
    ASSERT_TRUE (a->waitUntilReady());
    ASSERT_TRUE (eventually ([&] { return application ("tone-a").has_value(); }, 10000));
    // A new client, on the parking pair until the mixer routes it.
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19", "PRAVEL Applications:in_20" }));
    ASSERT_EQ (sendCaptureMessage (capture, 'rout', application ("tone-a")->audioClients[0].clientID, { { "rt1", 4 }, { "rt2", 5 } }), 0);
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_5", "PRAVEL Applications:in_6" }));
    const auto heard = captureInput();
    EXPECT_TRUE (levelNear (typicalLevel (heard, 4, 440.0), 0.5, 0.01));
}

// Pulses from a JACK program into the device's input, copied to its output by a client of the
// device, come back after the same number of frames every time, whatever the device's buffer size.
TEST_F (JackHostTest, TheRoundTripLatencyNeverChanges)
{
    start (jackWorld());
    ASSERT_TRUE (eventually ([] { return deviceNamed ("system") != 0; })); // JACK's, once joined
    const auto system = deviceNamed ("system");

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

        // Every pulse whose way no xrun touched.
        const auto pulses = pulsesThrough (server, "PRAVEL system:capture_1", "PRAVEL system:playback_1", recordFile ("delays.txt"));
        const auto& delays = pulses.delays;
        ASSERT_TRUE (pulsesJudged (pulses));
        const auto [low, high] = std::minmax_element (delays.begin(), delays.end());
        EXPECT_LE (*high - *low, 1) << "delays from " << *low << " to " << *high;
        std::printf ("round trip at a %u-frame buffer: %ld frames\n", bufferFrames, *low);
        client.stop();
    }
}
// PRAVEL's own stalls are told from the machine's: a process callback of ours, or an engine's cycle on
// JACK's clock, that computed or slept for 100 ms records the frames it left late as its own doing
// (which the tests judge and the bench counts as PRAVEL's), never as held back by the machine; and the
// callback is counted.
TEST_F (JackHostTest, PravelsOwnStallsAreRecordedAsItsOwnNotAsTheMachines)
{
    using Why = audioclock::HeldFrames::Why;
    stallsPutIn = true;
    start (jackWorld());
    ASSERT_TRUE (eventually ([] { return deviceNamed ("system") != 0; })); // JACK's, once joined
    const auto system = deviceNamed ("system");
    double phase = 0;
    IOClient client (system, [&] (const AudioTimeStamp&, const AudioBufferList&, const AudioTimeStamp&, AudioBufferList& output,
                                  const AudioTimeStamp&) { playSine (output, phase, 1000.0, 0.5f, 48000.0); });
    ASSERT_EQ (client.start(), 0);
    ASSERT_TRUE (eventually ([&] { return test::ioCyclesRun (system) > 20; }));

    struct Row
    {
        const char* stall;
        bool inTheCallback;
        test::Stall how;
        Why recorded;
    };
    const Row rows[] = {
        { "a callback computing", true, test::Stall::computing, Why::clientComputed },
        { "a callback sleeping", true, test::Stall::sleeping, Why::clientWaited },
        { "an engine's cycle computing", false, test::Stall::computing, Why::engineComputed },
        { "an engine's cycle sleeping", false, test::Stall::sleeping, Why::engineWaited },
    };
    auto recorded = [] (Why why) {
        const auto spans = audioclock::HeldFrames::instance().spans();
        return (size_t) std::count_if (spans.begin(), spans.end(), [&] (const auto& s) { return s.why == why; });
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.stall);
        const auto before = recorded (row.recorded);
        const auto figures = host()->statistics();
        // A cycle the machine held back before its stall began is the machine's: a loaded machine
        // does so now and then (seen once in a round beside other tests), so up to three are put in.
        unsigned stalls = 0;
        bool seen = false;
        while (! seen && stalls < 3)
        {
            ++stalls;
            if (row.inTheCallback)
                test::stallNextJackCallback (row.how, 100);
            else
                test::stallNextJackClockedCycle (system, row.how, 100);
            seen = eventually ([&] { return recorded (row.recorded) > before; }, 3000);
        }
        EXPECT_TRUE (seen) << stalls << " stalls put in";
        if (row.inTheCallback)
        {
            const auto after = host()->statistics();
            EXPECT_EQ (after.callbacksThatOverran - figures.callbacksThatOverran, row.how == test::Stall::computing ? stalls : 0u);
            EXPECT_EQ (after.callbacksThatWaited - figures.callbacksThatWaited, row.how == test::Stall::sleeping ? stalls : 0u);
        }
    }
}

// The machine holding a thread of ours back, as a loaded machine does: the thread is kept on one
// processor, where a thread above our audio threads' real-time priority takes the processor for a
// while when asked. The held thread neither waits nor computes meanwhile.
class MachineHold
{
public:
    explicit MachineHold (pid_t thread) : held (thread)
    {
        sched_getaffinity (0, sizeof everywhere, &everywhere);
        holder = std::thread ([this] { run(); });
        while (! started)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (processor, &one);
        pinned = sched_setaffinity (held, sizeof one, &one) == 0;
    }
    ~MachineHold()
    {
        quit = true;
        holder.join();
        sched_setaffinity (held, sizeof everywhere, &everywhere);
    }
    bool works() const { return pinned && aboveAudio; }
    // From any thread: within a millisecond, the held thread has no processor for `milliseconds`.
    void hold (int milliseconds) { holdFor = milliseconds; }

private:
    void run()
    {
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (processor, &one);
        sched_param priority {};
        priority.sched_priority = IOEngine::audioThreadPriority + 10;
        aboveAudio = sched_setaffinity (0, sizeof one, &one) == 0 && pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority) == 0;
        started = true;
        while (! quit)
        {
            if (const int ms = holdFor.exchange (0); ms > 0)
            {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
                while (std::chrono::steady_clock::now() < until)
                {
                }
            }
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    const pid_t held;
    // Another run of these tests beside holds its engine on its own processor, most likely another.
    const int processor = (int) (::getpid() % (pid_t) std::max (1u, std::thread::hardware_concurrency()));
    cpu_set_t everywhere {};
    std::atomic<int> holdFor { 0 };
    std::atomic<bool> quit { false }, started { false };
    bool pinned = false, aboveAudio = false;
    std::thread holder;
};

// The thread of the IO engine of a device (named by the engine), 0 when there is none.
pid_t ioThreadOf (AudioObjectID device)
{
    const auto name = ("HAL IO " + std::to_string (device)).substr (0, 15);
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string line;
        if (std::getline (comm, line) && line == name)
            return (pid_t) std::stoi (task.path().filename().string());
    }
    return 0;
}

// Plays a sine of 1 kHz at 0.5 on every output channel of a device of the framework's; its next
// block after `computeNext` is set computes that many milliseconds first, as a mixer can, held back
// by the machine meanwhile as long when `holdWhileComputing` is set.
class ToneCallback final : public juce::AudioIODeviceCallback
{
public:
    std::atomic<int> computeNext { 0 };
    std::atomic<MachineHold*> holdWhileComputing { nullptr };

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        if (const int ms = computeNext.exchange (0); ms > 0)
        {
            if (auto* hold = holdWhileComputing.exchange (nullptr))
                hold->hold (ms);
            // Its own processor time, whatever the machine holds back, in user mode (the clock's
            // system call read now and then).
            auto used = [] {
                timespec now {};
                clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
                return now.tv_sec * 1000000000ll + now.tv_nsec;
            };
            const int64_t until = used() + ms * 1000000ll;
            for (volatile uint64_t sum = 0; used() < until;)
                for (int i = 0; i < 100000; ++i)
                    sum = sum + (uint64_t) i;
        }
        for (int f = 0; f < numSamples; ++f, ++phase)
        {
            const float v = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) (phase % 48) / 48000.0);
            for (int c = 0; c < numOutputs; ++c)
                outputs[c][f] = v;
        }
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

private:
    int64_t phase = 0;
};

// Runs of `holeFrames` or more exact silence with sound on both sides, as [from, to) of JACK's frames.
std::vector<std::pair<int64_t, int64_t>> holesIn (const Heard& heard)
{
    std::vector<std::pair<int64_t, int64_t>> holes;
    const size_t n = heard.frameCount();
    for (size_t i = 0; i < n;)
    {
        if (std::abs (heard.samples[i * (size_t) heard.channels]) > silenceFloor)
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && std::abs (heard.samples[end * (size_t) heard.channels]) <= silenceFloor)
            ++end;
        if (i > 0 && end < n && end - i >= holeFrames)
            holes.emplace_back (heard.frames[i], heard.frames[end - 1] + 1);
        i = end;
    }
    return holes;
}

// A device of the framework's type that combines an input device and an output device (joined by a
// ring of fixed latency) plays, on JACK's output, frames its output read before its input engine made
// them as silence. Those frames are recorded where JACK plays them, whose doing it was: the machine's
// when it held the input engine's cycle back 100 ms, PRAVEL's own when that cycle slept or computed
// (judged as any frames). The record covers every hole heard, and little sound heard whole.
TEST_F (JackHostTest, FramesACombinedDevicePlayedBeforeItsInputMadeThemAreRecordedAsWhoseDoingItWas)
{
    using Why = audioclock::HeldFrames::Why;
    stallsPutIn = true;
    start (jackWorld());
    const auto microphone = deviceNamed ("Microphone"); // simulated: no JACK ports, on JACK's clock
    ASSERT_NE (microphone, 0u);
    ASSERT_TRUE (eventually ([] { return deviceNamed ("system") != 0; })); // JACK's, once joined

    auto type = platform::createCoreAudioDeviceType();
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("system", "Microphone"));
    ASSERT_NE (device, nullptr);
    juce::BigInteger inputs, outputs;
    inputs.setRange (0, 1, true);
    outputs.setRange (0, 2, true);
    // Buffers longer than JACK's period: the output device's bridge puts a block a buffer on, not a period.
    ASSERT_EQ (device->open (inputs, outputs, 48000.0, 2 * jackPeriod), "");
    ToneCallback tone;
    device->start (&tone);
    ASSERT_TRUE (device->isPlaying());

    pid_t ioThread = 0;
    ASSERT_TRUE (eventually ([&] { return (ioThread = ioThreadOf (microphone)) != 0; })) << "the input engine's thread";
    MachineHold machine (ioThread);
    // A user without real-time priorities (no root, no rtprio limit) cannot hold a thread back so.
    if (! machine.works())
        GTEST_SKIP() << "holding a thread back takes a real-time priority above the audio threads'";

    enum Put
    {
        nothing,
        held,      // the machine holds the input engine back
        sleeping,  // its cycle sleeps
        computing, // its callback computes (its own processor time: the machine may hold it meanwhile)
        computingWhileHeld // the same, and the machine holds it back as long meanwhile
    };
    struct Row
    {
        const char* what;
        Put put;
        int milliseconds;
        Why recorded;
    };
    const Row rows[] = {
        { "nothing late", nothing, 0, Why::engineHeld },
        { "the input engine held back by the machine", held, 100, Why::engineHeld },
        // Its cycles of more than a second are never run: the engine starts again from JACK's frame.
        { "the input engine held back past its catch-up", held, 1200, Why::engineHeld },
        { "the input engine sleeping", sleeping, 100, Why::engineWaited },
        { "its callback computing", computing, 100, Why::engineComputed },
        // Late by its own computing alone, whatever the machine added.
        { "its callback computing, held back meanwhile", computingWhileHeld, 100, Why::engineComputed },
    };
    // A stall the machine held back before it began (the input engine woke after the output had read)
    // or beside it leaves a hole that is rightly the machine's in part: seen beside another run of
    // these tests, whose held engine shared the held processor. Such a row is put in again, up to
    // three times.
    bool again = false;
    for (size_t r = 0, attempts = 1; r < std::size (rows); r += again ? 0 : 1, attempts = again ? attempts + 1 : 1)
    {
        again = false;
        const auto& row = rows[r];
        SCOPED_TRACE (row.what);
        const auto file = recordFile ("combined.raw");
        // A second past the stall at least, however late the peer's "ready" is seen.
        const auto seconds = std::to_string (2.0 + row.milliseconds / 1000.0);
        JackPeer listener (server, "listener", { "--record", "PRAVEL system:playback_1", "--seconds", seconds, "--out", file });
        ASSERT_TRUE (listener.waitUntilReady());
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        switch (row.put)
        {
            case nothing: break;
            case held: machine.hold (row.milliseconds); break;
            case sleeping: test::stallNextJackClockedCycle (microphone, test::Stall::sleeping, row.milliseconds); break;
            case computing: tone.computeNext = row.milliseconds; break;
            case computingWhileHeld:
                tone.holdWhileComputing = &machine;
                tone.computeNext = row.milliseconds;
                break;
        }
        ASSERT_TRUE (listener.waitUntilDone());
        const auto heard = recordedBy (listener, file, 1);
        ASSERT_GT (heard.frameCount(), 48000u);
        const int64_t first = heard.frames.front(), last = heard.frames.back();

        // What the peers marked and the machine's spans (heard.marks), and PRAVEL's own.
        Marks recorded = heard.marks;
        std::vector<audioclock::HeldFrames::Span> engines;
        for (const auto& span : audioclock::HeldFrames::instance().spans())
        {
            recorded.spans.emplace_back (span.from, span.to);
            const bool engine = span.why == Why::engineHeld || span.why == Why::engineWaited || span.why == Why::engineComputed;
            if (engine && span.from >= first + 2 * jackPeriod && span.to <= last - 2 * jackPeriod)
                engines.push_back (span);
        }
        // The first frame of [from, to) no span holds, or `to`.
        auto firstLeftOut = [] (const std::vector<std::pair<int64_t, int64_t>>& spans, int64_t from, int64_t to) {
            for (int64_t f = from; f < to; ++f)
                if (std::none_of (spans.begin(), spans.end(), [&] (const auto& s) { return s.first <= f && f < s.second; }))
                    return f;
            return to;
        };
        const auto holes = holesIn (heard);
        for (const auto& [from, to] : holes)
            EXPECT_EQ (firstLeftOut (recorded.spans, from, to), to) << "a hole from " << from << " to " << to
                                                                    << " is not recorded whole: " << recorded.around (from, to);
        // A block the output's bridge wrote after JACK's cycle that reads it had started is recorded,
        // as JACK may have read it before (the machine does that now and then): such spans where the
        // sound was whole are few, not one a block.
        std::string whole;
        size_t wholeSpans = 0;
        for (const auto& span : engines)
            if (std::none_of (holes.begin(), holes.end(), [&] (const auto& h) { return h.first < span.to && span.from < h.second; }))
            {
                ++wholeSpans;
                whole += std::string (" ") + audioclock::HeldFrames::nameOf (span.why) + " " + std::to_string (span.from) + " to "
                         + std::to_string (span.to);
            }
        EXPECT_LT (wholeSpans, (size_t) (last - first) / 512 / 10) << "spans where the sound was whole:" << whole;
        if (row.put == nothing)
            continue;
        const auto longest = std::max_element (holes.begin(), holes.end(), [] (const auto& a, const auto& b) {
            return a.second - a.first < b.second - b.first;
        });
        if (longest == holes.end())
        {
            ADD_FAILURE() << "the stall left no hole";
            continue;
        }
        EXPECT_GT (longest->second - longest->first, row.milliseconds * 24) << "the stall left a hole shorter than half of it";
        std::vector<std::pair<int64_t, int64_t>> ofTheCase;
        for (const auto& span : engines)
            if (span.why == row.recorded)
                ofTheCase.emplace_back (span.from, span.to);
        std::string near;
        bool machineToo = false;
        for (const auto& span : engines)
            if (span.from < longest->second && longest->first < span.to)
            {
                near += std::string (" ") + audioclock::HeldFrames::nameOf (span.why) + " " + std::to_string (span.from) + " to "
                        + std::to_string (span.to);
                machineToo = machineToo || span.why == Why::engineHeld;
            }
        const bool recordedWhole = firstLeftOut (ofTheCase, longest->first, longest->second) == longest->second;
        if (! recordedWhole && machineToo && attempts < 3)
        {
            std::printf ("%s: the machine held the engine back too; put in again\n", row.what);
            again = true;
            continue;
        }
        EXPECT_TRUE (recordedWhole) << "the hole from " << longest->first << " to " << longest->second << " is not recorded as "
                            << audioclock::HeldFrames::nameOf (row.recorded) << " whole (" << attempts
                            << " put in); recorded:" << near;
    }
    device->stop();
    device->close();
}

// The calling thread at a real-time priority while it lives.
struct ScopedPriority
{
    explicit ScopedPriority (int priority)
    {
        pthread_getschedparam (pthread_self(), &policy, &before);
        sched_param raised {};
        raised.sched_priority = priority;
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &raised);
    }
    ~ScopedPriority() { pthread_setschedparam (pthread_self(), policy, &before); }
    int policy = SCHED_OTHER;
    sched_param before {};
};

// Cycles an engine on JACK's clock caught up after the machine held it back are the machine's, even
// where the engine waited a moment meanwhile (a page touched for the first time): an engine woken a
// whole cycle behind, and one started while the machine held its thread (whose last wait was of a run
// before). Only computing past its time in such cycles would be its own.
TEST_F (JackHostTest, CyclesAnEngineCaughtUpAfterTheMachineHeldItBackAreTheMachinesThoughItWaitedMeanwhile)
{
    using Why = audioclock::HeldFrames::Why;
    start (jackWorld());
    ASSERT_TRUE (eventually ([] { return deviceNamed ("system") != 0; })); // JACK's, once joined
    const auto system = deviceNamed ("system");
    std::atomic<bool> waitOnce { false };
    double phase = 0;
    IOClient client (system, [&] (const AudioTimeStamp&, const AudioBufferList&, const AudioTimeStamp&, AudioBufferList& output,
                                  const AudioTimeStamp&) {
        if (waitOnce.exchange (false))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        playSine (output, phase, 1000.0, 0.5f, 48000.0);
    });
    ASSERT_EQ (client.start(), 0);
    pid_t ioThread = 0;
    ASSERT_TRUE (eventually ([&] { return (ioThread = ioThreadOf (system)) != 0; })) << "the engine's thread";
    MachineHold machine (ioThread);
    if (! machine.works())
        GTEST_SKIP() << "holding a thread back takes a real-time priority above the audio threads'";
    ASSERT_TRUE (eventually ([&] { return test::ioCyclesRun (system) > 20; }));

    auto recorded = [] (Why why) {
        const auto spans = audioclock::HeldFrames::instance().spans();
        return (size_t) std::count_if (spans.begin(), spans.end(), [&] (const auto& s) { return s.why == why; });
    };
    for (const bool startedWhileHeld : { false, true })
    {
        SCOPED_TRACE (startedWhileHeld ? "started while held" : "woken a cycle behind");
        const auto held = recorded (Why::engineHeld), waited = recorded (Why::engineWaited),
                   computed = recorded (Why::engineComputed);
        {
            // This thread above the machine's other work (below the hold): under a busy loop per
            // processor it started the engine after the hold had ended.
            const ScopedPriority above (IOEngine::audioThreadPriority + 5);
            if (startedWhileHeld)
            {
                ASSERT_EQ (client.stop(), 0);
                // Idle before the hold: a thread held inside its last cycle keeps the engine's lock,
                // and the start would wait for it instead of starting while the thread is held.
                const auto ran = test::ioCyclesRun (system);
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                ASSERT_EQ (test::ioCyclesRun (system), ran) << "the engine stopped";
            }
            machine.hold (100);
            std::this_thread::sleep_for (std::chrono::milliseconds (10)); // held by now
            waitOnce = true;
            if (startedWhileHeld)
                ASSERT_EQ (client.start(), 0);
        }
        EXPECT_TRUE (eventually ([&] { return recorded (Why::engineHeld) > held; }, 3000)) << "nothing recorded late";
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_FALSE (waitOnce) << "the proc did not wait";
        EXPECT_EQ (recorded (Why::engineWaited), waited);
        EXPECT_EQ (recorded (Why::engineComputed), computed);
    }
    client.stop();
}

// Only a program that plays to the speakers is taken over, and only those connections: in a chain
// synth -> effect -> speakers the capture device hears the effect once, a program connected to
// nothing or to our own input is heard only on a strip that captures it.
TEST_F (JackProgramsTest, OnlyProgramsPlayingToTheSpeakersAreTakenOverAndOthersOnlyByAStrip)
{
    auto world = jackWorld();
    world.defaultOutputUID = "ZOrbrookDevice_UID20";
    start (world);
    JackPeer effect (server, "effect", { "--through", "system:playback_1", "system:playback_2" });
    ASSERT_TRUE (effect.waitUntilReady());
    JackPeer synth (server, "synth", { "--play", "effect:in_1=440@0.25" });
    JackPeer meter (server, "meter", { "--play", "=660@0.25" });
    JackPeer clicker (server, "clicker", { "--play", "PRAVEL system:capture_1=880@0.25" });
    for (auto* peer : { &synth, &meter, &clicker })
        ASSERT_TRUE (peer->waitUntilReady());
    ASSERT_TRUE (eventually ([&] { return application ("effect") && application ("synth") && application ("meter") && application ("clicker"); }));

    EXPECT_TRUE (connectedTo ("effect:out_1", { "PRAVEL Applications:in_19", "PRAVEL Applications:in_20" }));
    auto heard = captureInput();
    EXPECT_TRUE (levelNear (typicalLevel (heard, 18, 440.0), 0.25, 0.01)) << "the synth is heard once";
    for (double hz : { 660.0, 880.0 })
        EXPECT_TRUE (levelBelow (wholeLevel (heard, 18, hz), 0.001)) << hz;
    EXPECT_TRUE (connectedTo ("synth:out_1", { "effect:in_1" }));
    EXPECT_TRUE (connectedTo ("meter:out_1", {}));
    EXPECT_TRUE (connectedTo ("clicker:out_1", { "PRAVEL system:capture_1" }));

    // A strip for each of the other two: their outputs go there, their other connections stay.
    const auto capture = deviceWithUID ("ZOrbrookDevice_UID20");
    const auto meterClient = application ("meter")->audioClients[0].clientID;
    const auto clickerClient = application ("clicker")->audioClients[0].clientID;
    ASSERT_EQ (sendCaptureMessage (capture, 'rout', meterClient, { { "rt1", 2 }, { "rt2", 3 } }), 0);
    ASSERT_EQ (sendCaptureMessage (capture, 'rout', clickerClient, { { "rt1", 4 }, { "rt2", 5 } }), 0);
    EXPECT_TRUE (connectedTo ("meter:out_1", { "PRAVEL Applications:in_3", "PRAVEL Applications:in_4" }));
    EXPECT_TRUE (connectedTo ("clicker:out_1", { "PRAVEL system:capture_1", "PRAVEL Applications:in_5", "PRAVEL Applications:in_6" }));
    heard = captureInput();
    EXPECT_TRUE (levelNear (typicalLevel (heard, 2, 660.0), 0.25, 0.01));
    EXPECT_TRUE (levelNear (typicalLevel (heard, 4, 880.0), 0.25, 0.01));

    // Back on the parking pair, the unconnected program is left alone again; once it plays to the
    // speakers it is taken over.
    ASSERT_EQ (sendCaptureMessage (capture, 'rout', meterClient, { { "rt1", 18 }, { "rt2", 19 } }), 0);
    EXPECT_TRUE (connectedTo ("meter:out_1", {}));
    ASSERT_TRUE (connectPorts (server.name, "meter:out_1", "system:playback_1"));
    EXPECT_TRUE (connectedTo ("meter:out_1", { "PRAVEL Applications:in_19", "PRAVEL Applications:in_20" }));

    // The default output on the speakers again: each program as it was.
    setDefaultOutput (deviceWithUID ("SPEAKERS_UID"));
    EXPECT_TRUE (connectedTo ("effect:out_1", { "system:playback_1", "system:playback_2" }));
    EXPECT_TRUE (connectedTo ("meter:out_1", { "system:playback_1" }));
    EXPECT_TRUE (connectedTo ("clicker:out_1", { "PRAVEL system:capture_1" }));
    EXPECT_TRUE (connectedTo ("synth:out_1", { "effect:in_1" }));
}

std::string fileText (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return in ? std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>()) : std::string();
}

// Connections are recorded beside the settings before they are moved and cleared once they are
// back; what a run that did not end cleanly left recorded is put back at the next join, for the
// programs still there. Another server's lines are left as they are.
TEST_F (JackProgramsTest, MovedConnectionsAreRecordedUntilTheyAreBackAndAJoinRestoresWhatACrashLeft)
{
    JackPeer a (server, "tone-a", { "--play", "=440@0.5", "=440@0.5" });
    ASSERT_TRUE (a.waitUntilReady());
    const auto path = JackConnectionRecord::path();
    EXPECT_EQ (path, folder + "/Library/Preferences/PRAVEL JACK Connections.txt");
    const std::string header = "PRAVEL JACK connections 1\n";
    const std::string elsewhere = "other-server\tx:out_1\tsystem:playback_1\n";
    std::filesystem::create_directories (folder + "/Library/Preferences");
    std::ofstream (path) << header << elsewhere << server.name << "\ttone-a:out_1\tsystem:playback_1\n"
                         << server.name << "\ttone-a:out_2\tsystem:playback_2\n"
                         << server.name << "\tgone:out_1\tsystem:playback_1\n";

    start (jackWorld());
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "system:playback_1" }));
    EXPECT_TRUE (connectedTo ("tone-a:out_2", { "system:playback_2" }));
    EXPECT_TRUE (eventually ([&] { return fileText (path) == header + elsewhere; })) << fileText (path);

    const auto capture = deviceWithUID ("ZOrbrookDevice_UID20");
    setDefaultOutput (capture);
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19" }));
    EXPECT_TRUE (connectedTo ("tone-a:out_2", { "PRAVEL Applications:in_20" }));
    const auto recorded = fileText (path);
    EXPECT_NE (recorded.find (server.name + "\ttone-a:out_1\tsystem:playback_1\n"), std::string::npos) << recorded;
    EXPECT_NE (recorded.find (server.name + "\ttone-a:out_2\tsystem:playback_2\n"), std::string::npos) << recorded;
    EXPECT_NE (recorded.find (elsewhere), std::string::npos) << recorded;

    setDefaultOutput (deviceWithUID ("SPEAKERS_UID"));
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "system:playback_1" }));
    EXPECT_TRUE (eventually ([&] { return fileText (path) == header + elsewhere; })) << fileText (path);
}

// A server at another rate than the capture device's: the device, the mixer's clock, takes the
// server's rate and offers no other while it runs on it, and carries the programs at their level.
class JackOtherRateTest : public JackProgramsTest
{
public:
    JackOtherRateTest() : JackProgramsTest (44100) {}
};

TEST_F (JackOtherRateTest, TheCaptureDeviceTakesTheServersRateAndCarriesItsProgramsAtTheirLevel)
{
    JackPeer a (server, "tone-a", { "--play", "system:playback_1=440@0.5", "system:playback_2=440@0.5" });
    ASSERT_TRUE (a.waitUntilReady());
    auto world = jackWorld();
    world.defaultOutputUID = "ZOrbrookDevice_UID20";
    ASSERT_EQ (world.captureDevice->nominalSampleRate, 48000.0);
    start (world);
    const auto capture = deviceWithUID ("ZOrbrookDevice_UID20");
    EXPECT_TRUE (eventually ([&] { return deviceValue<Float64> (capture, kAudioDevicePropertyNominalSampleRate) == 44100.0; }));
    EXPECT_NE (setValue (capture, address (kAudioDevicePropertyNominalSampleRate), 48000.0), 0);
    EXPECT_EQ (setValue (capture, address (kAudioDevicePropertyNominalSampleRate), 44100.0), 0);
    EXPECT_EQ (deviceValue<Float64> (capture, kAudioDevicePropertyNominalSampleRate), 44100.0);

    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19" }));
    const auto heard = captureInput (44100.0);
    EXPECT_TRUE (levelNear (typicalLevel (heard, 18, 440.0), 0.5, 0.01));
    EXPECT_TRUE (levelNear (typicalLevel (heard, 19, 440.0), 0.5, 0.01));

    // Left, the device offers its own rates again.
    host()->stop();
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "system:playback_1" }));
    EXPECT_EQ (setValue (capture, address (kAudioDevicePropertyNominalSampleRate), 48000.0), 0);
}

// A server at a rate the mixer does not run at is not joined, and standard error says why.
class JackUnusableRateTest : public JackHostTest
{
public:
    JackUnusableRateTest() : JackHostTest (32000) {}
};

TEST_F (JackUnusableRateTest, IsNotJoinedAndStandardErrorSaysWhy)
{
    const auto said = recordFile ("stderr.txt");
    std::fflush (stderr);
    const int saved = ::dup (2);
    const int file = ::open (said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (file, 0);
    ::dup2 (file, 2);
    start (jackWorld());
    std::fflush (stderr);
    ::dup2 (saved, 2);
    ::close (saved);
    ::close (file);

    EXPECT_FALSE (host()->isJoined());
    EXPECT_EQ (deviceNamed ("system"), 0u);
    EXPECT_NE (fileText (said).find ("runs at 32000 Hz"), std::string::npos) << fileText (said);
}

// The server stopped for 100 ms (SIGSTOP, SIGCONT) loses audio for that time, then the round trip
// is back to the latency it had before, and stays there: no buffer piled up while it was stopped.
TEST_F (JackHostTest, AfterTheServerWasStoppedForAWhileTheLatencyIsWhatItWasBefore)
{
    start (jackWorld());
    ASSERT_TRUE (eventually ([] { return deviceNamed ("system") != 0; })); // JACK's, once joined
    const auto system = deviceNamed ("system");
    ASSERT_EQ (setValue (system, address (kAudioDevicePropertyBufferFrameSize), 512u), 0);
    IOClient client (system, [&] (const AudioTimeStamp&, const AudioBufferList& input, const AudioTimeStamp&,
                                  AudioBufferList& output, const AudioTimeStamp&) {
        if (input.mBuffers[0].mData != nullptr && output.mBuffers[0].mData != nullptr)
            std::memcpy (output.mBuffers[0].mData, input.mBuffers[0].mData, output.mBuffers[0].mDataByteSize);
    });
    ASSERT_EQ (client.start(), 0);

    // The most frequent delay of pulses, of those whose way no xrun touched.
    auto typicalDelay = [&] (const char* name) {
        const auto pulses = pulsesThrough (server, "PRAVEL system:capture_1", "PRAVEL system:playback_1", recordFile (name));
        std::map<long, int> counts;
        for (long d : pulses.delays)
            ++counts[d];
        const int total = (int) pulses.delays.size();
        EXPECT_TRUE (pulsesJudged (pulses)) << name;
        const auto most = std::max_element (counts.begin(), counts.end(),
                                            [] (const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_GE (most == counts.end() ? 0 : most->second * 10, total * 8) << name << ": the delay moved";
        return most == counts.end() ? -1L : most->first;
    };

    const long before = typicalDelay ("before.txt");
    server.pause (100);
    // Within a second the latency is back.
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const long after = typicalDelay ("after.txt");
    EXPECT_EQ (after, before);
    EXPECT_GT (before, 0);
}
} // namespace
} // namespace pravel::hal::testing

// IO of simulated hardware: cycles on the device's own thread, stepped by hand.

#include "HalTestSupport.h"

#include "hal/SignalSource.h"

#include <cmath>

namespace pravel::hal::testing
{
namespace
{
// Fixture that starts the basic world with the four-output interface (devices[2]) given a 1 kHz
// sine at 0.5 and a noise signal as inputs and 256-frame buffers, then switches to stepped IO, so
// cycles run only when a test calls runIOCycles or runIO.
class IOTest : public HalTest
{
protected:
    void SetUp() override
    {
        HalTest::SetUp();
        auto world = basicWorld();
        world.devices[2].inputSignals = { TestSignal::sine (1000.0, 0.5f), TestSignal::noise (0.1f, 3) };
        world.devices[2].bufferFrameSize = 256;
        start (world);
        interface = test::deviceForUID ("INTERFACE_UID");
        test::setSteppedIO (true);
    }

    // Builds a fresh SignalSource for each call, so the expected sample depends only on the
    // absolute sample time at 48 kHz, not on how many cycles have already run.
    static float expectedSine (Float64 sampleTime) { return SignalSource (TestSignal::sine (1000.0, 0.5f)).sample ((SInt64) sampleTime, 48000.0); }

    AudioObjectID interface = 0;
};

TEST_F (IOTest, CyclesRunOnTheDevicesThreadWithItsSignalsAndTimeStamps)
{
    std::vector<AudioTimeStamp> nows, inputs, outputs;
    std::vector<std::vector<float>> received;
    IOClient client (interface, [&] (const AudioTimeStamp& now, const AudioBufferList& in, const AudioTimeStamp& inTime,
                                     AudioBufferList& out, const AudioTimeStamp& outTime) {
        nows.push_back (now);
        inputs.push_back (inTime);
        outputs.push_back (outTime);
        received.push_back (channelOf (in, 0, 0));
        // A ramp on output 2, by output sample time.
        auto* samples = static_cast<float*> (out.mBuffers[0].mData);
        // Output buffer 0 holds four interleaved channels, so f * 4 + 1 is channel 1 of frame f;
        // the value grows by 1e-6 per output sample, e.g. output time 512 writes 0.000512 at frame
        // 0.
        for (UInt32 f = 0; f < 256; ++f)
            samples[f * 4 + 1] = (float) (outTime.mSampleTime + f) * 1.0e-6f;
    });
    ASSERT_EQ (client.created, 0);
    // The tap is set up before starting, so the blocks the client writes from the first cycle on
    // are kept for readOutputTap.
    ASSERT_TRUE (test::tapOutputs ("INTERFACE_UID", 8192));
    ASSERT_EQ (client.start(), 0);

    ASSERT_TRUE (test::runIOCycles (interface, 4));
    ASSERT_EQ (nows.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NE (client.threads[i], std::this_thread::get_id());
        EXPECT_EQ (client.threads[i], client.threads[0]);
        // Input time is one buffer before now and output time one buffer after: with now at 1024,
        // input is 768 and output 1280.
        EXPECT_EQ (inputs[i].mSampleTime, nows[i].mSampleTime - 256);
        EXPECT_EQ (outputs[i].mSampleTime, nows[i].mSampleTime + 256);
        if (i > 0)
        {
            EXPECT_EQ (nows[i].mSampleTime - nows[i - 1].mSampleTime, 256.0);
            // 256 frames at 48 kHz is about 5,333,333 ns of host time, matched to within 1 ns.
            EXPECT_NEAR ((double) (nows[i].mHostTime - nows[i - 1].mHostTime), 256.0 * 1.0e9 / 48000.0, 1.0);
        }
        ASSERT_EQ (received[i].size(), 256u);
        // A stride of 37 checks frames spread over the whole buffer without comparing all 256.
        for (UInt32 f = 0; f < 256; f += 37)
            EXPECT_FLOAT_EQ (received[i][f], expectedSine (inputs[i].mSampleTime + f));
    }

    // What the client wrote reached the device's outputs, at the output time.
    std::vector<float> tapped;
    ASSERT_TRUE (test::readOutputTap ("INTERFACE_UID", (SInt64) outputs[2].mSampleTime, 256, tapped));
    EXPECT_FLOAT_EQ (tapped[0 * 4 + 1], (float) outputs[2].mSampleTime * 1.0e-6f);
    EXPECT_FLOAT_EQ (tapped[255 * 4 + 1], (float) (outputs[2].mSampleTime + 255) * 1.0e-6f);
    // Channel 0 was never written by the client, so it reads back as silence.
    EXPECT_EQ (tapped[10 * 4 + 0], 0.0f);
    // This block starts past the end of the last cycle's output, which the tap never received, so
    // the read fails.
    EXPECT_FALSE (test::readOutputTap ("INTERFACE_UID", (SInt64) outputs[3].mSampleTime + 256, 1, tapped));
}

TEST_F (IOTest, ClientsOfOneDeviceShareItsInputAndTheirOutputsAreMixed)
{
    std::vector<float> a, b;
    // Each returned proc keeps a reference to its own vector and writes 0.25 on channel 0 of every
    // frame.
    auto writer = [] (std::vector<float>& seen) {
        return [&seen] (const AudioTimeStamp&, const AudioBufferList& in, const AudioTimeStamp&, AudioBufferList& out,
                        const AudioTimeStamp&) {
            seen = channelOf (in, 0, 0);
            auto* samples = static_cast<float*> (out.mBuffers[0].mData);
            for (UInt32 f = 0; f < 256; ++f)
                samples[f * 4] = 0.25f;
        };
    };
    IOClient first (interface, writer (a)), second (interface, writer (b));
    test::tapOutputs ("INTERFACE_UID", 4096);
    ASSERT_EQ (first.start(), 0);
    ASSERT_EQ (second.start(), 0);
    ASSERT_TRUE (test::runIOCycles (interface, 2));
    // Both clients are handed the same input samples in a cycle.
    EXPECT_EQ (a, b);
    ASSERT_EQ (a.size(), 256u);
    EXPECT_TRUE (std::any_of (a.begin(), a.end(), [] (float v) { return v != 0.0f; }));

    std::vector<float> tapped;
    // sampleTimes holds each cycle's current sample time, and output time is one buffer later.
    const SInt64 lastOutput = (SInt64) first.sampleTimes.back() + 256;
    ASSERT_TRUE (test::readOutputTap ("INTERFACE_UID", lastOutput, 256, tapped));
    // Two clients each writing 0.25 give 0.5, so outputs are summed, not overwritten.
    EXPECT_FLOAT_EQ (tapped[0], 0.5f);
    EXPECT_FLOAT_EQ (tapped[255 * 4], 0.5f);
}

TEST_F (IOTest, StartingAndStoppingSetsTheRunningFlag)
{
    ListenerProbe probe;
    const auto running = address (kAudioDevicePropertyDeviceIsRunning);
    ASSERT_EQ (AudioObjectAddPropertyListener (interface, &running, ListenerProbe::callback, &probe), 0);

    UInt32 isRunning = 1;
    ASSERT_EQ (getValue (interface, running, isRunning), 0);
    EXPECT_EQ (isRunning, 0u);

    IOClient client (interface, nullptr);
    ASSERT_EQ (client.start(), 0);
    ASSERT_EQ (getValue (interface, running, isRunning), 0);
    EXPECT_EQ (isRunning, 1u);
    AudioTimeStamp now {};
    EXPECT_EQ (AudioDeviceGetCurrentTime (interface, &now), 0);

    ASSERT_EQ (client.stop(), 0);
    ASSERT_EQ (getValue (interface, running, isRunning), 0);
    EXPECT_EQ (isRunning, 0u);
    EXPECT_EQ (AudioDeviceGetCurrentTime (interface, &now), kAudioHardwareNotRunningError);
    // settle lets queued notifications reach the probe before it is counted: one for the start and
    // one for the stop.
    ASSERT_TRUE (test::settle());
    EXPECT_EQ (probe.count (kAudioDevicePropertyDeviceIsRunning), 2u);

    // Unknown procs and devices without IO are refused.
    EXPECT_EQ (AudioDeviceStart (interface, reinterpret_cast<AudioDeviceIOProcID> (0x42)), kAudioHardwareIllegalOperationError);
    AudioDeviceIOProcID id = nullptr;
    // The system object has no IO, so creating an IO proc on it fails with a bad-device error.
    EXPECT_EQ (AudioDeviceCreateIOProcID (kAudioObjectSystemObject, [] (AudioObjectID, const AudioTimeStamp*, const AudioBufferList*,
                                                                        const AudioTimeStamp*, AudioBufferList*,
                                                                        const AudioTimeStamp*, void*) -> OSStatus { return 0; },
                                         nullptr, &id),
               kAudioHardwareBadDeviceError);
    AudioObjectRemovePropertyListener (interface, &running, ListenerProbe::callback, &probe);
}

TEST_F (IOTest, AProcMayStopItselfFromItsCycle)
{
    // The cycle needs the client's device and proc id, which exist only after construction, so the
    // pointer is filled in right after and before start.
    IOClient* self = nullptr;
    IOClient client (interface, [&] (const AudioTimeStamp&, const AudioBufferList&, const AudioTimeStamp&, AudioBufferList&,
                                     const AudioTimeStamp&) { EXPECT_EQ (AudioDeviceStop (self->device, self->id), 0); });
    self = &client;
    ASSERT_EQ (client.start(), 0);
    // 100 ms of simulated time would cover many 256-frame cycles at 48 kHz; only one runs because
    // the proc stopped the device from inside it.
    test::runIO (100'000'000); // 100 ms: the device stopped after its first cycle
    EXPECT_EQ (client.sampleTimes.size(), 1u);
    UInt32 isRunning = 1;
    ASSERT_EQ (getValue (interface, address (kAudioDevicePropertyDeviceIsRunning), isRunning), 0);
    EXPECT_EQ (isRunning, 0u);
}

TEST_F (IOTest, ARateChangeWhileRunningGoesOnAtTheNewRate)
{
    std::vector<UInt64> hostTimes;
    IOClient client (interface, [&] (const AudioTimeStamp& now, const AudioBufferList&, const AudioTimeStamp&, AudioBufferList&,
                                     const AudioTimeStamp&) { hostTimes.push_back (now.mHostTime); });
    ASSERT_EQ (client.start(), 0);
    ASSERT_TRUE (test::runIOCycles (interface, 2));
    ASSERT_EQ (setValue (interface, address (kAudioDevicePropertyNominalSampleRate), 96000.0), 0);
    // Times from before the change are dropped; the last two cycles, both at the new rate, are
    // compared: 256 frames at 96 kHz is about 2,666,667 ns.
    hostTimes.clear();
    ASSERT_TRUE (test::runIOCycles (interface, 3));
    ASSERT_EQ (hostTimes.size(), 3u);
    EXPECT_NEAR ((double) (hostTimes[2] - hostTimes[1]), 256.0 * 1.0e9 / 96000.0, 1.0);
}

TEST_F (IOTest, AProcThatTakesNoPartInTheInputGetsSilence)
{
    std::vector<float> seen;
    IOClient client (interface, [&] (const AudioTimeStamp&, const AudioBufferList& in, const AudioTimeStamp&, AudioBufferList&,
                                     const AudioTimeStamp&) { seen = channelOf (in, 0, 0); });

    const auto usage = address (kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput);
    UInt32 size = 0;
    ASSERT_EQ (AudioObjectGetPropertyDataSize (interface, &usage, 0, nullptr, &size), 0);
    // The size is the header up to mStreamIsOn plus one UInt32, so the interface reports exactly
    // one input stream.
    EXPECT_EQ (size, offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn) + sizeof (UInt32));
    std::vector<unsigned char> storage (size);
    // mIOProc must be filled in before the get, since it picks the proc whose stream usage is
    // returned.
    reinterpret_cast<AudioHardwareIOProcStreamUsage*> (storage.data())->mIOProc = reinterpret_cast<void*> (client.id);
    ASSERT_EQ (AudioObjectGetPropertyData (interface, &usage, 0, nullptr, &size, storage.data()), 0);
    // A proc takes part in every input stream until it says otherwise.
    EXPECT_EQ (reinterpret_cast<AudioHardwareIOProcStreamUsage*> (storage.data())->mStreamIsOn[0], 1u);

    // Passes 0 for the only input stream, switching it off for this proc.
    ASSERT_EQ (client.useStreams (true, { 0 }), 0);
    ASSERT_EQ (client.start(), 0);
    ASSERT_TRUE (test::runIOCycles (interface, 1));
    ASSERT_EQ (seen.size(), 256u);
    // The interface still produces its sine and noise, yet this proc is given zeros.
    EXPECT_TRUE (std::all_of (seen.begin(), seen.end(), [] (float v) { return v == 0.0f; }));
}
} // namespace
} // namespace pravel::hal::testing

// The device callback: input fader gains, main mute, meters, the chained recorder callback,
// channel layouts, precision, and no allocation on the audio thread.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "PlayerTestSupport.h"
#include "StubPlugins.h"
#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "engine/VelmorAudioProcessorPlayer.h"

#include <atomic>
#include <limits>
#include <thread>

using enginetest::FakeDevice;
using enginetest::Stepper;
using Player = VelmorAudioProcessorPlayer;

namespace
{
// Checks that every sample equals input times a gain moving linearly from `from` toward `to`.
// Sample i gets from + (to - from) * i / n, so the target is reached only after the block ends.
// With n = 4, from 1 and to 0.5, the expected gains are 1, 0.875, 0.75 and 0.625. A hold is from
// == to. ASSERT_NEAR returns from the helper at the first mismatch, so a bad channel reports one
// sample, not a flood.
void expectRamp (const juce::AudioBuffer<float>& b, int channel, float input, float from, float to, const char* where)
{
    const int n = b.getNumSamples();
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (b.getSample (channel, i), input * (from + (to - from) * (float) i / (float) n), 1.0e-6f)
            << where << ", channel " << channel << ", sample " << i;
}

// A player running a graph on a fake device; the graph is wired by the test.
struct Rig
{
    // Members are built in declaration order, so the device exists before the player is started on
    // it and before the stepper, which takes it, is made. The player learns the device before it
    // is given the graph, so the graph is prepared for the device's layout at once; the restart
    // test reads the graph's two inputs right after construction.
    Rig (int ins, int outs, bool doublePrecision = false) : device (ins, outs), player (doublePrecision), stepper (device)
    {
        player.audioDeviceAboutToStart (&device);
        player.setProcessor (&graph);
    }

    // Runs before any member is destroyed, so the player drops its pointer to the graph while both
    // still exist.
    ~Rig() { player.setProcessor (nullptr); }

    FakeDevice device;
    juce::AudioProcessorGraph graph;
    // Takes the rig's precision flag, and the graph's precision follows it, as the double
    // precision tests read back from the graph.
    Player player;
    // Holds the input and output buffers the tests fill and read; each step hands them to the
    // player as one device callback.
    Stepper stepper;
};

// What the chained callback was given.
struct RecordingCallback final : public juce::AudioIODeviceCallback
{
    // Copies what it is handed, so a test can read it after later blocks have overwritten the
    // device buffers. setSize runs on every call; the allocation test sizes both buffers
    // beforehand.
    void audioDeviceIOCallbackWithContext (const float* const* in, int numIns, float* const* out, int numOuts, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        ++calls;
        inputs.setSize (numIns, numSamples);
        outputs.setSize (numOuts, numSamples);
        for (int ch = 0; ch < numIns; ++ch)
            inputs.copyFrom (ch, 0, in[ch], numSamples);
        for (int ch = 0; ch < numOuts; ++ch)
            outputs.copyFrom (ch, 0, out[ch], numSamples);
        // The first pointers are kept for identity checks: they show whether the recorder got the
        // device's own buffers or copies.
        firstInputPointer = numIns > 0 ? in[0] : nullptr;
        firstOutputPointer = numOuts > 0 ? out[0] : nullptr;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    // Counts calls, so a test can tell that a block skipped the chain.
    int calls = 0;
    juce::AudioBuffer<float> inputs, outputs;
    const float* firstInputPointer = nullptr;
    const float* firstOutputPointer = nullptr;
};
} // namespace

TEST (ProcessorPlayer, InputGainsRampAcrossOneBlockThenHold)
{
    Rig rig (4, 4);
    enginetest::connectThrough (rig.graph, { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } });
    for (int ch = 0; ch < 4; ++ch)
        rig.stepper.setInputConstant (ch, 1.0f);

    // An entry of the mic meter's channel table names the device channel whose fader gain that
    // entry drives. Entries 0 and 1 point at channels 0 and 1; channel 3 gets no entry and keeps
    // unity gain.
    auto& table = rig.player.getMicInLevelMeter().channelTable;
    table[0] = 0;
    table[1] = 1;
    rig.player.inputGains[0] = 0.5f;
    rig.player.inputGains[1] = 0.5f;
    // Entry 2 has no device channel yet: its change waits.
    rig.player.inputGains[2] = 0.5f;

    // First block: entries 0 and 1 ramp from 1 to 0.5, while channel 2 stays at 1.
    rig.stepper.step (rig.player);
    expectRamp (rig.stepper.outputs, 0, 1.0f, 1.0f, 0.5f, "fader change");
    expectRamp (rig.stepper.outputs, 1, 1.0f, 1.0f, 0.5f, "fader change");
    expectRamp (rig.stepper.outputs, 2, 1.0f, 1.0f, 1.0f, "no channel");

    // The second block holds at the 0.5 the ramp reached.
    rig.stepper.step (rig.player);
    expectRamp (rig.stepper.outputs, 0, 1.0f, 0.5f, 0.5f, "held");
    expectRamp (rig.stepper.outputs, 3, 1.0f, 1.0f, 1.0f, "untouched");

    // The common factor scales every entry; the late channel gets its ramp now.
    rig.player.inputGainFactor = 0.5f;
    // Each target becomes gain times factor. Entry 0 ramps from 0.5 to 0.5 × 0.5 = 0.25. Entry 2,
    // mapped only now, ramps from the unity it was held at, 1, to 0.25.
    table[2] = 2;
    rig.stepper.step (rig.player);
    expectRamp (rig.stepper.outputs, 0, 1.0f, 0.5f, 0.25f, "factor");
    expectRamp (rig.stepper.outputs, 2, 1.0f, 1.0f, 0.25f, "late channel");

    // A gain of 0 clears the channel.
    rig.player.inputGains[0] = 0.0f;
    // Two blocks: the first ramps 0.25 down to 0, and the second, the one checked, is silent
    // throughout.
    rig.stepper.step (rig.player);
    rig.stepper.step (rig.player);
    expectRamp (rig.stepper.outputs, 0, 1.0f, 0.0f, 0.0f, "zero");
}

TEST (ProcessorPlayer, MainMuteFadesOutHoldsAndFadesIn)
{
    Rig rig (2, 2);
    enginetest::connectThrough (rig.graph, { { 0, 0 }, { 1, 1 } });
    rig.stepper.setInputConstant (0, 0.5f);
    rig.stepper.setInputConstant (1, -0.25f);

    // The mute and its starting flag together fade the block from 1 to 0, so channel 0 reads 0.5 ×
    // (1 − i / n).
    rig.player.mainMuteOn = true;
    rig.player.mainMuteStarting = true;
    rig.stepper.step (rig.player);
    expectRamp (rig.stepper.outputs, 0, 0.5f, 1, 0, "fade out");
    expectRamp (rig.stepper.outputs, 1, -0.25f, 1, 0, "fade out");

    // The next block is silent throughout.
    rig.stepper.step (rig.player);
    expectRamp (rig.stepper.outputs, 0, 0.5f, 0, 0, "muted");

    // Unmuting with the ending flag fades from 0 to 1 across one block; after that the channel
    // passes unchanged.
    rig.player.mainMuteOn = false;
    rig.player.mainMuteEnding = true;
    rig.stepper.step (rig.player);
    expectRamp (rig.stepper.outputs, 1, -0.25f, 0, 1, "fade in");

    rig.stepper.step (rig.player);
    expectRamp (rig.stepper.outputs, 0, 0.5f, 1, 1, "open");
}

TEST (ProcessorPlayer, MetersAreFedOnlyWhileAViewHoldsThemAndClearOnRead)
{
    Rig rig (20, 8);
    enginetest::connectThrough (rig.graph, { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } });
    // Channel ch carries ±(ch + 1) / 100, positive on even channels, so each peak names its
    // source: channel 3 gives 0.04 and channel 5 gives 0.06.
    for (int ch = 0; ch < 20; ++ch)
        rig.stepper.setInputConstant (ch, (ch % 2 == 0 ? 1.0f : -1.0f) * (float) (ch + 1) / 100.0f);

    auto& mic = rig.player.getMicInLevelMeter();
    auto& app6 = rig.player.getApplicationLevelMeter (6);
    auto& app7 = rig.player.getApplicationLevelMeter (7);
    auto& monitor = rig.player.getMonitorLevelMeter();
    mic.channelTable[0] = 3;
    mic.channelTable[5] = 25; // beyond the device: skipped
    // Slot 12 + 2 × 1 feeds peak 1 of application meter 6, and slot 13 + 2 × 1 feeds peak 1 of
    // meter 7. Slot 28 + 3 feeds the monitor's peak 3. They read channels 5, 6 and 1.
    app6.channelTable[12 + 2 * 1] = 5;
    app7.channelTable[13 + 2 * 1] = 6;
    monitor.channelTable[28 + 3] = 1;

    // No views yet: nothing is measured.
    rig.stepper.step (rig.player);
    EXPECT_EQ (mic.peaks[0].load(), 0.0f);
    EXPECT_EQ (app6.peaks[1].load(), 0.0f);
    EXPECT_EQ (monitor.peaks[3].load(), 0.0f);

    // Holding these pointers is what turns metering on. The array lives to the end of the test, so
    // the later block is measured too.
    Player::LevelMeter::Ptr views[] = { &mic, &app6, &app7, &monitor, rig.player.getLevelMeter (2),
                                        rig.player.getLevelMeter (3), rig.player.getLevelMeter (0) };
    rig.stepper.step (rig.player);
    // Peaks are magnitudes: channel 3's −0.04 reads as 0.04. exchange clears the peak as a view's
    // read would, while peakHolds keeps the largest value.
    EXPECT_FLOAT_EQ (mic.peaks[0].exchange (0.0f), 0.04f);
    EXPECT_FLOAT_EQ (mic.peakHolds[0].load(), 0.04f);
    // Entry 5's channel 25 is past the 20 inputs, so the entry is left at 0.
    EXPECT_EQ (mic.peaks[5].load(), 0.0f);
    EXPECT_FLOAT_EQ (app6.peaks[1].load(), 0.06f);
    EXPECT_FLOAT_EQ (app7.peaks[1].load(), 0.07f);
    EXPECT_FLOAT_EQ (monitor.peaks[3].load(), 0.02f);
    // Outputs 0 and 2 carry 0.01 and 0.03, outputs 1 and 3 carry -0.02 and -0.04.
    EXPECT_FLOAT_EQ (rig.player.getLevelMeter (2)->peak.load(), 0.03f);
    // Odd outputs 1 and 3 carry −0.02 and −0.04, and the meter shows the larger magnitude, 0.04.
    EXPECT_FLOAT_EQ (rig.player.getLevelMeter (3)->peak.load(), 0.04f);
    EXPECT_EQ (rig.player.getLevelMeter (0)->peak.load(), 0.0f);

    // Read-and-clear sets the interval; the hold stays until reset.
    rig.stepper.setInputConstant (3, 0.01f);
    // Channel 3 now carries 0.01. The read above cleared the peak, so it shows only this block's
    // 0.01, while the hold keeps the earlier 0.04.
    rig.stepper.step (rig.player);
    EXPECT_FLOAT_EQ (mic.peaks[0].load(), 0.01f);
    EXPECT_FLOAT_EQ (mic.peakHolds[0].load(), 0.04f);
}

TEST (ProcessorPlayer, ApplicationMetersNeedTheCaptureDevicesChannels)
{
    for (int ins : { 16, 17, 18 })
    {
        Rig rig (ins, 2);
        enginetest::connectThrough (rig.graph, { { 0, 0 } });
        rig.stepper.setInputConstant (4, 0.5f);
        auto& app = rig.player.getApplicationLevelMeter (6);
        app.channelTable[12] = 4;
        Player::LevelMeter::Ptr view (&app);
        rig.stepper.step (rig.player);
        // Slot 12 points at channel 4, which exists in every case. Yet meter 6 stays at 0 with 16
        // or 17 inputs and reads 0.5 only from 18. The meter is gated on the device's input count,
        // not just on the mapped channel.
        EXPECT_EQ (app.peaks[0].load(), ins >= 18 ? 0.5f : 0.0f) << ins << " inputs";
    }
}

TEST (ProcessorPlayer, RecorderGetsRawInputsAndFinishedOutputs)
{
    Rig rig (2, 2);
    enginetest::connectThrough (rig.graph, { { 0, 0 }, { 1, 1 } });
    RecordingCallback recorder;
    // The recorder is called from within the device callback, after the player's own processing.
    rig.player.setChainedCallback (&recorder);
    rig.stepper.setInputConstant (0, 0.8f);
    rig.stepper.setInputConstant (1, 0.4f);

    rig.player.getMicInLevelMeter().channelTable[0] = 0;
    rig.player.inputGains[0] = 0.5f;
    // Fader gain and a muting fade both apply. There are two steps so that the second block, the
    // one the recorder keeps, is fully muted.
    rig.player.mainMuteOn = true;
    rig.player.mainMuteStarting = true;
    rig.stepper.step (rig.player);
    rig.stepper.step (rig.player);

    ASSERT_EQ (recorder.calls, 2);
    // The pointers match the stepper's buffers: the recorder gets the device buffers themselves,
    // not copies.
    EXPECT_EQ (recorder.firstInputPointer, rig.stepper.inputs.getReadPointer (0));
    EXPECT_EQ (recorder.firstOutputPointer, rig.stepper.outputs.getReadPointer (0));
    // The raw input, before the fader gain; the output after the main mute.
    for (int i = 0; i < rig.device.blockSize; ++i)
    {
        ASSERT_EQ (recorder.inputs.getSample (0, i), 0.8f);
        ASSERT_EQ (recorder.inputs.getSample (1, i), 0.4f);
        ASSERT_EQ (recorder.outputs.getSample (0, i), 0.0f);
    }
    // Channel 0's fader gain of 0.5 is not written into the device's input buffer, which still
    // holds 0.8.
    EXPECT_EQ (rig.stepper.inputs.getSample (0, 10), 0.8f); // device inputs are never written

    // Once unchained, later blocks leave the call count at 2.
    rig.player.setChainedCallback (nullptr);
    rig.stepper.step (rig.player);
    EXPECT_EQ (recorder.calls, 2);
}

TEST (ProcessorPlayer, ADeviceChannelTheGraphLeftANonFiniteSampleInIsSilentForTheBlockToTheDeviceMetersAndRecorder)
{
    // A graph that passes its inputs straight out stands for a direct output, which taps a strip's
    // last plug-in before its gain stage.
    Rig rig (2, 2);
    enginetest::connectThrough (rig.graph, { { 0, 0 }, { 1, 1 } });
    RecordingCallback recorder;
    rig.player.setChainedCallback (&recorder);
    // Meter 2 follows the even outputs, so here it shows channel 0.
    auto& evenOutputs = *rig.player.getLevelMeter (2);
    Player::LevelMeter::Ptr view (&evenOutputs);

    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (value);
        rig.stepper.setInputConstant (0, 0.25f);
        rig.stepper.setInputConstant (1, -0.5f);
        // Only the last sample of channel 0 is not finite, yet channel 0 must be silent for the
        // whole block.
        rig.stepper.inputs.setSample (0, rig.device.blockSize - 1, value);
        rig.stepper.step (rig.player);
        EXPECT_EQ (rig.stepper.outputs.getMagnitude (0, 0, rig.device.blockSize), 0.0f);
        EXPECT_EQ (recorder.outputs.getMagnitude (0, 0, rig.device.blockSize), 0.0f);
        // The read also clears the meter for the next round.
        EXPECT_EQ (evenOutputs.peak.exchange (0.0f), 0.0f);
        // The other channel plays.
        EXPECT_EQ (rig.stepper.outputs.getSample (1, 5), -0.5f);

        // Refilling removes the bad sample. The next block plays channel 0 at 0.25 again and the
        // meter reads 0.25, so the silence lasts one block.
        rig.stepper.setInputConstant (0, 0.25f);
        rig.stepper.step (rig.player);
        EXPECT_EQ (rig.stepper.outputs.getSample (0, rig.device.blockSize - 1), 0.25f);
        EXPECT_EQ (evenOutputs.peak.exchange (0.0f), 0.25f);
    }
    // The recorder is declared after the rig and is destroyed first; unchaining leaves the player
    // no pointer to it.
    rig.player.setChainedCallback (nullptr);
}

TEST (ProcessorPlayer, WithoutARunningProcessorTheOutputsAreSilentAndNothingIsChained)
{
    Rig rig (2, 2);
    enginetest::connectThrough (rig.graph, { { 0, 0 }, { 1, 1 } });
    RecordingCallback recorder;
    rig.player.setChainedCallback (&recorder);
    rig.stepper.setInputConstant (0, 0.5f);

    rig.graph.suspendProcessing (true);
    // Clears what earlier blocks left, then plants 5.0, so silence afterwards shows that the
    // player wrote the zeros itself.
    rig.stepper.outputs.applyGain (0.0f);
    rig.stepper.outputs.setSample (0, 3, 5.0f);
    rig.stepper.step (rig.player);
    // This overload spans every channel: all outputs are silent, and the recorder is not called
    // while the graph is suspended.
    EXPECT_EQ (rig.stepper.outputs.getMagnitude (0, rig.device.blockSize), 0.0f);
    EXPECT_EQ (recorder.calls, 0);

    rig.graph.suspendProcessing (false);
    rig.stepper.step (rig.player);
    EXPECT_EQ (recorder.calls, 1);
    EXPECT_EQ (rig.stepper.outputs.getSample (0, 3), 0.5f);

    // With no processor at all, the result is the same: silence and no chaining.
    rig.player.setProcessor (nullptr);
    rig.stepper.step (rig.player);
    EXPECT_EQ (rig.stepper.outputs.getMagnitude (0, rig.device.blockSize), 0.0f);
    EXPECT_EQ (recorder.calls, 1);
}

TEST (ProcessorPlayer, ABlockWaitingForTheCallbackLockSkipsAProcessorSuspendedMeanwhile)
{
    // Counts its blocks; otherwise passes the input through.
    struct CountingProcessor final : public pravel::test::StubProcessor<juce::AudioProcessor>
    {
        CountingProcessor() : StubProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                                .withOutput ("Out", juce::AudioChannelSet::stereo())) {}
        const juce::String getName() const override { return "Counting"; }
        // Touches nothing but the count, so a nonzero count proves a block reached the processor.
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++blocks; }

        std::atomic<int> blocks { 0 };
    };

    // Tells when the device thread has entered the callback.
    struct WatchedPlayer final : public Player
    {
        WatchedPlayer() : Player (false) {}
        void audioDeviceIOCallbackWithContext (const float* const* in, int numIns, float* const* out, int numOuts,
                                               int numSamples, const juce::AudioIODeviceCallbackContext& context) override
        {
            // Set before the base callback runs, so the main thread knows the block has begun
            // before it can reach the processor's lock.
            entered = true;
            Player::audioDeviceIOCallbackWithContext (in, numIns, out, numOuts, numSamples, context);
        }
        std::atomic<bool> entered { false };
    };

    FakeDevice device (2, 2);
    Stepper stepper (device);
    CountingProcessor processor;
    WatchedPlayer player;
    player.audioDeviceAboutToStart (&device);
    player.setProcessor (&processor);
    RecordingCallback recorder;
    player.setChainedCallback (&recorder);
    stepper.setInputConstant (0, 0.5f);
    stepper.outputs.setSample (0, 0, 3.0f);

    // This thread plays the message thread: it holds the processor's callback lock while the block
    // starts, lets the block get as far as it can, then suspends the processor (the framework's
    // suspend takes the same recursive lock) and lets go.
    auto& callbackLock = processor.getCallbackLock();
    // Taken before the audio thread starts, so the block cannot get past the processor's lock
    // until this thread releases it.
    callbackLock.enter();
    std::thread audioThread ([&] { stepper.step (player); });

    // Waits until the callback has begun, then yields many times so the block has most likely
    // reached the lock and is waiting there.
    while (! player.entered.load())
        std::this_thread::yield();
    for (int i = 0; i < 10000; ++i)
        std::this_thread::yield();

    // Suspends while still holding the lock. juce::CriticalSection is recursive, so this thread
    // can enter it again. Only then is the lock released, and the waiting block must see the
    // suspension.
    processor.suspendProcessing (true);
    callbackLock.exit();
    audioThread.join();

    EXPECT_EQ (processor.blocks.load(), 0) << "suspendProcessing returned, yet a block ran";
    EXPECT_EQ (stepper.outputs.getMagnitude (0, device.blockSize), 0.0f);
    EXPECT_EQ (recorder.calls, 0);

    // After resuming, the next block reaches the processor exactly once.
    processor.suspendProcessing (false);
    stepper.step (player);
    EXPECT_EQ (processor.blocks.load(), 1);
    player.setProcessor (nullptr);
}

TEST (ProcessorPlayer, ExtraInputsReachTheGraphAndExtraOutputsStartCleared)
{
    {
        Rig rig (6, 2);
        // Inputs 5 and 4 feed outputs 0 and 1, so the graph must see all six device inputs even
        // though the device has only two outputs.
        enginetest::connectThrough (rig.graph, { { 5, 0 }, { 4, 1 } });
        for (int ch = 0; ch < 6; ++ch)
            rig.stepper.setInputConstant (ch, (float) ch / 10.0f);
        rig.stepper.step (rig.player);
        // Input ch carries ch / 10, so 0.5 and 0.4 prove the routing.
        EXPECT_FLOAT_EQ (rig.stepper.outputs.getSample (0, 7), 0.5f);
        EXPECT_FLOAT_EQ (rig.stepper.outputs.getSample (1, 7), 0.4f);
    }
    {
        Rig rig (2, 4);
        enginetest::connectThrough (rig.graph, { { 0, 0 }, { 1, 1 } });
        rig.stepper.setInputConstant (0, 0.5f);
        rig.stepper.setInputConstant (1, 0.5f);
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < rig.device.blockSize; ++i)
                rig.stepper.outputs.setSample (ch, i, 7.0f);
        rig.stepper.step (rig.player);
        EXPECT_EQ (rig.stepper.outputs.getSample (0, 0), 0.5f);
        EXPECT_EQ (rig.stepper.outputs.getMagnitude (2, 0, rig.device.blockSize), 0.0f);
        EXPECT_EQ (rig.stepper.outputs.getMagnitude (3, 0, rig.device.blockSize), 0.0f);
    }
}

TEST (ProcessorPlayer, DoublePrecisionRunsTheGraphInDoubles)
{
    Rig rig (2, 2, true);
    enginetest::connectThrough (rig.graph, { { 0, 0 }, { 1, 1 } });
    // The rig's flag reached the graph through the player.
    EXPECT_TRUE (rig.graph.isUsingDoublePrecision());
    rig.stepper.setInputConstant (0, 1.0f);
    rig.player.getMicInLevelMeter().channelTable[0] = 0;
    rig.player.inputGains[0] = 0.5f;
    rig.stepper.step (rig.player);
    expectRamp (rig.stepper.outputs, 0, 1.0f, 1.0f, 0.5f, "double ramp");
    // Muting without the starting flag gives silence for the whole block with no fade, unlike the
    // main mute test.
    rig.player.mainMuteOn = true;
    rig.stepper.step (rig.player);
    expectRamp (rig.stepper.outputs, 0, 1.0f, 0.0f, 0.0f, "double mute");
}

TEST (ProcessorPlayer, DeviceRestartPreparesTheProcessorForTheNewConfiguration)
{
    Rig rig (2, 2);
    EXPECT_EQ (rig.graph.getTotalNumInputChannels(), 2);
    EXPECT_EQ (rig.graph.getSampleRate(), 48000.0);

    FakeDevice bigger (4, 6, 44100.0, 128);
    // Restarting on a new device prepares the same graph again for that device's channels, rate
    // and block size.
    rig.player.audioDeviceAboutToStart (&bigger);
    EXPECT_EQ (rig.graph.getTotalNumInputChannels(), 4);
    EXPECT_EQ (rig.graph.getTotalNumOutputChannels(), 6);
    EXPECT_EQ (rig.graph.getSampleRate(), 44100.0);
    EXPECT_EQ (rig.graph.getBlockSize(), 128);

    // A new stepper sized for the larger device.
    Stepper stepper (bigger);
    stepper.setInputConstant (3, 0.25f);
    stepper.step (rig.player);

    // After the device stopped, a stray block is answered with silence.
    rig.player.audioDeviceStopped();
    // Plants a value so that the silence below shows the stopped player cleared the buffer.
    stepper.outputs.setSample (0, 0, 3.0f);
    stepper.step (rig.player);
    EXPECT_EQ (stepper.outputs.getSample (0, 0), 0.0f);
}

TEST (ProcessorPlayer, TheAudioThreadAllocatesNothing)
{
    if (! pravel::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in a sanitizer build";

    // A wide device (the capture device's channels and more, more inputs than outputs) with strips
    // whose meters are watched and a recorder chained. (The framework's graph itself allocates a
    // channel list per block for a node of 32 or more channels, so the device stays below that.)
    Rig rig (30, 8);
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    auto in = rig.graph.addNode (std::make_unique<IO> (IO::audioInputNode));
    auto out = rig.graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
    std::vector<KestleGainProcessor::LevelMeter::Ptr> stripViews;
    for (int strip = 0; strip < 4; ++strip)
    {
        auto wrapper = std::make_unique<InternalPlugin> (std::make_unique<KestleGainProcessor>());
        auto* kestle = static_cast<KestleGainProcessor*> (wrapper->getInnerProcessor());
        // Switches the strip's metering on through its parameter. stripViews holds the left meter,
        // so that meter is measured.
        kestle->getParameters()[KestleGainProcessor::isMeterOnIndex]->setValue (1.0f);
        stripViews.push_back (kestle->levelMeterLeft);
        auto node = rig.graph.addNode (std::move (wrapper));
        for (int ch = 0; ch < 2; ++ch)
        {
            // Strip s takes inputs 20 + 2s and 21 + 2s and feeds outputs 2s and 2s + 1, so inputs
            // 20 to 27 go through strips and fill all eight outputs.
            ASSERT_TRUE (rig.graph.addConnection ({ { in->nodeID, 20 + 2 * strip + ch }, { node->nodeID, ch } }));
            ASSERT_TRUE (rig.graph.addConnection ({ { node->nodeID, ch }, { out->nodeID, 2 * strip + ch } }));
        }
    }
    RecordingCallback recorder;
    // Sized before counting, to the device's 30 inputs and 8 outputs, so the recorder's own
    // setSize calls find the size already in place during the counted blocks.
    recorder.inputs.setSize (30, rig.device.blockSize);
    recorder.outputs.setSize (8, rig.device.blockSize);
    rig.player.setChainedCallback (&recorder);
    Player::LevelMeter::Ptr playerViews[] = { &rig.player.getMicInLevelMeter(), &rig.player.getApplicationLevelMeter (6),
                                              &rig.player.getMonitorLevelMeter(), rig.player.getLevelMeter (2) };
    for (int ch = 0; ch < 30; ++ch)
        rig.stepper.setInputConstant (ch, 0.1f);
    // Channel 31 lies past the 30 inputs, so the skipped-entry path also runs under the counter.
    rig.player.getMicInLevelMeter().channelTable[0] = 31;

    rig.stepper.step (rig.player); // the render sequence is in place before counting
    {
        pravel::test::ScopedAllocationCounter counter;
        for (int n = 0; n < 8; ++n)
        {
            // Entry 0's gain alternates so that every counted block ramps; the fade flags are
            // raised on blocks 3 and 5 only.
            rig.player.inputGains[0] = n % 2 == 0 ? 0.5f : 1.0f;
            rig.player.mainMuteStarting = n == 3;
            rig.player.mainMuteEnding = n == 5;
            rig.stepper.step (rig.player);
        }
        EXPECT_EQ (counter.count(), 0);
        EXPECT_EQ (counter.frees(), 0);
    }
    // Strip 0's meter got a value, so the strips ran and metered during the counted blocks.
    EXPECT_GT (stripViews[0]->peak.load(), 0.0f);
    // One warm-up block plus eight counted blocks.
    EXPECT_EQ (recorder.calls, 9);
}

namespace
{
// A session-like graph on the rig: the I/O nodes and four strips' gain processors between them.
void buildStrips (Rig& rig)
{
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    auto in = rig.graph.addNode (std::make_unique<IO> (IO::audioInputNode));
    auto out = rig.graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
    for (int strip = 0; strip < 4; ++strip)
    {
        // Strip s connects inputs 2s and 2s + 1 to outputs 2s and 2s + 1, so strip 0 carries
        // channels 0 and 1.
        auto node = rig.graph.addNode (std::make_unique<InternalPlugin> (std::make_unique<KestleGainProcessor>()));
        for (int ch = 0; ch < 2; ++ch)
        {
            rig.graph.addConnection ({ { in->nodeID, 2 * strip + ch }, { node->nodeID, ch } });
            rig.graph.addConnection ({ { node->nodeID, ch }, { out->nodeID, 2 * strip + ch } });
        }
    }
}
} // namespace

TEST (ProcessorPlayer, OnTheAudioThreadOnlyTheFrameworksGraphAllocatesAndOnlyWhereItsLimitsSay)
{
    if (! pravel::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in a sanitizer build";

    // Allocations and frees on the audio thread, in the first block counted and in each block after.
    // What is not 0 is the framework's graph (docs/decisions.md): a channel list per block for each
    // I/O node of 32 or more channels, and its output buffer once after each re-wiring.
    struct Case
    {
        // what labels the case in the trace. firstBlock and perBlockAfter are the expected
        // allocations, each to be matched by a free: in the first counted block, and in each of
        // the four blocks after it.
        const char* what;
        int ins, outs;
        bool doublePrecision, graph, rewire;
        long firstBlock, perBlockAfter;
    };
    // At 40 × 40 both I/O nodes reach 32 or more channels, which costs two allocations per block.
    // Re-wiring adds one, in the first block only. The last case combines both: 2 + 1 = 3 first,
    // then 2 per block.
    const Case cases[] = {
        { "the player alone, 40 x 40", 40, 40, false, false, false, 0, 0 },
        { "the player alone, 40 x 40, double precision", 40, 40, true, false, false, 0, 0 },
        { "a graph, 30 x 8", 30, 8, false, true, false, 0, 0 },
        { "a graph, 30 x 8, double precision", 30, 8, true, true, false, 0, 0 },
        { "a graph, 40 x 40: two I/O nodes over 31 channels", 40, 40, false, true, false, 2, 2 },
        { "a graph, re-wired", 30, 8, false, true, true, 1, 0 },
        // The strips' processors are single precision; they convert without the framework's help.
        { "a graph, re-wired, double precision", 30, 8, true, true, true, 1, 0 },
        { "a graph, 40 x 40, re-wired, double precision", 40, 40, true, true, true, 3, 2 },
    };

    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig (c.ins, c.outs, c.doublePrecision);
        // Built in every case but given to the player only when there is no graph.
        InternalPlugin alone (std::make_unique<KestleGainProcessor>());
        if (c.graph)
        {
            buildStrips (rig);
        }
        else
        {
            rig.player.setProcessor (&alone);
            // The player sets alone's precision from its own flag.
            ASSERT_EQ (alone.isUsingDoublePrecision(), c.doublePrecision);
        }
        if (c.graph)
        {
            EXPECT_EQ (rig.graph.isUsingDoublePrecision(), c.doublePrecision);
        }
        for (int ch = 0; ch < c.ins; ++ch)
            rig.stepper.setInputConstant (ch, 0.25f);

        // Running, with whatever the first blocks of a new render sequence take behind them.
        rig.stepper.step (rig.player);
        rig.stepper.step (rig.player);

        if (c.rewire)
        {
            // Finds the I/O nodes by their type, since buildStrips does not return their IDs.
            juce::AudioProcessorGraph::NodeID in, out;
            for (auto* node : rig.graph.getNodes())
                if (auto* io = dynamic_cast<IO*> (node->getProcessor()))
                    (io->getType() == IO::audioInputNode ? in : out) = node->nodeID;
            // Connects input 9 to output 7 after the warm-up blocks; the table expects this to
            // cost one allocation in the first counted block.
            ASSERT_TRUE (rig.graph.addConnection ({ { in, 9 }, { out, 7 } }));
        }

        long firstAllocations = 0, firstFrees = 0, laterAllocations = 0, laterFrees = 0;
        {
            pravel::test::ScopedAllocationCounter counter;
            rig.stepper.step (rig.player);
            firstAllocations = counter.count();
            firstFrees = counter.frees();
        }
        {
            pravel::test::ScopedAllocationCounter counter;
            for (int n = 0; n < 4; ++n)
                rig.stepper.step (rig.player);
            laterAllocations = counter.count();
            laterFrees = counter.frees();
        }
        EXPECT_EQ (firstAllocations, c.firstBlock);
        // Frees are held to the same counts as allocations, so each allocation is freed within the
        // same window.
        EXPECT_EQ (firstFrees, c.firstBlock);
        EXPECT_EQ (laterAllocations, 4 * c.perBlockAfter);
        EXPECT_EQ (laterFrees, 4 * c.perBlockAfter);

        // And the audio went through: strip 0's processor passes its input on unchanged.
        EXPECT_FLOAT_EQ (rig.stepper.outputs.getSample (0, 10), 0.25f);
        // alone is declared after the rig and destroyed before it, so the player must drop it now,
        // before the rig's destructor runs.
        if (! c.graph)
            rig.player.setProcessor (nullptr);
    }
}

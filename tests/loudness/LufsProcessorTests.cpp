/*
 * Drives the loudness processor end to end. processBlock copies each channel into a sample ring, a
 * measuring thread drains whole blocks from the rings into an EBU R128 library state, and a shared
 * LevelMeter reads that state for views. The tests cover when prepareToPlay and resetEBUR128 build
 * or keep that state, from the listeners' OR-ed modes, the channel count and the rate. They also
 * cover how full rings drop audio in step, how wake-ups, exit requests and rebuilds reach the
 * thread, and what each getter returns when a reading fails. The last test requires readings
 * identical to the library fed the same audio in the same block size.
 */
#include "AllocationCounter.h"
#include "LoudnessTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace loudnesstest;

namespace
{
// What the double-valued loudness getters and the maxima hold when a reading fails.
constexpr double minusInf = -std::numeric_limits<double>::infinity();
// The flag the processor adds to the listeners' mode; it is masked off so that rows can state only
// the modes the listeners asked for.
constexpr int histogram = EBUR128_MODE_HISTOGRAM;

int measuredMode (const LUFSProcessor& p)
{
    // -1 keeps "no state" apart from every mode, 0 included.
    auto* state = p.ebur128State.load();
    return state == nullptr ? -1 : (state->mode & ~histogram);
}

unsigned measuredChannels (const LUFSProcessor& p)
{
    auto* state = p.ebur128State.load();
    return state == nullptr ? 0u : state->channels;
}

// Writes n copies of value into a ring, as the audio thread would.
void fillRing (LUFSProcessor::SampleRing& ring, int n, float value)
{
    // Writes start at the current write index and wrap through mask. The new index is stored only
    // after the samples are in place, so a reader that sees it finds them written.
    const auto write = ring.write.load();
    for (int i = 0; i < n; ++i)
        ring.samples[(write + (uint64_t) i) & LUFSProcessor::SampleRing::mask] = value;
    ring.write.store (write + (uint64_t) n);
}

// Wakes the measuring thread and waits until it has looked at the rings and gone back to its wait.
bool lookedAgain (LUFSProcessor& p)
{
    // The count is taken before the wake, so the wait ends once a pass has finished after it;
    // false means no pass came before waitFor gave up.
    const auto passes = p.measuringPasses.load();
    p.wakeMeasuringThread();
    return waitFor ([&] { return p.measuringPasses.load() > passes; });
}

void expectAllGettersFail (LUFSProcessor::LevelMeter& m)
{
    // The momentary getter returns a float, unlike the double short-term and integrated getters,
    // so its -infinity is compared as a float.
    EXPECT_EQ (m.getCurrentMomentaryLevel(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (m.getCurrentShortTerm(), minusInf);
    EXPECT_EQ (m.getCurrentIntegrated(), minusInf);
    EXPECT_EQ (m.getCurrentRange(), 0.0);
    // Peaks fail at the -64 dB floor and the range at 0, while the maxima go to -infinity.
    EXPECT_EQ (m.getCurrentTruePeak(), -64.0);
    EXPECT_EQ (m.getCurrentPeak(), -64.0);
    EXPECT_EQ (m.getCurrentMomentaryPeak(), -64.0);
    EXPECT_EQ (m.getCurrentPeakRight(), -64.0);
    EXPECT_EQ (m.momentaryMax, minusInf);
    EXPECT_EQ (m.shortTermMax, minusInf);
}

TEST (LufsProcessorBasics, PassesAudioThroughUntouchedAndDescribesItself)
{
    // Rate, block size, channel count and listener mode; 63 is the mode the state rows call "all
    // readings".
    MeterRig rig (48000.0, 512, 2, 63);
    auto& p = *rig.processor;
    EXPECT_EQ (p.getName(), "LUFS Meter PlugIn");
    EXPECT_EQ (p.getProgramName (0), "None");
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    juce::AudioBuffer<float> buffer (2, 480);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 480; ++i)
            buffer.setSample (c, i, std::sin (0.01f * (float) (i + 1000 * c)));
    juce::AudioBuffer<float> copy (buffer);
    juce::MidiBuffer midi;
    // The buffer must leave processBlock bit for bit as it came in, because the meter only reads
    // it.
    p.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 480; ++i)
            ASSERT_EQ (buffer.getSample (c, i), copy.getSample (c, i));

    using Set = juce::AudioChannelSet;
    struct Row
    {
        Set in, out;
        bool supported;
    };
    // Only matching mono or stereo input and output pass; a mixed pair, a disabled pair and an
    // empty layout all fail.
    for (const auto& row : { Row { Set::stereo(), Set::stereo(), true }, Row { Set::mono(), Set::mono(), true },
                             Row { Set::mono(), Set::stereo(), false }, Row { Set::disabled(), Set::disabled(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), row.supported) << row.in.getDescription() << " -> " << row.out.getDescription();
    }
    EXPECT_FALSE (p.isBusesLayoutSupported ({}));
}

// Which state a reset builds, from channels, listeners and rate.
TEST (LufsProcessorState, ResetBuildsTheStateTheListenersAndChannelsAskFor)
{
    struct Row
    {
        const char* what;
        int channels;
        std::vector<int> modes;
        double rate;
        int expectedMode;   // -1: no state
        unsigned expectedChannels;
    };
    // Modes are ORed: 17 | 1 | 0 is 17 and 63 | 17 is 63. A state is built only for a nonzero
    // mode, at least one channel and a rate the library accepts, and a 16-channel layout is
    // measured as two channels.
    const Row rows[] = {
        { "no listener", 2, {}, 48000.0, -1, 0 },
        { "listeners that need nothing", 2, { 0, 0 }, 48000.0, -1, 0 },
        { "OR of the modes", 2, { 17, 1, 0 }, 48000.0, 17, 2 },
        { "all readings", 2, { 63, 17 }, 48000.0, 63, 2 },
        { "mono", 1, { 49 }, 44100.0, 49, 1 },
        { "no channels", 0, { 63 }, 48000.0, -1, 0 },
        { "a large layout measures two", 16, { 63 }, 48000.0, 63, 2 },
        { "a rate the library refuses", 2, { 63 }, 10.0, -1, 0 },
        { "no rate", 2, { 63 }, 0.0, -1, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::AudioDeviceManager manager;
        std::vector<std::unique_ptr<RecordingListener>> views;
        LUFSProcessor p;
        p.deviceManager = &manager;
        for (int mode : row.modes)
            p.listeners.add (views.emplace_back (std::make_unique<RecordingListener> (mode)).get());
        p.numChannels = row.channels;
        // prepareToPlay stores the rate, and resetEBUR128 then rebuilds from the listeners, the
        // channels and that rate.
        p.prepareToPlay (row.rate, 512);
        p.resetEBUR128();
        EXPECT_EQ (measuredMode (p), row.expectedMode);
        EXPECT_EQ (measuredChannels (p), row.expectedChannels);
        // The measuring thread runs exactly when a state exists; the device manager set above is
        // what lets it start.
        EXPECT_EQ (p.isThreadRunning(), row.expectedMode > 0);

        // Without a state the audio thread copies nothing.
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto before = p.sampleRings[0].write.load();
        p.processBlock (buffer, midi);
        // Ring 0 grows by the whole 256-sample block only when a state was built.
        EXPECT_EQ (p.sampleRings[0].write.load() - before, row.expectedMode > 0 ? 256u : 0u);

        // Getters go through a held pointer, so a processor without a state still answers, with
        // the failure values.
        LUFSProcessor::LevelMeter::Ptr view = p.levelMeter;
        if (row.expectedMode < 0)
            expectAllGettersFail (*view);
        // Cleared before the processor's destructor would notify the views.
        p.listeners.clear();
    }
}

TEST (LufsProcessorState, ARefusedRateKeepsNoStateUntilAGoodOneComes)
{
    // A 10 Hz rate is refused, so no state exists; the next prepareToPlay at a valid rate builds
    // one without a separate reset.
    MeterRig rig (10.0, 512, 2, 63);
    EXPECT_EQ (rig.processor->ebur128State.load(), nullptr);
    rig.processor->prepareToPlay (48000.0, 512);
    EXPECT_NE (rig.processor->ebur128State.load(), nullptr);
}

TEST (LufsProcessorState, PrepareRebuildsOnlyForANewRateOrBlockSize)
{
    struct Row
    {
        double rate;
        int block;
        bool keepsIntegrated;
    };
    // 48000.4 truncates to the stored 48000, so it counts as unchanged and keeps the measured -20
    // LUFS. A new block size or rate rebuilds the state, and integrated loudness starts over at
    // -infinity.
    for (const auto& row : { Row { 48000.0, 512, true }, Row { 48000.4, 512, true }, Row { 48000.0, 256, false }, Row { 44100.0, 512, false } })
    {
        MeterRig rig (48000.0, 512, 2, 63);
        rig.feedSine (-20.0, 1.0);
        ASSERT_TRUE (rig.drain());
        ASSERT_NEAR (rig.meter->getCurrentIntegrated(), -20.0, 0.2);

        rig.processor->prepareToPlay (row.rate, row.block);
        if (row.keepsIntegrated)
        {
            EXPECT_NEAR (rig.meter->getCurrentIntegrated(), -20.0, 0.2) << row.rate << " / " << row.block;
        }
        else
            EXPECT_EQ (rig.meter->getCurrentIntegrated(), minusInf) << row.rate << " / " << row.block;
    }

    LUFSProcessor p;
    p.prepareToPlay (44100.5, 128);
    // The stored rate is an unsigned truncation, so 44100.5 becomes 44100.
    EXPECT_EQ (p.sampleRate, 44100u);
}

TEST (LufsProcessorState, NoChannelsKeepsTheStateFedWithSilence)
{
    MeterRig rig (48000.0, 512, 2, 63);
    rig.feedSine (-20.0, 1.0);
    ASSERT_TRUE (rig.drain());
    auto* state = rig.processor->ebur128State.load();

    // Zero channels makes resetEBUR128 return 0 and keep the existing state instead of rebuilding
    // it.
    rig.processor->numChannels = 0;
    EXPECT_EQ (rig.processor->resetEBUR128(), 0);
    EXPECT_EQ (rig.processor->ebur128State.load(), state);

    rig.feedSine (-20.0, 1.0);
    ASSERT_TRUE (rig.drain());
    EXPECT_LT (rig.meter->getCurrentMomentaryLevel(), -100.0f) << "the last 400 ms were measured as silence";
    // The peak getter still reports the fed -20 dB sine while the loudness readings see silence.
    EXPECT_NEAR (rig.meter->getCurrentPeak(), -20.0, 0.1);
}

TEST (LufsProcessorGetters, MonoReadsChannelZeroAndFailsTheRightChannel)
{
    MeterRig rig (48000.0, 512, 1, 63);
    // Channel 1 would read 1.0, which is 0 dB. A mono layout never copies it, so the overall peak
    // is channel 0's 0.5, 20·log10(0.5) = -6.02 dB.
    rig.feed (48000, 512, [] (int c, int64_t) { return c == 0 ? 0.5f : 1.0f; });
    ASSERT_TRUE (rig.drain());
    auto& m = *rig.meter;
    EXPECT_NEAR (m.getCurrentPeak(), -6.02, 0.01);
    EXPECT_NEAR (m.getCurrentPeakLeft(), -6.02, 0.01);
    EXPECT_NEAR (m.getCurrentMomentaryPeak(), -6.02, 0.01);
    // Channels beyond the single measured one fail at the -64 floor, whatever index is asked for.
    EXPECT_EQ (m.getCurrentPeakRight(), -64.0);
    EXPECT_EQ (m.getCurrentTruePeakRight(), -64.0);
    EXPECT_EQ (m.getCurrentChannelPeak (5), -64.0);
    // Ring 1 is never written in mono.
    EXPECT_EQ (rig.processor->sampleRings[1].write.load(), 0u);
}

TEST (LufsProcessorGetters, StereoPeaksTakeTheLouderChannelAndFailOutsideTheMode)
{
    MeterRig rig (48000.0, 512, 2, 17);
    // 47 blocks of 0.25 left and -0.5 right, then one block of 0.125 and 0. The overall peak is
    // the larger magnitude, 0.5 (-6.02 dB), and left alone is 0.25 (-12.04 dB). The momentary peak
    // covers only the last 512-sample block: 0.125, or -18.06 dB.
    rig.feed (47 * 512, 512, [] (int c, int64_t) { return c == 0 ? 0.25f : -0.5f; });
    rig.feed (512, 512, [] (int c, int64_t) { return c == 0 ? 0.125f : 0.0f; });
    ASSERT_TRUE (rig.drain());
    auto& m = *rig.meter;
    EXPECT_NEAR (m.getCurrentPeak(), -6.02, 0.01);
    EXPECT_NEAR (m.getCurrentPeakLeft(), -12.04, 0.01);
    EXPECT_NEAR (m.getCurrentPeakRight(), -6.02, 0.01);
    EXPECT_NEAR (m.getCurrentMomentaryPeak(), -18.06, 0.01) << "the last block alone";
    // The right channel's last block is silent, and its peak is floored at -64.
    EXPECT_NEAR (m.getCurrentMomentaryPeakRight(), -64.0, 0.01);
    // Mode 17 holds no true peak, short-term, integrated or range.
    EXPECT_EQ (m.getCurrentTruePeak(), -64.0);
    EXPECT_EQ (m.getCurrentShortTerm(), minusInf);
    EXPECT_EQ (m.getCurrentIntegrated(), minusInf);
    EXPECT_EQ (m.getCurrentRange(), 0.0);
    // Mode 17 still yields a finite momentary loudness.
    EXPECT_TRUE (std::isfinite (m.getCurrentMomentaryLevel()));
}

TEST (LufsProcessorGetters, MaximaHoldUntilAFailedReading)
{
    MeterRig rig (48000.0, 512, 2, 63);
    // Four seconds is long enough for the 3 s short-term window to hold this level alone.
    rig.feedSine (-20.0, 4.0);
    ASSERT_TRUE (rig.drain());
    auto& m = *rig.meter;
    EXPECT_NEAR (m.getCurrentShortTerm(), -20.0, 0.1);
    EXPECT_NEAR (m.getCurrentMomentaryLevel(), -20.0, 0.1);

    rig.feedSine (-25.0, 4.0);
    ASSERT_TRUE (rig.drain());
    EXPECT_NEAR (m.getCurrentShortTerm(), -25.0, 0.1);
    EXPECT_NEAR (m.getCurrentMomentaryLevel(), -25.0, 0.1);
    // The maxima keep the louder -20 reached earlier.
    EXPECT_NEAR (m.shortTermMax, -20.0, 0.1);
    EXPECT_NEAR (m.momentaryMax, -20.0, 0.1);

    // A reading skipped because a rebuild holds the reader flag fails and clears the maxima.
    rig.processor->readerBusy = true;
    EXPECT_EQ (m.getCurrentShortTerm(), minusInf);
    EXPECT_EQ (m.getCurrentMomentaryLevel(), -std::numeric_limits<float>::infinity());
    rig.processor->readerBusy = false;
    EXPECT_EQ (m.shortTermMax, minusInf);
    EXPECT_EQ (m.momentaryMax, minusInf);
    // The skipped reading cleared both maxima, so the next good short-term reading of -25 becomes
    // the new maximum.
    EXPECT_NEAR (m.getCurrentShortTerm(), -25.0, 0.1);
    EXPECT_NEAR (m.shortTermMax, -25.0, 0.1);
}

TEST (LufsProcessorGetters, FailWhenNoViewHoldsTheMeter)
{
    MeterRig rig (48000.0, 512, 2, 63);
    rig.feedSine (-20.0, 1.0);
    ASSERT_TRUE (rig.drain());
    auto* meter = rig.meter.get();
    rig.meter = nullptr; // only the processor holds it now
    EXPECT_EQ (meter->getCurrentPeak(), -64.0);
    EXPECT_EQ (meter->getCurrentIntegrated(), minusInf);
}

TEST (LufsProcessorGetters, AMeterThatOutlivesItsProcessorOnlyFails)
{
    auto rig = std::make_unique<MeterRig> (48000.0, 512, 2, 63);
    rig->feedSine (-20.0, 1.0);
    ASSERT_TRUE (rig->drain());
    LUFSProcessor::LevelMeter::Ptr firstView = rig->meter, secondView = rig->meter;
    ASSERT_NEAR (firstView->getCurrentPeak(), -20.0, 0.1);

    // Destroying the processor clears the meter's processor pointer, and every getter on any
    // reference still held then fails.
    rig.reset();
    EXPECT_EQ (firstView->processor, nullptr);
    expectAllGettersFail (*secondView);
}

TEST (LufsProcessorRings, AFullRingDropsNewAudioUntilARebuildEmptiesIt)
{
    // No device manager: the thread never starts, so nothing drains the rings.
    RecordingListener view (63);
    LUFSProcessor p;
    p.listeners.add (&view);
    p.numChannels = 2;
    p.prepareToPlay (48000.0, 512);
    ASSERT_NE (p.ebur128State.load(), nullptr);
    ASSERT_FALSE (p.isThreadRunning());

    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);
    buffer.setSample (1, 0, 0.5f);
    juce::MidiBuffer midi;
    // 70 blocks of 1000 samples overfill the ring. What does not fit is dropped rather than
    // written over the oldest samples, so the first block's 0.5 stays in slot 0.
    for (int i = 0; i < 70; ++i)
        p.processBlock (buffer, midi);
    for (auto& ring : p.sampleRings)
    {
        EXPECT_EQ (ring.available(), LUFSProcessor::SampleRing::size);
        EXPECT_EQ (ring.samples[0], 0.5f) << "the oldest samples are kept";
    }

    // A rebuild empties every ring, after which a whole 1000-sample block fits again.
    p.resetEBUR128();
    for (auto& ring : p.sampleRings)
        EXPECT_EQ (ring.available(), 0u);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.sampleRings[0].available(), 1000u);
    p.listeners.clear();
}

// The thread drains ring 0 an instant before ring 1: audio arriving then must not fill ring 0 alone.
TEST (LufsProcessorRings, FullRingsDropTheSameSamplesOfBothChannels)
{
    RecordingListener view (63);
    LUFSProcessor p; // no device manager: nothing drains but the test
    p.listeners.add (&view);
    p.numChannels = 2;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 1024);
    buffer.clear();
    juce::MidiBuffer midi;
    // Enough silent 1024-sample blocks to fill ring 0, as the assertion checks.
    for (int i = 0; i < 64; ++i)
        p.processBlock (buffer, midi);
    ASSERT_EQ (p.sampleRings[0].available(), LUFSProcessor::SampleRing::size);

    p.sampleRings[0].read.fetch_add (512); // ring 0's block taken, ring 1's not yet
    // Ring 1 has no room left, so processBlock writes nothing to either ring and both write
    // indexes stay equal.
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.sampleRings[0].write.load(), p.sampleRings[1].write.load());

    p.sampleRings[1].read.fetch_add (512);
    // With 512 slots free in both rings, the block's first 512 samples go into each ring and the
    // rest is dropped, leaving both full.
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.sampleRings[0].write.load(), p.sampleRings[1].write.load());
    EXPECT_EQ (p.sampleRings[0].available(), LUFSProcessor::SampleRing::size);
    p.listeners.clear();
}

// A wake-up measures only when every measured ring holds a block, and ring i always feeds channel i.
TEST (LufsProcessorRings, ABlockInRingOneAloneWaitsForRingZero)
{
    MeterRig rig (48000.0, 512, 2, 17);
    auto& p = *rig.processor;
    lookedAgain (p); // idle: what follows is seen by its next pass
    fillRing (p.sampleRings[1], 512, 0.5f);
    // Ring 1 holds a whole 512-sample block but ring 0 only 100, so the pass must measure nothing
    // and leave ring 1's samples in place.
    fillRing (p.sampleRings[0], 100, 0.25f);
    ASSERT_TRUE (lookedAgain (p));
    EXPECT_EQ (p.sampleRings[1].available(), 512u);
    EXPECT_EQ (rig.meter->getCurrentPeak(), -64.0);

    // 412 more samples complete ring 0's block. Left 0.25 then reads -12.04 dB and right 0.5 reads
    // -6.02 dB, so ring 0 went to channel 0.
    fillRing (p.sampleRings[0], 412, 0.25f);
    p.wakeMeasuringThread();
    ASSERT_TRUE (rig.drain());
    EXPECT_NEAR (rig.meter->getCurrentPeakLeft(), -12.04, 0.01);
    EXPECT_NEAR (rig.meter->getCurrentPeakRight(), -6.02, 0.01);
}

// Notifications coalesce: one wake-up has to catch up with everything that is waiting.
TEST (LufsProcessorRings, OneWakeUpMeasuresEveryWaitingBlock)
{
    MeterRig rig (48000.0, 512, 2, 17);
    auto& p = *rig.processor;
    // Forty blocks are queued before a single wake. Only the last is 0.5 and the rest are 0.125,
    // so the momentary peak reads -6.02 dB only if the pass reached the last block.
    for (int block = 0; block < 40; ++block)
        for (auto& ring : p.sampleRings)
            fillRing (ring, 512, block == 39 ? 0.5f : 0.125f);
    p.wakeMeasuringThread();
    ASSERT_TRUE (rig.drain());
    EXPECT_NEAR (rig.meter->getCurrentMomentaryPeak(), -6.02, 0.01) << "the last block was measured";
}

TEST (LufsProcessorThread, AnExitRequestWakesAnIdleThread)
{
    MeterRig rig (48000.0, 512, 2, 63);
    auto& p = *rig.processor;
    rig.feedSine (-20.0, 0.1);
    ASSERT_TRUE (rig.drain());
    ASSERT_TRUE (lookedAgain (p)); // back in its wait, with nothing waiting
    // No audio wakes it: the exit request alone has to, not the wait's time-out (which would also end
    // it within a second).
    const auto timeOuts = p.measuringTimeOuts.load();
    p.signalThreadShouldExit();
    EXPECT_TRUE (p.waitForThreadToExit (1000));
    EXPECT_EQ (p.measuringTimeOuts.load(), timeOuts) << "the thread ended at its time-out, not at the request";

    // The next rebuild starts it again.
    p.resetEBUR128();
    EXPECT_TRUE (p.isThreadRunning());
    rig.feedSine (-20.0, 1.0);
    ASSERT_TRUE (rig.drain());
    EXPECT_NEAR (rig.meter->getCurrentPeak(), -20.0, 0.1);
}

TEST (LufsProcessorThread, NeedsADeviceManagerAndNeverReadsItAfterStarting)
{
    RecordingListener view (63);
    auto manager = std::make_unique<juce::AudioDeviceManager>();
    LUFSProcessor p;
    p.listeners.add (&view);
    p.numChannels = 2;
    // With no device manager at prepare time the state is built but the thread is not started.
    p.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (p.isThreadRunning());

    p.deviceManager = manager.get();
    p.resetEBUR128();
    EXPECT_TRUE (p.isThreadRunning());
    // The device setup replaces the manager while the thread runs.
    p.deviceManager = nullptr;
    manager.reset();
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
        p.processBlock (buffer, midi);
    // The rings still drain to empty after the manager has been destroyed.
    EXPECT_TRUE (waitFor ([&] { return p.sampleRings[0].available() == 0; }));
    p.listeners.clear();
}

TEST (LufsProcessorThread, ProcessBlockAllocatesNothing)
{
    if (! pravel::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter stands aside in sanitizer builds";
    MeterRig rig (48000.0, 512, 2, 63);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    long allocations = 0;
    {
        // Counts allocations while in scope; 100 blocks of audio fed into the rings must cause
        // none.
        pravel::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 100; ++i)
            rig.processor->processBlock (buffer, midi);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

TEST (LufsProcessorListeners, DestructionTellsEveryListenerFirstToLast)
{
    std::vector<std::string> log;
    RecordingListener a (0, "a", &log), b (0, "b", &log), c (0, "c", &log);
    {
        LUFSProcessor p;
        for (auto* l : { &a, &b, &c })
            p.listeners.add (l);
    }
    // Destruction calls each listener's reset from the first added to the last, the opposite order
    // of platform notices.
    EXPECT_EQ (log, (std::vector<std::string> { "a:reset", "b:reset", "c:reset" }));
}

// Stop, destroy and rebuild while audio flows and getters read: nothing hangs or crashes.
TEST (LufsProcessorThread, SurvivesStopsRebuildsAndDestructionUnderLoad)
{
    juce::AudioDeviceManager manager;
    // Four rounds, each with a fresh processor sharing one device manager.
    for (int round = 0; round < 4; ++round)
    {
        RecordingListener view (63);
        auto processor = std::make_unique<LUFSProcessor>();
        processor->deviceManager = &manager;
        processor->listeners.add (&view);
        processor->numChannels = 2;
        processor->prepareToPlay (48000.0, 256);
        LUFSProcessor::LevelMeter::Ptr meter = processor->levelMeter;

        std::atomic<bool> running { true };
        // Feeds 128-frame sine blocks until told to stop, yielding between blocks so the control
        // steps below interleave with the audio.
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            for (int i = 0; running; ++i)
            {
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < 128; ++s)
                        buffer.setSample (c, s, 0.3f * std::sin (0.05f * (float) (i * 128 + s)));
                processor->processBlock (buffer, midi);
                std::this_thread::yield();
            }
        });

        for (int step = 0; step < 60; ++step)
        {
            meter->getCurrentMomentaryLevel();
            meter->getCurrentShortTerm();
            meter->getCurrentIntegrated();
            meter->getCurrentRange();
            meter->getCurrentTruePeak();
            meter->getCurrentPeakRight();
            // The steps cycle through a rebuild, a stop of the measuring thread, a rebuild with
            // one or two channels, and a prepare that switches the listener's mode between 17 and
            // 63 and the block size between 256 and 512.
            switch (step % 4)
            {
                case 0: processor->resetEBUR128(); break;
                case 1:
                    processor->signalThreadShouldExit();
                    ASSERT_TRUE (processor->waitForThreadToExit (1000));
                    break;
                case 2: processor->numChannels = (step % 8 == 2) ? 1 : 2; processor->resetEBUR128(); break;
                default: view.mode = (step % 8 == 3) ? 17 : 63; processor->prepareToPlay (48000.0, step % 8 == 3 ? 256 : 512); break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        // The audio thread calls processBlock on the processor, so it is joined before the
        // processor is destroyed; afterwards the held meter only fails.
        running = false;
        audio.join();
        processor.reset();
        EXPECT_EQ (meter->getCurrentPeak(), -64.0);
    }
}
} // namespace

// The thread is woken once a few blocks have gathered, and measures each in the order it came: every
// reading is the library's own on the same audio fed block by block, whatever the audio blocks were.
TEST (LufsProcessorThread, ReadingsEqualTheLibraryFedTheSameBlocksThoughTheThreadWakesLessOften)
{
    // The processor measures in 256-frame blocks whatever the audio block is; 64, 256 and 1000 are
    // smaller, equal and uneven sizes.
    constexpr int measuringBlock = 256;
    for (const int audioBlock : { 64, 256, 1000 })
    {
        SCOPED_TRACE ("audio block " + std::to_string (audioBlock));
        loudnesstest::MeterRig rig (48000.0, measuringBlock, 2, 63);
        const auto sample = [] (int c, int64_t i) { return (float) (0.25 * std::sin (0.013 * (double) i * (c + 1)) * (1.0 + 0.5 * std::sin (0.0001 * (double) i))); };
        // 144100 frames: 562 whole blocks of 256 use 143872 of them, leaving 228 in ring 0.
        const int64_t frames = 48000 * 3 + 100; // the last 100 frames make no whole block
        rig.feed (frames, audioBlock, sample);
        ASSERT_TRUE (rig.drain());
        EXPECT_EQ (rig.processor->sampleRings[0].available(), (uint64_t) (frames % measuringBlock));

        // The histogram flag is added here as the processor adds it to its own mode, so integrated
        // loudness and range come from the same method.
        auto* reference = ebur128_init (2, 48000, 63 | EBUR128_MODE_HISTOGRAM);
        ebur128_set_channel (reference, 0, EBUR128_LEFT);
        ebur128_set_channel (reference, 1, EBUR128_RIGHT);
        std::vector<float> interleaved (measuringBlock * 2);
        for (int64_t start = 0; start + measuringBlock <= frames; start += measuringBlock)
        {
            for (int k = 0; k < measuringBlock; ++k)
                for (int c = 0; c < 2; ++c)
                    interleaved[(size_t) (k * 2 + c)] = sample (c, start + k);
            ebur128_add_frames_float (reference, interleaved.data(), measuringBlock);
        }

        double expected = 0.0;
        ebur128_loudness_shortterm (reference, &expected);
        // Exact equality: the same samples in the same blocks and the same order must give the
        // same doubles.
        EXPECT_EQ (rig.meter->getCurrentShortTerm(), expected);
        ebur128_loudness_global (reference, &expected);
        EXPECT_EQ (rig.meter->getCurrentIntegrated(), expected);
        ebur128_loudness_range (reference, &expected);
        EXPECT_EQ (rig.meter->getCurrentRange(), expected);
        double left = 0.0, right = 0.0;
        ebur128_true_peak (reference, 0, &left);
        ebur128_true_peak (reference, 1, &right);
        // The meter's true peak is the louder channel in dB, floored at -64.
        EXPECT_EQ (rig.meter->getCurrentTruePeak(), juce::jmax (-64.0, 20.0 * std::log10 (juce::jmax (left, right))));
        ebur128_prev_sample_peak (reference, 1, &right);
        // The momentary peak is the library's sample peak of the previous block, here for the
        // right channel.
        EXPECT_EQ (rig.meter->getCurrentMomentaryPeakRight(), juce::jmax (-64.0, 20.0 * std::log10 (right)));
        ebur128_destroy (&reference);
        rig.processor->listeners.clear();
    }
}

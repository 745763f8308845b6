// The side-chain gate: when it opens, how long it holds, its state blob and its layouts.
#include "ProcessorTestHelpers.h"
#include "engine/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using pravel::test::runBlocks;

using pravel::test::rate;

namespace
{
// One block size for every fixture run, so the long runs below cross many block edges and the
// gate's state must carry over from one processBlock call to the next.
constexpr int blockSize = 512;

// Each test gets a NoiseGate that is prepared at the shared test rate and blockSize before it
// starts; a test that changes the bus layout has to call prepare again.
struct GateFixture : ::testing::Test
{
    void SetUp() override { pravel::test::prepare (gate, rate, blockSize); }

    // Parameter 0 is the threshold and parameter 1 is alpha, both written as normalised values
    // through the host path, so the gate sees exactly what a host write would give it.
    void setParameters (float threshold, float alpha)
    {
        gate.getParameters()[0]->setValueNotifyingHost (threshold);
        gate.getParameters()[1]->setValueNotifyingHost (alpha);
    }

    // Main pair carries 1.0 throughout; the side chain carries `key(sample)` on both channels.
    // Returns, per sample of the run, whether the main signal came through.
    std::vector<bool> run (int total, const std::function<float (int)>& key, int channels = 4)
    {
        // One flag per sample of the whole run, indexed by run position and filled block by block
        // by the check callback.
        std::vector<bool> passed ((size_t) total);
        runBlocks (gate, channels, total, blockSize,
                   [&] (auto& buffer, auto&, int first)
                   {
                       for (int i = 0; i < buffer.getNumSamples(); ++i)
                       {
                           // The main pair is a constant 1.0, so each output sample is either the
                           // passed signal or silence and nothing in between.
                           buffer.setSample (0, i, 1.0f);
                           buffer.setSample (1, i, 1.0f);

                           // Channels from 2 upward are the side chain; with channels = 2 this
                           // loop writes nothing and the gate receives no key at all.
                           for (int c = 2; c < buffer.getNumChannels(); ++c)
                               buffer.setSample (c, i, key (first + i));
                       }
                   },
                   [&] (const auto& buffer, const auto&, int first)
                   {
                       for (int i = 0; i < buffer.getNumSamples(); ++i)
                       {
                           const auto left = buffer.getSample (0, i);
                           // Both main channels must be gated alike, and the gate must switch with
                           // no fade: every sample is exactly 0 or 1, which is what lets one flag
                           // per sample describe the output.
                           EXPECT_EQ (left, buffer.getSample (1, i));
                           EXPECT_TRUE (left == 0.0f || left == 1.0f) << "sample " << first + i;
                           passed[(size_t) (first + i)] = left == 1.0f;
                       }
                   });
        return passed;
    }

    // Returns the index of the first open sample at or after `from`, or -1 when the gate stays
    // shut to the end of the run.
    static int firstPassing (const std::vector<bool>& passed, int from = 0)
    {
        for (auto i = (size_t) from; i < passed.size(); ++i)
            if (passed[i])
                return (int) i;
        return -1;
    }

    // Returns the first shut sample at or after `from`, or -1 if the gate is still open at the
    // end; it is used to measure how long an opening holds.
    static int firstClosed (const std::vector<bool>& passed, int from)
    {
        for (auto i = (size_t) from; i < passed.size(); ++i)
            if (! passed[i])
                return (int) i;
        return -1;
    }

    NoiseGate gate;
};
} // namespace

TEST_F (GateFixture, ClosedFromTheFirstSampleWithSilentKeyAndDefaults)
{
    // Normalised defaults are a threshold of 0.5 and an alpha of 0.8; a silent key never reaches
    // 0.5, so none of the 2048 samples (four blocks) pass.
    EXPECT_FLOAT_EQ (pravel::test::normalisedValue (gate, 0), 0.5f);
    EXPECT_FLOAT_EQ (pravel::test::normalisedValue (gate, 1), 0.8f);

    const auto passed = run (2048, [] (int) { return 0.0f; });
    EXPECT_EQ (firstPassing (passed), -1);
}

TEST_F (GateFixture, OpensOnTheKeyAndHoldsExactlyOneSecond)
{
    // Without smoothing the level is the key itself: one spike at 1000 opens the gate there,
    // and it holds for 48000 samples in all (the spike's own included), across block edges.
    setParameters (0.5f, 0.0f);
    // With 512-sample blocks the spike falls in block 1 at offset 488, and the expected closing
    // sample 49000 falls in block 95 at offset 360 (95 × 512 = 48640), so the hold count has to
    // survive 94 block boundaries.
    const auto passed = run (60000, [] (int s) { return s == 1000 ? 1.0f : 0.0f; });

    EXPECT_EQ (firstPassing (passed), 1000);
    // 48000 samples is one second at the test rate of 48000 Hz.
    EXPECT_EQ (firstClosed (passed, 1000), 1000 + 48000);
    // Once the hold runs out the gate must not reopen, because the key stays at zero.
    EXPECT_EQ (firstPassing (passed, 1000 + 48000), -1);
}

TEST_F (GateFixture, SmoothedKeyOpensOnTheFourthSampleAtDefaultAlpha)
{
    // level = 1 - 0.8^n: 0.488 after three samples, 0.590 after four.
    const auto passed = run (blockSize, [] (int) { return 1.0f; });
    // Index 3 is the fourth sample, the first whose smoothed level is at or above the default
    // threshold of 0.5.
    EXPECT_EQ (firstPassing (passed), 3);
}

TEST_F (GateFixture, ThresholdZeroAndSignedKeys)
{
    struct Case
    {
        const char* what;
        float threshold;
        float left, right;
        bool opens;
    };

    // The key level is the mean of the two side channels: 1 and -1 give 0, which is below 0.5; 1
    // and 0 give 0.5, which reaches 0.5 but not 0.6. A silent key opening the gate at threshold 0
    // shows that equality counts as reaching.
    const Case cases[] = {
        { "silent key reaches threshold 0", 0.0f, 0.0f, 0.0f, true },
        { "negative key never reaches threshold 0", 0.0f, -0.5f, -0.5f, false },
        { "opposite channels average to zero", 0.5f, 1.0f, -1.0f, false },
        { "one loud channel of two is half the key", 0.5f, 1.0f, 0.0f, true },
        { "one loud channel of two misses 0.6", 0.6f, 1.0f, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh gate, so a hold left over from an earlier case cannot keep this
        // one open.
        NoiseGate fresh;
        pravel::test::prepare (fresh, rate, blockSize);
        fresh.getParameters()[0]->setValueNotifyingHost (c.threshold);
        fresh.getParameters()[1]->setValueNotifyingHost (0.0f);

        juce::AudioBuffer<float> buffer (4, 64);
        juce::MidiBuffer midi;
        for (int i = 0; i < 64; ++i)
        {
            buffer.setSample (0, i, 1.0f);
            buffer.setSample (1, i, 1.0f);
            buffer.setSample (2, i, c.left);
            buffer.setSample (3, i, c.right);
        }
        // This is a single 64-sample block with alpha 0, so the level equals the key from the
        // first sample, and sample 63 is read well after the level has settled.
        fresh.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getSample (0, 63) == 1.0f, c.opens) << c.what;
    }
}

TEST_F (GateFixture, WithoutSideChainChannelsTheKeyIsSilence)
{
    // A disabled side chain has no channels to average: the key counts as silence, so the gate
    // stays shut at threshold 0.5, opens at threshold 0, and the smoothed level is not poisoned
    // for when the side chain comes back.
    auto layout = gate.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (gate.setBusesLayout (layout));
    ASSERT_EQ (gate.getTotalNumInputChannels(), 2);
    // The layout change needs a fresh prepare before processing, as it would in a host.
    pravel::test::prepare (gate, rate, blockSize);

    EXPECT_EQ (firstPassing (run (4096, [] (int) { return 0.0f; }, 2)), -1);

    setParameters (0.0f, 0.8f);
    // Threshold 0 lets the silent key open the gate on the very first sample.
    EXPECT_EQ (firstPassing (run (64, [] (int) { return 0.0f; }, 2)), 0);

    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (gate.setBusesLayout (layout));
    pravel::test::prepare (gate, rate, blockSize);
    setParameters (0.5f, 0.0f);
    // The threshold-0 run opened the gate less than a second earlier, so its hold would still be
    // running. A first opening at exactly 100 shows that the renewed prepare dropped that hold and
    // that the key is again read from the restored side channels.
    EXPECT_EQ (firstPassing (run (blockSize, [] (int s) { return s >= 100 ? 1.0f : 0.0f; })), 100);
}

TEST_F (GateFixture, BufferNarrowerThanTheLayoutTouchesOnlyItsChannels)
{
    // Hosts may hand over fewer channels than the buses declare: no side chain then.
    setParameters (0.0f, 0.0f);
    // A one-channel buffer, narrower than any layout the gate accepts.
    juce::AudioBuffer<float> buffer (1, 32);
    juce::MidiBuffer midi;
    for (int i = 0; i < 32; ++i)
        buffer.setSample (0, i, 0.25f);
    gate.processBlock (buffer, midi);
    // 0.25 coming out unchanged shows that the gate passes the main signal itself rather than
    // writing a fixed value, and that the missing key counts as silence, which opens the gate at
    // threshold 0.
    EXPECT_EQ (buffer.getSample (0, 31), 0.25f);
}

TEST (NoiseGateState, EightLittleEndianBytesAndShortRestores)
{
    NoiseGate gate;
    gate.getParameters()[0]->setValueNotifyingHost (0.25f);
    gate.getParameters()[1]->setValueNotifyingHost (0.9f);

    juce::MemoryBlock state;
    gate.getStateInformation (state);
    // The blob is compared byte for byte with this fixed table; the half-blob restore below shows
    // that the first four bytes belong to parameter 0.
    const unsigned char expected[] = { 0x00, 0x00, 0x80, 0x3e, 0x66, 0x66, 0x66, 0x3f };
    ASSERT_EQ (state.getSize(), sizeof (expected));
    EXPECT_EQ (std::memcmp (state.getData(), expected, sizeof (expected)), 0);

    NoiseGate restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (pravel::test::normalisedValue (restored, 0), 0.25f);
    EXPECT_FLOAT_EQ (pravel::test::normalisedValue (restored, 1), 0.9f);

    // Values past the end of the data read as 0.
    NoiseGate half;
    // Only the first four bytes are given: parameter 0 is restored and parameter 1 falls to 0.
    half.setStateInformation (state.getData(), 4);
    EXPECT_FLOAT_EQ (pravel::test::normalisedValue (half, 0), 0.25f);
    EXPECT_FLOAT_EQ (pravel::test::normalisedValue (half, 1), 0.0f);

    NoiseGate empty;
    // The fresh gate's defaults of 0.5 and 0.8 both become 0, so even an empty blob overwrites the
    // parameters instead of leaving them as they were.
    empty.setStateInformation (nullptr, 0);
    EXPECT_FLOAT_EQ (pravel::test::normalisedValue (empty, 0), 0.0f);
    EXPECT_FLOAT_EQ (pravel::test::normalisedValue (empty, 1), 0.0f);
}

TEST (NoiseGateLayouts, MainPairMustMatchAndSideChainMayBeAnything)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* what;
        Set mainIn, out, side;
        bool supported;
    };

    // The main input must equal the output; the side chain may be stereo, mono or disabled.
    const Case cases[] = {
        { "stereo with stereo key", Set::stereo(), Set::stereo(), Set::stereo(), true },
        { "mono with disabled key", Set::mono(), Set::mono(), Set::disabled(), true },
        { "stereo with mono key", Set::stereo(), Set::stereo(), Set::mono(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), Set::stereo(), false },
        { "disabled main input", Set::disabled(), Set::disabled(), Set::stereo(), false },
    };

    NoiseGate gate;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.mainIn);
        layout.inputBuses.add (c.side);
        layout.outputBuses.add (c.out);
        // A single gate instance answers every case, so the answer must depend only on the layout
        // passed in.
        EXPECT_EQ (gate.isBusesLayoutSupported (layout), c.supported) << c.what;
    }

    // A layout without any input bus counts as a disabled main input.
    juce::AudioProcessor::BusesLayout noInputs;
    noInputs.outputBuses.add (Set::stereo());
    EXPECT_FALSE (gate.isBusesLayoutSupported (noInputs));
}

TEST (NoiseGateBasics, NamesProgramsAndEditor)
{
    NoiseGate gate;
    EXPECT_EQ (gate.getName(), "NoiseGate");
    // Program index 3 lies past the single program, yet it still gets a name.
    EXPECT_EQ (gate.getProgramName (3), "None");
    EXPECT_EQ (gate.getNumPrograms(), 1);
    EXPECT_EQ (gate.getBusCount (true), 2);
    EXPECT_EQ (gate.getBus (true, 1)->getName(), "Sidechain");
    // 32 is the maximum name length requested.
    EXPECT_EQ (gate.getParameters()[0]->getName (32), "Threshold");

    // createEditor hands over ownership, so the unique_ptr deletes the editor at the end of the
    // test.
    std::unique_ptr<juce::AudioProcessorEditor> editor (gate.createEditor());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
}

// The processor with the real suppressor: reference cases through its framing, what the
// attenuation does to noise and speech, other rates, layouts, programs and saved state.
#include "AllocationCounter.h"
#include "LumaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lumacetest;

namespace
{
// The reference files hold samples at 16-bit scale. They are divided by this value going into the
// processor and multiplied by it coming out.
constexpr float fullScale = 32767.0f;

// Runs a mono signal at the 16-bit scale through both channels in blocks; returns channel 0 and 1
// at the same scale.
std::pair<std::vector<float>, std::vector<float>> runStereo (rnnoiseProcessor& processor, const std::vector<float>& signal,
                                                            int blockSize)
{
    // The same signal goes into both channels. The last block is shorter when the length is not a
    // multiple of blockSize.
    std::vector<float> left, right;
    juce::MidiBuffer midi;
    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
        juce::AudioBuffer<float> buffer (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, signal[start + (size_t) i] / fullScale);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            left.push_back (buffer.getSample (0, i) * fullScale);
            right.push_back (buffer.getSample (1, i) * fullScale);
        }
    }
    return { left, right };
}

// Sum of squares over the half-open range [from, to).
double energy (const std::vector<float>& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) s[i] * s[i];
    return sum;
}

// Converts a power ratio to decibels: a ratio of 1,000,000 gives 60 dB.
double decibels (double ratio) { return 10.0 * std::log10 (ratio); }
} // namespace

// Each output channel must match the stored reference with a signal-to-error ratio of at least 60
// dB, meaning error energy at most a millionth of signal energy. No single sample may differ by
// more than 8 at 16-bit scale.
TEST (LumaceProcessor, FramesOf480ReproduceTheLibrarysReferenceCases)
{
    struct Row
    {
        const char* name;
        const char* input;
        int model;
        float attenuation;
        double rate;
    };
    const Row rows[] = {
        { "c01", "speech_white_48k", 0, 0.1f, 48000.0 },
        { "c03", "speech_pink_48k", 2, 1.0f, 48000.0 },
        { "c07", "speech_white_44k", 0, 1.0f, 44100.0 },
        { "c09", "speech_pink_48k", 1, 0.1f, 48000.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto input = readFloats (std::string ("inputs/") + row.input + ".f32");
        const auto expected = readFloats (std::string ("expected/") + row.name + ".out.f32");
        ASSERT_FALSE (input.empty());
        ASSERT_EQ (input.size(), expected.size());

        rnnoiseProcessor processor;
        setValue (processor, "models", (float) row.model);
        setValue (processor, "attenuation", row.attenuation);
        processor.prepareToPlay (row.rate, 480);
        const auto [left, right] = runStereo (processor, input, 480);

        // Both channels received the same input, so both are held to the same expected output.
        for (const auto* output : { &left, &right })
        {
            double signal = 0.0, error = 0.0, largest = 0.0;
            for (size_t i = 0; i < expected.size(); ++i)
            {
                const double d = (double) (*output)[i] - expected[i];
                signal += (double) expected[i] * expected[i];
                error += d * d;
                largest = std::max (largest, std::abs (d));
            }
            EXPECT_GE (decibels (signal / error), 60.0);
            EXPECT_LE (largest, 8.0);
        }
    }
}

TEST (LumaceProcessor, AttenuationQuietsTheNoiseAndKeepsTheSpeech)
{
    // White noise alone for the first half second, then speech at 5 dB above it.
    const auto input = readFloats ("inputs/speech_white_48k.f32");
    ASSERT_EQ (input.size(), 192000u);
    // At 48 kHz, 24000 samples is 0.5 s of noise only. The speech region then runs 153600 samples,
    // 3.2 s, leaving the tail of the file unmeasured.
    const size_t noiseEnd = 24000, speechEnd = 24000 + 153600;

    struct Row
    {
        int model;
        double leastNoiseReduction; // dB, attenuation 0.1 against 1
    };
    // Models 1 and 2 must cut the noise by at least 10 dB at attenuation 0.1. Model 0 need only
    // cut it by 0.5 dB.
    const Row rows[] = { { 0, 0.5 }, { 1, 10.0 }, { 2, 10.0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.model);
        // Each attenuation runs in a fresh processor, so neither run inherits state from the
        // other.
        auto run = [&] (float attenuation)
        {
            rnnoiseProcessor processor;
            setValue (processor, "models", (float) row.model);
            setValue (processor, "attenuation", attenuation);
            processor.prepareToPlay (48000.0, 256);
            return runStereo (processor, input, 256).first;
        };
        const auto open = run (1.0f);
        const auto limited = run (0.1f);
        // Skip the first 100 ms, while the network settles.
        EXPECT_GE (decibels (energy (open, 4800, noiseEnd) / energy (limited, 4800, noiseEnd)), row.leastNoiseReduction);
        // Limiting attenuation may move the speech region's energy by no more than 3 dB either
        // way.
        EXPECT_NEAR (decibels (energy (limited, noiseEnd, speechEnd) / energy (open, noiseEnd, speechEnd)), 0.0, 3.0);
        // Attenuation 1 still filters (high pass, pitch filter, top bins) but keeps the level.
        EXPECT_NEAR (decibels (energy (open, 0, input.size()) / energy (input, 0, input.size())), 0.0, 1.0);
    }
}

// Model 2 at 44.1 kHz in 441-sample blocks. Both channels receive the same input and must come out
// identical. The output energy must exceed 1% of the input's, both measured at 16-bit scale.
TEST (LumaceProcessor, A44kRunStaysFiniteAndAudible)
{
    const auto input = readFloats ("inputs/speech_white_44k.f32");
    ASSERT_FALSE (input.empty());
    rnnoiseProcessor processor;
    setValue (processor, "models", 2.0f);
    processor.prepareToPlay (44100.0, 441);
    const auto [left, right] = runStereo (processor, input, 441);
    for (float s : left)
        ASSERT_TRUE (std::isfinite (s));
    EXPECT_EQ (left, right);
    EXPECT_GT (energy (left, 0, left.size()), 0.01 * energy (input, 0, input.size()));
}

TEST (LumaceProcessor, ProcessingABlockAllocatesNothing)
{
    // The check needs counting of allocations, which some builds do not provide; there the test is
    // skipped instead of failing.
    if (! pravel::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    rnnoiseProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // A fixed seed gives the same noise on every run, and the 40 blocks of 256 cross many frame
    // boundaries.
    juce::Random random (3);
    long allocations = 0;
    {
        pravel::test::ScopedAllocationCounter counter;
        for (int block = 0; block < 40; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.1f * (random.nextFloat() - 0.5f));
            processor.processBlock (buffer, midi);
        }
        // Only allocations made while the counter is alive are counted, so building the buffer and
        // processor above does not count.
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

TEST (LumaceProcessor, OnlyEqualMonoOrStereoLayoutsAreAccepted)
{
    using Set = juce::AudioChannelSet;
    struct Row
    {
        const char* what;
        Set in, out;
        bool accepted;
    };
    const Row rows[] = {
        { "mono", Set::mono(), Set::mono(), true },
        { "stereo", Set::stereo(), Set::stereo(), true },
        // Only two channels have FIFOs and states: a third would read and write past them.
        { "5.1", Set::create5point1(), Set::create5point1(), false },
        { "7.1", Set::create7point1(), Set::create7point1(), false },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "empty", Set::disabled(), Set::disabled(), false },
    };
    // One processor judges every layout, so each answer depends on the layout alone and not on an
    // earlier one.
    rnnoiseProcessor processor;
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), row.accepted) << row.what;
    }
    juce::AudioProcessor::BusesLayout missing;
    // A layout with no buses at all is refused as well.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (missing));
}

// Parameters appear in the order rate, attenuation, models, with defaults 100, 0.1 and 0. Any
// program index, even one past the single program, is named "None". The main input bus starts at
// two channels.
TEST (LumaceProcessor, WhatTheHostSees)
{
    rnnoiseProcessor processor;
    EXPECT_EQ (processor.getName(), "Voice Lumace");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "None");
    EXPECT_EQ (processor.getProgramName (7), "None");
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_TRUE (processor.hasEditor());
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 3);
    const char* ids[] = { "rate", "attenuation", "models" };
    const float defaults[] = { 100.0f, 0.1f, 0.0f };
    for (int i = 0; i < 3; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, ids[i]);
        EXPECT_FLOAT_EQ (valueOf (processor, ids[i]), defaults[i]);
    }
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
}

// The root tag is matched without regard to letter case. A different root or unreadable bytes
// leave the defaults and are reported as refused. An empty block also leaves the defaults but is
// not reported as refused.
TEST (LumaceProcessor, SavedStateRestoresExactlyAndForeignStateChangesNothing)
{
    rnnoiseProcessor source;
    setValue (source, "rate", 150.0f);
    setValue (source, "attenuation", 0.5f);
    setValue (source, "models", 2.0f);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VocalLumace");

    auto blockWithRoot = [&] (const juce::String& tag)
    {
        // Only the root tag changes; the copy keeps every saved value, so a refusal can come from
        // the tag alone.
        auto copy = *xml;
        copy.setTagName (tag);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (copy, block);
        return block;
    };
    struct Row
    {
        const char* what;
        juce::MemoryBlock block;
        bool restores;
        bool refused; // said to the session, which then keeps the text it read
    };
    // 18 is the length of the text, so the block holds exactly those bytes.
    const juce::MemoryBlock garbage ("not a state at all", 18);
    const Row rows[] = {
        { "as saved", saved, true, false },
        { "root in other letter case", blockWithRoot ("vocallumace"), true, false },
        { "another root", blockWithRoot ("VoiceChain"), false, true },
        { "garbage", garbage, false, true },
        { "empty", juce::MemoryBlock(), false, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        rnnoiseProcessor target;
        target.setStateInformation (row.block.getData(), (int) row.block.getSize());
        EXPECT_EQ (valueOf (target, "rate"), row.restores ? 150.0f : 100.0f);
        EXPECT_EQ (valueOf (target, "attenuation"), row.restores ? 0.5f : 0.1f);
        EXPECT_EQ (valueOf (target, "models"), row.restores ? 2.0f : 0.0f);
        EXPECT_EQ (target.lastStateBlockRefused(), row.refused);
    }
}

namespace
{
// Runs a stereo signal (at full scale 1) through the processor in blocks; returns the output.
juce::AudioBuffer<float> runBlocks (rnnoiseProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    // The copy is processed in place through views that point into its memory, so each block's
    // result lands in the returned buffer. Both input and output are assumed to have two channels.
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, output.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
    return output;
}

juce::AudioBuffer<float> speechOnBothSides()
{
    // The 16-bit-scale speech file is scaled to ±1 and written to both channels.
    const auto speech = readFloats ("inputs/speech_white_48k.f32");
    juce::AudioBuffer<float> buffer (2, (int) speech.size());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, speech[(size_t) i] / fullScale);
    return buffer;
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (LumaceProcessor, NonFiniteInputIsTakenAsSilenceSoTheNextCleanBlockPlaysAsAfterSilence)
{
    const auto input = speechOnBothSides();
    // At least 40 frames are needed so that broken block 20 (samples 10240 to 10751) and block 22,
    // checked below, both exist.
    ASSERT_GT (input.getNumSamples(), 40 * 480);
    constexpr int block = 512, broken = 20; // the block that carries the bad sample
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        float value;
        int channel, sample;
    };
    // The cases cover NaN, +infinity and -infinity at the first, middle and last sample of the
    // block, on both channels.
    const Case cases[] = { { nan, 0, 0 }, { inf, 1, block / 2 }, { -inf, 0, block - 1 }, { nan, 1, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " in channel " + juce::String (c.channel));
        // The same run with that channel's block silent is what the broken run must give.
        auto withBadSample = input, withSilence = input;
        withBadSample.setSample (c.channel, broken * block + c.sample, c.value);
        // The twin run clears the whole 512-sample block on the hit channel, not just the one
        // sample.
        withSilence.clear (c.channel, broken * block, block);

        rnnoiseProcessor hit, twin;
        for (auto* p : { &hit, &twin })
            p->prepareToPlay (48000.0, block);
        const auto out = runBlocks (hit, withBadSample, block);
        const auto expected = runBlocks (twin, withSilence, block);
        EXPECT_TRUE (allFinite (out));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
        // Two blocks later the hit channel carries sound again, so its state still works.
        EXPECT_GT (out.getMagnitude (c.channel, (broken + 2) * block, block), 0.0f);
    }
}

TEST (LumaceProcessor, FiniteInputFarBeyondFullScaleNeverLeavesAStateBroken)
{
    auto input = speechOnBothSides();
    constexpr int block = 480, loud = 20;
    for (int i = 0; i < block; ++i)
        input.setSample (0, loud * block + i, 1.0e30f * (i % 2 == 0 ? 1.0f : -1.0f));

    rnnoiseProcessor processor;
    processor.prepareToPlay (48000.0, block);
    const auto out = runBlocks (processor, input, block);
    EXPECT_TRUE (allFinite (out));
    // The speech after it comes through again.
    EXPECT_GT (out.getMagnitude (0, (loud + 2) * block, 10 * block), 0.001f);
}

TEST (LumaceProcessor, AFrameTheSuppressorReturnsNotFiniteIsSilenceAndOnlyThatStateStartsAgain)
{
    // The stand-in returns NaN for a frame whose first sample is at 1e20 or above, as an overflow
    // inside the suppressor would.
    RecordingLibrary::reset();
    rnnoiseProcessor processor (RecordingLibrary::functions);
    processor.prepareToPlay (48000.0, 480);
    juce::MidiBuffer midi;
    // Only channel 1's first sample changes. The middle pass puts it far above the 1e20 trigger,
    // while every other sample stays at 0.25.
    for (const auto first : { 0.25f, 1.0e30f / fullScale, 0.25f })
    {
        juce::AudioBuffer<float> buffer (2, 480);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 480);
        buffer.setSample (1, 0, first);
        processor.processBlock (buffer, midi);
        const auto overflowed = first != 0.25f;
        // Frames come back unchanged, and 480-sample blocks have no delay, so a passing frame
        // reads 0.25. The frame that overflowed is silent on channel 1 only; channel 0 keeps 0.25.
        EXPECT_NEAR (buffer.getMagnitude (1, 0, 480), overflowed ? 0.0f : 0.25f, 1.0e-6f);
        EXPECT_NEAR (buffer.getSample (0, 100), 0.25f, 1.0e-6f);
    }
    // Channel 1 runs on slot 0 of the first model's pair: state 0, reset once.
    const auto resets = RecordingLibrary::callsOf (Call::reset);
    // Only the state of the channel that overflowed is reset, and only once; channel 0's state, 1,
    // keeps running.
    ASSERT_EQ (resets.size(), 1u);
    EXPECT_EQ (resets[0].state, 0);
}

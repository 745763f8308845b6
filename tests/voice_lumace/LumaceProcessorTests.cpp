// The processor with the real suppressor: reference cases through its framing, what the
// attenuation does to noise and speech, other rates, layouts, programs and saved state.
#include "AllocationCounter.h"
#include "LumaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumacetest;

namespace
{
constexpr float fullScale = 32767.0f;

// Runs a mono signal at the 16-bit scale through both channels in blocks; returns channel 0 and 1
// at the same scale.
std::pair<std::vector<float>, std::vector<float>> runStereo (rnnoiseProcessor& processor, const std::vector<float>& signal,
                                                            int blockSize)
{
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

double energy (const std::vector<float>& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) s[i] * s[i];
    return sum;
}

double decibels (double ratio) { return 10.0 * std::log10 (ratio); }
} // namespace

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
    const size_t noiseEnd = 24000, speechEnd = 24000 + 153600;

    struct Row
    {
        int model;
        double leastNoiseReduction; // dB, attenuation 0.1 against 1
    };
    const Row rows[] = { { 0, 0.5 }, { 1, 10.0 }, { 2, 10.0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.model);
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
        EXPECT_NEAR (decibels (energy (limited, noiseEnd, speechEnd) / energy (open, noiseEnd, speechEnd)), 0.0, 3.0);
        // Attenuation 1 still filters (high pass, pitch filter, top bins) but keeps the level.
        EXPECT_NEAR (decibels (energy (open, 0, input.size()) / energy (input, 0, input.size())), 0.0, 1.0);
    }
}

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
    if (! pravel::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    rnnoiseProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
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
    rnnoiseProcessor processor;
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), row.accepted) << row.what;
    }
    juce::AudioProcessor::BusesLayout missing;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (missing));
}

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
    };
    const juce::MemoryBlock garbage ("not a state at all", 18);
    const Row rows[] = {
        { "as saved", saved, true },
        { "root in other letter case", blockWithRoot ("vocallumace"), true },
        { "another root", blockWithRoot ("VoiceChain"), false },
        { "garbage", garbage, false },
        { "empty", juce::MemoryBlock(), false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        rnnoiseProcessor target;
        target.setStateInformation (row.block.getData(), (int) row.block.getSize());
        EXPECT_EQ (valueOf (target, "rate"), row.restores ? 150.0f : 100.0f);
        EXPECT_EQ (valueOf (target, "attenuation"), row.restores ? 0.5f : 0.1f);
        EXPECT_EQ (valueOf (target, "models"), row.restores ? 2.0f : 0.0f);
    }
}

// The voice chain on real buffers: transparency, panning, the band splitters, gain ramps, layouts,
// state and the real-time rules.
#include "AllocationCounter.h"
#include "TresselTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace tresseltest;

namespace
{
void prepare (MultiEffects1Processor& processor, double rate = sampleRate, int block = blockSize)
{
    // Records rate and block size on the processor before prepareToPlay, in the order a host calls
    // them; tests call this after setting parameters, so the prepared chain starts from those
    // values.
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
}

// Averaged power spectrum of one channel (Hann-windowed frames of 2^order samples).
std::vector<double> powerSpectrum (const juce::AudioBuffer<float>& buffer, int channel, int order = 10)
{
    // Order 10 gives frames of 1024 samples with a hop of half a frame; 4096 samples, for example,
    // give frames starting at 0, 512, … 3072, seven in all.
    juce::dsp::FFT fft (order);
    const int size = fft.getSize();
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    // Only the first size/2 bins are kept, the positive frequencies; the frame holds twice the FFT
    // size because performFrequencyOnlyForwardTransform needs that much room.
    std::vector<double> power ((size_t) size / 2, 0.0);
    std::vector<float> frame ((size_t) size * 2);

    for (int start = 0; start + size <= buffer.getNumSamples(); start += size / 2)
    {
        // The previous transform filled the whole frame, so the upper half is cleared before the
        // next frame is copied into the lower half.
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy_n (buffer.getReadPointer (channel, start), size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), (size_t) size);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        // Squared magnitudes are summed, not divided by the frame count; input and output have the
        // same count, so it cancels in decibelsBetween.
        for (size_t bin = 0; bin < power.size(); ++bin)
            power[bin] += (double) frame[bin] * frame[bin];
    }
    return power;
}

// Summed power over bins [from, to) of out against in, as 10·log10 of the ratio: an output at
// twice the amplitude has four times the power, about 6.02 dB. An input band whose power sums to
// zero makes the result infinite or NaN.
double decibelsBetween (const std::vector<double>& out, const std::vector<double>& in, size_t from, size_t to)
{
    double a = 0.0, b = 0.0;
    for (size_t bin = from; bin < to; ++bin)
    {
        a += out[bin];
        b += in[bin];
    }
    return 10.0 * std::log10 (a / b);
}
} // namespace

// A program index out of range, such as 5, still reports "None", as index 0 does.
TEST (TresselProcessor, HostView)
{
    Processor processor;
    EXPECT_EQ (processor.getName(), "Voice Tressel");
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "In");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "None");
    EXPECT_EQ (processor.getProgramName (5), "None");
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}

TEST (TresselProcessor, OnlyOneStereoInputAndOneStereoOutputBusAreAccepted)
{
    using Set = juce::AudioChannelSet;
    const auto layout = [] (juce::Array<Set> in, juce::Array<Set> out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses = in;
        l.outputBuses = out;
        return l;
    };
    // Each case is a label, a layout and whether it is accepted; only the single stereo-in,
    // stereo-out pair is.
    const std::tuple<const char*, juce::AudioProcessor::BusesLayout, bool> cases[] = {
        { "stereo", layout ({ Set::stereo() }, { Set::stereo() }), true },
        { "mono", layout ({ Set::mono() }, { Set::mono() }), false },
        { "stereo with side chain", layout ({ Set::stereo(), Set::stereo() }, { Set::stereo() }), false },
        { "stereo to mono", layout ({ Set::stereo() }, { Set::mono() }), false },
        { "no input", layout ({}, { Set::stereo() }), false },
    };

    Processor processor;
    for (const auto& [name, busesLayout, accepted] : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (busesLayout), accepted) << name;

    // cases[1] is the mono layout; refusing it must leave the two-channel layout in place.
    EXPECT_FALSE (processor.setBusesLayout (std::get<1> (cases[1])));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
}

TEST (TresselProcessor, WithEveryStageOffAndTheGainsAtZeroTheOutputIsTheInput)
{
    Processor processor;
    setTransparent (processor);
    prepare (processor);
    settle (processor);

    const auto input = noise (4096);
    // Exact equality: every sample must come back bit for bit, not just close.
    EXPECT_EQ (maxDifference (process (processor, input), input), 0.0f);
}

TEST (TresselProcessor, LinearPanDoublesOneSideAndSilencesTheOther)
{
    // Pan, then left and right gain: the rule is linear, so full left doubles the left side and
    // silences the right, and centre leaves both at unity.
    const std::tuple<float, float, float> cases[] = { { -100.0f, 2.0f, 0.0f }, { 0.0f, 1.0f, 1.0f }, { 100.0f, 0.0f, 2.0f } };

    for (const auto& [pan, leftGain, rightGain] : cases)
    {
        Processor processor;
        setTransparent (processor);
        setValue (processor, "pan", pan);
        prepare (processor);
        settle (processor);

        const auto output = process (processor, constant (1024, 0.25f, 0.125f));
        // Sample 1000 is read so the check lies well past the start of the block; with pan -100
        // the left reads 0.5 and the right 0.
        EXPECT_FLOAT_EQ (output.getSample (0, 1000), 0.25f * leftGain) << "pan " << pan;
        EXPECT_FLOAT_EQ (output.getSample (1, 1000), 0.125f * rightGain) << "pan " << pan;
    }
}

TEST (TresselProcessor, SplitterAtZeroDecibelsKeepsTheMagnitudeSpectrumAndItsBandGainsShapeIt)
{
    // Bottom band gain, then the level change expected below and above the cut-off.
    const std::tuple<float, double, double> cases[] = { { 0.0f, 0.0, 0.0 }, { 6.0f, 6.0, 0.0 } };

    for (const auto& [bottom, belowDb, aboveDb] : cases)
    {
        Processor processor;
        setTransparent (processor);
        setValue (processor, "multiBand1Enabled", 1.0f);
        setValue (processor, "multiBand1Freq", 2000.0f);
        setValue (processor, "multiBand1LowVolume", bottom);
        setValue (processor, "multiBand1HighVolume", 0.0f);
        prepare (processor);
        settle (processor);

        // 65536 samples give 127 half-overlapped frames of 1024, enough averaging for the 0.5 dB
        // tolerance.
        const auto input = noise (1 << 16, 0.25f, 7);
        const auto output = process (processor, input);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto in = powerSpectrum (input, channel), out = powerSpectrum (output, channel);
            // Bin k lies at k·sampleRate/1024 Hz.
            const double binHz = sampleRate / 1024.0;
            // Bands of a few bins each, so the noise's own spread averages out.
            for (size_t bin = 2; bin + 4 < in.size(); bin += 4)
            {
                // The group [bin, bin+4) is placed at bin+2; the loop starts at bin 2, skipping
                // bins 0 and 1, and stops while a whole group of four still fits.
                const auto centre = (double) (bin + 2) * binHz;
                // NaN marks a group between the two regions, which is skipped.
                const auto expected = centre < 400.0 ? belowDb : centre > 10000.0 ? aboveDb : std::nan ("");
                if (std::isnan (expected))
                    continue;
                EXPECT_NEAR (decibelsBetween (out, in, bin, bin + 4), expected, 0.5)
                    << "bottom " << bottom << " dB, channel " << channel << ", " << centre << " Hz";
            }
        }
    }
}

TEST (TresselProcessor, SplitterOffPassesTheBlockAndBackOnRampsItsBandGainsFromUnity)
{
    Processor processor;
    setTransparent (processor);
    setValue (processor, "multiBand1Enabled", 1.0f);
    setValue (processor, "multiBand1LowVolume", 6.0206f); // twice the level
    setValue (processor, "multiBand1HighVolume", 6.0206f);
    prepare (processor);
    settle (processor);

    // A constant passes the low band only, so the output shows the band gain directly.
    const auto dc = constant ((int) sampleRate / 10, 0.25f, 0.25f);
    EXPECT_NEAR (process (processor, dc).getSample (0, 4000), 0.5f, 1.0e-4f);

    setValue (processor, "multiBand1Enabled", 0.0f);
    ASSERT_TRUE (flushToTree (processor));
    const auto input = noise (2048);
    // With the splitter off the block must pass unchanged, bit for bit.
    EXPECT_EQ (maxDifference (process (processor, input), input), 0.0f);
    process (processor, dc);

    setValue (processor, "multiBand1Enabled", 1.0f);
    ASSERT_TRUE (flushToTree (processor));
    // Turning it back on ramps both band gains from 1 to 2: 0.25 at sample 0, 0.375 at sample 1200
    // and 0.5 at sample 2400, so the ramp spans 2400 samples.
    const auto ramp = process (processor, dc);
    EXPECT_NEAR (ramp.getSample (0, 0), 0.25f, 1.0e-3f);
    EXPECT_NEAR (ramp.getSample (0, 1200), 0.375f, 1.0e-3f); // halfway through 0.05 s
    EXPECT_NEAR (ramp.getSample (1, 2400), 0.5f, 1.0e-3f);
}

TEST (TresselProcessor, AGainChangeReachesItsValueOverFiftyMilliseconds)
{
    // Each of the four gains is tried on a fresh processor, so one's ramp cannot leak into
    // another's check.
    for (auto* id : { "noiseMakeupGain", "inputGain", "compMakeupGain", "outputGain" })
    {
        Processor processor;
        setTransparent (processor);
        prepare (processor);
        settle (processor);

        setValue (processor, id, 6.0206f);
        ASSERT_TRUE (flushToTree (processor));
        // The ramp is linear in gain from 1 to 2: gain 1.5 at sample 1200 gives 0.375, and sample
        // 2399 ends it at 0.5; by sample 4000 the tolerance tightens to 1e-5.
        const auto output = process (processor, constant ((int) sampleRate / 10, 0.25f, 0.25f));
        EXPECT_NEAR (output.getSample (0, 0), 0.25f, 1.0e-3f) << id;
        EXPECT_NEAR (output.getSample (0, 1200), 0.375f, 1.0e-3f) << id;
        EXPECT_NEAR (output.getSample (1, 2399), 0.5f, 1.0e-3f) << id;
        EXPECT_NEAR (output.getSample (1, 4000), 0.5f, 1.0e-5f) << id;
    }
}

TEST (TresselProcessor, RateChangesNothingInTheAudio)
{
    Processor steady, moved;
    prepare (steady);
    prepare (moved);
    const auto input = noise (48000, 0.5f, 3);
    const auto first = juce::AudioBuffer<float> (input);

    // Both processors first run the same input once, so their histories match before rate changes
    // on one of them.
    auto a = process (steady, input);
    auto b = process (moved, input);
    setValue (moved, "rate", 700.0f);
    ASSERT_TRUE (flushToTree (moved));
    a = process (steady, input);
    b = process (moved, input);

    // Bit-identical output after the change means rate reaches nothing in the audio path.
    EXPECT_EQ (maxDifference (a, b), 0.0f);
    EXPECT_GT (maxDifference (a, input), 0.01f); // the default chain does change the sound
}

TEST (TresselProcessor, AParameterChangeMadeWhileBlocksRunReachesALaterBlock)
{
    Processor processor;
    setTransparent (processor);
    prepare (processor);
    settle (processor);
    ASSERT_TRUE (flushToTree (processor));

    // An audio thread runs blocks while the message thread changes the gain.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<float> lastSample { 0.0f };
    std::thread audio ([&]
    {
        // processBlock works in place, so the buffer is refilled with 0.25 before every block.
        auto buffer = constant (blockSize, 0.25f, 0.25f);
        juce::MidiBuffer midi;
        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, blockSize);
            processor.processBlock (buffer, midi);
            lastSample = buffer.getSample (0, blockSize - 1);
            ++blocks;
        }
    });

    // Waiting for more than ten blocks makes sure the gain changes while blocks are running, not
    // before the first one.
    pravel::test::runMessageLoopUntil ([&] { return blocks > 10; });
    // -40 dB is a gain of 0.01, so the last sample should settle at 0.25 × 0.01 = 0.0025.
    setValue (processor, "outputGain", -40.0f);
    const auto flushed = flushToTree (processor);
    const auto seen = blocks.load();
    // 0.05 s of ramp is about ten blocks.
    pravel::test::runMessageLoopUntil ([&] { return blocks > seen + 20; });
    stop = true;
    audio.join();

    // The flush result is checked only after join: an ASSERT returning while the thread is still
    // joinable would destroy a joinable std::thread and end the program.
    ASSERT_TRUE (flushed);
    EXPECT_NEAR (lastSample.load(), 0.0025f, 1.0e-5f);
}

TEST (TresselProcessor, StateRoundTripRestoresEveryValue)
{
    Processor source;
    std::map<juce::String, float> values;
    for (auto* p : source.getParameters())
    {
        // Each parameter is set through the host path and its denormalised value kept, so the
        // check below compares real values, not normalised ones.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // A value away from the default: a third of the way for numbers, the other state for switches.
        const auto normalised = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr ? 0.0f : 0.3f;
        ranged->setValueNotifyingHost (normalised);
        values[ranged->paramID] = ranged->convertFrom0to1 (normalised);
    }

    juce::MemoryBlock state;
    source.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "state");
    // One child element per parameter, 27 of them.
    EXPECT_EQ (xml->getNumChildElements(), 27);
    // -1 is the fallback for a missing attribute, so a missing entry cannot pass as 0.
    EXPECT_EQ (xml->getChildByAttribute ("id", "compressorEnabled")->getDoubleAttribute ("value", -1.0), 0.0);

    Processor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (values.size(), 27u);
    for (const auto& [id, value] : values)
        EXPECT_NEAR (valueOf (restored, id), value, std::abs (value) * 1.0e-5f + 1.0e-5f) << id;
}

TEST (TresselProcessor, ForeignRootIsAcceptedAndGarbageChangesNothing)
{
    Processor processor;
    // A root tag other than "state" holding the same PARAM children must still be read.
    juce::XmlElement foreign ("voice");
    auto* param = foreign.createNewChildElement ("PARAM");
    param->setAttribute ("id", "inputGain");
    param->setAttribute ("value", 5.0);
    juce::MemoryBlock foreignState;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignState);
    processor.setStateInformation (foreignState.getData(), (int) foreignState.getSize());
    EXPECT_FLOAT_EQ (valueOf (processor, "inputGain"), 5.0f);
    EXPECT_FALSE (processor.lastStateBlockRefused());

    juce::MemoryBlock before;
    processor.getStateInformation (before);

    const std::string text = "not a state at all";
    // The first 12 bytes of a valid state block, cut short.
    juce::MemoryBlock truncated (before.getData(), 12);
    // Three kinds of bad input: text not in the binary XML form, a null pointer with size 0, and
    // the truncated block.
    const std::pair<const void*, int> garbage[] = {
        { text.data(), (int) text.size() }, { nullptr, 0 }, { truncated.getData(), (int) truncated.getSize() },
    };
    for (const auto& [data, size] : garbage)
    {
        processor.setStateInformation (data, size);
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        // Every bad block must leave the saved state byte for byte as it was.
        EXPECT_EQ (after, before) << size << " bytes";
        // Said to the session, which then keeps the text it read; an empty block holds nothing to keep.
        EXPECT_EQ (processor.lastStateBlockRefused(), size > 0) << size << " bytes";
    }
}

TEST (TresselProcessor, RestoredStateReachesTheChainWithoutWaitingForTheMessageLoop)
{
    Processor processor;
    setTransparent (processor);
    prepare (processor);
    settle (processor);
    ASSERT_TRUE (flushToTree (processor));
    process (processor, constant (blockSize, 0.25f, 0.25f));

    Processor louder;
    setTransparent (louder);
    // 6.0206 dB doubles the level, so the restored chain should output 0.5 for a 0.25 input.
    setValue (louder, "outputGain", 6.0206f);
    juce::MemoryBlock state;
    louder.getStateInformation (state);

    processor.setStateInformation (state.getData(), (int) state.getSize());
    const auto output = process (processor, constant ((int) sampleRate / 10, 0.25f, 0.25f));
    // Sample 4000 lies past the 2400-sample ramp, and no flush or message loop ran between
    // restoring and processing.
    EXPECT_NEAR (output.getSample (0, 4000), 0.5f, 1.0e-4f);
}

TEST (TresselProcessor, ProcessBlockAllocatesNothingEvenWhenItAppliesParameters)
{
    if (! pravel::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    Processor processor;
    prepare (processor);
    auto buffer = noise (blockSize);
    juce::MidiBuffer midi;
    // A first block runs before counting starts; the parameters change after it, so the 20 counted
    // blocks are the ones that apply new values.
    processor.processBlock (buffer, midi);

    setValue (processor, "multiBand1Enabled", 0.0f);
    setValue (processor, "compressorThreshold", -20.0f);
    ASSERT_TRUE (flushToTree (processor));

    pravel::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 20; ++i)
        processor.processBlock (buffer, midi);
    EXPECT_EQ (counter.count(), 0);
}

TEST (TresselProcessor, UnpreparedOrLongerBlocksAndCutOffsAboveNyquistAreHandledSafely)
{
    // A host that passes more samples than it announced gets the same sound as in announced blocks.
    Processor announced, longer;
    prepare (announced, sampleRate, 256);
    prepare (longer, sampleRate, 256);
    const auto input = noise (4096, 0.5f, 9);
    // Both are prepared for 256 samples; one is then fed blocks of 1024 and must match the other
    // exactly.
    EXPECT_EQ (maxDifference (process (announced, input, 256), process (longer, input, 1024)), 0.0f);

    // A processor that was never prepared leaves the block alone.
    Processor unprepared;
    // Never prepared, the processor must return the input unchanged, bit for bit.
    EXPECT_EQ (maxDifference (process (unprepared, input), input), 0.0f);

    // At 22.05 kHz the top of the splitter range lies above Nyquist.
    Processor lowRate;
    setValue (lowRate, "multiBand1Freq", 22000.0f);
    setValue (lowRate, "multiBand2Freq", 22000.0f);
    // At 22050 Hz Nyquist is 11025 Hz, so both cut-offs at 22000 Hz lie above it.
    prepare (lowRate, 22050.0, 256);
    // One second of noise at that rate.
    const auto output = process (lowRate, noise (22050, 0.5f, 4));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (c, i)) && std::abs (output.getSample (c, i)) < 4.0f)
                << "channel " << c << " sample " << i;
}

namespace
{
// A 440 Hz sine, the same on both channels, at amplitude 0.5 unless given.
juce::AudioBuffer<float> sine (int samples, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate));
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

TEST (TresselProcessor, NonFiniteInputIsTakenAsSilenceSoTheNextCleanBlockPlaysAsAfterSilence)
{
    // Every stage on, as the defaults have them: each keeps a history a NaN would stay in.
    constexpr int broken = 10, blocks = 400;
    const auto input = sine (blocks * blockSize);
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value;
        int channel, sample;
    };
    // First, middle and last sample of the block, on both channels, with NaN and both infinities.
    const Case cases[] = { { nan, 0, 0 }, { inf, 1, blockSize / 2 }, { -inf, 0, blockSize - 1 }, { nan, 1, 7 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " in channel " + juce::String (c.channel));
        auto withBadSample = input, withSilence = input;
        withBadSample.setSample (c.channel, broken * blockSize + c.sample, c.value);
        // The twin gets the whole of block 10 cleared on the affected channel only; identical
        // output means the hit block is handled as that silence.
        withSilence.clear (c.channel, broken * blockSize, blockSize);

        Processor hit, twin;
        for (auto* p : { &hit, &twin })
            prepare (*p);
        const auto out = process (hit, withBadSample);
        EXPECT_TRUE (allFinite (out));
        EXPECT_EQ (maxDifference (out, process (twin, withSilence)), 0.0f);
        // The sine plays on, swinging both ways, not a constant.
        const auto range = out.findMinMax (c.channel, (blocks - 1) * blockSize, blockSize);
        EXPECT_LT (range.getStart(), -0.1f);
        EXPECT_GT (range.getEnd(), 0.1f);
    }
}

TEST (TresselProcessor, ABlockThatOverflowsInAStageIsSilenceAndEveryStageStartsAgain)
{
    constexpr int loud = 10, blocks = 40;
    auto input = sine (blocks * blockSize);
    for (int i = 0; i < blockSize; ++i)
        input.setSample (0, loud * blockSize + i, std::numeric_limits<float>::max());

    Processor processor;
    prepare (processor);
    const auto out = process (processor, input);
    EXPECT_TRUE (allFinite (out));
    // getMagnitude reads channel 0 only: the overflowing block must come out exactly silent there.
    EXPECT_EQ (out.getMagnitude (0, loud * blockSize, blockSize), 0.0f);

    // From the next block on it plays as a processor that has only had silence before.
    Processor fresh;
    prepare (fresh);
    settle (fresh);
    // The remaining 29 blocks, from block 11 to the end.
    const auto start = (loud + 1) * blockSize, length = (blocks - loud - 1) * blockSize;
    juce::AudioBuffer<float> rest (2, length), restOut (2, length);
    for (int c = 0; c < 2; ++c)
    {
        rest.copyFrom (c, 0, input, c, start, length);
        restOut.copyFrom (c, 0, out, c, start, length);
    }
    // A fresh, settled processor given only those blocks must match within 1e-6.
    EXPECT_LT (maxDifference (restOut, process (fresh, rest)), 1.0e-6f);
}

// How blocks of any size become 480-sample frames and back, against a library double that hands
// each frame back unchanged and logs every call.
#include "LumaceTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace lumacetest;

namespace
{
// The processor hands the library frames of this size and takes them back in place.
constexpr int frameSize = 480;

// Never zero, so every zero in the output is one the processor inserted.
float inputSample (int channel, long long n)
{
    // Samples run from 0.001 to 0.997 with a period of 997 samples. That period does not line up
    // with 480-sample frames, so a frame misplaced by any whole number of frames shows up. Channel
    // 1 is negated, so a swap between channels also shows.
    const float v = (float) (n % 997 + 1) / 1000.0f;
    return channel == 0 ? v : -v;
}

// The input and output of every block are joined into one stream per channel. blockStarts holds
// each block's offset into that stream.
struct Stream
{
    std::vector<float> input[2], output[2];
    std::vector<int> blockStarts;
};

// Each block is filled from the running sample index, so the input stays continuous across calls
// and across several calls on the same Stream. With channels 1, only index 0 of input and output
// is filled.
void processBlocks (rnnoiseProcessor& processor, Stream& run, const std::vector<int>& blockSizes, int channels = 2)
{
    juce::MidiBuffer midi;
    for (int size : blockSizes)
    {
        juce::AudioBuffer<float> buffer (channels, size);
        const auto start = (long long) run.input[0].size();
        run.blockStarts.push_back ((int) start);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < size; ++i)
            {
                buffer.setSample (c, i, inputSample (c, start + i));
                // The stored input is read back from the buffer, so later comparisons use exactly
                // the float the processor received.
                run.input[c].push_back (buffer.getSample (c, i));
            }
        // The block is processed in place; what the buffer holds afterwards is the output.
        processor.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            run.output[c].insert (run.output[c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + size);
    }
}

struct Prepared
{
    // The log is cleared before the processor is built, so the calls made at construction and in
    // prepareToPlay (48 kHz, 512-sample blocks) are the first ones logged.
    Prepared()
    {
        RecordingLibrary::reset();
        processor = std::make_unique<rnnoiseProcessor> (RecordingLibrary::functions);
        processor->prepareToPlay (48000.0, 512);
    }
    std::unique_ptr<rnnoiseProcessor> processor;
};

// Zeros the processor wrote at the end of each block; fails if a zero sits anywhere else.
std::vector<int> trailingZeros (const Stream& run, int channel)
{
    std::vector<int> zeros;
    const auto& out = run.output[channel];
    // Zeros are counted back from each block's end, and the count is bounded by the block's
    // length, so a block that is all zeros reports its full size. For example, the first
    // 256-sample block, which arrives before any frame is complete, reports 256.
    for (size_t b = 0; b < run.blockStarts.size(); ++b)
    {
        const int start = run.blockStarts[b];
        const int end = b + 1 < run.blockStarts.size() ? run.blockStarts[b + 1] : (int) out.size();
        int n = 0;
        while (n < end - start && out[(size_t) (end - 1 - n)] == 0.0f)
            ++n;
        for (int i = start; i < end - n; ++i)
            EXPECT_NE (out[(size_t) i], 0.0f) << "zero inside block " << b;
        zeros.push_back (n);
    }
    return zeros;
}

// The output without the inserted zeros is the input from its start, nothing lost or repeated.
void expectContinuousStream (const Stream& run, int channel)
{
    size_t next = 0;
    for (float s : run.output[channel])
    {
        if (s == 0.0f)
            continue;
        // ASSERT rather than EXPECT, so more non-zero output than input ends the check before
        // reading past the input.
        ASSERT_LT (next, run.input[channel].size());
        ASSERT_NEAR (s, run.input[channel][next], 1.0e-6f) << "output sample " << next;
        ++next;
    }
}
} // namespace

// For 512-sample blocks, each of the first 14 blocks has 480 or 960 framed samples ready but must
// return 512, so it ends in 32 zeros. 14 × 32 = 448, after which output lags input by 448. For 256
// the first block is all zeros and every second block after it lacks 32 samples: 256 + 6 × 32 =
// 448. Blocks of 480 need no delay. For 441 only the total, 477, is checked.
TEST (LumaceFraming, ConstantBlockSizesGiveTheirZeroPatternsAndSettleAtTheirDelay)
{
    struct Row
    {
        int blockSize, blocks;
        std::optional<std::map<int, int>> zerosByBlock; // block index -> trailing zeros; unlisted blocks none
        int finalDelay;
    };
    std::map<int, int> every512, every64;
    for (int b = 0; b < 14; ++b)
        every512[b] = 32;
    for (int b = 0; b < 7; ++b)
        every64[b] = 64;
    const Row rows[] = {
        { 480, 40, std::map<int, int> {}, 0 },
        { 256, 60, std::map<int, int> { { 0, 256 }, { 2, 32 }, { 4, 32 }, { 6, 32 }, { 8, 32 }, { 10, 32 }, { 12, 32 } }, 448 },
        { 512, 60, every512, 448 },
        { 64, 200, every64, 448 },
        { 441, 3000, std::nullopt, 477 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.blockSize);
        Prepared prepared;
        Stream run;
        // Every row runs blocks of a single size.
        processBlocks (*prepared.processor, run, std::vector<int> ((size_t) row.blocks, row.blockSize));
        for (int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (c);
            const auto zeros = trailingZeros (run, c);
            int total = 0;
            for (size_t b = 0; b < zeros.size(); ++b)
            {
                total += zeros[b];
                if (row.zerosByBlock)
                {
                    const auto it = row.zerosByBlock->find ((int) b);
                    EXPECT_EQ (zeros[b], it == row.zerosByBlock->end() ? 0 : it->second) << "block " << b;
                }
            }
            EXPECT_EQ (total, row.finalDelay);
            // Settled: the last blocks carry no zeros and lag the input by the delay.
            for (size_t b = zeros.size() - 5; b < zeros.size(); ++b)
                EXPECT_EQ (zeros[b], 0);
            const auto n = run.output[c].size();
            // The last output sample is the input sample finalDelay earlier, which confirms the
            // lag once it has settled.
            EXPECT_NEAR (run.output[c][n - 1], run.input[c][n - 1 - (size_t) row.finalDelay], 1.0e-6f);
            expectContinuousStream (run, c);
        }
    }
}

// The input FIFO takes 16384 samples, as the arithmetic below assumes. From one 20000-sample
// block, 34 whole frames run and are returned in place. The 64 samples left in the FIFO wait for
// the next block, and input from 16384 on is dropped.
TEST (LumaceFraming, ABlockLongerThanTheFreeInputSpaceLosesWhatDoesNotFitAndEndsInZeros)
{
    Prepared prepared;
    Stream run;
    processBlocks (*prepared.processor, run, { 20000, 480 });
    const int framed = (16384 / frameSize) * frameSize; // 16320: 34 whole frames fit
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);
        const auto& in = run.input[c];
        const auto& out = run.output[c];
        // The test checks every 97th sample, which covers the framed part without comparing all
        // 16320 samples.
        for (int i = 0; i < framed; i += 97)
            ASSERT_NEAR (out[(size_t) i], in[(size_t) i], 1.0e-6f) << i;
        for (int i = framed; i < 20000; ++i)
            ASSERT_EQ (out[(size_t) i], 0.0f) << i;
        // The next block goes on from the 64 samples that fitted; input 16384 ... 19999 is gone.
        EXPECT_NEAR (out[20000], in[(size_t) framed], 1.0e-6f);
        EXPECT_NEAR (out[20000 + 63], in[16383], 1.0e-6f);
        EXPECT_NEAR (out[20000 + 64], in[20000], 1.0e-6f);
    }
}

TEST (LumaceFraming, AMonoLayoutUsesChannelZerosFifosAndStatesOnly)
{
    Prepared prepared;
    auto& processor = *prepared.processor;
    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    Stream run;
    for (int model = 0; model < 3; ++model)
    {
        setValue (processor, "models", (float) model);
        processBlocks (processor, run, { 256, 256, 256 }, 1);
    }
    // 256-sample blocks make a frame on every second block: blocks 1, 3, 5 and 7; all on slot 1.
    std::vector<int> states;
    for (const auto& call : RecordingLibrary::callsOf (Call::processFrame))
        states.push_back (call.state);
    // Channel 0 runs on state 2 × model + 1. Frames complete at 512, 1024, 1536 and 2048 samples,
    // in blocks 1, 3, 5 and 7. Block 1 falls under model 0, giving 1. Blocks 3 and 5 fall under
    // model 1, giving 3. Block 7 falls under model 2, giving 5.
    EXPECT_EQ (states, (std::vector<int> { 1, 3, 3, 5 }));
    expectContinuousStream (run, 0);
}

// Construction creates two states per model, in model order. prepareToPlay gives each state
// parameter id 2 with the sample rate, 48000. Before every frame each channel's state gets
// parameter id 1 with the attenuation, channel 0 first. Channel c uses state 2 × model + (1 − c),
// so channel 0 is on the odd slot of its model's pair.
TEST (LumaceFraming, EachModelAndChannelHasItsOwnStateAndGetsTheAttenuationBeforeEveryFrame)
{
    Prepared prepared;
    auto& processor = *prepared.processor;
    {
        const auto created = RecordingLibrary::callsOf (Call::create);
        ASSERT_EQ (created.size(), 6u);
        const RNNModel* models[] = { &model_orig, &model_orig, &model_cb, &model_cb, &model_lq, &model_lq };
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (created[(size_t) i].model, models[i]) << i;
        const auto rates = RecordingLibrary::callsOf (Call::setParam);
        ASSERT_EQ (rates.size(), 6u);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (rates[(size_t) i].state, i);
            EXPECT_EQ (rates[(size_t) i].id, 2);
            EXPECT_EQ (rates[(size_t) i].value, 48000.0f);
        }
    }

    struct Row
    {
        int model;
        float attenuation;
    };
    const Row rows[] = { { 0, 0.1f }, { 1, 0.5f }, { 2, 0.000001f }, { 1, 1.0f } };
    Stream run;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.model);
        // The log is cleared for each row, so it holds only this block's four calls.
        RecordingLibrary::reset();
        setValue (processor, "models", (float) row.model);
        setValue (processor, "attenuation", row.attenuation);
        // The stream is a whole number of frames after every row, so one 480-sample block
        // completes exactly one frame per channel.
        processBlocks (processor, run, { frameSize });
        const auto& calls = RecordingLibrary::calls();
        ASSERT_EQ (calls.size(), 4u);
        for (int c = 0; c < 2; ++c)
        {
            const auto& set = calls[(size_t) (2 * c)];
            const auto& frame = calls[(size_t) (2 * c + 1)];
            EXPECT_EQ (set.kind, Call::setParam);
            EXPECT_EQ (set.id, 1);
            // The comparison is with the parameter as stored rather than with the row's float, so
            // rounding inside the parameter cannot fail it.
            EXPECT_EQ (set.value, valueOf (processor, "attenuation"));
            EXPECT_EQ (frame.kind, Call::processFrame);
            EXPECT_EQ (frame.state, 2 * row.model + (1 - c));
            EXPECT_EQ (set.state, frame.state);
        }
    }

    // Destruction releases the six states in index order.
    RecordingLibrary::reset();
    // Resetting the pointer runs the processor's destructor while the log is recording.
    prepared.processor.reset();
    const auto destroyed = RecordingLibrary::callsOf (Call::destroy);
    ASSERT_EQ (destroyed.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (destroyed[(size_t) i].state, i);
}

TEST (LumaceFraming, SwitchingModelsAndBackResumesTheOldStatesWithoutAGap)
{
    Prepared prepared;
    auto& processor = *prepared.processor;
    Stream run;
    processBlocks (processor, run, { 256, 256, 256, 256 });
    setValue (processor, "models", 2.0f);
    processBlocks (processor, run, { 256, 256, 256, 256 });
    setValue (processor, "models", 0.0f);
    processBlocks (processor, run, { 256, 256, 256, 256 });

    std::vector<int> channel0States;
    for (const auto& call : RecordingLibrary::callsOf (Call::processFrame))
        if (call.state % 2 == 1)
            channel0States.push_back (call.state);
    // 256-sample blocks make a frame on every second block (1, 3, 5 ...); each switch takes effect
    // at the next frame.
    EXPECT_EQ (channel0States, (std::vector<int> { 1, 1, 5, 5, 1, 1 }));
    // The log was not cleared after construction, so the six creates are the original ones.
    // Switching models creates and destroys nothing.
    EXPECT_TRUE (RecordingLibrary::callsOf (Call::create).size() == 6u);
    EXPECT_TRUE (RecordingLibrary::callsOf (Call::destroy).empty());
    for (int c = 0; c < 2; ++c)
        expectContinuousStream (run, c);
    // No gap: after the first block's zeros only the regular pattern of a 256-sample stream.
    const auto zeros = trailingZeros (run, 0);
    // The pattern matches an unbroken 256-sample stream: 256 zeros in block 0, then 32 in every
    // second block until 448 have been inserted.
    EXPECT_EQ (zeros, (std::vector<int> { 256, 0, 32, 0, 32, 0, 32, 0, 32, 0, 32, 0 }));
}

TEST (LumaceFraming, ChannelsBeyondTheSecondAreLeftAsTheyCame)
{
    // No layout offered has them, but a block that does must not reach past the two FIFOs.
    Prepared prepared;
    juce::AudioBuffer<float> buffer (4, frameSize);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < frameSize; ++i)
            buffer.setSample (c, i, inputSample (c % 2, i));
    juce::MidiBuffer midi;
    prepared.processor->processBlock (buffer, midi);
    // Channels 0 and 1 also come back equal to their input, because a 480-sample block is framed
    // with no delay and the library returns frames unchanged. Channels 2 and 3 are untouched.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < frameSize; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), inputSample (c % 2, i), 1.0e-6f) << c << " " << i;
    EXPECT_EQ (RecordingLibrary::callsOf (Call::processFrame).size(), 2u);
}

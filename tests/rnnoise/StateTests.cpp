// States keep their own history, share nothing writable, and run on any thread without allocating.
#include "AllocationCounter.h"
#include "DenoiseState.h"
#include "ReferenceData.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__SSE__)
    #include <xmmintrin.h>
#endif

// The sanitized build checks for lost blocks itself.
#if defined(__SANITIZE_ADDRESS__)
    #include <sanitizer/lsan_interface.h>
    #define PRAVEL_LEAK_CHECKED 1
#else
    #define PRAVEL_LEAK_CHECKED 0
#endif

using namespace rnnoisetest;

namespace
{
constexpr int frames = 150;

// A second signal, so interleaved states see different input.
std::vector<float> otherSignal()
{
    const auto& speech = noisySpeech();
    return std::vector<float> (speech.rbegin(), speech.rbegin() + frames * frameSize);
}

std::vector<float> runAlone (const RNNModel* model, const std::vector<float>& input, std::vector<float>* returns = nullptr)
{
    DenoiseState* state = rnnoise_create (model);
    rnnoise_set_param (state, RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
    auto output = processFrames (state, input, frames, returns);
    rnnoise_destroy (state);
    return output;
}
} // namespace

TEST (RnnoiseStates, StatesFedTheSameFramesGiveTheSameOutput)
{
    for (const RNNModel* model : { &model_orig, &model_cb, &model_lq })
    {
        std::vector<float> returnsA, returnsB;
        EXPECT_EQ (runAlone (model, noisySpeech(), &returnsA), runAlone (model, noisySpeech(), &returnsB));
        EXPECT_EQ (returnsA, returnsB);
    }
    // The models differ, and no model is the model "cb".
    EXPECT_NE (runAlone (&model_orig, noisySpeech()), runAlone (&model_cb, noisySpeech()));
    EXPECT_NE (runAlone (&model_lq, noisySpeech()), runAlone (&model_cb, noisySpeech()));
    EXPECT_EQ (runAlone (nullptr, noisySpeech()), runAlone (&model_cb, noisySpeech()));
}

TEST (RnnoiseStates, InterleavedStatesGiveWhatEachGivesAlone)
{
    const auto other = otherSignal();
    const auto aloneA = runAlone (&model_orig, noisySpeech());
    const auto aloneB = runAlone (&model_orig, other);

    DenoiseState* a = rnnoise_create (&model_orig);
    DenoiseState* b = rnnoise_create (&model_orig);
    rnnoise_set_param (a, RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
    rnnoise_set_param (b, RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
    std::vector<float> outA (frames * frameSize), outB (frames * frameSize);
    for (int f = 0; f < frames; ++f)
    {
        // Separate input and output buffers here; the other tests denoise in place.
        rnnoise_process_frame (a, &outA[f * frameSize], &noisySpeech()[f * frameSize]);
        rnnoise_process_frame (b, &outB[f * frameSize], &other[f * frameSize]);
    }
    rnnoise_destroy (a);
    rnnoise_destroy (b);
    EXPECT_EQ (outA, aloneA);
    EXPECT_EQ (outB, aloneB);
}

TEST (RnnoiseStates, StatesOnTwoThreadsAtOnceGiveTheSequentialResults)
{
    const auto other = otherSignal();
    const auto aloneA = runAlone (&model_lq, noisySpeech());
    const auto aloneB = runAlone (&model_lq, other);

    std::vector<float> outA, outB;
    std::thread first ([&] { outA = runAlone (&model_lq, noisySpeech()); });
    std::thread second ([&] { outB = runAlone (&model_lq, other); });
    first.join();
    second.join();
    EXPECT_EQ (outA, aloneA);
    EXPECT_EQ (outB, aloneB);

    // One state handed from thread to thread between frames.
    DenoiseState* state = rnnoise_create (&model_lq);
    rnnoise_set_param (state, RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
    std::vector<float> output (noisySpeech().begin(), noisySpeech().begin() + frames * frameSize);
    for (int f = 0; f < frames; f += 10)
        std::thread ([&, f] {
            for (int g = f; g < f + 10; ++g)
                rnnoise_process_frame (state, &output[g * frameSize], &output[g * frameSize]);
        }).join();
    rnnoise_destroy (state);
    EXPECT_EQ (output, aloneA);
}

TEST (RnnoiseStates, ProcessingAFrameAllocatesNothing)
{
    if (! pravel::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    DenoiseState* state = rnnoise_create (&model_cb);
    std::vector<float> frame (noisySpeech().begin(), noisySpeech().begin() + frameSize);
    long allocations = 0;
    {
        pravel::test::ScopedAllocationCounter counter;
        // The first frame does the one-time set-up, so it is counted too.
        for (int f = 0; f < 50; ++f)
        {
            rnnoise_set_param (state, RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
            rnnoise_process_frame (state, frame.data(), &noisySpeech()[f * frameSize]);
        }
        allocations = counter.count();
    }
    rnnoise_destroy (state);
    EXPECT_EQ (allocations, 0);
}

TEST (RnnoiseStates, CreatingAndDestroyingManyStatesLeavesNothingBehind)
{
    // Destroy frees every block that create (and the first frames) allocated: the allocation
    // counter sees as many frees as allocations. Under AddressSanitizer, which counts nothing, the
    // leak check is asked at the end (the tests of this program hold nothing that lives on).
    const RNNModel* models[] = { &model_orig, &model_cb, &model_lq, nullptr };
    const auto& speech = noisySpeech(); // made once, before the count
    std::vector<DenoiseState*> states;
    states.reserve (64);
    long allocations = 0, frees = 0;
    {
        pravel::test::ScopedAllocationCounter counter;
        for (int round = 0; round < 3; ++round)
        {
            for (int i = 0; i < 64; ++i)
            {
                states.push_back (rnnoise_create (models[i % 4]));
                ASSERT_NE (states.back(), nullptr);
                float frame[frameSize] = {};
                rnnoise_process_frame (states.back(), frame, &speech[(size_t) (i * frameSize)]);
            }
            for (DenoiseState* s : states)
                rnnoise_destroy (s);
            states.clear();
        }
        rnnoise_destroy (nullptr);
        allocations = counter.count();
        frees = counter.frees();
    }
    if (pravel::test::ScopedAllocationCounter::isAvailable())
    {
        EXPECT_GE (allocations, 3 * 64);
        EXPECT_EQ (frees, allocations);
    }
#if PRAVEL_LEAK_CHECKED
    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0) << "blocks were lost (the report above names them)";
#endif
}

#if defined(__SSE__)
TEST (RnnoiseStates, AFrameLeavesTheCallersFloatingPointModeAsItFoundIt)
{
    // The library flushes denormals while it works; the host's thread must get its own mode back.
    const unsigned int saved = _mm_getcsr();
    for (unsigned int mode : { saved & ~0x8040u, saved | 0x8040u, (saved & ~0x8040u) | 0x0040u })
    {
        _mm_setcsr (mode);
        DenoiseState* state = rnnoise_create (&model_cb);
        float frame[frameSize];
        for (int f = 0; f < 3; ++f)
            rnnoise_process_frame (state, frame, &noisySpeech()[f * frameSize]);
        rnnoise_destroy (state);
        EXPECT_EQ (_mm_getcsr(), mode);
    }
    _mm_setcsr (saved);
}
#endif

TEST (RnnoiseStates, SilenceOnSilenceGivesWhatTheFullAnalysisGives)
{
    // Silence from the start, speech, a long silence (the history fades to exact zeros), speech again.
    std::vector<float> input;
    auto append = [&input] (int frames, bool speech)
    {
        for (int f = 0; f < frames; ++f)
            for (int i = 0; i < frameSize; ++i)
                input.push_back (speech ? noisySpeech()[(size_t) (f * frameSize + i)] : 0.0f);
    };
    append (30, false);
    append (60, true);
    append (400, false);
    append (40, true);
    const int frames = static_cast<int> (input.size()) / frameSize;

    for (const RNNModel* model : { &model_orig, &model_lq })
    {
        DenoiseState* shortcut = rnnoise_create (model);
        DenoiseState* full = rnnoise_create (model);
        std::vector<float> outShortcut (input.size()), outFull (input.size());
        for (int f = 0; f < frames; ++f)
        {
            const float* in = input.data() + f * frameSize;
            rnnoise_set_param (shortcut, RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
            rnnoise_set_param (full, RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
            const float a = rnnoise_process_frame (shortcut, outShortcut.data() + f * frameSize, in);
            const float b = rnn::processFrameInFull (full, outFull.data() + f * frameSize, in);
            ASSERT_EQ (a, b) << "frame " << f;
            ASSERT_EQ (shortcut->pitch.lastPeriod, full->pitch.lastPeriod) << "frame " << f;
            ASSERT_EQ (shortcut->pitch.lastGain, full->pitch.lastGain) << "frame " << f;
        }
        EXPECT_EQ (outShortcut, outFull);
        // Both silences took the shortcut: all but the very first frame of the first, and the second
        // once its history had faded.
        EXPECT_GT (shortcut->silentFramesSkipped, 29 + 100);
        EXPECT_EQ (full->silentFramesSkipped, 0);
        // Every other frame went the whole way, as the library counts them.
        EXPECT_EQ (rnnoise_frames_in_full (shortcut), frames - shortcut->silentFramesSkipped);
        EXPECT_EQ (rnnoise_frames_in_full (nullptr), 0);
        rnnoise_destroy (shortcut);
        rnnoise_destroy (full);
    }
}

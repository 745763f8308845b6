// The two settings: what each call leaves in the state, and what the values do to the sound.
#include "DenoiseState.h"
#include "ReferenceData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace rnnoisetest;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Lets unique_ptr release a state through rnnoise_destroy, so each test row gets a fresh state
// without manual cleanup.
struct StateDeleter
{
    void operator() (DenoiseState* s) const { rnnoise_destroy (s); }
};
using StatePtr = std::unique_ptr<DenoiseState, StateDeleter>;

StatePtr makeState (const RNNModel* model = &model_orig) { return StatePtr (rnnoise_create (model)); }

// Processes one zeroed frame in place, only to move the state past its first frame.
void runOneFrame (DenoiseState* state)
{
    float frame[frameSize] = {};
    rnnoise_process_frame (state, frame, frame);
}
} // namespace

// Going by the rows, an attenuation passes unchanged if it is 0 or lies in [0.000001, 1]. Positive
// values below 0.000001 are raised to it, and negative, too large, NaN or infinite values also end
// at 0.000001. A rate is truncated toward zero. Zero, negative and NaN rates leave 0, and a huge
// rate clamps to the largest int. The rate is ignored after the first frame, while the attenuation
// is still accepted then. Unknown ids change nothing.
TEST (RnnoiseSettings, EachCallLeavesTheValueItsRuleGives)
{
    struct Row
    {
        const char* what;
        bool afterFirstFrame;
        int id;
        float value;
        float attenuation; // expected afterwards (starts at 0)
        int sampleRate;    // expected afterwards (starts at 0)
    };
    const Row rows[] = {
        { "attenuation in range", false, 1, 0.5f, 0.5f, 0 },
        { "attenuation 1", false, 1, 1.0f, 1.0f, 0 },
        { "attenuation 0 lifts the limit", false, 1, 0.0f, 0.0f, 0 },
        { "attenuation just above the smallest", false, 1, 0.0000011f, 0.0000011f, 0 },
        { "attenuation at the smallest", false, 1, 0.000001f, 0.000001f, 0 },
        { "attenuation below the smallest", false, 1, 0.0000001f, 0.000001f, 0 },
        { "negative attenuation", false, 1, -0.5f, 0.000001f, 0 },
        { "attenuation above 1", false, 1, 1.0001f, 0.000001f, 0 },
        { "NaN attenuation", false, 1, notANumber, 0.000001f, 0 },
        { "infinite attenuation", false, 1, inf, 0.000001f, 0 },
        { "attenuation after the first frame", true, 1, 0.25f, 0.25f, 0 },
        { "rate", false, 2, 44100.0f, 0.0f, 44100 },
        { "fractional rate truncates", false, 2, 22050.9f, 0.0f, 22050 },
        { "rate 0", false, 2, 0.0f, 0.0f, 0 },
        { "negative rate", false, 2, -48000.0f, 0.0f, 0 },
        { "NaN rate", false, 2, notANumber, 0.0f, 0 },
        { "huge rate", false, 2, 1e12f, 0.0f, std::numeric_limits<int>::max() },
        { "rate after the first frame", true, 2, 44100.0f, 0.0f, 0 },
        { "unknown id 0", false, 0, 0.5f, 0.0f, 0 },
        { "unknown id 3", false, 3, 44100.0f, 0.0f, 0 },
        { "unknown id -1", false, -1, 0.5f, 0.0f, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto state = makeState();
        if (row.afterFirstFrame)
            runOneFrame (state.get());
        rnnoise_set_param (state.get(), row.id, row.value);
        // Exact float comparison: accepted values must be stored bit for bit as given.
        EXPECT_EQ (state->maxAttenuation, row.attenuation);
        EXPECT_EQ (state->sampleRate, row.sampleRate);
    }
}

// Edges are the 48 kHz band layout scaled by 48000 / rate, truncated and capped at 479. For
// example, at 44100 Hz the last edge is 400 × 1.0884 = 435.4, giving 435. At 32000 Hz it is 400 ×
// 1.5 = 600, capped to 479. A rate of 0 keeps the 48 kHz layout.
TEST (RnnoiseSettings, TheFirstFrameFixesTheBandEdgesForTheRate)
{
    struct Row
    {
        float rate;
        int edges[22];
    };
    const Row rows[] = {
        { 48000, { 0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 136, 160, 192, 240, 312, 400 } },
        { 0, { 0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 136, 160, 192, 240, 312, 400 } },
        { 44100, { 0, 4, 8, 13, 17, 21, 26, 30, 34, 43, 52, 60, 69, 87, 104, 121, 148, 174, 208, 261, 339, 435 } },
        { 96000, { 0, 2, 4, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 68, 80, 96, 120, 156, 200 } },
        { 32000, { 0, 6, 12, 18, 24, 30, 36, 42, 48, 60, 72, 84, 96, 120, 144, 168, 204, 240, 288, 360, 468, 479 } },
        { 22050, { 0, 8, 17, 26, 34, 43, 52, 60, 69, 87, 104, 121, 139, 174, 208, 243, 296, 348, 417, 479, 479, 479 } },
        // Far below any real rate the edges stay within the spectrum instead of overflowing.
        { 100, { 0, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479, 479 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        auto state = makeState();
        rnnoise_set_param (state.get(), RNNOISE_PARAM_SAMPLE_RATE, row.rate);
        runOneFrame (state.get());
        // The second frame must not recompute the edges for the late rate, or every row would end
        // with the 8000 Hz layout.
        rnnoise_set_param (state.get(), RNNOISE_PARAM_SAMPLE_RATE, 8000.0f); // too late: ignored
        runOneFrame (state.get());
        for (int i = 0; i < 22; ++i)
            EXPECT_EQ (state->edges[i], row.edges[i]) << "edge " << i;
    }
}

// The speech starts at frame 50; the frames before hold only the noise.
constexpr int noiseOnlyFrames = 50;

// Energy of frames [fromFrame, 50), the noise-only stretch. fromFrame must stay below 50.
double noiseEnergy (const std::vector<float>& output, int fromFrame)
{
    return energy (std::vector<float> (output.begin() + fromFrame * frameSize, output.begin() + noiseOnlyFrames * frameSize));
}

// Energies are compared for the floor value, 0.1 and 1. The noise energy is measured from frame 10
// to frame 49, leaving out the first ten frames. An attenuation of 0.1 in amplitude is 0.01 in
// energy, about 20 dB down. The bounds 0.03 and 0.003 allow roughly 15 to 25 dB.
TEST (RnnoiseSettings, SmallerAttenuationLeavesLessEnergy)
{
    const int frames = 300;
    struct Outcome
    {
        double all, noise;
    };
    auto run = [&] (float attenuation)
    {
        auto state = makeState (&model_cb);
        rnnoise_set_param (state.get(), RNNOISE_PARAM_MAX_ATTENUATION, attenuation);
        const auto output = processFrames (state.get(), noisySpeech(), frames);
        return Outcome { energy (output), noiseEnergy (output, 10) };
    };
    // 0.000001 is the smallest attenuation the settings accept.
    const Outcome floor = run (0.000001f);
    const Outcome tenth = run (0.1f);
    const Outcome one = run (1.0f);
    EXPECT_LE (floor.all, tenth.all);
    EXPECT_LE (tenth.all, one.all);
    // On the noise alone 0.1 is a real limit: about 20 dB down, not much more.
    EXPECT_LT (tenth.noise, 0.03 * one.noise);
    EXPECT_GT (tenth.noise, 0.003 * one.noise);
    // The floor must take the noise at least another 10 dB below the 0.1 run.
    EXPECT_LT (floor.noise, 0.1 * tenth.noise);
}

TEST (RnnoiseSettings, ChangingTheAttenuationBetweenFramesTakesEffectAtTheNextFrame)
{
    const int frames = noiseOnlyFrames, switchAt = 30;
    auto fixed = makeState (&model_cb);
    rnnoise_set_param (fixed.get(), RNNOISE_PARAM_MAX_ATTENUATION, 1.0f);
    const auto unchanged = processFrames (fixed.get(), noisySpeech(), frames);

    auto switched = makeState (&model_cb);
    rnnoise_set_param (switched.get(), RNNOISE_PARAM_MAX_ATTENUATION, 1.0f);
    std::vector<float> output (noisySpeech().begin(), noisySpeech().begin() + frames * frameSize);
    for (int f = 0; f < frames; ++f)
    {
        if (f == switchAt)
            rnnoise_set_param (switched.get(), RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
        rnnoise_process_frame (switched.get(), &output[f * frameSize], &output[f * frameSize]);
    }
    EXPECT_TRUE (std::equal (output.begin(), output.begin() + switchAt * frameSize, unchanged.begin()));
    EXPECT_LT (noiseEnergy (output, switchAt + 1), 0.1 * noiseEnergy (unchanged, switchAt + 1));
}

// Each rate must give finite output that differs from the 48 kHz run. Setting rate 16000 and the
// unknown id 7 after the first frame must leave the output bit-identical. Rates 0 and -1 must give
// exactly the 48 kHz output, matching the settings rule that they leave the rate unset.
TEST (RnnoiseSettings, EveryRateGivesFiniteOutputAndLateSettingsChangeNothing)
{
    const int frames = 100;
    auto run = [&] (float rateBefore, bool setAgainAfterFirstFrame)
    {
        auto state = makeState (&model_lq);
        rnnoise_set_param (state.get(), RNNOISE_PARAM_SAMPLE_RATE, rateBefore);
        rnnoise_set_param (state.get(), RNNOISE_PARAM_MAX_ATTENUATION, 0.1f);
        std::vector<float> output (noisySpeech().begin(), noisySpeech().begin() + frames * frameSize);
        for (int f = 0; f < frames; ++f)
        {
            rnnoise_process_frame (state.get(), &output[f * frameSize], &output[f * frameSize]);
            if (f == 0 && setAgainAfterFirstFrame)
            {
                rnnoise_set_param (state.get(), RNNOISE_PARAM_SAMPLE_RATE, 16000.0f);
                rnnoise_set_param (state.get(), 7, 0.5f);
            }
        }
        return output;
    };
    const auto at48k = run (48000.0f, false);
    // 1000 Hz lies far below any real rate, where the band edges collapse to the top of the
    // spectrum.
    for (float rate : { 8000.0f, 16000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f, 1000.0f })
    {
        SCOPED_TRACE (rate);
        const auto output = run (rate, false);
        for (float s : output)
            ASSERT_TRUE (std::isfinite (s));
        EXPECT_NE (output, at48k);
        EXPECT_EQ (run (rate, true), output);
    }
    EXPECT_EQ (run (0.0f, false), at48k);
    EXPECT_EQ (run (-1.0f, false), at48k);
}

// The published reference cases: every model, several rates, attenuations and signals, compared
// with the reference outputs within the tolerance that separates faithful builds from faulty ones.
#include "ReferenceData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

using namespace rnnoisetest;

namespace
{
// Reads the case list from cases.txt in the test data folder, one whitespace-separated line per
// case giving its name, input, model, attenuation, rate and frame count. Each case then runs a
// fresh state over its input in place, frame by frame. The test compares the output samples and
// the per-frame return values with the stored expectations. Three limits judge each case: the SNR
// of the whole output against the expected signal, the largest single sample difference, and the
// largest return difference.
struct ReferenceCase
{
    std::string name, input, model;
    float attenuation = 0.0f, sampleRate = 0.0f;
    int frames = 0;
};

// Blank lines and lines starting with '#' are skipped. A missing file yields no cases, so the
// count check in the test fails. A line that parses only partly is still kept, with the unparsed
// fields left at their zero defaults.
std::vector<ReferenceCase> readCases()
{
    std::vector<ReferenceCase> cases;
    std::ifstream file (std::string (PRAVEL_RNNOISE_TEST_DATA) + "/cases.txt");
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        ReferenceCase c;
        std::istringstream fields (line);
        fields >> c.name >> c.input >> c.model >> c.attenuation >> c.sampleRate >> c.frames;
        cases.push_back (c);
    }
    return cases;
}
} // namespace

TEST (RnnoiseReference, EveryCaseMatchesItsReferenceOutputWithinTolerance)
{
    const auto cases = readCases();
    ASSERT_EQ (cases.size(), 9u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = readFloats ("inputs/" + c.input + ".f32");
        const auto expected = readFloats ("expected/" + c.name + ".out.f32");
        const auto expectedReturns = readFloats ("expected/" + c.name + ".ret.f32");
        // A case of 100 frames needs exactly 100 × 480 = 48000 input floats.
        ASSERT_EQ (input.size(), static_cast<size_t> (c.frames) * frameSize);
        ASSERT_EQ (expected.size(), input.size());
        ASSERT_EQ (expectedReturns.size(), static_cast<size_t> (c.frames));
        ASSERT_NE (modelNamed (c.model), nullptr);

        DenoiseState* state = rnnoise_create (modelNamed (c.model));
        rnnoise_set_param (state, RNNOISE_PARAM_SAMPLE_RATE, c.sampleRate);
        std::vector<float> output (input);
        double signal = 0.0, error = 0.0, largestDifference = 0.0, largestReturnDifference = 0.0;
        for (int f = 0; f < c.frames; ++f)
        {
            float* frame = output.data() + f * frameSize;
            // The attenuation is set again before every frame, which the state honours even after
            // the first frame. The rate was set once above, before any frame.
            rnnoise_set_param (state, RNNOISE_PARAM_MAX_ATTENUATION, c.attenuation);
            const float voice = rnnoise_process_frame (state, frame, frame);
            largestReturnDifference = std::max (largestReturnDifference, std::fabs (static_cast<double> (voice) - expectedReturns[f]));
        }
        rnnoise_destroy (state);

        for (size_t i = 0; i < output.size(); ++i)
        {
            const double d = static_cast<double> (output[i]) - expected[i];
            signal += static_cast<double> (expected[i]) * expected[i];
            error += d * d;
            largestDifference = std::max (largestDifference, std::fabs (d));
        }
        // When error is exactly zero the outputs match, and 1000 dB stands in for an infinite SNR.
        // The 60 dB limit means the squared error may be at most a millionth of the expected
        // signal's energy.
        const double snr = error > 0.0 ? 10.0 * std::log10 (signal / error) : 1000.0;
        EXPECT_GE (snr, 60.0);
        EXPECT_LE (largestDifference, 8.0);
        EXPECT_LE (largestReturnDifference, 0.002);
    }
}

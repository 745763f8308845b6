// Reference signals of the loudness standards, measured through processBlock, the rings and the
// measuring thread, at both common rates.
#include "LoudnessTestSupport.h"

#include <gtest/gtest.h>

using namespace loudnesstest;

namespace
{
// Mode for the rig's listener, with the six lowest bits set (0b111111).
constexpr int allReadings = 63;

struct Segment
{
    // A stretch of the rig's 1 kHz sine at a peak level in dBFS, lasting `seconds`.
    double levelDb, seconds;
};

struct ConformanceCase
{
    const char* name;
    std::vector<Segment> segments;
    double integrated; // NAN: not checked
    double range;      // NAN: not checked
    double steadyLevel; // NAN: no momentary / short-term check (the level is not constant)
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo (const ConformanceCase& c, std::ostream* os) { *os << c.name; }

// For example "Tech3341Case1_48000"; the rate is cut to a whole number, so 44100.0 gives "_44100".
std::string caseName (const testing::TestParamInfo<std::tuple<ConformanceCase, double>>& info)
{
    return std::string (std::get<0> (info.param).name) + "_" + std::to_string ((int) std::get<1> (info.param));
}

class LufsConformance : public testing::TestWithParam<std::tuple<ConformanceCase, double>>
{
};

TEST_P (LufsConformance, MeasuresTheReferenceSignalWithinTolerance)
{
    const auto& [c, rate] = GetParam();
    MeterRig rig (rate, 512, 2, allReadings);
    // Without an EBU R128 state the processor measures nothing, so every reading below would be
    // meaningless.
    ASSERT_NE (rig.processor->ebur128State.load(), nullptr);

    double elapsed = 0.0;
    for (const auto& segment : c.segments)
    {
        // Whole seconds, so momentary and short-term can be checked as their windows fill.
        for (double t = 0.0; t < segment.seconds; t += 1.0)
        {
            rig.feedSine (segment.levelDb, std::min (1.0, segment.seconds - t));
            elapsed += 1.0;
            // Each chunk is drained before reading, so every whole block fed has been measured and
            // the readings are current.
            ASSERT_TRUE (rig.drain());
            if (! std::isnan (c.steadyLevel))
            {
                if (elapsed >= 1.0)
                {
                    EXPECT_NEAR (rig.meter->getCurrentMomentaryLevel(), c.steadyLevel, 0.1) << "momentary at " << elapsed << " s";
                }
                // The short-term window spans 3 s, so it holds only the steady tone from the third
                // second on; the momentary window of 0.4 s is already full after the first second.
                if (elapsed >= 3.0)
                {
                    EXPECT_NEAR (rig.meter->getCurrentShortTerm(), c.steadyLevel, 0.1) << "short-term at " << elapsed << " s";
                }
            }
        }
    }

    // feed waits for room in the rings, so every sample fed must have reached ring 0.
    EXPECT_EQ (rig.ringWrites(), rig.fed) << "samples were dropped";
    if (! std::isnan (c.integrated))
    {
        EXPECT_NEAR (rig.meter->getCurrentIntegrated(), c.integrated, 0.1);
    }
    if (! std::isnan (c.range))
    {
        EXPECT_NEAR (rig.meter->getCurrentRange(), c.range, 1.0);
    }
}

// In Tech3341Case3 the -36 segments lie 13 LU below -23, under the relative gate of -10 LU, so the
// integrated level stays -23. In Case 4 the -72 segments also lie under the absolute gate of -70.
// The Tech3342 ranges are the gaps between the two levels: 10 LU and 5 LU.
const ConformanceCase cases[] = {
    { "Tech3341Case1", { { -23.0, 20.0 } }, -23.0, NAN, -23.0 },
    { "Tech3341Case2", { { -33.0, 20.0 } }, -33.0, NAN, -33.0 },
    { "Tech3341Case3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0, NAN, NAN },
    { "Tech3341Case4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0, NAN, NAN },
    { "Tech3342Case1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, NAN, 10.0, NAN },
    { "Tech3342Case2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, NAN, 5.0, NAN },
};

// Each of the six cases runs at both rates, giving twelve tests.
INSTANTIATE_TEST_SUITE_P (ReferenceSignals, LufsConformance,
                          testing::Combine (testing::ValuesIn (cases), testing::Values (48000.0, 44100.0)), caseName);
} // namespace

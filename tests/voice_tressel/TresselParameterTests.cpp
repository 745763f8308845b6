// The voice chain's 27 parameters: what the host sees, their ranges and their texts.
#include "TresselTestSupport.h"

#include <gtest/gtest.h>

using namespace tresseltest;

namespace
{
// Holds the expected description of one parameter. Minimum, maximum and skew are checked only for
// rows that are not switches. isSwitch means the parameter must be an AudioParameterBool.
struct Row
{
    const char* id;
    const char* name;
    float minimum, maximum, skew, defaultValue;
    const char* label;
    const char* group;
    bool isSwitch;
};

// In host order: index 0 is `rate`, 26 is `limiterRelease`.
const Row layout[] = {
    { "rate", "rate", 50, 1000, 1, 100, "%", "main", false },
    { "inputGain", "Input", -40, 40, 1, 0, "dB", "main", false },
    { "outputGain", "Output", -40, 40, 1, -3, "dB", "main", false },
    { "compMakeupGain", "compMakeup", 0, 40, 1, 4, "dB", "main", false },
    { "noiseMakeupGain", "noiseMakeup", 0, 40, 1, 1.34f, "dB", "main", false },
    { "pan", "Panning", -100, 100, 1, 0, "", "main", false },
    { "multiBand1Enabled", "Multi-band", 0, 1, 1, 1, "", "multiband1", true },
    { "multiBand1Freq", "Sep. Freq.", 20, 22000, 0.25f, 180, "Hz", "multiband1", false },
    { "multiBand1LowVolume", "Bottom", -40, 40, 1, 3, "dB", "multiband1", false },
    { "multiBand1HighVolume", "Aural Exciter", -40, 40, 1, 0, "dB", "multiband1", false },
    { "multiBand2Enabled", "Multi-band", 0, 1, 1, 1, "", "multiband2", true },
    { "multiBand2Freq", "Sep. Freq.", 20, 22000, 0.25f, 2500, "Hz", "multiband2", false },
    { "multiBand2LowVolume", "Bottom", -40, 40, 1, 0, "dB", "multiband2", false },
    { "multiBand2HighVolume", "Aural Exciter", -40, 40, 1, 1, "dB", "multiband2", false },
    { "compressorEnabled", "Comp.", 0, 1, 1, 1, "", "compressor", true },
    { "compressorThreshold", "Threshold", -40, -10, 1, -30, "dB", "compressor", false },
    { "compressorRatio", "Ratio", 1, 100, 0.25f, 3.4f, ":1", "compressor", false },
    { "compressorAttack", "Attack", 0.01f, 1000, 0.25f, 40, "ms", "compressor", false },
    { "compressorRelease", "Release", 10, 10000, 0.25f, 25, "ms", "compressor", false },
    { "noiseGateEnabled", "Expander", 0, 1, 1, 1, "", "noisegate", true },
    { "noiseGateThreshold", "Threshold", -60, -30, 1, -50, "dB", "noisegate", false },
    { "noiseGateRatio", "Ratio", 1, 100, 0.25f, 2, ":1", "noisegate", false },
    { "noiseGateAttack", "Attack", 0.01f, 1000, 0.25f, 1, "ms", "noisegate", false },
    { "noiseGateRelease", "Release", 10, 10000, 0.25f, 100, "ms", "noisegate", false },
    { "limiterEnabled", "Limiter", 0, 1, 1, 1, "", "limiter", true },
    { "limiterThreshold", "Threshold", -40, 0, 1, -3, "dB", "limiter", false },
    { "limiterRelease", "Release", 10, 10000, 0.25f, 50, "ms", "limiter", false },
};

// Maps each group ID to the display name every member parameter's group must carry.
const std::map<juce::String, juce::String> groupNames = {
    { "main", "Main" }, { "multiband1", "Multi Band1" }, { "multiband2", "Multi Band2" },
    { "compressor", "Compressor" }, { "noisegate", "Noise Gate" }, { "limiter", "Limiter" },
};
} // namespace

TEST (TresselParameters, HostSeesTheTwentySevenParametersInOrderWithTheirRangesDefaultsAndGroups)
{
    Processor processor;
    const auto& parameters = processor.getParameters();
    // The count must equal the 27 rows before the loop indexes both lists together.
    ASSERT_EQ (parameters.size(), (int) std::size (layout));

    for (int index = 0; index < (int) std::size (layout); ++index)
    {
        const auto& row = layout[index];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterIndex(), index);
        EXPECT_EQ (p->paramID, row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getVersionHint(), 0);
        // The default is checked twice in real units: once as the parameter's declared default and
        // once as the value a fresh processor holds.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (valueOf (processor, row.id), row.defaultValue);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr, row.isSwitch);

        // Switches skip the range checks, since their type alone is asserted above.
        if (! row.isSwitch)
        {
            const auto& range = p->getNormalisableRange();
            EXPECT_FLOAT_EQ (range.start, row.minimum);
            EXPECT_FLOAT_EQ (range.end, row.maximum);
            EXPECT_FLOAT_EQ (range.skew, row.skew);
            EXPECT_FALSE (range.symmetricSkew);
            EXPECT_EQ (range.interval, 0.0f);
            EXPECT_TRUE (p->isAutomatable());
            EXPECT_FALSE (p->isDiscrete());
            EXPECT_FALSE (p->isMetaParameter());
        }

        // The first group returned for the parameter must be the one named in its row, with "|" as
        // its separator.
        auto* group = processor.getParameterTree().getGroupsForParameter (p).getFirst();
        ASSERT_NE (group, nullptr);
        EXPECT_EQ (group->getID(), row.group);
        EXPECT_EQ (group->getName(), groupNames.at (row.group));
        EXPECT_EQ (group->getSeparator(), "|");
    }

    // Passing false returns direct subgroups only, and they must come in the declared order.
    const auto groups = processor.getParameterTree().getSubgroups (false);
    ASSERT_EQ (groups.size(), 6);
    const char* order[] = { "main", "multiband1", "multiband2", "compressor", "noisegate", "limiter" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (groups[i]->getID(), order[i]);
}

TEST (TresselParameters, QuarterSkewGivesTheLowEndMostOfTheTravel)
{
    Processor processor;
    // With skew 0.25, proportion 0.5 maps to start + span × 0.5^(1/0.25) = start + span × 0.0625.
    // For multiBand1Freq that is 20 + 21980 × 0.0625 = 1393.75. The ratio gives 1 + 99 × 0.0625 =
    // 7.1875, and the release gives 10 + 9990 × 0.0625 = 634.375.
    const std::pair<const char*, float> halfTravel[] = {
        { "multiBand1Freq", 1393.75f }, { "compressorRatio", 7.1875f }, { "compressorRelease", 634.375f },
    };

    for (const auto& [id, expected] : halfTravel)
        EXPECT_NEAR (parameter (processor, id).convertFrom0to1 (0.5f), expected, expected * 1.0e-5f) << id;
}

TEST (TresselParameters, TypedTextsBecomeValuesWithinTheRange)
{
    Processor processor;
    // Pan texts ignore case and surrounding spaces. "C" and "CENTER" give 0, a number with L gives
    // a negative value and one with R a positive value. "%L" and "left" have no number and give 0.
    // "150%L" reads as -150 and the range caps it at -100. Other parameters read the leading
    // number whatever unit follows, and "abc" ends at the ratio's minimum of 1.
    const std::tuple<const char*, const char*, float> cases[] = {
        { "pan", "C", 0.0f },
        { "pan", "CENTER", 0.0f },
        { "pan", "25%l", -25.0f },
        { "pan", " 30 %R ", 30.0f },
        { "pan", "%L", 0.0f },
        { "pan", "left", 0.0f },
        { "pan", "150%L", -100.0f },
        { "inputGain", "-12.5dB", -12.5f },
        { "compressorRatio", "3.4 dB", 3.4f },
        { "compressorRatio", "abc", 1.0f },
    };

    for (const auto& [id, text, expected] : cases)
    {
        auto& p = parameter (processor, id);
        // getValueForText returns a normalised value, so it is converted back to real units for
        // comparison.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (text)), expected, 1.0e-4f) << id << " '" << text << "'";
    }

    // The range, not the text reader, limits a pan beyond hard left.
    EXPECT_FLOAT_EQ (MultiEffects1Processor::ParameterReferences::textToValuePanFunction ("150%L"), -150.0f);
}

TEST (TresselParameters, ValuesAreShownWithTwoDecimalsOrAsPanPositions)
{
    Processor processor;
    // Ordinary values show two decimals. Pan shows its magnitude with %L or %R and shows "center"
    // only at exactly 0, so 0.2 rounds to "0%R".
    const std::tuple<const char*, float, const char*> cases[] = {
        { "outputGain", -3.0f, "-3.00" },
        { "compressorRatio", 3.4f, "3.40" },
        { "multiBand1Freq", 22000.0f, "22000.00" },
        { "rate", 100.0f, "100.00" },
        { "pan", 35.0f, "35%R" },
        { "pan", -100.0f, "100%L" },
        { "pan", 0.0f, "center" },
        { "pan", 0.2f, "0%R" },
    };

    for (const auto& [id, value, text] : cases)
    {
        auto& p = parameter (processor, id);
        // The value goes out and back through the normalised range, as a host would pass it. 100
        // is the maximum text length.
        EXPECT_EQ (p.getText (p.convertTo0to1 (value), 100), text) << id << " " << value;
    }
}

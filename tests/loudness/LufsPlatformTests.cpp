/*
 * Checks the loudness processor's table of platform targets and the three parameters that carry a
 * chosen platform's targets. The table is compared row by row with seventeen expected entries, and
 * keys on either side of it are shown absent. Choosing a platform through setPlatform must copy
 * the row's integrated and true-peak limits into the parameters and notify the host only for
 * values that moved. It must also tell the processor's own listeners from last to first, and
 * ignore keys the table lacks. assignParameter is checked to skip changes within float tolerance.
 */
#include "LoudnessTestSupport.h"

#include <gtest/gtest.h>

using namespace loudnesstest;

namespace
{
// One expected table entry: the key as cast to lufsPlatform, the name, and the four limits
// compared exactly as the table stores them.
struct PlatformRow
{
    int key;
    const char* name;
    float minIntegrated, maxIntegrated, maxTruePeak, maxShortTerm;
};

TEST (LufsPlatformTable, HoldsTheSeventeenTargets)
{
    // Keys run 1 to 17 with no gap. Only the eighth row has a nonzero minimum (-20), and only the
    // advertising row has a short-term maximum (-18).
    const PlatformRow rows[] = {
        { 1, "Spotify", 0, -14, -1, 0 },
        { 2, "YouTube", 0, -14, -1, 0 },
        { 3, "Tidal", 0, -14, -1, 0 },
        { 4, "Apple Music", 0, -16, -1, 0 },
        { 5, "EBUR128", 0, -23, -1, 0 },
        { 6, "EBUR128 S1 (Advertising)", 0, -23, -1, -18 },
        { 7, "Netflix", 0, -27, -2, 0 },
        { 8, "AES Streaming", -20, -16, -1, 0 },
        { 9, "Spotify Loud", 0, -11, -2, 0 },
        { 10, "Apple Podcast", 0, -16, -1, 0 },
        { 11, "Amazon Music", 0, -14, -2, 0 },
        { 12, "Amazon Alexa", 0, -14, -2, 0 },
        { 13, "Deezer", 0, -15, -1, 0 },
        { 14, "HBO", 0, -27, -2, 0 },
        { 15, "Sony", 0, -24, -1, 0 },
        { 16, "Disney", 0, -27, -2, 0 },
        { 17, "ATSC A/85", 0, -24, -2, 0 },
    };
    const auto& map = LUFSProcessor::platformDataMap;
    // The size check rules out extra entries; the loop below only proves that these 17 are
    // present.
    ASSERT_EQ (map.size(), 17u);
    for (const auto& row : rows)
    {
        const auto found = map.find ((LUFSProcessor::lufsPlatform) row.key);
        ASSERT_NE (found, map.end()) << row.key;
        const auto& data = found->second;
        EXPECT_EQ (data.name, row.name);
        EXPECT_EQ (data.minIntegrated, row.minIntegrated) << row.name;
        EXPECT_EQ (data.maxIntegrated, row.maxIntegrated) << row.name;
        EXPECT_EQ (data.maxTruePeak, row.maxTruePeak) << row.name;
        EXPECT_EQ (data.maxShortTerm, row.maxShortTerm) << row.name;
    }
    // 0 and 18 sit just outside the keys, and -1 is the low end of the platform parameter's own
    // range, so none of them may find an entry.
    for (int key : { -1, 0, 18 })
        EXPECT_EQ (map.count ((LUFSProcessor::lufsPlatform) key), 0u) << key;
}

TEST (LufsPlatformParameters, AreTheThreeTargetsWithTheirRangesAndDefaults)
{
    LUFSProcessor p;
    const auto& parameters = p.getParameters();
    // Order matters: indexes 0 to 2 are what HostSpy counts, and the last three checks tie each
    // index to the processor's member pointer.
    ASSERT_EQ (parameters.size(), 3);
    struct Row
    {
        const char* id;
        const char* name;
        float min, max, defaultValue;
    };
    // The platform parameter's name is compared as the processor spells it. Its default, 2, is a
    // row holding -14 and -1, the same as the two target defaults.
    const Row rows[] = { { "platform", "Platfrom", -1, 2000, 2 }, { "maxIntegrated", "maxIntegrated", -64, 0, -14 }, { "maxTruePeak", "maxTruePeak", -64, 0, -1 } };
    for (int i = 0; i < 3; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), rows[i].id);
        EXPECT_EQ (parameter->getName (100), rows[i].name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getNormalisableRange().start, rows[i].min);
        EXPECT_EQ (parameter->getNormalisableRange().end, rows[i].max);
        // getValue returns the normalised 0 to 1 position, so the default is read back through the
        // range.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), rows[i].defaultValue) << rows[i].id;
    }
    EXPECT_EQ (parameters[0], p.platformParameter);
    EXPECT_EQ (parameters[1], p.maxIntegratedParameter);
    EXPECT_EQ (parameters[2], p.maxTruePeakParameter);
}

// Counts the host notifications of each parameter.
struct HostSpy : juce::AudioProcessorListener
{
    // Indexes the array directly, so only the processor's three parameters may report through it.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[(size_t) index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::array<int, 3> changes {};
};

TEST (LufsPlatformChoice, CopiesTheRowsTargetsAndTellsListenersLastFirst)
{
    std::vector<std::string> log;
    RecordingListener a (0, "a", &log), b (0, "b", &log), c (0, "c", &log);
    LUFSProcessor p;
    HostSpy host;
    p.addListener (&host);
    for (auto* l : { &a, &b, &c })
        p.listeners.add (l);

    // Key 6 holds -23 integrated and -1 true peak. The true-peak parameter already holds its
    // default of -1, so the host hears nothing for it.
    p.setPlatform (LUFSProcessor::ebuR128Advertising);
    EXPECT_EQ (p.platformParameter->get(), 6);
    EXPECT_EQ (p.maxIntegratedParameter->get(), -23.0f);
    EXPECT_EQ (p.maxTruePeakParameter->get(), -1.0f);
    EXPECT_EQ (host.changes, (std::array<int, 3> { 1, 1, 0 })) << "an unchanged true-peak limit is not notified";
    // Listeners are told from the last one added to the first.
    EXPECT_EQ (log, (std::vector<std::string> { "c:platform", "b:platform", "a:platform" }));

    // The same platform again re-applies a target the user changed, and is always announced.
    p.maxIntegratedParameter->setValueNotifyingHost (p.maxIntegratedParameter->convertTo0to1 (-30.0f));
    // Cleared so that only the second choice is counted.
    host.changes = {};
    p.setPlatform (LUFSProcessor::ebuR128Advertising);
    EXPECT_EQ (p.maxIntegratedParameter->get(), -23.0f);
    // The platform is still 6 and the true peak still -1, so only the restored integrated limit
    // reaches the host, yet listener a is called a second time.
    EXPECT_EQ (host.changes, (std::array<int, 3> { 0, 1, 0 }));
    EXPECT_EQ (a.platformCalls, 2);

    p.setPlatform (LUFSProcessor::atscA85);
    EXPECT_EQ (p.maxIntegratedParameter->get(), -24.0f);
    EXPECT_EQ (p.maxTruePeakParameter->get(), -2.0f);
    // Detaches the spies before the processor, which is declared after them, is destroyed and
    // notifies its listeners.
    p.removeListener (&host);
    p.listeners.clear();
}

// Keys from a session, a remote command or the parameter's own range that the table lacks.
TEST (LufsPlatformChoice, IgnoresAKeyOutsideTheTable)
{
    RecordingListener view;
    LUFSProcessor p;
    p.listeners.add (&view);
    p.setPlatform (LUFSProcessor::netflix);
    // Counted from here, so the valid choice above does not count against the final check.
    view.platformCalls = 0;
    // Keys from below, inside and beyond the parameter's -1 to 2000 range, none of them in the
    // table; parameters must keep key 7's targets.
    for (int key : { 0, -1, 18, 2000, -7 })
    {
        p.setPlatform ((LUFSProcessor::lufsPlatform) key);
        EXPECT_EQ (p.platformParameter->get(), 7) << key;
        EXPECT_EQ (p.maxIntegratedParameter->get(), -27.0f) << key;
        EXPECT_EQ (p.maxTruePeakParameter->get(), -2.0f) << key;
    }
    EXPECT_EQ (view.platformCalls, 0);
    p.listeners.clear();
}

TEST (LufsPlatformChoice, FloatTargetsChangeOnlyBeyondFloatTolerance)
{
    LUFSProcessor p;
    HostSpy host;
    p.addListener (&host);
    struct Row
    {
        float from;
        std::function<float (float)> to;
        bool changes;
    };
    const Row rows[] = {
        { -14.0f, [] (float v) { return v; }, false },
        { -14.0f, [] (float v) { return std::nextafter (v, 0.0f); }, false },
        { -14.0f, [] (float v) { return v + 0.01f; }, true },
        { -1.0f, [] (float) { return -2.0f; }, true },
        { 0.0f, [] (float) { return 0.0f; }, false },
    };
    for (const auto& row : rows)
    {
        // Each row starts from a value set through the host path, so host.changes is cleared only
        // after that.
        p.maxIntegratedParameter->setValueNotifyingHost (p.maxIntegratedParameter->convertTo0to1 (row.from));
        const float before = p.maxIntegratedParameter->get();
        const float target = row.to (before);
        host.changes = {};
        // nextafter moves the value by one float step, which stays within the tolerance, while
        // +0.01 goes beyond it.
        LUFSProcessor::assignParameter (*p.maxIntegratedParameter, target);
        EXPECT_EQ (host.changes[1], row.changes ? 1 : 0) << before << " -> " << target;
        // A skipped assignment must leave the exact previous value, not the near-equal target.
        if (! row.changes)
        {
            EXPECT_EQ (p.maxIntegratedParameter->get(), before);
        }
    }
    p.removeListener (&host);
}
} // namespace

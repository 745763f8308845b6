/*
 * Checks the command vocabulary in Commands against a table rebuilt here from per-family id
 * formulas: applications A–H, inputs A–F, monitors A–E, the sampler, the main bus and a set of
 * one-off entries. expectedVocabulary builds the 352 name/id pairs. The first test looks up each
 * pair in both directions through getCommandIdFromComponentId and getComponentIdFromCommandId. It
 * then checks that all names and ids are distinct, that the map holds exactly that many entries
 * and that every id falls in one of three ranges. The second test feeds near-miss names and
 * unassigned ids and expects -1 or an empty name.
 */
#include <gtest/gtest.h>

#include "base/Commands.h"

#include <set>
#include <utility>
#include <vector>

namespace
{
using Pair = std::pair<juce::String, int>;

// Maps 0 to "A", 1 to "B" and so on; callers pass at most 7, so the result is always a capital
// letter.
juce::String letter (int n) { return juce::String::charToString ((juce::juce_wchar) ('A' + n)); }

// The whole vocabulary, written out family by family from the id formulas.
std::vector<Pair> expectedVocabulary()
{
    std::vector<Pair> v;
    // The seven per-strip send controls, numbered k 0–6 inside each strip's run of seven ids.
    const char* sends[] = { "StreamAVolume", "StreamCVolume", "Link", "StreamAVolumeMinus",
                            "StreamAVolumePlus", "StreamCVolumeMinus", "StreamCVolumePlus" };

    for (int n = 0; n < 8; ++n)
    {
        const auto p = "application" + letter (n) + "_";
        // Each of the twelve application controls has its own base, and strip n adds n:
        // applicationC_VolumePlus is 0x50033 + 2 = 0x50035.
        for (const auto& [control, base] : std::vector<std::pair<const char*, int>> {
                 { "Mute", 0x5007e }, { "MuteA", 0x5000d }, { "MuteB", 0x50015 }, { "MuteC", 0x5001d },
                 { "Volume", 0x50025 }, { "VolumePlus", 0x50033 }, { "VolumeMinus", 0x5004a },
                 { "RecordArm", 0x50061 }, { "Pan", 0x5013b }, { "PanMinus", 0x50146 }, { "PanPlus", 0x5014e },
                 { "Name", 0x501c0 } })
            v.emplace_back (p + control, base + n);
        // Send ids are packed seven per strip from 0x500a9: applicationB_StreamCVolume is 0x500a9
        // + 7*1 + 1 = 0x500b1.
        for (int k = 0; k < 7; ++k)
            v.emplace_back (p + sends[k], 0x500a9 + 7 * n + k);
    }

    for (int n = 0; n < 6; ++n)
    {
        const auto p = "input" + letter (n) + "_";
        // Inputs A–C and D–F take MuteA, MuteB and RecordArm from separate bases, and n - 3
        // restarts the offset for D–F: inputB_MuteA is 0x50004 + 1 = 0x50005, while inputE_MuteA
        // is 0x50075 + 1 = 0x50076.
        const bool low = n < 3;
        v.emplace_back (p + "Mute", 0x50086 + n);
        v.emplace_back (p + "MuteA", low ? 0x50004 + n : 0x50075 + n - 3);
        v.emplace_back (p + "MuteB", low ? 0x50007 + n : 0x50072 + n - 3);
        v.emplace_back (p + "MuteC", 0x50078 + n);
        v.emplace_back (p + "RecordArm", low ? 0x50069 + n : 0x5006d + n - 3);
        // Pan ids run on only for inputs A–D; inputE and inputF get the standalone ids 0x50130 and
        // 0x5013a, which the second test also looks up by name.
        v.emplace_back (p + "Pan", n < 4 ? 0x50126 + n : (n == 4 ? 0x50130 : 0x5013a));
        for (int k = 0; k < 7; ++k)
            v.emplace_back (p + sends[k], 0x500e1 + 7 * n + k);
        // Only inputs A–E have Name and Layout, so inputF_Name and inputF_Layout must not resolve.
        if (n < 5)
        {
            v.emplace_back (p + "Name", 0x501af + n);
            v.emplace_back (p + "Layout", 0x50260 + n);
        }
    }

    // letters is how many monitors, counting from A, have the control: Mute exists on A–E, Volume
    // on A–C, and the LUFS and Layout controls on A and B only.
    struct MonitorControl { const char* name; int base; int letters; };
    for (const auto& c : { MonitorControl { "Mute", 0x40005, 5 }, { "Volume", 0x50030, 3 }, { "VolumePlus", 0x50040, 5 },
                           { "VolumeMinus", 0x50057, 5 }, { "Pan", 0x5010e, 5 }, { "PanMinus", 0x50113, 5 },
                           { "PanPlus", 0x50118, 5 }, { "RecordArm", 0x501ab, 3 }, { "Name", 0x501b8, 4 },
                           { "PeaksOnOff", 0x50211, 2 }, { "LufsOnOff", 0x50226, 2 }, { "LufsPlatform", 0x5023b, 2 },
                           { "LufsReset", 0x50250, 2 }, { "Layout", 0x50269, 2 } })
        for (int n = 0; n < c.letters; ++n)
            v.emplace_back ("monitor" + letter (n) + "_" + c.name, c.base + n);

    // Slots are numbered from 1, so sampler_Slot1 is 0x5008c and sampler_Slot20 is 0x5009f.
    for (int k = 1; k <= 20; ++k)
        v.emplace_back ("sampler_Slot" + juce::String (k), 0x5008c + k - 1);
    for (const auto& pair : std::vector<Pair> {
             { "sampler_MuteA", 0x500a0 }, { "sampler_MuteC", 0x500a1 }, { "sampler_Stream1Volume", 0x500a2 },
             { "sampler_Stream2Volume", 0x500a3 }, { "sampler_StreamVolumesLink", 0x500a4 },
             { "sampler_Stream1VolumeMinus", 0x500a5 }, { "sampler_Stream1VolumePlus", 0x500a6 },
             { "sampler_Stream2VolumeMinus", 0x500a7 }, { "sampler_Stream2VolumePlus", 0x500a8 },
             { "sampler_Pan", 0x50143 }, { "sampler_PanMinus", 0x50144 }, { "sampler_PanPlus", 0x50145 },
             { "sampler_RecordArm", 0x501ae },
             { "main_mute", 0x4000a }, { "main_listenToA", 0x50000 }, { "main_listenToB", 0x50001 },
             { "main_listenToC", 0x50002 }, { "main_recordButton", 0x5006c }, { "main_Pan", 0x5011d },
             { "main_PanPlus", 0x5011e }, { "main_PanMinus", 0x5011f }, { "main_flipLR", 0x50120 },
             { "main_Volume", 0x60001 },
             { "getAllParametersValues", 0x501aa }, { "num_lufs_platforms", 0x5025c },
             { "lufs_platform_string", 0x5025d }, { "lufs_platform_maxIntegrated", 0x5025e },
             { "lufs_platform_maxTruePeak", 0x5025f }, { "num_layouts", 0x50275 }, { "layout_string", 0x50276 },
             { "layout_speakers_string_array", 0x50277 }, { "layout_short_string", 0x50278 }, { "sample_rate", 0x50279 } })
        v.push_back (pair);
    // Each volume reference has three entries, each taken from its own run of ids: main_volumeRef2
    // is 0x50124, its _Name entry is 0x501ca and its Settings entry is 0x501cd.
    for (int k = 1; k <= 3; ++k)
    {
        v.emplace_back ("main_volumeRef" + juce::String (k), 0x50123 + k - 1);
        v.emplace_back ("main_volumeRef" + juce::String (k) + "_Name", 0x501c9 + k - 1);
        v.emplace_back ("main_volumeRef" + juce::String (k) + "Settings", 0x501cc + k - 1);
    }
    return v;
}
} // namespace

TEST (CommandsVocabulary, EveryNameAndIdMatchTheFormulasBothWays)
{
    const auto expected = expectedVocabulary();
    // The total is 152 application, 88 input, 50 monitor, 20 slot, 33 single and 9
    // volume-reference entries.
    ASSERT_EQ (expected.size(), 352u);

    std::set<juce::String> names;
    std::set<int> ids;
    for (const auto& [name, id] : expected)
    {
        names.insert (name);
        ids.insert (id);
        // Both directions are checked for each pair, so a wrong id, or an id that maps back to
        // another name, fails with the offending entry printed.
        EXPECT_EQ (Commands::getCommandIdFromComponentId (name), id) << name;
        EXPECT_EQ (Commands::getComponentIdFromCommandId (id), name) << juce::String::toHexString (id);
    }
    // Distinct counts of 352 show that no two formulas collide, and the map size shows the map
    // holds nothing beyond this table.
    EXPECT_EQ (names.size(), 352u);
    EXPECT_EQ (ids.size(), 352u);
    EXPECT_EQ (Commands::stringToCommandIdMap.size(), 352u);

    // Ids stay inside the three blocks.
    for (const auto& [name, id] : Commands::stringToCommandIdMap)
        EXPECT_TRUE ((id >= 0x40005 && id <= 0x4000a) || (id >= 0x50000 && id <= 0x50279) || id == 0x60001) << name;
}

TEST (CommandsVocabulary, NamesOutsideTheMapAndIdsWithoutANameFindNothing)
{
    // Lookup is exact. Wrong case, a trailing space, the empty string, a letter past a family's
    // range (applicationI, monitorE_Volume, monitorC_LufsOnOff) and the controls inputF lacks all
    // give -1.
    for (const auto* name : { "main_Mute", "MonitorA_Mute", "monitora_Mute", "", "inputF_Name", "inputF_Layout",
                              "monitorC_LufsOnOff", "monitorE_Volume", "applicationI_Mute", "main_mute " })
        EXPECT_EQ (Commands::getCommandIdFromComponentId (name), -1) << name;

    EXPECT_EQ (Commands::getCommandIdFromComponentId ("inputE_Name"), 0x501b3);
    EXPECT_EQ (Commands::getCommandIdFromComponentId ("inputE_Pan"), 0x50130);
    EXPECT_EQ (Commands::getCommandIdFromComponentId ("inputF_Pan"), 0x5013a);

    // These ids lie in gaps between families or just outside the three blocks (0x4000b, 0x60000),
    // plus -1 and 0; each must map to an empty name.
    for (const int id : { 0x5012a, 0x50156, 0x5015c, 0x30000, 0x30004, 0x4000b, 0x60000, -1, 0 })
        EXPECT_TRUE (Commands::getComponentIdFromCommandId (id).isEmpty()) << juce::String::toHexString (id);
}

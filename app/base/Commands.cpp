/*
 * Builds one name-to-id map of every mixer control and remote query at static initialisation, and
 * answers lookups in both directions over it. Per-strip families are generated in loops from a
 * pool index n, a letter prefix and a base id per control, so a name's id is its base plus n. The
 * fixed sections come from literal tables.
 */
#include "base/Commands.h"

namespace
{
// Pool index to prefix letter: 0 gives "A" and 7 gives "H". The loops below pass at most 7.
juce::String letter (int n) { return juce::String::charToString ((juce::juce_wchar) ('A' + n)); }

// Every control name with its command id. Names and ids follow one rule per family; n is the pool index.
std::map<juce::String, int> makeVocabulary()
{
    std::map<juce::String, int> map;
    // emplace leaves an existing key untouched, so a name added twice would keep its first id.
    auto add = [&map] (const juce::String& name, int id) { map.emplace (name, id); };

    // For n = 2 the prefix is "applicationC_", and Mute gets 0x5007e + 2 = 0x50080.
    for (int n = 0; n < 8; ++n)
    {
        const auto p = "application" + letter (n) + "_";
        add (p + "Mute", 0x5007e + n);
        add (p + "MuteA", 0x5000d + n);
        add (p + "MuteB", 0x50015 + n);
        add (p + "MuteC", 0x5001d + n);
        add (p + "Volume", 0x50025 + n);
        add (p + "VolumePlus", 0x50033 + n);
        add (p + "VolumeMinus", 0x5004a + n);
        add (p + "RecordArm", 0x50061 + n);
        add (p + "Pan", 0x5013b + n);
        add (p + "PanMinus", 0x50146 + n);
        add (p + "PanPlus", 0x5014e + n);
        add (p + "Name", 0x501c0 + n);
        const char* sends[] = { "StreamAVolume", "StreamCVolume", "Link", "StreamAVolumeMinus",
                                "StreamAVolumePlus", "StreamCVolumeMinus", "StreamCVolumePlus" };
        // Each strip owns seven consecutive send ids: applicationB_Link is 0x500a9 + 7 * 1 + 2 =
        // 0x500b2, and strip n + 1 starts right after strip n's last.
        for (int k = 0; k < 7; ++k)
            add (p + sends[k], 0x500a9 + 7 * n + k);
    }

    for (int n = 0; n < 6; ++n)
    {
        const auto p = "input" + letter (n) + "_";
        add (p + "Mute", 0x50086 + n);
        // Some input families split into two runs, so inputD_MuteA (n = 3) takes 0x50075, not
        // 0x50004 + 3.
        add (p + "MuteA", n < 3 ? 0x50004 + n : 0x50075 + (n - 3));
        add (p + "MuteB", n < 3 ? 0x50007 + n : 0x50072 + (n - 3));
        add (p + "MuteC", 0x50078 + n);
        add (p + "RecordArm", n < 3 ? 0x50069 + n : 0x5006d + (n - 3));
        // Pan has three runs: inputA to inputD from 0x50126, inputE at 0x50130 and inputF at
        // 0x5013a.
        add (p + "Pan", n < 4 ? 0x50126 + n : n == 4 ? 0x50130 : 0x5013a);
        const char* sends[] = { "StreamAVolume", "StreamCVolume", "Link", "StreamAVolumeMinus",
                                "StreamAVolumePlus", "StreamCVolumeMinus", "StreamCVolumePlus" };
        for (int k = 0; k < 7; ++k)
            add (p + sends[k], 0x500e1 + 7 * n + k);
        if (n < 5)
        {
            add (p + "Name", 0x501af + n);
            add (p + "Layout", 0x50260 + n);
        }
    }

    // Monitors differ in what they have: Volume and RecordArm only for the first three, Name for
    // the first four, and the metering and Layout controls for the first two.
    for (int n = 0; n < 5; ++n)
    {
        const auto p = "monitor" + letter (n) + "_";
        add (p + "Mute", 0x40005 + n);
        add (p + "VolumePlus", 0x50040 + n);
        add (p + "VolumeMinus", 0x50057 + n);
        add (p + "Pan", 0x5010e + n);
        add (p + "PanMinus", 0x50113 + n);
        add (p + "PanPlus", 0x50118 + n);
        if (n < 3)
        {
            add (p + "Volume", 0x50030 + n);
            add (p + "RecordArm", 0x501ab + n);
        }
        if (n < 4)
            add (p + "Name", 0x501b8 + n);
        if (n < 2)
        {
            add (p + "PeaksOnOff", 0x50211 + n);
            add (p + "LufsOnOff", 0x50226 + n);
            add (p + "LufsPlatform", 0x5023b + n);
            add (p + "LufsReset", 0x50250 + n);
            add (p + "Layout", 0x50269 + n);
        }
    }

    // Slots are numbered from 1, so sampler_Slot1 is 0x5008c and sampler_Slot20 is 0x5009f.
    for (int k = 1; k <= 20; ++k)
        add ("sampler_Slot" + juce::String (k), 0x5008c + (k - 1));
    const std::pair<const char*, int> sampler[] = {
        { "sampler_MuteA", 0x500a0 }, { "sampler_MuteC", 0x500a1 }, { "sampler_Stream1Volume", 0x500a2 },
        { "sampler_Stream2Volume", 0x500a3 }, { "sampler_StreamVolumesLink", 0x500a4 },
        { "sampler_Stream1VolumeMinus", 0x500a5 }, { "sampler_Stream1VolumePlus", 0x500a6 },
        { "sampler_Stream2VolumeMinus", 0x500a7 }, { "sampler_Stream2VolumePlus", 0x500a8 },
        { "sampler_Pan", 0x50143 }, { "sampler_PanMinus", 0x50144 }, { "sampler_PanPlus", 0x50145 },
        { "sampler_RecordArm", 0x501ae }
    };
    for (const auto& [name, id] : sampler)
        add (name, id);

    const std::pair<const char*, int> mainSection[] = {
        { "main_mute", 0x4000a }, { "main_listenToA", 0x50000 }, { "main_listenToB", 0x50001 },
        { "main_listenToC", 0x50002 }, { "main_recordButton", 0x5006c }, { "main_Pan", 0x5011d },
        { "main_PanPlus", 0x5011e }, { "main_PanMinus", 0x5011f }, { "main_flipLR", 0x50120 },
        { "main_Volume", 0x60001 }
    };
    for (const auto& [name, id] : mainSection)
        add (name, id);
    // Each of the three references has its own run per control: main_volumeRef2 is 0x50124 and
    // main_volumeRef2_Name is 0x501ca.
    for (int k = 1; k <= 3; ++k)
    {
        const auto reference = "main_volumeRef" + juce::String (k);
        add (reference, 0x50123 + (k - 1));
        add (reference + "_Name", 0x501c9 + (k - 1));
        add (reference + "Settings", 0x501cc + (k - 1));
    }

    // What remote controllers may ask; they have no widget.
    const std::pair<const char*, int> queries[] = {
        { "getAllParametersValues", 0x501aa }, { "num_lufs_platforms", 0x5025c }, { "lufs_platform_string", 0x5025d },
        { "lufs_platform_maxIntegrated", 0x5025e }, { "lufs_platform_maxTruePeak", 0x5025f }, { "num_layouts", 0x50275 },
        { "layout_string", 0x50276 }, { "layout_speakers_string_array", 0x50277 }, { "layout_short_string", 0x50278 },
        { "sample_rate", 0x50279 }
    };
    for (const auto& [name, id] : queries)
        add (name, id);

    return map;
}
} // namespace

// Filled during static initialisation, so code in another file's static initialiser cannot count
// on it being built yet.
const std::map<juce::String, int> Commands::stringToCommandIdMap = makeVocabulary();

int Commands::getCommandIdFromComponentId (const juce::String& componentId)
{
    // An exact match on the whole name. Anything else gives -1.
    const auto found = stringToCommandIdMap.find (componentId);
    return found != stringToCommandIdMap.end() ? found->second : -1;
}

juce::String Commands::getComponentIdFromCommandId (int commandId)
{
    // A linear scan in the map's name order. If ids ever repeated, the alphabetically first name
    // would be returned.
    for (const auto& [name, id] : stringToCommandIdMap)
        if (id == commandId)
            return name;
    return {};
}

#pragma once

// Descriptions of the plug-ins tests load: the internal format's, by name, the VST3 gain plug-in
// and the LV2 fixtures built in the test tree (for test programs that are told where they are).

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/InternalPlugins.h"

namespace pravel::test
{
// The description the internal format gives for a name (empty when it has none).
inline juce::PluginDescription internalDescription (const juce::String& name)
{
    const InternalPluginFormat format;
    for (const auto& d : format.getAllDescriptions())
        if (d.name == name)
            return d;
    return {};
}

#ifdef PRAVEL_GAIN_FIXTURE_VST3_BINARY_DIR
// The bundle folder of the gain plug-in: two levels above the folder that holds its binary.
inline juce::File gainFixtureBundle()
{
    return juce::File (PRAVEL_GAIN_FIXTURE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

inline juce::PluginDescription gainFixtureDescription()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, gainFixtureBundle().getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}
#endif

#ifdef PRAVEL_LV2_FIXTURE_BUNDLE
// The LV2 fixtures' bundle (tests/fixtures/lv2) and their URIs.
inline juce::File lv2FixtureBundle()
{
    return juce::File (PRAVEL_LV2_FIXTURE_BUNDLE);
}

inline const char* const crashOnCreationUri = "urn:pravel-tests:crash-on-creation";
inline const char* const crashOnFirstPrepareUri = "urn:pravel-tests:crash-on-first-prepare";
inline const char* const strictLifecycleUri = "urn:pravel-tests:strict-lifecycle";

// Copies the bundle into the home's ~/.lv2, where the start-up scan finds it.
inline bool installLv2Fixtures (const juce::File& home)
{
    const auto target = home.getChildFile (".lv2").getChildFile (lv2FixtureBundle().getFileName());
    return target.getParentDirectory().createDirectory().wasOk() && lv2FixtureBundle().copyDirectoryTo (target);
}
#endif
} // namespace pravel::test

#pragma once

// Descriptions of the plug-ins tests load: the internal format's, by name, and the VST3 gain
// plug-in built in the test tree (for test programs that are told where it is).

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
} // namespace pravel::test

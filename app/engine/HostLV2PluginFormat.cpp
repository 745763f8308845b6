#include "engine/HostLV2PluginFormat.h"

#include "engine/PluginTexts.h"

HostLV2PluginFormat::HostLV2PluginFormat()
{
    // What the framework's world read while it was made, "~" being the environment's home as for lilv.
    const auto defaults = getDefaultLocationsToSearch();
    for (int i = 0; i < defaults.getNumPaths(); ++i)
        foldersRead.addIfNotAlreadyThere (defaults[i]);
}

juce::StringArray HostLV2PluginFormat::searchPathsForPlugins (const juce::FileSearchPath& directoriesToSearch, bool recursive,
                                                              bool allowAsync)
{
    juce::FileSearchPath notReadYet;
    for (int i = 0; i < directoriesToSearch.getNumPaths(); ++i)
    {
        const auto folder = directoriesToSearch[i];
        if (! foldersRead.contains (folder))
        {
            notReadYet.add (folder);
            foldersRead.add (folder);
        }
    }

    return juce::LV2PluginFormat::searchPathsForPlugins (notReadYet, recursive, allowAsync);
}

void HostLV2PluginFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                                               const juce::String& fileOrIdentifier)
{
    const auto first = results.size();
    juce::LV2PluginFormat::findAllTypesForFile (results, fileOrIdentifier);

    for (int i = first; i < results.size(); ++i)
        *results[i] = withPluginTextsAsUtf8 (*results[i]);
}

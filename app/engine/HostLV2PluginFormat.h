#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The framework's LV2 format as the host uses it. Its plug-in world reads each folder's bundles once:
// the framework reads its default folders when the format is made and again every folder a scan
// names, and lilv prints "Reloading plugin" for every plug-in of a bundle it reads again. And the
// descriptions it finds carry their texts as UTF-8 (PluginTexts.h). Message thread.
class HostLV2PluginFormat final : public juce::LV2PluginFormat
{
public:
    HostLV2PluginFormat();

    // Reads the bundles of the folders not read before, then lists every plug-in of the world, as
    // the framework does. A bundle added to a folder already read is found by the next start.
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath& directoriesToSearch, bool recursive,
                                             bool allowPluginsWhichRequireAsynchronousInstantiation) override;

    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                              const juce::String& fileOrIdentifier) override;

    // The folders whose bundles the world holds.
    const juce::Array<juce::File>& getFoldersRead() const noexcept { return foldersRead; }

private:
    juce::Array<juce::File> foldersRead;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostLV2PluginFormat)
};

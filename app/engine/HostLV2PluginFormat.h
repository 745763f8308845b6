#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>

// The framework's LV2 format as the host uses it. Its plug-in world reads each folder's bundles once:
// the framework reads its default folders when the format is made and again every folder a scan
// names, and lilv prints "Reloading plugin" for every plug-in of a bundle it reads again. The
// descriptions it finds carry their texts as UTF-8 (PluginTexts.h). And a control port whose bounds
// are multiples of the sample rate gets its range and default in Hz at the rate the instance is
// created at (platform/juce/LV2PortRanges.h). Message thread.
//
// It holds the framework's format rather than deriving from it: the framework keeps its creation of
// instances private, and only a format of its own can wrap that creation.
class HostLV2PluginFormat final : public juce::AudioPluginFormat
{
public:
    HostLV2PluginFormat();

    juce::String getName() const override { return framework.getName(); }
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override;
    bool doesPluginStillExist (const juce::PluginDescription&) override;
    bool canScanForPlugins() const override { return framework.canScanForPlugins(); }
    bool isTrivialToScan() const override { return framework.isTrivialToScan(); }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return framework.getDefaultLocationsToSearch(); }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override;

    // Reads the bundles of the folders not read before, then lists every plug-in of the world, as
    // the framework does. A bundle added to a folder already read is found by the next start.
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath& directoriesToSearch, bool recursive,
                                             bool allowPluginsWhichRequireAsynchronousInstantiation) override;

    // Describes the plug-in as the framework does, with its texts as UTF-8 and, as its file time,
    // its bundle's stamp (below).
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                              const juce::String& fileOrIdentifier) override;

    // A plug-in a stored list holds is described again only when its bundle's stamp is not the one
    // the description holds, or its texts were stored in the one-byte reading; the framework
    // describes every LV2 plug-in at every scan.
    bool pluginNeedsRescanning (const juce::PluginDescription&) override;

    // The latest modification time of the plug-in's bundle folder and the files directly in it;
    // none when the folders read hold no such plug-in.
    std::optional<juce::Time> bundleStamp (const juce::String& pluginUri);

    // The folders whose bundles the world holds.
    const juce::Array<juce::File>& getFoldersRead() const noexcept { return foldersRead; }

protected:
    // The framework's creation (synchronous on the message thread), its port bounds read at the rate.
    void createPluginInstance (const juce::PluginDescription&, double initialSampleRate, int initialBufferSize,
                               PluginCreationCallback) override;

private:
    juce::LV2PluginFormat framework;
    juce::Array<juce::File> foldersRead;

    // Each plug-in's bundle in the folders read, from their manifests alone (no plug-in's own data
    // is read); made again when more folders have been read.
    std::map<juce::String, juce::File> bundles;
    juce::Array<juce::File> foldersIndexed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostLV2PluginFormat)
};

#include "engine/PluginStart.h"

#include "base/UserSettingsProvider.h"
#include "engine/InternalPlugins.h"

juce::File crashedPluginsFileBeside (const juce::PropertiesFile& settings)
{
    return settings.getFile().getSiblingFile (crashedPluginsFileName);
}

juce::File crashedPluginsFileOfUser (UserSettingsProvider* provider)
{
    if (auto* settings = provider != nullptr ? provider->getUserSettings() : nullptr)
        return crashedPluginsFileBeside (*settings);
    return {};
}

juce::StringArray readCrashedPluginsFile (const juce::File& file)
{
    juce::StringArray lines;
    file.readLines (lines);
    lines.removeEmptyStrings();
    return lines;
}

namespace
{
// Written as the framework's scanner writes it (a whole new file in place of the old one).
void writeCrashedPluginsFile (const juce::File& file, const juce::StringArray& lines)
{
    file.replaceWithText (lines.joinIntoString ("\n"), true, true);
}
} // namespace

bool isHostedPlugin (const juce::PluginDescription& description)
{
    return description.pluginFormatName != InternalPluginFormat::formatName;
}

PluginStartRecord::PluginStartRecord (const juce::File& file, const juce::PluginDescription& description)
    : crashFile (file)
{
    if (crashFile == juce::File() || ! isHostedPlugin (description) || description.fileOrIdentifier.isEmpty())
        return;

    entry = description.fileOrIdentifier;
    auto lines = readCrashedPluginsFile (crashFile);
    lines.add (entry);
    writeCrashedPluginsFile (crashFile, lines);
}

PluginStartRecord::~PluginStartRecord()
{
    if (entry.isEmpty())
        return;

    // One line per record: another start of the same plug-in still under way keeps its own.
    auto lines = readCrashedPluginsFile (crashFile);
    const auto index = lines.indexOf (entry);
    if (index >= 0)
        lines.remove (index);
    writeCrashedPluginsFile (crashFile, lines);
}

PluginStartSettings pluginStartSettingsFor (const juce::AudioProcessorGraph& graph)
{
    PluginStartSettings settings;
    if (graph.getSampleRate() > 0.0 && graph.getBlockSize() > 0)
    {
        settings.sampleRate = graph.getSampleRate();
        settings.blockSize = graph.getBlockSize();
    }
    return settings;
}

void prepareForTheFirstTime (juce::AudioPluginInstance& instance, const PluginStartSettings& settings)
{
    instance.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    instance.prepareToPlay (settings.sampleRate, settings.blockSize);
    instance.releaseResources();
}

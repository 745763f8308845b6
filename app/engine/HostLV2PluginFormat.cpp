/*
 * Wraps the framework's LV2 format so each folder's bundles enter its world once, and so plug-in
 * descriptions and rescans depend on a bundle stamp. searchPathsForPlugins checks folders against
 * foldersRead, which the constructor seeds with the framework's defaults. bundleStamp rebuilds its
 * URI-to-bundle map from a short-lived lilv world whenever foldersRead has changed since the last
 * index. findAllTypesForFile and pluginNeedsRescanning both use that stamp together with
 * withPluginTextsAsUtf8. Instance creation is synchronous, with a PortRangesAtRate alive only
 * around the framework's call.
 */
#include "engine/HostLV2PluginFormat.h"

#include "engine/PluginTexts.h"
#include "juce/LV2PortRanges.h"

#include <lilv/lilv.h>

#include <memory>

namespace
{
// Each plug-in of the folders' bundles and its bundle folder, read from the manifests: lilv reads a
// plug-in's own data only when asked for more than its URI and bundle.
std::map<juce::String, juce::File> readBundles (const juce::Array<juce::File>& folders)
{
    std::map<juce::String, juce::File> result;
    // With no folders, no world is made and every later lookup in bundleStamp finds nothing.
    if (folders.isEmpty())
        return result;

    // The folders are joined with ':' into one LV2 path, so /a and /b become "/a:/b".
    juce::StringArray paths;
    for (const auto& folder : folders)
        paths.add (folder.getFullPathName());

    // A fresh world, freed on every return, separate from the one the framework's format holds.
    const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);
    if (world == nullptr)
        return result;

    const std::unique_ptr<LilvNode, decltype (&lilv_node_free)> path (
        lilv_new_string (world.get(), paths.joinIntoString (":").toRawUTF8()), lilv_node_free);
    lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, path.get());
    // Loads every bundle found under the path set just above.
    lilv_world_load_all (world.get());

    const auto* plugins = lilv_world_get_all_plugins (world.get());
    LILV_FOREACH (plugins, i, plugins)
    {
        const auto* plugin = lilv_plugins_get (plugins, i);
        const auto* uri = lilv_node_as_uri (lilv_plugin_get_uri (plugin));
        const auto* bundleUri = lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin));
        // A plug-in whose URI or bundle node is not a URI is left out of the map.
        if (uri == nullptr || bundleUri == nullptr)
            continue;

        // Turns the bundle's file URI into a local path, freed with lilv_free; when parsing yields
        // null the plug-in is left out.
        const std::unique_ptr<char, decltype (&lilv_free)> bundlePath (lilv_file_uri_parse (bundleUri, nullptr), lilv_free);
        if (bundlePath != nullptr)
            result.emplace (juce::String::fromUTF8 (uri), juce::File (juce::String::fromUTF8 (bundlePath.get())));
    }
    return result;
}

// pluginNeedsRescanning uses this to see whether rereading the texts as UTF-8 changes any of these
// four fields.
bool sameTexts (const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    return a.name == b.name && a.descriptiveName == b.descriptiveName && a.manufacturerName == b.manufacturerName
        && a.category == b.category;
}
} // namespace

HostLV2PluginFormat::HostLV2PluginFormat()
{
    // What the framework's world read while it was made, "~" being the environment's home as for lilv.
    const auto defaults = framework.getDefaultLocationsToSearch();
    // addIfNotAlreadyThere stores a default folder listed twice only once.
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
        // The folder joins foldersRead before the framework reads it, which also makes the next
        // bundleStamp call re-index.
        if (! foldersRead.contains (folder))
        {
            notReadYet.add (folder);
            foldersRead.add (folder);
        }
    }

    return framework.searchPathsForPlugins (notReadYet, recursive, allowAsync);
}

void HostLV2PluginFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                                               const juce::String& fileOrIdentifier)
{
    // Only descriptions appended by this call are rewritten: with 3 entries before and 2 added,
    // indices 3 and 4.
    const auto first = results.size();
    framework.findAllTypesForFile (results, fileOrIdentifier);

    for (int i = first; i < results.size(); ++i)
    {
        *results[i] = withPluginTextsAsUtf8 (*results[i]);
        // A plug-in whose bundle is not in the index keeps the file time the framework gave it.
        if (const auto stamp = bundleStamp (results[i]->fileOrIdentifier))
            results[i]->lastFileModTime = *stamp;
    }
}

bool HostLV2PluginFormat::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    return framework.fileMightContainThisPluginType (fileOrIdentifier);
}

juce::String HostLV2PluginFormat::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    return framework.getNameOfPluginFromIdentifier (fileOrIdentifier);
}

bool HostLV2PluginFormat::doesPluginStillExist (const juce::PluginDescription& description)
{
    return framework.doesPluginStillExist (description);
}

bool HostLV2PluginFormat::requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription& description) const
{
    return static_cast<const juce::AudioPluginFormat&> (framework).requiresUnblockedMessageThreadDuringCreation (description);
}

void HostLV2PluginFormat::createPluginInstance (const juce::PluginDescription& description, double initialSampleRate,
                                                int initialBufferSize, PluginCreationCallback callback)
{
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    {
        // Scoped so the rate applies only while the framework creates the instance, and ends
        // before the callback runs.
        const pravel::platform::lv2::PortRangesAtRate atRate (initialSampleRate);
        instance = framework.createInstanceFromDescription (description, initialSampleRate, initialBufferSize, error);
    }
    // Called synchronously; on failure the instance is null and error holds the framework's text.
    callback (std::move (instance), error);
}

bool HostLV2PluginFormat::pluginNeedsRescanning (const juce::PluginDescription& description)
{
    const auto stamp = bundleStamp (description.fileOrIdentifier);
    // Rescan when the bundle is gone or not in the folders read, when its time differs, or when
    // rereading the texts as UTF-8 changes them.
    return ! stamp.has_value() || *stamp != description.lastFileModTime
        || ! sameTexts (description, withPluginTextsAsUtf8 (description));
}

std::optional<juce::Time> HostLV2PluginFormat::bundleStamp (const juce::String& pluginUri)
{
    // The whole arrays are compared, so any change to foldersRead (also the constructor's defaults
    // before the first call) triggers one re-index.
    if (foldersIndexed != foldersRead)
    {
        bundles = readBundles (foldersRead);
        foldersIndexed = foldersRead;
    }

    const auto found = bundles.find (pluginUri);
    // A bundle that is gone or is no longer a folder yields no stamp.
    if (found == bundles.end() || ! found->second.isDirectory())
        return std::nullopt;

    auto stamp = found->second.getLastModificationTime();
    // Not recursive and files only: a file changed inside a subfolder of the bundle does not move
    // the stamp.
    for (const auto& entry : juce::RangedDirectoryIterator (found->second, false, "*", juce::File::findFiles))
        stamp = juce::jmax (stamp, entry.getModificationTime());
    return stamp;
}

#include "engine/VelmorPluginListComponent.h"

#include "engine/PluginStart.h"

#include "system/HomeFolder.h"

#include <cmath>
#include <cstdlib>

namespace
{
// The stored folders for the format; a value that is only blanks is dropped first, and a
// missing one gives the format's default locations.
juce::FileSearchPath lastSearchPath (juce::PropertiesFile& settings, juce::AudioPluginFormat& format)
{
    const auto key = VelmorPluginListComponent::lastScanPathKey (format);
    if (settings.containsKey (key) && settings.getValue (key).trim().isEmpty())
        settings.removeValue (key);
    return juce::FileSearchPath (settings.getValue (key, VelmorPluginListComponent::defaultSearchPath (format).toString()));
}

void storeSearchPath (juce::PropertiesFile& settings, const juce::AudioPluginFormat& format, const juce::FileSearchPath& path)
{
    const auto key = VelmorPluginListComponent::lastScanPathKey (format);
    if (path.getNumPaths() == 0)
        settings.removeValue (key);
    else
        settings.setValue (key, path.toString());
}
} // namespace

VelmorPluginListComponent::VelmorPluginListComponent (juce::AudioPluginFormatManager& formatManager,
                                                      juce::KnownPluginList& knownPluginList,
                                                      const juce::File& crashFile,
                                                      juce::PropertiesFile* userSettings)
    : pluginFormats (formatManager), knownPlugins (knownPluginList), crashedPluginsFile (crashFile), settings (userSettings)
{
    setSize (400, 600);

    // Read before any scan or start writes to it: what is left there ended the last run.
    const auto crashed = readCrashedPluginsFile (crashedPluginsFile);
    juce::PluginDirectoryScanner::applyBlacklistingsFromDeadMansPedal (knownPlugins, crashedPluginsFile);
    crashedPluginsFile.deleteFile();

    // A plug-in listed before it crashed (one that ended a start, not its scan) leaves the list too:
    // a blacklisting alone only stops its rescans, and the list is what slots and sessions load.
    for (const auto& type : knownPlugins.getTypes())
        if (crashed.contains (type.fileOrIdentifier))
            knownPlugins.removeType (type);
}

VelmorPluginListComponent::~VelmorPluginListComponent()
{
    lastScanner.reset();
}

juce::String VelmorPluginListComponent::lastScanPathKey (const juce::AudioPluginFormat& format)
{
    return "lastPluginScanPath_" + format.getName();
}

juce::FileSearchPath VelmorPluginListComponent::defaultSearchPath (juce::AudioPluginFormat& format)
{
    // The framework writes the user's folders with "~", which it reads from the environment;
    // here they are the user's home folder as the rest of the system knows it.
    const auto home = juce::String (pravel::platform::homeFolder());
    auto folders = juce::StringArray::fromTokens (format.getDefaultLocationsToSearch().toString(), ";", {});

    if (format.getName() == "LV2")
        if (const char* lv2Path = std::getenv ("LV2_PATH"))
            folders.addTokens (juce::String::fromUTF8 (lv2Path), ":", {});

    juce::FileSearchPath path;
    for (auto folder : folders)
    {
        folder = folder.trim();
        if (folder == "~" || folder.startsWith ("~/"))
            folder = home + folder.substring (1);
        if (juce::File::isAbsolutePath (folder))
            path.addIfNotAlreadyThere (juce::File (folder));
    }
    return path;
}

void VelmorPluginListComponent::scanFor (juce::AudioPluginFormat& format)
{
    scanFor (format, {});
}

void VelmorPluginListComponent::scanFor (juce::AudioPluginFormat& format, const juce::StringArray& filesOrIdentifiersToScan)
{
    // The old scanner goes first: a scanner writes the crash file while it runs.
    lastScanner.reset();
    lastScanner = std::make_unique<Scanner> (*this, format, filesOrIdentifiersToScan, settings, allowsAsyncInstantiation,
                                             scanTitle.isNotEmpty() ? scanTitle : TRANS ("Scanning for plug-ins..."),
                                             scanText.isNotEmpty() ? scanText : TRANS ("Searching for all possible plug-in files..."));
}

int VelmorPluginListComponent::scanEveryFormat()
{
    int scanned = 0;
    for (auto* format : pluginFormats.getFormats())
    {
        if (format->canScanForPlugins())
        {
            scanFor (*format);
            ++scanned;
        }
    }
    return scanned;
}

//==============================================================================
VelmorPluginListComponent::Scanner::Scanner (VelmorPluginListComponent& ownerIn,
                                             juce::AudioPluginFormat& format,
                                             const juce::StringArray& filesOrIdentifiers,
                                             juce::PropertiesFile* userSettings,
                                             bool allowAsyncInstantiation,
                                             const juce::String& title,
                                             const juce::String& text)
    : owner (ownerIn),
      formatToScan (format),
      explicitFiles (filesOrIdentifiers),
      settings (userSettings),
      allowAsync (allowAsyncInstantiation),
      pathChooserWindow (TRANS ("Select folders to scan..."), {}, juce::MessageBoxIconType::NoIcon),
      progressWindow (title, text, juce::MessageBoxIconType::NoIcon)
{
    // The scan runs to its end before anything shows (start-up waits for it): neither window is ever
    // shown, and off the desktop they cost nothing (on it, every window repaints on its own timer).
    pathChooserWindow.removeFromDesktop();
    progressWindow.removeFromDesktop();

    auto path = defaultSearchPath (formatToScan);

    // A format without default locations (Audio Units) is not searched in folders.
    if (explicitFiles.isEmpty() && path.getNumPaths() > 0)
    {
        if (settings != nullptr)
            path = lastSearchPath (*settings, formatToScan);
        folderList.setSize (500, 300);
        folderList.setPath (path);
    }

    startScan();
}

VelmorPluginListComponent::Scanner::~Scanner()
{
    stopTimer();
}

void VelmorPluginListComponent::Scanner::startScan()
{
    pathChooserWindow.setVisible (false);

    directoryScanner = std::make_unique<juce::PluginDirectoryScanner> (owner.knownPlugins, formatToScan, folderList.getPath(),
                                                                       true, owner.crashedPluginsFile, allowAsync);
    if (! explicitFiles.isEmpty())
    {
        directoryScanner->setFilesOrIdentifiersToScan (explicitFiles);
    }
    else if (settings != nullptr)
    {
        storeSearchPath (*settings, formatToScan, folderList.getPath());
        settings->saveIfNeeded();
    }

    progressWindow.addButton (TRANS ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    progressWindow.addProgressBarComponent (progressValue);
    // A visible bar animates itself on a 30 ms timer whether or not its window shows; this one's never does.
    for (auto* child : progressWindow.getChildren())
        if (dynamic_cast<juce::ProgressBar*> (child) != nullptr)
            child->setVisible (false);

    // The whole scan, here and now: start-up waits for it. The directory scanner records each
    // entry in the crash file before describing it and removes it afterwards.
    for (;;)
    {
        const bool more = directoryScanner->scanNextFile (true, pluginBeingScanned);
        // The list's listeners hear of each find before the next file is tried, so a plug-in that
        // crashes the scan cannot take what was found before it.
        owner.knownPlugins.dispatchPendingMessages();
        const auto progress = (double) directoryScanner->getProgress();
        progressValue = std::isfinite (progress) ? juce::jlimit (0.0, 1.0, progress) : 1.0; // nothing to scan is done
        if (! more)
            break;
    }
    isFinished = true;
}

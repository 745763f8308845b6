#include "engine/VelmorPluginListComponent.h"

#include <cmath>

namespace
{
// The stored folders for the format; a value that is only blanks is dropped first, and a
// missing one gives the format's default locations.
juce::FileSearchPath lastSearchPath (juce::PropertiesFile& settings, juce::AudioPluginFormat& format)
{
    const auto key = VelmorPluginListComponent::lastScanPathKey (format);
    if (settings.containsKey (key) && settings.getValue (key).trim().isEmpty())
        settings.removeValue (key);
    return juce::FileSearchPath (settings.getValue (key, format.getDefaultLocationsToSearch().toString()));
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

    // Read before any scan writes to it: what is left there crashed the last run.
    juce::PluginDirectoryScanner::applyBlacklistingsFromDeadMansPedal (knownPlugins, crashedPluginsFile);
    crashedPluginsFile.deleteFile();
}

VelmorPluginListComponent::~VelmorPluginListComponent()
{
    lastScanner.reset();
}

juce::String VelmorPluginListComponent::lastScanPathKey (const juce::AudioPluginFormat& format)
{
    return "lastPluginScanPath_" + format.getName();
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

bool VelmorPluginListComponent::scanFirstFormatThatCanScan()
{
    for (auto* format : pluginFormats.getFormats())
    {
        if (format->canScanForPlugins())
        {
            scanFor (*format);
            return true;
        }
    }
    return false;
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
    auto path = formatToScan.getDefaultLocationsToSearch();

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

    // The whole scan, here and now: start-up waits for it. The directory scanner records each
    // entry in the crash file before describing it and removes it afterwards.
    for (;;)
    {
        const bool more = directoryScanner->scanNextFile (true, pluginBeingScanned);
        const auto progress = (double) directoryScanner->getProgress();
        progressValue = std::isfinite (progress) ? juce::jlimit (0.0, 1.0, progress) : 1.0; // nothing to scan is done
        if (! more)
            break;
    }
    isFinished = true;
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Holds the plug-in scan settings and runs the start-up scan that fills the known-plug-in list.
// A plug-in that crashed the application while it was scanned, created or first prepared is
// recorded in the crash file (PluginStart.h) and blacklisted when this component is next created.
class VelmorPluginListComponent : public juce::Component,
                                  public juce::ChangeListener
{
public:
    // Applies the blacklistings recorded in crashedPluginsFile to the list, takes the plug-ins it names
    // off the list, then deletes the file.
    VelmorPluginListComponent (juce::AudioPluginFormatManager& formatManager,
                               juce::KnownPluginList& knownPlugins,
                               const juce::File& crashedPluginsFile,
                               juce::PropertiesFile* settings);
    ~VelmorPluginListComponent() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    // Scans the format's plug-ins to the end on the calling thread (the message thread); the
    // new scanner replaces the last one.
    void scanFor (juce::AudioPluginFormat& format);
    void scanFor (juce::AudioPluginFormat& format, const juce::StringArray& filesOrIdentifiersToScan);

    // Scans every format of the manager that can scan, in the manager's order; returns how many.
    int scanEveryFormat();

    // "lastPluginScanPath_" + the format's name: the folders last scanned for it.
    static juce::String lastScanPathKey (const juce::AudioPluginFormat& format);

    // The format's default folders, "~" being the user's home folder; for LV2 also the folders
    // of the environment's LV2_PATH.
    static juce::FileSearchPath defaultSearchPath (juce::AudioPluginFormat& format);

    class Scanner;
    Scanner* getLastScanner() const noexcept { return lastScanner.get(); }

    const juce::File& getCrashedPluginsFile() const noexcept { return crashedPluginsFile; }

private:
    juce::AudioPluginFormatManager& pluginFormats;
    juce::KnownPluginList& knownPlugins;
    juce::File crashedPluginsFile;
    juce::PropertiesFile* settings;
    juce::String scanTitle, scanText;
    bool allowsAsyncInstantiation = true;
    std::unique_ptr<Scanner> lastScanner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorPluginListComponent)
};

// One scan of one format. It runs to the end in its constructor; its windows are built, as the
// framework's scanner builds them, but never shown, and its timer is never started.
class VelmorPluginListComponent::Scanner final : private juce::Timer
{
public:
    Scanner (VelmorPluginListComponent& owner,
             juce::AudioPluginFormat& format,
             const juce::StringArray& explicitFiles,
             juce::PropertiesFile* settings,
             bool allowAsyncInstantiation,
             const juce::String& title,
             const juce::String& text);
    ~Scanner() override;

    bool hasFinished() const noexcept { return isFinished; }
    double getProgress() const noexcept { return progressValue; }
    juce::FileSearchPath getSearchPath() const { return folderList.getPath(); }
    juce::PluginDirectoryScanner* getDirectoryScanner() const noexcept { return directoryScanner.get(); }

private:
    void timerCallback() override {}
    void startScan();

    VelmorPluginListComponent& owner;
    juce::AudioPluginFormat& formatToScan;
    juce::StringArray explicitFiles;
    juce::PropertiesFile* settings;
    bool allowAsync;
    std::unique_ptr<juce::PluginDirectoryScanner> directoryScanner;
    juce::AlertWindow pathChooserWindow, progressWindow;
    juce::FileSearchPathListComponent folderList;
    juce::String pluginBeingScanned;
    double progressValue = 0.0;
    bool isFinished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Scanner)
};

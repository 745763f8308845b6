#pragma once

#include "updater/DownloadAndInstallThread.h"
#include "updater/UpdateDialog.h"
#include "updater/jucer_VersionInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The one update checker of the process. A check asks the update server for the latest release on
// its own thread and posts what it found to the message thread: the update dialog when a newer
// release has its package, else (for a check the user asked for) a message box saying why not.
class LatestVersionCheckerAndUpdater : public juce::DeletedAtShutdown,
                                       public juce::Thread
{
public:
    // Settings: the address before "/latest-vesrion", the site before "/pravel-updates/" and a PEM
    // file of the authorities to trust instead of the system's. Nothing is contacted while empty.
    static constexpr const char* updateServerKey = "updateServerAddress";
    static constexpr const char* releaseNotesSiteKey = "releaseNotesSiteAddress";
    static constexpr const char* certificateAuthorityFileKey = "updateCertificateAuthorityFile";
    // Named at the end of the communication-error message.
    static constexpr const char* makerWebSite = "www.quenbyaudio.com";
    // The feed is a few hundred bytes: an answer over this size, or a check that takes longer than
    // this (a server that trickles or stalls), fails as a check that got no answer does.
    static inline juce::int64 maximumFeedSize = 1024 * 1024;
    static inline int maximumCheckMilliseconds = 15000;

    LatestVersionCheckerAndUpdater();
    ~LatestVersionCheckerAndUpdater() override;

    // On the message thread: starts a check unless one is running (which keeps its own kind).
    static void startCheck (bool background);

    void run() override;

    // On the message thread: the dialog offering the release, modal, with its outcome attached.
    void showDialogWindow (const juce::String& version, const VersionInfo::Asset& asset);
    // On the message thread: downloads the package into the folder behind a progress window.
    void downloadAndInstall (const VersionInfo::Asset& asset, const juce::File& folder);

    // "Orbrook_Pravel_v" + version + ".pkg".
    static juce::String packageNameFor (const juce::String& version);
    // The communication-error message.
    static juce::String failureMessage();
    // The box of a check the user asked for while no update server is set, naming the settings file.
    static constexpr const char* noServerTitle = "No Update Server Set";
    static juce::String noServerMessage (const juce::File& settings);

    bool backgroundCheck = false;
    std::unique_ptr<DownloadAndInstallThread> downloadThread;
    std::unique_ptr<juce::DialogWindow> dialogWindow;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED (LatestVersionCheckerAndUpdater, false)

private:
    // The outcome of a dialog window: 1 install, -1 remind me later, 0 closed.
    void dialogFinished (int result, juce::DialogWindow* window, const juce::String& version, const VersionInfo::Asset& asset);
    void postMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) const;

    // Read on the message thread when a check starts, so the check thread never touches the settings.
    juce::String updateServer;
    juce::String certificateAuthorityFile;
    juce::File settingsFile;

    JUCE_DECLARE_NON_COPYABLE (LatestVersionCheckerAndUpdater)
};

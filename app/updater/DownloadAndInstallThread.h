#pragma once

#include "updater/jucer_VersionInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Downloads the release's package behind a progress window, checks it against what the feed
// states, writes it into the target folder and hands it to the desktop's opener, then asks the
// application to quit. Nothing is opened unless it passed every check.
class DownloadAndInstallThread : public juce::ThreadWithProgressWindow
{
public:
    // The cap on a download whose asset states no size.
    static inline juce::int64 maximumDownloadSize = (juce::int64) 512 * 1024 * 1024;

    DownloadAndInstallThread (const VersionInfo::Asset& asset, const juce::File& targetFolder,
                              std::function<void()> completionCallback, const juce::String& certificateAuthorityFile = {});
    ~DownloadAndInstallThread() override;

    void run() override;

    // Checks the bytes, writes them as the asset's file in the target folder and opens it. An empty
    // text on success, else the failure to show.
    juce::String install (const juce::MemoryBlock& data);

    static constexpr const char* invalidFileMessage = "The downloaded file was not a valid installer file!";

    VersionInfo::Asset asset;
    juce::File targetFolder;
    std::function<void()> completionCallback;

private:
    juce::String certificateAuthorityFile;

    JUCE_DECLARE_NON_COPYABLE (DownloadAndInstallThread)
};

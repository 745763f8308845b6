#pragma once

#include "ShellTestSupport.h"
#include "TestHttpsServer.h"
#include "TestSupport.h"
#include "shell/HostStartup.h"
#include "system/DocumentOpener.h"
#include "updater/UpdaterHost.h"
#include "updater/jucer_AutoUpdater.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace updatertest
{
// Answers for the application and records what the updater asked of it.
struct RecordingHost : UpdaterHost
{
    struct Box
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
    };

    float getInterfaceScale() override { return scale; }
    void setAutomaticVersionCheckingEnabled (bool enabled) override { automaticChecks.push_back (enabled); }
    void quitApplication() override { ++quits; }
    juce::File chooseFolder (const juce::String& title, const juce::File& start) override
    {
        chooserTitles.add (title);
        chooserStarts.add (start);
        return chooserAnswer;
    }
    void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override
    {
        boxes.push_back ({ icon, title, message });
    }

    float scale = 1.0f;
    std::vector<bool> automaticChecks;
    int quits = 0;
    juce::StringArray chooserTitles;
    juce::Array<juce::File> chooserStarts;
    juce::File chooserAnswer;
    std::vector<Box> boxes;
};

struct RecordingOpener : pravel::platform::DocumentOpener
{
    void openInBackground (const std::string& path, Answer told) override
    {
        opened.push_back (path);
        told (answer ? "" : "the test's opener refused it");
    }
    std::vector<std::string> opened;
    bool answer = true;
};

// A redirected home folder with a settings store, the HTTPS server as the update server, and the
// host and opener recorders in place.
class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    juce::PropertiesFile& settings() { return *getUserSettingsIfAvailable(); }
    LatestVersionCheckerAndUpdater* checker() { return LatestVersionCheckerAndUpdater::getInstanceWithoutCreating(); }

    // Runs one check to its end and lets its posted work arrive.
    void runCheck (bool background);
    // Runs the download into the folder until its box or its completion arrives.
    void runDownload (const VersionInfo::Asset& asset, const juce::File& folder);
    // The feed's answer naming one release and its package.
    static std::string feedFor (const std::string& version, const std::string& assetsJson);
    static std::string packageAsset (const std::string& version, const std::string& url, const std::string& extra = {});

    juce::File home() const { return homeFolder.get(); }

    pravel::test::TemporaryFolder homeFolder;
    std::unique_ptr<PluginHostApp> app;
    std::unique_ptr<TestHttpsServer> server;
    RecordingHost host;
    RecordingOpener opener;
};

// The modal dialog window on screen, if any.
juce::DialogWindow* modalDialogWindow();
// The download's progress window on screen, if any.
juce::AlertWindow* modalProgressWindow();
} // namespace updatertest

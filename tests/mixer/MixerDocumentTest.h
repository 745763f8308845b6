#pragma once

// What a mixer document needs around it: the simulated server and its data folder (the routing test),
// the application object with its settings store in a temporary home, and the internal plug-in format.
#include "RoutingTestSupport.h"

#include "engine/InternalPlugins.h"
#include "shell/HostStartup.h"
#include "system/HomeFolder.h"

namespace mixertest
{
class MixerDocumentTest : public routingtest::RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
        app = std::make_unique<PluginHostApp>();
        app->createSettingsStore();
        formats.addFormat (new InternalPluginFormat());
    }

    // The document goes first, then any box it left open and the work they posted, then the application.
    void TearDown() override
    {
        document.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pravel::test::runMessageLoopFor (20);
        app.reset();
        pravel::platform::setHomeFolderForTesting ({});
        RoutingTest::TearDown();
    }

    pravel::test::TemporaryFolder home;
    std::unique_ptr<PluginHostApp> app;
    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList knownPlugins;
};
} // namespace mixertest

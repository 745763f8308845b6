#pragma once

// The application object started as the program's entry starts it (its own first and second start-up
// stages) on a temporary home whose world file the test writes: shared by the tests that start it so.
#include "TestSupport.h"
#include "hal/AudioServer.h"
#include "hal/TestHooks.h"
#include "juce/ApplicationState.h"
#include "mixer/GraphDocumentComponent.h"
#include "mixer/TracksOptionsComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"
#include "system/HomeFolder.h"
#include "system/Workspace.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"

#include <gtest/gtest.h>

#include <optional>

namespace applicationstart
{
namespace hal = pravel::hal;
using pravel::platform::Workspace;

// The texts of a combo box's enabled items, top level only, in menu order, joined by " | ".
inline juce::String enabledItems (juce::ComboBox& box)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSectionHeader && ! item.isSeparator && item.isEnabled)
            items.add (item.text);
    }
    return items.joinIntoString (" | ");
}

class ApplicationStartTest : public ::testing::Test
{
protected:
    // Starts the application on a home whose world file holds `world`.
    void startWith (const char* world)
    {
        // Nothing started yet: the application chooses the world.
        hal::test::stopServer();
        pravel::platform::application::test::reset();
        pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());

        const auto worldFile = home.get().getChildFile ("Library/Preferences/Audio/World.json");
        worldFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (worldFile.replaceWithText (world));

        // The user's settings: no questions at the quit, no update check, plug-ins only from an
        // empty folder of their own.
        const auto settings = home.get().getChildFile ("Library/Preferences/PRAVEL.settings");
        const auto noPlugins = home.get().getChildFile ("Plug-Ins");
        noPlugins.createDirectory();
        juce::PropertiesFile::Options options;
        juce::PropertiesFile file (settings, options);
        file.setValue ("showQuitMessage", "0");
        file.setValue ("automaticallyCheckForUpdates", "0");
        file.setValue ("lastPluginScanPath_VST3", noPlugins.getFullPathName());
        file.setValue ("lastPluginScanPath_LV2", noPlugins.getFullPathName());
        ASSERT_TRUE (file.save());

        app = std::make_unique<PluginHostApp>();
        app->initialise ("--run-in-backgroud");
        ASSERT_NE (app->mainWindow, nullptr);
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return app->mainWindow->isVisible(); }, 30000))
            << "the second start-up stage did not run";
    }

    void TearDown() override
    {
        if (app != nullptr)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            pravel::test::runMessageLoopFor (20);
            app->shutdown();
            app.reset();
        }
        pravel::test::runMessageLoopFor (10);
        pravel::platform::application::test::reset();
        hal::test::settle();
        hal::test::stopServer();
        Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
        pravel::platform::setHomeFolderForTesting ({});
    }

    GraphDocumentComponent& document() { return *app->mainWindow->graphHolder; }

    // What the "+" of the application strips offers now.
    juce::String plusOffers()
    {
        auto& options = *document().tracksOptionsComponent;
        options.applicationList.clear (juce::dontSendNotification);
        options.addApplicationTrackButton->triggerClick();
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return options.applicationList.getNumItems() > 0; }));
        options.applicationList.hidePopup();
        return enabledItems (options.applicationList);
    }

    // Picks an application in the "+" list, as a click on its item does: it takes the next free strip.
    void chooseFromPlus (const juce::String& name)
    {
        plusOffers();
        auto& options = *document().tracksOptionsComponent;
        for (int i = 0; i < options.applicationList.getNumItems(); ++i)
            if (options.applicationList.getItemText (i) == name)
                options.applicationList.setSelectedId (options.applicationList.getItemId (i), juce::sendNotificationSync);
    }

    // The capture device's client of that id, as the device holds it.
    std::optional<hal::test::AudioClientState> captureClient (UInt32 id)
    {
        for (const auto& client : hal::test::audioClients())
            if (client.clientID == id)
                return client;
        return std::nullopt;
    }

    pravel::test::TemporaryFolder home;
    std::unique_ptr<PluginHostApp> app;
};
} // namespace applicationstart

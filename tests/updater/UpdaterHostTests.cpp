// The application's own answers to the updater: the interface scale, the monitor and the
// automatic-check option come from the main window's mixer document, and nothing without one.
#include "TestSupport.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"
#include "system/HomeFolder.h"
#include "updater/UpdaterHost.h"

#include <gtest/gtest.h>

TEST (UpdaterHostAnswers, FollowTheMixerDocumentOfTheMainWindow)
{
    pravel::test::TemporaryFolder home;
    pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
    {
        PluginHostApp app;
        UpdaterHost& host = *UpdaterHost::get();

        EXPECT_EQ (host.getInterfaceScale(), 1.0f);
        EXPECT_EQ (host.getMonitorUserArea(), juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea);
        host.setAutomaticVersionCheckingEnabled (false); // no window: nothing to change
        EXPECT_EQ (UpdaterHost::readSetting ("automaticallyCheckForUpdates", "1"), "1");

        app.mainWindow = std::make_unique<MainHostWindow>();
        auto& document = *app.mainWindow->graphHolder;
        document.setApplicationScale (150.0f);
        EXPECT_EQ (host.getInterfaceScale(), 1.5f);
        EXPECT_TRUE (document.automaticallyCheckForUpdates);
        host.setAutomaticVersionCheckingEnabled (false);
        EXPECT_FALSE (document.automaticallyCheckForUpdates);
        host.setAutomaticVersionCheckingEnabled (false);
        EXPECT_FALSE (document.automaticallyCheckForUpdates);
        host.setAutomaticVersionCheckingEnabled (true);
        EXPECT_TRUE (document.automaticallyCheckForUpdates);

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pravel::test::runMessageLoopFor (20);
        app.mainWindow.reset();
    }
    pravel::platform::setHomeFolderForTesting ({});
}

// A handle taken while the application lives (a box posted at its end, a thread's last words) stays
// usable after the application is gone: it answers as without an application.
TEST (UpdaterHostAnswers, AHandleHeldPastTheApplicationsEndAnswersWithoutIt)
{
    pravel::test::TemporaryFolder home;
    pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
    std::shared_ptr<UpdaterHost> held;
    {
        PluginHostApp app;
        app.createSettingsStore();
        held = UpdaterHost::get();
        ASSERT_NE (held->getUserSettings(), nullptr);
        EXPECT_EQ (UpdaterHost::settingsFile(), held->getUserSettings()->getFile());
        app.mainWindow = std::make_unique<MainHostWindow>();
        app.mainWindow->graphHolder->setApplicationScale (150.0f);
        EXPECT_EQ (held->getInterfaceScale(), 1.5f);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pravel::test::runMessageLoopFor (20);
        app.mainWindow.reset();
    }
    EXPECT_EQ (held->getUserSettings(), nullptr);
    EXPECT_EQ (held->getInterfaceScale(), 1.0f);
    held->setAutomaticVersionCheckingEnabled (false); // nothing left to change
    EXPECT_NE (UpdaterHost::get(), held);
    EXPECT_EQ (UpdaterHost::settingsFile(), juce::File());
    EXPECT_EQ (UpdaterHost::readSetting ("automaticallyCheckForUpdates", "1"), "1");
    pravel::platform::setHomeFolderForTesting ({});
}

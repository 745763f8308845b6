/*
 * Gives each updater test a temporary home, an application with its settings store, and an HTTPS
 * server that the updater's settings point at and whose authority the updater trusts, with the
 * fixture's host and document opener installed in the updater's place. SetUp builds these in an
 * order that TearDown undoes, after stopping stalls and the checker first. runCheck and
 * runDownload drive one operation to its end on the message loop and its posted boxes; feedFor and
 * packageAsset build the JSON that tests route; the two finders pick modal windows out of the
 * modal stack.
 */
#include "UpdaterTestSupport.h"

#include "base/OneShotTimers.h"
#include "system/HomeFolder.h"

namespace updatertest
{
void UpdaterTest::SetUp()
{
    // Set first, so the settings store and the server's authority file are made inside the
    // temporary home.
    pravel::platform::setHomeFolderForTesting (home().getFullPathName().toStdString());
    app = std::make_unique<PluginHostApp>();
    app->createSettingsStore();
    server = std::make_unique<TestHttpsServer> (home().getFullPathName().toStdString());
    settings().setValue (LatestVersionCheckerAndUpdater::updateServerKey, juce::String (server->url ("")));
    settings().setValue (LatestVersionCheckerAndUpdater::certificateAuthorityFileKey, juce::String (server->authorityFile()));
    // Installed after the application exists, so the updater asks the fixture's host from the
    // first check on.
    UpdaterHost::setForTesting (&host);
    pravel::platform::DocumentOpener::setForTesting (&opener);
}

void UpdaterTest::TearDown()
{
    // Stalls are released first, so no held connection keeps the checker or a handler thread
    // waiting while they are torn down.
    server->releaseStalls();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // The checker goes before the server, and 150 ms of message loop let anything it posted run
    // while the fixture's host is still installed.
    LatestVersionCheckerAndUpdater::deleteInstance();
    pravel::test::runMessageLoopFor (150);
    server.reset();
    UpdaterHost::setForTesting (nullptr);
    pravel::platform::DocumentOpener::setForTesting (nullptr);
    app.reset();
    pravel::platform::setHomeFolderForTesting ({});
}

// Waits up to 10 seconds for the check's thread to end, then past the boxes it posted.
void UpdaterTest::runCheck (bool background)
{
    LatestVersionCheckerAndUpdater::startCheck (background);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return ! checker()->isThreadRunning(); }, 10000));
    // The check's boxes go through a 0 ms timer: one started now comes after them.
    auto marker = std::make_shared<bool> (false);
    OneShotTimers::callAfterDelay (0, [marker] { *marker = true; });
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([marker] { return *marker; }));
    // A further 20 ms for whatever those boxes post in turn.
    pravel::test::runMessageLoopFor (20);
}

// Counts boxes and quits first, so the wait below sees only what this download adds.
void UpdaterTest::runDownload (const VersionInfo::Asset& asset, const juce::File& folder)
{
    const auto boxesBefore = host.boxes.size();
    const int quitsBefore = host.quits;
    LatestVersionCheckerAndUpdater::getInstance()->downloadAndInstall (asset, folder);
    // A failure's box, or the quit (100 ms after the opening) and the thread's end.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&]
    { return host.boxes.size() > boxesBefore || (host.quits > quitsBefore && checker()->downloadThread == nullptr); }, 10000));
    pravel::test::runMessageLoopFor (20);
}

// The version and assets are inserted raw, with no escaping; feedFor ("2.4", "[]") gives an object
// with the tag 2.4, the notes "Notes" and an empty assets array.
std::string UpdaterTest::feedFor (const std::string& version, const std::string& assetsJson)
{
    return R"({"pravel_tag_name": ")" + version + R"(", "pravel_body": "Notes", "assets": )" + assetsJson + "}";
}

// The name is a fixed prefix, the version and ".pkg"; extra goes after the url inside the same
// object, so it must begin with a comma.
std::string UpdaterTest::packageAsset (const std::string& version, const std::string& url, const std::string& extra)
{
    return R"({"name": "Orbrook_Pravel_v)" + version + R"(.pkg", "url": ")" + url + "\"" + extra + "}";
}

// Returns the first modal dialog window whatever its name, or null if there is none.
juce::DialogWindow* modalDialogWindow()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (modal.getModalComponent (i)))
            return window;
    return nullptr;
}

// Only the alert named "Downloading New Version" counts; other modal alerts, such as the check's
// boxes, are passed over.
juce::AlertWindow* modalProgressWindow()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* window = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            if (window->getName() == "Downloading New Version")
                return window;
    return nullptr;
}
} // namespace updatertest

/*
 * Checks that a ServerApplicationsFollower mirrors the simulated audio server's applications into
 * the shared Workspace list, but only while it exists. The fixture points the HAL test hooks at a
 * temporary data folder, starts a world with two applications, and empties the workspace list
 * before and after each test. Changes observes the running applications key path and records each
 * change, and whether every one arrived on the message thread. The follower is given
 * RunningApplication entries; for a server application with the same pid, their icon and
 * activation policy are used.
 */
#include "system/ServerApplications.h"

#include "hal/TestHooks.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace pravel::platform;
namespace hal = pravel::hal;

namespace
{
// Registers for both old and new values when made and unregisters when destroyed, so it only hears
// changes inside its own scope.
struct Changes : KeyValueObserver
{
    Changes() { Workspace::shared().addObserver (this, Workspace::runningApplicationsKeyPath, keyValueObservingOptionNew | keyValueObservingOptionOld, nullptr); }
    ~Changes() override { Workspace::shared().removeObserver (this, Workspace::runningApplicationsKeyPath, nullptr); }

    void observeValueForKeyPath (const std::string&, const void*, const KeyValueChange* change, void*) override
    {
        seen.push_back (*change);
        // Once any change arrives off the message thread, this stays false.
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    std::vector<KeyValueChange> seen;
    bool onMessageThread = true;
};

class ServerApplicationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hal::test::setDataFolder (folder.get().getFullPathName().toStdString());
        hal::WorldDescription world;
        world.captureDevice = hal::CaptureDeviceDescription {};
        // The world has two applications: pid 801 with one client (id 81, with a sine signal) and
        // pid 802 with no clients.
        world.applications = { { "Music", "com.example.music", 801, { { 81, true, hal::TestSignal::sine (440.0, 0.2f) } } },
                               { "Notes", "com.example.notes", 802, {} } };
        hal::test::startWorld (world);
        // Emptying the list and running the loop once delivers that change now, before any
        // observer in the test is added.
        Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
    }

    void TearDown() override
    {
        hal::test::stopServer();
        hal::test::setDataFolder ({});
        Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
    }

    // Returns the pids in the workspace list's order, so the order checks below are exact.
    static std::vector<pid_t> pids()
    {
        std::vector<pid_t> result;
        for (auto& a : Workspace::shared().runningApplications())
            result.push_back (a.processIdentifier);
        return result;
    }

    pravel::test::TemporaryFolder folder;
};
} // namespace

TEST_F (ServerApplicationsTest, LaunchesAndQuitsOfTheServerReachTheWorkspaceObservers)
{
    RunningApplication browser;
    browser.processIdentifier = 803;
    browser.icon = juce::Image (juce::Image::ARGB, 32, 32, true);
    browser.activationPolicy = ApplicationActivationPolicy::accessory;

    Changes changes;
    {
        // The browser entry supplies the icon and activation policy for pid 803 when the server
        // later adds it.
        ServerApplicationsFollower follower ({ browser });
        EXPECT_EQ (pids(), (std::vector<pid_t> { 801, 802 })) << "the server's applications at once";
        const auto music = Workspace::shared().applicationWithProcessIdentifier (801);
        ASSERT_TRUE (music.has_value());
        EXPECT_EQ (music->localizedName, "Music");
        EXPECT_EQ (music->bundleIdentifier, "com.example.music");
        EXPECT_TRUE (music->icon.isValid());

        RunningApplication direct;
        direct.localizedName = "Terminal";
        direct.processIdentifier = 900;
        // Pid 900 does not come from the server, so the server changes below keep it.
        Workspace::shared().launchApplication (direct); // not the server's: left alone

        ASSERT_TRUE (hal::test::addApplication ({ "Browser", "com.example.browser", 803, {} }));
        ASSERT_TRUE (hal::test::removeApplication (801));
        // seen[3] and seen[4] are the last two changes: the server's addition of 803 and its
        // removal of 801.
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return changes.seen.size() == 5; }));
        // 801 is gone, 802 keeps its place, 900 follows from the direct launch, and 803 is
        // appended last.
        EXPECT_EQ (pids(), (std::vector<pid_t> { 802, 900, 803 }));
        const auto added = Workspace::shared().applicationWithProcessIdentifier (803);
        ASSERT_TRUE (added.has_value());
        EXPECT_EQ (added->localizedName, "Browser");
        // The name comes from the server, while the activation policy and the 32-pixel icon come
        // from the browser entry given to the follower.
        EXPECT_EQ (added->activationPolicy, ApplicationActivationPolicy::accessory);
        EXPECT_EQ (added->icon.getWidth(), 32);

        EXPECT_EQ (changes.seen[3].kind, KeyValueChange::insertion);
        EXPECT_EQ (changes.seen[3].newValue[0].processIdentifier, 803);
        EXPECT_EQ (changes.seen[4].kind, KeyValueChange::removal);
        EXPECT_EQ (changes.seen[4].oldValue[0].processIdentifier, 801);
        EXPECT_TRUE (changes.onMessageThread);
    }

    // Without a follower the workspace no longer follows.
    ASSERT_TRUE (hal::test::addApplication ({ "Late", "com.example.late", 804, {} }));
    // Lets the server finish the addition. With the follower destroyed, pid 804 never reaches the
    // list.
    hal::test::settle();
    EXPECT_FALSE (Workspace::shared().applicationWithProcessIdentifier (804).has_value());
}

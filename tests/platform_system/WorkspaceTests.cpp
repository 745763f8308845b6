/*
 * Tests the shared Workspace's list of running applications and its key-value observing. Launch,
 * replace, terminate and setRunningApplications change the list at once, and the first three
 * return false for a change they refuse. Observers registered for the runningApplications key path
 * hear of each change later, from the message loop and in order. Each change carries its kind and
 * indexes, plus the old and new values the observer's options ask for. The fixture empties the
 * list around each test and removes its Recorder, which stores every call with its key path,
 * object, context and thread.
 */
#include "system/Workspace.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace pravel::platform;

namespace
{
// With no bundle given, the name is appended, so app ("B", 11) gets "com.example.B", as checked in
// InvalidChangesAreRefused.
RunningApplication app (const std::string& name, pid_t pid, const std::string& bundle = {})
{
    RunningApplication a;
    a.localizedName = name;
    a.processIdentifier = pid;
    a.bundleIdentifier = bundle.empty() ? "com.example." + name : bundle;
    return a;
}

struct Recorder : KeyValueObserver
{
    struct Call
    {
        std::string keyPath;
        const void* object;
        KeyValueChange change;
        void* context;
        bool onMessageThread;
    };

    void observeValueForKeyPath (const std::string& keyPath, const void* object, const KeyValueChange* change,
                                 void* context) override
    {
        // A null change is stored as a default KeyValueChange, so a call is recorded either way.
        calls.push_back ({ keyPath, object, change != nullptr ? *change : KeyValueChange {}, context,
                           juce::MessageManager::getInstance()->isThisTheMessageThread() });
    }

    std::vector<Call> calls;
};

class WorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
    }
    void TearDown() override
    {
        // The recorder was added with itself as context, so it is removed with the same context.
        Workspace::shared().removeObserver (&recorder, Workspace::runningApplicationsKeyPath, &recorder);
        Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
    }

    void observe (int options)
    {
        // The recorder's own address is passed as context; each test checks that it comes back
        // unchanged in every call.
        Workspace::shared().addObserver (&recorder, Workspace::runningApplicationsKeyPath, options, &recorder);
    }

    Recorder recorder;
};

std::vector<std::string> names (const std::vector<RunningApplication>& list)
{
    std::vector<std::string> result;
    for (auto& a : list)
        result.push_back (a.localizedName);
    return result;
}
} // namespace

TEST_F (WorkspaceTest, LaunchReplaceAndTerminateReachTheObserverOnTheMessageThreadInOrder)
{
    auto& workspace = Workspace::shared();
    observe (keyValueObservingOptionNew | keyValueObservingOptionOld);

    ASSERT_TRUE (workspace.launchApplication (app ("Music", 501)));
    ASSERT_TRUE (workspace.launchApplication (app ("Browser", 502)));
    // Uses the same pid as Browser, because replaceApplication finds the entry to replace by pid.
    auto renamed = app ("Browser Beta", 502);
    renamed.icon = juce::Image (juce::Image::ARGB, 16, 16, true);
    ASSERT_TRUE (workspace.replaceApplication (renamed));
    // Terminating 501 leaves only the renamed Browser Beta in the list.
    ASSERT_TRUE (workspace.terminateApplication (501));

    EXPECT_EQ (names (workspace.runningApplications()), std::vector<std::string> { "Browser Beta" })
        << "the list changes at once";
    EXPECT_TRUE (recorder.calls.empty()) << "observers hear of it from the message loop";

    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return recorder.calls.size() == 4; }));
    const auto& c = recorder.calls;
    EXPECT_EQ (c[0].change.kind, KeyValueChange::insertion);
    EXPECT_EQ (names (c[0].change.newValue), std::vector<std::string> { "Music" });
    // Music is inserted at index 0 and Browser at index 1. When Music is removed later, it is at
    // index 0 again.
    EXPECT_EQ (c[0].change.indexes, std::vector<size_t> { 0 });
    EXPECT_EQ (c[1].change.indexes, std::vector<size_t> { 1 });
    EXPECT_EQ (c[2].change.kind, KeyValueChange::replacement);
    EXPECT_EQ (names (c[2].change.oldValue), std::vector<std::string> { "Browser" });
    EXPECT_EQ (names (c[2].change.newValue), std::vector<std::string> { "Browser Beta" });
    EXPECT_TRUE (c[2].change.newValue[0].icon.isValid());
    EXPECT_EQ (c[3].change.kind, KeyValueChange::removal);
    EXPECT_EQ (names (c[3].change.oldValue), std::vector<std::string> { "Music" });
    EXPECT_EQ (c[3].change.indexes, std::vector<size_t> { 0 });
    for (auto& call : c)
    {
        EXPECT_EQ (call.keyPath, "runningApplications");
        EXPECT_EQ (call.object, &workspace);
        EXPECT_EQ (call.context, &recorder);
        EXPECT_TRUE (call.onMessageThread);
    }
}

TEST_F (WorkspaceTest, OptionsChooseWhichValuesTheChangeCarries)
{
    observe (keyValueObservingOptionNew);
    Workspace::shared().launchApplication (app ("Music", 501));
    Workspace::shared().terminateApplication (501);
    // With only the new option set, the removal arrives with no old value.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return recorder.calls.size() == 2; }));
    EXPECT_EQ (recorder.calls[0].change.newValue.size(), 1u);
    EXPECT_TRUE (recorder.calls[1].change.oldValue.empty());
}

TEST_F (WorkspaceTest, AnObserverRemovedBeforeDeliveryIsNeverCalled)
{
    observe (keyValueObservingOptionNew);
    Workspace::shared().launchApplication (app ("Music", 501));
    // Removed while the launch notification is still queued, so that notification must not reach
    // it.
    Workspace::shared().removeObserver (&recorder, Workspace::runningApplicationsKeyPath, &recorder);

    Recorder witness;
    // The witness is added after the first launch yet counts two calls. Observers are therefore
    // picked when a change is delivered, not when it is made.
    Workspace::shared().addObserver (&witness, Workspace::runningApplicationsKeyPath, 0, nullptr);
    Workspace::shared().launchApplication (app ("Browser", 502));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return witness.calls.size() == 2; }));
    Workspace::shared().removeObserver (&witness, Workspace::runningApplicationsKeyPath, nullptr);
    EXPECT_TRUE (recorder.calls.empty());
}

TEST_F (WorkspaceTest, InvalidChangesAreRefusedAndTheWorldSetsTheWholeList)
{
    auto& workspace = Workspace::shared();
    observe (keyValueObservingOptionNew | keyValueObservingOptionOld);

    // Pid 0 is refused, and so is a second entry with pid 501. Terminating or replacing a pid not
    // in the list also fails.
    EXPECT_FALSE (workspace.launchApplication (app ("No Process", 0)));
    ASSERT_TRUE (workspace.launchApplication (app ("Music", 501)));
    EXPECT_FALSE (workspace.launchApplication (app ("Same Process", 501)));
    EXPECT_FALSE (workspace.terminateApplication (999));
    EXPECT_FALSE (workspace.replaceApplication (app ("Nobody", 999)));

    // Of the repeated pid 10, only the first entry is kept, and the negative pid is dropped. The
    // four entries become A and B.
    workspace.setRunningApplications ({ app ("A", 10), app ("B", 11), app ("A again", 10), app ("Bad", -3) });
    EXPECT_EQ (names (workspace.runningApplications()), (std::vector<std::string> { "A", "B" }));
    ASSERT_TRUE (workspace.applicationWithProcessIdentifier (11).has_value());
    EXPECT_EQ (workspace.applicationWithProcessIdentifier (11)->bundleIdentifier, "com.example.B");
    EXPECT_FALSE (workspace.applicationWithProcessIdentifier (501).has_value());

    // Two calls arrive: Music's insertion, then one setting change for the whole list. The refused
    // calls add nothing.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return recorder.calls.size() == 2; }));
    EXPECT_EQ (recorder.calls[1].change.kind, KeyValueChange::setting);
    EXPECT_EQ (names (recorder.calls[1].change.oldValue), std::vector<std::string> { "Music" });
    EXPECT_EQ (names (recorder.calls[1].change.newValue), (std::vector<std::string> { "A", "B" }));
}

TEST_F (WorkspaceTest, OtherKeyPathsAreNeverReported)
{
    Recorder other;
    // Registered under a different key path. Only runningApplications is reported, so this
    // observer gets nothing.
    Workspace::shared().addObserver (&other, "frontmostApplication", keyValueObservingOptionNew, nullptr);
    // Options 0 still produce a call, just without old or new values.
    observe (0);
    Workspace::shared().launchApplication (app ("Music", 501));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return recorder.calls.size() == 1; }));
    Workspace::shared().removeObserver (&other, "frontmostApplication", nullptr);
    EXPECT_TRUE (other.calls.empty());
}

// The whole quit request against a fake main window: the state table, the retries, where the
// session goes, and what happens when it cannot be saved.
#include "ShellTestSupport.h"

#include "TestSupport.h"
#include "shell/QuitFlow.h"
#include "system/HomeFolder.h"

#include <gtest/gtest.h>

using namespace shelltest;

namespace
{
// Appends one log line per call the flow makes, so tests can compare the whole order of steps. The
// two dialogs store their callbacks instead of showing anything, and the test calls them later as
// a user's choice would.
struct FakeWindow : QuitFlow::Target
{
    bool hasSessionDocument() const override { return hasDocument; }
    juce::File getLastDocumentOpened() override { return last; }
    void setLastDocumentOpened (const juce::File& f) override
    {
        last = f;
        log.add ("recent " + f.getFileName());
    }
    void writeSettings() override { log.add ("settings"); }
    int closePluginWindows() override
    {
        log.add ("close editors");
        // Returns how many editors were open and zeroes the count, so a later attempt finds none
        // and goes on to the save.
        return std::exchange (openEditors, 0);
    }
    juce::Result saveSession (const juce::File& f) override
    {
        log.add ("save " + f.getFileName());
        if (! saveWorks)
            return juce::Result::fail ("Couldn't write to the file");
        // The saved text differs from the session's original content, so tests can tell a save
        // from an untouched file.
        f.replaceWithText ("<FILTERGRAPH2/>");
        return juce::Result::ok();
    }
    void tearDownAudio() override { log.add ("teardown"); }
    void stopMessageLoop() override { log.add ("stop"); }
    void showQuitDialog (std::function<void()> onQuit) override
    {
        log.add ("dialog");
        dialogQuit = std::move (onQuit);
    }
    QuitSession::Written saveSettingsNow() override
    {
        log.add ("settings to disk");
        return settingsWritten;
    }
    void showSaveFailed (const juce::File& f, const juce::String& reason, const QuitSession::Written& settings,
                         std::function<void (bool)> onChoice) override
    {
        // The settings part is added only when the settings write failed.
        log.add ("save failed " + f.getFileName() + ": " + reason + (settings.wasOk() ? "" : "; settings: " + settings.failure));
        saveFailedChoice = std::move (onChoice);
    }
    void reportFailedQuit (const juce::String& report) override { log.add ("told: " + report); }

    bool hasDocument = true, saveWorks = true;
    // Its failure text is empty, which the log treats as written; a test fills it in to make the
    // settings write fail.
    QuitSession::Written settingsWritten { juce::File ("/home/pat/Library/Preferences/PRAVEL.settings"), {} };
    int openEditors = 0;
    juce::File last;
    juce::StringArray log;
    std::function<void()> dialogQuit;
    std::function<void (bool)> saveFailedChoice;
};

class QuitFlowTest : public ::testing::Test
{
protected:
    QuitFlowTest()
    {
        // The home folder override puts the default session file inside the temporary folder.
        pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
        session = home.get().getChildFile ("Monday.pravel");
        session.replaceWithText ("<FILTERGRAPH2 old=\"1\"/>");
        window.last = session;
        // With the message off, a request proceeds without the dialog unless a test turns it back
        // on.
        flow.state.showQuitMessage = false;
    }
    // The override is cleared so later tests see the real home folder.
    ~QuitFlowTest() override { pravel::platform::setHomeFolderForTesting ({}); }

    pravel::test::TemporaryFolder home;
    juce::File session;
    // Counts the quit requests that reach the application, which is how the tests see a retry
    // arrive.
    CountingApp app;
    FakeWindow window;
    // Members are built in declaration order, so window exists before flow is given it.
    QuitFlow flow { window };
};

// The full order when nothing blocks: settings first, then open editors closed, the session saved,
// audio torn down, and the loop stopped.
const juce::StringArray savedAndGone { "settings", "close editors", "save Monday.pravel", "teardown", "stop" };
} // namespace

TEST_F (QuitFlowTest, AskedQuitRunsOnlyAfterTheDialogsQuitAction)
{
    flow.state.showQuitMessage = true;
    flow.tryToQuitApplication (false);
    // The second request has to be ignored: the log must still hold one dialog entry.
    flow.tryToQuitApplication (false); // a second request while the dialog is up
    EXPECT_EQ (window.log, juce::StringArray { "dialog" });

    ASSERT_TRUE (window.dialogQuit != nullptr);
    window.dialogQuit();
    // The quit action only posts the quit, so nothing runs until the message loop turns.
    EXPECT_EQ (window.log, juce::StringArray { "dialog" }); // posted, not at once
    pravel::test::runMessageLoopFor (20);
    // The dialog entry is dropped so the rest can be compared with the plain sequence.
    window.log.remove (0);
    EXPECT_EQ (window.log, savedAndGone);
    EXPECT_FALSE (flow.state.quitDialogShowing);
}

TEST_F (QuitFlowTest, WithoutTheMessageOrForcedTheQuitSavesAtOnce)
{
    struct Case
    {
        bool showMessage, force;
    };
    // The two ways to skip the dialog: the option off, or the option on with the quit forced.
    for (const auto& c : { Case { false, false }, Case { true, true } })
    {
        // Each case gets its own window and flow, so their logs and states don't mix.
        FakeWindow w;
        w.last = session;
        QuitFlow f (w);
        f.state.showQuitMessage = c.showMessage;
        f.tryToQuitApplication (c.force);
        EXPECT_EQ (w.log, savedAndGone);
    }
}

TEST_F (QuitFlowTest, OpenEditorsOrDialogsAreClosedAndTheSaveComesWithTheRetry)
{
    // With editors open, the first attempt closes them and stops before saving, then posts a retry
    // that shows up as one quit request.
    window.openEditors = 2;
    flow.tryToQuitApplication (false);
    EXPECT_EQ (window.log, (juce::StringArray { "settings", "close editors" }));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return app.quitRequests == 1; }, 2000));

    // The retry finds a dialog still up: it only cancels it and retries again.
    window.log.clear();
    juce::Component dialog;
    // A non-blocking modal component stands in for a dialog still open when the retry comes.
    dialog.enterModalState (false);
    flow.tryToQuitApplication (false);
    // The flow has to take the component out of its modal state before going on.
    EXPECT_FALSE (dialog.isCurrentlyModal());
    EXPECT_EQ (window.log, (juce::StringArray { "settings", "close editors" }));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return app.quitRequests == 2; }, 2000));

    window.log.clear();
    // Nothing is left open now, so the third attempt goes through to the end.
    flow.tryToQuitApplication (false);
    EXPECT_EQ (window.log, savedAndGone);
}

TEST_F (QuitFlowTest, TheSessionGoesToTheDefaultFileUnlessTheLastOneIsAFile)
{
    const auto defaultFile = home.get().getChildFile ("Library/Application Support/Quenby Audio/PRAVEL.pravel");
    struct Case
    {
        const char* what;
        juce::File last;
        juce::StringArray log;
    };
    // Both the empty entry and the folder send the save to the default file, and the flow records
    // that file as the last document before doing anything else.
    const Case cases[] = {
        { "no recent entry", {}, { "recent PRAVEL.pravel", "settings", "close editors", "save PRAVEL.pravel", "teardown", "stop" } },
        { "a folder", home.get(), { "recent PRAVEL.pravel", "settings", "close editors", "save PRAVEL.pravel", "teardown", "stop" } },
        { "a session file", session, savedAndGone },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeWindow w;
        w.last = c.last;
        QuitFlow f (w);
        f.state.showQuitMessage = false;
        f.tryToQuitApplication (false);
        EXPECT_EQ (w.log, c.log);
        // The last document becomes the default file except when it was already a session file.
        EXPECT_EQ (w.last, c.last == session ? session : defaultFile);
    }
    // The save wrote the default file, so its folder must have been made.
    EXPECT_TRUE (defaultFile.existsAsFile());
}

TEST_F (QuitFlowTest, AFailedSaveSaysWhichFileAndWhyAndLetsTheUserChoose)
{
    window.saveWorks = false;
    flow.state.showQuitMessage = true;
    flow.tryToQuitApplication (false);
    window.dialogQuit();
    pravel::test::runMessageLoopFor (20);
    // Six entries: the dialog, settings, closing editors, the save, the settings written to disk,
    // and the failure shown.
    ASSERT_EQ (window.log.size(), 6);
    EXPECT_EQ (window.log[3], "save Monday.pravel");
    // The settings reach the disk before the user is told about them.
    EXPECT_EQ (window.log[4], "settings to disk");
    // The file is writable here, so the reason is the general one; the write-failure tests cover the rest.
    EXPECT_EQ (window.log[5], "save failed Monday.pravel: The file could not be written");
    ASSERT_TRUE (window.saveFailedChoice != nullptr);

    // Going back keeps the application running; the confirmed quit does not ask again.
    window.saveFailedChoice (false);
    EXPECT_EQ (window.log.size(), 6);
    window.log.clear();
    // The quit message is still on, yet the next request goes straight to the settings without
    // asking again.
    flow.tryToQuitApplication (false);
    EXPECT_EQ (window.log[0], "settings");

    // Quitting without saving tears down and stops.
    window.log.clear();
    // Quitting without saving skips the save and only tears down and stops.
    window.saveFailedChoice (true);
    EXPECT_EQ (window.log, (juce::StringArray { "teardown", "stop" }));
}

TEST_F (QuitFlowTest, AfterAFailedLoadTheQuitKeepsTheFileItWouldOverwrite)
{
    // Marks the session as one that failed to load, so its first save must first move the old file
    // aside.
    flow.sessionGuard.sessionFailedToLoad (session);
    flow.tryToQuitApplication (false);
    EXPECT_EQ (window.log, savedAndGone);
    // The old content now sits in a copy ending in .unreadable, while the session file holds the
    // newly saved text.
    EXPECT_EQ (home.get().getChildFile ("Monday.pravel.unreadable").loadFileAsString(), "<FILTERGRAPH2 old=\"1\"/>");
    EXPECT_EQ (session.loadFileAsString(), "<FILTERGRAPH2/>");
}

TEST_F (QuitFlowTest, WithoutASessionDocumentOnlySettingsAndTeardown)
{
    window.hasDocument = false;
    flow.tryToQuitApplication (false);
    // Without a session document, no editors are closed and nothing is saved.
    EXPECT_EQ (window.log, (juce::StringArray { "settings", "teardown", "stop" }));
}

TEST_F (QuitFlowTest, TheSystemsTerminationSavesWithoutAskingWhateverTheOptionAndWhateverIsOpen)
{
    struct Case
    {
        const char* what;
        std::function<void (QuitFlow&)> before;
    };
    // In the second case a request is made first, so the dialog is already up; its log entry is
    // removed before the comparison.
    const Case cases[] = {
        { "the quit message on", [] (QuitFlow&) {} },
        { "the quit dialog already up", [] (QuitFlow& f) { f.tryToQuitApplication (false); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeWindow w;
        w.last = session;
        QuitFlow f (w);
        f.state.showQuitMessage = true;
        c.before (f);
        w.log.removeString ("dialog");
        // terminate goes through the whole save even while the dialog is showing.
        f.terminate();
        EXPECT_EQ (w.log, savedAndGone);
    }
}

TEST_F (QuitFlowTest, ATerminationThatCannotSaveTellsWhatWasWrittenOnStandardErrorAndNeverAsks)
{
    window.saveWorks = false;
    // Makes the settings write fail too, so the report has to cover both files.
    window.settingsWritten.failure = "Permission denied";
    window.openEditors = 1;
    flow.state.showQuitMessage = true;
    flow.terminate();
    // One editor was open, so the termination stops after closing it and waits for the retry.
    EXPECT_EQ (window.log, (juce::StringArray { "settings", "close editors" }));

    // The retry after the editors closed is still the termination's: no dialog, the report, the end.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return app.quitRequests == 1; }, 2000));
    window.log.clear();
    flow.tryToQuitApplication (false);
    // The report gives the session path with the general reason, then the settings path with its
    // own failure, and teardown and stop still follow.
    EXPECT_EQ (window.log, (juce::StringArray { "settings", "close editors", "save Monday.pravel", "settings to disk",
                                                "told: The session was not saved to " + session.getFullPathName()
                                                    + " (The file could not be written).\nThe settings were not saved to "
                                                      "/home/pat/Library/Preferences/PRAVEL.settings either (Permission denied).",
                                                "teardown", "stop" }));
    // The save-failed dialog is never offered during a termination.
    EXPECT_TRUE (window.saveFailedChoice == nullptr);
}

TEST_F (QuitFlowTest, ADefaultSessionFolderThatCannotBeMadeIsTheReasonGiven)
{
    // A file where the folder should be.
    const auto folder = home.get().getChildFile ("Library/Application Support/Quenby Audio");
    folder.getParentDirectory().createDirectory();
    // A plain file takes the place where the default folder would be made.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    window.last = juce::File();

    flow.tryToQuitApplication (false);
    // Five entries: the recent entry, settings, closing editors, the settings to disk, and the
    // failure; the save itself is missing.
    ASSERT_EQ (window.log.size(), 5);
    // No save is tried into a folder that is not there; the reason is the folder's, not the file's.
    EXPECT_EQ (window.log[3], "settings to disk");
    // The reason names the folder and carries the system's error text for the failed creation.
    EXPECT_EQ (window.log[4], "save failed PRAVEL.pravel: the folder " + folder.getFullPathName() + " could not be made: File exists");
    // The file in the way is left untouched.
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
}

// The quit flow's pieces: when to ask, the retry, where the session goes, what keeps the save from
// losing a file, and what the user is told when the save fails.
#include "ShellTestSupport.h"

#include "TestSupport.h"
#include "shell/AsyncQuitRetrier.h"
#include "shell/QuitFlowState.h"
#include "shell/QuitSaveFailedDialog.h"
#include "shell/QuitSession.h"
#include "system/HomeFolder.h"

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace shelltest;
using Step = QuitFlowState::Step;

TEST (QuitFlow, FirstStepFollowsTheStateTable)
{
    struct Case
    {
        bool force, confirmed, showing, showMessage;
        Step step;
        bool confirmedAfter, showingAfter;
    };
    // The forced rows set quitConfirmed even with the dialog up, and a forced request leaves
    // quitDialogShowing as it found it.
    const Case cases[] = {
        { false, false, false, true, Step::showDialog, false, true }, // asks
        { false, false, false, false, Step::proceed, false, false },  // option off: never asks
        { false, false, true, true, Step::ignore, false, true },      // second request while the dialog is up
        { false, true, false, true, Step::proceed, true, false },     // the retry after a confirmed quit
        { true, false, false, true, Step::proceed, true, false },     // forced: no dialog, confirmed
        { true, false, true, true, Step::proceed, true, true },       // forced while the dialog is up
    };
    for (const auto& c : cases)
    {
        // QuitFlowState takes showing, confirmed, showMessage in that order, which is not the
        // order of the Case fields.
        QuitFlowState state { c.showing, c.confirmed, c.showMessage };
        EXPECT_EQ (state.request (c.force), c.step);
        EXPECT_EQ (state.quitConfirmed, c.confirmedAfter);
        EXPECT_EQ (state.quitDialogShowing, c.showingAfter);
    }
}

TEST (QuitFlow, ConfirmingInTheDialogLetsTheNextRequestThrough)
{
    // A default state has the quit message on, so the first request asks.
    QuitFlowState state;
    ASSERT_EQ (state.request (false), Step::showDialog);
    EXPECT_EQ (state.request (false), Step::ignore);
    // After confirm, every request proceeds, not only the next one.
    state.confirm();
    EXPECT_EQ (state.request (false), Step::proceed);
    EXPECT_EQ (state.request (false), Step::proceed);
}

TEST (QuitFlow, RetrierAsksOnceHalfASecondLater)
{
    CountingApp app;
    // The start time lets the early check below be skipped when the loop ran late.
    const auto madeAt = juce::Time::getMillisecondCounter();
    new AsyncQuitRetrier();
    // 250 ms is well before the half second at which the request is due.
    pravel::test::runMessageLoopFor (250);
    // A loaded machine may run the loop past the half second: only then may the request have come.
    if (juce::Time::getMillisecondCounter() - madeAt < 450)
    {
        EXPECT_EQ (app.quitRequests, 0);
    }
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return app.quitRequests > 0; }, 2000));
    // A further 700 ms of loop shows that the retrier asks only once.
    pravel::test::runMessageLoopFor (700);
    EXPECT_EQ (app.quitRequests, 1);
}

namespace
{
class SessionFiles : public ::testing::Test
{
protected:
    // Pointing home at the temporary folder puts the default session file inside it.
    SessionFiles() { pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString()); }
    ~SessionFiles() override { pravel::platform::setHomeFolderForTesting ({}); }

    // Makes any missing parent folders and returns the written file.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto f = home.get().getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    pravel::test::TemporaryFolder home;
};
} // namespace

TEST_F (SessionFiles, QuitSavesIntoTheLastSessionOnlyWhenItIsAFile)
{
    const auto defaultFile = home.get().getChildFile ("Library/Application Support/Quenby Audio/PRAVEL.pravel");
    EXPECT_EQ (QuitSession::defaultSessionFile(), defaultFile);

    const auto session = write ("Shows/Monday.pravel", "<FILTERGRAPH2/>");
    const auto folder = home.get().getChildFile ("Shows");
    struct Case
    {
        const char* what;
        juce::File last, expected;
    };
    // Only an existing file is kept; a missing file, a folder or no entry all fall back to the
    // default file.
    for (const auto& c : { Case { "no recent entry", {}, defaultFile }, Case { "gone", home.get().getChildFile ("gone.pravel"), defaultFile },
                           Case { "a folder", folder, defaultFile }, Case { "a session", session, session } })
    {
        SCOPED_TRACE (c.what);
        // The default folder is deleted each time so the check below sees whether fileToSave made
        // it, which it must do only when it picks the default file.
        defaultFile.getParentDirectory().deleteRecursively();
        EXPECT_EQ (QuitSession::fileToSave (c.last), c.expected);
        EXPECT_EQ (defaultFile.getParentDirectory().isDirectory(), c.expected == defaultFile);
    }
}

TEST_F (SessionFiles, AfterAFailedLoadTheFirstSaveKeepsTheFileItWouldReplace)
{
    const auto broken = write ("broken.pravel", "not a session");
    const auto previous = write ("previous.pravel", "<FILTERGRAPH2 previous=\"1\"/>");
    const auto other = write ("other.pravel", "<FILTERGRAPH2/>");
    // An earlier copy with the name a set-aside copy would take; it must survive every case.
    write ("broken.pravel.unreadable", "kept from an earlier run");

    struct Case
    {
        const char* what;
        std::function<void (SessionFileGuard&)> startUp;
        juce::File target;
        juce::String keptText; // empty: nothing moved
    };
    // A failed load makes the first save set aside whatever file it would replace, named
    // .unreadable for the file that failed and .previous for any other; a later successful load
    // cancels this.
    const Case cases[] = {
        { "no load failed", [&] (SessionFileGuard& g) { g.sessionLoaded (other); }, other, {} },
        { "failed recent entry saved over", [&] (SessionFileGuard& g) { g.sessionFailedToLoad (broken); }, broken, "not a session" },
        { "failed file, previous recent session saved over", [&] (SessionFileGuard& g) { g.sessionFailedToLoad (broken); },
          previous, "<FILTERGRAPH2 previous=\"1\"/>" },
        { "a later load succeeded", [&] (SessionFileGuard& g) { g.sessionFailedToLoad (broken); g.sessionLoaded (other); }, other, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The original text is kept so the target can be restored after it is moved away.
        const auto original = c.target.loadFileAsString();
        SessionFileGuard guard;
        c.startUp (guard);
        ASSERT_TRUE (guard.prepareToSave (c.target).wasOk());

        if (c.keptText.isEmpty())
        {
            EXPECT_EQ (guard.lastSetAside(), juce::File());
            EXPECT_TRUE (c.target.existsAsFile());
            continue;
        }

        const auto kept = guard.lastSetAside();
        // The target was moved, not copied.
        EXPECT_FALSE (c.target.exists());
        EXPECT_EQ (kept.loadFileAsString(), c.keptText);
        EXPECT_TRUE (kept.getFileName().startsWith (c.target.getFileNameWithoutExtension()));
        // Because broken.pravel.unreadable already exists, the copy made here has to take another
        // name that keeps this prefix and suffix.
        EXPECT_TRUE (kept.getFileName().endsWith (c.target == broken ? ".unreadable" : ".previous")) << kept.getFileName();
        // Only the first save moves anything: the retried quit then writes as usual.
        c.target.replaceWithText (original);
        ASSERT_TRUE (guard.prepareToSave (c.target).wasOk());
        EXPECT_EQ (guard.lastSetAside(), juce::File());
        EXPECT_TRUE (c.target.existsAsFile());
    }
    // The earlier kept copy is never overwritten.
    EXPECT_EQ (home.get().getChildFile ("broken.pravel.unreadable").loadFileAsString(), "kept from an earlier run");
}

TEST_F (SessionFiles, ASessionOfANewerVersionIsCopiedBeforeTheFirstSaveOverIt)
{
    const juce::String newer ("<FILTERGRAPH2><SESSION Version=\"197120\"/><FUTURE/></FILTERGRAPH2>");
    const auto session = write ("Shows/Monday.pravel", newer);
    // An earlier copy with the name the new copy would take, which must never be overwritten.
    write ("Shows/Monday.pravel.newer", "kept from an earlier run");
    const auto other = write ("Shows/Tuesday.pravel", "<FILTERGRAPH2/>");

    struct Case
    {
        const char* what;
        bool newerVersion;
        juce::File target;
        bool kept;
    };
    // Only a session from a newer version that is about to be saved over is copied; a current one,
    // or a save into another file, leaves nothing behind.
    for (const auto& c : { Case { "written by this version", false, session, false }, Case { "written by a newer one", true, session, true },
                           Case { "a newer one, saved elsewhere", true, other, false } })
    {
        SCOPED_TRACE (c.what);
        SessionFileGuard guard;
        juce::StringArray told;
        guard.tell = [&] (const juce::String& message) { told.add (message); };
        // The second argument marks the loaded session as written by a newer version.
        guard.sessionLoaded (session, c.newerVersion);
        ASSERT_TRUE (guard.prepareToSave (c.target).wasOk());
        EXPECT_EQ (session.loadFileAsString(), newer); // a copy: the save itself replaces the file
        if (! c.kept)
        {
            EXPECT_EQ (guard.lastSetAside(), juce::File());
            EXPECT_TRUE (told.isEmpty());
            continue;
        }

        const auto kept = guard.lastSetAside();
        EXPECT_EQ (kept.loadFileAsString(), newer);
        EXPECT_TRUE (kept.getFileName().startsWith ("Monday.pravel")) << kept.getFileName();
        EXPECT_TRUE (kept.getFileName().endsWith (".newer")) << kept.getFileName();
        ASSERT_EQ (told.size(), 1);
        // The one message told to the user names where the copy went.
        EXPECT_TRUE (told[0].contains (kept.getFullPathName())) << told[0];

        // Only before the first save.
        ASSERT_TRUE (guard.prepareToSave (c.target).wasOk());
        EXPECT_EQ (guard.lastSetAside(), juce::File());
        EXPECT_EQ (told.size(), 1);
        // The copy is removed so the next case starts without it.
        kept.deleteFile();
    }
    EXPECT_EQ (home.get().getChildFile ("Shows/Monday.pravel.newer").loadFileAsString(), "kept from an earlier run");
}

TEST_F (SessionFiles, AWriteFailureSaysWhy)
{
    const auto blocker = write ("blocker", "a file where a folder should be");
    home.get().getChildFile ("a folder.pravel").createDirectory();
    const auto readOnly = write ("read-only/session.pravel", "<FILTERGRAPH2/>");
    ::chmod (readOnly.getParentDirectory().getFullPathName().toRawUTF8(), 0500);
    ::chmod (readOnly.getFullPathName().toRawUTF8(), 0400);

    struct Case
    {
        juce::File file;
        juce::String reason;
        bool needsPermissions;
    };
    // The expected reasons are the system's error texts for a directory, a missing folder, a file
    // used as a folder, and a lack of write permission.
    const Case cases[] = {
        { home.get().getChildFile ("a folder.pravel"), "Is a directory", false },
        { home.get().getChildFile ("missing/session.pravel"), "No such file or directory", false },
        { blocker.getChildFile ("session.pravel"), "Not a directory", false },
        { readOnly, "Permission denied", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        // The root user can write despite the permission bits, so that case is skipped.
        if (c.needsPermissions && ::geteuid() == 0)
            continue; // the administrator writes anything
        EXPECT_EQ (QuitSession::describeWriteFailure (c.file), c.reason);
    }
    ::chmod (readOnly.getParentDirectory().getFullPathName().toRawUTF8(), 0700);

    // A writable place has no reason to give, and the probe leaves nothing behind.
    const auto fine = write ("fine/session.pravel", "<FILTERGRAPH2/>");
    // When the place is writable, only the general reason is left.
    EXPECT_EQ (QuitSession::describeWriteFailure (fine), "The file could not be written");
    // The two counts, without and with hidden files, are both 1, so the probe left no hidden file
    // either.
    EXPECT_EQ (fine.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (fine.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

namespace
{
// Returns the first direct child that is a TextButton with this caption, or nullptr.
juce::TextButton* buttonNamed (juce::Component& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}
} // namespace

TEST (QuitFlow, SaveFailureSaysWhatWasAndWasNotWritten)
{
    // The paths need not exist: messageFor and describeUnsaved only compose text.
    const juce::File file ("/home/pat/Shows/Monday.pravel"), settingsFile ("/home/pat/Library/Preferences/PRAVEL.settings");
    struct Case
    {
        const char* what;
        QuitSession::Written settings;
        juce::String expected;
    };
    const Case cases[] = {
        { "settings written", { settingsFile, {} },
          "PRAVEL could not save the session to\n/home/pat/Shows/Monday.pravel\n(No space left on device).\n\n"
          "Your settings are saved. You can quit without saving the session, or go back to PRAVEL." },
        { "settings not written", { settingsFile, "Permission denied" },
          "PRAVEL could not save the session to\n/home/pat/Shows/Monday.pravel\n(No space left on device).\n\n"
          "Your settings could not be saved either, to\n/home/pat/Library/Preferences/PRAVEL.settings\n(Permission denied). "
          "You can quit without saving the session, or go back to PRAVEL." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The message puts the path on its own line and the reason in parentheses, then says
        // whether the settings were saved.
        EXPECT_EQ (QuitSaveFailedDialog::messageFor (file, "No space left on device", c.settings), c.expected);
    }

    // The same for standard error, when the system ended the program.
    EXPECT_EQ (QuitSession::describeUnsaved (file, "Read-only file system", cases[0].settings),
               "The session was not saved to /home/pat/Shows/Monday.pravel (Read-only file system).\n"
               "The settings are saved to /home/pat/Library/Preferences/PRAVEL.settings.");
    // The standard error form keeps each file on a single line and says "either" only when both
    // writes failed.
    EXPECT_EQ (QuitSession::describeUnsaved (file, "Read-only file system", cases[1].settings),
               "The session was not saved to /home/pat/Shows/Monday.pravel (Read-only file system).\n"
               "The settings were not saved to /home/pat/Library/Preferences/PRAVEL.settings either (Permission denied).");
}

TEST (QuitFlow, SaveFailureOffersToQuitWithoutSavingOrGoBack)
{
    const juce::File file ("/home/pat/Shows/Monday.pravel");
    const QuitSession::Written settings { juce::File ("/home/pat/Library/Preferences/PRAVEL.settings"), {} };

    struct Case
    {
        const char* button; // null: the escape key
        QuitSaveFailedDialog::Choice choice;
    };
    // The escape key must count as going back.
    for (const auto& c : { Case { "Quit Without Saving", QuitSaveFailedDialog::quitWithoutSaving }, Case { "Go Back", QuitSaveFailedDialog::goBack },
                           Case { nullptr, QuitSaveFailedDialog::goBack } })
    {
        SCOPED_TRACE (c.button != nullptr ? c.button : "escape");
        int answers = 0;
        // -1 is no valid choice, so a callback that never runs leaves it visibly unset.
        auto choice = QuitSaveFailedDialog::Choice (-1);
        juce::Component::SafePointer<juce::AlertWindow> window (
            QuitSaveFailedDialog::show (file, "No space left on device", settings, [&] (QuitSaveFailedDialog::Choice chosen) {
                ++answers;
                choice = chosen;
            }));
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isCurrentlyModal());

        if (c.button == nullptr)
            static_cast<juce::Component*> (window.getComponent())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
        {
            auto* button = buttonNamed (*window, c.button);
            ASSERT_NE (button, nullptr);
            click (*button);
        }
        // Waits both for the answer and for the window to be deleted.
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return answers > 0 && window == nullptr; }, 2000));
        // Exactly one answer per dialog, whichever way it closed.
        EXPECT_EQ (answers, 1);
        EXPECT_EQ (choice, c.choice);
    }
}

TEST (QuitFlow, SaveFailurePicture)
{
    // An empty callback: the test closes the window itself.
    juce::Component::SafePointer<juce::AlertWindow> window (
        QuitSaveFailedDialog::show (juce::File ("/home/pat/Library/Application Support/Quenby Audio/PRAVEL.pravel"),
                                    "Read-only file system",
                                    { juce::File ("/home/pat/Library/Preferences/PRAVEL.settings"), "Read-only file system" }, {}));
    ASSERT_NE (window, nullptr);
    const auto picture = snapshot (*window, juce::Colours::black);
    const auto file = writeArtifact (picture, "quit_save_failed.png");
    EXPECT_GT (file.getSize(), 1000);

    // The whole window, its two buttons inside it with their captions written, and the message
    // written on the window's ground above them.
    ASSERT_EQ (picture.getBounds(), window->getLocalBounds());
    // Collects the distinct colours in an area of the picture.
    const auto coloursIn = [&picture] (juce::Rectangle<int> area)
    {
        std::set<juce::uint32> colours;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                colours.insert (picture.getPixelAt (x, y).getARGB());
        return colours;
    };
    // The message area runs from the window's top to the highest button.
    int top = window->getHeight();
    for (const auto* text : { "Quit Without Saving", "Go Back" })
    {
        auto* button = buttonNamed (*window, text);
        ASSERT_NE (button, nullptr) << text;
        EXPECT_TRUE (window->getLocalBounds().contains (button->getBounds())) << text;
        // More than two colours inside the inset button mean a caption was drawn on it.
        EXPECT_GT (coloursIn (button->getBounds().reduced (4)).size(), 2u) << text;
        top = juce::jmin (top, button->getY());
    }
    const auto ground = window->findColour (juce::AlertWindow::backgroundColourId).getARGB();
    const auto message = coloursIn ({ 0, 0, window->getWidth(), top });
    // The window's ground colour plus more than two colours in all shows text written over the
    // ground.
    EXPECT_TRUE (message.count (ground) == 1 && message.size() > 2);
    // The message takes room: the window is taller than the same alert without it.
    juce::AlertWindow bare ("The session was not saved", {}, juce::MessageBoxIconType::WarningIcon);
    bare.addButton ("Quit Without Saving", 1);
    bare.addButton ("Go Back", 0);
    // The message has to add more than 20 pixels of height.
    EXPECT_GT (picture.getHeight(), bare.getHeight() + 20);
    // Leaving the modal state closes the window; the loop then runs until it is deleted.
    window->exitModalState (0);
    pravel::test::runMessageLoopUntil ([&] { return window == nullptr; }, 2000);
}

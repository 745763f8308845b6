// A second start hands its command line to the running instance over the user's own socket.
#include "CountingApp.h"
#include "TestSupport.h"
#include "juce/InstanceHandover.h"
#include "system/HomeFolder.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pravel::platform;

namespace
{
// Collects every broadcast string the JUCE message manager delivers while this object exists; a
// hand-over shows up here as the name, '/', then the command line.
struct BroadcastLog : juce::ActionListener
{
    BroadcastLog() { juce::MessageManager::getInstance()->registerBroadcastListener (this); }
    ~BroadcastLog() override { juce::MessageManager::getInstance()->deregisterBroadcastListener (this); }
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

class Handover : public ::testing::Test
{
protected:
    // Each test gets its own temporary home, so socket and lock files stay out of the real one;
    // the destructor clears the setting again.
    Handover() { setHomeFolderForTesting (home.get().getFullPathName().toStdString()); }
    ~Handover() override { setHomeFolderForTesting ({}); }

    pravel::test::TemporaryFolder home;
};

// Returns only the permission bits; if stat fails, s stays zeroed and the result is 0.
mode_t modeOf (const std::string& path)
{
    struct stat s {};
    ::stat (path.c_str(), &s);
    return s.st_mode & 0777;
}
} // namespace

TEST_F (Handover, SecondStartReachesTheRunningInstanceAsTheFrameworksBroadcast)
{
    BroadcastLog log;
    InstanceHandoverServer server ("PRAVEL");
    ASSERT_TRUE (server.isListening());

    const auto path = instanceSocketPath ("PRAVEL");
    // The socket lives under Library/Caches/<name> in the home folder, with mode 0600, inside a
    // folder with mode 0700.
    EXPECT_EQ (path, home.get().getChildFile ("Library/Caches/PRAVEL/instance.socket").getFullPathName().toStdString());
    EXPECT_EQ (modeOf (path), 0600u);
    EXPECT_EQ (modeOf (path.substr (0, path.find_last_of ('/'))), 0700u);

    // An empty line, an option, a quoted path with spaces and a UTF-8 name; the log must hold them
    // in the order sent.
    const juce::StringArray commandLines { "", "--run-in-backgroud", "\"/home/pat/Shows/Mon day.pravel\" --x",
                                           juce::String::fromUTF8 ("Sendung \xc3\xbc\xe2\x82\xac.pravel") };
    for (const auto& commandLine : commandLines)
        EXPECT_TRUE (handOverToRunningInstance ("PRAVEL", commandLine)) << commandLine;

    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return log.messages.size() == commandLines.size(); }, 3000));
    for (int i = 0; i < commandLines.size(); ++i)
        EXPECT_EQ (log.messages[i], "PRAVEL/" + commandLines[i]);
}

TEST_F (Handover, ASecondProcessHandsOver)
{
    BroadcastLog log;
    InstanceHandoverServer server ("PRAVEL");
    ASSERT_TRUE (server.isListening());

    // The child exits with 0 only if its hand-over succeeded; _exit skips the parent's atexit
    // handlers and static destructors in the child.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (handOverToRunningInstance ("PRAVEL", "--run-in-backgroud") ? 0 : 1);

    // The server answers on its own thread while this one waits for the child.
    int status = -1;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return log.messages.size() == 1; }, 3000));
    EXPECT_EQ (log.messages[0], "PRAVEL/--run-in-backgroud");
}

TEST_F (Handover, NothingToHandOverToOrTooMuchToSay)
{
    BroadcastLog log;
    // No server is listening yet, so the hand-over fails.
    EXPECT_FALSE (handOverToRunningInstance ("PRAVEL", "--run-in-backgroud"));

    {
        InstanceHandoverServer server ("PRAVEL");
        ASSERT_TRUE (server.isListening());
        // One byte over maxMessageBytes is refused.
        const juce::String huge = juce::String::repeatedString ("x", (int) InstanceHandoverServer::maxMessageBytes + 1);
        EXPECT_FALSE (handOverToRunningInstance ("PRAVEL", huge));
    }
    // Destroying the server removes its socket file, so later starts find nothing to connect to.
    EXPECT_FALSE (juce::File (juce::String (instanceSocketPath ("PRAVEL"))).exists());
    EXPECT_FALSE (handOverToRunningInstance ("PRAVEL", "--run-in-backgroud"));

    pravel::test::runMessageLoopFor (100);
    // None of the three attempts may reach the log.
    EXPECT_TRUE (log.messages.isEmpty());
}

TEST_F (Handover, AStaleSocketFileIsReplaced)
{
    const auto path = instanceSocketPath ("PRAVEL");
    // A leftover plain file at the socket path must not stop a new server from listening there.
    juce::File (juce::String (path)).create();
    BroadcastLog log;
    InstanceHandoverServer server ("PRAVEL");
    ASSERT_TRUE (server.isListening());
    EXPECT_TRUE (handOverToRunningInstance ("PRAVEL", "a"));
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return log.messages.size() == 1; }, 3000));
}

TEST_F (Handover, OnlyAnApplicationThatNeverStartedHandsOver)
{
    BroadcastLog log;
    InstanceHandoverServer server ("PRAVEL");
    ASSERT_TRUE (server.isListening());

    // An application object the framework never initialised: what a second start looks like.
    CountingApp second;
    // isInitialising is true for an application object the framework never started, which is the
    // case handOverIfSecondInstance acts on.
    ASSERT_TRUE (second.isInitialising());
    EXPECT_TRUE (handOverIfSecondInstance (second));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return log.messages.size() == 1; }, 3000));
    // The message carries this process's own command-line parameters after the name prefix.
    EXPECT_EQ (log.messages[0], "PRAVEL/" + juce::JUCEApplicationBase::getCommandLineParameters());
}

TEST_F (Handover, OneInstanceLockPerUserHome)
{
    auto first = std::make_unique<UserInstanceLock> ("PRAVEL");
    EXPECT_TRUE (first->isHeld());
    EXPECT_EQ (modeOf (home.get().getChildFile ("Library/Caches/PRAVEL").getFullPathName().toStdString()), 0700u);

    // Another process of the same user finds it taken; another user's home has a lock of its own.
    const auto heldElsewhere = [] (const juce::File& otherHome)
    {
        // Forked so the lock is tried from another process; the child may point its home elsewhere
        // without affecting the parent.
        const pid_t child = ::fork();
        if (child == 0)
        {
            setHomeFolderForTesting (otherHome.getFullPathName().toStdString());
            UserInstanceLock lock ("PRAVEL");
            ::_exit (lock.isHeld() ? 0 : 1);
        }
        int status = 0;
        ::waitpid (child, &status, 0);
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    };
    pravel::test::TemporaryFolder otherHome;
    // With the same home the child cannot take the lock; with another home it can.
    EXPECT_FALSE (heldElsewhere (home.get()));
    EXPECT_TRUE (heldElsewhere (otherHome.get()));

    // Released with the object (or the process).
    first.reset();
    EXPECT_TRUE (heldElsewhere (home.get()));
}

TEST_F (Handover, TheListenerTurnsTheHandoverIntoAnotherInstanceStarted)
{
    struct App : CountingApp
    {
        void anotherInstanceStarted (const juce::String& commandLine) override { started.add (commandLine); }
        juce::StringArray started;
    } app;

    InstanceHandoverServer server ("PRAVEL");
    {
        // While the listener lives, a broadcast with this name's prefix reaches
        // anotherInstanceStarted with the prefix removed.
        InstanceHandoverListener listener (app);
        EXPECT_TRUE (handOverToRunningInstance ("PRAVEL", "--run-in-backgroud"));
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return app.started.size() == 1; }, 3000));
        EXPECT_EQ (app.started[0], "--run-in-backgroud");

        // Another application's message is not this one's.
        juce::MessageManager::getInstance()->deliverBroadcastMessage ("OTHER/x");
        pravel::test::runMessageLoopFor (50);
        EXPECT_EQ (app.started.size(), 1);
    }
    // Gone with the listener.
    EXPECT_TRUE (handOverToRunningInstance ("PRAVEL", "again"));
    pravel::test::runMessageLoopFor (100);
    // The hand-over still succeeds because the server is alive, but with no listener nothing
    // reaches the app.
    EXPECT_EQ (app.started.size(), 1);
}

// An instance that is ending takes no start: the start learns so, whether the quit began before it
// asked or while its hand-over waited for the message thread, and is taken again once the quit is
// given up.
TEST_F (Handover, AnEndingInstanceSaysSoInsteadOfTakingTheStart)
{
    BroadcastLog log;
    InstanceHandoverServer server ("PRAVEL");
    ASSERT_TRUE (server.isListening());

    juce::String whyNot;
    bool ending = false;
    // In ending mode the server refuses at once, and whyNot and ending carry the reason back.
    server.setEnding (true);
    EXPECT_FALSE (handOverToRunningInstance ("PRAVEL", "a", &whyNot, &ending));
    EXPECT_TRUE (ending);
    EXPECT_EQ (whyNot, "the running instance is ending");

    // The quit begins while the message thread has not yet taken the start.
    server.setEnding (false);
    // The ending flag is set 200 ms later, while the call below is still waiting on a message
    // thread this test is not running; it must still come back refused.
    std::thread quit ([&server]
    {
        juce::Thread::sleep (200);
        server.setEnding (true);
    });
    EXPECT_FALSE (handOverToRunningInstance ("PRAVEL", "b", &whyNot, &ending));
    EXPECT_TRUE (ending);
    quit.join();

    pravel::test::runMessageLoopFor (100);
    // Refused starts must never be broadcast, even once the loop runs.
    EXPECT_TRUE (log.messages.isEmpty()) << log.messages.joinIntoString (", ");

    server.setEnding (false);
    // Runs on another thread, because this one must run the message loop for the start to be
    // taken.
    std::thread second ([&] { EXPECT_TRUE (handOverToRunningInstance ("PRAVEL", "c", nullptr, &ending)); });
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return log.messages.size() == 1; }, 3000));
    second.join();
    EXPECT_FALSE (ending);
    EXPECT_EQ (log.messages, juce::StringArray ("PRAVEL/c"));
}

TEST_F (Handover, AStartWaitsForTheLockOfAnInstanceThatEnds)
{
    auto first = std::make_unique<UserInstanceLock> ("PRAVEL");
    ASSERT_TRUE (first->isHeld());
    UserInstanceLock second ("PRAVEL");
    ASSERT_EQ (second.getState(), UserInstanceLock::State::heldByAnother);
    // A lock held elsewhere is not released within 100 ms, so the short wait fails.
    EXPECT_FALSE (second.waitUntilHeld (std::chrono::milliseconds (100)));

    std::thread ends ([&first]
    {
        juce::Thread::sleep (300);
        first.reset();
    });
    // Resetting first releases the lock after about 300 ms, and waitUntilHeld then takes it.
    EXPECT_TRUE (second.waitUntilHeld (std::chrono::seconds (10)));
    ends.join();
    EXPECT_TRUE (second.isHeld());
    // A third lock object, made while second holds the lock, finds it held by another.
    EXPECT_EQ (UserInstanceLock ("PRAVEL").getState(), UserInstanceLock::State::heldByAnother);
}

// The desktop opener: the path reaches a stand-in "xdg-open" as one argument, untouched by any
// shell, a missing or failing opener is reported with its reason, and the caller need not wait.
#include "TestSupport.h"
#include "system/DocumentOpener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace pravel::platform;

namespace
{
// Puts a stand-in opener first on the search path for the test's lifetime.
class StandInOpener
{
public:
    // Writes an executable xdg-open script into a temporary folder. The script appends each
    // argument it gets, followed by '|', to the record file, then exits with exitCode. The folder
    // is then put ahead of /usr/bin and /bin on PATH, so openDocument finds this script first.
    explicit StandInOpener (int exitCode)
    {
        const auto script = folder.get().getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> \"" + record().getFullPathName()
                                + "\"; done\nexit " + juce::String (exitCode) + "\n", false, false, "\n");
        script.setExecutePermission (true);
        // An unset PATH is saved as empty, so the destructor sets PATH to an empty string rather
        // than leaving it unset.
        savedPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
        setenv ("PATH", (folder.get().getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
    }

    ~StandInOpener() { setenv ("PATH", savedPath.c_str(), 1); }

    juce::File record() const { return folder.get().getChildFile ("arguments"); }
    juce::File workFolder() const { return folder.get(); }

private:
    pravel::test::TemporaryFolder folder;
    std::string savedPath;
};
} // namespace

TEST (DocumentOpener, ThePathIsOneArgumentAndNoShellReadsIt)
{
    StandInOpener opener (0);
    const auto trap = opener.workFolder().getChildFile ("ran");
    struct Case
    {
        std::string given, received;
    };
    // Each path must arrive byte for byte, so quotes, semicolons and $(...) reach the script as
    // plain text; if any shell read them, the touch would create trap. A path starting with '-' is
    // expected to arrive prefixed with './'.
    const Case cases[] = {
        { "/tmp/PRAVEL 2.4/Orbrook_Pravel_v2.4.pkg", "/tmp/PRAVEL 2.4/Orbrook_Pravel_v2.4.pkg" },
        { "/tmp/a \"quoted\" 'name'; touch " + trap.getFullPathName().toStdString(), "/tmp/a \"quoted\" 'name'; touch " + trap.getFullPathName().toStdString() },
        { "$(touch " + trap.getFullPathName().toStdString() + ")", "$(touch " + trap.getFullPathName().toStdString() + ")" },
        { "https://www.example.com/a?b=1&c=2", "https://www.example.com/a?b=1&c=2" },
        { "--help", "./--help" }, // never read as the opener's option
    };
    for (const auto& c : cases)
    {
        // Deleted each round so the record holds only this case's arguments; a single trailing '|'
        // proves exactly one argument arrived.
        opener.record().deleteFile();
        EXPECT_TRUE (openDocument (c.given)) << c.given;
        EXPECT_EQ (opener.record().loadFileAsString().toStdString(), c.received + "|") << c.given;
    }
    EXPECT_FALSE (trap.exists());
}

TEST (DocumentOpener, AMissingOrFailingOpenerIsReportedWithItsReason)
{
    struct Case
    {
        const char* opener; // the stand-in's script body; nullptr: no opener on the search path
        const char* reason;
    };
    // Statuses 3 and 4 get their own wording and other nonzero statuses a generic one. A script
    // that kills its own shell with SIGTERM is reported by signal number 15.
    const Case cases[] = {
        { "exit 3", "xdg-open found no program to open it (status 3)" },
        { "exit 4", "xdg-open: the program that should open it failed (status 4)" },
        { "exit 9", "xdg-open failed (status 9)" },
        { "kill -TERM $$", "xdg-open was ended by signal 15" },
        { nullptr, "xdg-open, the desktop's opener, is not installed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        pravel::test::TemporaryFolder folder;
        const std::string savedPath = std::getenv ("PATH");
        // With no script, PATH holds only the empty temporary folder, so no xdg-open can be found
        // at all.
        if (c.opener != nullptr)
        {
            const auto script = folder.get().getChildFile ("xdg-open");
            script.replaceWithText (juce::String ("#!/bin/sh\n") + c.opener + "\n", false, false, "\n");
            script.setExecutePermission (true);
            setenv ("PATH", (folder.get().getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
        }
        else
            setenv ("PATH", folder.get().getFullPathName().toRawUTF8(), 1);

        std::string failure;
        // open reports the reason through its second argument; openDocument, tried after it, gives
        // only the bool.
        EXPECT_FALSE (DocumentOpener::get().open ("/tmp/x.pkg", &failure));
        EXPECT_EQ (failure, c.reason);
        EXPECT_FALSE (openDocument ("/tmp/x.pkg"));
        setenv ("PATH", savedPath.c_str(), 1);
    }

    std::string failure;
    // An empty path fails with some reason; its wording is not checked.
    EXPECT_FALSE (DocumentOpener::get().open ("", &failure));
    EXPECT_FALSE (failure.empty());
}

// The caller does not wait for the opener: its answer comes from the opener's end, on another thread.
TEST (DocumentOpener, OpeningInTheBackgroundReturnsBeforeTheOpenerAnswers)
{
    pravel::test::TemporaryFolder folder;
    const auto go = folder.get().getChildFile ("go");
    const auto script = folder.get().getChildFile ("xdg-open");
    // Fails only once the test lets it (or gives up after some 20 s): a caller that waited for it would
    // be told it took the page.
    script.replaceWithText ("#!/bin/sh\nn=0\nwhile [ ! -e \"" + go.getFullPathName() + "\" ] && [ $n -lt 1000 ]; do sleep 0.02; n=$((n+1)); done\n"
                            "exit 3\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    const std::string savedPath = std::getenv ("PATH");
    setenv ("PATH", (folder.get().getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);

    struct Told
    {
        std::mutex lock;
        std::condition_variable answered;
        std::optional<std::string> failure;
        std::thread::id thread;
    };
    // Shared ownership keeps this state alive for the callback even if it fires after the test has
    // stopped waiting.
    auto told = std::make_shared<Told>();
    DocumentOpener::get().openInBackground ("https://www.example.com/support", [told] (const std::string& failure)
    {
        const std::lock_guard<std::mutex> hold (told->lock);
        told->failure = failure;
        told->thread = std::this_thread::get_id();
        told->answered.notify_all();
    });
    // The test expects status 3 later, so the script must already have been found on this PATH by
    // the time openInBackground returns.
    setenv ("PATH", savedPath.c_str(), 1);
    {
        const std::lock_guard<std::mutex> hold (told->lock);
        // The script loops until go exists, so an answer here would mean the caller had waited for
        // it or answered early.
        EXPECT_FALSE (told->failure.has_value()) << "answered before the opener ended";
    }
    ASSERT_TRUE (go.create());

    std::unique_lock<std::mutex> hold (told->lock);
    // The predicate covers spurious wakeups and an answer that arrived before the wait began; the
    // thread check then shows the answer came from elsewhere.
    ASSERT_TRUE (told->answered.wait_for (hold, std::chrono::seconds (10), [&] { return told->failure.has_value(); }));
    EXPECT_EQ (*told->failure, "xdg-open found no program to open it (status 3)");
    EXPECT_NE (told->thread, std::this_thread::get_id());
}

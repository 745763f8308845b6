// The desktop opener: the path reaches a stand-in "xdg-open" as one argument, untouched by any
// shell, and a missing or failing opener is reported.
#include "TestSupport.h"
#include "system/DocumentOpener.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pravel::platform;

namespace
{
// Puts a stand-in opener first on the search path for the test's lifetime.
class StandInOpener
{
public:
    explicit StandInOpener (int exitCode)
    {
        const auto script = folder.get().getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> \"" + record().getFullPathName()
                                + "\"; done\nexit " + juce::String (exitCode) + "\n", false, false, "\n");
        script.setExecutePermission (true);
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
    const Case cases[] = {
        { "/tmp/PRAVEL 2.4/Orbrook_Pravel_v2.4.pkg", "/tmp/PRAVEL 2.4/Orbrook_Pravel_v2.4.pkg" },
        { "/tmp/a \"quoted\" 'name'; touch " + trap.getFullPathName().toStdString(), "/tmp/a \"quoted\" 'name'; touch " + trap.getFullPathName().toStdString() },
        { "$(touch " + trap.getFullPathName().toStdString() + ")", "$(touch " + trap.getFullPathName().toStdString() + ")" },
        { "https://www.example.com/a?b=1&c=2", "https://www.example.com/a?b=1&c=2" },
        { "--help", "./--help" }, // never read as the opener's option
    };
    for (const auto& c : cases)
    {
        opener.record().deleteFile();
        EXPECT_TRUE (openDocument (c.given)) << c.given;
        EXPECT_EQ (opener.record().loadFileAsString().toStdString(), c.received + "|") << c.given;
    }
    EXPECT_FALSE (trap.exists());
}

TEST (DocumentOpener, AMissingOrFailingOpenerIsReported)
{
    {
        StandInOpener failing (4);
        EXPECT_FALSE (openDocument ("/tmp/x.pkg"));
        EXPECT_TRUE (failing.record().existsAsFile());
        EXPECT_FALSE (openDocument (""));
    }
    pravel::test::TemporaryFolder empty;
    const std::string savedPath = std::getenv ("PATH");
    setenv ("PATH", empty.get().getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (openDocument ("/tmp/x.pkg"));
    setenv ("PATH", savedPath.c_str(), 1);
}

// A plug-in that crashes the start-up scan: the scan that dies keeps what it found, and the next
// start blacklists the culprit and carries on without loading it again.
#include "ScanningTestSupport.h"

#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"
#include "system/AudioComponents.h"
#include "system/HomeFolder.h"

#include <csignal>
#include <sys/utsname.h>

using namespace pravel::test;

namespace
{
constexpr const char* childHomeVariable = "PRAVEL_CRASHING_SCAN_HOME";

juce::String machineName()
{
    struct utsname names {};
    return uname (&names) == 0 ? juce::String (names.machine) : juce::String();
}
} // namespace

// The child of the test below: one start in the home it is given, whose scan crashes.
TEST (CrashingScanChild, StartsInTheGivenHome)
{
    const char* home = std::getenv (childHomeVariable);
    if (home == nullptr)
        GTEST_SKIP() << "runs only as the child process of CrashingScan";

    pravel::platform::setHomeFolderForTesting (home);
    pravel::platform::resetAudioComponentsForTesting();
    ApplicationStart start;
    ADD_FAILURE() << "the scan did not crash";
}

class CrashingScan : public ScanningTest
{
};

TEST_F (CrashingScan, ThePluginThatKilledTheScanIsBlacklistedAtTheNextStart)
{
    // The user's plug-ins: an Audio Unit (scanned first), the gain plug-in and a VST3 that crashes.
    writeComponentBundle ("Effect", infoPlist ({}, { componentEntry ("aufx", "Fx01", "Mnfr", "Maker: Echo", 1) }));
    const auto vst3Folder = home().getChildFile (".vst3");
    const auto gain = vst3Folder.getChildFile ("Pravel Gain Fixture.vst3");
    ASSERT_TRUE (vst3Folder.createDirectory().wasOk());
    ASSERT_TRUE (vst3Fixture().copyDirectoryTo (gain));
    const auto crasher = vst3Folder.getChildFile ("Pravel Crash Fixture.vst3");
    const auto crasherBinary = crasher.getChildFile ("Contents/" + machineName() + "-linux/Pravel Crash Fixture.so");
    ASSERT_TRUE (crasherBinary.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (juce::File (PRAVEL_CRASH_FIXTURE_MODULE).copyFileTo (crasherBinary));

    // The first start dies while it scans.
    {
        const ScopedEnvironment childHome (childHomeVariable, home().getFullPathName());
        EXPECT_EQ (runThisProgramDyingOf ("CrashingScanChild.*"), SIGSEGV);
    }

    // It left the culprit in the crash file, and what it had found before is stored.
    const auto settingsFile = home().getChildFile ("Library/Preferences/PRAVEL.settings");
    const auto crashFile = settingsFile.getSiblingFile ("OrbrookRecentlyCrashedPluginsList");
    EXPECT_EQ (juce::StringArray::fromLines (crashFile.loadFileAsString().trim()), juce::StringArray ({ crasher.getFullPathName() }));
    {
        juce::PropertiesFile stored (settingsFile, juce::PropertiesFile::Options());
        juce::KnownPluginList list;
        if (auto xml = stored.getXmlValue ("pluginList"))
            list.recreateFromXml (*xml);
        EXPECT_NE (list.getTypeForFile (effectId), nullptr);
        EXPECT_EQ (list.getTypeForFile (crasher.getFullPathName()), nullptr);
    }

    // The next start blacklists it, does not load it again (this process would die), and lists
    // the rest.
    ApplicationStart next;
    EXPECT_EQ (next.known().getBlacklistedFiles(), juce::StringArray ({ crasher.getFullPathName() }));
    EXPECT_NE (next.known().getTypeForFile (effectId), nullptr);
    EXPECT_NE (next.known().getTypeForFile (gain.getFullPathName()), nullptr);
    EXPECT_EQ (next.known().getTypeForFile (crasher.getFullPathName()), nullptr);
    EXPECT_TRUE (crashFile.loadFileAsString().trim().isEmpty());
}

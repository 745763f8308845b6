// The window frame's pieces: the constrainer that reports interactive resizes, and launch at login.
#include "ShellTestSupport.h"

#include "TestSupport.h"
#include "shell/CustomComponentBoundsConstrainer.h"
#include "shell/LaunchAgent.h"
#include "system/HomeFolder.h"
#include "system/LibraryFolders.h"

#include <gtest/gtest.h>

namespace
{
struct RecordingListener : CustomComponentBoundsConstrainer::Listener
{
    RecordingListener (juce::StringArray& logToUse, juce::String nameToUse) : log (logToUse), name (nameToUse) {}
    void resizeStart() override { log.add (name + " start"); }
    void resizeEnd() override { log.add (name + " end"); }
    juce::StringArray& log;
    juce::String name;
};
} // namespace

TEST (MainWindow, ConstrainerTellsItsListenersInOrderOnce)
{
    juce::StringArray log;
    RecordingListener a (log, "a"), b (log, "b"), c (log, "c");
    CustomComponentBoundsConstrainer constrainer;
    constrainer.addListener (&a);
    constrainer.addListener (&b);
    constrainer.addListener (&a);
    constrainer.addListener (&c);
    constrainer.removeListener (&c);

    // An interactive resize through the framework's corner resizer.
    juce::Component window;
    window.setBounds (0, 0, 1150, 499);
    juce::ResizableCornerComponent corner (&window, &constrainer);
    window.addAndMakeVisible (corner);
    corner.setBounds (1122, 471, 28, 28);
    const auto now = juce::Time::getCurrentTime();
    auto event = [&] (juce::Point<float> at) {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &corner, &corner, now, { 10.0f, 10.0f }, now, 1, false);
    };
    auto& asComponent = static_cast<juce::Component&> (corner);
    asComponent.mouseDown (event ({ 10.0f, 10.0f }));
    asComponent.mouseUp (event ({ 40.0f, 20.0f }));

    EXPECT_EQ (log, (juce::StringArray { "a start", "b start", "a end", "b end" }));
}

namespace
{
class LaunchAtLogin : public ::testing::Test
{
protected:
    LaunchAtLogin()
    {
        pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
        pravel::platform::setMachineLibraryFolderForTesting (machine.get().getFullPathName().toStdString());
    }
    ~LaunchAtLogin() override
    {
        pravel::platform::setHomeFolderForTesting ({});
        pravel::platform::setMachineLibraryFolderForTesting ({});
    }

    pravel::test::TemporaryFolder home, machine;
};
} // namespace

TEST_F (LaunchAtLogin, AgentIsCopiedWhenOnAndMissingAndDeletedWhenOff)
{
    const auto agent = home.get().getChildFile ("Library/LaunchAgents/com.quenbyaudio.Pravel.plist");
    const auto installed = machine.get().getChildFile ("Application Support/QuenbyAudio/com.quenbyaudio.Pravel.plist");
    EXPECT_EQ (LaunchAgent::userAgentFile(), agent);
    EXPECT_EQ (LaunchAgent::installedCopy(), installed);

    enum class Agent { none, own, folder };
    struct Case
    {
        const char* what;
        bool on, copyInstalled;
        Agent before;
        const char* after; // the agent's text afterwards; null: no agent file
    };
    const Case cases[] = {
        { "on, missing: installed", true, true, Agent::none, "installed" },
        { "on, present: left alone", true, true, Agent::own, "own" },
        { "on, no installed copy: nothing", true, false, Agent::none, nullptr },
        { "off: deleted", false, true, Agent::own, nullptr },
        { "off, missing: nothing", false, true, Agent::none, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        agent.getParentDirectory().deleteRecursively();
        installed.getParentDirectory().deleteRecursively();
        if (c.copyInstalled)
        {
            installed.getParentDirectory().createDirectory();
            installed.replaceWithText ("installed");
        }
        if (c.before == Agent::own)
        {
            agent.getParentDirectory().createDirectory();
            agent.replaceWithText ("own");
        }

        LaunchAgent::apply (c.on);

        if (c.after == nullptr)
            EXPECT_FALSE (agent.exists());
        else
            EXPECT_EQ (agent.loadFileAsString(), c.after);
        EXPECT_EQ (installed.existsAsFile(), c.copyInstalled);
    }

    // Something else than a file under that name is never removed.
    agent.createDirectory();
    LaunchAgent::apply (false);
    EXPECT_TRUE (agent.isDirectory());
}

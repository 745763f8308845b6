// The window frame's pieces: the constrainer that reports interactive resizes, and launch at login.
#include "ShellTestSupport.h"

#include "TestSupport.h"
#include "shell/CustomComponentBoundsConstrainer.h"
#include "shell/DefaultStreamMixDevice.h"
#include "shell/LaunchAgent.h"
#include "system/HomeFolder.h"
#include "system/LibraryFolders.h"

#include <gtest/gtest.h>

namespace
{
// Listener that writes "<name> start" and "<name> end" to a shared log, so the order across
// several listeners shows in one array.
struct RecordingListener : CustomComponentBoundsConstrainer::Listener
{
    RecordingListener (juce::StringArray& logToUse, juce::String nameToUse) : log (logToUse), name (nameToUse) {}
    void resizeStart() override { log.add (name + " start"); }
    void resizeEnd() override { log.add (name + " end"); }
    // The log is held by reference, so the array must outlive the listener.
    juce::StringArray& log;
    juce::String name;
};
} // namespace

TEST (MainWindow, ConstrainerTellsItsListenersInOrderOnce)
{
    juce::StringArray log;
    RecordingListener a (log, "a"), b (log, "b"), c (log, "c");
    CustomComponentBoundsConstrainer constrainer;
    // a is added twice and c is added and then removed. The expected log lists a only once, c
    // never, and the rest in the order they were added.
    constrainer.addListener (&a);
    constrainer.addListener (&b);
    constrainer.addListener (&a);
    constrainer.addListener (&c);
    constrainer.removeListener (&c);

    // An interactive resize through the framework's corner resizer.
    juce::Component window;
    window.setBounds (0, 0, 1150, 499);
    // The corner resizer is given the constrainer, so pressing and releasing it begins and ends a
    // resize through the constrainer.
    juce::ResizableCornerComponent corner (&window, &constrainer);
    window.addAndMakeVisible (corner);
    corner.setBounds (1122, 471, 28, 28);
    const auto now = juce::Time::getCurrentTime();
    // Every event carries the same time and a press position of 10,10; only the position passed in
    // changes.
    auto event = [&] (juce::Point<float> at) {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &corner, &corner, now, { 10.0f, 10.0f }, now, 1, false);
    };
    // The handlers are called through the Component base class, where mouseDown and mouseUp are
    // public virtuals.
    auto& asComponent = static_cast<juce::Component&> (corner);
    asComponent.mouseDown (event ({ 10.0f, 10.0f }));
    asComponent.mouseUp (event ({ 40.0f, 20.0f }));

    // Each listener still registered gets exactly one start and one end; every start comes before
    // any end.
    EXPECT_EQ (log, (juce::StringArray { "a start", "b start", "a end", "b end" }));
}

namespace
{
// Fixture that points the home and machine library folders at fresh temporary folders for each
// test. The destructor passes empty strings to reset both redirections.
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
    // With the redirection in place, the user's agent file and the installed copy must resolve
    // inside the temporary folders.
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
        // after holds the agent file's text once apply has run, or null when no agent file may
        // exist.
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
        // Each case starts from scratch: both parent folders are deleted and only what the case
        // asks for is created again.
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
        {
            EXPECT_FALSE (agent.exists());
        }
        else
            EXPECT_EQ (agent.loadFileAsString(), c.after);
        // apply must never create or remove the installed copy.
        EXPECT_EQ (installed.existsAsFile(), c.copyInstalled);
    }

    // Something else than a file under that name is never removed.
    agent.createDirectory();
    LaunchAgent::apply (false);
    EXPECT_TRUE (agent.isDirectory());
}

TEST (MainWindow, ConstrainerRulesFollowTheContentWidthAndKeepTheZoom)
{
    CustomComponentBoundsConstrainer constrainer;
    constrainer.setUpForMainWindow();
    // The ratio is the float value of 1150 / 499, widened to double, so an exact comparison works.
    EXPECT_EQ (constrainer.getFixedAspectRatio(), 2.3046092987060547);
    // The minimum size is about half the 1150 by 499 layout, rounded down.
    EXPECT_EQ (constrainer.getMinimumWidth(), 575);
    EXPECT_EQ (constrainer.getMinimumHeight(), 249);
    EXPECT_EQ (constrainer.getMaximumWidth(), 10000);
    EXPECT_EQ (constrainer.getMinimumWhenOffTheTop(), 0xffffff);

    struct Case
    {
        int contentWidth, minWidth, maxWidth;
        double ratio;
    };
    // The minimum width is half the content width, rounded down (575 gives 287). The maximum width
    // stays 10000 unless half the content width is larger, as with 30000, where both become 15000.
    // Zero or negative widths give a minimum of 0 and a ratio of 0.
    for (const auto& c : { Case { 1150, 575, 10000, 2.3046092987060547 }, Case { 575, 287, 10000, (double) (575.0f / 499.0f) },
                           Case { 30000, 15000, 15000, (double) (30000.0f / 499.0f) }, Case { 0, 0, 10000, 0.0 }, Case { -8, 0, 10000, 0.0 } })
    {
        SCOPED_TRACE (c.contentWidth);
        constrainer.setContentWidth (c.contentWidth);
        EXPECT_EQ (constrainer.getMinimumWidth(), c.minWidth);
        EXPECT_EQ (constrainer.getMaximumWidth(), c.maxWidth);
        // The height limits do not depend on the content width.
        EXPECT_EQ (constrainer.getMinimumHeight(), 249);
        EXPECT_EQ (constrainer.getMaximumHeight(), 10000);
        EXPECT_EQ (constrainer.getFixedAspectRatio(), c.ratio);
    }

    // scaleFor gives the window width as a rounded percentage of the content width: 1000 / 1150 is
    // about 86.96, giving 87. A content width of 0 gives no value.
    EXPECT_EQ (CustomComponentBoundsConstrainer::scaleFor (1150, 1150), 100.0f);
    EXPECT_EQ (CustomComponentBoundsConstrainer::scaleFor (1725, 1150), 150.0f);
    EXPECT_EQ (CustomComponentBoundsConstrainer::scaleFor (1000, 1150), 87.0f);
    EXPECT_FALSE (CustomComponentBoundsConstrainer::scaleFor (1150, 0).has_value());
}

TEST (MainWindow, DefaultStreamMixDeviceIsCreatedRenamedOrTurnedOn)
{
    using namespace DefaultStreamMixDevice;
    using Step = DefaultStreamMixDevice::Step;
    // All three expected steps use the namespace's own name and uid.
    const Step create { Action::create, name, uid }, rename { Action::rename, name, uid }, turnOn { Action::turnOn, name, uid };
    struct Case
    {
        const char* what;
        juce::StringArray names, uids;
        juce::Array<bool> alive;
        std::vector<Step> steps;
    };
    // names and uids are parallel lists, and alive holds one flag per device. An empty alive list
    // with the right name and uid still yields turnOn.
    const Case cases[] = {
        { "empty list", {}, {}, {}, { create } },
        { "other devices only", { "Zoom Out" }, { "Orbrook_Pravel_UID_1" }, { true }, { create } },
        { "renamed and off", { "Zoom Out", "My Mix" }, { "Orbrook_Pravel_UID_1", uid }, { true, false }, { rename, turnOn } },
        { "renamed, on", { "My Mix" }, { uid }, { true }, { rename } },
        { "correct name, on flag missing", { name }, { uid }, {}, { turnOn } },
        { "correct", { name }, { uid }, { true }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (stepsFor (c.names, c.uids, c.alive) == c.steps);
    }
    // The numeric values of Action are fixed by these checks: rename 0, create 1, turnOn 3.
    EXPECT_EQ ((int) Action::rename, 0);
    EXPECT_EQ ((int) Action::create, 1);
    EXPECT_EQ ((int) Action::turnOn, 3);
}

TEST (MainWindow, AMenuBarAboveTheMixerStaysOutOfItsProportions)
{
    CustomComponentBoundsConstrainer constrainer;
    constrainer.setUpForMainWindow();
    const juce::Rectangle<int> screen (0, 0, 4000, 3000);
    struct Case
    {
        int extra;
        juce::Rectangle<int> asked, expected;
    };
    // With no extra height, 1725 wide gives 748 tall (1725 / 2.3046 ≈ 748.5). An extra 24 is added
    // on top of the proportional height. A request that already fits is kept, and one that is too
    // small grows to the 575 by 249 minimum plus the extra.
    for (const auto& c : { Case { 0, { 100, 100, 1725, 600 }, { 100, 100, 1725, 748 } },
                           Case { 24, { 100, 100, 1725, 600 }, { 100, 100, 1725, 748 + 24 } },
                           Case { 24, { 100, 100, 1150, 523 }, { 100, 100, 1150, 523 } },
                           Case { 24, { 100, 100, 300, 200 }, { 100, 100, 575, 249 + 24 } } })
    {
        SCOPED_TRACE (c.extra);
        constrainer.setExtraHeight (c.extra);
        auto bounds = c.asked;
        // The resize is treated as dragging the bottom and right edges, with the previous bounds
        // including the extra height.
        constrainer.checkBounds (bounds, { 100, 100, 1150, 499 + c.extra }, screen, false, false, true, true);
        EXPECT_EQ (bounds, c.expected);
    }
}

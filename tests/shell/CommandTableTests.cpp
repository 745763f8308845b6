// The main window's command table: the ids in their order, the texts the key editor shows, the
// strip rows that follow the strips' names, and what performing a command does.
#include "CommandsTestSupport.h"

#include "juce/ApplicationState.h"
#include "base/Commands.h"
#include "remote/OscComponent.h"
#include "remote/VelmorOsc.h"
#include "shell/ToolbarComponent.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"
#include "updater/UpdaterHost.h"
#include "updater/jucer_AutoUpdater.h"

#include <set>

using namespace commandstest;

namespace
{
// This is the flags value that rows hidden from the key editor are expected to carry.
constexpr int hidden = juce::ApplicationCommandInfo::hiddenFromKeyEditor;

// The info is filled the way the command manager asks for it: built with the id, then completed by
// the window's getCommandInfo.
juce::ApplicationCommandInfo infoOf (MainHostWindow& window, juce::CommandID id)
{
    juce::ApplicationCommandInfo info (id);
    window.getCommandInfo (id, info);
    return info;
}

// The fixture adds nothing; window(), commands(), mixer() and showWindow() come from ShellTest.
class CommandTable : public ShellTest
{
};
} // namespace

TEST_F (CommandTable, QuitComesFirstThenTheTableInItsFixedOrder)
{
    juce::Array<juce::CommandID> ids;
    window().getAllCommands (ids);
    // 206 ids are quit plus 205 table commands. Those are the blocks checked below, ending at
    // index 205.
    ASSERT_EQ (ids.size(), 206);
    EXPECT_EQ (ids[0], juce::StandardApplicationCommandIDs::quit);

    // Window commands, record, then the nine rows of application strip A and the first of B.
    const juce::CommandID head[] = { 0x30004, 0x30300, 0x30400, 0x30005, 0x30006, 0x5006c, 0x500ac, 0x500ad, 0x500ae,
                                     0x500af, 0x50146, 0x5014e, 0x500ab, 0x5000d, 0x5001d, 0x500b3 };
    // The offset of one skips quit at index 0.
    for (int i = 0; i < (int) std::size (head); ++i)
        EXPECT_EQ (ids[i + 1], head[i]) << i;

    // Input strip F's nine rows close the strips' part; its send to stream is the irregular 0x50077.
    const juce::CommandID inputF[] = { 0x50107, 0x50108, 0x50109, 0x5010a, 0x5015b, 0x50161, 0x50106, 0x50077, 0x5007d };
    // Indices 124 to 132 end the strip rows; the volume block starts right after them.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (ids[124 + i], inputF[i]) << i;

    // The volume pairs, application strips then input strips.
    EXPECT_EQ (ids[133], 0x500a9);
    // Only the edges of the volume block at 133 to 160 are checked: 28 ids, fourteen pairs.
    EXPECT_EQ (ids[134], 0x500aa);
    EXPECT_EQ (ids[149], 0x500e1);
    EXPECT_EQ (ids[159], 0x50104);
    EXPECT_EQ (ids[160], 0x50105);

    const juce::CommandID tail[] = { 0x50000, 0x50002, 0x50030, 0x50032, 0x50040, 0x50057, 0x50042, 0x50059,
                                     0x500a5, 0x500a6, 0x500a7, 0x500a8, 0x50144, 0x50145, 0x500a4, 0x500a0,
                                     0x500a1, 0x500a2, 0x500a3 };
    // The output, soundboard and pan rows fill 161 to 179.
    for (int i = 0; i < (int) std::size (tail); ++i)
        EXPECT_EQ (ids[161 + i], tail[i]) << i;
    // The twenty sound commands are consecutive, from 0x5008c at 180 to 0x5009f at 199.
    for (int s = 0; s < 20; ++s)
        EXPECT_EQ (ids[180 + s], 0x5008c + s);
    // Indices 200 to 205 are the monitor meter rows, the same ids that the next tests file under
    // Output Tracks.
    const juce::CommandID last[] = { 0x50211, 0x50212, 0x50226, 0x50227, 0x50250, 0x50251 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (ids[200 + i], last[i]);

    // A set as large as the list shows that no id appears twice.
    EXPECT_EQ (std::set<int> (ids.begin(), ids.end()).size(), 206u);

    // Every command of the table has a name and reaches the command manager.
    for (auto id : ids)
    {
        // The id is printed in hex so a failure names the command.
        EXPECT_TRUE (infoOf (window(), id).shortName.isNotEmpty()) << juce::String::toHexString (id);
        EXPECT_NE (commands().getCommandForID (id), nullptr) << juce::String::toHexString (id);
    }
}

TEST_F (CommandTable, FixedRowsCarryTheirTextsFlagsAndKeys)
{
    struct Row
    {
        juce::CommandID id;
        const char* name;
        const char* description;
        const char* category;
        int flags;
        juce::Array<juce::KeyPress> keys;
    };
    // commandModifier is the platform's command key, so the expected keys match whatever the
    // window registers on this platform.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const Row rows[] = {
        { 0x30004, "Check for Updates...", "", "Application", hidden, {} },
        { 0x30300, "About...", "", "Application", hidden, {} },
        { 0x30400, "All Windows Forward", "Bring all plug-in windows forward and reset position", "Application", 0, {} },
        { 0x30005, "Hide", "Hide application", "Application", hidden, { juce::KeyPress ('h', ctrl, 0) } },
        { 0x30006, "Hide Others", "Hide other applications", "Application", hidden,
          { juce::KeyPress ('h', ctrl | juce::ModifierKeys::altModifier, 0) } },
        { 0x5006c, "Record start/stop", "Toggle Record and Stop", "Record", 0, {} },
        { 0x50000, "Listen to Stream", "Select Listen to Monitor A", "Output Tracks", 0, {} },
        { 0x50002, "Listen to Monitor", "Select Listen to Monitor C", "Output Tracks", 0, {} },
        { 0x50030, "Stream Volume", "Set Monitor A Volume", "Output Tracks", hidden, {} },
        { 0x50032, "Monitor Volume", "Set Main Monitor Volume", "Output Tracks", hidden, {} },
        { 0x50057, "Stream Volume -", "Decrease Monitor A Volume", "Output Tracks", 0, {} },
        { 0x50042, "Monitor Volume +", "Increase Main Monitor Volume", "Output Tracks", 0, {} },
        { 0x500a2, "Soundboard - Stream Volume", "Set Soundboard ", "Soundboard", hidden, {} },
        { 0x500a4, "Soundboard - Stream And Monitor Volume Link", "Set Soundboard ", "Soundboard", 0, {} },
        { 0x50145, "Soundboard - Pan right", "Set Soundboard Pan +", "Soundboard", 0, {} },
        { 0x5008c, "Sound 1 play/stop", "Toggle Sample 1", "Soundboard", 0, {} },
        { 0x5009f, "Sound 20 play/stop", "Toggle Sample 20", "Soundboard", 0, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto info = infoOf (window(), row.id);
        EXPECT_EQ (info.shortName, row.name);
        EXPECT_EQ (info.description, row.description);
        EXPECT_EQ (info.categoryName, row.category);
        EXPECT_EQ (info.flags, row.flags);
        // The defaults and the mappings that the command manager holds are both compared, so a row
        // whose default keys never reached the mappings still fails.
        EXPECT_EQ (info.defaultKeypresses, row.keys);
        EXPECT_EQ (commands().getKeyMappings()->getKeyPressesAssignedToCommand (row.id), row.keys);
    }

    // Ids outside the table are the application's: quit keeps the framework's own texts.
    const auto quit = infoOf (window(), juce::StandardApplicationCommandIDs::quit);
    // Quit is answered outside the table's rows, so only its category and a non-empty name are
    // expected, not fixed texts.
    EXPECT_EQ (quit.categoryName, "Application");
    EXPECT_TRUE (quit.shortName.isNotEmpty());
}

TEST_F (CommandTable, StripRowsFollowTheStripsCurrentNames)
{
    auto& appA = *mixer().applicationTracks[0];
    auto& inputC = *mixer().inputTracks[2];
    // Setting the labels without notification changes only their text. The rows pass, so
    // getCommandInfo reads each label when it is asked.
    appA.trackNameLabel.setText ("Game", juce::dontSendNotification);
    inputC.trackNameLabel.setText ("Mic", juce::dontSendNotification);
    mixer().monitorTracks[1]->trackNameLabel.setText ("Phones", juce::dontSendNotification);

    struct Row
    {
        juce::CommandID id;
        juce::String name;
        int flags;
    };
    const Row rows[] = {
        { 0x5000d, "Game - Send to Stream on/off", 0 },
        { 0x5001d, "Game - Send to Monitor on/off", 0 },
        { 0x500a9, "Game - Stream Output Volume", hidden },
        { 0x500aa, "Game - Monitor Volume", hidden },
        { 0x500ab, "Game - Stream And Monitor Volume Link", 0 },
        { 0x500ac, "Game - Stream Volume -", 0 },
        { 0x500af, "Game - Monitor Volume +", 0 },
        { 0x50146, "Game Pan left", 0 },
        { 0x5014e, "Game Pan right", 0 },
        { 0x50006, "Mic - Send to Stream on/off", 0 },
        { 0x5007a, "Mic - Send to Monitor on/off", 0 },
        { 0x500f0, "Mic - Monitor Volume", hidden },
        { 0x500f5, "Mic - Monitor Volume +", 0 },
        { 0x50158, "Mic Pan left", 0 },
        { 0x5015e, "Mic Pan right", 0 },
        { 0x50212, "Phones - Set peak meters on/off", 0 },
        { 0x50227, "Phones - Set LUFS meters on/off", 0 },
        { 0x50251, "Phones - Reset LUFS", 0 },
    };
    for (const auto& row : rows)
    {
        const auto info = infoOf (window(), row.id);
        EXPECT_EQ (info.shortName, row.name);
        // Every strip row, application, input or monitor, carries the same description.
        EXPECT_EQ (info.description, "Set");
        // The rows at or above 0x50211 are the monitor meter rows. All the others, application
        // strip rows included, are filed under Input Tracks.
        EXPECT_EQ (info.categoryName, row.id >= 0x50211 ? "Output Tracks" : "Input Tracks");
        EXPECT_EQ (info.flags, row.flags) << row.name;
    }

    // An empty name shows the initial name.
    inputC.trackNameLabel.setText ({}, juce::dontSendNotification);
    // When the label is empty, the strip's initial name stands in for it.
    EXPECT_EQ (infoOf (window(), 0x50006).shortName, inputC.getTrackInitialName() + " - Send to Stream on/off");

    // A strip showing the no-device label hides all eleven rows; its commands stay in the table.
    appA.trackNameLabel.setText ("<< none >>", juce::dontSendNotification);
    // These are all eleven rows of strip A. Rows that show 0 flags with a real name turn hidden
    // too.
    for (const auto id : { 0x5000d, 0x5001d, 0x500a9, 0x500aa, 0x500ab, 0x500ac, 0x500ad, 0x500ae, 0x500af, 0x50146, 0x5014e })
    {
        const auto info = infoOf (window(), id);
        EXPECT_EQ (info.flags, hidden) << info.shortName;
        EXPECT_TRUE (info.shortName.startsWith ("<< none >>"));
    }
    // The monitor rows never look for it.
    mixer().monitorTracks[0]->trackNameLabel.setText ("<< none >>", juce::dontSendNotification);
    // 0x50211 keeps flags 0 even though the monitor's label now reads the no-device text.
    EXPECT_EQ (infoOf (window(), 0x50211).flags, 0);
}

namespace
{
// It records each message title instead of showing a box, so the test can count the reports
// without a modal window.
struct RecordingUpdaterHost : UpdaterHost
{
    void showMessageBox (juce::MessageBoxIconType, const juce::String& title, const juce::String&) override { titles.add (title); }
    juce::StringArray titles;
};
} // namespace

TEST_F (CommandTable, TheWindowPerformsItsOwnCommands)
{
    // "Check for Updates...": a check the user asked for, which reports even an unreachable server.
    RecordingUpdaterHost host;
    // The host is cleared again before it leaves scope, at the end of this block.
    UpdaterHost::setForTesting (&host);
    EXPECT_TRUE (commands().invokeDirectly (0x30004, false));
    auto* checker = LatestVersionCheckerAndUpdater::getInstanceWithoutCreating();
    ASSERT_NE (checker, nullptr);
    // The flag is false for a check the user asked for through the command.
    EXPECT_FALSE (checker->backgroundCheck);
    // The loop waits for the checker's thread to finish and for exactly one reported message,
    // which comes even when the server cannot be reached.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! checker->isThreadRunning() && host.titles.size() == 1; }));
    // The instance is deleted so later tests do not find this checker.
    LatestVersionCheckerAndUpdater::deleteInstance();
    UpdaterHost::setForTesting (nullptr);

    // "Hide" takes the windows off the screen; "Hide Others" reaches the workspace.
    namespace application = pravel::platform::application;
    // Resetting clears the hidden state and the request counter before they are checked.
    application::test::reset();
    showWindow();
    EXPECT_TRUE (commands().invokeDirectly (0x30005, false));
    EXPECT_TRUE (application::isHidden());
    EXPECT_FALSE (window().isVisible());
    application::unhide();
    // unhide makes the window visible again, so the hidden state was the application's and not the
    // window's own.
    EXPECT_TRUE (window().isVisible());
    EXPECT_TRUE (commands().invokeDirectly (0x30006, false));
    // The counter shows that the request was made, without any other program being touched.
    EXPECT_EQ (application::test::hideOthersRequests(), 1);
    application::test::reset();

    // About is only checked to be handled by perform.
    EXPECT_TRUE (window().perform (juce::ApplicationCommandTarget::InvocationInfo (0x30300)));
}

TEST_F (CommandTable, AllWindowsForwardResetsTheWindowAtTheMixersWidthThenItsScale)
{
    showWindow();
    mixer().setApplicationScale (150.0f);
    // The window is moved away from the origin so that the reset to (0, 0) is visible.
    window().setTopLeftPosition (240, 130);
    // The mixer's base width is read before the command, as the width the first resize should use.
    const auto width = mixer().baseWidth;

    // The listener keeps every bounds change, because the final bounds alone would not show the
    // unscaled step.
    struct Recorder : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component& c, bool, bool) override { seen.push_back (c.getBounds()); }
        std::vector<juce::Rectangle<int>> seen;
    } recorder;
    window().addComponentListener (&recorder);
    EXPECT_TRUE (commands().invokeDirectly (0x30400, false));
    window().removeComponentListener (&recorder);

    // At (0, 0) with the mixer's width and 499 first (the window's one-pixel frame around them), then
    // sized by the scale again.
    const auto unscaled = std::find_if (recorder.seen.begin(), recorder.seen.end(), [&] (const auto& b)
    {
        // A tolerance of 2 pixels allows for the window's one-pixel frame on each side.
        return b.getPosition() == juce::Point<int>() && std::abs (b.getWidth() - width) <= 2 && std::abs (b.getHeight() - 499) <= 2;
    });
    EXPECT_NE (unscaled, recorder.seen.end());
    EXPECT_EQ (window().getPosition(), juce::Point<int> (0, 0));
    // The final size is the base size times 1.5. For example, a height of 499 becomes about 748.5,
    // within 3 pixels.
    EXPECT_NEAR (window().getWidth(), mixer().baseWidth * 1.5, 3.0);
    EXPECT_NEAR (window().getHeight(), 499 * 1.5, 3.0);
    EXPECT_FLOAT_EQ (mixer().applicationScale, 150.0f);
}

TEST_F (CommandTable, QuitIsHandedToTheApplicationsQuitFlow)
{
    // With the quit message switched on, quit opens the dialog, as the next line's check confirms.
    window().quitFlow.state.showQuitMessage = true;
    EXPECT_TRUE (commands().invokeDirectly (juce::StandardApplicationCommandIDs::quit, false));
    EXPECT_TRUE (window().quitFlow.state.quitDialogShowing);
}

TEST_F (CommandTable, AMixerCommandIsPerformedAndEchoedOnce)
{
    // The OSC channel switched on, with its send hooks recording what would go out.
    mixer().oscComponent->initOscControllers();
    // This is the controller's monitor part, whose send hooks are replaced below.
    auto& monitor = mixer().oscComponent->oscController->monitor;
    monitor.enableButton.setToggleState (true, juce::dontSendNotification);
    juce::StringArray addresses;
    // Each hook records the address and reports success, so every address the controller would
    // send is captured.
    monitor.sendIntProvider = [&] (juce::String& address, int) { addresses.add (address); return true; };
    monitor.sendFloatProvider = [&] (juce::String& address, float) { addresses.add (address); return true; };
    monitor.sendStringProvider = [&] (juce::String& address, juce::String&) { addresses.add (address); return true; };
    monitor.sendNoArgumentProvider = [&] (juce::String& address) { addresses.add (address); return true; };

    auto& strip = *mixer().applicationTracks[0];
    // The state is read first, because the command toggles it and the test checks only that it
    // changed.
    const auto before = strip.muteMonitorA.getToggleState();

    // A key press or a menu item goes through the command manager.
    EXPECT_TRUE (commands().invokeDirectly (0x5000d, false));
    // The message loop is run so that anything the command sets off asynchronously also takes
    // place before the addresses are counted.
    pravel::test::runMessageLoopFor (100);
    EXPECT_NE (strip.muteMonitorA.getToggleState(), before);
    // The address is built from the command's component id. A count of exactly one catches both a
    // missing echo and a doubled one.
    const auto address = "/PRAVEL/" + Commands::getComponentIdFromCommandId (0x5000d);
    EXPECT_EQ (std::count (addresses.begin(), addresses.end(), address), 1) << addresses.joinIntoString (" ");

    // Quit is not the mixer's: nothing is echoed for it.
    addresses.clear();
    // Quit again only opens the dialog, so the test can go on to check the addresses.
    window().quitFlow.state.showQuitMessage = true;
    EXPECT_TRUE (commands().invokeDirectly (juce::StandardApplicationCommandIDs::quit, false));
    EXPECT_TRUE (addresses.isEmpty()) << addresses.joinIntoString (" ");
}

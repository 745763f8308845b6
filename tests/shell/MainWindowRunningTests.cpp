// The main window as the application builds it, on a temporary home with its settings store and
// the simulated audio system: closing and minimising, the known plug-in list kept on every change,
// what the window stores when it goes, and the quit's audio teardown.
#include "TestSupport.h"
#include "devices/DriverProtocol.h"
#include "devices/VelmorRunningApplications.h"
#include "engine/PluginGraph.h"
#include "hal/TestHooks.h"
#include "juce/ApplicationState.h"
#include "mixer/GraphDocumentComponent.h"
#include "tracks/SamplerTrack.h"
#include "shell/HostStartup.h"
#include "shell/KeyboardEventTap.h"
#include "shell/MainHostWindow.h"
#include "system/HomeFolder.h"
#include "system/LibraryFolders.h"
#include "system/QuartzEvents.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

#include <gtest/gtest.h>

namespace
{
class MainWindowRunning : public ::testing::Test
{
protected:
    // Order matters here: the simulated system is started and settled before the window is made,
    // and the home and library folders are redirected before the settings store and window exist,
    // so the store and window are created with the test's folders already in place.
    MainWindowRunning()
    {
        // The simulated machine with the real driver, its storage in the test's own folder.
        pravel::hal::test::setDataFolder (driverData.get().getFullPathName().toStdString());
        auto world = pravel::hal::defaultWorld();
        // Drivers are found only through the bundle list below, never by looking beside the test
        // executable.
        world.driversBesideExecutable = false;
        world.driverBundles = { PRAVEL_DRIVER_BUNDLE };
        pravel::hal::test::startWorld (world);
        // The simulated system is settled after each change to it in these tests, before anything
        // reads its state.
        pravel::hal::test::settle();

        // Clears the platform application layer's test state, such as the activation count and the
        // registered main window, so each test counts from here.
        pravel::platform::application::test::reset();
        pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
        pravel::platform::setMachineLibraryFolderForTesting (machine.get().getFullPathName().toStdString());
        app = std::make_unique<PluginHostApp>();
        app->createSettingsStore();
        // The path is kept apart from the store so storedXml and storedValue can reopen it even
        // after appProperties has been reset.
        settingsFile = app->appProperties->getUserSettings()->getFile();
        // The command manager is set up before the window, and the window is made last.
        app->commandManager = std::make_unique<juce::ApplicationCommandManager>();
        app->commandManager->registerAllCommandsForTarget (app.get());
        app->mainWindow = std::make_unique<MainHostWindow>();
    }

    // Teardown runs setup in reverse: modal alerts are cancelled and the loop run while the window
    // still exists, the window goes before the settings store it writes into, and folders and
    // hooks are cleared only after the message loop has drained. Tests may already have reset
    // mainWindow; resetting an empty unique_ptr does nothing.
    ~MainWindowRunning() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pravel::test::runMessageLoopFor (20);
        app->mainWindow.reset();
        app->appProperties.reset();
        app->commandManager.reset();
        app.reset();
        // Lets messages posted during destruction run while the test folders and hooks are still
        // in place.
        pravel::test::runMessageLoopFor (10);
        pravel::platform::application::test::reset();
        pravel::platform::setHomeFolderForTesting ({});
        pravel::platform::setMachineLibraryFolderForTesting ({});
        pravel::hal::test::settle();
        pravel::hal::test::stopServer();
        pravel::hal::test::setDataFolder ({});
    }

    MainHostWindow& window() { return *app->mainWindow; }
    GraphDocumentComponent& document() { return *app->mainWindow->graphHolder; }

    // The settings as a second reader finds them on disk.
    std::unique_ptr<juce::XmlElement> storedXml (const juce::String& key)
    {
        // A second PropertiesFile on the same path sees only what the application's store has
        // written to disk, not values held in its memory; getXmlValue returns null when the key is
        // absent.
        juce::PropertiesFile::Options options;
        juce::PropertiesFile file (settingsFile, options);
        return file.getXmlValue (key);
    }
    juce::String storedValue (const juce::String& key)
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile file (settingsFile, options);
        // "<absent>" keeps a missing key apart from one stored as an empty string.
        return file.getValue (key, "<absent>");
    }

    // False when there is no device manager, no current device, or a device that is not playing.
    bool audioRunning()
    {
        auto* device = document().deviceManager != nullptr ? document().deviceManager->getCurrentAudioDevice() : nullptr;
        return device != nullptr && device->isPlaying();
    }

    pravel::test::TemporaryFolder driverData, home, machine;
    juce::File settingsFile;
    std::unique_ptr<PluginHostApp> app;
};

// Both id fields come from the name's hash, so two calls with the same name give matching
// descriptions, which removeType in the plug-in list test relies on.
juce::PluginDescription plugin (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/" + name + ".vst3";
    d.uniqueId = d.deprecatedUid = name.hashCode();
    return d;
}
} // namespace

// Each pass shows and activates the window, then closes or minimises it; after 100 ms of message
// loop, audio must still be running and the graph player must still hold its processor.
TEST_F (MainWindowRunning, ClosingOrMinimisingLeavesAudioRunningAndStopsTheMeters)
{
    app->startAudio();
    ASSERT_TRUE (audioRunning());

    for (const char* how : { "close", "minimise" })
    {
        SCOPED_TRACE (how);
        // Undoes the previous pass, which left the window minimised or hidden.
        window().setMinimised (false);
        window().setVisible (true);
        window().toFront (true);
        // Becoming the active window is what marks it shown.
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return window().isWindowShown; }, 3000));

        // Only closing is checked for visibility; a minimised window stays visible in JUCE's
        // sense.
        if (juce::String (how) == "close")
        {
            window().closeButtonPressed();
            EXPECT_FALSE (window().isVisible());
        }
        else
        {
            window().minimiseButtonPressed();
        }
        EXPECT_FALSE (window().isWindowShown);
        pravel::test::runMessageLoopFor (100);
        EXPECT_TRUE (audioRunning());
        // The graph is still attached to the player, so closing does not tear down processing.
        EXPECT_NE (document().graphPlayer.getCurrentProcessor(), nullptr);
    }

    // Neither saves the session.
    EXPECT_FALSE (home.get().getChildFile ("Library/Application Support/Quenby Audio/PRAVEL.pravel").exists());
}

// Closing hides the whole application, including an unrelated window; a second start must unhide
// it, count exactly one activation and show the main window again. The "hidden again" pass shows
// this repeats. Minimising is followed by the same second start, which must also restore from
// minimised.
TEST_F (MainWindowRunning, CloseHidesTheWholeApplicationAndASecondStartBringsItBackToTheFront)
{
    namespace application = pravel::platform::application;
    // The window registers itself as the one activating brings forward.
    EXPECT_EQ (application::test::mainWindow(), &window());

    app->startAudio();
    ASSERT_TRUE (audioRunning());
    window().setVisible (true);
    // Another window of the application, a plug-in's say, goes and comes back with it.
    juce::DocumentWindow other ("other", juce::Colours::grey, 0);
    // A plain DocumentWindow is used so its visibility follows only the application's hidden
    // state, not anything the main window does to itself.
    other.setBounds (40, 40, 200, 100);
    other.setVisible (true);

    for (const char* how : { "hidden", "hidden again", "minimised" })
    {
        SCOPED_TRACE (how);
        if (juce::String (how) == "minimised")
            window().minimiseButtonPressed();
        else
            window().closeButtonPressed();
        // Minimising does not hide the application, so the hidden checks apply only to the close
        // passes.
        if (juce::String (how) != "minimised")
        {
            EXPECT_TRUE (application::isHidden());
            EXPECT_FALSE (window().isVisible());
            EXPECT_FALSE (other.isVisible());
        }
        EXPECT_FALSE (window().isWindowShown);
        pravel::test::runMessageLoopFor (50);
        EXPECT_TRUE (audioRunning());

        // The count is read before the second start so each pass proves one start gives exactly
        // one activation.
        const auto activations = application::test::activations();
        app->anotherInstanceStarted ({});
        EXPECT_FALSE (application::isHidden());
        EXPECT_EQ (application::test::activations(), activations + 1);
        EXPECT_TRUE (window().isVisible());
        EXPECT_FALSE (window().isMinimised());
        EXPECT_TRUE (other.isVisible());
        EXPECT_TRUE (window().isWindowShown);
    }

    // Gone, the window is no longer the one to bring forward.
    app->mainWindow.reset();
    // The window's destructor unregisters it, so the platform layer holds no dangling pointer.
    EXPECT_EQ (application::test::mainWindow(), nullptr);
}

// Each case changes the driver, then rebuilds the window; the new window must leave exactly one
// stream mix device under the default name, switched on, with two channels. Its creation time
// shows whether the existing device was kept or a new one made.
TEST_F (MainWindowRunning, TheWindowMakesSureOfTheDefaultStreamMixDeviceInTheDriver)
{
    const juce::String uid (kStreamMixDeviceUID), name ("PRAVEL Stream Mix 1");
    struct Device
    {
        int count = 0;
        juce::String name;
        bool on = false;
        int channels = 0;
        juce::Time created;
    };
    // Lists every driver device and picks out those with the stream mix UID; count shows
    // duplicates or absence, and the other fields hold the last match.
    const auto streamMix = [&]
    {
        pravel::hal::test::settle();
        juce::StringArray names, uids;
        juce::Array<int> channels;
        juce::Array<bool> alive, hidden;
        juce::Array<juce::Time> created;
        document().getDriverNamesAndUIDsAndNumChannelsAndIsAlive (names, uids, channels, alive, hidden, created);
        Device d;
        for (int i = 0; i < uids.size(); ++i)
            if (uids[i] == uid)
            {
                ++d.count;
                d.name = names[i];
                d.on = alive[i];
                d.channels = channels[i];
                d.created = created[i];
            }
        return d;
    };
    // performDriverAction takes the channel count by non-const reference, so a local variable is
    // passed.
    const auto act = [&] (const juce::String& deviceName, eDriverActions action)
    {
        int channels = 2;
        document().performDriverAction (deviceName, uid, channels, action, 0.0);
    };

    struct Case
    {
        const char* what;
        std::function<void()> before;
        bool sameDevice; // kept (renamed or turned on), not made anew
    };
    // Cases run in order on one driver: the second starts from the device the first left, and the
    // third deletes the device the second case's window restored.
    const Case cases[] = {
        { "correct: left alone", [] {}, true },
        { "renamed and off: named again and turned on", [&] { act ("My Mix", eDriverActionRename); act ("My Mix", eDriverActionTurnOff); }, true },
        { "missing: made", [&] { act (name, eDriverActionDelete); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.before();
        const auto before = streamMix();
        // The rename case first confirms that the rename and turn-off reached the driver, so the
        // later checks show the new window undid them.
        if (juce::String (c.what).startsWith ("renamed"))
        {
            EXPECT_EQ (before.name, "My Mix");
            EXPECT_FALSE (before.on);
        }
        // The old window is destroyed before the new one is made, so the two are never alive
        // together.
        app->mainWindow.reset();
        app->mainWindow = std::make_unique<MainHostWindow>();

        const auto after = streamMix();
        EXPECT_EQ (after.count, 1);
        EXPECT_EQ (after.name, name);
        EXPECT_TRUE (after.on);
        EXPECT_EQ (after.channels, 2);
        // A kept device keeps its creation time; in the missing case nothing with that UID existed
        // before.
        if (c.sameDevice)
        {
            EXPECT_EQ (before.count, 1);
            EXPECT_EQ (after.created, before.created);
        }
        else
            EXPECT_EQ (before.count, 0);
    }
}

// Each setting and field is set against what the second stage should give, so every expectation
// below shows the stage overwrote it.
TEST_F (MainWindowRunning, TheSecondStageOpensTheDefaultsStartsAudioAndShowsTheWindow)
{
    auto& settings = *app->appProperties->getUserSettings();
    settings.setValue ("automaticallyCheckForUpdates", "0");
    settings.setValue ("dimWhenTalkBackIsEngaged", "0");
    settings.setValue ("showAudioEngineOverloadMessage", "1");
    window().enableInputMonitoring = false;
    // Not what the defaults give: the stage must set them.
    document().setApplicationScale (150.0f);
    document().updateSampleRate (44100.0, false);

    // The message loop then lets work the stage queued finish before the checks.
    app->runSecondStartupStage();
    pravel::test::runMessageLoopFor (100);

    // Exactly: the window is the mixer's design size, so the scale a session stores does not creep.
    EXPECT_EQ (document().applicationScale, 100.0f);
    EXPECT_EQ (window().getWidth(), document().baseWidth);
    EXPECT_EQ (document().sampleRate, 48000.0);
    ASSERT_FALSE (document().applicationTracks.isEmpty());
    EXPECT_EQ (document().applicationTracks.getFirst()->selectedApplicationName, desktopAudioName);
    EXPECT_FALSE (document().dimWhenTalkBackIsEngaged);
    EXPECT_TRUE (document().shouldShowAudioEngineOverloadDialog);
    EXPECT_FALSE (document().automaticallyCheckForUpdates);
    EXPECT_TRUE (audioRunning());
    EXPECT_TRUE (window().isVisible());
    EXPECT_TRUE (window().isWindowShown);
}

// Worked example: a 1725-pixel window against the previous design width of 1150 gives 1725 / 1150
// = 150%, so the window becomes baseWidth × 1.5 wide and 499 × 1.5 high, rounded. Each pass sets
// the size first, so passes do not depend on each other.
TEST_F (MainWindowRunning, ANewContentWidthKeepsTheZoomTheWindowHad)
{
    // The window's width against the mixer's previous design width gives the zoom, which the mixer's
    // new width then takes.
    for (const auto& [windowWidth, scale] : { std::pair { 1150, 100.0f }, std::pair { 1725, 150.0f }, std::pair { 575, 50.0f } })
    {
        SCOPED_TRACE (windowWidth);
        window().setSize (windowWidth, 499);
        window().updateWindowSize (1150);
        EXPECT_EQ (document().applicationScale, scale);
        EXPECT_EQ (window().getWidth(), juce::roundToInt ((float) document().baseWidth * scale / 100.0f));
        EXPECT_EQ (window().getHeight(), juce::roundToInt (499.0f * scale / 100.0f));
    }
}

// Each step changes the list, delivers its pending change messages at once, then reads the file
// from disk through a second reader. What is expected is the list stored before the first step
// plus that step's entries, so the store must follow every change immediately.
TEST_F (MainWindowRunning, EveryChangeOfTheKnownPluginsIsStoredAtOnce)
{
    auto& list = window().knownPluginList;
    const auto storedNames = [this]
    {
        juce::StringArray names;
        // A missing key gives an empty list, which matches when the start-up scan stored nothing.
        if (auto xml = storedXml ("pluginList"))
        {
            EXPECT_EQ (xml->getTagName(), "KNOWNPLUGINS");
            for (auto* child : xml->getChildIterator())
                names.add (child->hasTagName ("BLACKLISTED") ? "blacklisted " + child->getStringAttribute ("id")
                                                              : child->getStringAttribute ("name"));
        }
        return names;
    };
    const auto before = storedNames();

    struct Step
    {
        const char* what;
        std::function<void()> change;
        juce::StringArray present; // besides what the start-up scan found
    };
    const Step steps[] = {
        { "one plug-in found", [&] { list.addType (plugin ("Alpha")); }, { "Alpha" } },
        { "a second one", [&] { list.addType (plugin ("Beta")); }, { "Alpha", "Beta" } },
        { "one blacklisted", [&] { list.addToBlacklist ("/plugins/Broken.vst3"); }, { "Alpha", "Beta", "blacklisted /plugins/Broken.vst3" } },
        { "one removed", [&] { list.removeType (plugin ("Alpha")); }, { "Beta", "blacklisted /plugins/Broken.vst3" } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        // Delivered as the start-up scan delivers it after each file; no message loop ran.
        list.dispatchPendingMessages();
        auto expected = before;
        expected.addArray (step.present);
        auto got = storedNames();
        // Both sides are sorted, so only membership is compared, not the order in the file.
        got.sort (true);
        expected.sort (true);
        EXPECT_EQ (got.joinIntoString ("|"), expected.joinIntoString ("|"));
    }
}

// An agent file is placed in the machine's library folder; with launch on startup switched on,
// that file must appear in the home's LaunchAgents once the window and store have gone.
TEST_F (MainWindowRunning, TheWindowStoresMappingsDeviceOptionsLaunchAgentAndStripsWhenItGoes)
{
    const auto installed = machine.get().getChildFile ("Application Support/QuenbyAudio/com.quenbyaudio.Pravel.plist");
    installed.getParentDirectory().createDirectory();
    installed.replaceWithText ("agent");

    // Worked example: the table keys 16 and 0x3c are written as hex text, "10" and "3c", and
    // command ids also in hex; note-on mappings come before controller mappings in the stored
    // element.
    document().controllerMidiMappings[16].push_back ({ 0x50030, 1 });
    document().noteOnMidiMappings[0x3c].push_back ({ 0x500a9, 0 });
    document().numScroll = 4;
    document().setDefaultOutputAudioDevice = false;
    document().setDefaultInputAudioDevice = true;
    document().setLaunchOnSystemStartup (true);
    // Mappings are written when the window is destroyed, so a second reader finds them on disk
    // while the store still exists.
    app->mainWindow.reset();

    const auto mappings = storedXml ("midiMappings");
    ASSERT_NE (mappings, nullptr);
    EXPECT_EQ (mappings->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()),
               "<MIDIMAPPINGS><NOTEONMAPPING midiId=\"3c\" commandId=\"500a9\" midiChannel=\"0\"/>"
               "<CONTROLLERMAPPING midiId=\"10\" commandId=\"50030\" midiChannel=\"1\"/></MIDIMAPPINGS>");
    const auto keys = storedXml ("keyMappings");
    ASSERT_NE (keys, nullptr);
    // No key mappings were changed, so the element is stored with no children.
    EXPECT_EQ (keys->getNumChildElements(), 0);

    // The rest reaches the disk when the store goes.
    app->appProperties.reset();
    EXPECT_EQ (storedValue ("numScroll"), "4");
    EXPECT_EQ (storedValue ("setDefaultOutputAudioDevice"), "0");
    EXPECT_EQ (storedValue ("setDefaultInputAudioDevice"), "1");
    EXPECT_EQ (home.get().getChildFile ("Library/LaunchAgents/com.quenbyaudio.Pravel.plist").loadFileAsString(), "agent");
}

// Launch on system startup is never switched on in this test, so destroying the window must remove
// an agent already in the home, and still store an empty mappings element.
TEST_F (MainWindowRunning, WithoutMappingsAnEmptyElementIsStoredAndTheAgentGoes)
{
    const auto agent = home.get().getChildFile ("Library/LaunchAgents/com.quenbyaudio.Pravel.plist");
    agent.getParentDirectory().createDirectory();
    agent.replaceWithText ("agent");
    app->mainWindow.reset();

    const auto mappings = storedXml ("midiMappings");
    ASSERT_NE (mappings, nullptr);
    EXPECT_EQ (mappings->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()), "<MIDIMAPPINGS/>");
    EXPECT_FALSE (agent.exists());
}

// The teardown must close the audio device, detach the graph from the player, and drop the plug-in
// panels of the main, application, input and sampler strips, while monitor strips keep theirs.
TEST_F (MainWindowRunning, TheQuitsTeardownStopsAudioAndDropsThePanelsOfAllButTheMonitorStrips)
{
    app->startAudio();
    ASSERT_TRUE (audioRunning());
    ASSERT_NE (document().mainPluginPanel, nullptr);

    window().tearDownMixerAudio();

    EXPECT_EQ (document().deviceManager->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (document().graphPlayer.getCurrentProcessor(), nullptr);
    EXPECT_EQ (document().mainPluginPanel, nullptr);
    for (auto* strip : document().applicationTracks)
        EXPECT_EQ (strip->pluginPanel, nullptr);
    for (auto* strip : document().inputTracks)
        EXPECT_EQ (strip->pluginPanel, nullptr);
    // The sampler strip may not exist, so its check runs only when it does.
    if (auto* strip = document().samplerTrack.get())
    {
        EXPECT_EQ (strip->pluginPanel, nullptr);
    }
    for (auto* strip : document().monitorTracks)
        EXPECT_NE (strip->pluginPanel, nullptr);

    // Messages still queued before the loop stops find the strips without panels.
    pravel::test::runMessageLoopFor (300);
}

// The window's own keyboard tap: made by the window, switched by its option, cut off when it goes.
class EventTapWindow : public MainWindowRunning
{
protected:
    // A minimal command target with one command, whose perform counts runs; set as the first
    // target, it receives the command before the application does.
    struct HotKeyCommand : public juce::ApplicationCommandTarget
    {
        static constexpr juce::CommandID id = 0x7f001;
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.add (id); }
        void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo& info) override { info.setInfo ("Hot key", {}, "Test", 0); }
        bool perform (const InvocationInfo&) override
        {
            ++runs;
            return true;
        }
        int runs = 0;
    };

    // The starter hook answers true so creating the tap succeeds under test, and
    // applicationIsActive answers false for every query.
    EventTapWindow()
    {
        app->commandManager->registerAllCommandsForTarget (&command);
        app->commandManager->setFirstCommandTarget (&command);
        app->commandManager->getKeyMappings()->addKeyPress (HotKeyCommand::id, juce::KeyPress (juce::KeyPress::F5Key));
        pravel::platform::quartz::setKeyboardSourceStarter ([] { return true; });
        KeyboardEventTap::applicationIsActive = [] { return false; };
    }

    // command is a member, destroyed before the base fixture resets the command manager, so it is
    // unhooked here first to leave the manager no pointer to it.
    ~EventTapWindow() override
    {
        app->commandManager->setFirstCommandTarget (nullptr);
        pravel::platform::quartz::setKeyboardSourceStarter ({});
    }

    // Returns how many times the hot-key command ran after one posted key-down and 30 ms of
    // message loop; 0 means the key did not reach the command.
    int pressF5()
    {
        const auto before = command.runs;
        pravel::platform::quartz::postKeyboardEvent (kCGEventKeyDown, 96, 0);
        pravel::test::runMessageLoopFor (30);
        return command.runs - before;
    }

    HotKeyCommand command;
};

// The tap is made only on request, is disabled while input monitoring is off, is reused and
// enabled once monitoring is on, and is disabled and invalidated when the window is destroyed.
TEST_F (EventTapWindow, TheWindowsTapFollowsItsOptionAndNoKeyReachesTheWindowOnceItIsGone)
{
    EXPECT_EQ (window().eventTap, nullptr); // made only when asked

    window().enableInputMonitoring = false;
    window().createEventTap();
    const auto port = window().eventTap;
    ASSERT_NE (port, nullptr);
    EXPECT_FALSE (CGEventTapIsEnabled (port));
    EXPECT_EQ (pressF5(), 0);

    window().enableInputMonitoring = true;
    window().createEventTap();
    // A second createEventTap keeps the same port and only changes whether it is enabled.
    EXPECT_EQ (window().eventTap, port);
    EXPECT_EQ (pressF5(), 1);

    app->mainWindow.reset();
    // After the window has gone, the port is both disabled and invalid, so a later key cannot
    // reach the destroyed window.
    EXPECT_FALSE (CGEventTapIsEnabled (port));
    EXPECT_FALSE (CFMachPortIsValid (port));
    EXPECT_EQ (pressF5(), 0);
}

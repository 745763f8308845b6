// The built application, started as a user starts it: its window comes up on the simulated audio
// system with the real driver, and the system's quit request (SIGTERM) ends it cleanly with its
// session and settings written.
#include "ProgramProcess.h"
#include "TestSupport.h"
#include "engine/InternalPlugins.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
using Clock = std::chrono::steady_clock;
using programtest::startApplication;
using programtest::waitForExit;
using programtest::waitUntil;

juce::String run (const juce::String& command)
{
    juce::String out;
    if (FILE* p = ::popen (command.toRawUTF8(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = ::fread (buffer, 1, sizeof (buffer), p)) > 0)
            out += juce::String::fromUTF8 (buffer, (int) n);
        ::pclose (p);
    }
    return out;
}

// The ids of the top-level windows with that name.
juce::StringArray windowIds (const juce::String& name)
{
    juce::StringArray ids;
    for (const auto& line : juce::StringArray::fromLines (run ("xwininfo -root -tree 2>/dev/null")))
        if (line.contains ("\"" + name + "\": "))
            ids.add (line.trim().upToFirstOccurrenceOf (" ", false, false));
    return ids;
}

juce::StringArray mainWindowIds()
{
    return windowIds ("PRAVEL");
}

// True once a top-level window with that name is mapped (viewable).
bool windowIsMapped (const juce::String& name)
{
    for (const auto& id : windowIds (name))
        if (run ("xwininfo -id " + id + " 2>/dev/null").contains ("Map State: IsViewable"))
            return true;
    return false;
}

bool mainWindowIsMapped()
{
    return windowIsMapped ("PRAVEL");
}

// A click at (x, y) inside the window, as the user makes it.
void clickInWindow (Display* display, Window window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
    XSync (display, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, 50);
    XSync (display, False);
}

// Clicks the close dot at the left end of the mixer's title band, as the user does. At 100 % the
// mixer is 499 pixels high below the window's menu bar; the dot is 12 pixels at (8, 7).
void pressCloseButton()
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    for (const auto& id : mainWindowIds())
    {
        const auto window = (Window) id.getHexValue64();
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        const int menuBarHeight = attributes.height - 499;
        clickInWindow (display, window, 14, menuBarHeight + 13);
    }
    XCloseDisplay (display);
}

// Clicks "Quit Without Saving" in the window that says the session was not saved. The alert centres
// its row of buttons near its bottom (95 % of its height, 28 pixels high), this one first and wider
// than "Go Back" beside it, so the point just left of the middle lies on it.
void pressQuitWithoutSaving()
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    for (const auto& id : windowIds ("The session was not saved"))
    {
        const auto window = (Window) id.getHexValue64();
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        clickInWindow (display, window, attributes.width / 2 - 10, juce::roundToInt (attributes.height * 0.95f) - 14);
    }
    XCloseDisplay (display);
}

struct ApplicationSmoke : ::testing::Test
{
    void SetUp() override
    {
        if (juce::String (std::getenv ("DISPLAY")).isEmpty())
            GTEST_SKIP() << "needs a display (xvfb-run)";

        freshHome();
    }

    // An empty home whose settings have the quit message off, so the system's quit request quits
    // without asking.
    void freshHome()
    {
        home.get().deleteRecursively();
        home.get().createDirectory();
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                        "  <VALUE name=\"showQuitMessage\" val=\"0\"/>\n</PROPERTIES>\n");
    }

    void setRecentSessions (const juce::Array<juce::File>& files)
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile settings (settingsFile(), options);
        juce::RecentlyOpenedFilesList recent;
        for (int i = files.size(); --i >= 0;)
            recent.addFile (files[i]); // the first comes out most recent
        settings.setValue ("recentFilterGraphFiles", recent.toString());
        ASSERT_TRUE (settings.save());
    }

    // The nine options the quit writes, as a second reader finds them in the settings file.
    void expectTheQuitsOptionsOnDisk()
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile settings (settingsFile(), options);
        for (const char* key : { "launchOnSystemStartup", "alwaysOnTop", "allowMultiplePluginWindows", "enableInputMonitoring",
                                 "showAudioEngineOverloadMessage", "dimWhenTalkBackIsEngaged", "showQuitMessage",
                                 "showExplainerDialog", "automaticallyCheckForUpdates" })
            EXPECT_TRUE (settings.containsKey (key)) << key;
    }

    juce::File mostRecentSession()
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile settings (settingsFile(), options);
        juce::RecentlyOpenedFilesList recent;
        recent.restoreFromString (settings.getValue ("recentFilterGraphFiles"));
        return recent.getFile (0);
    }

    juce::File settingsFile() const { return home.get().getChildFile ("Library/Preferences/PRAVEL.settings"); }
    juce::File defaultSession() const { return home.get().getChildFile ("Library/Application Support/Quenby Audio/PRAVEL.pravel"); }

    // Starts it and waits for its window; the process id, or -1.
    pid_t startAndShow (const juce::StringArray& arguments = {})
    {
        const pid_t pid = startApplication (home.get(), arguments);
        EXPECT_GT (pid, 0);
        if (pid <= 0)
            return -1;
        EXPECT_TRUE (waitUntil (mainWindowIsMapped, std::chrono::seconds (60))) << "the main window \"PRAVEL\" was never mapped";
        return pid;
    }

    // Starts it, waits for the window, asks it to quit; the exit code.
    int startShowAndQuit (const juce::StringArray& arguments = {})
    {
        const pid_t pid = startAndShow (arguments);
        if (pid <= 0)
            return -1;
        ::kill (pid, SIGTERM);
        return waitForExit (pid, std::chrono::seconds (30));
    }

    pravel::test::TemporaryFolder home;
};
} // namespace

TEST_F (ApplicationSmoke, StartsShowsItsWindowAndQuitsCleanlyWritingSessionAndSettings)
{
    EXPECT_EQ (startShowAndQuit(), 0);

    const auto session = juce::parseXML (defaultSession());
    ASSERT_NE (session, nullptr) << "no session at " << defaultSession().getFullPathName();
    EXPECT_EQ (session->getTagName(), "FILTERGRAPH2");
    ASSERT_NE (session->getChildByName ("PRAVEL"), nullptr);
    // The defaults' scale, exactly: a window wider than the mixer would make it creep at every start.
    EXPECT_EQ (session->getChildByName ("PRAVEL")->getDoubleAttribute ("scale"), 100.0);

    expectTheQuitsOptionsOnDisk();
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (settingsFile(), options);
    EXPECT_EQ (settings.getValue ("showQuitMessage"), "0");
    juce::RecentlyOpenedFilesList recent;
    recent.restoreFromString (settings.getValue ("recentFilterGraphFiles"));
    EXPECT_EQ (recent.getFile (0), defaultSession());
}

TEST_F (ApplicationSmoke, AWorldFileThatDoesNotReadIsNamedWithItsFaultAndTheBuiltInWorldRuns)
{
    const auto world = home.get().getChildFile ("Library/Preferences/Audio/World.json");
    world.getParentDirectory().createDirectory();
    ASSERT_TRUE (world.replaceWithText (R"({ "devices": [ { "name": "Desk", "uid": "DESK", "inputs": "two" } ] })"));
    const auto errors = home.get().getChildFile ("stderr.txt");

    const pid_t pid = startApplication (home.get(), {}, errors);
    ASSERT_GT (pid, 0);
    EXPECT_TRUE (waitUntil (mainWindowIsMapped, std::chrono::seconds (60)));
    ::kill (pid, SIGTERM);
    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 0);

    const auto said = errors.loadFileAsString();
    EXPECT_TRUE (said.contains (world.getFullPathName() + ": devices[0].inputs: expected a whole number")) << said;
    EXPECT_TRUE (said.contains ("the built-in world is used")) << said;
    // The listening output went to the built-in world's speakers.
    const auto session = juce::parseXML (defaultSession());
    ASSERT_NE (session, nullptr);
    const juce::XmlElement* listening = nullptr;
    for (auto* monitor : session->getChildWithTagNameIterator ("MONITOR"))
        if (monitor->getIntAttribute ("index") == 3)
            listening = monitor;
    ASSERT_NE (listening, nullptr);
    EXPECT_EQ (listening->getStringAttribute ("uid"), "BuiltInSpeakerDevice");
}

TEST_F (ApplicationSmoke, ASecondRunOpensTheSavedSessionAndSavesItBack)
{
    ASSERT_EQ (startShowAndQuit(), 0);
    ASSERT_TRUE (defaultSession().existsAsFile());

    // A mark the mixer does not write: the second run loaded the file and saved its own state over it.
    auto xml = juce::parseXML (defaultSession());
    ASSERT_NE (xml, nullptr);
    xml->getChildByName ("PRAVEL")->setAttribute ("scale", "150.0");
    ASSERT_TRUE (xml->writeTo (defaultSession()));

    EXPECT_EQ (startShowAndQuit(), 0);
    auto again = juce::parseXML (defaultSession());
    ASSERT_NE (again, nullptr);
    // The window keeps the loaded zoom (up to the rounding of its size); the defaults would give 100.
    EXPECT_NEAR (again->getChildByName ("PRAVEL")->getDoubleAttribute ("scale"), 150.0, 1.0);
}

TEST_F (ApplicationSmoke, ASecondStartEndsAndShowsTheHiddenWindowAgain)
{
    const pid_t first = startAndShow();
    ASSERT_GT (first, 0);

    // The close dot hides the application; it keeps running.
    pressCloseButton();
    EXPECT_TRUE (waitUntil ([] { return ! mainWindowIsMapped(); }, std::chrono::seconds (10)));
    EXPECT_EQ (::waitpid (first, nullptr, WNOHANG), 0);

    const pid_t second = startApplication (home.get());
    ASSERT_GT (second, 0);
    EXPECT_EQ (waitForExit (second, std::chrono::seconds (30)), 0);
    EXPECT_TRUE (waitUntil (mainWindowIsMapped, std::chrono::seconds (10))) << "the running window did not come back";

    ::kill (first, SIGTERM);
    EXPECT_EQ (waitForExit (first, std::chrono::seconds (30)), 0);
}

TEST_F (ApplicationSmoke, ASessionWithItsOwnStateAndAMidiMappingIsWrittenBackWhole)
{
    // Two application strips, the second with its own faders, pan and name and a system processor in
    // its first slot; a controller mapping in the settings.
    const InternalPluginFormat internal;
    ASSERT_FALSE (internal.getMenuDescriptions().empty());
    const auto processor = internal.getMenuDescriptions().front();

    juce::XmlElement root ("FILTERGRAPH2");
    root.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    auto* filter = root.createNewChildElement ("FILTER");
    filter->setAttribute ("uid", 30);
    filter->addChildElement (processor.createXml().release());
    for (int i = 0; i < 8; ++i)
    {
        auto* strip = root.createNewChildElement ("APPLICATION");
        strip->setAttribute ("index", i);
        strip->setAttribute ("isVisible", i < 2);
    }
    auto* second = root.getChildByAttribute ("index", "1");
    second->setAttribute ("trackName", "Chat");
    second->setAttribute ("volume", -12.5);
    second->setAttribute ("pan", 0.25);
    second->setAttribute ("stream1Volume", -6.0);
    second->setAttribute ("stream2Volume", -20.0);
    second->setAttribute ("pluginUid0", 30);
    second->setAttribute ("pluginBypass0", 0);
    defaultSession().getParentDirectory().createDirectory();
    ASSERT_TRUE (root.writeTo (defaultSession()));

    const juce::String mappings ("<MIDIMAPPINGS><CONTROLLERMAPPING midiId=\"10\" commandId=\"50030\" midiChannel=\"1\"/></MIDIMAPPINGS>");
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile settings (settingsFile(), options);
        juce::RecentlyOpenedFilesList recent;
        recent.addFile (defaultSession());
        settings.setValue ("recentFilterGraphFiles", recent.toString());
        settings.setValue ("midiMappings", juce::parseXML (mappings).get());
        ASSERT_TRUE (settings.save());
    }

    EXPECT_EQ (startShowAndQuit(), 0);

    const auto session = juce::parseXML (defaultSession());
    ASSERT_NE (session, nullptr);
    const juce::XmlElement* strip = nullptr;
    for (auto* e : session->getChildWithTagNameIterator ("APPLICATION"))
        if (e->getIntAttribute ("index") == 1)
            strip = e;
    ASSERT_NE (strip, nullptr) << session->toString();
    EXPECT_EQ (strip->getStringAttribute ("trackName"), "Chat");
    EXPECT_EQ (strip->getIntAttribute ("isVisible"), 1);
    EXPECT_DOUBLE_EQ (strip->getDoubleAttribute ("volume"), -12.5);
    EXPECT_DOUBLE_EQ (strip->getDoubleAttribute ("pan"), 0.25);
    EXPECT_DOUBLE_EQ (strip->getDoubleAttribute ("stream1Volume"), -6.0);
    EXPECT_DOUBLE_EQ (strip->getDoubleAttribute ("stream2Volume"), -20.0);

    // The slot still names a node that holds the processor.
    const auto uid = strip->getStringAttribute ("pluginUid0");
    ASSERT_TRUE (uid.isNotEmpty());
    const auto* node = session->getChildByAttribute ("uid", uid);
    ASSERT_NE (node, nullptr);
    EXPECT_TRUE (node->hasTagName ("FILTER"));
    ASSERT_NE (node->getChildByName ("PLUGIN"), nullptr);
    EXPECT_EQ (node->getChildByName ("PLUGIN")->getStringAttribute ("name"), processor.name);

    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (settingsFile(), options);
    const auto stored = settings.getXmlValue ("midiMappings");
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()), mappings);
}

TEST_F (ApplicationSmoke, TheQuitNeverSavesIntoAFolderNorOverASessionThisRunCouldNotLoad)
{
    const juce::String notASession ("not a session"), monday ("<FILTERGRAPH2><PRAVEL scale=\"100.0\"/></FILTERGRAPH2>");
    struct Case
    {
        const char* what;
        bool brokenOnTheCommandLine;
    };
    for (const auto& c : { Case { "the most recent session is a folder", false }, Case { "the most recent session cannot be read", false },
                           Case { "a session named on the command line cannot be read", true } })
    {
        SCOPED_TRACE (c.what);
        freshHome();
        const auto shows = home.get().getChildFile ("Shows");
        const auto broken = shows.getChildFile ("Broken.pravel");
        const auto mondayFile = shows.getChildFile ("Monday.pravel");
        shows.createDirectory();
        ASSERT_TRUE (broken.replaceWithText (notASession));
        ASSERT_TRUE (mondayFile.replaceWithText (monday));

        const bool folderCase = juce::String (c.what).contains ("folder");
        setRecentSessions ({ folderCase ? shows : (c.brokenOnTheCommandLine ? mondayFile : broken) });
        // The loader's message about the unreadable file is up when the quit comes: the quit closes
        // it and saves in its retry.
        EXPECT_EQ (startShowAndQuit (c.brokenOnTheCommandLine ? juce::StringArray { broken.getFullPathName() } : juce::StringArray {}), 0);

        if (folderCase)
        {
            // The default session file instead, which becomes the most recent.
            EXPECT_TRUE (shows.isDirectory());
            const auto session = juce::parseXML (defaultSession());
            ASSERT_NE (session, nullptr);
            EXPECT_EQ (session->getTagName(), "FILTERGRAPH2");
            EXPECT_EQ (mostRecentSession(), defaultSession());
        }
        else
        {
            // The file the quit writes was not loaded by this run: kept first under a free name.
            const auto target = c.brokenOnTheCommandLine ? mondayFile : broken;
            const auto kept = target.getSiblingFile (target.getFileName() + (c.brokenOnTheCommandLine ? ".previous" : ".unreadable"));
            EXPECT_EQ (kept.loadFileAsString(), c.brokenOnTheCommandLine ? monday : notASession);
            const auto session = juce::parseXML (target);
            ASSERT_NE (session, nullptr);
            EXPECT_EQ (session->getTagName(), "FILTERGRAPH2");
            EXPECT_NE (session->getChildByName ("APPLICATION"), nullptr); // the mixer's own state
            if (c.brokenOnTheCommandLine)
                EXPECT_EQ (broken.loadFileAsString(), notASession);
            EXPECT_FALSE (defaultSession().exists());
        }
    }
}

TEST_F (ApplicationSmoke, WhenTheSessionCannotBeSavedTheUserIsToldAndMayQuitWithoutIt)
{
    // A file where the default session's folder should be: the save fails, also for the administrator.
    const auto blocker = defaultSession().getParentDirectory();
    blocker.getParentDirectory().createDirectory();
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));

    // Ctrl+C in the terminal quits as Ctrl+Q does, asking where there is something to ask.
    const pid_t pid = startAndShow();
    ASSERT_GT (pid, 0);
    ::kill (pid, SIGINT);
    ASSERT_TRUE (waitUntil ([] { return windowIsMapped ("The session was not saved"); }, std::chrono::seconds (20)))
        << "no word of the failed save";
    EXPECT_EQ (::waitpid (pid, nullptr, WNOHANG), 0) << "it quit without asking";

    // The message says the settings are saved: they are on disk already.
    expectTheQuitsOptionsOnDisk();

    pressQuitWithoutSaving();
    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 0);
    EXPECT_EQ (blocker.loadFileAsString(), "in the way");
}

TEST_F (ApplicationSmoke, StartedInTheBackgroundItAsksTheDesktopToIconifyItsWindowOnceShown)
{
    // Watches what a window manager would be asked: maps of top-level windows, and iconify requests
    // (which a window manager honours only for a window it has mapped).
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const Window root = DefaultRootWindow (display);
    XSelectInput (display, root, SubstructureNotifyMask);
    XSync (display, False);
    const Atom changeState = XInternAtom (display, "WM_CHANGE_STATE", False);

    const pid_t pid = startAndShow ({ "--run-in-backgroud" });
    ASSERT_GT (pid, 0);
    const auto mainWindows = mainWindowIds();

    bool iconifyAskedOnceMapped = false;
    std::vector<Window> mapped;
    const auto end = Clock::now() + std::chrono::seconds (10);
    while (! iconifyAskedOnceMapped && Clock::now() < end)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == MapNotify)
                mapped.push_back (event.xmap.window);
            if (event.type == ClientMessage && event.xclient.message_type == changeState && event.xclient.data.l[0] == IconicState
                && mainWindows.contains ("0x" + juce::String::toHexString ((juce::int64) event.xclient.window))
                && std::find (mapped.begin(), mapped.end(), event.xclient.window) != mapped.end())
                iconifyAskedOnceMapped = true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    XCloseDisplay (display);

    EXPECT_TRUE (iconifyAskedOnceMapped) << "never asked to iconify the mapped window";

    ::kill (pid, SIGTERM);
    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 0);
}

// The built application, started as a user starts it: its window comes up on the simulated audio
// system with the real driver, and the system's quit request (SIGTERM) ends it cleanly with its
// session and settings written.
#include "ProgramProcess.h"
#include "TestSupport.h"
#include "engine/InternalPlugins.h"
#include "shell/StartupSession.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DisplayTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
using programtest::PrivateDisplay;
using programtest::ProcessGuard;
using programtest::spawnProgram;
using programtest::startApplication;
using programtest::waitForExit;
using programtest::waitUntil;
using namespace programtest;

juce::StringArray mainWindowIds()
{
    return windowIds ("PRAVEL");
}

bool mainWindowIsMapped()
{
    return windowIsMapped ("PRAVEL");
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

    // What it said on standard error in its last start.
    juce::File standardError() const { return logs.get().getChildFile ("stderr.txt"); }
    juce::String said() const { return standardError().loadFileAsString(); }

    // Starts it and waits for its window; the process id, or -1.
    pid_t startAndShow (const juce::StringArray& arguments = {})
    {
        const pid_t pid = startApplication (home.get(), arguments, standardError());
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

    pravel::test::TemporaryFolder home, logs;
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
            {
                EXPECT_EQ (broken.loadFileAsString(), notASession);
            }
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

namespace
{
// What a start finds on disk, what it opens and what the quit leaves (SIGTERM, the quit message on
// where the settings do not turn it off).
enum class Settings
{
    withoutRecentList, // the quit message off, nothing else
    none,              // no settings file at all
    damaged,           // a settings file that does not read
    deep,              // a value nested 100,000 levels deep
    strayCharacter,    // a "$" between two plug-ins of a value (the framework's one-line writer fails on it)
    manyValues,        // one value more than the store reads
    namingMonday       // the recent list names Shows/Monday.pravel
};

enum class Session
{
    none,
    marked,     // a session with a zoom and a strip name that the defaults never give
    unreadable,
    newer       // marked, written by a newer version with an element this one does not know
};

struct StartCase
{
    const char* what;
    Settings settings;
    Session defaultSession, monday;
    // What the quit wrote: the marked session as it was opened, or the defaults.
    bool savedMarked;
    // The file the quit saved into (relative to home).
    const char* savedIn;
    // Files kept (relative to home), each holding the text that was on disk before.
    std::vector<std::pair<const char*, const char*>> kept;
    // Said once on standard error, or null.
    const char* toldOnce;
};

// Test names and failures show the case's words.
void PrintTo (const StartCase& c, std::ostream* out)
{
    *out << c.what;
}

constexpr const char* defaultSessionPath = "Library/Application Support/Quenby Audio/PRAVEL.pravel";
constexpr const char* mondayPath = "Shows/Monday.pravel";
constexpr const char* settingsPath = "Library/Preferences/PRAVEL.settings";

juce::String sessionText (Session kind)
{
    if (kind == Session::unreadable)
        return "<FILTERGRAPH2><FILTER uid=\"not a number\"";

    juce::XmlElement root ("FILTERGRAPH2");
    root.createNewChildElement ("SESSION")->setAttribute ("Version", kind == Session::newer ? "197120" : "131847");
    root.createNewChildElement ("PRAVEL")->setAttribute ("scale", "150.0");
    for (int i = 0; i < 8; ++i)
    {
        auto* strip = root.createNewChildElement ("APPLICATION");
        strip->setAttribute ("index", i);
        strip->setAttribute ("isVisible", i < 2);
        if (i == 1)
            strip->setAttribute ("trackName", "Chat");
    }
    if (kind == Session::newer)
        root.createNewChildElement ("FUTURE")->setAttribute ("kept", "only by the newer version");
    return root.toString();
}

const juce::XmlElement* stripElement (const juce::XmlElement& session, const juce::String& tag, int index)
{
    for (auto* e : session.getChildWithTagNameIterator (tag))
        if (e->getIntAttribute ("index", -1) == index)
            return e;
    return nullptr;
}

struct ApplicationStart : ApplicationSmoke, ::testing::WithParamInterface<StartCase>
{
};
} // namespace

TEST_P (ApplicationStart, NeverSavesOverWhatItDidNotOpenAndStartsFromTheDefaultsWhenNothingOpens)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.what);

    // On disk before.
    home.get().deleteRecursively();
    home.get().createDirectory();
    const juce::String damagedSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"showQuitM");
    const auto settings = home.get().getChildFile (settingsPath);
    settings.getParentDirectory().createDirectory();
    switch (c.settings)
    {
        case Settings::withoutRecentList: freshHome(); break;
        case Settings::none: break;
        case Settings::damaged: ASSERT_TRUE (settings.replaceWithText (damagedSettings)); break;
        case Settings::deep:
            ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES><VALUE name=\"other\">" + juce::String::repeatedString ("<a>", 100000)
                                                   + juce::String::repeatedString ("</a>", 100000) + "</VALUE></PROPERTIES>"));
            break;
        case Settings::strayCharacter:
        {
            const juce::String plugin ("<PLUGIN name=\"Amp\" format=\"LV2\" category=\"Amplifier\" manufacturer=\"Steve Harris\" "
                                       "version=\"\" file=\"http://plugin.org.uk/swh-plugins/amp\" uniqueId=\"1\" isInstrument=\"0\"/>");
            ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES><VALUE name=\"other\"><KNOWNPLUGINS>" + plugin + "\n$     " + plugin
                                                   + "</KNOWNPLUGINS></VALUE></PROPERTIES>"));
            break;
        }
        case Settings::manyValues:
        {
            juce::String values;
            for (int i = 0; i <= StartupSession::maxSettingsValues; ++i)
                values << "<VALUE name=\"k" << juce::String (i).paddedLeft ('0', 7) << "\" val=\"v\"/>";
            ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES>" + values + "</PROPERTIES>"));
            break;
        }
        case Settings::namingMonday: freshHome(); setRecentSessions ({ home.get().getChildFile (mondayPath) }); break;
    }
    for (const auto& [path, kind] : { std::pair { defaultSessionPath, c.defaultSession }, std::pair { mondayPath, c.monday } })
        if (kind != Session::none)
        {
            home.get().getChildFile (path).getParentDirectory().createDirectory();
            ASSERT_TRUE (home.get().getChildFile (path).replaceWithText (sessionText (kind)));
        }
    std::map<juce::String, juce::String> before;
    for (const auto& [kept, original] : c.kept)
        before[kept] = home.get().getChildFile (original).loadFileAsString();

    EXPECT_EQ (startShowAndQuit(), 0) << said();

    // What the quit wrote is what was opened, or the defaults.
    const auto saved = juce::parseXML (home.get().getChildFile (c.savedIn));
    ASSERT_NE (saved, nullptr) << c.savedIn;
    ASSERT_NE (saved->getChildByName ("PRAVEL"), nullptr);
    ASSERT_NE (saved->getChildByName ("SESSION"), nullptr);
    EXPECT_EQ (saved->getChildByName ("SESSION")->getStringAttribute ("Version"), "131847");
    EXPECT_EQ (saved->getChildByName ("FUTURE"), nullptr);
    const auto* first = stripElement (*saved, "APPLICATION", 0);
    const auto* second = stripElement (*saved, "APPLICATION", 1);
    const auto* headphones = stripElement (*saved, "MONITOR", 3);
    ASSERT_TRUE (first != nullptr && second != nullptr && headphones != nullptr);
    if (c.savedMarked)
    {
        EXPECT_NEAR (saved->getChildByName ("PRAVEL")->getDoubleAttribute ("scale"), 150.0, 1.0);
        EXPECT_EQ (second->getStringAttribute ("trackName"), "Chat");
    }
    else
    {
        // As a start without a session: 100 %, the first strip capturing "Desktop Audio", the
        // headphones on the built-in output.
        EXPECT_EQ (saved->getChildByName ("PRAVEL")->getDoubleAttribute ("scale"), 100.0);
        EXPECT_EQ (first->getStringAttribute ("trackName"), "Desktop Audio");
        EXPECT_EQ (headphones->getStringAttribute ("name"), "Built-in Output");
    }

    // What it did not understand is kept as it was.
    for (const auto& [kept, original] : c.kept)
        EXPECT_EQ (home.get().getChildFile (kept).loadFileAsString(), before[kept]) << kept;
    if (c.toldOnce != nullptr)
    {
        EXPECT_EQ (said().indexOf (c.toldOnce), said().lastIndexOf (c.toldOnce)) << said();
    }
    if (c.toldOnce != nullptr)
    {
        EXPECT_TRUE (said().contains (c.toldOnce)) << said();
    }

    // The settings file reads again, with the quit's options.
    juce::PropertiesFile::Options options;
    EXPECT_TRUE (juce::PropertiesFile (settings, options).isValidFile());
    expectTheQuitsOptionsOnDisk();
}

namespace
{
const StartCase startCases[] = {
    { "settings without a recent list: the default session opens", Settings::withoutRecentList, Session::marked, Session::none, true,
      defaultSessionPath, {}, nullptr },
    { "no settings file: the default session opens", Settings::none, Session::marked, Session::none, true, defaultSessionPath, {},
      nullptr },
    { "the recent session is gone: the default session opens", Settings::namingMonday, Session::marked, Session::none, true,
      defaultSessionPath, {}, nullptr },
    { "damaged settings are kept and said once; the default session opens", Settings::damaged, Session::marked, Session::none, true,
      defaultSessionPath, { { "Library/Preferences/PRAVEL.settings.unreadable", settingsPath } }, "PRAVEL.settings.unreadable" },
    { "settings nested 100,000 deep are kept and said once; the default session opens", Settings::deep, Session::marked, Session::none,
      true, defaultSessionPath, { { "Library/Preferences/PRAVEL.settings.unreadable", settingsPath } }, "PRAVEL.settings.unreadable" },
    { "settings with a stray character between plug-ins are kept and said once", Settings::strayCharacter, Session::marked,
      Session::none, true, defaultSessionPath, { { "Library/Preferences/PRAVEL.settings.unreadable", settingsPath } },
      "PRAVEL.settings.unreadable" },
    { "settings of more values than the store reads are kept and said once", Settings::manyValues, Session::marked, Session::none, true,
      defaultSessionPath, { { "Library/Preferences/PRAVEL.settings.unreadable", settingsPath } }, "PRAVEL.settings.unreadable" },
    { "the default session does not read: kept, the mixer starts from the defaults", Settings::withoutRecentList, Session::unreadable,
      Session::none, false, defaultSessionPath, { { "Library/Application Support/Quenby Audio/PRAVEL.pravel.unreadable", defaultSessionPath } },
      nullptr },
    { "the recent session does not read: kept, the mixer starts from the defaults", Settings::namingMonday, Session::marked,
      Session::unreadable, false, mondayPath, { { "Shows/Monday.pravel.unreadable", mondayPath } }, nullptr },
    { "the recent session is a newer version's: a copy is kept and said", Settings::namingMonday, Session::none, Session::newer, true,
      mondayPath, { { "Shows/Monday.pravel.newer", mondayPath } }, "Monday.pravel.newer" },
};

std::string startCaseName (const ::testing::TestParamInfo<StartCase>& info)
{
    const char* names[] = { "DefaultWithoutRecentList", "DefaultWithoutSettings", "DefaultWhenRecentGone", "DamagedSettings",
                            "DeepSettings",             "StrayCharacterSettings", "ManyValuesSettings",
                            "UnreadableDefault",        "UnreadableRecent",       "NewerVersion" };
    return names[info.index];
}
} // namespace

INSTANTIATE_TEST_SUITE_P (OnDisk, ApplicationStart, ::testing::ValuesIn (startCases), startCaseName);

// A world file nested 100,000 deep is named on standard error with its reason and left as it was;
// the built-in world runs.
TEST_F (ApplicationSmoke, ADeepWorldFileIsNamedAndTheBuiltInWorldRuns)
{
    const auto world = home.get().getChildFile ("Library/Preferences/Audio/World.json");
    world.getParentDirectory().createDirectory();
    const auto text = "{\"devices\": " + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + "}";
    ASSERT_TRUE (world.replaceWithText (text));

    EXPECT_EQ (startShowAndQuit(), 0) << said();
    EXPECT_TRUE (said().contains ("The world file is ignored, the built-in world is used: " + world.getFullPathName()
                                  + ": not JSON (nested deeper than 256 levels)"))
        << said();
    EXPECT_EQ (world.loadFileAsString(), text);
    const auto saved = juce::parseXML (defaultSession());
    ASSERT_NE (saved, nullptr);
    const auto* headphones = stripElement (*saved, "MONITOR", 3);
    ASSERT_NE (headphones, nullptr);
    EXPECT_EQ (headphones->getStringAttribute ("name"), "Built-in Output");
}

// An application strip's icon with one flipped bit in its picture data: the strip shows the default
// picture and everything else of the session comes back.
TEST_F (ApplicationSmoke, ASessionWithADamagedIconStartsWithTheDefaultPictureAndKeepsTheRest)
{
    juce::Image picture (juce::Image::ARGB, 32, 32, true);
    picture.clear (picture.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
    auto icon = png.getMemoryBlock();
    auto* bytes = static_cast<char*> (icon.getData());
    size_t idat = 0;
    for (size_t i = 8; i + 8 < icon.getSize() && idat == 0; i += 12 + juce::ByteOrder::bigEndianInt (bytes + i))
        if (std::memcmp (bytes + i + 4, "IDAT", 4) == 0)
            idat = i + 8;
    ASSERT_GT (idat, 0u);
    bytes[idat + 4] ^= 0x08;

    // The marked session, its second strip capturing "Radio" with the damaged icon.
    const auto root = juce::parseXML (sessionText (Session::marked));
    ASSERT_NE (root, nullptr);
    auto* chat = const_cast<juce::XmlElement*> (stripElement (*root, "APPLICATION", 1));
    ASSERT_NE (chat, nullptr);
    chat->setAttribute ("name", "Radio");
    chat->setAttribute ("icon", icon.toBase64Encoding());
    defaultSession().getParentDirectory().createDirectory();
    ASSERT_TRUE (root->writeTo (defaultSession()));

    EXPECT_EQ (startShowAndQuit(), 0) << said();
    const auto saved = juce::parseXML (defaultSession());
    ASSERT_NE (saved, nullptr);
    EXPECT_NEAR (saved->getChildByName ("PRAVEL")->getDoubleAttribute ("scale"), 150.0, 1.0);
    const auto* strip = stripElement (*saved, "APPLICATION", 1);
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getStringAttribute ("trackName"), "Chat");
    EXPECT_NE (strip->getStringAttribute ("icon"), icon.toBase64Encoding());
}

TEST_F (ApplicationSmoke, CtrlCAsksAsCtrlQDoesAndATerminationThenSavesWithoutWaitingForTheAnswer)
{
    // The quit message on (its default): Ctrl+C in the terminal opens the quit dialog.
    settingsFile().deleteFile();
    const pid_t pid = startAndShow();
    ASSERT_GT (pid, 0);
    ::kill (pid, SIGINT);
    ASSERT_TRUE (waitUntil ([] { return windowIsMapped ("Quit"); }, std::chrono::seconds (20))) << "Ctrl+C did not ask";

    // A logout or a service stop sends SIGTERM and then SIGKILL: the session and settings are saved now.
    ::kill (pid, SIGTERM);
    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 0) << said();
    const auto session = juce::parseXML (defaultSession());
    ASSERT_NE (session, nullptr);
    EXPECT_EQ (session->getTagName(), "FILTERGRAPH2");
    expectTheQuitsOptionsOnDisk();
}

TEST_F (ApplicationSmoke, ATerminationWhileItStartsEndsItOnceTheStartIsDoneAndSaves)
{
    // The text of a session, saved by a start of its own.
    ASSERT_EQ (startShowAndQuit(), 0) << said();
    const auto text = defaultSession().loadFileAsString();
    ASSERT_TRUE (text.contains ("FILTERGRAPH2"));

    // The start is held inside its second stage: the session it opens is a pipe, which gives the text
    // only once the termination has been taken. The audio system's waits that follow run the message
    // loop, where the quit request arrives while the start is not yet done.
    const auto held = home.get().getChildFile ("Held.pravel");
    ASSERT_EQ (::mkfifo (held.getFullPathName().toRawUTF8(), 0600), 0);
    const pid_t pid = startApplication (home.get(), { held.getFullPathName() }, standardError());
    ASSERT_GT (pid, 0);

    // A writer's open succeeds once the start has the pipe open for reading.
    int writer = -1;
    ASSERT_TRUE (waitUntil ([&] { return (writer = ::open (held.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
                            std::chrono::seconds (60)))
        << "the start never opened its session";
    ::kill (pid, SIGTERM);
    // Taken: no longer pending for the process.
    const auto pending = [pid]
    {
        juce::String status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
        const auto mask = status.fromFirstOccurrenceOf ("ShdPnd:", false, false).trim().upToFirstOccurrenceOf ("\n", false, false);
        return (mask.getHexValue64() & (1ull << (SIGTERM - 1))) != 0;
    };
    EXPECT_TRUE (waitUntil ([&] { return ! pending(); }, std::chrono::seconds (10)));

    ::fcntl (writer, F_SETFL, ::fcntl (writer, F_GETFL) & ~O_NONBLOCK);
    const auto* bytes = text.toRawUTF8();
    for (size_t done = 0, size = std::strlen (bytes); done < size;)
    {
        const auto n = ::write (writer, bytes + done, size - done);
        ASSERT_GT (n, 0) << std::strerror (errno);
        done += (size_t) n;
    }
    ::close (writer);

    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 0) << said();
    // The quit saved the session it had opened, in place of the pipe.
    const auto session = juce::parseXML (held);
    ASSERT_NE (session, nullptr);
    EXPECT_EQ (session->getTagName(), "FILTERGRAPH2");
    expectTheQuitsOptionsOnDisk();
}

TEST_F (ApplicationSmoke, ATerminationThatCannotSaveTheSessionSaysWhyOnStandardErrorAndEndsWithStatusOne)
{
    // A file where the default session's folder should be, and the quit message on.
    const auto blocker = defaultSession().getParentDirectory();
    blocker.getParentDirectory().createDirectory();
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));
    settingsFile().deleteFile();

    const pid_t pid = startAndShow();
    ASSERT_GT (pid, 0);
    ::kill (pid, SIGTERM);
    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 1) << said();
    EXPECT_TRUE (windowIds ("The session was not saved").isEmpty());
    EXPECT_TRUE (said().contains ("PRAVEL: The session was not saved to " + defaultSession().getFullPathName() + " (the folder "
                                  + blocker.getFullPathName() + " could not be made: "))
        << said();
    EXPECT_TRUE (said().contains ("PRAVEL: The settings are saved to " + settingsFile().getFullPathName() + ".")) << said();
    expectTheQuitsOptionsOnDisk();
    EXPECT_EQ (blocker.loadFileAsString(), "in the way");
}

TEST_F (ApplicationSmoke, APipeWhoseReaderDiedDoesNotEndIt)
{
    const pid_t pid = startAndShow();
    ASSERT_GT (pid, 0);
    // Signals are taken lowest first: a SIGPIPE that ended it would come before the quit.
    ::kill (pid, SIGPIPE);
    ::kill (pid, SIGTERM);
    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 0);
    EXPECT_TRUE (defaultSession().existsAsFile());
}

TEST_F (ApplicationSmoke, ALockFileThatCannotBeUsedIsNoOtherInstance)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& home)> prepare;
        bool runs;        // else it ends at once with status 1
        const char* told; // on standard error
    };
    std::unique_ptr<juce::FileOutputStream> held;
    int heldLock = -1;
    const Case cases[] = {
        { "the lock file cannot be made", [] (const juce::File& h) { h.getChildFile ("Library/Caches/PRAVEL/instance.lock").createDirectory(); },
          true, "cannot be used" },
        { "another process holds the lock and does not answer",
          [&] (const juce::File& h)
          {
              const auto lock = h.getChildFile ("Library/Caches/PRAVEL/instance.lock");
              lock.getParentDirectory().createDirectory();
              heldLock = ::open (lock.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
              ::flock (heldLock, LOCK_EX);
          },
          false, "could not be handed over" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshHome();
        c.prepare (home.get());
        if (c.runs)
        {
            EXPECT_EQ (startShowAndQuit(), 0) << said();
            EXPECT_TRUE (defaultSession().existsAsFile());
        }
        else
        {
            const pid_t pid = startApplication (home.get(), {}, standardError());
            EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 1) << said();
        }
        EXPECT_TRUE (said().contains (c.told)) << said();
    }
    if (heldLock >= 0)
        ::close (heldLock);
}

TEST_F (ApplicationSmoke, AHomeTooDeepForTheLocalSocketStartsWithoutTheHandOverAndSaysSo)
{
    const auto deep = home.get().getChildFile (juce::String::repeatedString ("a-very-long-folder-name/", 5));
    deep.getChildFile ("Library/Preferences").createDirectory();
    ASSERT_TRUE (settingsFile().copyFileTo (deep.getChildFile ("Library/Preferences/PRAVEL.settings")));

    const pid_t pid = startApplication (deep, {}, standardError());
    ASSERT_GT (pid, 0);
    EXPECT_TRUE (waitUntil (mainWindowIsMapped, std::chrono::seconds (60)));
    ::kill (pid, SIGTERM);
    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 0) << said();
    EXPECT_TRUE (said().contains ("longer than a local socket")) << said();
    EXPECT_TRUE (deep.getChildFile (defaultSessionPath).existsAsFile());
}


// Windows made before any window manager ran: a manager started later closes them by the protocol
// they advertise, never by ending the program's connection.
TEST_F (ApplicationSmoke, AWindowClosedByAWindowManagerThatStartedLaterNeverEndsIt)
{
    if (run ("command -v openbox").isEmpty() || run ("command -v Xvfb").isEmpty())
        GTEST_SKIP() << "needs openbox and Xvfb";

    PrivateDisplay screen;
    ASSERT_TRUE (screen.name.isNotEmpty());
    Display* display = XOpenDisplay (screen.name.toRawUTF8());
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (XInternAtom (display, "WM_DELETE_WINDOW", True), (Atom) 0) << "a window manager ran on this display before";

    const pid_t pid = startApplication (home.get(), {}, standardError(), screen.name);
    ASSERT_GT (pid, 0);
    ProcessGuard application { pid };
    ASSERT_TRUE (waitUntil ([&] { return windowIsMapped ("PRAVEL", screen.name); }, std::chrono::seconds (60)));

    // "Hot Keys..." on the toolbar at the mixer's right edge (22 x 25 at (width - 25, 40 + 90)).
    for (const auto& id : windowIds ("PRAVEL", screen.name))
    {
        const auto window = (Window) id.getHexValue64();
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable && attributes.height >= 499)
            clickInWindow (display, window, attributes.width - 14, attributes.height - 499 + 142);
    }
    ASSERT_TRUE (waitUntil ([&] { return windowIsMapped ("Hot Keys", screen.name); }, std::chrono::seconds (20)));
    const auto hotKeys = (Window) windowIds ("Hot Keys", screen.name)[0].getHexValue64();

    const pid_t manager = spawnProgram ({ "openbox", "--sm-disable" }, screen.name);
    ASSERT_GT (manager, 0);
    ProcessGuard windowManager { manager };
    ASSERT_TRUE (waitUntil ([&] { return rootHasProperty (display, "_NET_SUPPORTING_WM_CHECK") && isManaged (display, hotKeys); },
                            std::chrono::seconds (20)))
        << "openbox did not take the window";

    askTheWindowManagerToClose (display, hotKeys);
    EXPECT_TRUE (waitUntil ([&] { return ! windowIsMapped ("Hot Keys", screen.name); }, std::chrono::seconds (20)));
    EXPECT_EQ (::waitpid (pid, nullptr, WNOHANG), 0) << "closing the window ended PRAVEL";

    ::kill (pid, SIGTERM);
    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 0) << said();
    EXPECT_TRUE (defaultSession().existsAsFile());

    XCloseDisplay (display);
}

namespace
{
// One OSC message as bytes: the address and the type tags, each padded to four bytes, then the arguments.
juce::MemoryBlock oscMessage (const juce::String& address, const juce::String& tags, const void* arguments = nullptr, size_t size = 0)
{
    juce::MemoryOutputStream out;
    for (const auto& text : { address, tags })
    {
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        while (out.getDataSize() % 4 != 0)
            out.writeByte (0);
    }
    if (arguments != nullptr)
        out.write (arguments, size);
    return out.getMemoryBlock();
}

// The controller of PRAVEL's OSC channel: a socket PRAVEL's sender points at, and the port its
// receiver listens on, written into the settings before the start.
struct OscController
{
    bool configure (const juce::File& settingsFile)
    {
        if (! controller.bindToPort (0, "127.0.0.1"))
            return false;
        {
            juce::DatagramSocket probe (false);
            if (! probe.bindToPort (0, "127.0.0.1"))
                return false;
            receivePort = probe.getBoundPort();
        }
        juce::PropertiesFile::Options options;
        juce::PropertiesFile settings (settingsFile, options);
        settings.setValue ("oscEnable", "1");
        settings.setValue ("oscConnectOnApplicationLaunch", "1");
        settings.setValue ("oscControlReceiverPort", juce::String (receivePort));
        settings.setValue ("oscControlSenderPort", juce::String (controller.getBoundPort()));
        return settings.save();
    }

    void send (const juce::MemoryBlock& message)
    {
        sender.write ("127.0.0.1", receivePort, message.getData(), (int) message.getSize());
    }

    // Every datagram that came back, by address, until a reply to the count query arrives.
    bool askAndCollect (int timeoutMs)
    {
        send (oscMessage ("/PRAVEL/num_lufs_platforms", ","));
        char buffer[1024];
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; juce::Time::getMillisecondCounter() < end;)
        {
            if (controller.waitUntilReady (true, 50) != 1)
                continue;
            const auto n = controller.read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                continue;
            const juce::String address (juce::CharPointer_UTF8 (buffer), juce::CharPointer_UTF8 (buffer + strnlen (buffer, (size_t) n)));
            if (address == "/PRAVEL/num_lufs_platforms")
                return true;
            echoes.push_back (address);
        }
        return false;
    }

    // The receiver connects during the launch, after the window shows.
    bool waitForAnswers()
    {
        bool answered = false;
        for (int attempt = 0; attempt < 60 && ! answered; ++attempt)
            answered = askAndCollect (500);
        echoes.clear();
        return answered;
    }

    // Configures the channel, starts PRAVEL with `start` and waits until it answers on its port; the
    // process id, or -1 when it did not start or never answered.
    pid_t startAnswering (const juce::File& settingsFile, const std::function<pid_t()>& start)
    {
        if (! configure (settingsFile))
            return -1;
        const auto pid = start();
        if (pid <= 0)
            return -1;
        EXPECT_TRUE (waitForAnswers()) << "PRAVEL never answered on its OSC port";
        return pid;
    }

    juce::DatagramSocket controller { false }, sender { false };
    int receivePort = 0;
    std::vector<juce::String> echoes;
};
} // namespace

TEST_F (ApplicationSmoke, ANotANumberOverOscChangesNothingEchoesNothingAndTheQuitStillSaves)
{
    OscController osc;
    const pid_t pid = osc.startAnswering (settingsFile(), [this] { return startAndShow(); });
    ASSERT_GT (pid, 0);
    const auto send = [&] (const juce::MemoryBlock& message) { osc.send (message); };
    auto& echoes = osc.echoes;
    const auto askAndCollect = [&] (int timeoutMs) { return osc.askAndCollect (timeoutMs); };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto bits = juce::ByteOrder::swapIfLittleEndian (*reinterpret_cast<const juce::uint32*> (&nan));
    send (oscMessage ("/PRAVEL/applicationB_Volume", ",f", &bits, sizeof (bits)));
    // Handled in order: by the second answer any echo, or its endless repetition, would be here.
    ASSERT_TRUE (askAndCollect (5000));
    ASSERT_TRUE (askAndCollect (5000));
    EXPECT_TRUE (echoes.empty()) << echoes.size() << " echoes, the first " << echoes.front();

    // The quit request still ends it within five seconds, and the session is written.
    const auto asked = juce::Time::getMillisecondCounter();
    ::kill (pid, SIGTERM);
    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (5)), 0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - asked, 5000u);
    const auto session = defaultSession().loadFileAsString();
    EXPECT_TRUE (session.contains ("FILTERGRAPH2")) << "no session at " << defaultSession().getFullPathName();
    EXPECT_FALSE (session.containsIgnoreCase ("nan\""));
}

namespace
{
// The resident memory of a process, in kilobytes; -1 when it cannot be read.
long residentKilobytes (pid_t pid)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}
} // namespace

TEST_F (ApplicationSmoke, AnOscFloodCostsBoundedMemoryAndATerminationDuringItEndsWithinTwoSecondsAndSaves)
{
    OscController osc;
    const pid_t pid = osc.startAnswering (settingsFile(), [this] { return startAndShow(); });
    ASSERT_GT (pid, 0);

    // One valid command, as fast as a local process sends it, until the program has ended.
    std::atomic<bool> flooding { true };
    std::atomic<long> sent { 0 };
    std::thread flood ([&]
    {
        const float half = 0.5f;
        juce::uint32 bits;
        std::memcpy (&bits, &half, sizeof (bits));
        bits = juce::ByteOrder::swapIfLittleEndian (bits);
        const auto message = oscMessage ("/PRAVEL/applicationB_Volume", ",f", &bits, sizeof (bits));
        juce::DatagramSocket sender (false);
        while (flooding.load())
        {
            sender.write ("127.0.0.1", osc.receivePort, message.getData(), (int) message.getSize());
            sent.fetch_add (1);
        }
    });
    const auto stopFlood = [&]
    {
        flooding = false;
        flood.join();
    };

    std::this_thread::sleep_for (std::chrono::seconds (1));
    const auto before = residentKilobytes (pid);
    std::this_thread::sleep_for (std::chrono::seconds (3));
    const auto after = residentKilobytes (pid);
    EXPECT_GT (before, 0);
#if ! defined (__SANITIZE_ADDRESS__) // the address sanitizer keeps freed memory aside, so it stays resident
    EXPECT_LT (after - before, 32 * 1024) << "from " << before << " kB to " << after << " kB while " << sent.load() << " datagrams were sent";
#endif

    const auto asked = Clock::now();
    ::kill (pid, SIGTERM);
    const auto status = waitForExit (pid, std::chrono::seconds (30));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - asked).count();
    stopFlood();
    EXPECT_EQ (status, 0) << said();
    // An unbounded queue held the quit for minutes.
    EXPECT_LT (took, 2000) << sent.load() << " datagrams sent";
    const auto session = juce::parseXML (defaultSession());
    ASSERT_NE (session, nullptr) << "no session at " << defaultSession().getFullPathName();
    EXPECT_EQ (session->getTagName(), "FILTERGRAPH2");
    expectTheQuitsOptionsOnDisk();
}

TEST_F (ApplicationSmoke, AStartMadeWhileItQuitsStartsPravelOnceTheOldOneHasEnded)
{
    // At once, and moments into the quit (the old program is saving by 150 ms).
    for (const int delayMs : { 0, 40, 150 })
    {
        SCOPED_TRACE ("started " + juce::String (delayMs) + " ms after the quit request");
        const pid_t first = startAndShow();
        ASSERT_GT (first, 0);
        ::kill (first, SIGTERM);
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        const auto secondSaid = logs.get().getChildFile ("second.txt");
        const pid_t second = startApplication (home.get(), {}, secondSaid);
        ASSERT_GT (second, 0);

        EXPECT_EQ (waitForExit (first, std::chrono::seconds (30)), 0) << said();
        EXPECT_TRUE (waitUntil (mainWindowIsMapped, std::chrono::seconds (60))) << secondSaid.loadFileAsString();
        int status = 0;
        EXPECT_EQ (::waitpid (second, &status, WNOHANG), 0) << "the second start ended: " << secondSaid.loadFileAsString();
        ::kill (second, SIGTERM);
        EXPECT_EQ (waitForExit (second, std::chrono::seconds (30)), 0) << secondSaid.loadFileAsString();
        EXPECT_TRUE (defaultSession().existsAsFile());
    }
}

TEST_F (ApplicationSmoke, AWorldWithoutCaptureDeviceAndDriverTellsOnceThatTheDriversAreMissingAndQuitsOnATermination)
{
    // Speakers only: no input device, no capture device, no driver. Every scan finds one side empty.
    const auto world = home.get().getChildFile ("Library/Preferences/Audio/World.json");
    world.getParentDirectory().createDirectory();
    ASSERT_TRUE (world.replaceWithText (R"({ "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 } ],
                                             "jack": { "use": false } })"));
    const juce::String title ("Orbrook drivers are not installed");

    const pid_t pid = startApplication (home.get(), {}, standardError());
    ASSERT_GT (pid, 0);
    EXPECT_TRUE (waitUntil ([&title] { return windowIsMapped (title); }, std::chrono::seconds (60))) << said();
    EXPECT_TRUE (waitUntil (mainWindowIsMapped, std::chrono::seconds (60))) << said();
    // The scans and device re-initialisations of a running mixer meanwhile.
    std::this_thread::sleep_for (std::chrono::seconds (5));
    EXPECT_EQ (windowIds (title).size(), 1);

    const auto asked = Clock::now();
    ::kill (pid, SIGTERM);
    EXPECT_EQ (waitForExit (pid, std::chrono::seconds (30)), 0) << said();
    EXPECT_LT (std::chrono::duration_cast<std::chrono::seconds> (Clock::now() - asked).count(), 10);
    EXPECT_TRUE (defaultSession().existsAsFile());
}

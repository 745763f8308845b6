// Where the built application's windows open on a display of the test's own, as a user sees them:
// the main window inside the screen at every scale, and an alert above its window with the keyboard
// focus, centred on it, with and without a window manager; the Settings menu opened by a click below
// the bar, in one column where the space below the bar holds it.
#include "ProgramProcess.h"
#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "DisplayTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
using namespace programtest;

constexpr int screenWidth = 1920, screenHeight = 1080;

// A window's rectangle on the screen, its frame's when a window manager framed it.
juce::Rectangle<int> onScreen (Display* display, Window window)
{
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

// The mapped window with that name and the largest area, or 0.
Window largestMapped (Display* display, const juce::String& name, const juce::String& screen)
{
    Window found = 0;
    int area = 0;
    for (const auto& id : windowIds (name, screen))
    {
        const auto window = (Window) id.getHexValue64();
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable
            && attributes.width * attributes.height > area)
        {
            area = attributes.width * attributes.height;
            found = window;
        }
    }
    return found;
}

// The window's ancestor among the root's children (its frame under a window manager).
Window topLevelOf (Display* display, Window window)
{
    Window root = 0, parent = window, *children = nullptr;
    unsigned int count = 0;
    do
    {
        window = parent;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree (children);
    } while (parent != root);
    return window;
}

// Whether a lies above b in the screen's stacking order.
bool isAbove (Display* display, Window a, Window b)
{
    const auto topA = topLevelOf (display, a), topB = topLevelOf (display, b);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (topA == 0 || topB == 0 || XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return false;
    int positionA = -1, positionB = -1;
    for (unsigned int i = 0; i < count; ++i)
    {
        positionA = children[i] == topA ? (int) i : positionA;
        positionB = children[i] == topB ? (int) i : positionB;
    }
    if (children != nullptr)
        XFree (children);
    return positionA > positionB && positionB >= 0;
}

// Whether the keyboard focus is in the window (itself or one of its children).
bool hasFocus (Display* display, Window window)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);
    while (focus != 0 && focus != PointerRoot)
    {
        if (focus == window)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, focus, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree (children);
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

struct WindowPlacement : ::testing::Test
{
    explicit WindowPlacement (int height = screenHeight, int width = screenWidth)
        : screen { std::to_string (width) + "x" + std::to_string (height) + "x24" }
    {
    }

    void SetUp() override
    {
        if (run ("command -v Xvfb").isEmpty())
            GTEST_SKIP() << "needs Xvfb";
        const auto settings = home.get().getChildFile ("Library/Preferences/PRAVEL.settings");
        settings.getParentDirectory().createDirectory();
        ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                               "  <VALUE name=\"showQuitMessage\" val=\"0\"/>\n"
                                               "  <VALUE name=\"automaticallyCheckForUpdates\" val=\"0\"/>\n</PROPERTIES>\n"));
        ASSERT_TRUE (screen.name.isNotEmpty());
        display = XOpenDisplay (screen.name.toRawUTF8());
        ASSERT_NE (display, nullptr);
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // Starts a window manager on the display and waits until it runs.
    void startWindowManager()
    {
        if (run ("command -v openbox").isEmpty())
            GTEST_SKIP() << "needs openbox";
        manager.pid = spawnProgram ({ "openbox", "--sm-disable" }, screen.name);
        ASSERT_GT (manager.pid, 0);
        ASSERT_TRUE (waitUntil ([&] { return rootHasProperty (display, "_NET_SUPPORTING_WM_CHECK"); }, std::chrono::seconds (20)));
    }

    void start()
    {
        application.pid = startApplication (home.get(), {}, errors(), screen.name);
        ASSERT_GT (application.pid, 0);
    }

    // The quit request ends it cleanly.
    void quit()
    {
        ::kill (application.pid, SIGTERM);
        EXPECT_EQ (waitForExit (application.pid, std::chrono::seconds (30)), 0) << errors().loadFileAsString();
        application.pid = -1;
    }

    juce::File errors() const { return logs.get().getChildFile ("stderr.txt"); }
    juce::File session() const { return home.get().getChildFile ("Library/Application Support/Quenby Audio/PRAVEL.pravel"); }

    pravel::test::TemporaryFolder home, logs;
    PrivateDisplay screen;
    Display* display = nullptr;
    ProcessGuard manager, application;
};

// A session at that scale, with the window's top left at that place.
bool writeSession (const juce::File& file, int scale, juce::Point<int> place = {})
{
    juce::XmlElement root ("FILTERGRAPH2");
    root.createNewChildElement ("SESSION")->setAttribute ("Version", "131847");
    auto* mixer = root.createNewChildElement ("PRAVEL");
    mixer->setAttribute ("scale", (double) scale);
    mixer->setAttribute ("applicationX", place.x);
    mixer->setAttribute ("applicationY", place.y);
    mixer->setAttribute ("applicationWidth", 1150);
    mixer->setAttribute ("applicationHeight", 499);
    file.getParentDirectory().createDirectory();
    return file.replaceWithText (root.toString());
}

// What the screen shows in that area, as an image.
juce::Image grab (Display* display, juce::Rectangle<int> area)
{
    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    auto* shown = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                             (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (shown == nullptr)
        return picture;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            picture.setPixelAt (x, y, juce::Colour ((juce::uint32) (XGetPixel (shown, x, y) | 0xff000000)));
    XDestroyImage (shown);
    return picture;
}
} // namespace

// A session saved at any scale, with the window where a 100 % window was centred, opens with the
// whole window on the screen (no window manager moves it there).
TEST_F (WindowPlacement, TheMainWindowStartsInsideTheScreenAtEveryScale)
{
    for (const int scale : { 100, 150, 200, 300 })
    {
        SCOPED_TRACE (scale);
        juce::XmlElement root ("FILTERGRAPH2");
        root.createNewChildElement ("SESSION")->setAttribute ("Version", "131847");
        auto* mixer = root.createNewChildElement ("PRAVEL");
        mixer->setAttribute ("scale", (double) scale);
        mixer->setAttribute ("applicationX", (screenWidth - 1150) / 2);
        mixer->setAttribute ("applicationY", (screenHeight - 499) / 2);
        mixer->setAttribute ("applicationWidth", 1150);
        mixer->setAttribute ("applicationHeight", 499);
        session().getParentDirectory().createDirectory();
        ASSERT_TRUE (session().replaceWithText (root.toString()));

        start();
        Window window = 0;
        ASSERT_TRUE (waitUntil ([&] { return (window = largestMapped (display, "PRAVEL", screen.name)) != 0; }, std::chrono::seconds (60)))
            << errors().loadFileAsString();
        const auto bounds = onScreen (display, window);
        EXPECT_TRUE (juce::Rectangle<int> (screenWidth, screenHeight).contains (bounds)) << bounds.toString();
        if (scale <= 200)
        {
            EXPECT_NEAR (bounds.getHeight(), 499 * scale / 100, 40) << "the session's scale is kept where it fits";
        }
        quit();
    }
}

namespace
{
struct AlertCase
{
    const char* name;
    bool windowManager;
};

void PrintTo (const AlertCase& c, std::ostream* out)
{
    *out << c.name;
}

struct DriversAlert : WindowPlacement, ::testing::WithParamInterface<AlertCase>
{
    // A world without the driver: the start warns that the drivers are not installed and goes on.
    void SetUp() override
    {
        WindowPlacement::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto world = home.get().getChildFile ("Library/Preferences/Audio/World.json");
        world.getParentDirectory().createDirectory();
        ASSERT_TRUE (world.replaceWithText (R"({ "devices": [ { "name": "Desk", "uid": "DESK", "inputs": 2, "outputs": 2 } ] })"));
    }

    juce::Array<Window> alerts()
    {
        juce::Array<Window> shown;
        for (const auto& id : windowIds ("Orbrook drivers are not installed", screen.name))
        {
            XWindowAttributes attributes {};
            const auto window = (Window) id.getHexValue64();
            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
                shown.add (window);
        }
        return shown;
    }

    // Every alert above the main window, one of them with the keyboard focus.
    bool alertsOnTop (Window main)
    {
        const auto shown = alerts();
        bool focused = false;
        for (auto alert : shown)
        {
            if (! isAbove (display, alert, main))
                return false;
            focused = focused || hasFocus (display, alert);
        }
        return ! shown.isEmpty() && focused;
    }
};
} // namespace

TEST_P (DriversAlert, OpensCentredOnTheWindowAboveItWithTheFocusAndStaysThereWhenTheWindowIsClicked)
{
    if (GetParam().windowManager)
        startWindowManager();
    start();

    Window main = 0;
    ASSERT_TRUE (waitUntil ([&] { return (main = largestMapped (display, "PRAVEL", screen.name)) != 0 && ! alerts().isEmpty(); },
                            std::chrono::seconds (60)))
        << errors().loadFileAsString();
    EXPECT_TRUE (waitUntil ([&] { return alertsOnTop (main); }, std::chrono::seconds (10))) << "behind its window, or without the focus";

    const auto mainBounds = onScreen (display, main);
    const juce::Rectangle<int> screenArea (screenWidth, screenHeight);
    for (auto alert : alerts())
    {
        const auto bounds = onScreen (display, alert);
        EXPECT_TRUE (screenArea.contains (bounds)) << bounds.toString();
        EXPECT_LE (bounds.getCentre().getDistanceFrom (mainBounds.getCentre()), 10) << bounds.toString() << " over " << mainBounds.toString();
    }

    // A click on the window it blocks, away from the alert: the alert stays above with the focus.
    clickInWindow (display, main, mainBounds.getWidth() / 10, mainBounds.getHeight() / 2);
    EXPECT_TRUE (waitUntil ([&] { return alertsOnTop (main); }, std::chrono::seconds (10)));
    for (int check = 0; check < 20; ++check)
    {
        ASSERT_TRUE (alertsOnTop (main)) << "the click put the window above its alert";
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    quit();
}

INSTANTIATE_TEST_SUITE_P (Desktops, DriversAlert,
                          ::testing::Values (AlertCase { "bareX", false }, AlertCase { "openbox", true }),
                          [] (const ::testing::TestParamInfo<AlertCase>& info) { return std::string (info.param.name); });

namespace
{
struct MenuCase
{
    const char* name;
    int screenWidth, screenHeight, scale;
    // Where the session left the window: at the screen's top left, or where a 100 % window was
    // centred (a fresh start's place), which the application moves no further than into the screen.
    bool centred;
    bool windowManager;
    bool oneColumn;
};

void PrintTo (const MenuCase& c, std::ostream* out)
{
    *out << c.name;
}

// The Settings menu opened by a click on the window's bar, on a screen of the case's size.
struct SettingsMenu : WindowPlacement, ::testing::WithParamInterface<MenuCase>
{
    SettingsMenu() : WindowPlacement (GetParam().screenHeight, GetParam().screenWidth) {}

    // The bar's "Settings" item, after the application menu: the framework's bar sizes each item
    // as its text in a font 0.7 of the bar's height plus the bar's height.
    juce::Point<int> settingsItemCentre() const
    {
        const int bar = barHeight();
        const juce::Font font ((float) bar * 0.7f);
        const int left = font.getStringWidth ("PRAVEL") + bar;
        return { left + (font.getStringWidth ("Settings") + bar) / 2, bar / 2 };
    }

    static int barHeight() { return juce::LookAndFeel_V4().getDefaultMenuBarHeight(); }

    juce::Array<Window> menus()
    {
        juce::Array<Window> shown;
        for (const auto& id : windowIds ("menu", screen.name))
        {
            XWindowAttributes attributes {};
            const auto window = (Window) id.getHexValue64();
            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
                shown.add (window);
        }
        return shown;
    }
};
} // namespace

// Twelve entries, each 1.3 × s × the menu font of 17 × s pixels high at scale s (88 pixels at 200 %),
// and the menu's border. A click (press and release) on the bar's "Settings" opens the menu below the
// bar, where the release does not reach it, and it stays open: in one column about one entry wide
// where the space below the bar holds it, else in columns, never over the bar, inside the screen.
TEST_P (SettingsMenu, OpensBelowTheBarOnAClickInOneColumnWhereTheSpaceHoldsIt)
{
    const auto& c = GetParam();
    const auto s = (float) c.scale / 100.0f;
    const int entries = 12, entryHeight = juce::roundToInt (1.3f * s * 17.0f * s);
    if (c.windowManager)
        startWindowManager();
    ASSERT_TRUE (writeSession (session(), c.scale,
                               c.centred ? juce::Point<int> ((c.screenWidth - 1150) / 2, (c.screenHeight - 499) / 2) : juce::Point<int>()));
    start();

    Window main = 0;
    ASSERT_TRUE (waitUntil ([&] { return (main = largestMapped (display, "PRAVEL", screen.name)) != 0; }, std::chrono::seconds (60)))
        << errors().loadFileAsString();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto item = settingsItemCentre();
    clickInWindow (display, main, item.x, item.y);
    ASSERT_TRUE (waitUntil ([&] { return menus().size() == 1; }, std::chrono::seconds (10))) << "no Settings menu opened";
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ASSERT_EQ (menus().size(), 1) << "the click's release closed the menu";

    const auto menu = onScreen (display, menus().getFirst());
    const auto barBottom = onScreen (display, main).getY() + barHeight();
    const juce::Rectangle<int> screenArea (c.screenWidth, c.screenHeight);
    EXPECT_TRUE (screenArea.contains (menu)) << menu.toString();
    EXPECT_GE (menu.getY(), barBottom) << "over the bar: " << menu.toString();
    EXPECT_GT (menu.getHeight(), entryHeight);

    // Kept as a test artifact, to look at.
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    juce::FileOutputStream stream (folder.getChildFile ("settings_menu_" + juce::String (c.name) + ".png"));
    stream.setPosition (0);
    stream.truncate();
    juce::PNGImageFormat().writeImageToStream (grab (display, menu.expanded (8).getIntersection (screenArea)), stream);

    // One column: about the widest entry ("Delete all Orbrook devices..." in the menu font with an
    // entry's height on each side).
    const int widest = juce::Font (17.0f * s).getStringWidth ("Delete all Orbrook devices...") + 2 * entryHeight;
    if (c.oneColumn)
    {
        EXPECT_GE (menu.getHeight(), entries * entryHeight) << "split or scrolled: " << menu.toString();
        EXPECT_LT (menu.getWidth(), widest + entryHeight) << menu.toString();
    }
    else
    {
        EXPECT_LT (menu.getHeight(), entries * entryHeight) << menu.toString();
        EXPECT_GE (menu.getWidth(), widest + entryHeight) << "one column, scrolled: " << menu.toString();
    }
    quit();
}

// With the window at the top left, 1090 lines are the least that hold the menu at 200 % whole below
// the bar (24 pixels) and the framework's margin of 6 pixels. Where PRAVEL puts a window of 200 % on
// a 2560 × 1440 screen, its bar is 418 pixels down, bare or framed, and the menu needs columns;
// at 100 % on 1080 lines it fits in one.
INSTANTIATE_TEST_SUITE_P (Screens, SettingsMenu,
                          ::testing::Values (MenuCase { "lines1024", 1920, 1024, 200, false, false, false },
                                             MenuCase { "lines1080", 1920, 1080, 200, false, false, false },
                                             MenuCase { "lines1084", 1920, 1084, 200, false, false, false },
                                             MenuCase { "lines1090", 1920, 1090, 200, false, false, true },
                                             MenuCase { "lines1440", 1920, 1440, 200, false, false, true },
                                             MenuCase { "placed2560x1440", 2560, 1440, 200, true, false, false },
                                             MenuCase { "placed2560x1440openbox", 2560, 1440, 200, true, true, false },
                                             MenuCase { "placed1920x1080at100", 1920, 1080, 100, true, false, true }),
                          [] (const ::testing::TestParamInfo<MenuCase>& info) { return std::string (info.param.name); });

// The status item in a desktop's system tray, each test on a display server of its own: real trays
// from the distribution (tint2, trayer) dock the icon, and a small tray owner of the test's own hears
// its dock requests and gives the tray's colours. The item connects to the display the environment
// names; the framework's own windows stay on the test's display.
#include "ChildProcesses.h"
#include "ShellTestSupport.h"
#include "TestSupport.h"

#include "shell/HostStartup.h"
#include "shell/VelmorSystemTrayIconComponent.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// Last: the X headers define short macros (None, Bool, Status) that the framework uses as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
using programtest::PrivateDisplay;

bool installed (const char* program)
{
    return juce::File ("/usr/bin").getChildFile (program).existsAsFile();
}

// A display of the test's own, named by the environment while the test runs, and a connection to it.
class TrayDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! installed ("Xvfb"))
            GTEST_SKIP() << "needs Xvfb";
        // The framework connects when first asked about the screen: to the test's display, before
        // the environment names this one.
        ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
        if (const char* previous = std::getenv ("DISPLAY"))
            previousDisplay = previous;
        startDisplay (true);
    }

    // A new display server (the one before ends), with or without the X Render extension.
    void startDisplay (bool withRender)
    {
        stopTray();
        if (display != nullptr)
            XCloseDisplay (display);
        display = nullptr;
        screen.reset();
        screen = std::make_unique<PrivateDisplay> ("1280x1024x24", withRender ? std::vector<std::string>() : std::vector<std::string> { "-extension", "RENDER" });
        ASSERT_TRUE (screen->name.isNotEmpty());
        display = XOpenDisplay (screen->name.toRawUTF8());
        ASSERT_NE (display, nullptr);
        ::setenv ("DISPLAY", screen->name.toRawUTF8(), 1);
        render = withRender;
    }

    void TearDown() override
    {
        if (previousDisplay.has_value())
            ::setenv ("DISPLAY", previousDisplay->c_str(), 1);
        else
            ::unsetenv ("DISPLAY");
        stopTray();
        programtest::endProcess (windowManager.pid);
        windowManager.pid = -1;
        if (display != nullptr)
            XCloseDisplay (display);
        screen.reset();
    }

    Window trayOwner() const
    {
        return XGetSelectionOwner (display, XInternAtom (display, "_NET_SYSTEM_TRAY_S0", False));
    }

    // Starts the tray and waits until it owns the tray selection.
    void startTray (const std::vector<std::string>& command)
    {
        stopTray();
        tray.pid = programtest::spawnProgram (command, screen->name);
        ASSERT_GT (tray.pid, 0);
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return trayOwner() != 0; }, 10000)) << command[0] << " took no tray";
    }

    void stopTray()
    {
        programtest::endProcess (tray.pid);
        tray.pid = -1;
    }

    // Starts openbox and waits until it manages the screen (tint2 docks icons only beside a window manager).
    void startWindowManager()
    {
        windowManager.pid = programtest::spawnProgram ({ "openbox", "--sm-disable" }, screen->name);
        ASSERT_GT (windowManager.pid, 0);
        const Atom check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&]
                                                        {
                                                            Atom type = 0;
                                                            int format = 0;
                                                            unsigned long count = 0, after = 0;
                                                            unsigned char* data = nullptr;
                                                            XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False,
                                                                                AnyPropertyType, &type, &format, &count, &after, &data);
                                                            if (data != nullptr)
                                                                XFree (data);
                                                            return count > 0;
                                                        },
                                                        10000))
            << "openbox did not start";
    }

    // The windows of the display that a user sees, with their places on the screen.
    std::vector<juce::Rectangle<int>> viewableWindows() const
    {
        std::vector<juce::Rectangle<int>> shown;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return shown;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes a {};
            // (A window manager keeps windows of its own mapped off the screen.)
            if (XGetWindowAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable && a.x + a.width > 0 && a.y + a.height > 0)
                shown.push_back ({ a.x, a.y, a.width, a.height });
        }
        if (children != nullptr)
            XFree (children);
        return shown;
    }

    // The window's place on the screen while it is shown, else empty.
    juce::Rectangle<int> shownArea (unsigned long window) const
    {
        XWindowAttributes a {};
        if (window == 0 || XGetWindowAttributes (display, (Window) window, &a) == 0 || a.map_state != IsViewable)
            return {};
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, (Window) window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y, a.width, a.height };
    }

    // What the screen shows in the area.
    juce::Image screenshot (juce::Rectangle<int> area) const
    {
        juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        XImage* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                   (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return picture;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | (XGetPixel (image, x, y) & 0xffffffu))));
        XDestroyImage (image);
        return picture;
    }

    void click (juce::Point<int> at, unsigned int button)
    {
        XTestFakeMotionEvent (display, 0, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent (display, button, True, CurrentTime);
        XTestFakeButtonEvent (display, button, False, CurrentTime);
        XSync (display, False);
    }

    std::unique_ptr<PrivateDisplay> screen;
    Display* display = nullptr;
    bool render = true;
    // Declared before the tray: the tray ends first.
    programtest::ProcessGuard windowManager;
    programtest::ProcessGuard tray;
    std::optional<std::string> previousDisplay;
};

// The owner as the document's status item is: it only hears what the item sends it.
struct RecordingItem : public VelmorSystemTrayIconComponent
{
    void mouseDown (const juce::MouseEvent& e) override { heard.push_back ({ "down", e.mods }); }
    void mouseUp (const juce::MouseEvent& e) override { heard.push_back ({ "up", e.mods }); }
    std::vector<std::pair<juce::String, juce::ModifierKeys>> heard;
};

ButtonBasedStatusItem& itemOf (VelmorSystemTrayIconComponent& component)
{
    auto* item = shelltest::statusItemOf (component);
    EXPECT_NE (item, nullptr);
    return *item;
}

// A tray manager as the freedesktop.org system tray protocol describes one: it owns the screen's
// tray selection, may publish the colours icons should use, and hears the icons' dock requests.
class FakeTray
{
public:
    // colours: the normal, error, warning and success colours as 16-bit red, green and blue.
    explicit FakeTray (std::optional<std::array<unsigned long, 12>> colours)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        opcode = XInternAtom (display, "_NET_SYSTEM_TRAY_OPCODE", False);
        if (colours.has_value())
        {
            long values[12];
            for (size_t i = 0; i < 12; ++i)
                values[i] = (long) (*colours)[i];
            XChangeProperty (display, window, XInternAtom (display, "_NET_SYSTEM_TRAY_COLORS", False), XA_CARDINAL, 32,
                             PropModeReplace, reinterpret_cast<unsigned char*> (values), 12);
        }
        XSetSelectionOwner (display, XInternAtom (display, "_NET_SYSTEM_TRAY_S0", False), window, CurrentTime);
        XSync (display, False);
    }

    ~FakeTray()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    struct DockRequest
    {
        unsigned long window;
        unsigned int width, height;
    };

    // The dock requests received so far, each with its window's size as the tray finds it.
    std::vector<DockRequest> takeDockRequests()
    {
        std::vector<DockRequest> requests;
        XSync (display, False);
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type != ClientMessage || event.xclient.message_type != opcode || event.xclient.data.l[1] != 0)
                continue;
            const auto icon = (Window) event.xclient.data.l[2];
            Window root = 0;
            int x = 0, y = 0;
            unsigned int w = 0, h = 0, border = 0, depth = 0;
            if (XGetGeometry (display, icon, &root, &x, &y, &w, &h, &border, &depth) != 0)
                requests.push_back ({ (unsigned long) icon, w, h });
        }
        return requests;
    }

private:
    Display* display = nullptr;
    Window window = 0;
    Atom opcode = 0;
};

std::array<unsigned long, 12> coloursWithNormal (juce::Colour normal)
{
    const auto wide = [] (juce::uint8 v) { return (unsigned long) v * 257; };
    return { wide (normal.getRed()), wide (normal.getGreen()), wide (normal.getBlue()), 0xffff, 0, 0, 0xffff, 0xffff, 0, 0, 0xffff, 0 };
}

// The application's status icon artwork, as the mixer document gives it.
juce::Image statusIcon()
{
    juce::Image image (juce::Image::ARGB, 1024, 1024, true);
    if (auto drawable = juce::Drawable::createFromImageData (BinaryData::status_icon_svg, (size_t) BinaryData::status_icon_svgSize))
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    return image;
}

// The colour of the icon's picture at its centre.
juce::Colour centreOf (VelmorSystemTrayIconComponent& component)
{
    const auto& picture = itemOf (component).getButton().getPicture();
    return picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2);
}

// A panel of the tray's colour along the screen's top edge, its icons the given size.
juce::File tint2Config (const juce::File& folder, juce::Colour panel, int iconSize)
{
    const auto file = folder.getChildFile ("tint2rc");
    file.replaceWithText ("rounded = 0\nborder_width = 0\nbackground_color = #" + panel.toDisplayString (false) + " 100\n"
                          + "border_color = #000000 0\n\n"
                          + "panel_items = S\npanel_size = 100% " + juce::String (iconSize + 12) + "\n"
                          + "panel_margin = 0 0\npanel_padding = 0 0 0\npanel_position = top left horizontal\n"
                          + "panel_background_id = 1\nwm_menu = 0\npanel_dock = 0\nstrut_policy = none\n"
                          + "systray_padding = 4 0 4\nsystray_background_id = 0\nsystray_sort = ascending\n"
                          + "systray_icon_size = " + juce::String (iconSize) + "\nsystray_icon_asb = 100 0 0\n");
    return file;
}
} // namespace

using StatusItemInATray = TrayDisplay;

TEST_F (StatusItemInATray, TheIconAsksToDockOnceWithItsWindowAlreadyAtTheIconSize)
{
    FakeTray tray (std::nullopt);
    VelmorSystemTrayIconComponent component;
    component.setIconImage (shelltest::discPicture (juce::Colours::orange));
    auto& window = itemOf (component).getButton().getWindow();

    std::vector<FakeTray::DockRequest> requests;
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&]
                                                    {
                                                        for (const auto& r : tray.takeDockRequests())
                                                            requests.push_back (r);
                                                        return ! requests.empty();
                                                    }));
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].window, window.getWindowId());
    EXPECT_EQ (requests[0].width, 20u);
    EXPECT_EQ (requests[0].height, 20u);

    // A new colour or a new picture redraws the icon; it does not ask to dock again. Whatever the
    // icon sent has reached the tray once both have been through the server.
    component.updateIconColour();
    component.setIconImage (shelltest::discPicture (juce::Colours::orange));
    window.sync();
    EXPECT_TRUE (tray.takeDockRequests().empty());
}

TEST_F (StatusItemInATray, TheTemplateTakesTheTraysColourElseFollowsTheColourMode)
{
    PluginHostApp app;
    struct Case
    {
        const char* name;
        std::optional<juce::Colour> trayColour;
        bool darkMode;
        juce::Colour expected;
    };
    const Case cases[] = {
        { "dark tray", juce::Colour (0xffeeeeec), false, juce::Colour (0xffeeeeec) },
        { "light tray", juce::Colour (0xff2e3436), true, juce::Colour (0xff2e3436) },
        { "no colours, dark mode", std::nullopt, true, juce::Colours::white },
        { "no colours, light mode", std::nullopt, false, juce::Colours::black },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeTray tray (c.trayColour.has_value() ? std::optional (coloursWithNormal (*c.trayColour)) : std::nullopt);
        app.isDarkMode = c.darkMode;

        VelmorSystemTrayIconComponent component;
        component.setIconImage (shelltest::discPicture (juce::Colours::orange));
        EXPECT_EQ (centreOf (component), c.expected);
        // The shape keeps the picture's alpha: outside the disc the icon is clear.
        EXPECT_EQ (itemOf (component).getButton().getPicture().getPixelAt (0, 0).getAlpha(), 0);
    }

    // Without tray colours the item follows a change of mode when told.
    FakeTray tray (std::nullopt);
    VelmorSystemTrayIconComponent component;
    app.isDarkMode = false;
    component.setIconImage (shelltest::discPicture (juce::Colours::orange));
    EXPECT_EQ (centreOf (component), juce::Colours::black);
    app.isDarkMode = true;
    component.updateIconColour();
    EXPECT_EQ (centreOf (component), juce::Colours::white);
}

// A tray that gives no colour: the icon contrasts with the tray's background behind it where that
// can be read, whatever the mode; the tray's own colour still comes first.
TEST (StatusItemTemplateColour, ContrastsWithTheBackgroundWhereTheTrayGivesNoColour)
{
    struct Case
    {
        const char* name;
        std::optional<juce::Colour> trayColour, background;
        bool darkMode;
        juce::Colour expected;
    };
    const auto none = std::optional<juce::Colour>();
    const Case cases[] = {
        { "dark panel, light mode", none, juce::Colour (0xff2b2e33), false, juce::Colours::white },
        { "light panel, dark mode", none, juce::Colour (0xffe4e6e8), true, juce::Colours::black },
        { "dark panel, dark mode", none, juce::Colour (0xff000000), true, juce::Colours::white },
        { "mid grey just below half", none, juce::Colour (0xff777777), false, juce::Colours::white },
        { "saturated green reads light", none, juce::Colour (0xff00c000), true, juce::Colours::black },
        { "tray colour over a dark panel", juce::Colour (0xff2e3436), juce::Colour (0xff101010), false, juce::Colour (0xff2e3436) },
        { "nothing read, light mode", none, none, false, juce::Colours::black },
        { "nothing read, dark mode", none, none, true, juce::Colours::white },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (StatusItemContainer::templateColour (c.trayColour, c.background, c.darkMode), c.expected);
    }
}

// Where no tray runs, the item shows nothing; a tray that starts later takes the icon in, and when
// it ends the icon goes with it until the next tray starts.
TEST_F (StatusItemInATray, WithoutATrayNothingShowsAndATrayThatComesLaterTakesTheIcon)
{
    if (! installed ("tint2") || ! installed ("trayer"))
        GTEST_SKIP() << "needs tint2 and trayer (scripts/install-deps.sh)";
    pravel::test::TemporaryFolder folder;

    RecordingItem component;
    component.setIconImage (shelltest::discPicture (juce::Colours::orange));
    auto& window = itemOf (component).getButton().getWindow();
    ASSERT_TRUE (window.isConnected());
    pravel::test::runMessageLoopFor (100);
    EXPECT_EQ (window.getWindowId(), 0u);
    EXPECT_TRUE (viewableWindows().empty());

    startWindowManager();
    startTray ({ "tint2", "-c", tint2Config (folder.get(), juce::Colour (0xff2b2e33), 24).getFullPathName().toStdString() });
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! shownArea (window.getWindowId()).isEmpty(); }, 10000));
    const auto first = window.getWindowId();

    // The tray ends: its icons return to the screen's root, where the icon must not stay.
    stopTray();
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return window.getWindowId() == 0; }, 10000));
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return viewableWindows().empty(); }, 10000))
        << (viewableWindows().empty() ? juce::String() : viewableWindows()[0].toString());

    startTray ({ "trayer", "--edge", "top", "--align", "left", "--height", "32", "--widthtype", "request", "--SetDockType", "false",
                 "--SetPartialStrut", "false", "--transparent", "false" });
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! shownArea (window.getWindowId()).isEmpty(); }, 10000));
    EXPECT_NE (window.getWindowId(), first);
}

namespace
{
struct DockCase
{
    const char* name;
    float scale;
    bool darkMode;
    juce::Colour panel; // the tray's background
    int trayIconSize;   // tint2: the icon size it is set to; trayer: its height
    juce::Point<int> expectedSize; // the icon's size in the tray
    juce::Colour ink; // the colour the screen shows the picture in (these trays give no colour)
    bool render = true; // the display server has the X Render extension
};

// How far two colours are apart, the largest of their channels' differences.
int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

// Relative luminance (Rec. 709 weights), 0 to 1.
float luminance (juce::Colour c)
{
    return (0.2126f * (float) c.getRed() + 0.7152f * (float) c.getGreen() + 0.0722f * (float) c.getBlue()) / 255.0f;
}
} // namespace

// The icon in a real tray: it docks at the tray's icon size, the screen shows its picture in the
// template colour over the tray's own background, and a click on it reaches the owner.
class StatusItemInARealTray : public TrayDisplay
{
protected:
    void dockClickAndHover (const DockCase& c, const std::function<void()>& startHost, const juce::String& host)
    {
        SCOPED_TRACE (c.name);
        if (c.render != render)
            startDisplay (c.render);
        PluginHostApp app;
        app.isDarkMode = c.darkMode;
        juce::Desktop::getInstance().setGlobalScaleFactor (c.scale);
        startHost();

        RecordingItem component;
        component.setIconImage (statusIcon());
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        auto& button = itemOf (component).getButton();
        auto& window = button.getWindow();
        const auto ink = c.ink;
        ASSERT_GT (std::abs (luminance (ink) - luminance (c.panel)), 0.4f) << "the case's ink should contrast with its tray";

        // Docked, drawn, and at its size in the tray: the tray may size it in steps.
        juce::Rectangle<int> area;
        int inked = 0;
        const bool shown = pravel::test::runMessageLoopUntil (
            [&]
            {
                // The item has heard of the tray's last change once its own size agrees.
                area = shownArea (window.getWindowId());
                if (area.getWidth() != c.expectedSize.x || area.getHeight() != c.expectedSize.y || ! window.isDocked()
                    || window.getWidth() != area.getWidth() || window.getHeight() != area.getHeight())
                    return false;
                const auto picture = screenshot (area);
                inked = 0;
                for (int y = 0; y < picture.getHeight(); ++y)
                    for (int x = 0; x < picture.getWidth(); ++x)
                        inked += distance (picture.getPixelAt (x, y), ink) < 40 ? 1 : 0;
                return inked * 20 > area.getWidth() * area.getHeight();
            },
            10000);
        EXPECT_TRUE (shown) << "shown at " << area.toString() << " with " << inked << " pixels of ink";
        // Whatever the mode, the picture stands out from the tray.
        {
            const auto picture = screenshot (area);
            int standingOut = 0;
            for (int y = 0; y < picture.getHeight(); ++y)
                for (int x = 0; x < picture.getWidth(); ++x)
                    standingOut += std::abs (luminance (picture.getPixelAt (x, y)) - luminance (c.panel)) > 0.4f ? 1 : 0;
            EXPECT_GT (standingOut * 20, area.getWidth() * area.getHeight());
        }
        EXPECT_TRUE (window.isDocked());
        EXPECT_EQ (window.getWidth(), c.expectedSize.x);
        EXPECT_EQ (window.getHeight(), c.expectedSize.y);

        // What the user sees: the tray around the icon, four times as large.
        const auto around = area.expanded (8).getIntersection ({ 0, 0, 1280, 1024 });
        const auto picture = screenshot (around);
        // Clear around the artwork: the tray's background shows in the icon's corners.
        EXPECT_LT (distance (screenshot (area).getPixelAt (0, 0), c.panel), 24);
        shelltest::writeArtifact (picture.rescaled (picture.getWidth() * 4, picture.getHeight() * 4, juce::Graphics::lowResamplingQuality),
                                  "status_item_in_" + host + "_" + juce::String (juce::roundToInt (c.scale * 100)) + (c.darkMode ? "_dark" : "_light")
                                      + (luminance (c.panel) < 0.5f ? "_on_dark" : "_on_light") + (c.render ? "" : "_without_render") + ".png");

        // A left click, then a right one: the owner hears each press and release at once.
        const auto centre = area.getCentre();
        click (centre, 1);
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return component.heard.size() >= 2; }, 5000));
        EXPECT_EQ (component.heard[0].first, "down");
        EXPECT_TRUE (component.heard[0].second.isLeftButtonDown());
        EXPECT_EQ (component.heard[1].first, "up");
        click (centre, 3);
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return component.heard.size() >= 4; }, 5000));
        EXPECT_TRUE (component.heard[2].second.isRightButtonDown());
        EXPECT_EQ (component.heard[3].first, "up");

        // The pointer rests on the icon: the tool tip shows, and goes when the pointer leaves.
        XTestFakeMotionEvent (display, 0, centre.x + 1, centre.y, CurrentTime);
        XSync (display, False);
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return button.getShownTip() != nullptr; }, 5000));
        EXPECT_EQ (button.getTooltip(), "PRAVEL");
        XTestFakeMotionEvent (display, 0, 1000, 1000, CurrentTime);
        XSync (display, False);
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return button.getShownTip() == nullptr; }, 5000));

        // Idle, the icon draws nothing.
        const int draws = window.getDrawCount();
        pravel::test::runMessageLoopFor (300);
        EXPECT_EQ (window.getDrawCount(), draws);
        stopTray();
    }

    pravel::test::TemporaryFolder folder;
};

TEST_F (StatusItemInARealTray, Tint2DocksItAtItsIconSize)
{
    if (! installed ("tint2") || ! installed ("openbox"))
        GTEST_SKIP() << "needs tint2 and openbox (scripts/install-deps.sh)";
    startWindowManager();
    const DockCase cases[] = {
        { "100 %, light", 1.0f, false, juce::Colour (0xffe4e6e8), 24, { 24, 24 }, juce::Colours::black },
        { "200 %, dark", 2.0f, true, juce::Colour (0xff2b2e33), 48, { 48, 48 }, juce::Colours::white },
        // tint2's own panel is dark whatever the application's mode.
        { "100 %, light mode on a dark panel", 1.0f, false, juce::Colour (0xff2b2e33), 24, { 24, 24 }, juce::Colours::white },
        { "100 %, dark mode on a light panel", 1.0f, true, juce::Colour (0xffe4e6e8), 24, { 24, 24 }, juce::Colours::black },
    };
    for (const auto& c : cases)
        dockClickAndHover (
            c, [&] { startTray ({ "tint2", "-c", tint2Config (folder.get(), c.panel, c.trayIconSize).getFullPathName().toStdString() }); },
            "tint2");
}

TEST_F (StatusItemInARealTray, TrayerDocksItAtItsIconSize)
{
    if (! installed ("trayer"))
        GTEST_SKIP() << "needs trayer (scripts/install-deps.sh)";
    // trayer gives the icon its own width (the item's 20 points) and the panel's height inside its border.
    const DockCase cases[] = {
        { "100 %, dark", 1.0f, true, juce::Colour (0xff2b2e33), 28, { 20, 26 }, juce::Colours::white },
        { "200 %, light", 2.0f, false, juce::Colour (0xffe4e6e8), 48, { 40, 46 }, juce::Colours::black },
        { "100 %, light mode on a dark panel", 1.0f, false, juce::Colour (0xff2b2e33), 28, { 20, 26 }, juce::Colours::white },
        // Without X Render (and without a tray visual of 32 bits) the icon blends its picture itself.
        { "100 %, dark, without X Render", 1.0f, true, juce::Colour (0xff2b2e33), 28, { 20, 26 }, juce::Colours::white, false },
    };
    for (const auto& c : cases)
        dockClickAndHover (c,
                           [&]
                           {
                               startTray ({ "trayer", "--edge", "top", "--align", "left", "--height", std::to_string (c.trayIconSize),
                                            "--widthtype", "request", "--SetDockType", "false", "--SetPartialStrut", "false",
                                            "--transparent", "true", "--alpha", "0", "--tint",
                                            "0x" + c.panel.toDisplayString (false).toStdString() });
                           },
                           "trayer");
}

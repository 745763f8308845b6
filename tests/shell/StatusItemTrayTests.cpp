// The status item in a desktop's system tray: a small tray owner on the virtual display takes the
// icon's dock request and gives the tray's colours. Every program that opens the display meanwhile
// would dock into it and read its colours, so these tests run alone.
#include "ShellTestSupport.h"
#include "TestSupport.h"

#include "shell/HostStartup.h"
#include "shell/VelmorSystemTrayIconComponent.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

// Last: the X headers define short macros (None, Bool, Status) that the framework uses as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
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
        const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
        XSetSelectionOwner (display, XInternAtom (display, name.c_str(), False), window, CurrentTime);
        XSync (display, False);
    }

    ~FakeTray()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    bool isRunning() const { return display != nullptr; }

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

juce::Image disc()
{
    return shelltest::discPicture (juce::Colours::orange);
}

ButtonBasedStatusItem& itemOf (VelmorSystemTrayIconComponent& component)
{
    auto* item = shelltest::statusItemOf (component);
    EXPECT_NE (item, nullptr);
    return *item;
}

// The colour of the icon's picture at its centre.
juce::Colour centreOf (VelmorSystemTrayIconComponent& component)
{
    const auto& picture = itemOf (component).getButton().getPicture();
    return picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2);
}
} // namespace

TEST (StatusItemInATray, TheIconAsksToDockWithItsWindowAlreadyAtTheIconSize)
{
    FakeTray tray (std::nullopt);
    if (! tray.isRunning())
        GTEST_SKIP() << "needs a display (xvfb-run)";

    VelmorSystemTrayIconComponent component;
    component.setIconImage (disc());
    auto& button = itemOf (component).getButton();
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));

    std::vector<FakeTray::DockRequest> requests;
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&]
                                                    {
                                                        for (const auto& r : tray.takeDockRequests())
                                                            requests.push_back (r);
                                                        return ! requests.empty();
                                                    }));
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].window, (unsigned long) (juce::pointer_sized_uint) button.getWindowHandle());
    EXPECT_EQ (requests[0].width, 20u);
    EXPECT_EQ (requests[0].height, 20u);

    // A new colour or a new picture repaints the docked icon; it does not ask to dock again.
    component.updateIconColour();
    component.setIconImage (disc());
    pravel::test::runMessageLoopFor (50);
    EXPECT_TRUE (tray.takeDockRequests().empty());
}

TEST (StatusItemInATray, TheTemplateTakesTheTraysColourElseFollowsTheColourMode)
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
    juce::Image sheet (juce::Image::ARGB, 4 * 28, 28, true);
    int column = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeTray tray (c.trayColour.has_value() ? std::optional (coloursWithNormal (*c.trayColour)) : std::nullopt);
        if (! tray.isRunning())
            GTEST_SKIP() << "needs a display (xvfb-run)";
        app.isDarkMode = c.darkMode;

        VelmorSystemTrayIconComponent component;
        component.setIconImage (disc());
        EXPECT_EQ (centreOf (component), c.expected);
        // The shape keeps the picture's alpha: outside the disc the icon is clear.
        EXPECT_EQ (itemOf (component).getButton().getPicture().getPixelAt (0, 0).getAlpha(), 0);

        // What the tray shows, on a tray of the opposite brightness.
        juce::Graphics g (sheet);
        g.setColour (c.expected.getPerceivedBrightness() > 0.5f ? juce::Colour (0xff2b2e33) : juce::Colour (0xffe4e6e8));
        g.fillRect (column * 28, 0, 28, 28);
        g.drawImageAt (shelltest::snapshot (itemOf (component).getButton(), juce::Colours::transparentBlack), column * 28 + 4, 4);
        ++column;
    }
    shelltest::writeArtifact (sheet.rescaled (sheet.getWidth() * 4, sheet.getHeight() * 4, juce::Graphics::lowResamplingQuality),
                              "status_item_in_trays.png");

    // Without tray colours the item follows a change of mode when told.
    FakeTray tray (std::nullopt);
    VelmorSystemTrayIconComponent component;
    app.isDarkMode = false;
    component.setIconImage (disc());
    EXPECT_EQ (centreOf (component), juce::Colours::black);
    app.isDarkMode = true;
    component.updateIconColour();
    EXPECT_EQ (centreOf (component), juce::Colours::white);
}

// The device drop-down's item views, shown in a real popup menu on the virtual display.
#include "devices/CustomComboBoxItem.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A host app with a main window supplies the application scale and dark mode that the views read,
// and a 200×20 combo box supplies their font.
class MenuItemView : public ::testing::Test
{
protected:
    MenuItemView()
    {
        app = std::make_unique<PluginHostApp>();
        app->mainWindow = std::make_unique<MainHostWindow>();
        box.setBounds (0, 0, 200, 20);
    }

    ~MenuItemView() override
    {
        // Open menus are dismissed and their windows given time to go before the app that owns the
        // main window is destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        pravel::test::runMessageLoopFor (20);
        app.reset();
    }

    // percent is the scale as a percentage: 150 means one and a half times the base size.
    void setScale (float percent) { app->mainWindow->graphHolder->applicationScale = percent; }

    // Each item gets a CustomComboBoxItem bound to the fixture's box; the item's customComponent
    // holds the new view by reference count.
    juce::PopupMenu::Item item (const juce::String& text, int id, bool enabled = true, bool ticked = false)
    {
        juce::PopupMenu::Item i (text);
        i.itemID = id;
        i.isEnabled = enabled;
        i.isTicked = ticked;
        i.customComponent = new CustomComboBoxItem (text, &box);
        return i;
    }

    // A device item whose "Stereo" group holds two pairs, the second one chosen when `chosen`.
    juce::PopupMenu::Item deviceItem (const juce::String& name, int firstId, bool chosen)
    {
        juce::PopupMenu pairs;
        pairs.addItem (item ("Output 1 + 2", firstId));
        pairs.addItem (item ("Output 3 + 4", firstId + 1, true, chosen));
        juce::PopupMenu::Item stereo ("Stereo");
        // The group's view is a channel-format header for two channels, like the header in the
        // size test.
        stereo.customComponent = new CustomComboBoxItem ("Stereo", &box, true, 2);
        // subMenu takes a copy of the pairs menu.
        stereo.subMenu = std::make_unique<juce::PopupMenu> (pairs);
        juce::PopupMenu groups;
        groups.addItem (std::move (stereo));

        juce::PopupMenu::Item device (name);
        device.customComponent = new CustomComboBoxItem (name, &box);
        device.subMenu = std::make_unique<juce::PopupMenu> (groups);
        return device;
    }

    // Shows the menu and returns the views of its top level, in menu order.
    std::vector<CustomComboBoxItem*> show (juce::PopupMenu& menu)
    {
        // The menu is shown asynchronously, so its views exist only after the message loop runs.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 40, 40, 10, 10 }));

        std::vector<CustomComboBoxItem*> views;
        // Walks each desktop window's component tree depth-first and keeps the item views that are
        // showing, in child order.
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
        {
            if (auto* view = dynamic_cast<CustomComboBoxItem*> (&c); view != nullptr && view->isShowing())
                views.push_back (view);
            for (auto* child : c.getChildren())
                collect (*child);
        };
        // The list is rebuilt from scratch on every turn until there is one showing view per
        // top-level item. The wait's result is not checked; callers check the size instead.
        pravel::test::runMessageLoopUntil ([&]
                                           {
                                               views.clear();
                                               for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                                                   collect (*juce::Desktop::getInstance().getComponent (i));
                                               return views.size() == (size_t) menu.getNumItems();
                                           });
        return views;
    }

    static juce::Image picture (juce::Component& c)
    {
        // Snapshot of the view with its children at scale 1, so one pixel per unit.
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    // Highest alpha in the area; 0 means nothing was painted there.
    static int strongestAlpha (const juce::Image& image, juce::Rectangle<int> area)
    {
        int strongest = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                strongest = std::max (strongest, (int) image.getPixelAt (x, y).getAlpha());
        return strongest;
    }

    // The tick's place: the left of the item, as wide as the text may be high.
    static juce::Rectangle<int> iconArea (const juce::Component& c)
    {
        // For a 200×20 view: reduced(1) gives 198×18, then min(5, 10) = 5 is taken from each side
        // to give 188×18, and the left strip is 18/1.3 ≈ 13.85, rounded to 14 wide.
        auto r = c.getLocalBounds().reduced (1);
        r.reduce (std::min (5, c.getWidth() / 20), 0);
        return r.removeFromLeft (juce::roundToInt (r.getHeight() / 1.3f));
    }

    std::unique_ptr<PluginHostApp> app;
    juce::ComboBox box;
};
} // namespace

TEST_F (MenuItemView, IdealSizeFollowsTheBoxFontAndTheApplicationScale)
{
    CustomComboBoxItem view ("Built-in Output", &box);
    // The expected heights below are two and three times this font height: at 100% the ideal
    // height is twice the font, and it grows with the scale.
    const auto fontHeight = juce::LookAndFeel::getDefaultLookAndFeel().getComboBoxFont (box).getHeight();

    int width100 = 0, height100 = 0, width150 = 0, height150 = 0;
    view.getIdealSize (width100, height100);
    setScale (150.0f);
    view.getIdealSize (width150, height150);

    EXPECT_EQ (height100, juce::roundToInt (2.0f * fontHeight));
    EXPECT_EQ (height150, juce::roundToInt (3.0f * fontHeight));
    EXPECT_GT (width100, 0);
    // The width grows by the same 1.5 factor, within a pixel of rounding.
    EXPECT_NEAR (width150, width100 * 1.5, 1.0);

    // The four-argument constructor marks a header with its channel count; the two-argument one
    // leaves it a plain item with -1.
    CustomComboBoxItem header ("Stereo", &box, true, 2);
    EXPECT_TRUE (header.isChannelFormatHeader);
    EXPECT_EQ (header.multiChannel, 2);
    EXPECT_FALSE (view.isChannelFormatHeader);
    EXPECT_EQ (view.multiChannel, -1);
}

TEST_F (MenuItemView, AChosenChannelTicksItsDeviceTwoLevelsUpAndDisabledItemsFade)
{
    juce::PopupMenu menu;
    // Interface has its second pair ticked, Speakers has no pair ticked, and Output 6 is disabled.
    menu.addItem (deviceItem ("Interface", 10, true));
    menu.addItem (deviceItem ("Speakers", 20, false));
    menu.addItem (item ("Output 5", 30));
    menu.addItem (item ("Output 6", 31, false));

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        app->isDarkMode = dark;
        // The same menu is shown again on each pass.
        const auto views = show (menu);
        ASSERT_EQ (views.size(), 4u);

        const auto chosen = picture (*views[0]);
        const auto other = picture (*views[1]);
        // The tick rises from the pair through the Stereo group to the device: Interface paints in
        // its icon area, while Speakers leaves it empty.
        EXPECT_GT (strongestAlpha (chosen, iconArea (*views[0])), 0);
        EXPECT_EQ (strongestAlpha (other, iconArea (*views[1])), 0);

        // Text in the mode's colour, disabled items at half its alpha.
        const auto enabled = picture (*views[2]);
        const auto disabled = picture (*views[3]);
        // Expected text alpha: 0xff in light mode, 0x99 in dark mode.
        const int full = dark ? 0x99 : 0xff;
        EXPECT_EQ (strongestAlpha (enabled, enabled.getBounds()), full);
        // Half of full: in dark mode 0x99 / 2 = 76.5, so 76 or 77 pass.
        EXPECT_NEAR (strongestAlpha (disabled, disabled.getBounds()), full / 2.0, 1.0);
        bool sawText = false;
        // The first pixel at the mode's full alpha is taken as text: bright in dark mode, dark in
        // light mode.
        for (int y = 0; y < enabled.getHeight() && ! sawText; ++y)
            for (int x = 0; x < enabled.getWidth() && ! sawText; ++x)
                if (const auto p = enabled.getPixelAt (x, y); p.getAlpha() == full)
                {
                    sawText = true;
                    EXPECT_EQ (p.getBrightness() > 0.5f, dark);
                }
        EXPECT_TRUE (sawText);

        // Highlighting a disabled item paints no highlight.
        views[3]->setHighlighted (true);
        const auto highlighted = picture (*views[3]);
        // The corner pixel stays transparent when no highlight is painted.
        EXPECT_EQ (highlighted.getPixelAt (2, 2).getAlpha(), 0);

        // Light pass only: writes a picture of the whole menu window to the artifact folder.
        if (! dark)
        {
            const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
            ASSERT_TRUE (folder.createDirectory());
            auto* window = views[0]->getTopLevelComponent();
            juce::PNGImageFormat png;
            juce::FileOutputStream stream (folder.getChildFile ("device_menu_items.png"));
            // FileOutputStream appends to an existing file, so it is rewound and truncated to
            // overwrite it instead.
            stream.setPosition (0);
            stream.truncate();
            ASSERT_TRUE (png.writeImageToStream (picture (*window), stream));
        }

        // Dismissed before the next pass shows the menu again.
        juce::PopupMenu::dismissAllActiveMenus();
        pravel::test::runMessageLoopFor (20);
    }
}

TEST_F (MenuItemView, GroupItemsShowTheirWholeTextClearOfTheArrow)
{
    // A device's sub-menu as an input strip shows it: the "Mono" and "Stereo" groups.
    const auto group = [this] (const juce::String& text, MultiChannel layout, int firstId)
    {
        juce::PopupMenu channels;
        channels.addItem (item ("Input 1", firstId));
        juce::PopupMenu::Item i (text);
        i.customComponent = new CustomComboBoxItem (text, &box, true, layout);
        i.subMenu = std::make_unique<juce::PopupMenu> (channels);
        return i;
    };
    juce::PopupMenu menu;
    // MultiChannel 1 and 2 are given as the layouts of the Mono and Stereo groups.
    menu.addItem (group ("Mono", 1, 10));
    menu.addItem (group ("Stereo", 2, 20));

    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    for (const float percent : { 100.0f, 150.0f, 200.0f })
    {
        SCOPED_TRACE (percent);
        setScale (percent);
        const auto views = show (menu);
        ASSERT_EQ (views.size(), 2u);
        for (auto* view : views)
        {
            SCOPED_TRACE (view->text);
            const auto image = picture (*view);
            // Columns with ink, from the left: the text, then the arrow at the right end.
            std::vector<bool> inked ((size_t) image.getWidth(), false);
            for (int x = 0; x < image.getWidth(); ++x)
                for (int y = 1; y < image.getHeight() - 1; ++y)
                    inked[(size_t) x] = inked[(size_t) x] || image.getPixelAt (x, y).getAlpha() > 0x40;
            // Scans from the right past blank columns to the arrow's right edge, then leftwards to
            // the arrow's first column.
            int arrowStart = image.getWidth() - 1;
            while (arrowStart > 0 && ! inked[(size_t) arrowStart])
                --arrowStart;
            while (arrowStart > 0 && inked[(size_t) arrowStart - 1])
                --arrowStart;
            // For example, with ink in columns 4–60 and 180–188 of a 200-wide image, arrowStart is
            // 180, textEnd is 60 and textStart is 4. That gives a gap of 119 and a text width of
            // 57.
            int textEnd = arrowStart - 1;
            while (textEnd > 0 && ! inked[(size_t) textEnd])
                --textEnd;
            int textStart = 0;
            while (textStart < textEnd && ! inked[(size_t) textStart])
                ++textStart;

            // Clear of the arrow, and as wide as the text is in the item's font (not squeezed).
            EXPECT_GE (arrowStart - textEnd - 1, 3) << "text ends at " << textEnd << ", arrow starts at " << arrowStart;
            auto font = juce::LookAndFeel::getDefaultLookAndFeel().getComboBoxFont (box);
            // The font is scaled like the view; at 150%, a 15-pixel font becomes 22.5 pixels.
            font.setHeight (font.getHeight() * percent / 100.0f);
            // The inked span must be at least 90% of the string's measured width.
            EXPECT_GE (textEnd - textStart + 1, (int) (0.9f * font.getStringWidthFloat (view->text)));
        }
        juce::PNGImageFormat png;
        juce::FileOutputStream stream (folder.getChildFile ("device_group_items_" + juce::String ((int) percent) + ".png"));
        stream.setPosition (0);
        stream.truncate();
        EXPECT_TRUE (png.writeImageToStream (picture (*views[0]->getTopLevelComponent()), stream));

        juce::PopupMenu::dismissAllActiveMenus();
        pravel::test::runMessageLoopFor (20);
    }
}

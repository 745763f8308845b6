// The toolbar: the stored colour mode, following the desktop through XSETTINGS, the order of the
// dark-mode notifications, the scale menu, the layout, the pin, and pictures in both modes.
#include "WidgetTestSupport.h"
#include "XSettingsOwner.h"

#include "shell/ToolbarComponent.h"

#include <BinaryData.h>

using namespace shelltest;
using pravel::test::runMessageLoopFor;
using pravel::test::runMessageLoopUntil;

namespace
{
// Records the order of the notifications it takes part in.
struct Recorder : DarkModeInternalListener
{
    // The log is held by reference and must outlive the recorder.
    Recorder (std::vector<juce::String>& l, juce::String n) : log (l), name (std::move (n)) {}
    void darkModeInternalChanged (bool dark) override
    {
        log.push_back (name + (dark ? ":dark" : ":light"));
        // Runs inside the notification, so a test can change the listener list partway through a
        // pass.
        if (during)
            during();
    }
    std::vector<juce::String>& log;
    juce::String name;
    std::function<void()> during;
};

// Counts notifications and keeps the last mode heard.
struct Counter : DarkModeInternalListener
{
    void darkModeInternalChanged (bool dark) override
    {
        ++calls;
        last = dark;
    }
    int calls = 0;
    bool last = false;
};

class Toolbar : public WidgetSession
{
protected:
    // A toolbar as the document builds it, after its first (posted) notification.
    std::unique_ptr<ToolbarComponent> makeToolbar()
    {
        // It stands in for the document's own, which would follow the desktop too.
        document().toolbarComponent.reset();
        // The toolbar's first notification is posted rather than sent at once. This listener is
        // added before construction so the loop can wait until it has been delivered.
        Counter first;
        app->darkModeListeners.add (&first);
        auto toolbar = std::make_unique<ToolbarComponent> (document());
        // The bounds the toolbar lays out from.
        toolbar->baseBounds = { 268, 40, 25, 457 };
        // An EXPECT rather than an ASSERT, so a timeout still returns the toolbar.
        EXPECT_TRUE (runMessageLoopUntil ([&first] { return first.calls > 0; }));
        // Removed before the stack listener goes out of scope, since the list holds only its
        // address.
        app->darkModeListeners.remove (&first);
        return toolbar;
    }

    // Waits until the desktop reports the theme published on the virtual display.
    static bool publishTheme (const char* themeName, bool dark)
    {
        XSettingsOwner::get().publishThemeName (themeName);
        // Polls the desktop's mode, nudging the settings owner on each miss until the published
        // theme takes effect or the wait gives up.
        return runMessageLoopUntil ([dark]
        {
            if (juce::Desktop::getInstance().isDarkModeActive() == dark)
                return true;
            XSettingsOwner::get().nudge();
            return false;
        });
    }

    void TearDown() override
    {
        // Leaves the desktop light for the next test, but only when a settings owner is there to
        // publish.
        if (XSettingsOwner::get().isRunning())
            publishTheme ("Adwaita", false);
    }
};

std::vector<int> tickedItems (juce::ComboBox& box)
{
    std::vector<int> ticked;
    // Walks the root menu's top-level items only, returning ticked IDs in menu order.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        if (it.getItem().isTicked)
            ticked.push_back (it.getItem().itemID);
    return ticked;
}
} // namespace

TEST_F (Toolbar, StoredModeIsAppliedAndWrittenBack)
{
    ASSERT_TRUE (XSettingsOwner::get().isRunning()) << "no settings owner on the display";
    // The desktop is made dark first, so any light result must come from the stored mode.
    ASSERT_TRUE (publishTheme ("Adwaita-dark", true));

    struct Case
    {
        const char* stored; // null: no key
        // The expected combo box ID after the toolbar reads the setting.
        int selected;
        bool dark;
        // The value the setting holds after the toolbar is destroyed.
        int writtenBack;
    };
    // The desktop is dark throughout; only "Follow System" (also the default) takes it.
    const Case cases[] = { { nullptr, 3, true, 3 }, { "1", 1, true, 1 }, { "2", 2, false, 2 }, { "7", 0, false, 0 }, { "3", 3, true, 3 } };
    for (const auto& c : cases)
    {
        // A missing key exercises the default: it selects 3 and follows the dark desktop. The
        // stored "7" falls back to 0, with light mode and 0 written back.
        if (c.stored == nullptr)
            settings().removeValue ("darkMode");
        else
            settings().setValue ("darkMode", c.stored);

        // The toolbar reads the stored mode while it is being built.
        auto toolbar = makeToolbar();
        EXPECT_EQ (toolbar->darkModeComboBox.getSelectedId(), c.selected) << c.stored;
        EXPECT_EQ (toolbar->isDarkMode, c.dark) << c.stored;
        EXPECT_EQ (app->isDarkMode, c.dark) << c.stored;
        EXPECT_EQ (lookAndFeel().isDarkMode, c.dark) << c.stored;
        // The picture set for the expected mode; the pin and hot-keys images must come from it.
        const auto& images = c.dark ? toolbar->darkImages : toolbar->lightImages;
        EXPECT_TRUE (samePicture (toolbar->pinButton.getNormalImage(), images.pin.get())) << c.stored;
        EXPECT_TRUE (samePicture (toolbar->hotKeysButton.getOverImage(), images.over[2].get())) << c.stored;
        // Destroying the toolbar writes the mode back, which is why the setting is read only after
        // this.
        toolbar.reset();
        // The default of -1 tells a missing key apart from a written 0.
        EXPECT_EQ (settings().getIntValue ("darkMode", -1), c.writtenBack) << c.stored;
    }
}

TEST_F (Toolbar, FollowsTheDesktopOnlyInFollowSystem)
{
    ASSERT_TRUE (XSettingsOwner::get().isRunning()) << "no settings owner on the display";
    // Mode 3 follows the desktop, mode 1 is fixed dark and mode 2 is fixed light.
    for (const int mode : { 3, 1, 2 })
    {
        // Each round starts from a light desktop.
        ASSERT_TRUE (publishTheme ("Adwaita", false));
        settings().setValue ("darkMode", mode);
        auto toolbar = makeToolbar();
        // Added after the toolbar's first notification, so it counts only what the desktop changes
        // cause.
        Counter counter;
        app->darkModeListeners.add (&counter);

        ASSERT_TRUE (publishTheme ("HighContrast-Black", true));
        // Gives a notification time to arrive after the desktop itself already reports dark.
        runMessageLoopFor (50);
        // Only mode 3 hears the change; the fixed modes get no notification.
        EXPECT_EQ (counter.calls, mode == 3 ? 1 : 0) << mode;
        EXPECT_EQ (app->isDarkMode, mode == 1 || mode == 3) << mode;

        ASSERT_TRUE (publishTheme ("Adwaita", false));
        runMessageLoopFor (50);
        EXPECT_EQ (counter.calls, mode == 3 ? 2 : 0) << mode;
        // Back on a light desktop, only the fixed dark mode is still dark.
        EXPECT_EQ (app->isDarkMode, mode == 1) << mode;
        app->darkModeListeners.remove (&counter);
    }
}

TEST_F (Toolbar, ListenersHearTheLastAddedFirstAndTheLookAndFeelLast)
{
    // Starts light, so choosing item 1 (dark) is a real change.
    settings().setValue ("darkMode", 2);
    auto toolbar = makeToolbar();

    std::vector<juce::String> log;
    Recorder a (log, "a"), b (log, "b"), c (log, "c"), late (log, "late");
    // Starts true so the check fails if c's callback never ran.
    bool lookAndFeelHeardBeforeC = true;
    // c removes b during the pass and adds another; the look-and-feel has not heard yet when c does.
    c.during = [&]
    {
        // Captures the look-and-feel's mode partway through the pass.
        lookAndFeelHeardBeforeC = lookAndFeel().isDarkMode;
        app->darkModeListeners.remove (&b);
        app->darkModeListeners.add (&late);
    };
    for (auto* r : { &a, &b, &c })
        app->darkModeListeners.add (r);
    app->darkModeListeners.add (&a); // a second add changes nothing

    // The notification is posted, hence the wait that follows.
    toolbar->darkModeComboBox.itemChosen (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! log.empty(); }));
    // c, added last, hears first. b was removed before its turn and is skipped. late was added
    // during the pass and misses it. a's duplicate add left it a single entry.
    EXPECT_EQ (log, (std::vector<juce::String> { "c:dark", "a:dark" }));
    EXPECT_FALSE (lookAndFeelHeardBeforeC);
    EXPECT_TRUE (lookAndFeel().isDarkMode);

    // Choosing the mode already shown notifies everyone again.
    log.clear();
    // Cleared so the second pass does not remove b or add late again.
    c.during = nullptr;
    toolbar->darkModeComboBox.itemChosen (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! log.empty(); }));
    // late is now the most recently added listener and hears first.
    EXPECT_EQ (log, (std::vector<juce::String> { "late:dark", "c:dark", "a:dark" }));

    // b is not listed because c's callback already removed it.
    for (auto* r : { &a, &c, &late })
        app->darkModeListeners.remove (r);
}

TEST_F (Toolbar, ScaleMenuTicksTheCurrentScale)
{
    // 110 % is not on the menu, so nothing is ticked and no item is selected.
    setScale (110.0f);
    auto toolbar = makeToolbar();
    auto& box = toolbar->scalingComboBox;
    EXPECT_TRUE (tickedItems (box).empty());
    EXPECT_EQ (box.getSelectedId(), 0);
    // The heading plus six scales.
    ASSERT_EQ (box.getNumItems(), 7);
    EXPECT_EQ (box.getItemText (0), "Scaling");
    EXPECT_FALSE (box.isItemEnabled (-2));
    const juce::StringArray labels { "50%", "75%", "100%", "125%", "150%", "200%" };
    // The scale labels follow the heading from item index 1.
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_EQ (box.getItemText (i + 1), labels[i]);

    // The item ID is the percentage; the new scale is applied asynchronously.
    box.itemChosen (125);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return document().applicationScale == 125.0f; }));
    // Called by hand; the test goes on to check the ticks it sets.
    toolbar->updateMenu(); // what the document does when its scale changes
    EXPECT_EQ (tickedItems (box), (std::vector<int> { 125 }));
    EXPECT_EQ (box.getSelectedId(), 125);

    // Choosing the current scale again sets it again.
    document().applicationScale = 124.6f;
    // 124.6 differs from the chosen 125, so reaching 125 again shows a repeated choice is applied,
    // not skipped as unchanged.
    box.itemChosen (125);
    EXPECT_TRUE (runMessageLoopUntil ([this] { return document().applicationScale == 125.0f; }));
}

TEST_F (Toolbar, LayoutFollowsTheScale)
{
    auto toolbar = makeToolbar();
    struct Case
    {
        juce::Component* child;
        int y100, y150;
    };
    const Case cases[] = {
        { &toolbar->pinButton, 0, 0 },
        { &toolbar->darkLightModeButton, 30, 45 },
        { &toolbar->darkModeComboBox, 30, 45 },
        { &toolbar->scalingButton, 60, 90 },
        { &toolbar->scalingComboBox, 60, 90 },
        { &toolbar->hotKeysButton, 90, 135 },
        { &toolbar->midiSetupButton, 120, 180 },
        { &toolbar->virtualDriversSetupButton, 150, 225 },
        { &toolbar->resizeButton, 432, 648 },
    };
    for (const float scale : { 100.0f, 150.0f })
    {
        // Set before the layout is redone, which reads the scale.
        setScale (scale);
        // The same bounds at both scales, so positions change only with the scale. At 150 % each
        // 30-pixel step becomes 45, and the 22 x 25 size becomes 33 x 38, with 37.5 rounded.
        toolbar->setBounds (0, 0, 38, 686);
        toolbar->resized();
        for (const auto& c : cases)
        {
            const auto expected = scale == 100.0f ? juce::Rectangle<int> (0, c.y100, 22, 25) : juce::Rectangle<int> (0, c.y150, 33, 38);
            EXPECT_EQ (c.child->getBounds(), expected) << c.child->getName() << " at " << scale;
        }
    }
    // Each button lies over the menu that shares its place and takes its clicks.
    EXPECT_GT (toolbar->getIndexOfChildComponent (&toolbar->darkLightModeButton), toolbar->getIndexOfChildComponent (&toolbar->darkModeComboBox));
    // A higher child index is drawn in front and gets the mouse first, so the button takes the
    // click over the menu beneath it.
    EXPECT_GT (toolbar->getIndexOfChildComponent (&toolbar->scalingButton), toolbar->getIndexOfChildComponent (&toolbar->scalingComboBox));
}

TEST_F (Toolbar, PinKeepsOptionButtonAndWindowInStep)
{
    auto toolbar = makeToolbar();
    auto& window = *app->mainWindow;
    EXPECT_EQ (toolbar->pinButton.getTooltip(), "Always On Top");

    // Turns the option on; the button and the window's always-on-top state must follow.
    click (toolbar->pinButton);
    EXPECT_TRUE (document().alwaysOnTop);
    EXPECT_TRUE (toolbar->pinButton.getToggleState());
    EXPECT_TRUE (window.isAlwaysOnTop());

    // The pin shows off while the option is on: the click follows the option.
    toolbar->pinButton.setToggleState (false, juce::dontSendNotification);
    // The button was forced off while the option is on. The click still turns the option off, so
    // it toggles the document's option rather than copying the button's state.
    click (toolbar->pinButton);
    EXPECT_FALSE (document().alwaysOnTop);
    EXPECT_FALSE (toolbar->pinButton.getToggleState());
    EXPECT_FALSE (window.isAlwaysOnTop());
}

TEST_F (Toolbar, ButtonsCarryTheirNamesTooltipsAndImages)
{
    auto toolbar = makeToolbar();
    struct Case
    {
        juce::DrawableButton& button;
        const char* name;
        const char* tooltip;
    };
    const Case cases[] = {
        { toolbar->darkLightModeButton, "darkLightModeButton", "" },
        { toolbar->scalingButton, "scalingButton", "Scaling" },
        { toolbar->hotKeysButton, "hotKeysButton", "Hot Keys..." },
        { toolbar->midiSetupButton, "midiSetupButton", "MIDI Setup..." },
        { toolbar->virtualDriversSetupButton, "virtualDriversSetupButton", "Orbrook Audio Devices Setup..." },
        { toolbar->resizeButton, "resizeButton", "" },
        { toolbar->pinButton, "pinButton", "Always On Top" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.button.getName(), c.name);
        EXPECT_EQ (c.button.getTooltip(), c.tooltip) << c.name;
        // None of these buttons takes keyboard focus.
        EXPECT_FALSE (c.button.getWantsKeyboardFocus()) << c.name;
        EXPECT_NE (c.button.getNormalImage(), nullptr) << c.name;
    }
    // The mode and scale buttons open their menus.
    toolbar->setBounds (0, 0, 25, 457);
    // The window is made visible and the toolbar put in the document so a click can open a popup.
    app->mainWindow->setVisible (true);
    document().addAndMakeVisible (*toolbar);
    for (auto* button : { &toolbar->darkLightModeButton, &toolbar->scalingButton })
    {
        click (*button);
        // An open popup menu shows up as a modal component.
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }))
            << button->getName();
        juce::PopupMenu::dismissAllActiveMenus();
        // Waits for the menu to close so the next click starts clean; this wait is not checked.
        pravel::test::runMessageLoopUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    }
    document().removeChildComponent (toolbar.get());
    EXPECT_EQ (toolbar->darkModeComboBox.getTooltip(), "Dark Mode");
    EXPECT_EQ (toolbar->scalingComboBox.getTooltip(), "Scaling");

    // Every icon has its size, and no two pictures of one mode are alike.
    for (const auto* set : { &toolbar->lightImages, &toolbar->darkImages })
    {
        // Gathers each normal image with its hover image, then the three pin images, for one mode.
        std::vector<const juce::Drawable*> all;
        for (size_t i = 0; i < set->normal.size(); ++i)
            all.insert (all.end(), { set->normal[i].get(), set->over[i].get() });
        all.insert (all.end(), { set->pin.get(), set->pinOver.get(), set->pinOn.get() });
        for (auto* d : all)
        {
            ASSERT_NE (d, nullptr);
            // All of these are 44 x 50; the resize image is checked separately at 53 x 48.
            EXPECT_EQ (d->getDrawableBounds().toNearestInt(), juce::Rectangle<int> (44, 50));
        }
        ASSERT_NE (set->resize, nullptr);
        EXPECT_EQ (set->resize->getDrawableBounds().toNearestInt(), juce::Rectangle<int> (53, 48));
        // Compares each pair once, so n pictures take n(n-1)/2 comparisons, and only within one
        // mode.
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j)
                EXPECT_FALSE (samePicture (all[i], all[j])) << i << " " << j;
    }
}

TEST_F (Toolbar, Pictures)
{
    auto toolbar = makeToolbar();
    for (const bool dark : { false, true })
        for (const float scale : { 100.0f, 200.0f })
        {
            setScale (scale);
            // Item 1 chooses dark and item 2 light, as in the other tests.
            toolbar->darkModeComboBox.itemChosen (dark ? 1 : 2);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return app->isDarkMode == dark; }));
            // The 25 x 457 base scaled: 50 x 914 at 200 %.
            toolbar->setBounds (0, 0, juce::roundToInt (25 * scale / 100), juce::roundToInt (457 * scale / 100));
            toolbar->resized();
            const auto picture = snapshot (*toolbar, backgroundOf (dark));
            // Saved under names such as "toolbar-dark-200.png".
            writeArtifact (picture, juce::String ("toolbar-") + (dark ? "dark-" : "light-") + juce::String ((int) scale) + ".png");
            // At least one pixel within 10 of the colour given for this mode must appear in the
            // picture.
            EXPECT_GT (countPixels (picture, juce::Colour (dark ? 0xffb4bac1 : 0xff5a5f63), 10), 0);
        }
}

// The window's own menu bar in place of the main menu: the application menu first, the model's
// menus after it, and the content keeping its size.
#include "CountingApp.h"

#include "TestSupport.h"
#include "juce/MainMenuBar.h"

#include <gtest/gtest.h>

using pravel::platform::MainMenuBar;

namespace
{
// A two-menu model, File and Settings, each with one item whose id is 100 plus the model's own
// index; every selection is logged as id@index.
struct Model : juce::MenuBarModel
{
    juce::StringArray getMenuBarNames() override { return { "File", "Settings" }; }
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override
    {
        juce::PopupMenu menu;
        menu.addItem (100 + index, name + " item");
        return menu;
    }
    void menuItemSelected (int id, int index) override { selected.add (juce::String (id) + "@" + juce::String (index)); }
    juce::StringArray selected;
};

// Counts change notifications from the bar and ignores command invocations.
struct ChangeCounter : juce::MenuBarModel::Listener
{
    void menuBarItemsChanged (juce::MenuBarModel*) override { ++changes; }
    void menuCommandInvoked (juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}
    int changes = 0;
};

struct Window : juce::DocumentWindow
{
    // With no title bar, the window's height is the content's plus any menu bar; the content is
    // not owned by the window and is a member of it.
    Window() : juce::DocumentWindow ("PRAVEL", juce::Colours::black, minimiseButton | closeButton)
    {
        setTitleBarHeight (0);
        content.setSize (1150, 499);
        setContentNonOwned (&content, true);
        setVisible (true);
    }
    juce::Component content;
};

// Flattens a menu's top-level items into a list that can be compared.
std::vector<juce::PopupMenu::Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());
    return items;
}
} // namespace

TEST (MainMenuBar, ApplicationMenuComesFirstAndQuitsThroughTheCommandManager)
{
    CountingApp app;
    juce::ApplicationCommandManager commands;
    commands.registerAllCommandsForTarget (&app);

    Window window;
    const auto windowHeight = window.getHeight();
    Model model;
    {
        // The bar installs itself as the window's menu bar and grows the window by its height,
        // leaving the content at 1150 by 499 just below it. Destroying the bar at the end of this
        // scope undoes both.
        MainMenuBar bar (window, model, &commands, "PRAVEL");
        EXPECT_GT (bar.getBarHeight(), 0);
        EXPECT_EQ (window.getMenuBarComponent()->getHeight(), bar.getBarHeight());
        EXPECT_EQ (window.content.getWidth(), 1150);
        EXPECT_EQ (window.content.getHeight(), 499);
        EXPECT_EQ (window.getHeight(), windowHeight + bar.getBarHeight());
        EXPECT_EQ (window.content.getY(), window.getMenuBarComponent()->getBottom());

        // The bar puts an application menu, named by its last argument, before the model's menus.
        EXPECT_EQ (bar.getMenuBarNames(), (juce::StringArray { "PRAVEL", "File", "Settings" }));

        // A picture of the bar over the window's top, kept as a test artifact.
        pravel::test::runMessageLoopFor (50);
        auto& barComponent = *window.getMenuBarComponent();
        const auto picture = barComponent.createComponentSnapshot (barComponent.getLocalBounds());
        const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
        folder.createDirectory();
        juce::FileOutputStream stream (folder.getChildFile ("main_menu_bar.png"));
        // Rewinding and truncating replace a picture left by an earlier run instead of writing
        // over part of it.
        stream.setPosition (0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream (picture, stream);

        const auto items = itemsOf (bar.getMenuForIndex (0, "PRAVEL"));
        ASSERT_EQ (items.size(), 1u);
        EXPECT_EQ (items[0].text, "Quit PRAVEL");
        // The quit item is a command item wired to the manager, so its action, enabled state and
        // shortcut come from there.
        EXPECT_EQ (items[0].commandManager, &commands);
        EXPECT_EQ (items[0].itemID, (int) juce::StandardApplicationCommandIDs::quit);
        // The menu shows the command's key: Ctrl+Q.
        EXPECT_TRUE (commands.getKeyMappings()->getKeyPressesAssignedToCommand (juce::StandardApplicationCommandIDs::quit)
                         .contains (juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0)));
        EXPECT_TRUE (items[0].isEnabled);

        // What the menu does with a command item: the application's quit request.
        EXPECT_TRUE (commands.invokeDirectly (items[0].itemID, false));
        EXPECT_EQ (app.quitRequests, 1);

        // The model sees its own indices.
        EXPECT_EQ (itemsOf (bar.getMenuForIndex (2, "Settings"))[0].text, "Settings item");
        // Bar index 2 is model index 1 because the application menu takes index 0; the item id
        // passes through unchanged.
        bar.menuItemSelected (101, 2);
        EXPECT_EQ (model.selected, (juce::StringArray { "101@1" }));

        // A change of the model reaches whoever shows the bar.
        ChangeCounter counter;
        bar.addListener (&counter);
        // The change notice reaches the listener asynchronously, so the message loop must run
        // before it arrives.
        model.menuItemsChanged();
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return counter.changes > 0; }, 2000));
        bar.removeListener (&counter);
    }
    // With the bar gone, the menu bar component is removed and the window shrinks back.
    EXPECT_EQ (window.getMenuBarComponent(), nullptr);
    EXPECT_EQ (window.getHeight(), windowHeight);
    EXPECT_EQ (window.content.getHeight(), 499);
}

TEST (MainMenuBar, WithoutACommandManagerTheQuitItemAsksTheApplication)
{
    CountingApp app;
    Window window;
    Model model;
    MainMenuBar bar (window, model, nullptr, "PRAVEL");

    const auto items = itemsOf (bar.getMenuForIndex (0, "PRAVEL"));
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].text, "Quit PRAVEL");
    // A shortcut text is still shown even though no manager supplies a key.
    EXPECT_FALSE (items[0].shortcutKeyDescription.isEmpty());
    // Without a command manager, the bar handles the quit item itself: it asks the application to
    // quit and never forwards the selection to the model.
    bar.menuItemSelected (items[0].itemID, 0);
    EXPECT_EQ (app.quitRequests, 1);
    EXPECT_TRUE (model.selected.isEmpty());
}

// The mixer's options as the shell sets them: stored, shown in the menus at once; and the status item's
// click that brings the application back.
#include "CommandsTestSupport.h"

#include "juce/ApplicationState.h"
#include "shell/ToolbarComponent.h"

using namespace commandstest;
namespace application = pravel::platform::application;

namespace
{
struct MenuWatcher : juce::MenuBarModel::Listener
{
    // Registers in the constructor and leaves in the destructor, so each watcher counts only the
    // menu changes made while it lives.
    explicit MenuWatcher (juce::MenuBarModel& m) : model (m) { model.addListener (this); }
    ~MenuWatcher() override { model.removeListener (this); }
    void menuBarItemsChanged (juce::MenuBarModel*) override { ++changes; }
    void menuCommandInvoked (juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}
    juce::MenuBarModel& model;
    int changes = 0;
};

class DocumentEventsOptions : public ShellTest
{
protected:
    bool isTicked (const juce::String& text)
    {
        // Searches submenus depth first; an item that has a submenu is never matched by its own
        // text.
        std::function<bool (const juce::PopupMenu&)> find = [&] (const juce::PopupMenu& menu)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                if (item.subMenu != nullptr ? find (*item.subMenu) : (item.text == text && item.isTicked))
                    return true;
            }
            return false;
        };
        return find (window().getMenuForSettings());
    }

    void clickStatusItem()
    {
        auto& item = *mixer().trayIcon;
        const auto now = juce::Time::getCurrentTime();
        // A single-click mouse-up at the item's origin, with the item as both event and original
        // component; it is handed straight to mouseUp, so no real pointer is involved.
        const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                   &item, &item, now, {}, now, 1, false);
        item.mouseUp (up);
    }
};
} // namespace

TEST_F (DocumentEventsOptions, EachSetterStoresItsOptionAndTheMenusShowItAtOnce)
{
    auto& m = mixer();
    struct Case
    {
        const char* menuText; // empty: the option has no item
        std::function<void (bool)> set;
        std::function<bool()> stored;
    };
    const Case cases[] {
        { "Always on Top", [&] (bool v) { m.setAlwaysOnTop (v); }, [&] { return m.alwaysOnTop; } },
        { "Launch on System Startup", [&] (bool v) { m.setLaunchOnSystemStartup (v); }, [&] { return m.launchOnSystemStartup; } },
        { "Automatically Check for Updates", [&] (bool v) { m.setAutomaticallyCheckForUpdates (v); },
          [&] { return m.automaticallyCheckForUpdates; } },
        { "Show Audio Engine Overload Message", [&] (bool v) { m.setShouldShowAudioEngineOverloadDialog (v); },
          [&] { return m.shouldShowAudioEngineOverloadDialog; } },
        { "", [&] (bool v) { m.setDimWhenTalkBackIsEngaged (v); }, [&] { return m.dimWhenTalkBackIsEngaged; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menuText);
        const bool initial = c.stored();
        // Each option goes to the opposite of its stored value and then back, so the test leaves
        // it as it found it; for an initial false the steps are true, then false.
        for (const bool value : { ! initial, initial })
        {
            // A new watcher for each step, so the required count of at least one belongs to this
            // single setter call.
            MenuWatcher watcher (window());
            c.set (value);
            // Lets pending messages run, so asynchronous menu updates arrive before the checks.
            pravel::test::runMessageLoopFor (20);
            EXPECT_EQ (c.stored(), value);
            EXPECT_GE (watcher.changes, 1);
            // Options without an item skip the tick check, but the stored value and the menu
            // change notice are still checked.
            if (*c.menuText != 0)
            {
                EXPECT_EQ (isTicked (c.menuText), value);
            }
        }
    }
}

TEST_F (DocumentEventsOptions, AlwaysOnTopShowsOnThePinButLeavesTheWindowsLevelToTheShell)
{
    showWindow();
    auto& pin = mixer().toolbarComponent->pinButton;
    for (const bool on : { true, false })
    {
        mixer().setAlwaysOnTop (on);
        EXPECT_EQ (pin.getToggleState(), on);
        // The pin follows the option, while the window's own always-on-top state stays false for
        // both values.
        EXPECT_FALSE (window().isAlwaysOnTop());
    }
}

TEST_F (DocumentEventsOptions, AClickOnTheStatusItemBringsTheClosedWindowBackUnlessTheApplicationIsActive)
{
    showWindow();
    // Clears the fake application's activation count and state, so the counts below start from
    // zero.
    application::test::reset();

    // Active already: the click changes nothing.
    window().closeButtonPressed();
    application::test::setActive (true);
    clickStatusItem();
    EXPECT_EQ (application::test::activations(), 0);
    EXPECT_FALSE (window().isWindowShown);

    // In the background with the window closed: the application comes forward with its window shown.
    application::test::setActive (false);
    clickStatusItem();
    EXPECT_EQ (application::test::activations(), 1);
    EXPECT_TRUE (window().isWindowShown);
    EXPECT_TRUE (window().isVisible());
    EXPECT_FALSE (application::isHidden());
    // Resets again so the fake state does not carry into later tests.
    application::test::reset();
}

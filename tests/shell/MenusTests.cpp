// The menu bar's two menus: the Settings menu's items, ticks and actions, and the Windows menu.
#include "CommandsTestSupport.h"

#include "devices/DriverProtocol.h"
#include "engine/GraphEditorPanel.h"
#include "system/DocumentOpener.h"
#include "shell/ToolbarComponent.h"

using namespace commandstest;

namespace
{
// One leaf item of a menu and the sub-menu it sits in ("" at the top).
struct Entry
{
    // subMenu is the text of the innermost sub-menu holding the item; action may be empty for
    // items without one.
    juce::String subMenu, text;
    bool ticked = false;
    std::function<void()> action;
};

// Flattens a menu depth-first: each sub-menu item is replaced by its leaves, tagged with that
// sub-menu's text, so nested levels keep only the innermost name. Items without a sub-menu,
// separators included, become entries in menu order.
std::vector<Entry> entriesOf (const juce::PopupMenu& menu, const juce::String& subMenu = {})
{
    std::vector<Entry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            for (auto& e : entriesOf (*item.subMenu, item.text))
                entries.push_back (e);
            continue;
        }
        entries.push_back ({ subMenu, item.text, item.isTicked, item.action });
    }
    return entries;
}

// The ticked texts of one sub-menu.
juce::StringArray tickedIn (const juce::PopupMenu& menu, const juce::String& subMenu)
{
    // Texts keep the menu's order, so the result compares directly with an expected StringArray.
    juce::StringArray ticked;
    for (const auto& e : entriesOf (menu))
        if (e.subMenu == subMenu && e.ticked)
            ticked.add (e.text);
    return ticked;
}

// Every query builds the menu anew, so ticks and actions reflect the state at that moment; items
// are matched by text alone across all sub-menus, and the first match is used.
class SettingsMenu : public ShellTest
{
protected:
    // Chooses the item as the menu does, from a menu built now.
    void choose (const juce::String& text)
    {
        for (const auto& e : entriesOf (window().getMenuForSettings()))
            if (e.text == text)
            {
                // ASSERT inside a void helper ends only the helper; the test goes on running.
                ASSERT_TRUE (e.action != nullptr) << text;
                e.action();
                return;
            }
        FAIL() << "no item " << text;
    }

    bool isTicked (const juce::String& text)
    {
        for (const auto& e : entriesOf (window().getMenuForSettings()))
            if (e.text == text)
                return e.ticked;
        // An item that is not found reads as unticked.
        return false;
    }
};

using WindowsMenu = SettingsMenu;
} // namespace

// The bar has two menus, and an index past them gives an empty menu. The Settings menu's leaves
// must match the list in text, sub-menu and order, each with an action. A recursive pass then
// finds no separators and nothing disabled, and the picture is taken with the window shown.
TEST_F (SettingsMenu, HoldsItsFortyTwoItemsInOrder)
{
    EXPECT_EQ (window().getMenuBarNames(), (juce::StringArray { "Settings", "Windows" }));
    EXPECT_EQ (window().getMenuForIndex (2, "Other").getNumItems(), 0);

    const std::pair<const char*, const char*> expected[] = {
        { "Scaling", "50%" }, { "Scaling", "75%" }, { "Scaling", "100%" }, { "Scaling", "125%" }, { "Scaling", "150%" },
        { "Scaling", "200%" },
        { "Number Of Visible Tracks", "3 Tracks" }, { "Number Of Visible Tracks", "4 Tracks" },
        { "Number Of Visible Tracks", "5 Tracks" }, { "Number Of Visible Tracks", "6 Tracks" },
        { "Number Of Visible Tracks", "7 Tracks" }, { "Number Of Visible Tracks", "Unlimited" },
        { "Latency", "Ultra Low" }, { "Latency", "Very Low" }, { "Latency", "Low" }, { "Latency", "Mid" },
        { "Latency", "High (Default)" }, { "Latency", "Very High" },
        { "Sample Rate", "44100" }, { "Sample Rate", "48000" }, { "Sample Rate", "88200" }, { "Sample Rate", "96000" },
        { "Sample Rate", "176400" }, { "Sample Rate", "192000" },
        { "Controllers", "Stream Deck Settings..." }, { "Controllers", "OSC Settings..." },
        { "", "Orbrook Audio Devices..." }, { "", "Recording Settings..." }, { "", "MIDI Setup..." }, { "", "Hot Keys..." },
        { "", "Check for Updates..." }, { "", "Delete all Orbrook devices..." },
        { "Preferences", "Set PRAVEL as deault system audio device on launch" },
        { "Preferences", "Set PRAVEL Stream Mix 1 as deault system audio input device on launch" },
        { "Preferences", "Launch on System Startup" }, { "Preferences", "Always on Top" },
        { "Preferences", "Automatically Check for Updates" }, { "Preferences", "Show Warning Before Quitting" },
        { "Preferences", "Show Explainer Dialog When Adding Applications" },
        { "Preferences", "Show Audio Engine Overload Message" }, { "Preferences", "One Plug-in Editor Window at a Time" },
        { "Preferences", "Enable Keyboard Input Monitoring" },
    };
    const auto entries = entriesOf (window().getMenuForIndex (0, "Settings"));
    // ASSERT on the count first, so the indexed loop below never reads past either array.
    ASSERT_EQ (entries.size(), std::size (expected));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].subMenu, expected[i].first) << i;
        EXPECT_EQ (entries[i].text, expected[i].second) << i;
        EXPECT_NE (entries[i].action, nullptr) << i;
    }

    // No separators and nothing disabled.
    const auto settingsMenu = window().getMenuForSettings();
    // The true argument makes the iterator descend into sub-menus, so the check covers every
    // level.
    for (juce::PopupMenu::MenuItemIterator it (settingsMenu, true); it.next();)
    {
        EXPECT_FALSE (it.getItem().isSeparator);
        EXPECT_TRUE (it.getItem().isEnabled);
    }

    showWindow();
    auto menu = window().getMenuForSettings();
    routingtest::saveMenuPicture (menu, { 10, 10, 10, 10 }, { 0, 0, 500, 420 }, "settings_menu.png");
}

// Ticks follow the value, not an exact match: 99.999 ticks "100%" and 74.6 ticks "75%", while 110
// ticks nothing. Track counts tick only listed values, with 100 shown as "Unlimited". Buffer sizes
// 1024 and 512 tick "High (Default)" and "Mid", and 0 ticks nothing.
TEST_F (SettingsMenu, TicksFollowTheValuesTheyShow)
{
    struct ScaleCase
    {
        float scale;
        juce::StringArray ticked;
    };
    for (const auto& c : { ScaleCase { 99.999f, { "100%" } }, ScaleCase { 110.0f, {} }, ScaleCase { 74.6f, { "75%" } },
                           ScaleCase { 200.0f, { "200%" } } })
    {
        mixer().applicationScale = c.scale;
        EXPECT_EQ (tickedIn (window().getMenuForSettings(), "Scaling"), c.ticked) << c.scale;
    }

    struct CountCase
    {
        int count;
        juce::StringArray ticked;
    };
    for (const auto& c : { CountCase { 8, {} }, CountCase { 3, { "3 Tracks" } }, CountCase { 100, { "Unlimited" } } })
    {
        mixer().numScroll = c.count;
        EXPECT_EQ (tickedIn (window().getMenuForSettings(), "Number Of Visible Tracks"), c.ticked) << c.count;
    }

    for (const auto& c : { CountCase { 1024, { "High (Default)" } }, CountCase { 512, { "Mid" } }, CountCase { 0, {} } })
    {
        mixer().bufferSize = c.count;
        EXPECT_EQ (tickedIn (window().getMenuForSettings(), "Latency"), c.ticked) << c.count;
    }

    // The clock device's rate: none ticked at 32000 Hz, "44100" with no clock device named.
    auto odd = pravel::test::device ("Odd Clock", "ODD", 2, 2);
    odd.sampleRates = { 32000.0 };
    odd.nominalSampleRate = 32000.0;
    pravel::hal::test::plugDevice (odd);
    pravel::hal::test::settle();
    auto& routing = *mixer().deviceSettingsPanel;
    routing.masterClockDeviceName = "Odd Clock";
    EXPECT_EQ (tickedIn (window().getMenuForSettings(), "Sample Rate"), juce::StringArray());
    routing.masterClockDeviceName = {};
    EXPECT_EQ (tickedIn (window().getMenuForSettings(), "Sample Rate"), juce::StringArray ("44100"));
}

// Choosing "150%" scales the window's height by 1.5, within 3 pixels. At 100%, choosing "3 Tracks"
// narrows the mixer's base width, and the window's width shrinks by exactly the same number of
// pixels.
TEST_F (SettingsMenu, ValueItemsApplyTheirValues)
{
    showWindow();
    const auto heightAt100 = window().getHeight();
    choose ("150%");
    EXPECT_FLOAT_EQ (mixer().applicationScale, 150.0f);
    EXPECT_NEAR (window().getHeight(), heightAt100 * 1.5, 3.0);
    EXPECT_TRUE (isTicked ("150%"));

    // The scale is reset to 100% first so a change in base width maps one-to-one onto window
    // width.
    mixer().setApplicationScale (100.0f);
    const auto widthAtSix = mixer().baseWidth;
    const auto windowAtSix = window().getWidth();
    choose ("3 Tracks");
    EXPECT_EQ (mixer().numScroll, 3);
    EXPECT_TRUE (isTicked ("3 Tracks"));
    EXPECT_LT (mixer().baseWidth, widthAtSix);
    EXPECT_EQ (window().getWidth() - windowAtSix, mixer().baseWidth - widthAtSix);

    choose ("High (Default)");
    EXPECT_EQ (mixer().bufferSize, 1024);
    // "Ultra Low" sets a buffer size of 64.
    choose ("Ultra Low");
    EXPECT_EQ (mixer().bufferSize, 64);
}

// For each option, the tick equals its flag, choosing it once flips both, and choosing it again
// restores the flag. This leaves every option as found, which matters for the static
// GraphEditorPanel::multiplePluginWindows, read here inverted, because it outlives the fixture.
TEST_F (SettingsMenu, OptionItemsFlipTheirFlagsAndTicks)
{
    struct Case
    {
        const char* text;
        std::function<bool()> flag;
    };
    const Case cases[] = {
        { "Set PRAVEL as deault system audio device on launch", [this] { return mixer().setDefaultOutputAudioDevice; } },
        { "Set PRAVEL Stream Mix 1 as deault system audio input device on launch", [this] { return mixer().setDefaultInputAudioDevice; } },
        { "Launch on System Startup", [this] { return mixer().launchOnSystemStartup; } },
        { "Automatically Check for Updates", [this] { return mixer().automaticallyCheckForUpdates; } },
        { "Show Warning Before Quitting", [this] { return window().quitFlow.state.showQuitMessage; } },
        { "Show Explainer Dialog When Adding Applications", [this] { return window().showExplainerDialog; } },
        { "Show Audio Engine Overload Message", [this] { return mixer().shouldShowAudioEngineOverloadDialog; } },
        { "One Plug-in Editor Window at a Time", [] { return ! GraphEditorPanel::multiplePluginWindows; } },
        { "Enable Keyboard Input Monitoring", [this] { return window().enableInputMonitoring; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const bool before = c.flag();
        EXPECT_EQ (isTicked (c.text), before);
        choose (c.text);
        EXPECT_EQ (c.flag(), ! before);
        EXPECT_EQ (isTicked (c.text), ! before);
        choose (c.text);
        EXPECT_EQ (c.flag(), before);
    }
}

// One item keeps four things in step: the mixer's flag, the window's always-on-top state, the
// toolbar pin's toggle and the item's tick. Choosing it twice must return all four to off.
TEST_F (SettingsMenu, AlwaysOnTopTwiceRestoresTheWindowAndThePin)
{
    showWindow();
    auto& pin = mixer().toolbarComponent->pinButton;
    ASSERT_FALSE (mixer().alwaysOnTop);
    ASSERT_FALSE (window().isAlwaysOnTop());

    choose ("Always on Top");
    EXPECT_TRUE (mixer().alwaysOnTop);
    EXPECT_TRUE (window().isAlwaysOnTop());
    EXPECT_TRUE (pin.getToggleState());
    EXPECT_TRUE (isTicked ("Always on Top"));

    choose ("Always on Top");
    EXPECT_FALSE (mixer().alwaysOnTop);
    EXPECT_FALSE (window().isAlwaysOnTop());
    EXPECT_FALSE (pin.getToggleState());
    EXPECT_FALSE (isTicked ("Always on Top"));
}

// Two user devices are created first. Cancelling the confirmation must send no property write to
// the driver control device and leave the device list unchanged; confirming must leave only the
// default stream mix UID.
TEST_F (SettingsMenu, DeleteAllAsksAndDeletesEveryUserDeviceButTheStreamMix)
{
    for (const auto& [name, uid] : { std::pair { "Orbrook C1", "Orbrook_Pravel_UID_1" }, std::pair { "Orbrook C2", "Orbrook_Pravel_UID_2" } })
    {
        int channels = 2;
        mixer().performDriverAction (name, uid, channels, eDriverActionCreate, 0.0);
    }
    const auto uids = [this] { return routingtest::DriverListing (mixer()).uids; };
    ASSERT_TRUE (uids().contains ("Orbrook_Pravel_UID_1"));
    const auto before = uids();

    // Cancelled: nothing reaches the driver.
    pravel::hal::test::recordCalls (true);
    juce::String title;
    int buttons = 0;
    EXPECT_TRUE (answerAlert ([&] (juce::AlertWindow& alert)
                              {
                                  title = alert.getName();
                                  buttons = alert.getNumButtons();
                                  writeArtifact (alert, "delete_all_confirmation.png");
                                  // Answer 0 cancels; the confirmed run below answers 1.
                                  alert.exitModalState (0);
                              },
                              [this] { choose ("Delete all Orbrook devices..."); }));
    EXPECT_EQ (title, "Delete All Orbrook Devices");
    EXPECT_EQ (buttons, 2);
    for (const auto& call : routingtest::callsFromThisThread())
        EXPECT_FALSE (call.call == pravel::hal::test::Call::setPropertyData && call.object == mixer().driverControlDeviceId) << pravel::hal::test::describe (call);
    pravel::hal::test::recordCalls (false);
    EXPECT_EQ (uids(), before);

    // Confirmed: only the default stream mix is left.
    EXPECT_TRUE (answerAlert ([] (juce::AlertWindow& alert) { alert.exitModalState (1); },
                              [this] { choose ("Delete all Orbrook devices..."); }));
    // Every other device goes, including any that existed before the test created its two.
    EXPECT_EQ (uids(), juce::StringArray ("OrbrookDriverA_UID2"));
}

// A key press is added first so the command item can show it in the picture. commandIds holds 0
// for items not tied to this command manager, which leaves the two plain items apart from the
// command item.
TEST_F (WindowsMenu, HoldsAboutHelpAndTheCommandItemWithItsKey)
{
    commands().getKeyMappings()->addKeyPress (MainHostWindow::allWindowsForwardCommand,
                                              juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0));
    juce::StringArray texts;
    juce::Array<juce::CommandID> commandIds;
    const auto menu = window().getMenuForIndex (1, "Windows");
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        commandIds.add (it.getItem().commandManager == &commands() ? it.getItem().itemID : 0);
    }
    EXPECT_EQ (texts, (juce::StringArray { "About...", "Help...", "All Windows Forward" }));
    // A command item shows the keys the command manager holds for it (see the picture).
    EXPECT_EQ (commandIds, (juce::Array<juce::CommandID> { 0, 0, MainHostWindow::allWindowsForwardCommand }));

    // "Help..." hands the support page to the desktop's opener.
    struct Recorder : pravel::platform::DocumentOpener
    {
        // Records each address and answers at once with an empty value, so nothing is opened.
        void openInBackground (const std::string& address, Answer answer) override
        {
            opened.push_back (address);
            answer ({});
        }
        std::vector<std::string> opened;
    } opener;
    // The opener is set only around the action and cleared afterwards, so later code uses the
    // desktop's own opener.
    pravel::platform::DocumentOpener::setForTesting (&opener);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Help...")
            it.getItem().action();
    pravel::platform::DocumentOpener::setForTesting (nullptr);
    EXPECT_EQ (opener.opened, std::vector<std::string> { "https://www.quenbyaudio.com/support" });

    showWindow();
    auto shown = window().getMenuForWindows();
    routingtest::saveMenuPicture (shown, { 10, 10, 10, 10 }, { 0, 0, 320, 140 }, "windows_menu.png");
}

// Without a program for the page (the desktop's opener fails, as it does with no browser), "Help..."
// says what it could not open and why, in an alert and on standard error, once the opener has ended.
TEST_F (WindowsMenu, HelpSaysWhenThePageCannotBeOpened)
{
    // A script that exits with status 3 is put first on PATH under the opener's name, so "Help..."
    // runs it instead of any real opener; PATH is restored after the capture.
    pravel::test::TemporaryFolder folder;
    const auto script = folder.get().getChildFile ("xdg-open");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n"));
    script.setExecutePermission (true);
    const std::string savedPath = std::getenv ("PATH");
    setenv ("PATH", (folder.get().getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);

    const auto findAlert = []() -> juce::AlertWindow*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                return alert;
        return nullptr;
    };
    // Standard error is captured while the item runs, and the loop waits up to 10 s for an alert,
    // since the failure is reported only after the opener process has ended.
    const auto errors = pravel::test::standardErrorOf ([&]
    {
        for (const auto& e : entriesOf (window().getMenuForWindows()))
            if (e.text == "Help...")
                e.action();
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return findAlert() != nullptr; }, 10000));
    });
    setenv ("PATH", savedPath.c_str(), 1);

    const juce::String address ("https://www.quenbyaudio.com/support"), reason ("xdg-open found no program to open it (status 3)");
    // The alert is looked up again among the desktop's top-level components after the capture has
    // ended.
    auto* alert = findAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Could not open");
    EXPECT_EQ (alert->getDescription(), "Could not open. " + address + "\n" + reason);
    writeArtifact (*alert, "help_could_not_open.png");
    alert->exitModalState (0);
    // The same address and reason must also reach standard error, prefixed and ending in a
    // newline.
    EXPECT_TRUE (errors.contains ("PRAVEL: Could not open " + address + ": " + reason + "\n")) << errors;
}

// Hot keys end to end: another X client has the keyboard, XTest types a mapped key, and the
// application's command runs on the message thread. Real keys on the shared virtual display: these
// tests run alone.
#include "mixer/VelmorKeyMappings.h"
#include "shell/HostStartup.h"
#include "shell/KeyboardEventTap.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Ctrl+M, made before the X headers take the name KeyPress.
juce::KeyPress controlM()
{
    return juce::KeyPress ('M', juce::ModifierKeys::ctrlModifier, 0);
}

// A window of PRAVEL's own that takes the keyboard.
std::unique_ptr<juce::Component> focusedWindowOfOurOwn()
{
    auto window = std::make_unique<juce::Component> ("own window");
    window->setBounds (200, 200, 200, 100);
    window->setWantsKeyboardFocus (true);
    window->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window->setVisible (true);
    window->toFront (true);
    return window;
}
// The Hot Keys editor's parts a user reaches: every command shown, the "+" of a command's row, the
// key entry window it opens and that window's "OK".
void openEveryItem (juce::TreeViewItem* item)
{
    if (item == nullptr)
        return;
    item->setOpen (true);
    for (int i = 0; i < item->getNumSubItems(); ++i)
        openEveryItem (item->getSubItem (i));
}

template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<Type*> (child); c != nullptr && matches (*c))
            return c;
        if (auto* found = findChild<Type> (*child, matches))
            return found;
    }
    return nullptr;
}

juce::Button* addKeyButton (juce::Component& editor)
{
    if (auto* tree = findChild<juce::TreeView> (editor, [] (juce::TreeView&) { return true; }))
        openEveryItem (tree->getRootItem());
    return findChild<juce::Button> (editor, [] (juce::Button& b) { return b.getTooltip() == "Adds a new key-mapping"; });
}

juce::Component* keyEntryWindow()
{
    return juce::ModalComponentManager::getInstance()->getModalComponent (0);
}

juce::Button* okButtonOf (juce::Component& window)
{
    return findChild<juce::Button> (window, [] (juce::Button& b) { return b.getButtonText() == "OK"; });
}

// Notes the key presses the window is given, and lets it have them.
struct KeyWatcher : juce::KeyListener
{
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        if (key.getModifiers().isCtrlDown() && key.getKeyCode() != 0)
            recordedKeyCode = key.getKeyCode();
        return false;
    }
    int recordedKeyCode = 0;
};

int keyCodeAssigned (juce::ApplicationCommandManager& manager, juce::CommandID id)
{
    const auto keys = manager.getKeyMappings()->getKeyPressesAssignedToCommand (id);
    return keys.size() == 1 ? keys[0].getKeyCode() : 0;
}
} // namespace

// Last: the X headers define short macros (None, Bool, KeyPress) that the others use as names.
#include "OtherXClient.h"

namespace
{
struct Commands : public juce::ApplicationCommandTarget
{
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.add (0x7001); }
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo& info) override { info.setInfo ("Mute", {}, "Test", 0); }
    bool perform (const InvocationInfo&) override
    {
        ++runs;
        return true;
    }
    int runs = 0;
};

// Ctrl+M typed where the display server's keyboard focus is.
void typeControlM (pravel::test::OtherXClient& other)
{
    other.key (37, true); // Control_L
    other.key (58, true); // m
    other.key (58, false);
    other.key (37, false);
}
} // namespace

TEST (EventTapEndToEnd, AKeyTypedInAnotherClientRunsItsCommandOnceAndAgainWhenHeld)
{
    pravel::test::OtherXClient other;
    ASSERT_NE (other.display, nullptr);

    PluginHostApp app;
    Commands commands;
    app.commandManager = std::make_unique<juce::ApplicationCommandManager>();
    app.commandManager->registerAllCommandsForTarget (&commands);
    app.commandManager->setFirstCommandTarget (&commands);
    app.commandManager->getKeyMappings()->addKeyPress (0x7001, controlM());

    CFMachPortRef tap = nullptr;
    CFRunLoopSourceRef source = nullptr;
    KeyboardEventTap::create (tap, source, true, &app);
    ASSERT_NE (tap, nullptr);
    pravel::test::runMessageLoopFor (50);
    EXPECT_FALSE (KeyboardEventTap::applicationIsActive()); // the other client has the keyboard

    typeControlM (other);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return commands.runs > 0; }));
    pravel::test::runMessageLoopFor (100);
    EXPECT_EQ (commands.runs, 1);

    // The same letter alone is not the mapped key.
    other.key (58, true);
    other.key (58, false);
    pravel::test::runMessageLoopFor (100);
    EXPECT_EQ (commands.runs, 1);

    // Held past the server's repeat delay, it runs again; released, it stops.
    other.key (37, true);
    other.key (58, true);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return commands.runs >= 3; }, 3000));
    other.key (58, false);
    other.key (37, false);
    pravel::test::runMessageLoopFor (150);
    const auto afterRelease = commands.runs;
    pravel::test::runMessageLoopFor (200);
    EXPECT_EQ (commands.runs, afterRelease);

    // With PRAVEL's own window in front the tap leaves the key to the window.
    {
        auto own = focusedWindowOfOurOwn();
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([] { return KeyboardEventTap::applicationIsActive(); }, 3000));
        const auto before = commands.runs;
        typeControlM (other);
        pravel::test::runMessageLoopFor (200);
        EXPECT_EQ (commands.runs, before);
    }

    CGEventTapEnable (tap, false);
    app.commandManager->setFirstCommandTarget (nullptr);
}

// A key assigned in the Hot Keys editor during the session fires at once: the editor records a
// letter as the framework reads it from the display server (lower case here), the tap gives the
// capital, and the two are compared on one case.
TEST (EventTapEndToEnd, AKeyAssignedInTheHotKeysEditorByARealKeyFiresFromAnotherClientAtOnce)
{
    pravel::test::OtherXClient other;
    ASSERT_NE (other.display, nullptr);

    PluginHostApp app;
    Commands commands;
    app.commandManager = std::make_unique<juce::ApplicationCommandManager>();
    app.commandManager->registerAllCommandsForTarget (&commands);
    app.commandManager->setFirstCommandTarget (&commands);

    // The Hot Keys window's content, on the desktop.
    VelmorKeyMappings hotKeys (*app.commandManager->getKeyMappings(), [] {});
    hotKeys.setBounds (100, 100, 500, 500);
    hotKeys.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    hotKeys.setVisible (true);
    juce::Button* add = nullptr;
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return (add = addKeyButton (hotKeys)) != nullptr; }, 3000));

    // "+", then the user presses Ctrl+M: the key entry window has the keyboard.
    add->triggerClick();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([] { return keyEntryWindow() != nullptr && KeyboardEventTap::applicationIsActive(); }, 3000));
    auto* entry = keyEntryWindow();
    KeyWatcher watcher;
    entry->addKeyListener (&watcher);
    typeControlM (other);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return watcher.recordedKeyCode != 0; }, 3000));
    entry->removeKeyListener (&watcher);
    auto* ok = okButtonOf (*entry);
    ASSERT_NE (ok, nullptr);
    ok->triggerClick();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return keyCodeAssigned (*app.commandManager, 0x7001) != 0; }, 3000));
    // As the framework records it on this platform.
    EXPECT_EQ (keyCodeAssigned (*app.commandManager, 0x7001), 'm');

    // Another client takes the keyboard and the user types the new hot key there.
    CFMachPortRef tap = nullptr;
    CFRunLoopSourceRef source = nullptr;
    KeyboardEventTap::create (tap, source, true, &app);
    ASSERT_NE (tap, nullptr);
    XSetInputFocus (other.display, other.window, RevertToParent, CurrentTime);
    XSync (other.display, False);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([] { return ! KeyboardEventTap::applicationIsActive(); }, 3000));

    typeControlM (other);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return commands.runs == 1; }, 3000));

    CGEventTapEnable (tap, false);
    app.commandManager->setFirstCommandTarget (nullptr);
}

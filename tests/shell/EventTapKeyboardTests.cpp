// Hot keys end to end: another X client has the keyboard, XTest types a mapped key, and the
// application's command runs on the message thread. Real keys on the shared virtual display: these
// tests run alone.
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

    other.key (37, true); // Control_L
    other.key (58, true); // m
    other.key (58, false);
    other.key (37, false);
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
        other.key (37, true);
        other.key (58, true);
        other.key (58, false);
        other.key (37, false);
        pravel::test::runMessageLoopFor (200);
        EXPECT_EQ (commands.runs, before);
    }

    CGEventTapEnable (tap, false);
    app.commandManager->setFirstCommandTarget (nullptr);
}

/*
 * Unit tests of the keyboard event tap, driven by keyboard events the test posts itself through
 * the quartz layer. The fixture gives a never-run application object a command manager whose first
 * target records each command it runs. It also swaps the tap's two hooks, the keyboard source
 * starter and applicationIsActive, for lambdas that read fixture fields. That lets a test make
 * creation fail or pretend the program has the keyboard. Each typed key is posted as a down and an
 * up, then the message loop runs briefly so dispatched commands arrive before they are compared.
 */
#include "shell/HostStartup.h"
#include "shell/KeyboardEventTap.h"
#include "system/QuartzEvents.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using pravel::platform::quartz::postKeyboardEvent;

namespace
{
constexpr CGEventFlags shift = kCGEventFlagMaskShift, control = kCGEventFlagMaskControl,
                       option = kCGEventFlagMaskAlternate, command = kCGEventFlagMaskCommand;

// Commands 1 to 4 in that order of registration; counts what runs.
struct Commands : public juce::ApplicationCommandTarget
{
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    // Registration order matters: when two commands share a key, the one registered first is the
    // one that runs.
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ 1, 2, 3, 4 }); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override { info.setInfo ("Command " + juce::String (id), {}, "Test", 0); }
    bool perform (const InvocationInfo& info) override
    {
        ran.add (info.commandID);
        // Every command the tap runs must arrive as a direct invocation with no originating
        // component; any other route fails the test inside perform.
        EXPECT_EQ (info.invocationMethod, InvocationInfo::direct);
        EXPECT_EQ (info.originatingComponent, nullptr);
        return true;
    }
    juce::Array<int> ran;
};

// The application object (never run) with its command manager, a tap on the message thread's
// run loop and keys that come only from the test.
class EventTap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app.commandManager = std::make_unique<juce::ApplicationCommandManager>();
        app.commandManager->registerAllCommandsForTarget (&commands);
        app.commandManager->setFirstCommandTarget (&commands);
        // With the flag false, creating the tap fails, as the failed-creation test shows.
        pravel::platform::quartz::setKeyboardSourceStarter ([this] { return keyboardAvailable; });
        // While active is true the tap runs no command, as if the program itself had the keyboard.
        KeyboardEventTap::applicationIsActive = [this] { return active; };
    }

    void TearDown() override
    {
        // The tap is switched off before the commands it dispatches to are destroyed with the
        // fixture.
        if (tap != nullptr)
            CGEventTapEnable (tap, false);
        pravel::platform::quartz::setKeyboardSourceStarter ({});
        KeyboardEventTap::applicationIsActive = [] { return false; };
        app.commandManager->setFirstCommandTarget (nullptr);
    }

    void map (int command, int keyCode, int mods)
    {
        // Mappings only accumulate, so two commands can end up sharing one key.
        app.commandManager->getKeyMappings()->addKeyPress (command, juce::KeyPress (keyCode, juce::ModifierKeys (mods), 0));
    }

    // Passes the fixture's tap and source by reference; a later call with the same pair switches
    // the existing tap on or off instead of making another.
    void createTap (bool enabled = true) { KeyboardEventTap::create (tap, source, enabled, &app); }

    // One key on the keyboard, then whatever the message thread runs.
    juce::Array<int> type (CGKeyCode key, CGEventFlags flags, bool autorepeat = false)
    {
        commands.ran.clear();
        postKeyboardEvent (kCGEventKeyDown, key, flags, autorepeat);
        postKeyboardEvent (kCGEventKeyUp, key, flags, autorepeat);
        // 30 ms of message loop lets the commands dispatched to the message thread run before the
        // result is read.
        pravel::test::runMessageLoopFor (30);
        return commands.ran;
    }

    PluginHostApp app;
    Commands commands;
    CFMachPortRef tap = nullptr;
    CFRunLoopSourceRef source = nullptr;
    bool active = false;
    bool keyboardAvailable = true;
};
} // namespace

TEST (EventTapKeys, VirtualKeyCodesTranslateOnAUsLayout)
{
    using K = juce::KeyPress;
    struct Case
    {
        int virtualKey;
        int plain, shifted;
    };
    // Letters give the capital with or without Shift. Digits and punctuation give their US shifted
    // symbol under Shift. Keypad, named and function keys ignore Shift. Unmapped keys, negative
    // keys and keys above 126 give 0.
    const Case cases[] = {
        { 0, 'A', 'A' }, { 11, 'B', 'B' }, { 6, 'Z', 'Z' }, { 12, 'Q', 'Q' },
        { 18, '1', '!' }, { 19, '2', '@' }, { 20, '3', '#' }, { 21, '4', '$' }, { 23, '5', '%' },
        { 22, '6', '^' }, { 26, '7', '&' }, { 28, '8', '*' }, { 25, '9', '(' }, { 29, '0', ')' },
        { 27, '-', '_' }, { 24, '=', '+' }, { 33, '[', '{' }, { 30, ']', '}' }, { 41, ';', ':' },
        { 42, '\\', '|' }, { 43, ',', '<' }, { 47, '.', '>' }, { 44, '/', '?' }, { 50, '`', '~' },
        { 36, K::returnKey, K::returnKey }, { 48, K::tabKey, K::tabKey }, { 49, ' ', ' ' }, { 53, K::escapeKey, K::escapeKey },
        { 51, K::deleteKey, K::deleteKey },
        { 82, '0', '0' }, { 83, '1', '1' }, { 89, '7', '7' }, { 91, '8', '8' }, { 92, '9', '9' },
        { 69, K::numberPadAdd, K::numberPadAdd }, { 67, K::numberPadMultiply, K::numberPadMultiply },
        { 75, K::numberPadDivide, K::numberPadDivide }, { 65, K::numberPadDecimalPoint, K::numberPadDecimalPoint },
        { 122, K::F1Key, K::F1Key }, { 120, K::F2Key, K::F2Key }, { 111, K::F12Key, K::F12Key },
        { 105, K::F13Key, K::F13Key }, { 64, K::F17Key, K::F17Key }, { 90, K::F20Key, K::F20Key },
        { 126, K::upKey, K::upKey }, { 125, K::downKey, K::downKey }, { 123, K::leftKey, K::leftKey }, { 124, K::rightKey, K::rightKey },
        { 115, K::homeKey, K::homeKey }, { 119, K::endKey, K::endKey }, { 116, K::pageUpKey, K::pageUpKey }, { 121, K::pageDownKey, K::pageDownKey },
        // Unmapped: apostrophe, ISO section, keypad minus, Enter, equals and Clear, forward delete, Help,
        // volume, the modifiers, and anything above 126.
        { 39, 0, 0 }, { 10, 0, 0 }, { 78, 0, 0 }, { 76, 0, 0 }, { 81, 0, 0 }, { 71, 0, 0 }, { 117, 0, 0 },
        { 114, 0, 0 }, { 72, 0, 0 }, { 55, 0, 0 }, { 59, 0, 0 }, { 127, 0, 0 }, { 200, 0, 0 }, { -1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.virtualKey);
        EXPECT_EQ (KeyboardEventTap::keyCodeFor (c.virtualKey, false), c.plain);
        EXPECT_EQ (KeyboardEventTap::keyCodeFor (c.virtualKey, true), c.shifted);
    }
    // Twenty function keys in a row of the framework's codes.
    const int functionKeys[] = { 122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90 };
    const int frameworkCodes[] = { K::F1Key, K::F2Key, K::F3Key, K::F4Key, K::F5Key, K::F6Key, K::F7Key, K::F8Key, K::F9Key, K::F10Key,
                                   K::F11Key, K::F12Key, K::F13Key, K::F14Key, K::F15Key, K::F16Key, K::F17Key, K::F18Key, K::F19Key, K::F20Key };
    // Index i pairs virtual key functionKeys[i] with the framework code of F(i+1), so 96 at index
    // 4 pairs with F5.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (KeyboardEventTap::keyCodeFor (functionKeys[i], false), frameworkCodes[i]) << "F" << (i + 1);
}

TEST_F (EventTap, AMappedKeyRunsItsCommandOnlyWithExactlyItsModifiers)
{
    map (1, '!', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    // With Shift held the tap reads virtual key 18 as '!', so a mapping of '1' with Shift can
    // never match.
    map (2, '1', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier); // never: Shift makes "1" a "!"
    map (3, '1', juce::ModifierKeys::ctrlModifier);
    map (4, 'q', juce::ModifierKeys::commandModifier); // recorded in lower case, as the Hot Keys editor does here
    createTap();
    ASSERT_NE (tap, nullptr);

    struct Case
    {
        const char* what;
        CGKeyCode key;
        CGEventFlags flags;
        juce::Array<int> ran;
    };
    // The Numeric Pad and Caps Lock flags do not count as modifiers, so the keypad and Caps Lock
    // cases still run command 3; an extra Alt or Super stops the match.
    const Case cases[] = {
        { "Ctrl+Shift+1", 18, control | shift, { 1 } },
        { "Ctrl+1", 18, control, { 3 } },
        { "Ctrl+keypad 1", 83, control | kCGEventFlagMaskNumericPad, { 3 } },
        { "Ctrl+1 with Caps Lock", 18, control | kCGEventFlagMaskAlphaShift, { 3 } },
        { "Shift+1", 18, shift, {} },
        { "1", 18, 0, {} },
        { "Ctrl+Alt+Shift+1", 18, control | option | shift, {} },
        { "Super+Ctrl+1", 18, control | command, {} },
        { "Ctrl+Q: letters compare on one case", 12, control, { 4 } },
        { "an unmapped key", 39, control, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (type (c.key, c.flags), c.ran) << c.what;
}

TEST_F (EventTap, TheFirstRegisteredOfTwoCommandsWithTheSameKeyRunsAlone)
{
    // Command 3's mapping is added first, but command 2 was registered first, so 2 alone runs for
    // the shared key; its second mapping reaches it as well.
    map (3, 'M', juce::ModifierKeys::altModifier);
    map (2, 'M', juce::ModifierKeys::altModifier);
    map (2, 'N', juce::ModifierKeys::altModifier);
    createTap();
    EXPECT_EQ (type (46, option), juce::Array<int> ({ 2 }));
    EXPECT_EQ (type (45, option), juce::Array<int> ({ 2 }));
}

TEST_F (EventTap, NothingRunsWhilePravelHasTheKeyboardAndEveryRepeatRunsAgain)
{
    map (1, juce::KeyPress::F5Key, 0);
    createTap();

    active = true;
    // The active flag stops every command, even for a mapped key.
    EXPECT_TRUE (type (96, 0).isEmpty());

    active = false;
    commands.ran.clear();
    // One press, two autorepeat downs and a release: each down, repeats included, runs the command
    // and the release runs nothing, giving three runs.
    postKeyboardEvent (kCGEventKeyDown, 96, 0);
    postKeyboardEvent (kCGEventKeyDown, 96, 0, true);
    postKeyboardEvent (kCGEventKeyDown, 96, 0, true);
    postKeyboardEvent (kCGEventKeyUp, 96, 0);
    pravel::test::runMessageLoopFor (30);
    EXPECT_EQ (commands.ran, juce::Array<int> ({ 1, 1, 1 }));
}

TEST_F (EventTap, ShiftIsTakenFromEachEventSoAMissedShiftChangeInvertsNothing)
{
    map (1, '1', juce::ModifierKeys::ctrlModifier);
    map (2, '!', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    createTap();

    // Shift went down while PRAVEL had the keyboard and comes up in another application: the tap
    // sees only the release.
    active = true;
    postKeyboardEvent (kCGEventFlagsChanged, 56, shift);
    pravel::test::runMessageLoopFor (20);
    active = false;
    postKeyboardEvent (kCGEventFlagsChanged, 56, 0);
    pravel::test::runMessageLoopFor (20);

    // Control alone still runs command 1 and Control with Shift runs command 2, so Shift is read
    // from each event's own flags rather than from a remembered state.
    EXPECT_EQ (type (18, control), juce::Array<int> ({ 1 }));
    EXPECT_EQ (type (18, control | shift), juce::Array<int> ({ 2 }));
}

TEST_F (EventTap, OffThenOnKeepsTheOneTapAndSourceAndASystemDisabledTapWaitsForTheOption)
{
    map (1, 'A', 0);
    // tapsCreated counts real creations, so comparing it before and after shows that three calls
    // made one tap.
    const auto before = pravel::platform::quartz::tapsCreated();
    createTap (true);
    const auto firstTap = tap;
    const auto firstSource = source;
    ASSERT_NE (firstTap, nullptr);
    EXPECT_TRUE (CFRunLoopContainsSource (CFRunLoopGetMain(), source, kCFRunLoopCommonModes));

    // Switching off keeps the tap but disables it, so a mapped key runs nothing.
    createTap (false);
    EXPECT_FALSE (CGEventTapIsEnabled (tap));
    EXPECT_TRUE (type (0, 0).isEmpty());

    createTap (true);
    EXPECT_EQ (tap, firstTap);
    EXPECT_EQ (source, firstSource);
    EXPECT_EQ (pravel::platform::quartz::tapsCreated(), before + 1);
    EXPECT_EQ (type (0, 0), juce::Array<int> ({ 1 }));

    // Switched off by the system (its notice passes through the callback): off until the option
    // is turned on again.
    pravel::platform::quartz::disableTapsBySystem();
    pravel::test::runMessageLoopFor (20);
    EXPECT_TRUE (type (0, 0).isEmpty());
    createTap (true);
    EXPECT_EQ (type (0, 0), juce::Array<int> ({ 1 }));
}

TEST_F (EventTap, AFailedCreationSaysSoAndTheNextCallTriesAgain)
{
    keyboardAvailable = false;
    testing::internal::CaptureStdout();
    createTap (true);
    // The failure prints one line to standard output and leaves both outputs null.
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "Could not create event tap.\n");
    EXPECT_EQ (tap, nullptr);
    EXPECT_EQ (source, nullptr);

    keyboardAvailable = true;
    // After the failed call the tap is still null, so this call tries creation again and comes out
    // enabled.
    createTap (true);
    EXPECT_NE (tap, nullptr);
    EXPECT_TRUE (CGEventTapIsEnabled (tap));
}

TEST_F (EventTap, OtherEventTypesAndAMissingWindowPassThroughUntouched)
{
    map (1, 'A', 0);
    const CGEventRef event = nullptr; // the key 'A' with no flags, as the getters read a missing event
    // Key-up and tap-disabled events are returned unchanged and run nothing.
    EXPECT_EQ (eventTapCallback (nullptr, kCGEventKeyUp, event, &app), event);
    EXPECT_EQ (eventTapCallback (nullptr, kCGEventTapDisabledByTimeout, event, &app), event);
    // Without the application pointer, a key-down is passed through and no command runs.
    EXPECT_EQ (eventTapCallback (nullptr, kCGEventKeyDown, event, nullptr), event);
    EXPECT_TRUE (commands.ran.isEmpty());
    // With the application, the same event runs the mapped command and is still returned rather
    // than swallowed.
    EXPECT_EQ (eventTapCallback (nullptr, kCGEventKeyDown, event, &app), event);
    EXPECT_EQ (commands.ran, juce::Array<int> ({ 1 }));
}

/*
 * Turns key presses seen by a session-wide, listen-only event tap into command invocations while
 * another application is in front. The callback passes events by unless PRAVEL lacks the focus. It
 * maps the virtual key code through a US-layout table and the event flags into framework
 * modifiers. Then it invokes the first registered command with a matching key press. The main
 * window makes and toggles the tap through create and passes itself as the callback's user data.
 */
#include "shell/KeyboardEventTap.h"

#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

#include <IOKit/hidsystem/IOHIDLib.h>

#include <cstdio>
#include <vector>

namespace KeyboardEventTap
{
namespace
{
// One physical key: its virtual key code, and the framework key code without and with Shift.
struct Key
{
    int virtualKeyCode;
    int plain;
    int shifted;
};

// A US keyboard. Letters give their capital either way; the number row and punctuation their
// shifted character while Shift is held; the special keys are the framework's own codes.
const std::vector<Key>& keyTable()
{
    using K = juce::KeyPress;
    static const std::vector<Key> table {
        { 0, 'A', 'A' }, { 11, 'B', 'B' }, { 8, 'C', 'C' }, { 2, 'D', 'D' }, { 14, 'E', 'E' }, { 3, 'F', 'F' },
        { 5, 'G', 'G' }, { 4, 'H', 'H' }, { 34, 'I', 'I' }, { 38, 'J', 'J' }, { 40, 'K', 'K' }, { 37, 'L', 'L' },
        { 46, 'M', 'M' }, { 45, 'N', 'N' }, { 31, 'O', 'O' }, { 35, 'P', 'P' }, { 12, 'Q', 'Q' }, { 15, 'R', 'R' },
        { 1, 'S', 'S' }, { 17, 'T', 'T' }, { 32, 'U', 'U' }, { 9, 'V', 'V' }, { 13, 'W', 'W' }, { 7, 'X', 'X' },
        { 16, 'Y', 'Y' }, { 6, 'Z', 'Z' },
        { 18, '1', '!' }, { 19, '2', '@' }, { 20, '3', '#' }, { 21, '4', '$' }, { 23, '5', '%' },
        { 22, '6', '^' }, { 26, '7', '&' }, { 28, '8', '*' }, { 25, '9', '(' }, { 29, '0', ')' },
        { 27, '-', '_' }, { 24, '=', '+' }, { 33, '[', '{' }, { 30, ']', '}' }, { 41, ';', ':' }, { 42, '\\', '|' },
        { 43, ',', '<' }, { 47, '.', '>' }, { 44, '/', '?' }, { 50, '`', '~' },
        { 36, K::returnKey, K::returnKey }, { 48, K::tabKey, K::tabKey }, { 49, K::spaceKey, K::spaceKey },
        { 53, K::escapeKey, K::escapeKey }, { 51, K::deleteKey, K::deleteKey },
        { 82, '0', '0' }, { 83, '1', '1' }, { 84, '2', '2' }, { 85, '3', '3' }, { 86, '4', '4' },
        { 87, '5', '5' }, { 88, '6', '6' }, { 89, '7', '7' }, { 91, '8', '8' }, { 92, '9', '9' },
        { 69, K::numberPadAdd, K::numberPadAdd }, { 67, K::numberPadMultiply, K::numberPadMultiply },
        { 75, K::numberPadDivide, K::numberPadDivide }, { 65, K::numberPadDecimalPoint, K::numberPadDecimalPoint },
        { 122, K::F1Key, K::F1Key }, { 120, K::F2Key, K::F2Key }, { 99, K::F3Key, K::F3Key }, { 118, K::F4Key, K::F4Key },
        { 96, K::F5Key, K::F5Key }, { 97, K::F6Key, K::F6Key }, { 98, K::F7Key, K::F7Key }, { 100, K::F8Key, K::F8Key },
        { 101, K::F9Key, K::F9Key }, { 109, K::F10Key, K::F10Key }, { 103, K::F11Key, K::F11Key }, { 111, K::F12Key, K::F12Key },
        { 105, K::F13Key, K::F13Key }, { 107, K::F14Key, K::F14Key }, { 113, K::F15Key, K::F15Key }, { 106, K::F16Key, K::F16Key },
        { 64, K::F17Key, K::F17Key }, { 79, K::F18Key, K::F18Key }, { 80, K::F19Key, K::F19Key }, { 90, K::F20Key, K::F20Key },
        { 126, K::upKey, K::upKey }, { 125, K::downKey, K::downKey }, { 123, K::leftKey, K::leftKey }, { 124, K::rightKey, K::rightKey },
        { 115, K::homeKey, K::homeKey }, { 119, K::endKey, K::endKey }, { 116, K::pageUpKey, K::pageUpKey }, { 121, K::pageDownKey, K::pageDownKey },
    };
    return table;
}

constexpr int shiftKey = 56, capsLockKey = 57, rightShiftKey = 60;

// True when any of the application's native windows has the focus; the first focused peer found
// ends the search.
bool hasKeyboardFocus()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            return true;
    return false;
}

// Letters are compared on one case: the framework records a letter typed into the Hot Keys editor
// in lower case here, while the tap gives its capital.
int onOneCase (int keyCode)
{
    // For example 'q' becomes 'Q'; digits, punctuation and special key codes pass unchanged.
    return keyCode >= 'a' && keyCode <= 'z' ? keyCode - 'a' + 'A' : keyCode;
}

juce::ApplicationCommandManager* commandManager()
{
    // Null without an application object, and null before initialise creates the command manager.
    auto* app = getAppIfAvailable();
    return app != nullptr ? app->commandManager.get() : nullptr;
}
} // namespace

// Tests may swap this for a fixed answer; the callback reads it on every key event.
std::function<bool()> applicationIsActive = hasKeyboardFocus;

int keyCodeFor (int virtualKeyCode, bool shift)
{
    // Codes outside 0 to 126 are rejected before the search, and a code missing from the table
    // also gives 0. For example 18 gives '1', or '!' with Shift.
    if (virtualKeyCode < 0 || virtualKeyCode > 126)
        return 0;
    for (const auto& key : keyTable())
        if (key.virtualKeyCode == virtualKeyCode)
            return shift ? key.shifted : key.plain;
    return 0;
}

std::optional<juce::ModifierKeys> modifiersFor (CGEventFlags flags)
{
    // A press with Command held is never matched, whatever else is down.
    if ((flags & kCGEventFlagMaskCommand) != 0)
        return std::nullopt;
    int mods = 0;
    if ((flags & kCGEventFlagMaskShift) != 0)
        mods |= juce::ModifierKeys::shiftModifier;
    if ((flags & kCGEventFlagMaskControl) != 0)
        mods |= juce::ModifierKeys::ctrlModifier;
    if ((flags & kCGEventFlagMaskAlternate) != 0)
        mods |= juce::ModifierKeys::altModifier;
    // For example Shift and Option held give shiftModifier | altModifier; with no modifiers the
    // set is empty and matches only presses mapped without modifiers.
    return juce::ModifierKeys (mods);
}

void create (CFMachPortRef& tap, CFRunLoopSourceRef& source, bool enabled, void* userInfo)
{
    if (tap == nullptr)
    {
        // Asks for permission to listen to keyboard events before making the tap.
        IOHIDRequestAccess (kIOHIDRequestTypeListenEvent);
        // The tap sits at the head of the session's event stream and only listens, so it sees
        // events but cannot alter or drop them.
        tap = CGEventTapCreate (kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly, eventMask,
                                eventTapCallback, userInfo);
        if (tap == nullptr)
        {
            std::fputs ("Could not create event tap.\n", stdout);
            std::fflush (stdout);
            return;
        }
        source = CFMachPortCreateRunLoopSource (kCFAllocatorDefault, tap, 0);
        // Common modes keep the source firing during modal loops and tracking, not only in the
        // default mode.
        CFRunLoopAddSource (CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
    }
    // Runs on every call, so the same function both creates the tap and later switches it on or
    // off.
    CGEventTapEnable (tap, enabled);
}
} // namespace KeyboardEventTap

CGEventRef eventTapCallback (CGEventTapProxy, CGEventType type, CGEventRef event, void* userInfo)
{
    // Entries 56 (Shift), 57 (Caps Lock) and 60 (right Shift): 1 while the key is taken to be down.
    static int keyCodeCache[128] = {};

    if ((type != kCGEventKeyDown && type != kCGEventFlagsChanged) || userInfo == nullptr)
        return event;

    // Asked once; inside an app-extension sandbox the tap never acts.
    static const bool sandboxed = juce::SystemStats::isRunningInAppExtensionSandbox();
    // Key presses made while PRAVEL itself has the focus are left to the framework's own key
    // handling, so a command does not run twice.
    if (sandboxed || KeyboardEventTap::applicationIsActive())
        return event;

    const auto virtualKeyCode = (uint16_t) CGEventGetIntegerValueField (event, kCGKeyboardEventKeycode);
    if (virtualKeyCode == KeyboardEventTap::shiftKey || virtualKeyCode == KeyboardEventTap::capsLockKey
        || virtualKeyCode == KeyboardEventTap::rightShiftKey)
    {
        // Shift, Caps Lock and right Shift only flip their entry between 0 and 1 and are passed
        // on; they never run a command themselves.
        keyCodeCache[virtualKeyCode] = keyCodeCache[virtualKeyCode] == 1 ? 0 : 1;
        return event;
    }

    // Shift comes from the event itself: a cache toggled on flag changes inverts for good once a
    // change is missed (one made while PRAVEL had the keyboard).
    const auto flags = CGEventGetFlags (event);
    const auto keyCode = KeyboardEventTap::keyCodeFor (virtualKeyCode, (flags & kCGEventFlagMaskShift) != 0);
    const auto modifiers = KeyboardEventTap::modifiersFor (flags);
    auto* manager = KeyboardEventTap::commandManager();
    // Nothing happens for keys outside the table, for Command presses, or before a command manager
    // exists.
    if (keyCode == 0 || ! modifiers || manager == nullptr)
        return event;

    const auto* mappings = manager->getKeyMappings();
    // Commands are scanned in the manager's index order, and the scan stops after the first
    // command with a match. For example Control+A: code 0 without Shift gives 'A', and a press
    // mapped as Control plus 'a' folds to 'A' with equal raw flags, so it runs.
    for (int i = 0; i < manager->getNumCommands(); ++i)
    {
        const auto* info = manager->getCommandForIndex (i);
        if (info == nullptr)
            continue;
        const auto commandID = info->commandID;

        bool matched = false;
        for (const auto& press : mappings->getKeyPressesAssignedToCommand (commandID))
            if (KeyboardEventTap::onOneCase (press.getKeyCode()) == keyCode && press.getModifiers().getRawFlags() == modifiers->getRawFlags())
            {
                // Invoked at once rather than posted.
                manager->invoke (juce::ApplicationCommandTarget::InvocationInfo (commandID), false);
                matched = true;
            }
        if (matched)
            break;
    }
    return event;
}

void MainHostWindow::createEventTap()
{
    // The window passes itself as user data, and the callback only tests it for null; eventTap and
    // eventTapSource are filled on the first successful call.
    KeyboardEventTap::create (eventTap, eventTapSource, enableInputMonitoring, this);
}

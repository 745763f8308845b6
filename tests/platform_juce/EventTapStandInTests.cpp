/*
 * Tests the keyboard event-tap layer with events posted only by the tests. MainLoopTap makes a tap
 * whose callback records what arrives, and events must reach it on the message thread, in order
 * and filtered by its mask. InjectedKeyboard controls whether a keyboard source exists, and
 * tapsCreated shows whether a tap was actually made. A separate test checks the table from X key
 * codes of a US layout to virtual key codes.
 */
#include "system/QuartzEvents.h"
#include "system/XInputKeyboard.h"

#include "KeyboardTap.h"
#include "TestSupport.h"

#include <IOKit/hidsystem/IOHIDLib.h>
#include <gtest/gtest.h>

#include <vector>

using namespace pravel::platform;
using pravel::test::keyDownAndFlags;
using pravel::test::MainLoopTap;
using Seen = pravel::test::SeenKey;

namespace
{
// Taps whose events come only from the test.
struct InjectedKeyboard
{
    // Installs a starter that reports this object's flag, so a test decides whether a keyboard
    // source exists. The lambda captures this, so the destructor removes it before the object
    // goes.
    InjectedKeyboard() { quartz::setKeyboardSourceStarter ([this] { return available; }); }
    ~InjectedKeyboard() { quartz::setKeyboardSourceStarter ({}); }
    bool available = true;
};

} // namespace

TEST (EventTapStandIn, KeyEventsOfTheMaskReachTheCallbackOnTheMessageThreadInOrder)
{
    InjectedKeyboard keyboard;
    std::vector<Seen> seen;
    MainLoopTap tap (seen);
    ASSERT_NE (tap.port, nullptr);
    EXPECT_TRUE (CGEventTapIsEnabled (tap.port));

    // Posts four events: a flags change, a key down, a key up outside the tap's mask, and a key
    // down marked as autorepeat by its last argument.
    quartz::postKeyboardEvent (kCGEventFlagsChanged, 56, kCGEventFlagMaskShift);
    quartz::postKeyboardEvent (kCGEventKeyDown, 18, kCGEventFlagMaskShift);
    quartz::postKeyboardEvent (kCGEventKeyUp, 18, kCGEventFlagMaskShift); // not asked for
    quartz::postKeyboardEvent (kCGEventKeyDown, 18, kCGEventFlagMaskShift, true);
    EXPECT_TRUE (seen.empty()); // nothing runs on the posting thread

    // Waits for three events, then runs the loop a little longer, so a wrongly delivered key up
    // would show in the count.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return seen.size() >= 3; }));
    pravel::test::runMessageLoopFor (20);
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ (seen[0].type, (CGEventType) kCGEventFlagsChanged);
    EXPECT_EQ (seen[0].keyCode, 56);
    EXPECT_EQ (seen[1].type, (CGEventType) kCGEventKeyDown);
    EXPECT_EQ (seen[1].flags, (CGEventFlags) kCGEventFlagMaskShift);
    EXPECT_EQ (seen[1].autorepeat, 0);
    EXPECT_EQ (seen[2].autorepeat, 1);

    // One source per port.
    auto* again = CFMachPortCreateRunLoopSource (nullptr, tap.port, 0);
    // Asking again for a source on the same port returns the tap's existing one; the extra
    // reference taken here is released.
    EXPECT_EQ (again, tap.source);
    CFRelease (again);
}

TEST (EventTapStandIn, ASwitchedOffTapSeesNothingAndASystemDisabledOneStaysOffUntilEnabled)
{
    InjectedKeyboard keyboard;
    std::vector<Seen> seen;
    MainLoopTap tap (seen);

    // While the test has the tap switched off, a posted key is dropped, not queued. It never
    // arrives, even after the tap is enabled again.
    CGEventTapEnable (tap.port, false);
    quartz::postKeyboardEvent (kCGEventKeyDown, 0, 0);
    pravel::test::runMessageLoopFor (30);
    EXPECT_TRUE (seen.empty());

    CGEventTapEnable (tap.port, true);
    // When the system disables the tap, the callback gets one timeout notice in place of the next
    // key, and the tap stays off.
    quartz::disableTapsBySystem();
    quartz::postKeyboardEvent (kCGEventKeyDown, 1, 0);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! seen.empty(); }));
    pravel::test::runMessageLoopFor (20);
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].type, (CGEventType) kCGEventTapDisabledByTimeout);
    EXPECT_FALSE (CGEventTapIsEnabled (tap.port));

    // Only an explicit enable turns the tap back on; keys then arrive again, after the notice.
    CGEventTapEnable (tap.port, true);
    quartz::postKeyboardEvent (kCGEventKeyDown, 2, 0);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return seen.size() == 2; }));
    EXPECT_EQ (seen[1].keyCode, 2);
}

TEST (EventTapStandIn, WithoutAKeyboardSourceNoTapIsMadeAndTheNextCallTriesAgain)
{
    InjectedKeyboard keyboard;
    std::vector<Seen> seen;
    keyboard.available = false;
    const auto before = quartz::tapsCreated();
    // With no source, no tap is made and the creation count does not move.
    EXPECT_EQ (MainLoopTap (seen).port, nullptr);
    EXPECT_EQ (quartz::tapsCreated(), before);

    keyboard.available = true;
    // Once the source is available again, the very next tap succeeds and is counted once.
    MainLoopTap tap (seen);
    EXPECT_NE (tap.port, nullptr);
    EXPECT_EQ (quartz::tapsCreated(), before + 1);

    // A tap asked for with no callback is refused, while listen access is reported as granted.
    EXPECT_EQ (CGEventTapCreate (kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly, keyDownAndFlags, nullptr, nullptr), nullptr);
    EXPECT_TRUE (IOHIDRequestAccess (kIOHIDRequestTypeListenEvent));
}

TEST (EventTapStandIn, XKeyCodesOfAUsLayoutBecomeVirtualKeyCodes)
{
    const std::pair<int, int> cases[] = {
        { 38, 0 }, { 56, 11 }, { 52, 6 },          // a b z
        { 10, 18 }, { 19, 29 }, { 14, 23 },        // 1 0 5
        { 87, 83 }, { 90, 82 }, { 86, 69 }, { 63, 67 }, { 106, 75 }, { 91, 65 }, // keypad 1 0 + * / .
        { 67, 122 }, { 76, 109 }, { 95, 103 }, { 96, 111 }, { 191, 105 }, { 198, 90 }, // F1 F10 F11 F12 F13 F20
        { 111, 126 }, { 116, 125 }, { 113, 123 }, { 114, 124 }, // arrows
        { 110, 115 }, { 115, 119 }, { 112, 116 }, { 117, 121 }, // Home End Prior Next
        { 50, 56 }, { 62, 60 }, { 66, 57 }, { 37, 59 }, { 64, 58 }, { 133, 55 }, // modifiers
        { 22, 51 }, { 119, 117 }, { 36, 36 }, { 9, 53 },
    };
    for (const auto& [x, expected] : cases)
    {
        // Failures are tagged with the X code; ASSERT stops the whole test at the first code with
        // no mapping.
        SCOPED_TRACE (x);
        const auto code = x11::virtualKeyCodeForXKeyCode (x);
        ASSERT_TRUE (code.has_value());
        EXPECT_EQ (*code, expected);
    }
    // Codes with no entry give an empty optional rather than some default key.
    for (const int unmapped : { 0, 8, 94, 107, 127, 135, 255 })
        EXPECT_FALSE (x11::virtualKeyCodeForXKeyCode (unmapped).has_value()) << unmapped;
}

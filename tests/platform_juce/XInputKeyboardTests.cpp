// The display server's keyboard end to end: XTest types into another client's focused window, and
// the tap sees the keys. These tests press real keys on the shared virtual display, so they run alone.
#include "system/QuartzEvents.h"
#include "system/XInputKeyboard.h"

#include "KeyboardTap.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

// Last: the X headers define short macros (None, Bool) that the others use as names.
#include "OtherXClient.h"

using Seen = pravel::test::SeenKey;
using Tap = pravel::test::MainLoopTap;

TEST (XInputKeyboard, KeysTypedIntoAnotherClientReachTheTapWithTheirModifiers)
{
    pravel::test::OtherXClient other;
    ASSERT_NE (other.display, nullptr);
    std::vector<Seen> seen;
    Tap tap (seen);
    ASSERT_NE (tap.port, nullptr);
    pravel::test::runMessageLoopFor (50);
    seen.clear();

    other.key (50, true);  // Shift_L
    other.key (10, true);  // 1
    other.key (10, false);
    other.key (50, false);
    other.key (87, true);  // keypad 1
    other.key (87, false);

    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return seen.size() >= 4; }));
    pravel::test::runMessageLoopFor (50);
    ASSERT_EQ (seen.size(), 4u);
    EXPECT_EQ (seen[0].type, (CGEventType) kCGEventFlagsChanged);
    EXPECT_EQ (seen[0].keyCode, 56);
    EXPECT_EQ (seen[0].flags & kCGEventFlagMaskShift, (CGEventFlags) kCGEventFlagMaskShift);
    EXPECT_EQ (seen[1].type, (CGEventType) kCGEventKeyDown);
    EXPECT_EQ (seen[1].keyCode, 18);
    EXPECT_EQ (seen[1].flags & kCGEventFlagMaskShift, (CGEventFlags) kCGEventFlagMaskShift);
    EXPECT_EQ (seen[2].keyCode, 56);
    EXPECT_EQ (seen[2].flags & kCGEventFlagMaskShift, 0u);
    EXPECT_EQ (seen[3].keyCode, 83);
    EXPECT_EQ (seen[3].flags & (kCGEventFlagMaskShift | kCGEventFlagMaskNumericPad), (CGEventFlags) kCGEventFlagMaskNumericPad);
}

TEST (XInputKeyboard, AHeldKeyRepeatsAfterTheServersDelayAndStopsOnRelease)
{
    pravel::test::OtherXClient other;
    ASSERT_NE (other.display, nullptr);
    std::vector<Seen> seen;
    Tap tap (seen);
    ASSERT_NE (tap.port, nullptr);
    pravel::test::runMessageLoopFor (50);
    seen.clear();

    other.key (38, true); // a
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return seen.size() >= 3; }, 3000));
    other.key (38, false);
    pravel::test::runMessageLoopFor (150);
    const auto count = seen.size();
    pravel::test::runMessageLoopFor (200);
    EXPECT_EQ (seen.size(), count);

    EXPECT_EQ (seen[0].autorepeat, 0);
    for (size_t i = 1; i < seen.size(); ++i)
    {
        EXPECT_EQ (seen[i].keyCode, 0);
        EXPECT_EQ (seen[i].autorepeat, 1);
    }
}

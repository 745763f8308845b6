/* Quartz event services: event taps on the login session's keyboard events. The events come from the
   display server (XInput2 raw key events, turned into this platform's virtual key codes) or from tests. */
#ifndef PRAVEL_CGEVENT_H
#define PRAVEL_CGEVENT_H

#include <CoreFoundation/CoreFoundation.h>

#include <stdbool.h>
#include <stdint.h>

CF_EXTERN_C_BEGIN

typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventTapProxy* CGEventTapProxy;

typedef uint32_t CGEventType;
enum {
    kCGEventNull = 0,
    kCGEventKeyDown = 10,
    kCGEventKeyUp = 11,
    kCGEventFlagsChanged = 12,
    kCGEventTapDisabledByTimeout = 0xFFFFFFFEu,
    kCGEventTapDisabledByUserInput = 0xFFFFFFFFu
};

typedef uint64_t CGEventMask;
#define CGEventMaskBit(eventType) ((CGEventMask) 1 << (eventType))

typedef uint64_t CGEventFlags;
enum {
    kCGEventFlagMaskAlphaShift = 0x00010000,
    kCGEventFlagMaskShift = 0x00020000,
    kCGEventFlagMaskControl = 0x00040000,
    kCGEventFlagMaskAlternate = 0x00080000,
    kCGEventFlagMaskCommand = 0x00100000,
    kCGEventFlagMaskNumericPad = 0x00200000,
    kCGEventFlagMaskSecondaryFn = 0x00800000
};

typedef uint32_t CGEventField;
enum {
    kCGKeyboardEventAutorepeat = 8,
    kCGKeyboardEventKeycode = 9
};

typedef uint32_t CGEventTapLocation;
enum {
    kCGHIDEventTap = 0,
    kCGSessionEventTap = 1,
    kCGAnnotatedSessionEventTap = 2
};

typedef uint32_t CGEventTapPlacement;
enum {
    kCGHeadInsertEventTap = 0,
    kCGTailAppendEventTap = 1
};

typedef uint32_t CGEventTapOptions;
enum {
    kCGEventTapOptionDefault = 0,
    kCGEventTapOptionListenOnly = 1
};

typedef uint16_t CGKeyCode;

typedef CGEventRef (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type, CGEventRef event, void* userInfo);

/* Answers the tap's port, or NULL when no keyboard events can be had (no display server, no XInput2).
   The callback runs on the thread whose run loop holds the port's source. */
CFMachPortRef CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback, void* userInfo);
void CGEventTapEnable(CFMachPortRef tap, bool enable);
bool CGEventTapIsEnabled(CFMachPortRef tap);

int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field);
CGEventFlags CGEventGetFlags(CGEventRef event);
CGEventType CGEventGetType(CGEventRef event);

CF_EXTERN_C_END

#endif

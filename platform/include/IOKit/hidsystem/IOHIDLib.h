/* The input-monitoring permission. This system asks no one: access is granted. */
#ifndef PRAVEL_IOKIT_IOHIDLIB_H
#define PRAVEL_IOKIT_IOHIDLIB_H

#include <CoreFoundation/CFBase.h>

#include <stdbool.h>
#include <stdint.h>

CF_EXTERN_C_BEGIN

typedef uint32_t IOHIDRequestType;
enum {
    kIOHIDRequestTypePostEvent = 0,
    kIOHIDRequestTypeListenEvent = 1
};

typedef uint32_t IOHIDAccessType;
/* Granted is 0, so the result of IOHIDCheckAccess cannot be tested as a truth value; compare it
   with the constants, because Unknown is a third answer. */
enum {
    kIOHIDAccessTypeGranted = 0,
    kIOHIDAccessTypeDenied = 1,
    kIOHIDAccessTypeUnknown = 2
};

bool IOHIDRequestAccess(IOHIDRequestType requestType);
IOHIDAccessType IOHIDCheckAccess(IOHIDRequestType requestType);

CF_EXTERN_C_END

#endif

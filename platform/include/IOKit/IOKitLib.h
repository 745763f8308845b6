/* IOKit user-client calls: notification ports (delivered through a run-loop source) and handles. */
#ifndef PRAVEL_IOKIT_IOKITLIB_H
#define PRAVEL_IOKIT_IOKITLIB_H

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOTypes.h>
#include <IOKit/IOMessage.h>

CF_EXTERN_C_BEGIN

typedef struct IONotificationPort* IONotificationPortRef;

/* Called on the run loop that holds the port's source, once per message. */
typedef void (*IOServiceInterestCallback)(void* refcon, io_service_t service, natural_t messageType, void* messageArgument);

extern const mach_port_t kIOMainPortDefault;
extern const mach_port_t kIOMasterPortDefault;

IONotificationPortRef IONotificationPortCreate(mach_port_t mainPort);
void IONotificationPortDestroy(IONotificationPortRef notify);
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify);

IOReturn IOObjectRelease(io_object_t object);
IOReturn IOServiceClose(io_connect_t connect);

CF_EXTERN_C_END

#endif

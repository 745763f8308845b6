/* System power notifications: a client registers for the root power domain's messages, answers
   the sleep queries and deregisters when done. */
#ifndef PRAVEL_IOKIT_IOPMLIB_H
#define PRAVEL_IOKIT_IOPMLIB_H

#include <IOKit/IOKitLib.h>
#include <stdint.h>

CF_EXTERN_C_BEGIN

/* Answers the connection to the root power domain (0 on failure); fills the notification port
   whose run-loop source delivers the messages, and the handle to deregister with. */
io_connect_t IORegisterForSystemPower(void* refcon,
                                      IONotificationPortRef* thePortRef,
                                      IOServiceInterestCallback callback,
                                      io_object_t* notifier);

IOReturn IODeregisterForSystemPower(io_object_t* notifier);

/* Answers kIOMessageCanSystemSleep or kIOMessageSystemWillSleep; the id is the message argument. */
IOReturn IOAllowPowerChange(io_connect_t kernelPort, intptr_t notificationID);
/* Vetoes an idle sleep asked by kIOMessageCanSystemSleep. */
IOReturn IOCancelPowerChange(io_connect_t kernelPort, intptr_t notificationID);

CF_EXTERN_C_END

#endif

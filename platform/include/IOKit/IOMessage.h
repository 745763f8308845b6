/* Messages that IOKit sends to interest notifications, the system power messages among them. */
#ifndef PRAVEL_IOKIT_IOMESSAGE_H
#define PRAVEL_IOKIT_IOMESSAGE_H

#include <IOKit/IOReturn.h>

/* Each message ORs the IOKit system field and the common subsystem (0) above a code in the low 14
   bits, so kIOMessageSystemWillSleep is 0xE0000280; the values are unsigned, so they compare
   directly with the natural_t messageType that an interest callback receives. */
#define kIOMessageServiceIsTerminated   iokit_common_msg(0x010)
#define kIOMessageServiceIsSuspended    iokit_common_msg(0x020)
#define kIOMessageServiceIsResumed      iokit_common_msg(0x030)
#define kIOMessageCanDevicePowerOff     iokit_common_msg(0x200)
#define kIOMessageDeviceWillPowerOff    iokit_common_msg(0x210)
#define kIOMessageDeviceWillNotPowerOff iokit_common_msg(0x220)
#define kIOMessageDeviceHasPoweredOn    iokit_common_msg(0x230)
#define kIOMessageCanSystemPowerOff     iokit_common_msg(0x240)
#define kIOMessageSystemWillPowerOff    iokit_common_msg(0x250)
#define kIOMessageSystemWillNotPowerOff iokit_common_msg(0x260)
/* IOCancelPowerChange may veto this query; it and kIOMessageSystemWillSleep are the two messages
   answered with IOAllowPowerChange, passing the message argument as the id. */
#define kIOMessageCanSystemSleep        iokit_common_msg(0x270)
#define kIOMessageSystemWillSleep       iokit_common_msg(0x280)
#define kIOMessageSystemWillNotSleep    iokit_common_msg(0x290)
#define kIOMessageSystemHasPoweredOn    iokit_common_msg(0x300)
#define kIOMessageSystemWillRestart     iokit_common_msg(0x310)
#define kIOMessageSystemWillPowerOn     iokit_common_msg(0x320)

#endif

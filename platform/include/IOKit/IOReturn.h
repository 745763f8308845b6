/* IOKit status codes, as far as the power calls return them. */
#ifndef PRAVEL_IOKIT_IORETURN_H
#define PRAVEL_IOKIT_IORETURN_H

#include <mach/kern_return.h>

typedef kern_return_t IOReturn;

/* The system goes in bits 26–31, the subsystem in bits 14–25 and the code in the low 14 bits, with
   each field masked to its width. For example, kIOReturnError is 0xE0000000 | 0x2bc = 0xE00002BC,
   which is negative once held in the signed IOReturn. */
#define sys_iokit          ((unsigned int) (0x38 & 0x3f) << 26)
#define sub_iokit_common   ((unsigned int) (0 & 0xfff) << 14)
#define iokit_common_err(return) ((IOReturn) (sys_iokit | sub_iokit_common | (return)))
#define iokit_common_msg(message) ((unsigned int) (sys_iokit | sub_iokit_common | (message)))

#define kIOReturnSuccess     KERN_SUCCESS
#define kIOReturnError       iokit_common_err(0x2bc)
#define kIOReturnNoMemory    iokit_common_err(0x2bd)
#define kIOReturnNotFound    iokit_common_err(0x2f0)
#define kIOReturnBadArgument iokit_common_err(0x2c2)
#define kIOReturnUnsupported iokit_common_err(0x2c7)

#endif

/* IOKit object handles: Mach-port names that stand for kernel objects and connections. */
#ifndef PRAVEL_IOKIT_IOTYPES_H
#define PRAVEL_IOKIT_IOTYPES_H

#include <IOKit/IOReturn.h>

#ifndef PRAVEL_MACH_PORT_TYPES
#define PRAVEL_MACH_PORT_TYPES
typedef unsigned int natural_t;
typedef natural_t mach_port_t;
#define MACH_PORT_NULL ((mach_port_t) 0)
#endif

typedef mach_port_t io_object_t;
typedef io_object_t io_connect_t;
typedef io_object_t io_service_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_registry_entry_t;

#define IO_OBJECT_NULL ((io_object_t) 0)

#endif

/* Mach status codes, as far as the host-clock calls return them. */
#ifndef PRAVEL_MACH_KERN_RETURN_H
#define PRAVEL_MACH_KERN_RETURN_H

typedef int kern_return_t;

#define KERN_SUCCESS          0
#define KERN_INVALID_ARGUMENT 4
#define KERN_FAILURE          5

#endif

/* Core Foundation message ports. This system has no kernel ports: a port is a CF object with a callout,
   and its run-loop source calls the callout each time the source is performed (the port's owner queues
   the messages itself and signals the source). */
#ifndef PRAVEL_CFMACHPORT_H
#define PRAVEL_CFMACHPORT_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

typedef struct __CFMachPort* CFMachPortRef;

typedef struct {
    CFIndex version;
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
} CFMachPortContext;

/* msg is NULL and size 0: messages stay with the port's owner. */
typedef void (*CFMachPortCallBack)(CFMachPortRef port, void* msg, CFIndex size, void* info);

CF_EXPORT CFTypeID CFMachPortGetTypeID(void);
CF_EXPORT CFMachPortRef CFMachPortCreate(CFAllocatorRef allocator, CFMachPortCallBack callout, CFMachPortContext* context, Boolean* shouldFreeInfo);
CF_EXPORT void CFMachPortGetContext(CFMachPortRef port, CFMachPortContext* context);
CF_EXPORT void CFMachPortInvalidate(CFMachPortRef port);
CF_EXPORT Boolean CFMachPortIsValid(CFMachPortRef port);
/* One source per port: a second call answers the same source, retained. */
CF_EXPORT CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef allocator, CFMachPortRef port, CFIndex order);

CF_EXTERN_C_END

#endif

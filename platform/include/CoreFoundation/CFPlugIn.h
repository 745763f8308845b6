/* Core Foundation plug-ins: the factory signature and instance bookkeeping of plug-in bundles. */
#ifndef PRAVEL_CFPLUGIN_H
#define PRAVEL_CFPLUGIN_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFUUID.h>

CF_EXTERN_C_BEGIN

typedef struct __CFBundle* CFPlugInRef;

typedef void* (*CFPlugInFactoryFunction)(CFAllocatorRef allocator, CFUUIDRef typeUUID);

CF_EXPORT void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID);
CF_EXPORT void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID);

CF_EXTERN_C_END

#include <CoreFoundation/CFPlugInCOM.h>

#endif

/* Core Foundation: base types, the object model and allocators. */
#ifndef PRAVEL_CFBASE_H
#define PRAVEL_CFBASE_H

#include <MacTypes.h>
#include <stddef.h>
#include <stdarg.h>
#include <stdbool.h>

#ifdef __cplusplus
/* Under C++ the declarations between these two macros get C linkage, so their symbol names match
   the C definitions; under C both expand to nothing. */
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif

/* Default visibility keeps each CF_EXPORT symbol exported from the library even when the build
   hides symbols by default. */
#define CF_EXPORT extern __attribute__((visibility("default")))
/* Static plus always_inline gives every including file its own inlined copy, so header helpers
   such as CFRangeMake never clash at link time. */
#define CF_INLINE static __inline__ __attribute__((always_inline))
#define CF_RETURNS_RETAINED
#define CF_RETURNS_NOT_RETAINED
#define CF_RELEASES_ARGUMENT
#define CF_CONSUMED
/* The bridging and ownership annotations all expand to nothing; they document intent and change no
   generated code. */
#define CF_BRIDGED_TYPE(T)
#define CF_BRIDGED_MUTABLE_TYPE(T)

CF_EXTERN_C_BEGIN

typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
/* Signed so that kCFNotFound (-1) and the negative comparison result fit in the same type as
   indexes. */
typedef signed long CFIndex;

typedef const void* CFTypeRef;

/* Both string types name the same struct and differ only by const, so a mutable string passes
   wherever a CFStringRef is expected. */
typedef const struct __CFString* CFStringRef;
typedef struct __CFString* CFMutableStringRef;
typedef CFTypeRef CFPropertyListRef;

typedef CFIndex CFComparisonResult;
enum {
    kCFCompareLessThan = -1L,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1
};

typedef CFComparisonResult (*CFComparatorFunction)(const void* val1, const void* val2, void* context);

enum { kCFNotFound = -1 };

typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;

/* Builds the range by value; CFRangeMake(2, 3) covers indexes 2, 3 and 4, ending before location +
   length. */
CF_INLINE CFRange CFRangeMake(CFIndex loc, CFIndex len)
{
    CFRange range;
    range.location = loc;
    range.length = len;
    return range;
}

/* Allocators. All allocators share the process heap; kCFAllocatorDefault is NULL. */
typedef const struct __CFAllocator* CFAllocatorRef;

#define kCFAllocatorDefault ((CFAllocatorRef)NULL)
CF_EXPORT const CFAllocatorRef kCFAllocatorSystemDefault;
CF_EXPORT const CFAllocatorRef kCFAllocatorMalloc;
CF_EXPORT const CFAllocatorRef kCFAllocatorMallocZone;
CF_EXPORT const CFAllocatorRef kCFAllocatorNull;
CF_EXPORT const CFAllocatorRef kCFAllocatorUseContext;

CF_EXPORT CFTypeID CFAllocatorGetTypeID(void);
CF_EXPORT CFAllocatorRef CFAllocatorGetDefault(void);
CF_EXPORT void* CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags hint);
CF_EXPORT void* CFAllocatorReallocate(CFAllocatorRef allocator, void* ptr, CFIndex newsize, CFOptionFlags hint);
CF_EXPORT void CFAllocatorDeallocate(CFAllocatorRef allocator, void* ptr);

/* The null object. */
typedef const struct __CFNull* CFNullRef;
CF_EXPORT const CFNullRef kCFNull;
CF_EXPORT CFTypeID CFNullGetTypeID(void);

/* Every Core Foundation object. Retain and release are lock-free and may be called from any thread. */
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
/* By the Core Foundation naming rule, functions with Copy or Create in their name hand the caller
   a reference it must release, while Get functions hand over none. */
CF_EXPORT CFStringRef CFCopyTypeIDDescription(CFTypeID type_id);
CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
CF_EXPORT void CFRelease(CFTypeRef cf);
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
CF_EXPORT Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CF_EXPORT CFHashCode CFHash(CFTypeRef cf);
CF_EXPORT CFStringRef CFCopyDescription(CFTypeRef cf);
CF_EXPORT CFAllocatorRef CFGetAllocator(CFTypeRef cf);
CF_EXPORT void CFShow(CFTypeRef obj);

CF_EXTERN_C_END

#endif

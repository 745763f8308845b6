/* Basic scalar types shared by the system frameworks (Core Foundation, Core Audio). */
#ifndef PRAVEL_MACTYPES_H
#define PRAVEL_MACTYPES_H

#include <stdint.h>

/* One unsigned byte, not bool: any non-zero byte counts as true in a condition, but comparing with
   true (1) misses other non-zero values such as 2. */
typedef unsigned char Boolean;

typedef unsigned char UInt8;
typedef signed char SInt8;
typedef unsigned short UInt16;
typedef signed short SInt16;
typedef unsigned int UInt32;
typedef signed int SInt32;
typedef unsigned long long UInt64;
typedef signed long long SInt64;

typedef float Float32;
typedef double Float64;

typedef SInt32 OSStatus;
typedef SInt16 OSErr;
/* A four-character code packs four bytes into 32 bits, first character in the top byte, as
   toOSType and osTypeToString in the plug-in format do. */
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;

typedef UInt16 UniChar;
typedef UInt32 UTF32Char;
typedef unsigned long ByteCount;
typedef unsigned long ItemCount;

typedef char* Ptr;
typedef Ptr* Handle;

enum {
    noErr = 0,
    unimpErr = -4,
    paramErr = -50,
    memFullErr = -108
};

#ifndef __cplusplus
#ifndef true
#define true 1
#define false 0
#endif
#endif

#endif

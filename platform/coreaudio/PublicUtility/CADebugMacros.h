// Reporting and checking helpers of the CA utility code. LogError and LogWarning write one line to
// the system log and to standard error; DebugMsg writes only in debug builds. The Throw macros
// throw the given exception when their condition holds.
#pragma once

#include "CAException.h"

void LogError(const char* inFormat, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* inFormat, ...) __attribute__((format(printf, 1, 2)));
void DebugPrint(const char* inFormat, ...) __attribute__((format(printf, 1, 2)));

#if defined(DEBUG) && DEBUG
    #define DebugMsg(...) DebugPrint(__VA_ARGS__)
#else
    #define DebugMsg(...) ((void) 0)
#endif

#define ThrowIf(inCondition, inException, inMessage) \
    do                                                \
    {                                                 \
        if (inCondition)                              \
        {                                             \
            DebugMsg("%s", inMessage);                \
            throw(inException);                       \
        }                                             \
    } while (false)

#define ThrowIfNULL(inPointer, inException, inMessage) ThrowIf((inPointer) == nullptr, inException, inMessage)

#define ThrowIfError(inError, inException, inMessage) ThrowIf((inError) != 0, inException, inMessage)

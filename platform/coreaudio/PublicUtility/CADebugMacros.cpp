/*
 * Formats a message once and sends it both to syslog at error or warning priority and to standard
 * error; DebugPrint writes only to standard error.
 */
#include "CADebugMacros.h"

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

namespace
{
    void report(int inPriority, const char* inFormat, va_list inArguments)
    {
        char line[1024];
        std::vsnprintf(line, sizeof(line), inFormat, inArguments);
        // Passed as a %s argument so percent signs in the formatted text are not read as
        // directives a second time.
        syslog(inPriority, "%s", line);
        std::fprintf(stderr, "%s\n", line);
    }
}

void LogError(const char* inFormat, ...)
{
    va_list arguments;
    va_start(arguments, inFormat);
    report(LOG_ERR, inFormat, arguments);
    va_end(arguments);
}

void LogWarning(const char* inFormat, ...)
{
    va_list arguments;
    va_start(arguments, inFormat);
    report(LOG_WARNING, inFormat, arguments);
    va_end(arguments);
}

void DebugPrint(const char* inFormat, ...)
{
    va_list arguments;
    va_start(arguments, inFormat);
    std::vfprintf(stderr, inFormat, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
}

/* The headers must stay usable from C, as system headers are. */
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFPlugInCOM.h>

int pravelCoreFoundationHeadersInC(void)
{
    CFRange range = CFRangeMake(2, 3);
    CFUUIDBytes bytes = { 0 };
    IUnknownVTbl table = { 0 };
    (void)table;
    return (int)(range.location + range.length) + (int)sizeof(bytes) + (FAILED(E_NOINTERFACE) ? 1 : 0);
}

/*
 * Converts a Core Foundation string to UTF-8 text, taking its internal buffer when one is offered,
 * else copying into a worst-case buffer.
 */
#include "hal/HalObject.h"

#include <vector>

namespace pravel::hal
{
std::string stringFromCF (CFStringRef text)
{
    if (text == nullptr || CFGetTypeID (text) != CFStringGetTypeID())
        return {};
    if (const char* direct = CFStringGetCStringPtr (text, kCFStringEncodingUTF8))
        return direct;
    // The +1 holds the terminating zero.
    const CFIndex room = CFStringGetMaximumSizeForEncoding (CFStringGetLength (text), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer ((size_t) room);
    if (! CFStringGetCString (text, buffer.data(), room, kCFStringEncodingUTF8))
        return {};
    return buffer.data();
}

} // namespace pravel::hal

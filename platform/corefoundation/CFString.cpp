// Strings: UTF-8 inside, with the UTF-16 length cached; conversions to and from the common encodings.
#include "CFInternal.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

using namespace pravel::cf;

// Holds the text as UTF-8 and caches what the API asks for in UTF-16 terms. Every change to text
// must be followed by update(), or the length, the ascii flag and the hash go stale.
struct __CFString : __CFObject {
    std::string text;
    // Length in UTF-16 code units, the unit that every CFIndex and CFRange in this API counts.
    CFIndex length16 = 0;
    // True when every byte is below 0x80. Then a byte index equals a UTF-16 index, which the fast
    // paths in substring, character access and replaceRange rely on.
    bool ascii = true;
    bool isMutable = false;
    // Cached hashBytes of the UTF-8, so hashString costs nothing per call and equal texts hash
    // alike.
    CFHashCode hashValue = 0;

    // Mutable strings are ordinary counted objects. Only immutable ones are handed back by
    // CFStringCreateCopy without copying.
    __CFString(std::string t, bool mutableString) : __CFObject(&stringClass()), text(std::move(t)), isMutable(mutableString) { update(); }
    // Immortal constant used by the intern table. It is never mutable.
    __CFString(std::string t, ImmortalTag tag) : __CFObject(&stringClass(), tag), text(std::move(t)) { update(); }

    // Recomputes the caches from text in one pass. Each byte that is not a continuation byte
    // (10xxxxxx) starts a code point and adds 1, or 2 for a four-byte lead, whose code point needs
    // a surrogate pair. Example: "a", C3 A9, F0 9F 98 80 gives 1 + 1 + 2 = 4 units, with ascii
    // false.
    void update()
    {
        length16 = 0;
        ascii = true;
        for (unsigned char c : text) {
            if (c >= 0x80)
                ascii = false;
            if ((c & 0xC0) != 0x80)
                length16 += (c >= 0xF0) ? 2 : 1;
        }
        hashValue = hashBytes(text.data(), text.size());
    }

    static const Class& stringClass();
};

namespace pravel::cf {
namespace {

// Called by CFRelease once the last reference goes. It deletes through the derived type so the
// std::string is freed.
void finalizeString(__CFObject* o) { delete static_cast<__CFString*>(o); }
bool equalStrings(const __CFObject* a, const __CFObject* b)
{
    // Byte equality of the UTF-8, so two strings are equal only when they hold the same code point
    // sequence. No normalization is done.
    return static_cast<const __CFString*>(a)->text == static_cast<const __CFString*>(b)->text;
}
CFHashCode hashString(const __CFObject* o) { return static_cast<const __CFString*>(o)->hashValue; }
std::string describeString(const __CFObject* o) { return static_cast<const __CFString*>(o)->text; }

const Class theStringClass { kTypeIDString, "CFString", finalizeString, equalStrings, hashString, describeString };

// Returned by stringText for null or non-string arguments, so callers always get a readable
// reference.
const std::string emptyText;

// Null unless cf is a string, through the type-id check in asMutable.
__CFString* asString(CFTypeRef cf) { return asMutable<__CFString>(cf, kTypeIDString); }
// Every mutator goes through this, so calling one on an immutable or non-string object does
// nothing.
__CFString* asMutableString(CFTypeRef cf)
{
    auto* s = asString(cf);
    return (s != nullptr && s->isMutable) ? s : nullptr;
}

// ---- UTF-8 / UTF-16 helpers ----

// Decodes the code point at text[i], advancing i; the text is known to be valid UTF-8.
uint32_t decodeUTF8(const std::string& text, size_t& i)
{
    // The lead byte gives the sequence length: three continuation bytes from 0xF0 up, two from
    // 0xE0 up, otherwise one. The mask 0x3F >> extra keeps the payload bits, which is 0x1F, 0x0F
    // or 0x07. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. The i < size check stops at the end
    // of a cut sequence instead of reading past it.
    auto c = static_cast<unsigned char>(text[i++]);
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t cp = c & (0x3F >> extra);
    while (extra-- > 0 && i < text.size())
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    return cp;
}

// Code points above 0xFFFF become a surrogate pair. Example: U+1F600 minus 0x10000 is 0xF600, so
// the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00. Reserving
// text.size() is enough because UTF-16 never has more units than UTF-8 has bytes.
std::u16string toUTF16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = decodeUTF8(text, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Unpaired surrogates cannot be held in UTF-8 and become U+FFFD.
std::string fromUTF16(const char16_t* units, size_t count)
{
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        // A high surrogate joins only with a low surrogate directly after it inside count. The
        // pair maps to 0x10000 + (high - 0xD800) * 1024 + (low - 0xDC00), and i then skips the low
        // unit.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        appendUTF8(out, u);
    }
    return out;
}

// Tested as length - location rather than location + length, so huge ranges cannot overflow.
// Example with length 5: {5, 0} and {2, 3} pass, while {2, 4} and {-1, 1} fail.
bool rangeIsValid(CFRange range, CFIndex length)
{
    return range.location >= 0 && range.length >= 0 && range.location <= length && range.length <= length - range.location;
}

// ---- 8-bit encodings ----

const uint16_t macRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// 0 marks the bytes Windows Latin 1 leaves undefined.
const uint16_t windowsLatin1High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// NonLossyASCII counts as eight-bit, but decodeByte and encodeByte have no case for it, so only
// its bytes below 0x80 convert.
bool isEightBit(CFStringEncoding e)
{
    return e == kCFStringEncodingASCII || e == kCFStringEncodingMacRoman || e == kCFStringEncodingISOLatin1
        || e == kCFStringEncodingWindowsLatin1 || e == kCFStringEncodingNonLossyASCII;
}

// Code point of one byte, or -1 when the encoding has none.
long decodeByte(CFStringEncoding e, unsigned char b)
{
    // Bytes below 0x80 are the same in every eight-bit encoding handled here, so only the high
    // half needs a table.
    if (b < 0x80)
        return b;
    switch (e) {
    // The table index is the byte minus 0x80, so bytes 0x80 to 0xFF map to entries 0 to 127.
    case kCFStringEncodingMacRoman: return macRomanHigh[b - 0x80];
    case kCFStringEncodingISOLatin1: return b;
    case kCFStringEncodingWindowsLatin1:
        // From 0xA0 up, Windows Latin 1 matches ISO Latin 1, so only 0x80 to 0x9F use the table.
        if (b >= 0xA0)
            return b;
        return windowsLatin1High[b - 0x80] != 0 ? windowsLatin1High[b - 0x80] : -1;
    default: return -1;
    }
}

// The byte of a code point, or -1 when the encoding cannot hold it.
int encodeByte(CFStringEncoding e, uint32_t cp)
{
    if (cp < 0x80)
        return static_cast<int>(cp);
    switch (e) {
    case kCFStringEncodingISOLatin1: return cp <= 0xFF ? static_cast<int>(cp) : -1;
    case kCFStringEncodingMacRoman:
        // Reverse lookup by linear scan of the table, which takes at most 128 compares per
        // character.
        for (int i = 0; i < 128; ++i)
            if (macRomanHigh[i] == cp)
                return 0x80 + i;
        return -1;
    case kCFStringEncodingWindowsLatin1:
        // Uses the same split as decodeByte: 0xA0 to 0xFF map to themselves, and other code points
        // are searched for in the 32-entry table. A 0 entry can never match, because cp is at
        // least 0x80 here.
        if (cp >= 0xA0 && cp <= 0xFF)
            return static_cast<int>(cp);
        for (int i = 0; i < 32; ++i)
            if (windowsLatin1High[i] == cp)
                return 0x80 + i;
        return -1;
    default: return -1;
    }
}

bool isUTF16(CFStringEncoding e)
{
    return e == kCFStringEncodingUTF16 || e == kCFStringEncodingUTF16BE || e == kCFStringEncodingUTF16LE;
}
bool isUTF32(CFStringEncoding e)
{
    return e == kCFStringEncodingUTF32 || e == kCFStringEncodingUTF32BE || e == kCFStringEncodingUTF32LE;
}

// Decodes bytes in an encoding to UTF-8; false when they are not valid in it.
bool decodeBytes(const UInt8* bytes, CFIndex count, CFStringEncoding e, bool external, std::string& out)
{
    // On a false return, out holds only partial output from this call, never text from an earlier
    // one.
    out.clear();
    // A negative count, or a null bytes pointer with a non-empty count, is rejected. A count of 0
    // with null bytes gives an empty string.
    if (count < 0 || (count > 0 && bytes == nullptr))
        return false;
    auto n = static_cast<size_t>(count);
    if (e == kCFStringEncodingUTF8) {
        // A UTF-8 byte-order mark is removed only for external representations. Otherwise it stays
        // in the text as U+FEFF.
        if (external && n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            bytes += 3;
            n -= 3;
        }
        if (!isValidUTF8(reinterpret_cast<const char*>(bytes), n))
            return false;
        out.assign(reinterpret_cast<const char*>(bytes), n);
        return true;
    }
    if (isEightBit(e)) {
        for (size_t i = 0; i < n; ++i) {
            long cp = decodeByte(e, bytes[i]);
            if (cp < 0)
                return false;
            appendUTF8(out, static_cast<uint32_t>(cp));
        }
        return true;
    }
    if (isUTF16(e)) {
        // An odd byte count cannot form whole UTF-16 units.
        if (n % 2 != 0)
            return false;
        bool bigEndian = e == kCFStringEncodingUTF16BE;
        // Plain UTF-16 takes its byte order from a leading mark, which is then dropped. Without
        // one it is big-endian for external representations and little-endian otherwise. UTF16BE
        // and UTF16LE never look for a mark, so one stays in their text.
        if (e == kCFStringEncodingUTF16 && n >= 2) {
            if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
                bigEndian = true;
                bytes += 2;
                n -= 2;
            } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
                bytes += 2;
                n -= 2;
            } else {
                bigEndian = external;
            }
        }
        std::u16string units(n / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = bigEndian ? static_cast<char16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1])
                                 : static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        // Decoding UTF-16 never fails, because fromUTF16 turns unpaired surrogates into U+FFFD.
        out = fromUTF16(units.data(), units.size());
        return true;
    }
    if (isUTF32(e)) {
        if (n % 4 != 0)
            return false;
        bool bigEndian = e == kCFStringEncodingUTF32BE;
        // Follows the same mark rules as UTF-16, using the four-byte marks.
        if (e == kCFStringEncodingUTF32 && n >= 4) {
            if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF) {
                bigEndian = true;
                bytes += 4;
                n -= 4;
            } else if (bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) {
                bytes += 4;
                n -= 4;
            } else {
                bigEndian = external;
            }
        }
        for (size_t i = 0; i + 3 < n; i += 4) {
            uint32_t cp = bigEndian ? (uint32_t(bytes[i]) << 24) | (uint32_t(bytes[i + 1]) << 16) | (uint32_t(bytes[i + 2]) << 8) | bytes[i + 3]
                                    : (uint32_t(bytes[i + 3]) << 24) | (uint32_t(bytes[i + 2]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i];
            // Unlike UTF-16, UTF-32 input is rejected outright for a surrogate or a value past
            // 0x10FFFF, since those have no UTF-8 form.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            appendUTF8(out, cp);
        }
        return true;
    }
    return false;
}

// Encodes one code point; false when the encoding cannot hold it.
bool encodeCodePoint(uint32_t cp, CFStringEncoding e, std::string& out)
{
    // Callers pass code points decoded from valid text, so appendUTF8 gets no range check here.
    if (e == kCFStringEncodingUTF8) {
        appendUTF8(out, cp);
        return true;
    }
    if (isEightBit(e)) {
        int b = encodeByte(e, cp);
        if (b < 0)
            return false;
        out.push_back(static_cast<char>(b));
        return true;
    }
    if (isUTF16(e)) {
        // Only UTF16BE writes the high byte first. Plain UTF16 and UTF16LE both come out
        // little-endian, and no byte-order mark is written.
        bool bigEndian = e == kCFStringEncodingUTF16BE;
        auto put = [&](uint32_t u) {
            if (bigEndian) {
                out.push_back(static_cast<char>(u >> 8));
                out.push_back(static_cast<char>(u & 0xFF));
            } else {
                out.push_back(static_cast<char>(u & 0xFF));
                out.push_back(static_cast<char>(u >> 8));
            }
        };
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
        return true;
    }
    if (isUTF32(e)) {
        for (int i = 0; i < 4; ++i) {
            // Byte i takes its bits from the top for UTF32BE and from the bottom otherwise, so
            // plain UTF32 is little-endian. Example: U+00E9 in UTF32BE is 00 00 00 E9.
            int shift = e == kCFStringEncodingUTF32BE ? 24 - 8 * i : 8 * i;
            out.push_back(static_cast<char>((cp >> shift) & 0xFF));
        }
        return true;
    }
    return false;
}

// Whole text in an encoding; false when a character cannot be represented.
bool encodeText(const __CFString* s, CFStringEncoding e, std::string& out)
{
    // Pure-ASCII text is already valid in every eight-bit encoding handled here, so the UTF-8
    // bytes are reused unchanged.
    if (e == kCFStringEncodingUTF8 || (s->ascii && isEightBit(e))) {
        out = s->text;
        return true;
    }
    out.clear();
    for (size_t i = 0; i < s->text.size();)
        if (!encodeCodePoint(decodeUTF8(s->text, i), e, out))
            return false;
    return true;
}

// ---- comparison ----

uint32_t foldCase(uint32_t cp)
{
    // Maps some uppercase code points to lowercase and leaves everything else unchanged, including
    // all lowercase. It covers a fixed, small set of ranges, not full Unicode case folding.
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    // Code points in these three ranges fold to exactly 32 higher, with 0xD7 and 0x3A2 left
    // unmapped.
    if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) || (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) || (cp >= 0x410 && cp <= 0x42F))
        return cp + 32;
    // 0x400 to 0x40F fold 80 higher, to 0x450 to 0x45F.
    if (cp >= 0x400 && cp <= 0x40F)
        return cp + 80;
    // In 0x100 to 0x17F each pair sits side by side. Usually the even code point is the upper one,
    // but in 0x139 to 0x148 and 0x179 to 0x17E the odd one is. Examples: 0x100 becomes 0x101 and
    // 0x139 becomes 0x13A, while 0x13A stays. The listed exclusions are never mapped.
    if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 && cp != 0x17F) {
        bool evenIsUpper = !((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E));
        if ((cp % 2 == 0) == evenIsUpper)
            return cp + 1;
    }
    return cp;
}

// Decoded once up front, so the comparison loop can index and look ahead by code point.
std::vector<uint32_t> codePoints(const std::string& text)
{
    std::vector<uint32_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        out.push_back(decodeUTF8(text, i));
    return out;
}

bool isDigit(uint32_t cp) { return cp >= '0' && cp <= '9'; }

CFComparisonResult compareText(const std::string& a, const std::string& b, CFStringCompareFlags flags)
{
    const bool caseless = (flags & kCFCompareCaseInsensitive) != 0;
    const bool numeric = (flags & kCFCompareNumerically) != 0;
    // Without flags, byte comparison of UTF-8 gives the same order as comparing code points, so no
    // decoding is needed.
    if (!caseless && !numeric) {
        int r = a.compare(b);
        return r < 0 ? kCFCompareLessThan : r > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
    }
    auto x = codePoints(a);
    auto y = codePoints(b);
    size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        // Digit runs are compared by value only when both sides are at a digit at the same time.
        if (numeric && isDigit(x[i]) && isDigit(y[j])) {
            // Compare digit runs by value: skip leading zeros, then longer run is larger, then digit by digit.
            size_t si = i, sj = j;
            while (si < x.size() && x[si] == '0')
                ++si;
            while (sj < y.size() && y[sj] == '0')
                ++sj;
            size_t ei = si, ej = sj;
            while (ei < x.size() && isDigit(x[ei]))
                ++ei;
            while (ej < y.size() && isDigit(y[ej]))
                ++ej;
            // Example: "file9" and "file10" reach runs "9" and "10". After zero stripping the
            // shorter run is smaller, so the result is less-than. "a007" and "a7" give equal runs,
            // both sides move past them, and the strings compare equal.
            if (ei - si != ej - sj)
                return (ei - si) < (ej - sj) ? kCFCompareLessThan : kCFCompareGreaterThan;
            for (size_t k = 0; k < ei - si; ++k)
                if (x[si + k] != y[sj + k])
                    return x[si + k] < y[sj + k] ? kCFCompareLessThan : kCFCompareGreaterThan;
            i = ei;
            j = ej;
            continue;
        }
        // Each code point is folded on its own, so case mappings that change the length are not
        // handled.
        uint32_t p = caseless ? foldCase(x[i]) : x[i];
        uint32_t q = caseless ? foldCase(y[j]) : y[j];
        if (p != q)
            return p < q ? kCFCompareLessThan : kCFCompareGreaterThan;
        ++i;
        ++j;
    }
    // When one side runs out first, the longer string is greater.
    if (i < x.size())
        return kCFCompareGreaterThan;
    if (j < y.size())
        return kCFCompareLessThan;
    return kCFCompareEqualTo;
}

// ---- printf-style formatting with %@ ----

std::string formatText(const std::string& format, va_list args)
{
    // Walks the format and rebuilds each directive as a plain printf spec, handing snprintf one
    // argument at a time. %@ is handled here through describe. Arguments are consumed from args in
    // directive order, so the format must match the arguments exactly.
    std::string out;
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        char c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t start = i++;
        if (i < n && format[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        std::string directive = "%";
        // Flag characters, the apostrophe included, are copied verbatim and passed on to snprintf.
        while (i < n && std::strchr("-+ #0'", format[i]) != nullptr)
            directive.push_back(format[i++]);
        // A * width or precision takes an int argument now, before the value, and is written into
        // the directive as digits.
        if (i < n && format[i] == '*') {
            directive += std::to_string(va_arg(args, int));
            ++i;
        } else {
            while (i < n && isDigit(static_cast<unsigned char>(format[i])))
                directive.push_back(format[i++]);
        }
        if (i < n && format[i] == '.') {
            directive.push_back(format[i++]);
            if (i < n && format[i] == '*') {
                directive += std::to_string(va_arg(args, int));
                ++i;
            } else {
                while (i < n && isDigit(static_cast<unsigned char>(format[i])))
                    directive.push_back(format[i++]);
            }
        }
        std::string length;
        while (i < n && std::strchr("hlqLzjt", format[i]) != nullptr)
            length.push_back(format[i++]);
        // A format that ends inside a directive keeps the unfinished text as written.
        if (i >= n) {
            out.append(format, start, std::string::npos);
            break;
        }
        char conv = format[i++];
        char buffer[512];
        // The spec uses the length modifier chosen by the caller, not the one in the format,
        // because the argument was read with a fixed type. Output longer than 511 bytes is
        // formatted again into a buffer of exactly the needed size.
        auto emit = [&](auto value, const std::string& lengthModifier) {
            std::string full = directive + lengthModifier + conv;
            int written = std::snprintf(buffer, sizeof buffer, full.c_str(), value);
            if (written >= static_cast<int>(sizeof buffer)) {
                std::string big(static_cast<size_t>(written) + 1, '\0');
                std::snprintf(big.data(), big.size(), full.c_str(), value);
                big.resize(static_cast<size_t>(written));
                out += big;
            } else if (written > 0) {
                out.append(buffer, static_cast<size_t>(written));
            }
        };
        switch (conv) {
        case '@': {
            auto value = va_arg(args, CFTypeRef);
            // Objects are written with describe, so %@ uses the class describe hook. Flags, width
            // and precision are ignored for it.
            out += value == nullptr ? std::string("(null)") : describe(value);
            break;
        }
        case 'd':
        case 'i':
            // The length modifier chooses the type read with va_arg, and z and t are read as long.
            // hh and h values arrive promoted to int and are narrowed back here, so the printed
            // value matches the declared width.
            if (length == "l")
                emit(va_arg(args, long), "l");
            else if (length == "ll" || length == "q" || length == "j")
                emit(va_arg(args, long long), "ll");
            else if (length == "z" || length == "t")
                emit(static_cast<long>(va_arg(args, long)), "l");
            else if (length == "hh")
                emit(static_cast<int>(static_cast<signed char>(va_arg(args, int))), "");
            else if (length == "h")
                emit(static_cast<int>(static_cast<short>(va_arg(args, int))), "");
            else
                emit(va_arg(args, int), "");
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            // Same rules as the signed case, except that z and t are read as unsigned long.
            if (length == "l" || length == "z" || length == "t")
                emit(va_arg(args, unsigned long), "l");
            else if (length == "ll" || length == "q" || length == "j")
                emit(va_arg(args, unsigned long long), "ll");
            else if (length == "hh")
                emit(static_cast<unsigned>(static_cast<unsigned char>(va_arg(args, unsigned))), "");
            else if (length == "h")
                emit(static_cast<unsigned>(static_cast<unsigned short>(va_arg(args, unsigned))), "");
            else
                emit(va_arg(args, unsigned), "");
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // A float argument arrives promoted to double, so only L needs a different type.
            if (length == "L")
                emit(va_arg(args, long double), "L");
            else
                emit(va_arg(args, double), "");
            break;
        case 'c': {
            int ch = va_arg(args, int);
            // The byte value is written as that code point, so %c with 0xE9 gives U+00E9 in UTF-8
            // rather than a raw byte.
            appendUTF8(out, static_cast<unsigned char>(ch));
            break;
        }
        case 'C': {
            // %C takes one UTF-16 unit. A lone surrogate cannot be written in UTF-8, so it becomes
            // U+FFFD.
            auto ch = static_cast<uint32_t>(va_arg(args, unsigned)) & 0xFFFF;
            appendUTF8(out, (ch >= 0xD800 && ch <= 0xDFFF) ? 0xFFFD : ch);
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            if (s == nullptr)
                s = "(null)";
            // A bare %s is appended directly, skipping the 512-byte snprintf round trip. Any flag,
            // width or precision goes through emit.
            if (directive == "%") {
                out += s;
            } else {
                emit(s, "");
            }
            break;
        }
        case 'S': {
            const auto* s = va_arg(args, const UniChar*);
            if (s == nullptr) {
                out += "(null)";
            } else {
                // The UniChar string runs up to its first zero unit. Flags, width and precision
                // are ignored for it.
                size_t count = 0;
                while (s[count] != 0)
                    ++count;
                out += fromUTF16(reinterpret_cast<const char16_t*>(s), count);
            }
            break;
        }
        case 'p': emit(va_arg(args, void*), ""); break;
        // %n writes nothing. Its pointer is consumed only so that later arguments stay aligned.
        case 'n': (void)va_arg(args, void*); break;
        default:
            // Not a conversion: keep the text as written.
            out.append(format, start, i - start);
            break;
        }
    }
    // Padded %s may cut a multi-byte character; keep the result valid.
    if (!isValidUTF8(out.data(), out.size())) {
        std::string clean;
        for (unsigned char ch : out)
            appendUTF8(clean, ch < 0x80 ? ch : 0xFFFD);
        out = clean;
    }
    return out;
}

// A function-local static is created on first use, so interning works even when called from
// another static initializer.
std::mutex& internMutex()
{
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, __CFString*>& internTable()
{
    // Allocated and never destroyed, so interned strings stay reachable while statics are torn
    // down at exit.
    static auto* table = new std::unordered_map<std::string, __CFString*>();
    return *table;
}

// Checks white space by code point value. The trim loop calls it on decoded code points.
bool isWhitespace(uint32_t cp)
{
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200B)
        || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

} // namespace

const Class& stringClassRef() { return theStringClass; }

// Strict UTF-8 check. Leads 0x80 to 0xC1 and 0xF5 up are refused, which covers stray continuation
// bytes and overlong two-byte forms. Overlong three- and four-byte forms, surrogates and values
// past 0x10FFFF are refused after decoding.
bool isValidUTF8(const char* text, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A lead at i needs extra more bytes after it, so length - i must exceed extra. Example:
        // C3 as the last byte has length - i = 1, which does not exceed 1, so the check fails.
        if (length - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// Writes cp as one to four bytes, chosen by its size. It does no range or surrogate check, so
// callers must pass a valid code point.
void appendUTF8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Null or non-string input gives empty text rather than a failure, so the comparison and prefix
// helpers treat it as "".
const std::string& stringText(CFStringRef string)
{
    const auto* s = as<__CFString>(string, kTypeIDString);
    return s != nullptr ? s->text : emptyText;
}

// utf8 must already be valid, because no check is made here.
CFStringRef makeString(std::string utf8) { return new __CFString(std::move(utf8), false); }
CFMutableStringRef makeMutableString(std::string utf8) { return new __CFString(std::move(utf8), true); }

} // namespace pravel::cf

const Class& __CFString::stringClass() { return pravel::cf::stringClassRef(); }

namespace {

// Replaces the UTF-16 range of a mutable string.
void replaceRange(__CFString* s, CFRange range, const std::string& replacement)
{
    // In ASCII text, byte offsets and UTF-16 offsets coincide, so the range applies to the bytes
    // directly even when the replacement is not ASCII.
    if (s->ascii) {
        s->text.replace(static_cast<size_t>(range.location), static_cast<size_t>(range.length), replacement);
    } else {
        // Otherwise the edit is made in UTF-16 and converted back. A range edge inside a surrogate
        // pair leaves a lone surrogate, which fromUTF16 turns into U+FFFD.
        auto units = toUTF16(s->text);
        auto inserted = toUTF16(replacement);
        units.replace(static_cast<size_t>(range.location), static_cast<size_t>(range.length), inserted);
        s->text = fromUTF16(units.data(), units.size());
    }
    s->update();
}

} // namespace

extern "C" {

CFTypeID CFStringGetTypeID(void) { return kTypeIDString; }

// Interns by text. Each distinct valid UTF-8 text gets one immortal string shared by every caller,
// and the mutex makes concurrent first uses agree on it. Null or invalid UTF-8 gives null.
CFStringRef __CFStringMakeConstantString(const char* cStr)
{
    if (cStr == nullptr)
        return nullptr;
    std::string text(cStr);
    if (!isValidUTF8(text.data(), text.size()))
        return nullptr;
    std::lock_guard<std::mutex> lock(internMutex());
    auto& table = internTable();
    auto found = table.find(text);
    if (found != table.end())
        return found->second;
    auto* s = new __CFString(text, ImmortalTag {});
    table.emplace(std::move(text), s);
    return s;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding)
{
    if (cStr == nullptr)
        return nullptr;
    std::string text;
    // The length comes from strlen, so conversion stops at the first zero byte. Encodings whose
    // text contains zero bytes, such as UTF-16, cannot be read through this call.
    if (!decodeBytes(reinterpret_cast<const UInt8*>(cStr), static_cast<CFIndex>(std::strlen(cStr)), encoding, false, text))
        return nullptr;
    return makeString(std::move(text));
}

CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding, CFAllocatorRef contentsDeallocator)
{
    CFStringRef result = CFStringCreateWithCString(alloc, cStr, encoding);
    // The text was copied; the buffer is ours to free, as the caller handed it over.
    if (cStr != nullptr && contentsDeallocator != kCFAllocatorNull)
        CFAllocatorDeallocate(contentsDeallocator, const_cast<char*>(cStr));
    // A non-null cStr has been freed above even when conversion failed and result is null.
    return result;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding, Boolean isExternalRepresentation)
{
    std::string text;
    if (!decodeBytes(bytes, numBytes, encoding, isExternalRepresentation != 0, text))
        return nullptr;
    return makeString(std::move(text));
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars)
{
    if (numChars < 0 || (numChars > 0 && chars == nullptr))
        return nullptr;
    return makeString(fromUTF16(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(numChars)));
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range)
{
    // The range counts UTF-16 units.
    const auto* s = asString(str);
    if (s == nullptr || !rangeIsValid(range, s->length16))
        return nullptr;
    if (s->ascii)
        return makeString(s->text.substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length)));
    auto units = toUTF16(s->text);
    return makeString(fromUTF16(units.data() + range.location, static_cast<size_t>(range.length)));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString)
{
    const auto* s = asString(theString);
    if (s == nullptr)
        return nullptr;
    // Immutable strings are shared by retaining them, so the caller releases the result either
    // way. A mutable string is copied, so later edits to it do not show in the copy.
    if (!s->isMutable)
        return static_cast<CFStringRef>(CFRetain(theString));
    return makeString(s->text);
}

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format, va_list arguments)
{
    const auto* f = asString(format);
    if (f == nullptr)
        return nullptr;
    // va_copy lets formatText consume its own list and leaves the caller's arguments untouched.
    // The format options dictionary is ignored.
    va_list copy;
    va_copy(copy, arguments);
    std::string text = formatText(f->text, copy);
    va_end(copy);
    return makeString(std::move(text));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...)
{
    va_list args;
    va_start(args, format);
    CFStringRef result = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, args);
    va_end(args);
    return result;
}

CFStringRef CFStringCreateWithFileSystemRepresentation(CFAllocatorRef alloc, const char* buffer)
{
    return CFStringCreateWithCString(alloc, buffer, kCFStringEncodingUTF8);
}

CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef, CFStringRef theString, CFStringRef separatorString)
{
    const auto* s = asString(theString);
    const auto* sep = asString(separatorString);
    if (s == nullptr || sep == nullptr)
        return nullptr;
    // Pieces go into a mutable array that keeps its own references, and the array is then frozen
    // into an immutable copy.
    CFMutableArrayRef parts = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    auto add = [&](std::string piece) {
        CFStringRef part = makeString(std::move(piece));
        CFArrayAppendValue(parts, part);
        CFRelease(part);
    };
    // An empty separator gives a single element holding the whole string.
    if (sep->text.empty()) {
        add(s->text);
    } else {
        size_t from = 0;
        for (;;) {
            // A byte search on valid UTF-8 cannot match in the middle of a character. Example:
            // "a,,b" split by "," gives "a", "", "b", and a trailing separator adds a final "".
            size_t at = s->text.find(sep->text, from);
            if (at == std::string::npos) {
                add(s->text.substr(from));
                break;
            }
            add(s->text.substr(from, at - from));
            from = at + sep->text.size();
        }
    }
    CFArrayRef result = CFArrayCreateCopy(nullptr, parts);
    CFRelease(parts);
    return result;
}

// The capacity hint is ignored and the allocator is unused.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return makeMutableString(std::string()); }

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString)
{
    const auto* s = asString(theString);
    // A null or non-string source gives an empty mutable string, not null.
    return makeMutableString(s != nullptr ? s->text : std::string());
}

CFIndex CFStringGetLength(CFStringRef theString)
{
    const auto* s = asString(theString);
    return s != nullptr ? s->length16 : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx)
{
    const auto* s = asString(theString);
    if (s == nullptr || idx < 0 || idx >= s->length16)
        return 0;
    if (s->ascii)
        return static_cast<unsigned char>(s->text[static_cast<size_t>(idx)]);
    // Non-ASCII text is converted whole to UTF-16 on every call, so looping over every index costs
    // time growing with the square of the length.
    return toUTF16(s->text)[static_cast<size_t>(idx)];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer)
{
    const auto* s = asString(theString);
    if (s == nullptr || buffer == nullptr || !rangeIsValid(range, s->length16))
        return;
    if (s->ascii) {
        for (CFIndex i = 0; i < range.length; ++i)
            buffer[i] = static_cast<unsigned char>(s->text[static_cast<size_t>(range.location + i)]);
        return;
    }
    auto units = toUTF16(s->text);
    // Writes exactly range.length units, so buffer must hold that many.
    std::copy_n(units.data() + range.location, range.length, buffer);
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    const auto* s = asString(theString);
    if (s == nullptr || buffer == nullptr || bufferSize <= 0)
        return false;
    std::string encoded;
    const std::string* bytes = &s->text;
    // Uses the same fast-path test as encodeText, in which case the stored UTF-8 is used as is.
    if (!(encoding == kCFStringEncodingUTF8 || (s->ascii && isEightBit(encoding)))) {
        if (!encodeText(s, encoding, encoded)) {
            buffer[0] = '\0';
            return false;
        }
        bytes = &encoded;
    }
    // The buffer needs room for the terminator, so "abc" needs a bufferSize of 4. On every failure
    // after the argument check, buffer holds an empty string, which is possible because bufferSize
    // is at least 1.
    if (static_cast<CFIndex>(bytes->size()) + 1 > bufferSize) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, bytes->data(), bytes->size());
    buffer[bytes->size()] = '\0';
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding)
{
    const auto* s = asString(theString);
    if (s == nullptr)
        return nullptr;
    // Points into the string's own storage and stays valid only while the string is neither
    // changed nor freed. Other encodings always give null.
    if (encoding == kCFStringEncodingUTF8 || (s->ascii && isEightBit(encoding)))
        return s->text.c_str();
    return nullptr;
}

// No UTF-16 storage is kept, so there is never a direct pointer and callers must use
// CFStringGetCharacters.
const UniChar* CFStringGetCharactersPtr(CFStringRef) { return nullptr; }

// Returns the number of UTF-16 units converted and stores the bytes written in usedBufLen. A null
// buffer measures without any size limit. Conversion stops, without writing part of a character,
// when the next character does not fit.
CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte, Boolean isExternalRepresentation,
    UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen)
{
    const auto* s = asString(theString);
    CFIndex used = 0, converted = 0;
    if (s != nullptr && rangeIsValid(range, s->length16)) {
        const bool knownEncoding = encoding == kCFStringEncodingUTF8 || isEightBit(encoding) || isUTF16(encoding) || isUTF32(encoding);
        std::string piece;
        // A mark is written only for plain UTF16 or UTF32 as an external representation. It is
        // skipped when it does not fit in maxBufLen.
        if (knownEncoding && isExternalRepresentation && (encoding == kCFStringEncodingUTF16 || encoding == kCFStringEncodingUTF32)) {
            // Byte-order mark in host order.
            encodeCodePoint(0xFEFF, encoding, piece);
            if (buffer == nullptr || static_cast<CFIndex>(piece.size()) <= maxBufLen) {
                if (buffer != nullptr)
                    std::memcpy(buffer, piece.data(), piece.size());
                used += static_cast<CFIndex>(piece.size());
            }
        }
        auto units = toUTF16(s->text);
        CFIndex i = range.location;
        const CFIndex end = range.location + range.length;
        while (knownEncoding && i < end) {
            uint32_t cp = units[static_cast<size_t>(i)];
            CFIndex width = 1;
            // A high surrogate at the end of the range has nothing to pair with and becomes
            // U+FFFD, and so does a lone low surrogate.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < end) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[static_cast<size_t>(i + 1)] - 0xDC00);
                width = 2;
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            piece.clear();
            if (!encodeCodePoint(cp, encoding, piece)) {
                // With lossByte 0, conversion stops at the first character the encoding lacks.
                // Otherwise lossByte stands in for that character, which still counts as
                // converted.
                if (lossByte == 0)
                    break;
                piece.assign(1, static_cast<char>(lossByte));
            }
            if (buffer != nullptr) {
                if (used + static_cast<CFIndex>(piece.size()) > maxBufLen)
                    break;
                std::memcpy(buffer + used, piece.data(), piece.size());
            }
            used += static_cast<CFIndex>(piece.size());
            converted += width;
            i += width;
        }
    }
    if (usedBufLen != nullptr)
        *usedBufLen = used;
    return converted;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    if (length < 0)
        return kCFNotFound;
    // Upper bounds per UTF-16 unit are 3 bytes for UTF-8, 2 for UTF-16, 4 for UTF-32 and 1 for
    // anything else. The UTF-8 bound holds because a pair's 4 bytes fit in 2 × 3. Overflow gives
    // kCFNotFound. Example: 10 units need at most 30 UTF-8 bytes.
    if (encoding == kCFStringEncodingUTF8)
        return length > LONG_MAX / 3 ? static_cast<CFIndex>(kCFNotFound) : length * 3;
    if (isUTF16(encoding))
        return length > LONG_MAX / 2 ? static_cast<CFIndex>(kCFNotFound) : length * 2;
    if (isUTF32(encoding))
        return length > LONG_MAX / 4 ? static_cast<CFIndex>(kCFNotFound) : length * 4;
    return length;
}

CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string)
{
    // Allows three UTF-8 bytes per unit plus one for the terminator, so a null string gives 1.
    return CFStringGetLength(string) * 3 + 1;
}

Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char* buffer, CFIndex maxBufLen)
{
    return CFStringGetCString(string, buffer, maxBufLen, kCFStringEncodingUTF8);
}

CFStringEncoding CFStringGetSystemEncoding(void) { return kCFStringEncodingUTF8; }

// Skips space, tab, newline and carriage return, reads an optional sign and the leading digits,
// and ignores the rest. Example: " -42abc" gives -42, and text with no digits gives 0.
SInt32 CFStringGetIntValue(CFStringRef str)
{
    const std::string& text = stringText(str);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    bool any = false;
    while (i < text.size() && isDigit(static_cast<unsigned char>(text[i]))) {
        any = true;
        // Digits stop adding once value reaches 10^10, which already exceeds the int range. The
        // long long therefore cannot overflow, and the clamp gives INT_MAX or INT_MIN.
        if (value < 10000000000LL)
            value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (!any)
        return 0;
    if (negative)
        value = -value;
    return static_cast<SInt32>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

double CFStringGetDoubleValue(CFStringRef str)
{
    const std::string& text = stringText(str);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    // from_chars rejects a leading '+', so it is skipped here, while a minus sign is left for
    // from_chars. Unparsable text gives 0.0.
    if (i < text.size() && text[i] == '+')
        ++i;
    double value = 0.0;
    auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions)
{
    return compareText(stringText(theString1), stringText(theString2), compareOptions);
}

CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare, CFStringCompareFlags compareOptions)
{
    const auto* s = asString(theString1);
    // An invalid range or a non-string falls back to comparing the whole strings.
    if (s == nullptr || !rangeIsValid(rangeToCompare, s->length16))
        return CFStringCompare(theString1, theString2, compareOptions);
    CFStringRef part = CFStringCreateWithSubstring(nullptr, theString1, rangeToCompare);
    CFComparisonResult result = compareText(stringText(part), stringText(theString2), compareOptions);
    CFRelease(part);
    return result;
}

Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix)
{
    const std::string& s = stringText(theString);
    const std::string& p = stringText(prefix);
    // Compares the UTF-8 bytes with no options, so an empty or non-string prefix always matches.
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix)
{
    const std::string& s = stringText(theString);
    const std::string& p = stringText(suffix);
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions)
{
    const auto* s = asString(theString);
    const auto* f = asString(stringToFind);
    // An empty needle, or one longer than the text, is never found.
    if (s == nullptr || f == nullptr || f->length16 == 0 || f->length16 > s->length16)
        return CFRangeMake(kCFNotFound, 0);
    auto hay = toUTF16(s->text);
    auto needle = toUTF16(f->text);
    const bool caseless = (compareOptions & kCFCompareCaseInsensitive) != 0;
    // Matching goes by UTF-16 unit, so caseless matching folds each unit on its own and surrogates
    // stay as they are.
    auto matchesAt = [&](size_t at) {
        for (size_t k = 0; k < needle.size(); ++k) {
            uint32_t a = hay[at + k], b = needle[k];
            if (caseless ? foldCase(a) != foldCase(b) : a != b)
                return false;
        }
        return true;
    };
    const size_t last = hay.size() - needle.size();
    const bool backwards = (compareOptions & kCFCompareBackwards) != 0;
    const bool anchored = (compareOptions & kCFCompareAnchored) != 0;
    // Anchored search tests just one position: the start, or the end with kCFCompareBackwards.
    // Example: searching "abcab" for "ab" gives last = 3, so forward search finds 0 and backwards
    // search finds 3.
    if (anchored) {
        size_t at = backwards ? last : 0;
        return matchesAt(at) ? CFRangeMake(static_cast<CFIndex>(at), f->length16) : CFRangeMake(kCFNotFound, 0);
    }
    for (size_t k = 0; k <= last; ++k) {
        size_t at = backwards ? last - k : k;
        if (matchesAt(at))
            return CFRangeMake(static_cast<CFIndex>(at), f->length16);
    }
    return CFRangeMake(kCFNotFound, 0);
}

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString)
{
    auto* s = asMutableString(theString);
    // A non-string appended value is ignored rather than treated as empty.
    if (s == nullptr || asString(appendedString) == nullptr)
        return;
    s->text += stringText(appendedString);
    s->update();
}

void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding)
{
    auto* s = asMutableString(theString);
    std::string text;
    // Text that does not decode in the given encoding leaves the string unchanged.
    if (s == nullptr || cStr == nullptr
        || !decodeBytes(reinterpret_cast<const UInt8*>(cStr), static_cast<CFIndex>(std::strlen(cStr)), encoding, false, text))
        return;
    s->text += text;
    s->update();
}

void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar* chars, CFIndex numChars)
{
    auto* s = asMutableString(theString);
    if (s == nullptr || chars == nullptr || numChars <= 0)
        return;
    s->text += fromUTF16(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(numChars));
    s->update();
}

void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef, CFStringRef format, va_list arguments)
{
    auto* s = asMutableString(theString);
    const auto* f = asString(format);
    if (s == nullptr || f == nullptr)
        return;
    va_list copy;
    va_copy(copy, arguments);
    s->text += formatText(f->text, copy);
    va_end(copy);
    s->update();
}

void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...)
{
    va_list args;
    va_start(args, format);
    CFStringAppendFormatAndArguments(theString, formatOptions, format, args);
    va_end(args);
}

void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef insertedStr)
{
    auto* s = asMutableString(str);
    // idx equal to the length inserts at the end.
    if (s == nullptr || asString(insertedStr) == nullptr || idx < 0 || idx > s->length16)
        return;
    replaceRange(s, CFRangeMake(idx, 0), stringText(insertedStr));
}

void CFStringDelete(CFMutableStringRef theString, CFRange range)
{
    auto* s = asMutableString(theString);
    if (s == nullptr || !rangeIsValid(range, s->length16))
        return;
    replaceRange(s, range, std::string());
}

void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement)
{
    auto* s = asMutableString(theString);
    if (s == nullptr || asString(replacement) == nullptr || !rangeIsValid(range, s->length16))
        return;
    replaceRange(s, range, stringText(replacement));
}

void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement)
{
    auto* s = asMutableString(theString);
    if (s == nullptr || asString(replacement) == nullptr)
        return;
    s->text = stringText(replacement);
    s->update();
}

void CFStringTrimWhitespace(CFMutableStringRef theString)
{
    auto* s = asMutableString(theString);
    if (s == nullptr)
        return;
    size_t begin = 0, end = s->text.size();
    // Moves begin past the leading white space. If the text is all white space, begin reaches the
    // end and the result is empty.
    for (size_t i = 0; i < s->text.size();) {
        size_t at = i;
        if (!isWhitespace(decodeUTF8(s->text, i))) {
            begin = at;
            break;
        }
        begin = i;
    }
    size_t lastEnd = begin;
    // lastEnd moves to just past each code point that is not white space, so it ends after the
    // last one. Example: "  hi \n" gives begin 2 and lastEnd 4, leaving the text "hi".
    for (size_t i = begin; i < s->text.size();)
        if (!isWhitespace(decodeUTF8(s->text, i)))
            lastEnd = i;
    end = lastEnd;
    s->text = s->text.substr(begin, end - begin);
    s->update();
}

} // extern "C"

// Strings: the C-string buffer limit, byte-exact equality, lengths, encodings, comparison and formatting.
#include "CFTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cftest;

namespace {
// Concatenates piece times over; for example, repeated("\xC3\xA9", 127) gives 254 bytes, and times
// 0 gives the empty string.
std::string repeated(const std::string& piece, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}
} // namespace

// The limit is counted in encoded bytes, not characters. Sixty-three four-byte characters plus
// "ab" make 252 + 2 = 254 bytes, which fit. 252 "a" plus a three-byte character make 255 bytes,
// one too many once the terminator is added.
TEST(CFStringTests, GetCStringFailsWhenTextAndTerminatorDoNotFit)
{
    // A 255-byte zero-filled buffer holds at most 254 bytes of UTF-8 text.
    const struct {
        std::string text;
        bool fits;
    } cases[] = {
        { repeated("a", 254), true },
        { repeated("a", 255), false },
        { repeated("\xC3\xA9", 127), true },                  // 254 bytes of two-byte characters
        { repeated("\xC3\xA9", 127) + "a", false },           // 255 bytes
        { repeated("a", 252) + "\xC3\xA9", true },            // 254
        { repeated("a", 251) + "\xE2\x82\xAC", true },        // 254, ends in a three-byte character
        { repeated("a", 252) + "\xE2\x82\xAC", false },       // 255
        { repeated("\xF0\x9F\x8E\xB5", 63) + "ab", true },    // 254, four-byte characters
        { std::string(), true },
    };
    for (const auto& c : cases) {
        auto s = str(c.text);
        // Stops this case if no string was made; the streamed size tells which row it was.
        ASSERT_TRUE(s) << c.text.size();
        char buffer[255];
        // The buffer is filled with 'x' rather than zeros. A match below therefore proves the call
        // wrote its own terminator, and a failure must itself leave '\0' at the start.
        std::memset(buffer, 'x', sizeof buffer);
        const bool ok = CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
        EXPECT_EQ(ok, c.fits) << c.text.size() << " bytes";
        if (ok)
        {
            // std::string(buffer) stops at the first NUL, so equality also shows the terminator
            // sits straight after the text.
            EXPECT_EQ(std::string(buffer), c.text);
        }
        else
            EXPECT_EQ(buffer[0], '\0');
    }
}

// Comparison is by exact content with no Unicode normalisation. The composed form (5 bytes) and
// the decomposed form (6 bytes) therefore differ, and case and a trailing space count. Two
// separately created equal strings must also hash alike.
TEST(CFStringTests, EqualityIsByteForByte)
{
    auto composed = str("caf\xC3\xA9");          // é as one code point
    auto decomposed = str("cafe\xCC\x81");       // e + combining accent
    EXPECT_FALSE(CFEqual(composed, decomposed));
    EXPECT_TRUE(CFEqual(composed, str("caf\xC3\xA9")));
    EXPECT_EQ(CFHash(composed), CFHash(str("caf\xC3\xA9")));
    EXPECT_FALSE(CFEqual(str("Device"), str("device")));
    EXPECT_FALSE(CFEqual(str("uid"), str("uid ")));
    EXPECT_TRUE(CFEqual(str("uid"), CFSTR("uid")));
    EXPECT_TRUE(CFEqual(str(""), CFSTR("")));
    // Strings with an embedded NUL differ from their prefix.
    const UInt8 withNul[] = { 'a', 0, 'b' };
    // The explicit byte count of 3 keeps the NUL as a character, so the length is 3 and the string
    // differs from "a".
    Ref<CFStringRef> nul(CFStringCreateWithBytes(nullptr, withNul, 3, kCFStringEncodingUTF8, false));
    EXPECT_FALSE(CFEqual(nul, CFSTR("a")));
    EXPECT_EQ(CFStringGetLength(nul), 3);
}

// Lengths count UTF-16 units. The 5-byte "caf\xC3\xA9" is 4 units, a three-byte character is 1
// unit and a four-byte character is 2, so "a" + four-byte + "z" gives 4.
TEST(CFStringTests, LengthCountsUtf16UnitsAndCharactersComeBackAsUtf16)
{
    const struct {
        const char* text;
        CFIndex length;
    } cases[] = { { "", 0 }, { "abc", 3 }, { "caf\xC3\xA9", 4 }, { "\xE2\x82\xAC", 1 }, { "\xF0\x9F\x8E\xB5", 2 }, { "a\xF0\x9F\x8E\xB5z", 4 } };
    for (const auto& c : cases)
        EXPECT_EQ(CFStringGetLength(str(c.text)), c.length) << c.text;

    auto music = str("a\xF0\x9F\x8E\xB5z");
    UniChar units[4] = {};
    CFStringGetCharacters(music, CFRangeMake(0, 4), units);
    EXPECT_EQ(units[0], 'a');
    // The four-byte character comes back as two surrogate units, high then low; index 3 is then
    // 'z'.
    EXPECT_EQ(units[1], 0xD83C);
    EXPECT_EQ(units[2], 0xDFB5);
    EXPECT_EQ(CFStringGetCharacterAtIndex(music, 3), 'z');
    // Rebuilding from the same four units must give a string equal to the original.
    Ref<CFStringRef> back(CFStringCreateWithCharacters(nullptr, units, 4));
    EXPECT_TRUE(CFEqual(back, music));
    // The range (1, 2) covers exactly the surrogate pair, so its UTF-8 text is the 4-byte
    // sequence.
    Ref<CFStringRef> middle(CFStringCreateWithSubstring(nullptr, music, CFRangeMake(1, 2)));
    EXPECT_EQ(text(middle), "\xF0\x9F\x8E\xB5");
    // A worst-case bound of 3 bytes per UTF-16 unit: 4 × 3 = 12.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(4, kCFStringEncodingUTF8), 12);
}

TEST(CFStringTests, EncodingsConvertOrFailCleanly)
{
    // Invalid UTF-8 (a lone continuation byte, an overlong form, a surrogate) makes no string.
    for (const char* bad : { "\x80", "\xC0\xAF", "\xED\xA0\x80", "ab\xF5" })
        EXPECT_EQ(CFStringCreateWithCString(nullptr, bad, kCFStringEncodingUTF8), nullptr);
    // Byte 0xE9 is outside 7-bit ASCII, so no string is made. Read as ISO Latin-1, that byte gives
    // the same character that byte 0x8E gives under MacRoman, shown as the same 5-byte UTF-8 text.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingASCII), nullptr);
    EXPECT_EQ(text(Ref<CFStringRef>(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingISOLatin1))), "caf\xC3\xA9");
    EXPECT_EQ(text(Ref<CFStringRef>(CFStringCreateWithCString(nullptr, "caf\x8E", kCFStringEncodingMacRoman))), "caf\xC3\xA9");

    auto accented = str("caf\xC3\xA9");
    char buffer[16];
    // The accented character has no ASCII form, so the whole call fails. Latin-1 writes it as one
    // byte.
    EXPECT_FALSE(CFStringGetCString(accented, buffer, sizeof buffer, kCFStringEncodingASCII));
    ASSERT_TRUE(CFStringGetCString(accented, buffer, sizeof buffer, kCFStringEncodingISOLatin1));
    EXPECT_STREQ(buffer, "caf\xE9");
    EXPECT_STREQ(CFStringGetCStringPtr(accented, kCFStringEncodingUTF8), "caf\xC3\xA9");

    UInt8 bytes[16];
    CFIndex used = 0;
    // The return value counts converted characters and used counts the bytes written. Loss byte
    // '?' replaces the unconvertible character, so all 4 convert into "caf?". Loss byte 0 stops at
    // it, giving 3.
    EXPECT_EQ(CFStringGetBytes(accented, CFRangeMake(0, 4), kCFStringEncodingASCII, '?', false, bytes, sizeof bytes, &used), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(used)), "caf?");
    EXPECT_EQ(CFStringGetBytes(accented, CFRangeMake(0, 4), kCFStringEncodingASCII, 0, false, bytes, sizeof bytes, &used), 3);
    // Only whole characters are written into a short buffer.
    EXPECT_EQ(CFStringGetBytes(accented, CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, bytes, 4, &used), 3);
    EXPECT_EQ(used, 3);
    // A null buffer of length 0 only measures: 4 characters at 2 bytes each in UTF-16LE gives 8.
    EXPECT_EQ(CFStringGetBytes(accented, CFRangeMake(0, 4), kCFStringEncodingUTF16LE, 0, false, nullptr, 0, &used), 4);
    EXPECT_EQ(used, 8);
}

// With no flags, comparison is by code unit: 'A' (0x41) sorts before 'a' (0x61), "b" beats "abc"
// on its first unit, and a prefix sorts first. Numerically, 10 beats 9 where text order has '1' <
// '9', and leading zeros are ignored, so 010 equals 10.
TEST(CFStringTests, CompareHonoursTheFlags)
{
    const struct {
        const char* a;
        const char* b;
        CFStringCompareFlags flags;
        CFComparisonResult expected;
    } cases[] = {
        { "abc", "abc", 0, kCFCompareEqualTo },
        { "abc", "abd", 0, kCFCompareLessThan },
        { "b", "abc", 0, kCFCompareGreaterThan },
        { "ab", "abc", 0, kCFCompareLessThan },
        { "ABC", "abc", 0, kCFCompareLessThan },
        { "ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo },
        { "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", kCFCompareCaseInsensitive, kCFCompareEqualTo },
        { "Input 10", "Input 9", 0, kCFCompareLessThan },
        { "Input 10", "Input 9", kCFCompareNumerically, kCFCompareGreaterThan },
        { "Input 010", "Input 10", kCFCompareNumerically, kCFCompareEqualTo },
        { "input 2", "Input 10", kCFCompareNumerically | kCFCompareCaseInsensitive, kCFCompareLessThan },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFStringCompare(str(c.a), str(c.b), c.flags), c.expected) << c.a << " vs " << c.b;
    EXPECT_TRUE(CFStringHasPrefix(CFSTR("AudioUnit:Effects"), CFSTR("AudioUnit:")));
    EXPECT_TRUE(CFStringHasSuffix(CFSTR("thing.component"), CFSTR(".component")));
    // The match starts after the five characters of "Audio" and spans 4 units; case is ignored
    // through the flag.
    CFRange found = CFStringFind(CFSTR("AudioUnit:aufx"), CFSTR("UNIT"), kCFCompareCaseInsensitive);
    EXPECT_EQ(found.location, 5);
    EXPECT_EQ(found.length, 4);
    // A miss reports kCFNotFound as its location.
    EXPECT_EQ(CFStringFind(CFSTR("abc"), CFSTR("x"), 0).location, kCFNotFound);
}

// %@ inserts an object's description; the other conversions follow printf.
TEST(CFStringTests, FormatSupportsPrintfConversionsAndObjects)
{
    Ref<CFStringRef> name(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@: %u"), CFSTR("PRAVEL Stream Mix 1"), 3u));
    EXPECT_EQ(text(name), "PRAVEL Stream Mix 1: 3");
    auto rate = number(kCFNumberFloat64Type, 44100.0);
    auto count = number(kCFNumberSInt32Type, -2);
    // %5.1f turns 2.25 into "  2.2" (width 5, and the exact tie goes to 2.2). %-3d pads 7 on the
    // right to "7  ". %lld carries -5000000000, beyond 32 bits. %x of 255 is "ff". The float
    // number prints without a fraction, the boolean prints as "true", and %% gives one '%'.
    Ref<CFStringRef> mixed(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s|%5.1f|%-3d|%lld|%x|%@|%@|%@|%%|%zu"), "caf\xC3\xA9", 2.25, 7,
        -5000000000LL, 255u, rate.get(), count.get(), kCFBooleanTrue, static_cast<size_t>(9)));
    EXPECT_EQ(text(mixed), "caf\xC3\xA9|  2.2|7  |-5000000000|ff|44100|-2|true|%|9");
    // A null object given to %@ prints as "(null)" instead of failing.
    Ref<CFStringRef> missing(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("[%@]"), static_cast<CFTypeRef>(nullptr)));
    EXPECT_EQ(text(missing), "[(null)]");

    // "Input" (5) + " 12" (3) + a space and the three-byte character (2 units) make the length of
    // 10 checked below.
    Ref<CFMutableStringRef> built(CFStringCreateMutable(nullptr, 0));
    CFStringAppendCString(built, "Input", kCFStringEncodingUTF8);
    CFStringAppendFormat(built, nullptr, CFSTR(" %d"), 12);
    CFStringAppend(built, CFSTR(" \xE2\x82\xAC"));
    EXPECT_EQ(text(built), "Input 12 \xE2\x82\xAC");
    EXPECT_EQ(CFStringGetLength(built), 10);
    // Replacing the first 5 units swaps "Input" for "Out" and leaves the rest as it was.
    CFStringReplace(built, CFRangeMake(0, 5), CFSTR("Out"));
    EXPECT_EQ(text(built), "Out 12 \xE2\x82\xAC");
    // The two inserted leading spaces are removed by the trim, so the text returns to what it was
    // before the insert.
    CFStringInsert(built, 0, CFSTR("  "));
    CFStringTrimWhitespace(built);
    EXPECT_EQ(text(built), "Out 12 \xE2\x82\xAC");
}

TEST(CFStringTests, SeparatingAndNumbersFromText)
{
    // Adjacent separators produce an empty element, so four parts come back, not three.
    Ref<CFArrayRef> parts(CFStringCreateArrayBySeparatingStrings(nullptr, CFSTR("aufx,Abcd,,Mnfr"), CFSTR(",")));
    ASSERT_EQ(CFArrayGetCount(parts), 4);
    EXPECT_EQ(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(parts, 1))), "Abcd");
    EXPECT_EQ(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(parts, 2))), "");
    // Leading whitespace is skipped and parsing stops at the first non-digit, giving -42. A value
    // beyond 32 bits clamps to 2147483647.
    EXPECT_EQ(CFStringGetIntValue(CFSTR("  -42abc")), -42);
    EXPECT_EQ(CFStringGetIntValue(CFSTR("99999999999")), 2147483647);
    EXPECT_DOUBLE_EQ(CFStringGetDoubleValue(CFSTR(" 48000.5")), 48000.5);
}

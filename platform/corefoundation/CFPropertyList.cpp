// Property lists in the XML format: a writer, a reader that refuses malformed input with an error
// (never trusting sizes or nesting from the file), and deep copies.
#include "CFInternal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

using namespace pravel::cf;

namespace {

// Nesting limit shared by the writer, the reader and deepCopy. It bounds recursion, so a container
// that holds itself fails instead of recursing forever.
constexpr int kMaxDepth = 256;

// Owned releases a partly built value when a read or copy returns early, so failures leak nothing;
// release() hands the reference on when the step succeeds.
struct Releaser {
    void operator()(const void* cf) const { CFRelease(cf); }
};
using Owned = std::unique_ptr<const void, Releaser>;

// ---------------------------------------------------------------- writer

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Only &, < and > need escaping in element text. Quotes are left alone because the writer puts no
// text in attributes.
void appendEscaped(std::string& out, const std::string& text)
{
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                // Not allowed raw in XML; written as a character reference the reader accepts.
                char ref[8];
                std::snprintf(ref, sizeof ref, "&#x%X;", c);
                out += ref;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
}

std::string isoDate(CFAbsoluteTime t)
{
    // Adds the 2001-to-1970 offset and floors, dropping fractions and rounding negatives down.
    // Absolute time 0 prints as 2001-01-01T00:00:00Z, and -0.5 as 2000-12-31T23:59:59Z.
    auto seconds = static_cast<time_t>(std::floor(t + kCFAbsoluteTimeIntervalSince1970));
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
        parts.tm_min, parts.tm_sec);
    return text;
}

// Appends one value per line, tab-indented by depth, to out. On failure error holds the reason and
// out is left partly written.
struct Writer {
    std::string out;
    std::string error;

    void indent(int depth) { out.append(static_cast<size_t>(depth), '\t'); }

    bool write(CFTypeRef value, int depth)
    {
        // depth grows with every nested value, so a tree deeper than kMaxDepth fails instead of
        // exhausting the stack.
        if (depth > kMaxDepth) {
            error = "property list nested too deeply (or contains itself)";
            return false;
        }
        indent(depth);
        switch (CFGetTypeID(value)) {
        case kTypeIDString:
            out += "<string>";
            appendEscaped(out, stringText(static_cast<CFStringRef>(value)));
            out += "</string>\n";
            return true;
        case kTypeIDNumber: {
            auto number = static_cast<CFNumberRef>(value);
            // Float numbers become <real> and integer ones <integer>, each read at full 64-bit
            // width.
            if (CFNumberIsFloatType(number)) {
                double d = 0;
                CFNumberGetValue(number, kCFNumberFloat64Type, &d);
                out += "<real>" + formatDouble(d) + "</real>\n";
            } else {
                SInt64 i = 0;
                CFNumberGetValue(number, kCFNumberSInt64Type, &i);
                out += "<integer>" + std::to_string(i) + "</integer>\n";
            }
            return true;
        }
        case kTypeIDBoolean: out += CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "<true/>\n" : "<false/>\n"; return true;
        case kTypeIDData: {
            auto data = static_cast<CFDataRef>(value);
            const UInt8* p = CFDataGetBytePtr(data);
            const auto n = static_cast<size_t>(CFDataGetLength(data));
            out += "<data>";
            // Each three bytes become four base64 characters, and a short last group is padded
            // with '='. e.g. the bytes 'M','a' give chunk 0x4D6100 and "TWE=".
            for (size_t i = 0; i < n; i += 3) {
                uint32_t chunk = uint32_t(p[i]) << 16;
                if (i + 1 < n)
                    chunk |= uint32_t(p[i + 1]) << 8;
                if (i + 2 < n)
                    chunk |= p[i + 2];
                out.push_back(kBase64[(chunk >> 18) & 63]);
                out.push_back(kBase64[(chunk >> 12) & 63]);
                out.push_back(i + 1 < n ? kBase64[(chunk >> 6) & 63] : '=');
                out.push_back(i + 2 < n ? kBase64[chunk & 63] : '=');
            }
            out += "</data>\n";
            return true;
        }
        case kTypeIDDate: out += "<date>" + isoDate(CFDateGetAbsoluteTime(static_cast<CFDateRef>(value))) + "</date>\n"; return true;
        case kTypeIDArray: {
            auto array = static_cast<CFArrayRef>(value);
            const CFIndex n = CFArrayGetCount(array);
            if (n == 0) {
                out += "<array/>\n";
                return true;
            }
            out += "<array>\n";
            for (CFIndex i = 0; i < n; ++i)
                if (!write(CFArrayGetValueAtIndex(array, i), depth + 1))
                    return false;
            indent(depth);
            out += "</array>\n";
            return true;
        }
        case kTypeIDDictionary: {
            auto dict = static_cast<CFDictionaryRef>(value);
            const CFIndex n = CFDictionaryGetCount(dict);
            if (n == 0) {
                out += "<dict/>\n";
                return true;
            }
            // Keys are written in whatever order CFDictionaryGetKeysAndValues returns them.
            std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
            CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
            out += "<dict>\n";
            for (size_t i = 0; i < keys.size(); ++i) {
                // Only string keys can be written, so any other key fails the whole write.
                if (CFGetTypeID(keys[i]) != kTypeIDString) {
                    error = "dictionary key is not a string";
                    return false;
                }
                indent(depth + 1);
                out += "<key>";
                appendEscaped(out, stringText(static_cast<CFStringRef>(keys[i])));
                out += "</key>\n";
                if (!write(values[i], depth + 1))
                    return false;
            }
            indent(depth);
            out += "</dict>\n";
            return true;
        }
        default:
            // NULL and types with no property-list form end the write with an error.
            error = value == nullptr ? "NULL value in property list" : "value of a type property lists cannot hold";
            return false;
        }
    }
};

// ---------------------------------------------------------------- reader

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// p walks [begin, end) and every step checks it against end before reading; begin serves only to
// count lines for messages. error keeps the first failure.
struct Reader {
    const char* p;
    const char* end;
    const char* begin;
    CFOptionFlags options;
    std::string error;

    // Keeps only the first message and appends the line p is on, one plus the newlines before it.
    // Returns false so callers can return it directly.
    bool fail(const std::string& message)
    {
        if (error.empty()) {
            int line = 1;
            for (const char* q = begin; q < p && q < end; ++q)
                if (*q == '\n')
                    ++line;
            error = message + " on line " + std::to_string(line);
        }
        return false;
    }

    bool startsWith(const char* text) const
    {
        size_t n = std::strlen(text);
        return static_cast<size_t>(end - p) >= n && std::memcmp(p, text, n) == 0;
    }

    // On success p lands just past the terminator; otherwise p moves to end and false is returned.
    bool skipPast(const char* terminator)
    {
        size_t n = std::strlen(terminator);
        while (static_cast<size_t>(end - p) >= n) {
            if (std::memcmp(p, terminator, n) == 0) {
                p += n;
                return true;
            }
            ++p;
        }
        p = end;
        return false;
    }

    // Whitespace, comments, processing instructions and the document type.
    bool skipMisc()
    {
        for (;;) {
            while (p < end && isSpace(*p))
                ++p;
            if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return fail("unterminated comment");
            } else if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return fail("unterminated processing instruction");
            } else if (startsWith("<!DOCTYPE")) {
                // Counting brackets keeps a '>' inside an internal subset [ ... ] from ending the
                // document type.
                int brackets = 0;
                while (p < end && !(*p == '>' && brackets == 0)) {
                    if (*p == '[')
                        ++brackets;
                    else if (*p == ']')
                        --brackets;
                    ++p;
                }
                if (p >= end)
                    return fail("unterminated document type");
                ++p;
            } else {
                return true;
            }
        }
    }

    bool isNameChar(char c) const
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // Reads "<name attributes... >" or "/>"; p must be at '<'.
    bool readOpenTag(std::string& name, bool& selfClosing)
    {
        if (p >= end || *p != '<')
            return fail("expected a tag");
        ++p;
        const char* start = p;
        while (p < end && isNameChar(*p))
            ++p;
        name.assign(start, p);
        if (name.empty())
            return fail("malformed tag");
        // Attributes are skipped, not parsed; tracking quotes keeps a '>' inside a quoted value
        // from ending the tag.
        char quote = 0;
        while (p < end) {
            char c = *p;
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // The character before '>' decides, so "<true/>" is self-closing and "<true>" is
                // not.
                selfClosing = p > start && p[-1] == '/';
                ++p;
                return true;
            } else if (c == '<') {
                return fail("malformed tag <" + name + ">");
            }
            ++p;
        }
        return fail("unterminated tag <" + name + ">");
    }

    bool readCloseTag(const std::string& name)
    {
        // Whitespace may come before '>', as in "</dict >".
        std::string expected = "</" + name;
        if (!startsWith(expected.c_str()))
            return fail("expected </" + name + ">");
        p += expected.size();
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end || *p != '>')
            return fail("malformed </" + name + ">");
        ++p;
        return true;
    }

    bool appendEntity(std::string& out)
    {
        const char* semicolon = p;
        // At most 12 characters are searched for the ';', so a stray '&' fails quickly instead of
        // scanning the rest of the input.
        while (semicolon < end && *semicolon != ';' && semicolon - p < 12)
            ++semicolon;
        if (semicolon >= end || *semicolon != ';')
            return fail("malformed entity");
        std::string name(p + 1, semicolon);
        if (name == "amp")
            out.push_back('&');
        else if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "quot")
            out.push_back('"');
        else if (name == "apos")
            out.push_back('\'');
        else if (name.size() > 1 && name[0] == '#') {
            uint32_t cp = 0;
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const char* first = name.data() + (hex ? 2 : 1);
            const char* last = name.data() + name.size();
            auto result = std::from_chars(first, last, cp, hex ? 16 : 10);
            // Rejects empty digits, trailing characters, overflow, zero, values past the last code
            // point and surrogates. e.g. "&#x41;" and "&#65;" both append "A".
            if (first == last || result.ec != std::errc() || result.ptr != last || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return fail("bad character reference &" + name + ";");
            appendUTF8(out, cp);
        } else {
            return fail("unknown entity &" + name + ";");
        }
        p = semicolon + 1;
        return true;
    }

    // Character data up to the closing tag of `name`, with entities and CDATA sections.
    bool readText(const std::string& name, std::string& out)
    {
        // Collects plain text, decoded entities and CDATA up to the close tag; the UTF-8 check
        // runs once on the whole result.
        out.clear();
        while (p < end) {
            char c = *p;
            if (c == '<') {
                if (startsWith("<![CDATA[")) {
                    p += 9;
                    const char* start = p;
                    if (!skipPast("]]>"))
                        return fail("unterminated CDATA section");
                    // CDATA is taken as-is, without entity decoding; p - 3 leaves out the "]]>"
                    // that skipPast consumed.
                    out.append(start, p - 3);
                } else if (startsWith("<!--")) {
                    if (!skipPast("-->"))
                        return fail("unterminated comment");
                } else if (startsWith("</")) {
                    if (!readCloseTag(name))
                        return false;
                    if (!isValidUTF8(out.data(), out.size()))
                        return fail("text is not valid UTF-8");
                    return true;
                } else {
                    // Text elements may not hold child elements.
                    return fail("unexpected element inside <" + name + ">");
                }
            } else if (c == '&') {
                if (!appendEntity(out))
                    return false;
            } else {
                out.push_back(c);
                ++p;
            }
        }
        return fail("unterminated <" + name + ">");
    }

    // Leaf strings are mutable only with kCFPropertyListMutableContainersAndLeaves. Dictionary
    // keys do not come through here and stay immutable.
    CFTypeRef makeString(std::string text)
    {
        if (options == kCFPropertyListMutableContainersAndLeaves)
            return makeMutableString(std::move(text));
        return pravel::cf::makeString(std::move(text));
    }

    // Reads the value at p, recursing with depth + 1 for container items. Returns a new reference,
    // or NULL with error set.
    CFTypeRef readValue(int depth)
    {
        if (!skipMisc())
            return nullptr;
        if (p >= end) {
            fail("unexpected end of property list");
            return nullptr;
        }
        if (startsWith("</")) {
            fail("unexpected closing tag");
            return nullptr;
        }
        std::string tag;
        bool selfClosing = false;
        if (!readOpenTag(tag, selfClosing))
            return nullptr;

        if (tag == "dict" || tag == "array") {
            // Only containers count toward the limit, so depth equals container nesting.
            if (depth >= kMaxDepth) {
                fail("property list nested too deeply");
                return nullptr;
            }
            // Containers are always built mutable. With kCFPropertyListImmutable an immutable copy
            // is returned and Owned releases the mutable original.
            const bool mutableContainer = options != kCFPropertyListImmutable;
            if (tag == "array") {
                Owned array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
                if (!selfClosing) {
                    for (;;) {
                        if (!skipMisc())
                            return nullptr;
                        if (startsWith("</")) {
                            if (!readCloseTag("array"))
                                return nullptr;
                            break;
                        }
                        Owned item(readValue(depth + 1));
                        if (!item)
                            return nullptr;
                        CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array.get())), item.get());
                    }
                }
                if (mutableContainer)
                    return array.release();
                return CFArrayCreateCopy(nullptr, static_cast<CFArrayRef>(array.get()));
            }
            Owned dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
            if (!selfClosing) {
                for (;;) {
                    if (!skipMisc())
                        return nullptr;
                    if (startsWith("</")) {
                        if (!readCloseTag("dict"))
                            return nullptr;
                        break;
                    }
                    std::string keyTag;
                    bool keyClosed = false;
                    if (!readOpenTag(keyTag, keyClosed))
                        return nullptr;
                    if (keyTag != "key") {
                        fail("expected <key> in <dict>, found <" + keyTag + ">");
                        return nullptr;
                    }
                    std::string keyText;
                    // "<key/>" yields an empty key.
                    if (!keyClosed && !readText("key", keyText))
                        return nullptr;
                    Owned key(pravel::cf::makeString(std::move(keyText)));
                    if (!skipMisc())
                        return nullptr;
                    if (startsWith("</")) {
                        fail("key without a value");
                        return nullptr;
                    }
                    Owned value(readValue(depth + 1));
                    if (!value)
                        return nullptr;
                    // A repeated key replaces the earlier value, so the last one in the file wins.
                    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(dict.get())), key.get(), value.get());
                }
            }
            if (mutableContainer)
                return dict.release();
            return CFDictionaryCreateCopy(nullptr, static_cast<CFDictionaryRef>(dict.get()));
        }

        if (tag == "true" || tag == "false") {
            if (!selfClosing && !readCloseTag(tag))
                return nullptr;
            // Accepts "<true/>" and "<true></true>". The immortal constants are returned without a
            // retain, since retain and release do nothing to them.
            return tag == "true" ? kCFBooleanTrue : kCFBooleanFalse;
        }

        std::string text;
        // A self-closing leaf such as "<string/>" leaves text empty.
        if (!selfClosing && !readText(tag, text))
            return nullptr;

        if (tag == "string")
            return makeString(std::move(text));
        if (tag == "key") {
            fail("<key> outside a <dict>");
            return nullptr;
        }
        // Numbers and dates ignore surrounding whitespace and data skips it while decoding; string
        // text is kept exactly.
        if (tag == "integer")
            return readInteger(trimmed(text));
        if (tag == "real")
            return readReal(trimmed(text));
        if (tag == "data")
            return readData(text);
        if (tag == "date")
            return readDate(trimmed(text));
        fail("unknown tag <" + tag + ">");
        return nullptr;
    }

    // Reads an optional sign, an optional 0x prefix and digits into an unsigned magnitude, then
    // checks the signed range; "-0x10" gives -16.
    CFTypeRef readInteger(const std::string& text)
    {
        size_t i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        int base = 10;
        // Needs at least one digit after "0x", and skips the prefix because from_chars does not
        // take it. A second sign, as in "+-5", fails because unsigned from_chars rejects '-'.
        if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            base = 16;
            i += 2;
        }
        uint64_t magnitude = 0;
        const char* first = text.data() + i;
        const char* last = text.data() + text.size();
        auto result = std::from_chars(first, last, magnitude, base);
        if (first == last || result.ec != std::errc() || result.ptr != last) {
            fail("bad <integer> \"" + text + "\"");
            return nullptr;
        }
        SInt64 value;
        if (negative) {
            if (magnitude > 9223372036854775808ull) {
                fail("<integer> out of range");
                return nullptr;
            }
            // 2^63 cannot be negated as SInt64, so "-9223372036854775808" maps straight to
            // INT64_MIN.
            value = magnitude == 9223372036854775808ull ? INT64_MIN : -static_cast<SInt64>(magnitude);
        } else {
            if (magnitude > 9223372036854775807ull) {
                fail("<integer> out of range");
                return nullptr;
            }
            value = static_cast<SInt64>(magnitude);
        }
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
    }

    CFTypeRef readReal(const std::string& text)
    {
        std::string lower;
        for (char c : text)
            lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        double value;
        if (lower == "nan") {
            value = std::nan("");
        } else if (lower == "+infinity" || lower == "infinity" || lower == "+inf" || lower == "inf") {
            value = HUGE_VAL;
        } else if (lower == "-infinity" || lower == "-inf") {
            value = -HUGE_VAL;
        } else {
            const char* first = text.data();
            const char* last = text.data() + text.size();
            // from_chars does not take a leading '+', so it is skipped. Text out of double range,
            // such as "1e999", fails through result.ec.
            if (first != last && *first == '+')
                ++first;
            auto result = std::from_chars(first, last, value);
            if (first == last || result.ec != std::errc() || result.ptr != last) {
                fail("bad <real> \"" + text + "\"");
                return nullptr;
            }
        }
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
    }

    // Decodes base64 six bits at a time, emitting a byte once eight have gathered; "TWE=" yields
    // 'M' then 'a', and the two leftover bits are dropped. Whitespace is ignored and a letter
    // after any '=' is refused.
    CFTypeRef readData(const std::string& text)
    {
        std::vector<UInt8> bytes;
        uint32_t chunk = 0;
        int bits = 0;
        bool padding = false;
        for (char c : text) {
            if (isSpace(c))
                continue;
            if (c == '=') {
                padding = true;
                continue;
            }
            int v = base64Value(c);
            if (v < 0 || padding) {
                fail("bad <data>");
                return nullptr;
            }
            chunk = (chunk << 6) | static_cast<uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes.push_back(static_cast<UInt8>((chunk >> bits) & 0xFF));
            }
        }
        // Data is mutable only with kCFPropertyListMutableContainersAndLeaves.
        if (options == kCFPropertyListMutableContainersAndLeaves) {
            CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
            CFDataAppendBytes(data, bytes.data(), static_cast<CFIndex>(bytes.size()));
            return data;
        }
        return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    }

    CFTypeRef readDate(const std::string& text)
    {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        char zone = 0;
        int consumed = 0;
        // %n is not counted, so exactly seven conversions must succeed, the zone must be 'Z' and
        // the whole text must be used. "2001-01-01T00:00:00Z" passes and maps to absolute time 0.
        if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &year, &month, &day, &hour, &minute, &second, &zone, &consumed) != 7
            || zone != 'Z' || static_cast<size_t>(consumed) != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23
            || minute > 59 || second > 60) {
            fail("bad <date> \"" + text + "\"");
            return nullptr;
        }
        std::tm parts {};
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        // timegm reads the fields as UTC; subtracting the 1970 offset gives seconds since 2001.
        const double unixTime = static_cast<double>(timegm(&parts));
        return CFDateCreate(nullptr, unixTime - kCFAbsoluteTimeIntervalSince1970);
    }

    // Checks the prolog, reads exactly one value, optionally wrapped in <plist>, and returns it
    // only when nothing but whitespace, comments or processing instructions follow.
    CFTypeRef readDocument()
    {
        // A UTF-8 byte order mark is skipped.
        if (static_cast<size_t>(end - p) >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB
            && static_cast<unsigned char>(p[2]) == 0xBF)
            p += 3;
        // Input with the "bplist" prefix is recognized only so it can be refused with a clear
        // message.
        if (static_cast<size_t>(end - p) >= 6 && std::memcmp(p, "bplist", 6) == 0) {
            fail("binary property lists are not supported");
            return nullptr;
        }
        if (startsWith("<?xml")) {
            const char* declEnd = p;
            // The declaration is only scanned here for its encoding; skipMisc below steps over it
            // as a processing instruction.
            while (declEnd + 1 < end && !(declEnd[0] == '?' && declEnd[1] == '>'))
                ++declEnd;
            std::string declaration(p, declEnd);
            auto at = declaration.find("encoding=");
            if (at != std::string::npos) {
                std::string encoding;
                // i starts past "encoding=" and its opening quote, and the name is uppercased so
                // "utf-8" matches.
                for (size_t i = at + 10; i < declaration.size() && declaration[i] != '"' && declaration[i] != '\''; ++i)
                    encoding.push_back(static_cast<char>(declaration[i] >= 'a' && declaration[i] <= 'z' ? declaration[i] - 32 : declaration[i]));
                if (encoding != "UTF-8" && encoding != "US-ASCII" && encoding != "ASCII") {
                    fail("unsupported encoding " + encoding);
                    return nullptr;
                }
            }
        }
        if (!skipMisc())
            return nullptr;
        Owned root;
        // The <plist> wrapper is optional. Checking the character after "<plist" keeps a tag such
        // as "<plistx>" from counting as it.
        if (startsWith("<plist") && static_cast<size_t>(end - p) > 6 && (isSpace(p[6]) || p[6] == '>' || p[6] == '/')) {
            std::string tag;
            bool selfClosing = false;
            if (!readOpenTag(tag, selfClosing))
                return nullptr;
            // "<plist/>" holds no value and is refused.
            if (selfClosing) {
                fail("empty <plist>");
                return nullptr;
            }
            root.reset(readValue(0));
            if (!root || !skipMisc() || !readCloseTag("plist"))
                return nullptr;
        } else {
            root.reset(readValue(0));
            if (!root)
                return nullptr;
        }
        if (!skipMisc())
            return nullptr;
        if (p != end) {
            fail("unexpected text after the property list");
            return nullptr;
        }
        return root.release();
    }
};

// Prolog written before every document; writeXML appends the closing </plist>.
const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n";

// Returns a new data object holding the whole document, or NULL with error copied from the writer.
CFDataRef writeXML(CFPropertyListRef propertyList, std::string& error)
{
    Writer writer;
    writer.out = kHeader;
    if (!writer.write(propertyList, 0)) {
        error = writer.error;
        return nullptr;
    }
    writer.out += "</plist>\n";
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(writer.out.data()), static_cast<CFIndex>(writer.out.size()));
}

CFPropertyListRef readXML(CFDataRef data, CFOptionFlags options, std::string& error)
{
    // Anything but a data object fails before any reading.
    if (CFGetTypeID(data) != kTypeIDData) {
        error = "no data";
        return nullptr;
    }
    const auto* bytes = reinterpret_cast<const char*>(CFDataGetBytePtr(data));
    // Option values above kCFPropertyListMutableContainersAndLeaves are read as
    // kCFPropertyListImmutable.
    Reader reader { bytes, bytes + CFDataGetLength(data), bytes, options > kCFPropertyListMutableContainersAndLeaves ? static_cast<CFOptionFlags>(kCFPropertyListImmutable) : options, {} };
    CFPropertyListRef result = reader.readDocument();
    // A failure that left no message still gets a generic one.
    if (result == nullptr)
        error = reader.error.empty() ? "malformed property list" : reader.error;
    return result;
}

// Rebuilds containers and string or data leaves with the requested mutability; numbers, booleans
// and dates are shared by retain. Any other type, a non-string key or too much nesting makes the
// whole copy NULL, and Owned frees what was built.
CFPropertyListRef deepCopy(CFPropertyListRef value, CFOptionFlags options, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    const bool mutableContainers = options != kCFPropertyListImmutable;
    const bool mutableLeaves = options == kCFPropertyListMutableContainersAndLeaves;
    switch (CFGetTypeID(value)) {
    case kTypeIDString:
        return mutableLeaves ? static_cast<CFTypeRef>(CFStringCreateMutableCopy(nullptr, 0, static_cast<CFStringRef>(value)))
                             : CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
    case kTypeIDData:
        return mutableLeaves ? static_cast<CFTypeRef>(CFDataCreateMutableCopy(nullptr, 0, static_cast<CFDataRef>(value)))
                             : CFDataCreateCopy(nullptr, static_cast<CFDataRef>(value));
    case kTypeIDNumber:
    case kTypeIDBoolean:
    case kTypeIDDate: return CFRetain(value);
    case kTypeIDArray: {
        auto array = static_cast<CFArrayRef>(value);
        Owned copy(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            Owned item(deepCopy(CFArrayGetValueAtIndex(array, i), options, depth + 1));
            if (!item)
                return nullptr;
            CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(copy.get())), item.get());
        }
        return mutableContainers ? copy.release() : CFArrayCreateCopy(nullptr, static_cast<CFArrayRef>(copy.get()));
    }
    case kTypeIDDictionary: {
        auto dict = static_cast<CFDictionaryRef>(value);
        const auto n = static_cast<size_t>(CFDictionaryGetCount(dict));
        std::vector<const void*> keys(n), values(n);
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        Owned copy(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        for (size_t i = 0; i < n; ++i) {
            if (CFGetTypeID(keys[i]) != kTypeIDString)
                return nullptr;
            // Keys are copied immutable whatever the options.
            Owned key(CFStringCreateCopy(nullptr, static_cast<CFStringRef>(keys[i])));
            Owned item(deepCopy(values[i], options, depth + 1));
            if (!item)
                return nullptr;
            CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(copy.get())), key.get(), item.get());
        }
        return mutableContainers ? copy.release() : CFDictionaryCreateCopy(nullptr, static_cast<CFDictionaryRef>(copy.get()));
    }
    default: return nullptr;
    }
}

} // namespace

extern "C" {

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format, CFOptionFlags, CFErrorRef* error)
{
    // error is cleared first, so it is non-NULL only when this call fails.
    if (error != nullptr)
        *error = nullptr;
    std::string message;
    CFDataRef result = nullptr;
    // Any other format fails with kCFPropertyListWriteStreamError and a message naming XML as the
    // only format written.
    if (format != kCFPropertyListXMLFormat_v1_0)
        message = "only the XML property list format is supported";
    else
        result = writeXML(propertyList, message);
    if (result == nullptr && error != nullptr)
        *error = makeError(kCFErrorDomainCocoa, kCFPropertyListWriteStreamError, message);
    return result;
}

// Only XML is read. format is set only on success, and a failure gives a
// kCFPropertyListReadCorruptError carrying the reader's message and line.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options, CFPropertyListFormat* format, CFErrorRef* error)
{
    if (error != nullptr)
        *error = nullptr;
    std::string message;
    CFPropertyListRef result = readXML(data, options, message);
    if (result == nullptr) {
        if (error != nullptr)
            *error = makeError(kCFErrorDomainCocoa, kCFPropertyListReadCorruptError, message);
    } else if (format != nullptr) {
        *format = kCFPropertyListXMLFormat_v1_0;
    }
    return result;
}

CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef propertyList, CFOptionFlags mutabilityOption)
{
    return deepCopy(propertyList, mutabilityOption, 0);
}

// XML and binary formats get the same check: the writer runs over the value and its output is
// discarded. Valid thus means every value and key can be written within the depth limit.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format)
{
    if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0)
        return false;
    Writer writer;
    return writer.write(plist, 0);
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList)
{
    // No error is reported; a failure just returns NULL.
    return CFPropertyListCreateData(allocator, propertyList, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
}

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef xmlData, CFOptionFlags mutabilityOption, CFStringRef* errorString)
{
    if (errorString != nullptr)
        *errorString = nullptr;
    std::string message;
    CFPropertyListRef result = readXML(xmlData, mutabilityOption, message);
    if (result == nullptr && errorString != nullptr)
        *errorString = makeString(message);
    return result;
}

} // extern "C"

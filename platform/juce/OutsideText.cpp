#include "juce/OutsideText.h"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace pravel::platform::outside
{
namespace
{
// The first fault of a UTF-8 text (a NUL, a malformed or overlong sequence, a surrogate, a code
// beyond U+10FFFF), or the empty string.
juce::String utf8Fault (const unsigned char* p, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const unsigned char c = p[i];
        if (c == 0)
            return "a NUL character at byte " + juce::String ((juce::int64) i);
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            extra = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        }
        else
            return "a byte that is not UTF-8 at byte " + juce::String ((juce::int64) i);

        if (i + (size_t) extra >= size)
            return "a character cut off at byte " + juce::String ((juce::int64) i);
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = p[i + (size_t) k];
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi)
                return "a byte that is not UTF-8 at byte " + juce::String ((juce::int64) i);
        }
        i += (size_t) extra + 1;
    }
    return {};
}

size_t afterByteOrderMark (const unsigned char* p, size_t size)
{
    return size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
}

// Follows the framework's XML reader (its grammar, its comments and processing instructions inside
// tags and content) without building anything, with the nesting as a counter.
class XmlScanner
{
public:
    XmlScanner (const unsigned char* text, size_t length) : p (text), end (text + length) {}

    XmlCheck run()
    {
        p += afterByteOrderMark (p, (size_t) (end - p));
        skipSpace();
        if (startsWith ("<?xml"))
        {
            if (! skipPast ("?>"))
                return malformedCheck ("malformed header");
        }
        skipSpace();
        if (failed)
            return result;
        if (startsWith ("<!DOCTYPE"))
            return fail ("a document type declaration");
        if (p >= end || *p != '<')
            return malformedCheck ("no element");

        if (! readDocument())
            return result;

        skipSpace();
        result.complete = ! failed && p >= end;
        result.problem.clear();
        return result;
    }

private:
    static bool isSpace (unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
    static bool isNameChar (unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':'
               || c == '.';
    }

    XmlCheck fail (const juce::String& problem)
    {
        if (! failed)
            result.problem = problem;
        failed = true;
        return result;
    }

    bool refuse (const juce::String& problem)
    {
        fail (problem);
        return false;
    }

    // Syntax the framework's reader refuses as well (as opposed to a bound it would pass).
    XmlCheck malformedCheck (const juce::String& problem)
    {
        if (! failed)
            result.malformed = true;
        return fail (problem);
    }

    bool malformed (const juce::String& problem)
    {
        malformedCheck (problem);
        return false;
    }

    bool startsWith (std::string_view s) const
    {
        return (size_t) (end - p) >= s.size() && std::string_view ((const char*) p, s.size()) == s;
    }

    // Moves past the next `s`; false (at the end) when there is none.
    bool skipPast (std::string_view s)
    {
        const std::string_view rest ((const char*) p, (size_t) (end - p));
        const auto at = rest.find (s);
        if (at == std::string_view::npos)
        {
            p = end;
            return false;
        }
        p += at + s.size();
        return true;
    }

    // White space, comments and processing instructions, as the framework skips them.
    void skipSpace()
    {
        for (;;)
        {
            while (p < end && isSpace (*p))
                ++p;
            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    malformedCheck ("an unterminated comment");
                continue;
            }
            if (startsWith ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    malformedCheck ("an unterminated processing instruction");
                continue;
            }
            return;
        }
    }

    // At '&': one entity the framework expands to one character.
    bool readEntity()
    {
        ++p;
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = std::char_traits<char>::length (name);
            if ((size_t) (end - p) >= length && juce::CharacterFunctions::compareIgnoreCaseUpTo (juce::CharPointer_ASCII ((const char*) p), juce::CharPointer_ASCII (name), (int) length) == 0)
            {
                p += length;
                return true;
            }
        }
        if (p >= end || *p != '#')
        {
            fail ("an entity other than the five of XML");
            return false;
        }
        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        p += hex ? 1 : 0;
        unsigned long long code = 0;
        int digits = 0;
        for (; p < end && *p != ';'; ++p, ++digits)
        {
            const int value = juce::CharacterFunctions::getHexDigitValue (*p);
            if (value < 0 || (! hex && value > 9) || digits >= (hex ? 8 : 12))
                return refuse ("a malformed character reference");
            code = code * (hex ? 16 : 10) + (unsigned) value;
        }
        if (p >= end || digits == 0)
            return refuse ("a malformed character reference");
        ++p;
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return refuse ("a character reference to no character");
        return true;
    }

    // At the quote: an attribute value, read as the framework reads it, one append per run of plain
    // text and per entity, each append copying the value so far.
    bool readQuoted()
    {
        const unsigned char quote = *p++;
        const auto* start = p;
        bool entities = false;
        while (p < end)
        {
            const unsigned char c = *p;
            if (c == quote)
            {
                if (entities)
                    copied += (unsigned long long) (p - start);
                ++p;
                return copyBound();
            }
            if (c == '&')
            {
                if (! readEntity())
                    return false;
                if (entities)
                    copied += (unsigned long long) (p - start);
                entities = true;
                if (! copyBound())
                    return false;
                continue;
            }
            // A run of plain text up to the next entity or the quote.
            while (p < end && *p != quote && *p != '&')
                ++p;
            if (entities && p < end && *p == '&')
                copied += (unsigned long long) (p - start);
        }
        return malformed ("unmatched quotes");
    }

    bool countNode()
    {
        if (++nodes > maxXmlNodes)
            return refuse ("more than " + juce::String (maxXmlNodes) + " elements, attributes and texts");
        return true;
    }

    // Element and attribute names share the framework's pool, so they share the bound.
    bool countName (std::string_view token)
    {
        if (names.insert (token).second && names.size() > (size_t) maxDistinctNames)
            return refuse ("more than " + juce::String (maxDistinctNames) + " element and attribute names");
        return true;
    }

    bool copyBound()
    {
        if (copied > maxEntityCopyBytes)
            return refuse ("attribute values too long for the number of their entities");
        return true;
    }

    bool name (std::string_view& token)
    {
        const auto* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        token = std::string_view ((const char*) start, (size_t) (p - start));
        return ! token.empty();
    }

    // At '<' of an element: its tag; true when it has content to read (it did not close itself).
    // `cut` is set when the text ends inside the tag (the framework takes the element as it is).
    bool readTag (bool& cut)
    {
        ++p;
        std::string_view tag;
        if (! name (tag))
        {
            skipSpace();
            if (! name (tag))
                return malformed ("a tag name missing");
        }
        lastTag = tag;
        if (! countNode() || ! countName (tag))
            return false;
        for (;;)
        {
            skipSpace();
            if (failed)
                return false;
            if (p >= end)
            {
                cut = true;
                return false;
            }
            if (*p == '/' && p + 1 < end && p[1] == '>')
            {
                p += 2;
                return false;
            }
            if (*p == '>')
            {
                ++p;
                return true;
            }
            std::string_view attribute;
            if (! name (attribute))
                return malformed ("an illegal character in a tag");
            if (! countNode() || ! countName (attribute))
                return false;
            skipSpace();
            if (p >= end || *p != '=')
                return malformed ("'=' missing after an attribute");
            ++p;
            skipSpace();
            if (p >= end || (*p != '"' && *p != '\''))
                return malformed ("an attribute value without quotes");
            if (! readQuoted())
                return false;
        }
    }

    // The root element and everything inside it; false when the text is refused. The nesting is
    // a counter: the framework recurses once per level, this does not.
    bool readDocument()
    {
        int depth = 1;
        bool cut = false;
        const bool hasContent = readTag (cut);
        const auto rootName = juce::String (lastTag.data(), lastTag.size());
        if (! hasContent)
        {
            if (cut)
                cutShort = true;
            return ! failed;
        }
        while (depth > 0)
        {
            // The framework's reader skips a processing instruction here, then goes back to it to read
            // the text after it as a text, and so for ever.
            for (;;)
            {
                while (p < end && isSpace (*p))
                    ++p;
                if (startsWith ("<?"))
                    return refuse ("a processing instruction inside an element");
                if (! startsWith ("<!--"))
                    break;
                p += 4;
                if (! skipPast ("-->"))
                    return malformed ("an unterminated comment");
            }
            if (p >= end)
                return malformed ("unmatched tags");
            if (*p == '<')
            {
                if (p + 1 < end && p[1] == '/')
                {
                    // A closing tag without '>' ends every open element (the framework reads no further).
                    const auto* closing = p + 2;
                    if (! skipPast (">"))
                    {
                        cutShort = true;
                        return true;
                    }
                    // The framework does not compare closing names; a root closed by another name is
                    // taken as a text cut short.
                    if (--depth == 0)
                        cutShort = ! juce::String ((const char*) closing, (size_t) (p - 1 - closing)).trim().equalsIgnoreCase (rootName);
                    continue;
                }
                if (startsWith ("<![CDATA["))
                {
                    p += 9;
                    if (! skipPast ("]]>"))
                        return malformed ("an unterminated CDATA section");
                    if (! countNode())
                        return false;
                    continue;
                }
                if (depth + 1 > maxDepth)
                    return refuse ("nested deeper than " + juce::String (maxDepth) + " levels");
                if (readTag (cut))
                    ++depth;
                else if (failed)
                    return false;
                else if (cut)
                    return malformed ("unmatched tags");
                continue;
            }
            // Text up to the next tag.
            if (! countNode())
                return false;
            while (p < end && *p != '<')
            {
                if (*p == '&')
                {
                    if (! readEntity())
                        return false;
                }
                else
                    ++p;
            }
            if (p < end && startsWith ("<!--"))
                continue; // skipSpace takes it
        }
        return true;
    }

public:
    bool cutShort = false;

private:
    const unsigned char* p;
    const unsigned char* end;
    XmlCheck result;
    bool failed = false;
    unsigned long long copied = 0;
    int nodes = 0;
    std::unordered_set<std::string_view> names;
    std::string_view lastTag;
};
} // namespace

XmlCheck checkXml (const char* utf8, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (utf8);
    if (const auto fault = utf8Fault (bytes, size); fault.isNotEmpty())
        return { fault, false };
    XmlScanner scanner (bytes, size);
    auto check = scanner.run();
    if (scanner.cutShort)
        check.complete = false;
    return check;
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String& problem, bool requireComplete)
{
    const auto* raw = text.toRawUTF8();
    const auto check = checkXml (raw, text.getNumBytesAsUTF8());
    if (check.problem.isNotEmpty())
    {
        problem = check.problem;
        return nullptr;
    }

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        problem = "not XML (" + (document.getLastParseError().isNotEmpty() ? document.getLastParseError() : juce::String ("no element")) + ")";
        return nullptr;
    }
    if (requireComplete && ! check.complete)
    {
        problem = "cut short";
        return nullptr;
    }
    problem.clear();
    return root;
}

std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes)
{
    // The framework's binary form: a magic number, the text's length, the text.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return nullptr;
    juce::String problem;
    return parseXml (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length)), problem,
                     false);
}

juce::String checkJson (const char* utf8, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (utf8);
    if (const auto fault = utf8Fault (p, size); fault.isNotEmpty())
        return fault;

    // One entry per open container: its member count, or -1 for an array.
    std::vector<int> open;
    std::unordered_set<std::string_view> keys;
    bool atKey = false; // the next string of an object is a member's name
    for (size_t i = afterByteOrderMark (p, size); i < size; ++i)
    {
        const unsigned char c = p[i];
        if (c == '"' || c == '\'')
        {
            const size_t start = i + 1;
            for (++i; i < size && p[i] != c; ++i)
                if (p[i] == '\\')
                    ++i;
            if (atKey && i <= size)
            {
                const std::string_view key ((const char*) p + start, juce::jmin (i, size) - start);
                if (keys.insert (key).second && keys.size() > (size_t) maxDistinctNames)
                    return "more than " + juce::String (maxDistinctNames) + " member names";
            }
            atKey = false;
        }
        else if (c == '{' || c == '[')
        {
            if ((int) open.size() >= maxDepth)
                return "nested deeper than " + juce::String (maxDepth) + " levels";
            open.push_back (c == '{' ? 0 : -1);
            atKey = c == '{';
        }
        else if (c == '}' || c == ']')
        {
            if (! open.empty())
                open.pop_back();
            atKey = false;
        }
        else if (c == ',')
            atKey = ! open.empty() && open.back() >= 0;
        else if (c == ':' && ! open.empty() && open.back() >= 0)
        {
            if (++open.back() > maxJsonMembers)
                return "an object of more than " + juce::String (maxJsonMembers) + " members";
        }
    }
    return {};
}

juce::Result parseJson (const juce::String& text, juce::var& result)
{
    if (const auto problem = checkJson (text.toRawUTF8(), text.getNumBytesAsUTF8()); problem.isNotEmpty())
        return juce::Result::fail (problem);
    return juce::JSON::parse (text, result);
}

bool readFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes, juce::String& problem)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        problem = in.getStatus().getErrorMessage().isNotEmpty() ? in.getStatus().getErrorMessage() : juce::String ("not readable");
        return false;
    }
    // Read one byte past the bound, so a file that grows while it is read is caught too.
    bytes.reset();
    juce::MemoryOutputStream out (bytes, false);
    const auto read = out.writeFromInputStream (in, maxBytes + 1);
    out.flush();
    if (read > maxBytes)
    {
        problem = "larger than " + describeBytes (maxBytes);
        bytes.reset();
        return false;
    }
    bytes.setSize ((size_t) read);
    return true;
}

juce::String describeBytes (juce::int64 bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return juce::String (bytes / (1024 * 1024)) + " MiB";
    return juce::String (bytes) + " bytes";
}
} // namespace pravel::platform::outside

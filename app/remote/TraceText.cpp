#include "remote/TraceText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace
{
// The end of the JSON string that starts at `quote` (the index after its closing quote), or npos.
size_t endOfString (std::string_view text, size_t quote)
{
    for (size_t i = quote + 1; i < text.size(); ++i)
    {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string_view::npos;
}

// The end of the JSON value that starts at `start`: a string, an array or object to its matching end,
// or a word up to the next delimiter; npos when it runs to the end of the text.
size_t endOfValue (std::string_view text, size_t start)
{
    if (text[start] == '"')
        return endOfString (text, start);
    size_t depth = 0;
    for (size_t i = start; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '"')
        {
            i = endOfString (text, i);
            if (i == std::string_view::npos)
                return i;
            --i;
        }
        else if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}')
        {
            if (depth == 0)
                return i;
            if (--depth == 0)
                return i + 1;
        }
        else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'))
            return i;
    }
    return std::string_view::npos;
}

// Appends peer text with control characters escaped.
void appendEscaped (std::string& out, std::string_view text)
{
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = (unsigned char) text[i];
        if (byte >= 0x20 && byte != 0x7F)
            continue;
        out.append (text.substr (run, i - run));
        char escaped[8];
        std::snprintf (escaped, sizeof (escaped), "\\x%02x", byte);
        out += escaped;
        run = i + 1;
    }
    out.append (text.substr (run));
}
} // namespace

std::string traceText (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    appendTraceText (out, text);
    return out;
}

void appendTraceText (std::string& out, std::string_view text)
{
    static constexpr std::string_view key = "\"password\"";
    size_t at = 0;
    for (size_t found = text.find (key); found != std::string_view::npos; found = text.find (key, at))
    {
        size_t value = found + key.size();
        bool isKey = false;
        while (value < text.size() && (text[value] == ' ' || text[value] == '\t' || text[value] == ':' || text[value] == '\n' || text[value] == '\r'))
            isKey = text[value++] == ':' || isKey;
        appendEscaped (out, text.substr (at, found + key.size() - at));
        // A string after the key, or any value (number, array, object, literal) after its colon.
        if (value < text.size() && (text[value] == '"' || isKey))
        {
            const size_t end = endOfValue (text, value);
            out.append (":\"***\"");
            at = end == std::string_view::npos ? text.size() : end;
        }
        else
            at = found + key.size();
    }
    appendEscaped (out, text.substr (std::min (at, text.size())));
}

void printTraceLine (const char* head, uint32_t id, std::string_view text, const char* tail, std::FILE* out)
{
    static thread_local std::string line;
    line.assign (head);
    line += " [";
    static constexpr char digits[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4)
        line += digits[(id >> shift) & 0xF];
    line += "]: ";
    appendTraceText (line, text);
    line += tail;
    line += '\n';
    std::fwrite (line.data(), 1, line.size(), out);
    std::fflush (out);
}

void say (const char* format, ...)
{
    va_list arguments;
    va_start (arguments, format);
    std::vprintf (format, arguments);
    va_end (arguments);
    std::fflush (stdout);
}

#include "remote/TraceText.h"

#include <algorithm>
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

std::string masked (std::string_view text)
{
    static constexpr std::string_view key = "\"password\"";
    std::string out;
    size_t at = 0;
    for (size_t found = text.find (key); found != std::string_view::npos; found = text.find (key, at))
    {
        size_t value = found + key.size();
        while (value < text.size() && (text[value] == ' ' || text[value] == '\t' || text[value] == ':' || text[value] == '\n' || text[value] == '\r'))
            ++value;
        out.append (text.substr (at, found + key.size() - at));
        if (value < text.size() && text[value] == '"')
        {
            const size_t end = endOfString (text, value);
            out.append (":\"***\"");
            at = end == std::string_view::npos ? text.size() : end;
        }
        else
            at = found + key.size();
    }
    out.append (text.substr (std::min (at, text.size())));
    return out;
}
} // namespace

std::string traceText (std::string_view text)
{
    std::string out;
    for (char c : masked (text))
    {
        const auto byte = (unsigned char) c;
        if (byte < 0x20 || byte == 0x7F)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\x%02x", byte);
            out += escaped;
        }
        else
            out += c;
    }
    return out;
}

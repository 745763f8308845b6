/*
 * Keeps the file of moved connections per server: readLines checks the header and splits each line
 * into server, port and peer; load keeps this server's lines, and save rebuilds the file from the
 * other servers' lines followed by this server's. Names are escaped so that tabs only ever
 * separate fields. The file is replaced through a temporary that is flushed to disk and then
 * renamed. When no server has any line left, the file is removed.
 */
#include "hal/JackConnectionRecord.h"

#include "system/HomeFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

namespace pravel::hal
{
namespace
{
constexpr const char* header = "PRAVEL JACK connections 1";

std::string escaped (const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// A lone backslash at the end is kept as it is, and an unknown escape keeps only its second
// character: "\x" gives "x". A backslash followed by "t" gives a tab.
std::string unescaped (const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\' || i + 1 == text.size())
        {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return out;
}

struct Line
{
    std::string server, from, to;
};

// Every line of the file; an unreadable line is left out.
std::vector<Line> readLines (const std::string& path)
{
    std::vector<Line> lines;
    std::ifstream in (path, std::ios::binary);
    std::string text;
    // If the first line is not exactly the header, no lines are returned, so a file of another
    // format is ignored as a whole.
    if (! in || ! std::getline (in, text) || text != header)
        return lines;
    while (std::getline (in, text))
    {
        const auto first = text.find ('\t');
        const auto second = first == std::string::npos ? first : text.find ('\t', first + 1);
        // A line must hold exactly two tabs; any other count marks a damaged line, which is
        // skipped. For "s\tA:out\tsys:play", first is 1 and second is 7, which gives "s", "A:out"
        // and "sys:play".
        if (second == std::string::npos || text.find ('\t', second + 1) != std::string::npos)
            continue;
        lines.push_back ({ unescaped (text.substr (0, first)), unescaped (text.substr (first + 1, second - first - 1)),
                           unescaped (text.substr (second + 1)) });
    }
    return lines;
}

std::string lineFor (const std::string& server, const std::string& from, const std::string& to)
{
    return escaped (server) + "\t" + escaped (from) + "\t" + escaped (to) + "\n";
}

// Replaces the file whole: written beside it and flushed to the disk, then renamed over it.
bool replaceFile (const std::string& path, const std::string& content)
{
    std::error_code error;
    std::filesystem::create_directories (std::filesystem::path (path).parent_path(), error);
    const std::string temporary = path + ".writing";
    const int fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < content.size())
    {
        const ssize_t n = ::write (fd, content.data() + written, content.size() - written);
        // An error or a zero-byte write ends the loop; the size check below then fails and the
        // temporary file is removed.
        if (n <= 0)
            break;
        written += (size_t) n;
    }
    // The data are synced to disk before the rename, so the old file is never replaced by one
    // whose content is not yet written.
    const bool complete = written == content.size() && ::fsync (fd) == 0;
    ::close (fd);
    if (! complete || std::rename (temporary.c_str(), path.c_str()) != 0)
    {
        std::remove (temporary.c_str());
        return false;
    }
    return true;
}
} // namespace

JackConnectionRecord::JackConnectionRecord (std::string serverName) : server (std::move (serverName)) {}

std::string JackConnectionRecord::path()
{
    return platform::pathInHome ("Library/Preferences/PRAVEL JACK Connections.txt");
}

JackConnectionRecord::Connections JackConnectionRecord::load() const
{
    Connections connections;
    for (auto& line : readLines (path()))
        if (line.server == server)
            connections.emplace_back (line.from, line.to);
    return connections;
}

bool JackConnectionRecord::save (const Connections& connections)
{
    std::string ours;
    for (auto& [from, to] : connections)
        ours += lineFor (server, from, to);
    // Only this server's lines are compared; another server's changed lines do not force a write
    // here.
    if (saved && ours == lastSaved)
        return true;

    std::string others;
    for (auto& line : readLines (path()))
        if (line.server != server)
            others += lineFor (line.server, line.from, line.to);

    bool done = false;
    // Removing a file that is already absent sets no error, so that case counts as done.
    if (ours.empty() && others.empty())
    {
        std::error_code error;
        std::filesystem::remove (path(), error);
        done = ! error;
    }
    else
    {
        done = replaceFile (path(), std::string (header) + "\n" + others + ours);
    }
    // lastSaved changes only after a successful write, so a failed save is tried again even if the
    // same connections are passed next time.
    if (done)
    {
        lastSaved = ours;
        saved = true;
    }
    return done;
}
} // namespace pravel::hal

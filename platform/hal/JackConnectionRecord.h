#pragma once

// The connections of other JACK programs that the host moved off the speakers, kept in a file beside
// the settings ("~/Library/Preferences/PRAVEL JACK Connections.txt") from before they are moved until
// they are put back. A run that did not end cleanly (killed, a power cut) leaves them there, and the
// next join to the same server puts them back first.
//
// The file: a first line "PRAVEL JACK connections 1", then one line per connection, "server<TAB>
// program port<TAB>port it was connected to" (full port names; a backslash, tab or line break in a
// name is written \\, \t or \n). It is replaced whole (written beside it, then renamed), so a crash
// while it is written leaves the old one or the new one; the lines of other servers stay as they are.

#include <string>
#include <utility>
#include <vector>

namespace pravel::hal
{
class JackConnectionRecord
{
public:
    // `server`: the server's name as the host joins it (empty: the default server).
    explicit JackConnectionRecord (std::string server);

    using Connections = std::vector<std::pair<std::string, std::string>>; // (program's port, its peer)

    // This server's connections as the file holds them (none when there is no file or it cannot be read).
    Connections load() const;
    // Makes the file hold these as this server's connections; with none left for any server, the file
    // goes. False when it could not be written.
    bool save (const Connections& connections);

    static std::string path();

private:
    const std::string server;
    std::string lastSaved; // this server's lines as last written, to skip writes that change nothing
    bool saved = false;
};
} // namespace pravel::hal

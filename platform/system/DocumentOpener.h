#pragma once

#include <string>

// Hands a file or an address to the desktop's opener ("xdg-open"), which opens it with the
// application the desktop chooses for its type. The opener is started with an argument list, never
// through a shell, so no character of the path can change what runs; the file itself is never run.
namespace pravel::platform
{
class DocumentOpener
{
public:
    virtual ~DocumentOpener() = default;

    // True when the opener took the file or address; false when there is no opener or it failed.
    virtual bool open (const std::string& pathOrAddress);

    // The opener every caller goes through: the desktop's, unless a test installed its own.
    static DocumentOpener& get();
    // Tests put a recorder in; null puts the desktop's opener back.
    static void setForTesting (DocumentOpener* replacement);
};

// Shorthand for DocumentOpener::get().open().
bool openDocument (const std::string& pathOrAddress);
} // namespace pravel::platform

#pragma once

#include <functional>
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

    // Told once the opener's answer is known: empty when it took the file or address, else why not,
    // in a few words for the user.
    using Answer = std::function<void (const std::string& failure)>;

    // Starts the opener and returns without waiting for it. The answer comes at once, on the calling
    // thread, when the opener cannot start; otherwise on a thread of its own when the opener ends, or
    // after a few seconds when it is still running (it then runs the program it chose itself, and is
    // taken as having opened it).
    virtual void openInBackground (const std::string& pathOrAddress, Answer answer);

    // Starts the opener and waits for its answer (up to those few seconds): true when it took the file
    // or address. For threads that may wait; failure, when given, receives the reason.
    bool open (const std::string& pathOrAddress, std::string* failure = nullptr);

    // The opener every caller goes through: the desktop's, unless a test installed its own.
    static DocumentOpener& get();
    // Tests put a recorder in; null puts the desktop's opener back.
    static void setForTesting (DocumentOpener* replacement);
};

// Shorthand for DocumentOpener::get().open().
bool openDocument (const std::string& pathOrAddress);
} // namespace pravel::platform

#include "system/DocumentOpener.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pravel::platform
{
namespace
{
std::atomic<DocumentOpener*> replacement { nullptr };

// The opener normally hands the file on and ends at once; one that is still running after this is
// taken as having opened it, and is reaped in the background.
constexpr auto openerAnswerTime = std::chrono::seconds (5);

constexpr const char* openerName = "xdg-open";

// The opener's exit statuses, as its manual gives them.
std::string reasonForStatus (int status)
{
    if (WIFSIGNALED (status))
        return std::string (openerName) + " was ended by signal " + std::to_string (WTERMSIG (status));
    const int code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    switch (code)
    {
        case 0: return {};
        case 1: return std::string (openerName) + " did not take its arguments (status 1)";
        case 2: return std::string (openerName) + " did not find it (status 2)";
        case 3: return std::string (openerName) + " found no program to open it (status 3)";
        case 4: return std::string (openerName) + ": the program that should open it failed (status 4)";
        default: return std::string (openerName) + " failed (status " + std::to_string (code) + ")";
    }
}

// Waits for the opener until it ends or the answer time is over.
std::string awaitOpener (pid_t pid)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + openerAnswerTime;
    for (;;)
    {
        int status = 0;
        const pid_t done = waitpid (pid, &status, WNOHANG);
        if (done == pid)
            return reasonForStatus (status);
        if (done < 0)
            return std::string (openerName) + " could not be followed: " + std::strerror (errno);
        if (std::chrono::steady_clock::now() >= giveUpAt)
            return {};
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}
} // namespace

void DocumentOpener::openInBackground (const std::string& pathOrAddress, Answer answer)
{
    if (pathOrAddress.empty())
    {
        answer ("there is nothing to open");
        return;
    }

    std::string program = openerName;
    // A leading "-" would read as one of the opener's options.
    std::string argument = pathOrAddress.front() == '-' ? "./" + pathOrAddress : pathOrAddress;
    char* argv[] = { program.data(), argument.data(), nullptr };

    pid_t pid = 0;
    if (const int error = posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv, environ); error != 0)
    {
        answer (error == ENOENT ? std::string (openerName) + ", the desktop's opener, is not installed"
                                : std::string (openerName) + " could not be started: " + std::strerror (error));
        return;
    }

    std::thread ([pid, answer = std::move (answer)]
    {
        answer (awaitOpener (pid));
        // An opener still running is reaped when it ends.
        int ignored = 0;
        waitpid (pid, &ignored, 0);
    }).detach();
}

bool DocumentOpener::open (const std::string& pathOrAddress, std::string* failure)
{
    struct Shared
    {
        std::mutex lock;
        std::condition_variable answered;
        bool done = false;
        std::string reason;
    };
    auto shared = std::make_shared<Shared>();
    openInBackground (pathOrAddress, [shared] (const std::string& reason)
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        shared->reason = reason;
        shared->done = true;
        shared->answered.notify_all();
    });

    std::unique_lock<std::mutex> hold (shared->lock);
    shared->answered.wait (hold, [&] { return shared->done; });
    if (failure != nullptr)
        *failure = shared->reason;
    return shared->reason.empty();
}

DocumentOpener& DocumentOpener::get()
{
    static DocumentOpener desktopOpener;
    if (auto* installed = replacement.load())
        return *installed;
    return desktopOpener;
}

void DocumentOpener::setForTesting (DocumentOpener* opener)
{
    replacement.store (opener);
}

bool openDocument (const std::string& pathOrAddress)
{
    return DocumentOpener::get().open (pathOrAddress);
}
} // namespace pravel::platform

#include "system/DocumentOpener.h"

#include <atomic>
#include <chrono>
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
} // namespace

bool DocumentOpener::open (const std::string& pathOrAddress)
{
    if (pathOrAddress.empty())
        return false;

    std::string program = "xdg-open";
    // A leading "-" would read as one of the opener's options.
    std::string argument = pathOrAddress.front() == '-' ? "./" + pathOrAddress : pathOrAddress;
    char* argv[] = { program.data(), argument.data(), nullptr };

    pid_t pid = 0;
    if (posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;

    const auto giveUpAt = std::chrono::steady_clock::now() + openerAnswerTime;
    for (;;)
    {
        int status = 0;
        const pid_t done = waitpid (pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() >= giveUpAt)
        {
            std::thread ([pid] { int ignored = 0; waitpid (pid, &ignored, 0); }).detach();
            return true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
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

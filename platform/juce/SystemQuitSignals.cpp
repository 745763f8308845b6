/*
 * Routes SIGTERM and SIGINT from a signal handler to the message thread through a pipe. The
 * handler writes the signal's number as one byte, and a descriptor callback on the event loop
 * drains the pipe and makes one quit request. The pipe ends and the saved earlier actions live at
 * file scope, so only one object installs at a time, and its destructor restores the earlier
 * actions.
 */
#include "juce/SystemQuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pravel::platform
{
namespace
{
// -1 means no object is installed; the handler writes to [1] and the event loop reads [0].
int signalPipe[2] = { -1, -1 };
struct sigaction previousTerm {}, previousInt {};
std::atomic<bool> terminationSeen { false };
static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onSignal (int signal)
{
    // Only what is safe in a signal handler: one byte, the signal's number, into the pipe the
    // message thread watches.
    const int savedErrno = errno;
    if (signal == SIGTERM)
        terminationSeen.store (true, std::memory_order_relaxed);
    const auto byte = (char) signal;
    [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

SystemQuitSignals::SystemQuitSignals (std::function<void (Kind)> callback)
    : onQuitRequest (std::move (callback))
{
    // An open pipe means another object is installed, so this one stays uninstalled. The
    // non-blocking ends keep a full pipe from stalling the handler and let the read loop stop once
    // the pipe is drained.
    if (signalPipe[0] >= 0 || ::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (signalPipe[0], [this] (int fd)
                                              {
                                                  auto kind = Kind::interrupt;
                                                  char bytes[64];
                                                  // Reads until the empty pipe makes read return -1.
                                                  // For example, three SIGINT bytes and one SIGTERM
                                                  // byte give a single terminate request.
                                                  for (ssize_t n; (n = ::read (fd, bytes, sizeof (bytes))) > 0;)
                                                      for (ssize_t i = 0; i < n; ++i)
                                                          if (bytes[i] == (char) SIGTERM)
                                                              kind = Kind::terminate;

                                                  // Several signals at once are one request.
                                                  if (onQuitRequest)
                                                      onQuitRequest (kind);
                                                  else if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                      app->systemRequestedQuit();
                                              });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, &previousTerm);
    ::sigaction (SIGINT, &action, &previousInt);
    installed = true;
}

bool SystemQuitSignals::terminationReceived()
{
    return terminationSeen.load (std::memory_order_relaxed);
}

SystemQuitSignals::~SystemQuitSignals()
{
    if (! isInstalled())
        return;

    ::sigaction (SIGTERM, &previousTerm, nullptr);
    ::sigaction (SIGINT, &previousInt, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (signalPipe[0]);
    ::close (signalPipe[0]);
    ::close (signalPipe[1]);
    // Resetting to -1 lets a later object install again.
    signalPipe[0] = signalPipe[1] = -1;
}
} // namespace pravel::platform

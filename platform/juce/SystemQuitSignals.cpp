#include "juce/SystemQuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pravel::platform
{
namespace
{
int signalPipe[2] = { -1, -1 };
struct sigaction previousTerm {}, previousInt {};

void onSignal (int)
{
    // Only what is safe in a signal handler: one byte into the pipe the message thread watches.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

SystemQuitSignals::SystemQuitSignals (std::function<void()> callback)
    : onQuitRequest (std::move (callback))
{
    if (signalPipe[0] >= 0 || ::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (signalPipe[0], [this] (int fd)
                                              {
                                                  char bytes[64];
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }

                                                  // Several signals at once are one request.
                                                  if (onQuitRequest)
                                                      onQuitRequest();
                                                  else if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                      app->systemRequestedQuit();
                                              });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, &previousTerm);
    ::sigaction (SIGINT, &action, &previousInt);
    installed = true;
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
    signalPipe[0] = signalPipe[1] = -1;
}
} // namespace pravel::platform

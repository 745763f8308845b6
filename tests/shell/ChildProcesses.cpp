/*
 * Starts helper programs for tests and ends them again. spawnProgram runs a program found on PATH
 * through posix_spawnp, with its output sent to /dev/null and, when a display is given, a replaced
 * DISPLAY variable. waitForExit polls for the exit and kills on timeout. endProcess sends SIGTERM
 * and then waits through waitForExit. ProcessGuard and PrivateDisplay call endProcess from their
 * destructors. PrivateDisplay starts Xvfb and learns the display number it chose through a pipe.
 */
#include "ChildProcesses.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace programtest
{
pid_t spawnProgram (const std::vector<std::string>& arguments, const juce::String& display)
{
    std::vector<std::string> env;
    // Every variable is copied except DISPLAY, and DISPLAY is dropped only when a display is
    // given, so the child gets exactly one DISPLAY entry.
    for (char** e = environ; *e != nullptr; ++e)
        if (display.isEmpty() || std::strncmp (*e, "DISPLAY=", 8) != 0)
            env.emplace_back (*e);
    if (display.isNotEmpty())
        env.push_back ("DISPLAY=" + display.toStdString());
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    // posix_spawnp takes non-const char pointers, so the arguments are copied. Neither the copies
    // nor env change after their data() pointers are taken, so the pointers stay valid through the
    // call.
    auto args = arguments;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The file actions run in the child before exec: its stdout and stderr become /dev/null, while
    // stdin stays inherited.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    // On failure the pid is -1, and every caller treats only pid > 0 as a running child.
    return rc == 0 ? pid : -1;
}

int waitForExit (pid_t pid, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
    {
        int status = 0;
        // WNOHANG lets the loop poll every 50 ms instead of blocking. A process ended by SIGTERM
        // (15) yields 143.
        if (::waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    // By now the child was killed and reaped by the blocking waitpid, so it leaves no zombie.
    return -1;
}

void endProcess (pid_t pid)
{
    // This also covers the -1 of a failed spawn. kill with 0 or -1 would signal the process group
    // or every process instead of one child.
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    if (waitForExit (pid, std::chrono::seconds (10)) < 0)
        ::waitpid (pid, nullptr, WNOHANG);
}

ProcessGuard::~ProcessGuard()
{
    // waitpid with WNOHANG returns 0 only for a child that still runs. One already reaped by
    // endProcess or waitForExit is not signalled again.
    if (pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0)
        endProcess (pid);
}

PrivateDisplay::PrivateDisplay (const std::string& screen, const std::vector<std::string>& options)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return;
    ::fcntl (fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> command { "Xvfb", "-displayfd", std::to_string (fds[1]), "-screen", "0", screen, "-nolisten", "tcp" };
    command.insert (command.end(), options.begin(), options.end());
    // The parent's copy of the write end is closed next, so the read sees end of file if Xvfb
    // exits without writing.
    pid = spawnProgram (command);
    ::close (fds[1]);
    std::string number;
    char c = 0;
    // Xvfb writes the display number and a newline. For example, "7\n" becomes the name ":7".
    while (pid > 0 && ::read (fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close (fds[0]);
    // If the pipe, the spawn or the read fails, the name stays empty.
    if (! number.empty())
        name = ":" + juce::String (number);
}

PrivateDisplay::~PrivateDisplay()
{
    // endProcess returns at once when the spawn failed and pid is -1.
    endProcess (pid);
}
} // namespace programtest

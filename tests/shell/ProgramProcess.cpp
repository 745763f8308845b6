/*
 * Starts the built executable as a separate process and polls for conditions, for tests that drive
 * the program from outside. startApplication copies the test's own environment without HOME, and
 * also without DISPLAY when a display is given, then appends the replacements. It builds
 * null-terminated pointer arrays over strings it owns and spawns the executable with standard
 * output sent to /dev/null. waitUntil is the helper those tests use to wait for an effect of the
 * spawned process.
 */
#include "ProgramProcess.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace programtest
{
pid_t startApplication (const juce::File& home, const juce::StringArray& arguments, const juce::File& errors, const juce::String& display)
{
    // The strings here own the text that envp points into, so env must not change while envp is in
    // use: growing it could move the strings and leave envp dangling.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "HOME=", 5) != 0 && (display.isEmpty() || std::strncmp (*e, "DISPLAY=", 8) != 0))
            env.emplace_back (*e);
    // The new value is appended only after the filter has dropped the inherited one, so the child
    // sees exactly one HOME.
    env.push_back ("HOME=" + home.getFullPathName().toStdString());
    if (display.isNotEmpty())
        env.push_back ("DISPLAY=" + display.toStdString());

    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    // posix_spawn finds the end of both arrays by this null pointer.
    envp.push_back (nullptr);

    std::string path = PRAVEL_EXECUTABLE;
    // By convention argv[0] is the program's own path, so the test arguments start at argv[1].
    std::vector<std::string> args { path };
    for (const auto& a : arguments)
        args.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    // A default-constructed File means no errors file was given, so standard error is discarded.
    const auto errorPath = errors == juce::File() ? std::string ("/dev/null") : errors.getFullPathName().toStdString();
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // O_TRUNC empties an earlier run's errors file, and 0600 is the mode used when the file has to
    // be created.
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn returns an error number rather than setting errno, and pid is meaningful only
    // when it returns 0.
    const int rc = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    return rc == 0 ? pid : -1;
}

bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    // Checking once more after the deadline counts a condition that came true during the last
    // sleep; with a zero limit this is the only check.
    return condition();
}

} // namespace programtest

// Test main: the framework's message manager lives for the whole run, on the main thread.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The framework installs its forgiving X error handler only in a standalone application. Test
// programs that put windows on a bare virtual display (no window manager, so some window-manager
// atoms do not exist) would otherwise be ended by Xlib's default handler on the first such error.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// Alerts that a test left open (an alert shown asynchronously outlives the code that showed it) are
// closed after the test, so the next test starts with none and a long run does not pile them up.
class CloseLeftoverAlerts : public ::testing::EmptyTestEventListener
{
    void OnTestEnd (const ::testing::TestInfo&) override
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return;

        auto& modal = *juce::ModalComponentManager::getInstance();
        bool closed = false;
        for (int i = modal.getNumModalComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            {
                alert->exitModalState (0);
                closed = true;
            }

        // The framework deletes a dismissed alert from the message loop.
        if (closed)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
};

std::string executableOf (pid_t pid)
{
    char path[4096];
    const auto n = ::readlink (("/proc/" + std::to_string (pid) + "/exe").c_str(), path, sizeof (path) - 1);
    return n > 0 ? std::string (path, (size_t) n) : std::string();
}

// Ends the children that are still copies of this program when the run is over: they never reached
// their exec. The framework forks to ask the desktop (gsettings) and allocates in the child before
// the exec, which never returns when another thread held the allocator's lock at the fork (the
// sanitizers' allocators then spin); it gives up waiting after 200 ms and never ends the child.
// A child that did exec (a server a test started, a page helper of its own) is not touched.
void endChildrenThatNeverExeced()
{
    const auto self = executableOf (::getpid());
    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr || self.empty())
        return;
    while (const auto* entry = ::readdir (proc))
    {
        const auto pid = (pid_t) std::atoi (entry->d_name);
        if (pid <= 0)
            continue;
        char stat[512] = {};
        if (FILE* f = std::fopen (("/proc/" + std::to_string (pid) + "/stat").c_str(), "r"))
        {
            stat[std::fread (stat, 1, sizeof (stat) - 1, f)] = 0;
            std::fclose (f);
        }
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const char* end = std::strrchr (stat, ')');
        char state = 0;
        int parent = 0;
        if (end == nullptr || std::sscanf (end + 1, " %c %d", &state, &parent) != 2 || parent != ::getpid())
            continue;
        if (executableOf (pid) == self && ::kill (pid, SIGKILL) == 0)
            ::waitpid (pid, nullptr, 0);
    }
    ::closedir (proc);
}
} // namespace

namespace juce
{
int juce_gtkWebkitMain (int argc, const char* argv[]);
}

int main (int argc, char** argv)
{
    // The framework's web view runs its page in a child started as this program with this switch.
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce::juce_gtkWebkitMain (argc, (const char**) argv);

    // A test program counts as the framework's application, as PRAVEL does: the framework then starts
    // a web view's page helper by exec, as this program with the switch above, not as a plain fork of
    // a program with many threads, which can hang in the helper on a lock another thread held.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest (&argc, argv);
    XSetErrorHandler (ignoreXError);
    // A peer that went away (a web view's helper, a socket) must fail the write, not end the run.
    std::signal (SIGPIPE, SIG_IGN);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::UnitTest::GetInstance()->listeners().Append (new CloseLeftoverAlerts);
    const auto result = RUN_ALL_TESTS();
    endChildrenThatNeverExeced();
    return result;
}

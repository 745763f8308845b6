#include "juce/SettledWebBrowser.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pravel::platform
{
namespace
{
// The framework's browser with its page-load failure handed to whoever borrowed it.
class HookedBrowser final : public juce::WebBrowserComponent
{
public:
    bool pageAboutToLoad (const juce::String& address) override
    {
        if (address != blankPage)
            requested = address;
        return true;
    }

    // A page that the web view gave up on without an error (its network part cancelled the load)
    // leaves it on its blank page.
    void pageFinishedLoading (const juce::String& address) override
    {
        if (address == blankPage && requested.isNotEmpty())
            failed ("the page was not loaded");
    }

    bool pageLoadHadNetworkError (const juce::String& reason) override
    {
        if (! onLoadFailed)
            return true;
        failed (reason);
        return false;
    }

    void failed (const juce::String& reason)
    {
        requested.clear();
        // A copy: the handler may close the dialog that set it.
        if (const auto handler = onLoadFailed)
            handler (reason);
    }

    static constexpr const char* blankPage = "about:blank";
    std::function<void (const juce::String&)> onLoadFailed;
    juce::String requested;
};

struct Pool
{
    std::vector<juce::WebBrowserComponent*> idle;
    // Each browser's page helper, when one was seen to start with it.
    std::map<juce::WebBrowserComponent*, pid_t> helpers;
    // Browsers whose helper died: never used again, and never deleted (that waits for ever on a
    // thread that reads the dead helper's pipe).
    std::vector<juce::WebBrowserComponent*> retired;
    int created = 0;
};

// "pid (comm) state ppid ...": the state and the parent; false when there is no such process.
bool readProcessStat (pid_t pid, char& state, pid_t& parent)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (stat, line);
    // comm may hold spaces and brackets: read after its last closing bracket.
    const auto close = line.rfind (')');
    if (close == std::string::npos || close + 4 >= line.size())
        return false;
    state = line[close + 2];
    parent = (pid_t) std::atoi (line.c_str() + close + 3);
    return true;
}

// The page helpers are forks of this program (the framework's browser runs its page in a child).
std::set<pid_t> runningPageHelpers()
{
    std::set<pid_t> helpers;
    char self[4096] = {};
    if (readlink ("/proc/self/exe", self, sizeof (self) - 1) <= 0)
        return helpers;
    const auto parent = getpid();
    if (auto* dir = opendir ("/proc"))
    {
        while (auto* entry = readdir (dir))
        {
            const auto pid = (pid_t) std::atoi (entry->d_name);
            char state = 0;
            pid_t parentOfPid = 0;
            if (pid <= 0 || pid == parent || ! readProcessStat (pid, state, parentOfPid) || parentOfPid != parent)
                continue;
            char exe[4096] = {};
            const auto link = "/proc/" + std::to_string (pid) + "/exe";
            if (readlink (link.c_str(), exe, sizeof (exe) - 1) > 0 && std::string (exe) == self)
                helpers.insert (pid);
        }
        closedir (dir);
    }
    return helpers;
}

// A helper that ended (or was killed) is a zombie of ours until reaped, or gone.
bool helperIsAlive (pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    if (! readProcessStat (pid, state, parent) || parent != getpid() || state == 'Z' || state == 'X')
    {
        ::waitpid (pid, nullptr, WNOHANG);
        return false;
    }
    return true;
}

// A browser that is never deleted never ends its helper, which would outlive us holding our output
// streams. End them as the program exits.
void endHelpers()
{
    for (const auto pid : runningPageHelpers())
        kill (pid, SIGKILL);
}

// Deliberately never destroyed: destroying a browser is what can hang.
Pool& pool()
{
    static auto* instance = []
    {
        std::atexit (endHelpers);
        return new Pool();
    }();
    return *instance;
}
} // namespace

SettledWebBrowser::SettledWebBrowser()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& p = pool();
    while (browser == nullptr && ! p.idle.empty())
    {
        auto* candidate = p.idle.back();
        p.idle.pop_back();
        // A browser whose helper died would write into a pipe nobody reads: a new one instead.
        if (const auto helper = p.helpers.find (candidate); helper != p.helpers.end() && ! helperIsAlive (helper->second))
            p.retired.push_back (candidate);
        else
            browser = candidate;
    }

    if (browser == nullptr)
    {
        const auto before = runningPageHelpers();
        // The framework starts the helper by exec only in a program it counts as its application (the
        // test programs' main makes them one too); elsewhere a plain fork of a program with many
        // threads can hang in the helper.
        jassert (juce::JUCEApplicationBase::isStandaloneApp());
        browser = new HookedBrowser();
        ++p.created;
        for (const auto pid : runningPageHelpers())
            if (before.count (pid) == 0)
                p.helpers[browser] = pid;
    }
    browser->setVisible (false);
}

SettledWebBrowser::~SettledWebBrowser()
{
    JUCE_ASSERT_MESSAGE_THREAD
    setLoadFailureHandler (nullptr);
    if (auto* parent = browser->getParentComponent())
        parent->removeChildComponent (browser);
    browser->setVisible (false);
    pool().idle.push_back (browser);
}

void SettledWebBrowser::endPageHelpers()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& p = pool();
    for (const auto pid : runningPageHelpers())
    {
        kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    // Their browsers are never lent again.
    for (auto* browser : p.idle)
        p.retired.push_back (browser);
    p.idle.clear();
}

void SettledWebBrowser::setLoadFailureHandler (std::function<void (const juce::String&)> handler)
{
    if (auto* hooked = dynamic_cast<HookedBrowser*> (browser))
        hooked->onLoadFailed = std::move (handler);
}

int SettledWebBrowser::getNumCreated() { return pool().created; }
int SettledWebBrowser::getNumIdle() { return (int) pool().idle.size(); }

int SettledWebBrowser::getPageHelperOf (const juce::WebBrowserComponent* b)
{
    const auto& helpers = pool().helpers;
    const auto found = helpers.find (const_cast<juce::WebBrowserComponent*> (b));
    return found != helpers.end() ? (int) found->second : 0;
}
} // namespace pravel::platform

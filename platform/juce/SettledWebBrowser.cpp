#include "juce/SettledWebBrowser.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace pravel::platform
{
namespace
{
struct Pool
{
    std::vector<juce::WebBrowserComponent*> idle;
    int created = 0;
};

// The page helpers are forks of this program; a browser that is never deleted never ends its helper,
// which would outlive us holding our output streams. End them as the program exits.
void endPageHelpers()
{
    char self[4096] = {};
    if (readlink ("/proc/self/exe", self, sizeof (self) - 1) <= 0)
        return;
    const auto parent = getpid();
    if (auto* dir = opendir ("/proc"))
    {
        while (auto* entry = readdir (dir))
        {
            const auto pid = (pid_t) std::atoi (entry->d_name);
            if (pid <= 0 || pid == parent)
                continue;
            std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
            std::string line;
            std::getline (stat, line);
            // pid (comm) state ppid ...: comm may hold spaces, so read after its closing bracket.
            const auto close = line.rfind (')');
            if (close == std::string::npos || std::atoi (line.c_str() + close + 3) != parent)
                continue;
            char exe[4096] = {};
            const auto link = "/proc/" + std::to_string (pid) + "/exe";
            if (readlink (link.c_str(), exe, sizeof (exe) - 1) > 0 && std::string (exe) == self)
                kill (pid, SIGKILL);
        }
        closedir (dir);
    }
}

// Deliberately never destroyed: destroying a browser is what can hang.
Pool& pool()
{
    static auto* instance = []
    {
        std::atexit (endPageHelpers);
        return new Pool();
    }();
    return *instance;
}
} // namespace

SettledWebBrowser::SettledWebBrowser()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& p = pool();
    if (p.idle.empty())
    {
        browser = new juce::WebBrowserComponent();
        ++p.created;
    }
    else
    {
        browser = p.idle.back();
        p.idle.pop_back();
    }
    browser->setVisible (false);
}

SettledWebBrowser::~SettledWebBrowser()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* parent = browser->getParentComponent())
        parent->removeChildComponent (browser);
    browser->setVisible (false);
    pool().idle.push_back (browser);
}

int SettledWebBrowser::getNumCreated() { return pool().created; }
int SettledWebBrowser::getNumIdle() { return (int) pool().idle.size(); }
} // namespace pravel::platform

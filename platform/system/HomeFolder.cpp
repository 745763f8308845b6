#include "system/HomeFolder.h"

#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace pravel::platform
{
namespace
{
std::mutex overrideLock;
std::string overridePath;

std::string realHomeFolder()
{
    // HOME first, as the framework's own home-folder lookup does, then the account database.
    if (const char* env = getenv ("HOME"); env != nullptr && *env != 0)
        return env;
    if (const passwd* pw = getpwuid (getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != 0)
        return pw->pw_dir;
    return "/tmp";
}
} // namespace

std::string homeFolder()
{
    {
        std::lock_guard<std::mutex> g (overrideLock);
        if (! overridePath.empty())
            return overridePath;
    }
    return realHomeFolder();
}

void setHomeFolderForTesting (const std::string& path)
{
    std::lock_guard<std::mutex> g (overrideLock);
    overridePath = path;
}

std::string joinPath (std::string folder, const std::string& relative)
{
    if (relative.empty())
        return folder;
    if (! folder.empty() && folder.back() != '/' && relative.front() != '/')
        folder += '/';
    return folder + relative;
}

std::string pathInHome (const std::string& relative)
{
    return joinPath (homeFolder(), relative);
}
} // namespace pravel::platform

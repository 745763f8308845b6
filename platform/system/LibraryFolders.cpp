#include "system/LibraryFolders.h"

#include "system/HomeFolder.h"

#include <mutex>
#include <unistd.h>

namespace pravel::platform
{
namespace
{
std::mutex overrideLock;
std::string overridePath;

std::string executableFolder()
{
    char buffer[4096];
    const auto length = ::readlink ("/proc/self/exe", buffer, sizeof (buffer) - 1);
    if (length <= 0)
        return ".";
    std::string path (buffer, (size_t) length);
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos || slash == 0 ? std::string ("/") : path.substr (0, slash);
}
} // namespace

std::string machineLibraryFolder()
{
    {
        std::lock_guard<std::mutex> g (overrideLock);
        if (! overridePath.empty())
            return overridePath;
    }
    return executableFolder() + "/Library";
}

void setMachineLibraryFolderForTesting (const std::string& path)
{
    std::lock_guard<std::mutex> g (overrideLock);
    overridePath = path;
}

std::string pathInMachineLibrary (const std::string& relative)
{
    return joinPath (machineLibraryFolder(), relative);
}
} // namespace pravel::platform

#pragma once

#include <string>

// The machine-wide library folder ("/Library" on the real system), where the installer puts what
// every user shares, such as the launch agent's installed copy. Here the build lays it out beside
// the executable ("<folder of the executable>/Library"); tests point it at a temporary folder.
namespace pravel::platform
{
std::string machineLibraryFolder();
void setMachineLibraryFolderForTesting (const std::string& path); // empty restores the default

// Joins the machine-wide library folder and a path relative to it ("Application Support/...").
std::string pathInMachineLibrary (const std::string& relative);
} // namespace pravel::platform

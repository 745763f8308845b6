#pragma once

#include <string>

// The user's home folder, under which every macOS-style path of the system lives
// ("~/Library/Preferences/...", "~/Documents/..."). Tests point it at a temporary folder.
namespace pravel::platform
{
std::string homeFolder();
void setHomeFolderForTesting (const std::string& path); // empty restores the real one

// Joins the home folder and a path relative to it ("Library/Preferences/PRAVEL.settings").
std::string pathInHome (const std::string& relative);

// Joins a folder and a path relative to it with one slash between them.
std::string joinPath (std::string folder, const std::string& relative);
} // namespace pravel::platform

#pragma once

#include <string>

namespace pravel::hal
{
// The folder where the simulated server keeps its state (each plug-in's storage, a world file):
// "Library/Preferences/Audio" in the home folder unless set.
std::string dataFolder();
void setDataFolder (const std::string& folder); // empty: back to the default
} // namespace pravel::hal

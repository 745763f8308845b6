#pragma once

// The program's name and version as everything below the shell knows them (session files, plug-in
// descriptions, the update check); the application object reports the same.
namespace ApplicationIdentity
{
inline constexpr const char* name = "PRAVEL";
inline constexpr const char* version = "2.3.7";
} // namespace ApplicationIdentity

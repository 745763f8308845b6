#pragma once

#include <juce_core/juce_core.h>

// Launch at login: the installed launch agent is copied into the user's LaunchAgents folder while
// the option is on, and removed from there when it is off. Nothing is reported either way.
namespace LaunchAgent
{
static constexpr const char* fileName = "com.quenbyaudio.Pravel.plist";

// ~/Library/LaunchAgents/com.quenbyaudio.Pravel.plist
juce::File userAgentFile();
// The installed copy in the machine-wide library's "Application Support/QuenbyAudio".
juce::File installedCopy();

// On: copy the installed copy when the agent is missing (a present agent is left alone).
// Off: delete the agent when it is a file.
void apply (bool launchOnSystemStartup);
} // namespace LaunchAgent

#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// What the command line and the recent-session list decide at start-up.
namespace StartupSession
{
// The switch that starts the application minimised and without the splash; only a command line
// that is exactly this (its historical spelling) counts.
static constexpr const char* backgroundSwitch = "--run-in-backgroud";

bool startsInBackground (const juce::String& wholeCommandLine);

// The session to open: the first parameter that names an existing file (relative ones taken from
// the working folder; folders skipped), else the first recent session ("recentFilterGraphFiles"
// text). An empty file when neither is an existing file: the defaults apply.
juce::File chooseSessionFile (const juce::StringArray& parameters, const juce::File& workingFolder,
                              const juce::String& recentSessionsText);
} // namespace StartupSession

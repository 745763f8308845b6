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
// text), else the default session file when it exists: it is where the quit saves when nothing else
// is named, so it is never written over without having been opened. An empty file when none is an
// existing file: the defaults apply.
juce::File chooseSessionFile (const juce::StringArray& parameters, const juce::File& workingFolder,
                              const juce::String& recentSessionsText, const juce::File& defaultSession = {});

// A settings file that exists but does not read is taken as empty and would be written over at quit:
// it is moved aside first, beside itself as "<name>.unreadable" under a free name.
struct SettingsCheck
{
    // What to tell the user; empty when the file read or did not exist.
    juce::String message;
    // False when an unreadable file could not be moved: nothing may be saved over it.
    bool maySave = true;
};
SettingsCheck keepUnreadableSettings (const juce::PropertiesFile& settings);

// The largest settings file read.
static constexpr juce::int64 maxSettingsBytes = 64ll * 1024 * 1024;
// The most elements of one value's XML: the framework's lists (plug-ins, key mappings) add each entry
// after a search through the ones before it.
static constexpr int maxValueElements = 4096;
// The most values of one settings file: the store looks each key it reads up among the ones before it,
// and each save appends each value by walking the values before it. The program itself uses fewer
// than 40 keys there; past about 1000 values the walks outweigh the rest of the read.
static constexpr int maxSettingsValues = 512;

// Why a settings file would not read safely as the store's XML: past the outside-text bounds
// (juce/OutsideText.h), not one complete "PROPERTIES" document, more than maxSettingsValues values, or a
// value whose XML mixes text with elements or has more than maxValueElements elements (the framework's
// one-line writer, which the store runs on every such value as it loads, fails on those) or whose text,
// read again as XML, passes the bounds. Empty when the file reads or does not exist. The store reads
// the file only after this.
juce::String settingsFileProblem (const juce::File& file);

// Moves a settings file that settingsFileProblem refused aside, as keepUnreadableSettings does.
SettingsCheck keepUnreadableSettings (const juce::File& file, const juce::String& problem);
} // namespace StartupSession

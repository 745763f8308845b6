#pragma once

#include <juce_data_structures/juce_data_structures.h>

// How the shell's options live in the settings store: booleans written as "1" or "0" and read back
// as text through the C library's atoi (only a leading integer counts: "yes" is off).
namespace OptionValues
{
bool readFlag (const juce::PropertySet& settings, const juce::String& key, const juce::String& defaultText);
void writeFlag (juce::PropertySet& settings, const juce::String& key, bool value);

// "automaticallyCheckForUpdates": absent or stored empty both mean on.
bool readAutomaticallyCheckForUpdates (const juce::PropertySet& settings);
// "enableInputMonitoring": absent means on, stored empty means off.
bool readEnableInputMonitoring (const juce::PropertySet& settings);
} // namespace OptionValues

// The nine options the quit writes, with the defaults their readers use when a key is absent.
struct ShellOptions
{
    bool launchOnSystemStartup = false;
    bool alwaysOnTop = false;
    bool allowMultiplePluginWindows = false;
    bool enableInputMonitoring = true;
    bool showAudioEngineOverloadMessage = false;
    bool dimWhenTalkBackIsEngaged = true;
    bool showQuitMessage = true;
    bool showExplainerDialog = true;
    bool automaticallyCheckForUpdates = true;

    static ShellOptions read (const juce::PropertySet& settings);
    // In the quit's order; each as "1" or "0".
    void write (juce::PropertySet& settings) const;
};

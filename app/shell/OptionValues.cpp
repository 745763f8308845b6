/*
 * Stores the shell's boolean options in a property set as text and reads them back. readFlag falls
 * back to the default text when a key is absent and counts as on only when atoi gives non-zero, so
 * an empty default means off. ShellOptions reads and writes all its options through these helpers
 * in one pass.
 */
#include "shell/OptionValues.h"

#include <cstdlib>

namespace OptionValues
{
bool readFlag (const juce::PropertySet& settings, const juce::String& key, const juce::String& defaultText)
{
    // For example, "1" and "12abc" read as on, while "0", "", and "true" read as off.
    return std::atoi (settings.getValue (key, defaultText).toRawUTF8()) != 0;
}

void writeFlag (juce::PropertySet& settings, const juce::String& key, bool value)
{
    settings.setValue (key, juce::var (value));
}

bool readAutomaticallyCheckForUpdates (const juce::PropertySet& settings)
{
    const auto text = settings.getValue ("automaticallyCheckForUpdates", "1");
    // Unlike readFlag, an empty stored value counts as on here.
    return text.isEmpty() || std::atoi (text.toRawUTF8()) != 0;
}

bool readEnableInputMonitoring (const juce::PropertySet& settings)
{
    return readFlag (settings, "enableInputMonitoring", "1");
}
} // namespace OptionValues

ShellOptions ShellOptions::read (const juce::PropertySet& settings)
{
    using namespace OptionValues;
    ShellOptions o;
    o.launchOnSystemStartup = readFlag (settings, "launchOnSystemStartup", "0");
    // An empty default makes an absent key read as off, which matches the struct's false.
    o.alwaysOnTop = readFlag (settings, "alwaysOnTop", {});
    o.allowMultiplePluginWindows = readFlag (settings, "allowMultiplePluginWindows", "0");
    o.enableInputMonitoring = readEnableInputMonitoring (settings);
    o.showAudioEngineOverloadMessage = readFlag (settings, "showAudioEngineOverloadMessage", {});
    o.dimWhenTalkBackIsEngaged = readFlag (settings, "dimWhenTalkBackIsEngaged", "1");
    o.showQuitMessage = readFlag (settings, "showQuitMessage", "1");
    o.showExplainerDialog = readFlag (settings, "showExplainerDialog", "1");
    // Updates is the only option read through its own empty-means-on rule.
    o.automaticallyCheckForUpdates = readAutomaticallyCheckForUpdates (settings);
    return o;
}

// Every option is written, including those equal to their defaults, so each key is present after
// this call.
void ShellOptions::write (juce::PropertySet& settings) const
{
    using OptionValues::writeFlag;
    writeFlag (settings, "launchOnSystemStartup", launchOnSystemStartup);
    writeFlag (settings, "alwaysOnTop", alwaysOnTop);
    writeFlag (settings, "allowMultiplePluginWindows", allowMultiplePluginWindows);
    writeFlag (settings, "enableInputMonitoring", enableInputMonitoring);
    writeFlag (settings, "showAudioEngineOverloadMessage", showAudioEngineOverloadMessage);
    writeFlag (settings, "dimWhenTalkBackIsEngaged", dimWhenTalkBackIsEngaged);
    writeFlag (settings, "showQuitMessage", showQuitMessage);
    writeFlag (settings, "showExplainerDialog", showExplainerDialog);
    writeFlag (settings, "automaticallyCheckForUpdates", automaticallyCheckForUpdates);
}

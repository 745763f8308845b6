#include "shell/StartupSession.h"

#include "shell/QuitSession.h"

namespace StartupSession
{
bool startsInBackground (const juce::String& wholeCommandLine)
{
    return wholeCommandLine == backgroundSwitch;
}

juce::File chooseSessionFile (const juce::StringArray& parameters, const juce::File& workingFolder,
                              const juce::String& recentSessionsText, const juce::File& defaultSession)
{
    for (const auto& parameter : parameters)
    {
        if (parameter.isEmpty())
            continue;
        const auto file = workingFolder.getChildFile (parameter);
        if (file.existsAsFile())
            return file;
    }

    juce::RecentlyOpenedFilesList recent;
    recent.restoreFromString (recentSessionsText);
    if (recent.getNumFiles() > 0)
        if (const auto file = recent.getFile (0); file.existsAsFile())
            return file;

    if (defaultSession.existsAsFile())
        return defaultSession;

    return {};
}

SettingsCheck keepUnreadableSettings (const juce::PropertiesFile& settings)
{
    const auto file = settings.getFile();
    if (settings.isValidFile() || ! file.exists())
        return {};

    const auto keep = file.getSiblingFile (file.getFileName() + ".unreadable").getNonexistentSibling();
    if (file.moveFileTo (keep))
        return { "The settings file " + file.getFullPathName() + " could not be read; it is kept as " + keep.getFullPathName()
                     + " and the settings start from their defaults.",
                 true };

    return { "The settings file " + file.getFullPathName() + " could not be read, nor kept as " + keep.getFullPathName() + " ("
                 + QuitSession::describeWriteFailure (keep)
                 + "); the settings start from their defaults and are not saved in this run, so as not to write over it.",
             false };
}
} // namespace StartupSession

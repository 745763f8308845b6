#include "shell/StartupSession.h"

namespace StartupSession
{
bool startsInBackground (const juce::String& wholeCommandLine)
{
    return wholeCommandLine == backgroundSwitch;
}

juce::File chooseSessionFile (const juce::StringArray& parameters, const juce::File& workingFolder,
                              const juce::String& recentSessionsText)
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

    return {};
}
} // namespace StartupSession

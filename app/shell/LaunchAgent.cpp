/*
 * Installs or removes the per-user launch-at-login agent, by copying a machine-wide installed file
 * into the home LaunchAgents folder or by deleting it.
 */
#include "shell/LaunchAgent.h"

#include "system/HomeFolder.h"
#include "system/LibraryFolders.h"

namespace LaunchAgent
{
juce::File userAgentFile()
{
    return juce::File (juce::String (pravel::platform::pathInHome ("Library/LaunchAgents"))).getChildFile (fileName);
}

juce::File installedCopy()
{
    return juce::File (juce::String (pravel::platform::pathInMachineLibrary ("Application Support/QuenbyAudio")))
        .getChildFile (fileName);
}

void apply (bool launchOnSystemStartup)
{
    const auto agent = userAgentFile();

    if (! launchOnSystemStartup)
    {
        if (agent.existsAsFile())
            agent.deleteFile();
        return;
    }

    // Anything already at the agent's path, even a folder, is left as it is.
    if (agent.exists())
        return;

    const auto source = installedCopy();
    if (! source.existsAsFile())
        return;

    // A fresh home may have no LaunchAgents folder yet.
    agent.getParentDirectory().createDirectory();
    // A failed copy is ignored.
    source.copyFileTo (agent);
}
} // namespace LaunchAgent

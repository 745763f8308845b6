/*
 * Walks the parallel device lists once and collects the driver steps for the default device. Every
 * entry with the matching UID can add steps, and a create is added only when no entry has that
 * UID.
 */
#include "shell/DefaultStreamMixDevice.h"

namespace DefaultStreamMixDevice
{
std::vector<Step> stepsFor (const juce::StringArray& names, const juce::StringArray& uids, const juce::Array<bool>& isAlive)
{
    std::vector<Step> steps;
    bool found = false;
    for (int i = 0; i < uids.size(); ++i)
    {
        // Entries with another UID add nothing, but each duplicate of the UID adds its own steps.
        if (uids[i] != uid)
            continue;
        found = true;
        if (names[i] != name)
            steps.push_back ({ Action::rename, name, uid });
        // An on-flags list shorter than the UID list counts the missing flags as off.
        if (i >= isAlive.size() || ! isAlive[i])
            steps.push_back ({ Action::turnOn, name, uid });
    }

    if (! found)
        steps.push_back ({ Action::create, name, uid });
    return steps;
}
} // namespace DefaultStreamMixDevice

#pragma once

#include <juce_core/juce_core.h>

#include <map>

// The names of the mixer's controls and their command ids, both ways. A widget's component id is
// its control name.
class Commands
{
public:
    // -1 for a name that has no command.
    static int getCommandIdFromComponentId (const juce::String& componentId);
    // Empty for an id without a name.
    static juce::String getComponentIdFromCommandId (int commandId);

    static const std::map<juce::String, int> stringToCommandIdMap;
};

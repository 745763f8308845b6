#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The user's settings store, as parts below the shell reach it: implemented by the application object
// and handed in at construction. Message thread.
class UserSettingsProvider
{
public:
    virtual ~UserSettingsProvider() = default;

    // The store (~/Library/Preferences/PRAVEL.settings), or null while there is none.
    virtual juce::PropertiesFile* getUserSettings() = 0;
};

/*
 * Binds a settings object to the MPE_SETTINGS tree and turns each of its property changes into one
 * typed call on the registered listeners. Each field is a CachedValue on that tree, which falls
 * back to its default while the property is absent. The setters clamp before they write, and they
 * pass the caller's undo manager through. Whoever writes the tree, whether a setter, an undo or a
 * direct write, reaches listeners through valueTreePropertyChanged.
 */
#include "sampler/MPESettingsDataModel.h"

// g++ 12 takes the framework's listener-list iterator, which unlinks itself, for a dangling pointer.
#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace
{
// ValueTree copies share one underlying tree, so adding the child through the non-const copy adds
// it to the caller's tree.
juce::ValueTree settingsChild (const juce::ValueTree& tree)
{
    if (tree.hasType (IDs::MPE_SETTINGS))
        return tree;

    auto copy = tree;
    return copy.getOrCreateChildWithName (IDs::MPE_SETTINGS, nullptr);
}
} // namespace

// The defaults given here are what get() returns while a property is missing from the tree.
MPESettingsDataModel::MPESettingsDataModel (const juce::ValueTree& tree)
    : valueTree (settingsChild (tree)),
      synthVoices (valueTree, IDs::synthVoices, nullptr, 15),
      voiceStealingEnabled (valueTree, IDs::voiceStealingEnabled, nullptr, false),
      legacyModeEnabled (valueTree, IDs::legacyModeEnabled, nullptr, true),
      mpeZoneLayout (valueTree, IDs::mpeZoneLayout, nullptr, juce::MPEZoneLayout()),
      legacyFirstChannel (valueTree, IDs::legacyFirstChannel, nullptr, 1),
      legacyLastChannel (valueTree, IDs::legacyLastChannel, nullptr, 15),
      legacyPitchbendRange (valueTree, IDs::legacyPitchbendRange, nullptr, 48)
{
    valueTree.addListener (this);
}

MPESettingsDataModel::~MPESettingsDataModel()
{
    valueTree.removeListener (this);
}

// Example: 0 is stored as 1 and 25 as 20.
void MPESettingsDataModel::setSynthVoices (int voices, juce::UndoManager* undoManager)
{
    synthVoices.setValue (juce::jlimit (1, 20, voices), undoManager);
}

void MPESettingsDataModel::setLegacyFirstChannel (int channel, juce::UndoManager* undoManager)
{
    // The upper limit is the current last channel, and never below 1, so jlimit always gets lower
    // ≤ upper. Example: with last 15, 0 is stored as 1 and 20 as 15.
    legacyFirstChannel.setValue (juce::jlimit (1, juce::jmax (1, legacyLastChannel.get()), channel), undoManager);
}

void MPESettingsDataModel::setLegacyLastChannel (int channel, juce::UndoManager* undoManager)
{
    const auto first = legacyFirstChannel.get();
    // Example: with first 4, 2 is stored as 4 and 16 as 15. When first is above 15, the upper
    // bound becomes first, so last equals first.
    legacyLastChannel.setValue (juce::jlimit (first, juce::jmax (first, 15), channel), undoManager);
}

void MPESettingsDataModel::setLegacyPitchbendRange (int semitones, juce::UndoManager* undoManager)
{
    legacyPitchbendRange.setValue (juce::jlimit (0, 95, semitones), undoManager);
}

void MPESettingsDataModel::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // The cached value is refreshed before it is read, so listeners see the new value whichever of
    // this listener and the CachedValue's own tree listener runs first.
    auto refreshed = [] (auto& cached)
    {
        cached.forceUpdateOfCachedValue();
        return cached.get();
    };

    // Properties not named here cause no callback.
    if (property == IDs::synthVoices)
    {
        const auto v = refreshed (synthVoices);
        listeners.call ([&] (Listener& l) { l.synthVoicesChanged (v); });
    }
    else if (property == IDs::voiceStealingEnabled)
    {
        const auto v = refreshed (voiceStealingEnabled);
        listeners.call ([&] (Listener& l) { l.voiceStealingEnabledChanged (v); });
    }
    else if (property == IDs::legacyModeEnabled)
    {
        const auto v = refreshed (legacyModeEnabled);
        listeners.call ([&] (Listener& l) { l.legacyModeEnabledChanged (v); });
    }
    else if (property == IDs::mpeZoneLayout)
    {
        const auto v = refreshed (mpeZoneLayout);
        listeners.call ([&] (Listener& l) { l.mpeZoneLayoutChanged (v); });
    }
    else if (property == IDs::legacyFirstChannel)
    {
        const auto v = refreshed (legacyFirstChannel);
        listeners.call ([&] (Listener& l) { l.legacyFirstChannelChanged (v); });
    }
    else if (property == IDs::legacyLastChannel)
    {
        const auto v = refreshed (legacyLastChannel);
        listeners.call ([&] (Listener& l) { l.legacyLastChannelChanged (v); });
    }
    else if (property == IDs::legacyPitchbendRange)
    {
        const auto v = refreshed (legacyPitchbendRange);
        listeners.call ([&] (Listener& l) { l.legacyPitchbendRangeChanged (v); });
    }
}

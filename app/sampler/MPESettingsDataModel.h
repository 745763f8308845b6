/*
 * Declares the settings object that the soundboard's synthesiser reads its voice count, voice
 * stealing, zone layout and legacy-mode channel and pitchbend settings from. Reading works through
 * the public CachedValue fields, and clamped writing through the setters. Changes reach subclasses
 * of the nested Listener through one call each, fired from the tree's own property notifications.
 * The VariantConverter specialisation is what lets a CachedValue hold an MPEZoneLayout.
 */
#pragma once

#include "sampler/IDs.h"
#include "sampler/ReferenceCountingAdapter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

namespace juce
{
// Converts the layout to and from the var stored in the tree through ReferenceCountingAdapter.
template <>
struct VariantConverter<MPEZoneLayout>
{
    static MPEZoneLayout fromVar (const var& v) { return ReferenceCountingAdapter<MPEZoneLayout>::fromVar (v); }
    static var toVar (const MPEZoneLayout& l) { return ReferenceCountingAdapter<MPEZoneLayout>::toVar (l); }
};
} // namespace juce

// The soundboard synthesiser's settings: the MPE_SETTINGS child of the editor's DATA_MODEL tree.
class MPESettingsDataModel : private juce::ValueTree::Listener
{
public:
    // Every callback has an empty default, so a listener overrides only the settings it follows.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void synthVoicesChanged (int) {}
        virtual void voiceStealingEnabledChanged (bool) {}
        virtual void legacyModeEnabledChanged (bool) {}
        virtual void mpeZoneLayoutChanged (const juce::MPEZoneLayout&) {}
        virtual void legacyFirstChannelChanged (int) {}
        virtual void legacyLastChannelChanged (int) {}
        virtual void legacyPitchbendRangeChanged (int) {}
    };

    // Binds to the given MPE_SETTINGS tree, or to the first such child of the given tree (added
    // when it has none).
    explicit MPESettingsDataModel (const juce::ValueTree& tree);
    ~MPESettingsDataModel() override;

    // Writers that keep each value within its limits.
    void setSynthVoices (int voices, juce::UndoManager* undoManager);
    void setLegacyFirstChannel (int channel, juce::UndoManager* undoManager);
    void setLegacyLastChannel (int channel, juce::UndoManager* undoManager);
    void setLegacyPitchbendRange (int semitones, juce::UndoManager* undoManager);

    // The returned handle shares the bound tree, so writes through it reach the listeners.
    juce::ValueTree getValueTree() const { return valueTree; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // Public, so a write through a field's own setValue skips the limits the setters keep.
    juce::ValueTree valueTree;
    juce::CachedValue<int> synthVoices;
    juce::CachedValue<bool> voiceStealingEnabled;
    juce::CachedValue<bool> legacyModeEnabled;
    juce::CachedValue<juce::MPEZoneLayout> mpeZoneLayout;
    juce::CachedValue<int> legacyFirstChannel;
    juce::CachedValue<int> legacyLastChannel;
    juce::CachedValue<int> legacyPitchbendRange;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;

    // Called on whichever thread changed the tree.
    juce::ListenerList<Listener> listeners;

    // Not copyable, since the constructor registers this object as a listener on the tree and the
    // destructor removes it.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MPESettingsDataModel)
};

#pragma once

#include "juce/AudioUnitPluginFormat.h"

// The Audio Unit format used for scanning: it describes a component from the system's
// registered component data and its bundle's information property list, without loading it.
class VelmorAudioUnitPluginFormat final : public juce::AudioUnitPluginFormat
{
public:
    VelmorAudioUnitPluginFormat() = default;

    // Adds at most one description: for an "AudioUnit:Folder/type,sub,manu" identifier or a
    // ".component"/".appex" bundle path of a registered component.
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                              const juce::String& fileOrIdentifier) override;
    bool isTrivialToScan() const override { return true; }

    // Packs the first four characters, the first in the highest byte; a text of four or more
    // characters is trimmed first, a shorter one is padded with blanks.
    static OSType stringToOSType (juce::String text);

    // The registered name, split at its first ":" into maker and name ("Maker: Thing");
    // "<Unknown>" when no name is left.
    static void getNameAndManufacturer (AudioComponent component, juce::String& name, juce::String& manufacturer);

private:
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorAudioUnitPluginFormat)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The known-plug-in list's custom scanner: Audio Units are described without being loaded, VST3
// files and LV2 plug-ins by their own formats; files of any other format are not described.
class VelmorCustomScanner final : public juce::KnownPluginList::CustomScanner
{
public:
    VelmorCustomScanner() = default;

    // Audio Units: true when a description was added. VST3 and LV2: always true, so the list
    // blacklists only what crashed a scan. Any other format: false, adding nothing (the list
    // then blacklists the file).
    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
    void scanFinished() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorCustomScanner)
};

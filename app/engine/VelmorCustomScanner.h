#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The known-plug-in list's custom scanner: Audio Units are described without being loaded,
// and files of every other format are not described at all.
class VelmorCustomScanner final : public juce::KnownPluginList::CustomScanner
{
public:
    VelmorCustomScanner() = default;

    // False, adding nothing, for any format but "AudioUnit" (the list then blacklists the file).
    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
    void scanFinished() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorCustomScanner)
};

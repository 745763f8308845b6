#pragma once

#include "sampler/SamplerAudioProcessor.h"
#include "tracks/Track.h"

#include <functional>

// The soundboard strip: the soundboard's editor with its twenty pads at the top, and below it the
// controls every strip has (two send faders and their link, meters, monitor mutes, record arm, pan,
// the plug-in chain that holds the soundboard processor, and a direct out). It is never removed.
class SamplerTrack : public Track
{
public:
    using SamplerEditor = SamplerAudioProcessor::SamplerAudioProcessorEditor;

    SamplerTrack (juce::String name, GraphDocumentComponent& document, VelmorAudioDeviceSettingsPanel& routing,
                  VelmorAudioProcessorPlayer& player, PluginGraph& graph);
    ~SamplerTrack() override;

    // Shows the soundboard's editor (any other component, or null, leaves the strip without one) and
    // answers its MIDI learn requests. The editor stays its creator's.
    void addSamplerAsChildComponent (juce::Component* editor);

    // Whether slot's pad is on; false without an editor.
    bool isPlaying (int slot) const;

    void removeTrack (bool) override {}
    // The hidden main fader sets the gain of the three sends; the flag is not read.
    void updateOutputVolume (double decibels, bool) override;
    void timerWakeup() override;
    void setTrackPosition (int x, int y, int width, int height) override;
    void darkModeInternalChanged (bool isDark) override;
    void resized() override;

    // The title the strip shows and its direct-out device is named after.
    static constexpr const char* title = "Soundboard";

    juce::Component::SafePointer<SamplerEditor> samplerEditor;

private:
    // The controls whose changes the document echoes to the remote controllers.
    void documentListens (bool listen);

    bool darkMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerTrack)
};

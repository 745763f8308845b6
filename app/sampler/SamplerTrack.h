#pragma once

#include "mixer/StripSessionChunk.h"
#include "tracks/Track.h"

#include <functional>

// The soundboard strip: the soundboard's editor with its twenty pads at the top. It keeps its
// session element in a StripSessionChunk until the strip's own controls read and write it.
class SamplerTrack : public Track
{
public:
    SamplerTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph);
    ~SamplerTrack() override;

    // Takes the sampler's editor over from the launch (null: none), replacing the one it showed,
    // and answers its MIDI learn requests.
    void setSamplerEditor (juce::AudioProcessorEditor* editor);

    // Whether slot's pad is on; false without an editor.
    bool isPlaying (int slot) const;

    // The editor's MIDI learn request for a pad: 1 learn, 2 cancel, 3 clear; other codes only
    // note the pad's command.
    void handleSamplerMidiLearn (juce::Button* pad, int operation, std::function<void (int, int, int)> reply);

    void resized() override;
    void removeTrack (bool) override {}

    StripSessionChunk sessionChunk;
    std::unique_ptr<juce::AudioProcessorEditor> samplerEditor;

    // Called with (channel, note, controller) once a learn request is answered.
    std::function<void (int, int, int)> midiLearnReply;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerTrack)
};

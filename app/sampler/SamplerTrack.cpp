/*
 * Hosts the soundboard's editor inside a track strip, owns it, and turns its pad MIDI learn
 * requests into the document's learn state. The editor is handed in by setSamplerEditor, which
 * also wires the learn handler back to this track; the destructor unwires it. Layout places the
 * editor at a fixed offset and size scaled by the application's scale.
 */
#include "sampler/SamplerTrack.h"

#include "mixer/Commands.h"
#include "mixer/GraphDocumentComponent.h"
#include "sampler/SamplerAudioProcessorEditor.h"

using SamplerEditor = SamplerAudioProcessor::SamplerAudioProcessorEditor;

SamplerTrack::SamplerTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track ("Sampler", eDevicesClientsSampler, eDevicesClientsSamplerDirectOut, poolIndex, document,
             *document.deviceSettingsPanel, document.graphPlayer, graph)
{
    trackType = eTrackTypeSampler;
    sessionChunk.index = poolIndex;
}

SamplerTrack::~SamplerTrack()
{
    // The handler captures this track, so it is cleared before the track goes while the editor
    // still lives.
    if (auto* editor = dynamic_cast<SamplerEditor*> (samplerEditor.get()))
        editor->midiLearnHandler = nullptr;
}

void SamplerTrack::setSamplerEditor (juce::AudioProcessorEditor* editor)
{
    // Resetting to the pointer already held would delete the editor being kept.
    if (editor == samplerEditor.get())
        return;
    samplerEditor.reset (editor);
    if (samplerEditor == nullptr)
        return;

    addAndMakeVisible (*samplerEditor);
    // Only a sampler editor is made resizable and given the learn handler; any other editor is
    // just shown.
    if (auto* board = dynamic_cast<SamplerEditor*> (editor))
    {
        board->setResizable (true, false);
        board->midiLearnHandler = [this] (juce::Button* pad, int operation, std::function<void (int, int, int)> reply) {
            handleSamplerMidiLearn (pad, operation, std::move (reply));
        };
    }
    resized();
}

bool SamplerTrack::isPlaying (int slot) const
{
    auto* editor = dynamic_cast<SamplerEditor*> (samplerEditor.get());
    // A slot outside the processor's range reads as not playing instead of indexing past the slot
    // views.
    if (editor == nullptr || ! juce::isPositiveAndBelow (slot, SamplerAudioProcessor::numSlots))
        return false;
    return editor->getSlotView (slot).getPad().getToggleState();
}

void SamplerTrack::handleSamplerMidiLearn (juce::Button* pad, int operation, std::function<void (int, int, int)> reply)
{
    if (pad == nullptr)
        return;
    const auto id = Commands::getCommandIdFromComponentId (pad->getComponentID());
    // The command id is noted even when it is -1, so an unmapped pad clears any earlier learn
    // target.
    graphDocument.midiLearnCommandId = id;
    if (id == -1)
        return;

    switch (operation)
    {
        case 1: graphDocument.isMidiLearning = true; break;
        case 2:
            graphDocument.midiLearnCommandId = -1;
            graphDocument.isMidiLearning = false;
            break;
        case 3: break; // the mapping table comes with the document's MIDI mapping
        // An unknown operation leaves the earlier reply in place; operations 1 to 3 replace it.
        default: return;
    }
    midiLearnReply = std::move (reply);
}

void SamplerTrack::resized()
{
    if (dynamic_cast<SamplerEditor*> (samplerEditor.get()) == nullptr)
        return;
    // The scale is a percentage: at 200 the editor sits at 10, 40 with a size of 216 by 328.
    const auto s = (float) graphDocument.applicationScale / 100.0f;
    const auto scaled = [s] (int v) { return juce::roundToInt ((float) v * s); };
    samplerEditor->setBounds (scaled (5), scaled (20), scaled (108), scaled (164));
}

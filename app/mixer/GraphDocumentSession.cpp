// The mixer document's part of the session file: the window, the strips and the main chain, written
// after the session's plug-ins and restored once they are in the graph.
#include "mixer/GraphDocumentComponent.h"

#include "engine/GraphEditorPanel.h"
#include "engine/PluginGraph.h"
#include "engine/SessionFile.h"
#include "engine/SessionStrip.h"
#include "mixer/TracksOptionsComponent.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"

#include <algorithm>

using MixerContent = SessionFile::MixerContent;
using NodeID = juce::AudioProcessorGraph::NodeID;

bool GraphDocumentComponent::isMixerShowing() const
{
    return isShowing();
}

void GraphDocumentComponent::writeMixer (juce::XmlElement& root)
{
    auto& doc = *this;
    auto* top = doc.getTopLevelComponent();
    auto* window = doc.getParentComponent() != nullptr ? doc.getParentComponent() : &doc;

    auto* pravel = root.createNewChildElement ("PRAVEL");
    pravel->setAttribute ("applicationX", top->getX());
    pravel->setAttribute ("applicationY", top->getY());
    pravel->setAttribute ("applicationWidth", window->getWidth());
    pravel->setAttribute ("applicationHeight", window->getHeight());
    pravel->setAttribute ("scale", (double) doc.applicationScale);
    pravel->setAttribute ("bufferSize", doc.bufferSize);
    pravel->setAttribute ("sampleRate", doc.deviceSettingsPanel != nullptr
                                            ? doc.deviceSettingsPanel->getMasterClockSampleRate()
                                            : 44100.0);
    const auto strips = doc.getSessionStrips();
    const char* listenNames[] = { "listenToMonitorA", "listenToMonitorB", "listenToMonitorC" };
    for (size_t i = 0; i < std::size (listenNames); ++i)
        pravel->setAttribute (listenNames[i], i < strips.monitors.size() && strips.monitors[i]->getListenTo() ? 1 : 0);

    // Every strip of the pools, hidden ones too, each writing its own element.
    const auto write = [&root] (const std::vector<SessionStrip*>& pool, const char* tag)
    {
        for (auto* strip : pool)
            strip->getTrackChunk (root.createNewChildElement (tag));
    };
    write (strips.monitors, "MONITOR");
    write (strips.applications, "APPLICATION");
    write (strips.inputs, "MICROPHONEINPUT");
    if (strips.sampler != nullptr)
        strips.sampler->getTrackChunk (root.createNewChildElement ("SAMPLER"));

    auto* mainPlugins = root.createNewChildElement ("MAINPLUGINSINFO");
    if (auto* panel = doc.mainPluginPanel.get())
    {
        for (int j = 0; j < SessionFile::numSavedSlots; ++j)
        {
            auto& slot = *panel->slots[(size_t) j + 1];
            if (slot.savedNodeId() == 0)
                continue;

            mainPlugins->setAttribute ("pluginUid" + juce::String (j), (int) slot.savedNodeId());
            mainPlugins->setAttribute ("pluginBypass" + juce::String (j), slot.savedBypassState() ? 1 : 0);
        }
    }
}

// The mixer-level part of a read: strips, main panel, window.
void GraphDocumentComponent::restoreMixer (PluginGraph& session, const juce::XmlElement& root, const MixerContent& content)
{
    auto& doc = *this;
    const auto& mixer = content.mixer;
    const auto* pravel = content.pravel;

    const auto strips = doc.getSessionStrips();

    // Hands each element to the strip its index names; a strip the file does not restore keeps no
    // plug-in of the old session, since its old node ids may now name restored plug-ins. An
    // element whose index is no whole number belongs to no strip.
    const auto restorePool = [&root] (const std::vector<SessionStrip*>& pool, const char* tag, bool elementsApply)
    {
        std::vector<bool> restored (pool.size(), false);

        if (elementsApply)
        {
            for (auto* e : SessionFile::childrenTagged (root, tag))
            {
                const auto index = SessionFile::readStripIndex (*e);
                if (index && juce::isPositiveAndBelow (*index, (juce::int64) pool.size()))
                {
                    juce::XmlElement element (*e);
                    pool[(size_t) *index]->setTrackChunk (&element);
                    restored[(size_t) *index] = true;
                }
            }
        }

        for (size_t i = 0; i < pool.size(); ++i)
            if (! restored[i])
                pool[i]->emptyPluginSlots();
    };

    if (pravel != nullptr)
    {
        doc.setBufferSize (mixer.bufferSize);

        if ((int) mixer.sampleRate > 0)
            doc.updateSampleRate (mixer.sampleRate, true);

        // Plain functions: GCC's bounds check misreads an index into an array of member pointers.
        using Update = void (*) (GraphDocumentComponent&);
        const Update updates[] = { [] (GraphDocumentComponent& d) { d.updateListenToMonitorA(); },
                                   [] (GraphDocumentComponent& d) { d.updateListenToMonitorB(); },
                                   [] (GraphDocumentComponent& d) { d.updateListenToMonitorC(); } };
        for (size_t i = 0; i < mixer.listenTo.size(); ++i)
        {
            if (i < strips.monitors.size())
                strips.monitors[i]->setListenTo (mixer.listenTo[i]);
            updates[i] (doc);
        }
    }

    restorePool (strips.monitors, "MONITOR", pravel != nullptr);
    restorePool (strips.applications, "APPLICATION", true);
    restorePool (strips.inputs, "MICROPHONEINPUT", true);

    if (strips.sampler != nullptr)
    {
        if (auto* e = SessionFile::firstChildTagged (root, "SAMPLER"))
        {
            juce::XmlElement element (*e);
            strips.sampler->setTrackChunk (&element);
        }
        else
        {
            strips.sampler->emptyPluginSlots();
        }
    }

    // Strips can be added while one of a kind is hidden.
    if (auto* options = doc.tracksOptionsComponent.get())
    {
        const auto anyHidden = [] (const auto& pool)
        { return std::any_of (pool.begin(), pool.end(), [] (auto* strip) { return ! strip->trackIsVisible; }); };
        options->canAddApplicationTrack = anyHidden (doc.applicationTracks);
        options->canAddInputTrack = anyHidden (doc.inputTracks);
    }

    // Without "MAINPLUGINSINFO" every plug-in slot of the main panel is emptied.
    if (auto* panel = doc.mainPluginPanel.get())
    {
        for (int j = 0; j < SessionFile::numSavedSlots; ++j)
        {
            const auto& saved = content.mainSlots[(size_t) j];
            const int slotIndex = j + 1;
            // The panel's own processors; the main panel has no meter, so its slot 4 takes plug-ins.
            const bool reserved = slotIndex == panel->kestleSlot || (panel->withLufsMeter && slotIndex == panel->lufsSlot);
            auto& slot = *panel->slots[(size_t) slotIndex];

            if (! reserved && slot.nodeId != 0)
                slot.setNodeId (0);
            slot.kept = {};

            const auto id = session.claimRestoredNode (saved.savedId);
            auto* node = id != 0 ? session.graph.getNodeForId (NodeID (id)) : nullptr;
            if (! reserved && node == nullptr && session.isKeptNode (saved.savedId))
                slot.kept = { saved.savedId, saved.bypass };
            if (node == nullptr || node->getProcessor() == nullptr)
                continue;

            if (! reserved)
                slot.setNodeId (id);
            panel->setPluginComponentBypassState ((unsigned int) j, saved.bypass);
        }
    }

    // Without the element the window keeps its place and size.
    if (pravel != nullptr)
    {
        doc.updateWindowSize (false);

        if (auto* top = doc.getTopLevelComponent())
            top->setBounds (mixer.windowBounds);

        doc.setApplicationScale ((float) mixer.scale);
    }
}

void GraphDocumentComponent::sessionFileLoaded()
{
    if (! deviceSetupDeferred && updateAudioDeviceSetup (audioDeviceSetup))
    {
        clearAllGraphConnectionsAndCaches();
        refreshAllPravelInputConnections();
        refreshAllPravelOutputConnections();
    }
}

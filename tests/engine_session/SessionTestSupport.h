#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "TestSupport.h"
#include "PluginFixtures.h"
#include "ScopedRoutingWaits.h"
#include "StubPlugins.h"
#include "engine/GraphEditorPanel.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "engine/SessionFile.h"
#include "engine/SessionStrip.h"
#include "mixer/GraphDocumentComponent.h"

#include <array>
#include <memory>
#include <vector>

namespace sessiontest
{
using NodeID = juce::AudioProcessorGraph::NodeID;

// A plug-in that takes any number of buses and any layout, to see how far a file can push it.
class ElasticPlugin final : public pravel::test::StubProcessor<>
{
public:
    ElasticPlugin()
        : StubProcessor (BusesProperties()
                             .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Elastic"; }
    void getStateInformation (juce::MemoryBlock& block) override { block.append (stateBytes.getData(), stateBytes.getSize()); }
    void setStateInformation (const void* data, int size) override { stateBytes.replaceAll (data, (size_t) juce::jmax (0, size)); }
    bool canAddBus (bool) const override { return true; }
    bool canRemoveBus (bool) const override { return true; }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d = describe(); }

    static juce::PluginDescription describe()
    {
        juce::PluginDescription d;
        d.name = "Elastic";
        d.pluginFormatName = "Test";
        d.manufacturerName = "Tests";
        d.fileOrIdentifier = "elastic";
        d.uniqueId = 0x454c4153;
        return d;
    }

    juce::MemoryBlock stateBytes;
};

class ElasticFormat final : public pravel::test::StubPluginFormat
{
public:
    // Every file or identifier it was asked to create.
    juce::StringArray created;

private:
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        created.add (d.fileOrIdentifier);
        callback (std::make_unique<ElasticPlugin>(), {});
    }
};

using pravel::test::gainFixtureBundle;
using pravel::test::gainFixtureDescription;
using pravel::test::internalDescription;

// True when the process has a file under this path mapped (a loaded library).
inline bool isMappedIntoProcess (const juce::String& path)
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains (path);
}

// A strip as the session file sees it, standing in for the mixer's strips: it keeps the element it
// was given and writes it back under its own index, and binds its five slots by the claim rule, so
// the tests see which element reached which strip and which node each slot was given.
class StandInStrip final : public SessionStrip
{
public:
    static constexpr int numBindings = 5;

    StandInStrip (PluginGraph& graph, int poolIndex) : session (graph), index (poolIndex) {}

    void getTrackChunk (juce::XmlElement* element) override
    {
        element->setAttribute ("index", index);
        if (kept != nullptr)
        {
            for (int i = 0; i < kept->getNumAttributes(); ++i)
                if (! isBinding (kept->getAttributeName (i)))
                    element->setAttribute (kept->getAttributeName (i), kept->getAttributeValue (i));
            for (auto* child : kept->getChildIterator())
                element->addChildElement (new juce::XmlElement (*child));
        }
        for (int j = 0; j < numBindings; ++j)
        {
            const auto id = pluginUid[(size_t) j];
            if (id == 0 || session.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (id)) == nullptr)
                continue;
            element->setAttribute (SessionFile::stripSlotAttributeName ("pluginUid", j), (int) id);
            element->setAttribute (SessionFile::stripSlotAttributeName ("pluginBypass", j), pluginBypass[(size_t) j] ? 1 : 0);
        }
    }

    void setTrackChunk (juce::XmlElement* element) override
    {
        kept = std::make_unique<juce::XmlElement> (*element);
        for (int j = 0; j < numBindings; ++j)
        {
            const auto saved = (juce::uint32) element->getIntAttribute (SessionFile::stripSlotAttributeName ("pluginUid", j));
            const auto id = session.claimRestoredNode (saved);
            const bool bound = id != 0 && session.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (id)) != nullptr;
            pluginUid[(size_t) j] = bound ? id : 0;
            pluginBypass[(size_t) j] = bound && element->getBoolAttribute (SessionFile::stripSlotAttributeName ("pluginBypass", j));
        }
    }

    void emptyPluginSlots() override
    {
        pluginUid.fill (0);
        pluginBypass.fill (false);
    }

    bool getListenTo() const override { return listenTo; }
    void setListenTo (bool on) override { listenTo = on; }

    PluginGraph& session;
    const int index;
    bool listenTo = false;
    std::array<juce::uint32, numBindings> pluginUid {};
    std::array<bool, numBindings> pluginBypass {};

private:
    static bool isBinding (const juce::Identifier& name)
    {
        const auto text = name.toString();
        return text == "index" || text.startsWith ("pluginUid") || text.startsWith ("pluginBypass");
    }

    std::unique_ptr<juce::XmlElement> kept;
};

// The mixer document without window parts, its strip pools filled with stand-ins.
class StandInMixer final : public GraphDocumentComponent
{
public:
    explicit StandInMixer (PluginGraph& session) : sampler (session, 0)
    {
        const auto fill = [&session] (std::vector<StandInStrip>& pool, int size)
        {
            pool.reserve ((size_t) size);
            for (int i = 0; i < size; ++i)
                pool.emplace_back (session, i);
        };
        fill (monitors, numMonitorTracks);
        fill (applications, numApplicationTracks);
        fill (inputs, numInputTracks);
    }

    SessionStrips getSessionStrips() override
    {
        SessionStrips strips;
        for (auto& s : monitors)
            strips.monitors.push_back (&s);
        for (auto& s : applications)
            strips.applications.push_back (&s);
        for (auto& s : inputs)
            strips.inputs.push_back (&s);
        strips.sampler = &sampler;
        return strips;
    }

    std::vector<StandInStrip> monitors, applications, inputs;
    StandInStrip sampler;
};

// One running session: its document, the mixer document in a window-like parent, the user's
// known plug-ins and the formats.
class Session
{
public:
    Session (juce::AudioPluginFormatManager& formats, const juce::KnownPluginList& known, bool withMixer = true,
             EngineHost* host = nullptr)
        : formatManager (formats)
    {
        document = std::make_unique<PluginGraph> (formats, host);
        document->knownPluginList = &known;
        pravel::test::runMessageLoopUntil ([this] { return document->graph.getNumNodes() == 2; });

        if (withMixer)
        {
            mixer = std::make_unique<StandInMixer> (*document);
            window.setBounds (40, 30, 900, 500);
            window.addAndMakeVisible (*mixer);
            document->documentComponent = mixer.get();
        }
    }

    ~Session()
    {
        // As in the mixer document: its panels go before the session document.
        if (mixer != nullptr)
            mixer->mainPluginPanel.reset();
        document.reset();
        window.removeAllChildren();
    }

    // Gives the mixer its main plug-in chain and waits for the chain's Kestle gain node.
    GraphEditorPanel& addMainPanel()
    {
        juce::String name ("Main");
        const auto before = document->graph.getNumNodes();
        mixer->mainPluginPanel = std::make_unique<GraphEditorPanel> (name, GraphEditorPanel::mainPanel, document.get(), false, false);
        pravel::test::runMessageLoopUntil ([this, before] { return document->graph.getNumNodes() == before + 1; });
        return *mixer->mainPluginPanel;
    }

    // Puts the mixer on screen (or takes it off).
    void show (bool shouldShow)
    {
        if (shouldShow && ! window.isOnDesktop())
            window.addToDesktop (0);
        window.setVisible (shouldShow);
    }

    // Creates the plug-in synchronously and adds it as a node; 0 when that fails.
    juce::uint32 add (const juce::PluginDescription& description, double x = 0.25, double y = 0.5)
    {
        juce::String error;
        auto instance = formatManager.createPluginInstance (description, 44100.0, 512, error);
        if (instance == nullptr)
            return 0;
        instance->enableAllBuses();
        auto node = document->graph.addNode (std::move (instance));
        if (node == nullptr)
            return 0;
        node->properties.set ("x", x);
        node->properties.set ("y", y);
        return node->nodeID.uid;
    }

    juce::AudioProcessorGraph::Node* node (juce::uint32 id) const { return document->graph.getNodeForId (NodeID (id)); }

    juce::AudioProcessor* processor (juce::uint32 id) const
    {
        auto* n = node (id);
        return n != nullptr ? n->getProcessor() : nullptr;
    }

    // The nodes of the graph with their processors' names, in id order.
    juce::StringArray nodeNames() const
    {
        juce::StringArray names;
        for (auto* n : document->graph.getNodes())
            names.add (juce::String (n->nodeID.uid) + ":" + n->getProcessor()->getName());
        return names;
    }

    // The session as its file text, without the time a hosted plug-in reports it was described,
    // which differs per call.
    juce::String sessionText() const
    {
        auto xml = document->createXml();
        for (auto* f : xml->getChildWithTagNameIterator ("FILTER"))
            if (auto* plugin = f->getChildByName ("PLUGIN"))
                plugin->removeAttribute ("infoUpdateTime");
        return xml->toString();
    }

    juce::Result loadText (const juce::String& text, const juce::File& folder)
    {
        const auto file = folder.getChildFile ("session.pravel");
        file.replaceWithText (text);
        return document->loadDocument (file);
    }

    juce::AudioPluginFormatManager& formatManager;
    juce::Component window;
    std::unique_ptr<StandInMixer> mixer;
    std::unique_ptr<PluginGraph> document;
};

// A test with the internal, VST3 and test formats and a known list holding the VST3 gain plug-in
// and the test format's plug-in.
class SessionTest : public ::testing::Test
{
protected:
    SessionTest()
    {
        formatManager.addFormat (new InternalPluginFormat());
        formatManager.addFormat (new juce::VST3PluginFormat());
        formatManager.addFormat (elasticFormat = new ElasticFormat());

        gainDescription = gainFixtureDescription();
        knownPlugins.addType (gainDescription);
        knownPlugins.addType (ElasticPlugin::describe());
    }

    ~SessionTest() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pravel::test::runMessageLoopFor (20);
    }

    // The alert a read leaves when it skipped plug-ins, or null.
    static juce::AlertWindow* skippedPluginsAlert()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
                if (alert->getName() == "Couldn't create plugin")
                    return alert;
        return nullptr;
    }

    pravel::test::ScopedRoutingWaits noRoutingPauses;
    juce::AudioPluginFormatManager formatManager;
    ElasticFormat* elasticFormat = nullptr;
    juce::KnownPluginList knownPlugins;
    juce::PluginDescription gainDescription;
    pravel::test::TemporaryFolder folder;
};
} // namespace sessiontest

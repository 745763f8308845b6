/*
 * Runs the session document, a FileBasedDocument around an AudioProcessorGraph: it creates
 * plug-ins asynchronously, tracks whether hosted plug-ins changed since the last save, and manages
 * their windows. Callbacks on the message thread mark the document at once. Callbacks from other
 * threads only raise atomic flags, which PluginChangeTimer polls every 100 ms. Parameter moves are
 * confirmed against per-node value snapshots. keptStates entries are dropped when their plug-in
 * changes, using a table of processor addresses that followKeptStates rebuilds and
 * markKeptStateChanged tags without locking. Windows asked for while the mixer is hidden wait in
 * PendingWindowRequest timers.
 */
#include "engine/PluginGraph.h"

#include "engine/InternalPlugins.h"
#include "engine/EngineHost.h"
#include "engine/KestleGainProcessor.h"
#include "engine/PluginStart.h"
#include "engine/SessionDocument.h"
#include "engine/SessionFile.h"
#include "loudness/LUFSProcessor.h"
#include "sampler/SamplerAudioProcessor.h"

// True for the graph's own I/O nodes and for internal wrappers around the loudness or gain
// processors; a wrapped sampler counts only when includeSampler is set. clear() keeps nodes for
// which this returns true with includeSampler false.
bool isProcessorApplicationInternal (juce::AudioProcessor* processor, bool includeSampler)
{
    if (processor == nullptr)
        return false;

    if (dynamic_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (processor) != nullptr)
        return true;

    if (auto* internal = dynamic_cast<InternalPlugin*> (processor))
    {
        auto* inner = internal->getInnerProcessor();
        if (dynamic_cast<LufsApplication::LUFSProcessor*> (inner) != nullptr
            || dynamic_cast<KestleGainProcessor*> (inner) != nullptr)
            return true;

        return includeSampler && dynamic_cast<SamplerAudioProcessor*> (inner) != nullptr;
    }

    return false;
}

// Only plug-in instances that are not application-internal count; a wrapped sampler does count,
// because includeSampler is passed as false.
bool isWrittenToSessionFile (juce::AudioProcessor* processor)
{
    return dynamic_cast<juce::AudioPluginInstance*> (processor) != nullptr && ! isProcessorApplicationInternal (processor, false);
}

// Marks the session changed on the message thread for plug-in changes reported elsewhere; the
// reporting thread only sets a flag, so the audio thread never posts, locks or allocates for it.
class PluginGraph::PluginChangeTimer final : private juce::Timer
{
public:
    static constexpr int intervalMs = 100;

    explicit PluginChangeTimer (PluginGraph& o) : owner (o) { startTimer (intervalMs); }
    ~PluginChangeTimer() override { stopTimer(); }

private:
    void timerCallback() override
    {
        // exchange (false) reads and clears a flag in one step, so a report that arrives after it
        // raises the flag again and is handled on the next tick instead of being lost.
        if (owner.pluginStateChangedElsewhere.exchange (false))
        {
            owner.forgetMarkedKeptStates();
            owner.markChangedByPlugin();
        }
        if (owner.parametersMovedElsewhere.exchange (false))
            owner.checkPluginParameters();
        ++owner.pluginChangeChecks;
    }

    PluginGraph& owner;
};

// A window asked for while the mixer is not on screen. It looks again on a slow timer, so a hidden
// or minimised mixer costs nothing, and gives up when its node has left the graph.
class PluginGraph::PendingWindowRequest final : private juce::Timer
{
public:
    static constexpr int checkIntervalMs = 100;

    PendingWindowRequest (PluginGraph& o, juce::AudioProcessorGraph::Node* n, PluginWindow::Type t)
        : owner (o), node (n), type (t)
    {
        startTimer (checkIntervalMs);
    }

    ~PendingWindowRequest() override { stopTimer(); }

    bool isFor (const juce::AudioProcessorGraph::Node* n, PluginWindow::Type t) const noexcept
    {
        return node.get() == n && type == t;
    }

private:
    void timerCallback() override
    {
        ++owner.windowRequestChecks;

        // A node that has left the graph ends the request. removeObject deletes this object, so
        // the callback must return straight away.
        if (! owner.graph.getNodes().contains (node.get()))
        {
            owner.pendingWindowRequests.removeObject (this);
            return;
        }

        if (owner.documentComponent != nullptr && ! owner.documentComponent->isMixerShowing())
            return;

        // Keep the node while this request is deleted.
        const auto keptNode = node;
        // The type is copied and the owner is taken as a reference, because members cannot be used
        // once removeObject has deleted this object.
        const auto keptType = type;
        auto& graphDocument = owner;
        graphDocument.pendingWindowRequests.removeObject (this);

        // The mixer check above has passed, so this call finds or creates the window instead of
        // deferring again.
        if (auto* window = graphDocument.getOrCreateWindowFor (keptNode.get(), keptType))
            window->toFront (true);
    }

    PluginGraph& owner;
    const juce::AudioProcessorGraph::Node::Ptr node;
    const PluginWindow::Type type;
};

PluginGraph::PluginGraph (juce::AudioPluginFormatManager& formatManager, EngineHost* engineHost)
    : FileBasedDocument (".pravel", "*.pravel", "Load a graph", "Save a graph"),
      host (engineHost),
      pluginFormatManager (formatManager)
{
    newDocument();
    graph.addListener (this);
    pluginChangeTimer = std::make_unique<PluginChangeTimer> (*this);
}

PluginGraph::~PluginGraph()
{
    // Creations still on their way find the document gone.
    masterReference.clear();
    // Pending requests and the change timer go first, so no timer callback reaches a graph that is
    // being torn down. Listeners then come off every processor, and off the inner processor of
    // each wrapper, before graph.clear() deletes them.
    pendingWindowRequests.clear();
    pluginChangeTimer.reset();

    for (auto* node : graph.getNodes())
    {
        if (auto* processor = node->getProcessor())
            processor->removeListener (this);
        if (auto* internal = dynamic_cast<InternalPlugin*> (node->getProcessor()))
            internal->getInnerProcessor()->removeListener (this);
    }

    graph.removeListener (this);
    graph.removeChangeListener (this);
    graph.clear();
    nodeIdMap.clear();
    restoredNodesInUse.clear();
    pluginWindows.clear();
}

void PluginGraph::newDocument()
{
    clear();
    setFile ({}); // marks the document changed only when it had a file

    // Graph change notifications are off while the missing I/O nodes are requested and come back
    // on afterwards.
    graph.removeChangeListener (this);

    // The graph's own input and output survive clear(): a reset adds only what is missing.
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    const InternalPluginFormat internalFormat;
    const auto& descriptions = internalFormat.getAllDescriptions();
    // Each missing I/O node is requested from its entry in the internal format's list. Creation is
    // asynchronous, so the node arrives later through pluginCreated.
    if (findGraphIONode (graph, IO::audioInputNode) == nullptr)
        addPlugin (descriptions[0], { 0.7, 0.6 }, {});
    if (findGraphIONode (graph, IO::audioOutputNode) == nullptr)
        addPlugin (descriptions[2], { 0.7, 0.9 }, {});

    graph.addChangeListener (this);
}

void PluginGraph::addPlugin (const juce::PluginDescription& description, juce::Point<double> position,
                             std::function<void (int)> onAdded)
{
    // A creation that completes after the document has gone does nothing, because the destructor
    // clears masterReference and this weak reference then yields null.
    juce::WeakReference<PluginGraph> weakThis (this);
    // The sample rate and block size are taken from the graph's settings when the request is made,
    // not when the instance arrives.
    const auto start = pluginStartSettingsFor (graph);
    // A hosted plug-in stays in the crash file from the request until it has been created, prepared
    // once and added, or dropped: the callback holds the record.
    auto record = std::make_shared<const PluginStartRecord> (crashedPluginsFileOfUser (host), description);

    pluginFormatManager.createPluginInstanceAsync (
        description, start.sampleRate, start.blockSize,
        [weakThis, position, start, record, onAdded = std::move (onAdded)] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                                            const juce::String& error)
        {
            if (auto* self = weakThis.get())
                self->pluginCreated (std::move (instance), error, position, onAdded, start);
        });
}

juce::AudioProcessorGraph::Node* findGraphIONode (const juce::AudioProcessorGraph& graph,
                                                  juce::AudioProcessorGraph::AudioGraphIOProcessor::IODeviceType type)
{
    for (auto* node : graph.getNodes())
        if (auto* io = dynamic_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (node->getProcessor()))
            if (io->getType() == type)
                return node;
    return nullptr;
}

namespace
{
// A main input of three or more channels becomes a two-channel one when the plug-in allows it.
void limitMainInputToTwoChannels (juce::AudioPluginInstance& instance)
{
    auto* bus = instance.getBus (true, 0);
    // Without a main input, or with fewer than three channels, the layout is left alone. The
    // candidates are tried in order: stereo, two discrete channels, then the other two-channel
    // sets the framework lists. The first one the bus supports is applied.
    if (bus == nullptr || bus->getCurrentLayout().size() < 3)
        return;

    juce::Array<juce::AudioChannelSet> candidates { juce::AudioChannelSet::stereo(),
                                                    juce::AudioChannelSet::discreteChannels (2) };
    candidates.addArray (juce::AudioChannelSet::channelSetsWithNumberOfChannels (2));

    for (const auto& layout : candidates)
    {
        if (! bus->isLayoutSupported (layout))
            continue;

        // An enabled bus is changed through the processor; a disabled bus only records the layout
        // and stays disabled.
        if (bus->isEnabled())
            instance.setChannelLayoutOfBus (true, 0, layout);
        else
            bus->setCurrentLayoutWithoutEnabling (layout);
        return;
    }
}
} // namespace

void PluginGraph::pluginCreated (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error,
                                 juce::Point<double> position, const std::function<void (int)>& onAdded,
                                 const PluginStartSettings& start)
{
    if (instance == nullptr)
    {
        // A failed creation only shows the error. The crash-file record is still released when the
        // callback is destroyed.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Couldn't create plugin"), error);
        return;
    }

    // Resets that follow each other before their nodes arrive ask twice; the graph keeps one of each.
    if (auto* io = dynamic_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (instance.get()))
        if (findGraphIONode (graph, io->getType()) != nullptr)
            return;

    // Every bus is enabled before the main input is limited. Only hosted plug-ins are prepared
    // here, before the node enters the graph.
    instance->enableAllBuses();
    limitMainInputToTwoChannels (*instance);
    if (isHostedPlugin (instance->getPluginDescription()))
        prepareForTheFirstTime (*instance, start);

    // The sync update rebuilds the graph now. If addNode returns no node, nothing below runs, so
    // onAdded and the position are applied only to nodes that were really added.
    if (auto node = graph.addNode (std::move (instance), idForNewNode(), juce::AudioProcessorGraph::UpdateKind::sync))
    {
        if (onAdded)
            onAdded ((int) node->nodeID.uid);

        // The position is stored in the x and y node properties exactly as passed in, for example
        // 0.7 and 0.9 for the output node.
        node->properties.set ("x", position.x);
        node->properties.set ("y", position.y);
        watchPluginChanges (*node);
        changed();
        hasUnsavedChanges = true;
    }
}

namespace
{
// The system's own processors keep their parameters in the processor they wrap.
juce::AudioProcessor& parameterOwner (juce::AudioProcessor& processor)
{
    if (auto* internal = dynamic_cast<InternalPlugin*> (&processor))
        return *internal->getInnerProcessor();
    return processor;
}

// One normalised value per parameter, in the owner's parameter order; two equal vectors mean that
// no parameter moved.
std::vector<float> parameterValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : parameterOwner (processor).getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

void PluginGraph::watchPluginChanges (juce::AudioProcessorGraph::Node& node)
{
    auto* processor = node.getProcessor();
    if (! isWrittenToSessionFile (processor))
        return;

    // The snapshot is the baseline that checkPluginParameters compares against. For a wrapper,
    // both the wrapper and the inner processor are listened to, because the inner processor owns
    // the parameters.
    parameterSnapshots[node.nodeID.uid] = parameterValues (*processor);
    processor->addListener (this);
    if (auto* owner = &parameterOwner (*processor); owner != processor)
        owner->addListener (this);
}

void PluginGraph::checkPluginParameters()
{
    bool moved = false;
    std::map<juce::uint32, std::vector<float>> seen;

    for (auto* node : graph.getNodes())
    {
        auto snapshot = parameterSnapshots.find (node->nodeID.uid);
        // Nodes without a snapshot were never watched and are skipped, so they are left out of the
        // new snapshot map as well.
        if (snapshot == parameterSnapshots.end() || ! isWrittenToSessionFile (node->getProcessor()))
            continue;

        auto values = parameterValues (*node->getProcessor());
        // A moved parameter drops that node's kept state, and the fresh values become the node's
        // new baseline.
        if (values != snapshot->second)
            keptStates.erase (node->nodeID.uid);
        moved = moved || values != snapshot->second;
        seen[node->nodeID.uid] = std::move (values);
    }

    // Nodes that left the graph are forgotten.
    parameterSnapshots = std::move (seen);

    if (moved)
        markChangedByPlugin();
}

void PluginGraph::markChangedByPlugin()
{
    changed();
    hasUnsavedChanges = true;
}

void PluginGraph::clear()
{
    pluginWindows.clear();
    // What a read kept belongs to the session it read.
    keptFilters.clear();
    keptStates.clear();
    // The address table is rebuilt after keptStates is emptied, so reporters then find no entries
    // to mark.
    followKeptStates();

    // Removing a node changes the list being iterated, so each pass removes one node and starts
    // over, until a pass removes nothing. The node with uid 0 and application-internal processors
    // stay.
    for (bool removedOne = true; removedOne;)
    {
        removedOne = false;

        for (auto* node : graph.getNodes())
        {
            if (node->getProcessor() != nullptr && node->nodeID.uid != 0
                && ! isProcessorApplicationInternal (node->getProcessor(), false))
            {
                // The framework has no "don't rebuild"; the deferred rebuild is the closest.
                graph.removeNode (node->nodeID, juce::AudioProcessorGraph::UpdateKind::async);
                removedOne = true;
                break;
            }
        }
    }

    changed();
    hasUnsavedChanges = true;
}

// createXml and restoreFromXml: engine/SessionFile.cpp.

void PluginGraph::closeAnyOpenPluginWindows (bool closeAll)
{
    if (closeAll)
    {
        // Closing every window leaves the nodes' open properties as they were.
        pluginWindows.clear();
        return;
    }

    // Counting down keeps the remaining indexes valid while windows are removed. Only windows with
    // no processor or a hosted one close, and their node records the window as closed.
    for (int i = pluginWindows.size(); --i >= 0;)
    {
        auto* window = pluginWindows.getUnchecked (i);
        auto* processor = window->node->getProcessor();

        if (processor == nullptr || ! isProcessorApplicationInternal (processor, false))
        {
            window->node->properties.set (PluginWindow::getOpenProp (window->type), false);
            pluginWindows.remove (i);
        }
    }
}

PluginWindow* PluginGraph::getOrCreateWindowFor (juce::AudioProcessorGraph::Node* node, PluginWindow::Type type)
{
    if (node == nullptr)
        return nullptr;

    // An existing window for the same node and type is returned instead of opening a second one.
    for (auto* window : pluginWindows)
        if (window->node.get() == node && window->type == type)
            return window;

    // When a document component exists and its mixer is hidden, the request is parked and nullptr
    // is returned. Without a component, windows open at once.
    if (documentComponent != nullptr && ! documentComponent->isMixerShowing())
    {
        deferWindowRequest (node, type);
        return nullptr;
    }

    auto* processor = node->getProcessor();
    if (processor == nullptr)
        return nullptr;

    // The graph's own input and output have nothing to show.
    if (auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (processor))
        if (plugin->getPluginDescription().pluginFormatName == "Internal" && ! plugin->hasEditor())
            return nullptr;

    // The window is placed from the node's stored properties before it is shown, and pluginWindows
    // takes ownership of it.
    auto window = std::make_unique<PluginWindow> (node, type, pluginWindows);
    window->placeFromProperties();
    node->properties.set (PluginWindow::getOpenProp (type), true);
    window->setVisible (true);
    return pluginWindows.add (window.release());
}

void PluginGraph::deferWindowRequest (juce::AudioProcessorGraph::Node* node, PluginWindow::Type type)
{
    // A node and type keep at most one pending request.
    for (auto* request : pendingWindowRequests)
        if (request->isFor (node, type))
            return;

    pendingWindowRequests.add (new PendingWindowRequest (*this, node, type));
}

juce::String PluginGraph::getDocumentTitle()
{
    if (! getFile().existsAsFile())
        return "Unnamed";

    return getFile().getFileNameWithoutExtension();
}

juce::Result PluginGraph::loadDocument (const juce::File& file)
{
    juce::String problem;
    auto xml = SessionFile::parse (file, &problem);
    if (xml == nullptr)
        return juce::Result::fail (problem.isEmpty() ? juce::String (SessionFile::notAValidGraphFile)
                                                     : juce::String (SessionFile::notAValidGraphFile) + " (" + problem + ")");

    // Graph change notifications are off while restoreFromXml rebuilds the graph, and
    // fileBeingRead is set only while the restore runs.
    graph.removeChangeListener (this);
    fileBeingRead = file;
    const auto restored = restoreFromXml (*xml);
    fileBeingRead = juce::File();
    graph.addChangeListener (this);

    // A failed restore returns before the newer-version flag or the component's load notice is
    // updated.
    if (restored.failed())
        return restored;
    lastReadFromNewerVersion = SessionFile::isFromNewerVersion (*xml);

    if (documentComponent != nullptr)
        documentComponent->sessionFileLoaded();

    return juce::Result::ok();
}

juce::Result PluginGraph::saveDocument (const juce::File& file)
{
    // Only a successful write clears hasUnsavedChanges; a failed write leaves it set.
    if (createXml()->writeTo (file, {}))
    {
        hasUnsavedChanges = false;
        return juce::Result::ok();
    }

    return juce::Result::fail ("Couldn't write to the file");
}

juce::File PluginGraph::getLastDocumentOpened()
{
    auto* settings = host != nullptr ? host->getUserSettings() : nullptr;
    if (settings == nullptr)
        return {};

    juce::RecentlyOpenedFilesList recentFiles;
    recentFiles.restoreFromString (settings->getValue (recentFilesKey));
    // The most recent file is the list's first entry; with no settings or an empty list the result
    // is an empty File.
    return recentFiles.getNumFiles() > 0 ? recentFiles.getFile (0) : juce::File();
}

void PluginGraph::setLastDocumentOpened (const juce::File& file)
{
    auto* settings = host != nullptr ? host->getUserSettings() : nullptr;
    if (settings == nullptr)
        return;

    juce::RecentlyOpenedFilesList recentFiles;
    // The limit is set before restoring and adding, so at most maxRecentFiles entries are stored,
    // with the newest first.
    recentFiles.setMaxNumberOfItems (maxRecentFiles);
    recentFiles.restoreFromString (settings->getValue (recentFilesKey));
    recentFiles.addFile (file);
    settings->setValue (recentFilesKey, recentFiles.toString());
}

void PluginGraph::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    // On the message thread the snapshots are compared at once. On any other thread, the audio
    // thread included, only a flag is raised for the change timer.
    if (juce::MessageManager::existsAndIsCurrentThread())
        checkPluginParameters();
    else
        parametersMovedElsewhere.store (true);
}

void PluginGraph::audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details)
{
    // Latency and parameter-list news are not edits; a program or the plug-in's own state is.
    if (! details.programChanged && ! details.nonParameterStateChanged)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        forgetKeptState (processor);
        markChangedByPlugin();
    }
    else
    {
        // The audio thread among others: the processor's entry is marked before the flag is raised.
        markKeptStateChanged (processor);
        pluginStateChangedElsewhere.store (true);
    }
}

void PluginGraph::forgetKeptState (juce::AudioProcessor* processor)
{
    // A node matches when its processor is the reporter or when, for a wrapper, its inner
    // parameter owner is, because either of them may report.
    for (auto* node : graph.getNodes())
        if (auto* p = node->getProcessor(); p != nullptr && (p == processor || &parameterOwner (*p) == processor))
            keptStates.erase (node->nodeID.uid);
}

void PluginGraph::followKeptStates()
{
    static_assert (alignof (juce::AudioProcessor) >= 2, "the lowest bit of a processor's address marks its entry");

    // Reporters still scanning the old entries can only mark an entry that holds their own processor.
    numKeptStateProcessors.store (0);
    // Slots are written while the published count is 0, and all n are published only at the end. A
    // kept wrapper takes two slots, one for itself and one for its inner processor. Entries beyond
    // maxKeptStateProcessors are left out of the table.
    int n = 0;
    const auto add = [this, &n] (juce::uint32 id, juce::AudioProcessor* processor)
    {
        if (n == maxKeptStateProcessors)
            return;
        keptStateNodeIds[(size_t) n] = id;
        keptStateProcessors[(size_t) n].store (reinterpret_cast<std::uintptr_t> (processor));
        ++n;
    };

    for (const auto& [id, element] : keptStates)
        if (auto* node = graph.getNodeForId (juce::AudioProcessorGraph::NodeID (id)); node != nullptr && node->getProcessor() != nullptr)
        {
            auto* processor = node->getProcessor();
            add (id, processor);
            if (auto* owner = &parameterOwner (*processor); owner != processor)
                add (id, owner);
        }

    numKeptStateProcessors.store (n);
}

void PluginGraph::markKeptStateChanged (juce::AudioProcessor* processor) noexcept
{
    const auto unmarked = reinterpret_cast<std::uintptr_t> (processor);
    const auto n = numKeptStateProcessors.load();
    for (int i = 0; i < n; ++i)
    {
        // Only an entry that holds this processor now is marked.
        auto expected = unmarked;
        // The exchange succeeds only when the slot holds exactly the unmarked address, so a slot
        // that is already marked, or that holds another processor, is untouched; for example an
        // address of 0x1000 becomes 0x1001.
        keptStateProcessors[(size_t) i].compare_exchange_strong (expected, unmarked | 1u);
    }
}

void PluginGraph::forgetMarkedKeptStates()
{
    const auto n = numKeptStateProcessors.load();
    // Each marked slot erases its node's kept state. The marks remain until the next
    // followKeptStates rebuilds the table.
    for (int i = 0; i < n; ++i)
        if ((keptStateProcessors[(size_t) i].load() & 1u) != 0)
            keptStates.erase (keptStateNodeIds[(size_t) i]);
}

void PluginGraph::parameterValueChanged (int, float)
{
    // A parameter change reported here only sets hasUnsavedChanges and does not call changed().
    hasUnsavedChanges = true;
}

void PluginGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    changed();

    // After any graph change, windows whose node has left the graph are closed, counting down so
    // that removals keep the remaining indexes valid.
    for (int i = pluginWindows.size(); --i >= 0;)
        if (! graph.getNodes().contains (pluginWindows.getUnchecked (i)->node.get()))
            pluginWindows.remove (i);
}

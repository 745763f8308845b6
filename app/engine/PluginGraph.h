#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "engine/PluginWindow.h"
#include "engine/SessionFile.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

class EngineHost;
class SessionDocument;
struct PluginStartSettings;

// True for the graph's own I/O processors and for the internal processors that belong to the
// strips (the loudness meter, the Kestle gain processor and, when asked, the soundboard). Such
// nodes survive clear(), are never saved as plug-ins and keep their editor windows.
bool isProcessorApplicationInternal (juce::AudioProcessor* processor, bool includeSampler);

// True for a processor the session file writes as a plug-in: a plug-in instance that is not
// application-internal (the soundboard and the voice processors included).
bool isWrittenToSessionFile (juce::AudioProcessor* processor);

// The graph's input or output node of the given kind, or null.
juce::AudioProcessorGraph::Node* findGraphIONode (const juce::AudioProcessorGraph&,
                                                  juce::AudioProcessorGraph::AudioGraphIOProcessor::IODeviceType);

// The session document: the one processor graph of the session, its editor windows, its file
// and the list of recent sessions. Everything here runs on the message thread.
class PluginGraph : public juce::FileBasedDocument,
                    public juce::AudioProcessorListener,
                    public juce::AudioProcessorParameter::Listener,
                    public juce::ChangeListener
{
public:
    // The host gives the settings, the main window's plug-ins and the colour mode; null runs the
    // engine alone (no settings, no crash file, no plug-in menu, light mode).
    explicit PluginGraph (juce::AudioPluginFormatManager&, EngineHost* host = nullptr);
    ~PluginGraph() override;

    // Resets the session to the graph's "Audio Input" and "Audio Output" nodes; they arrive on a
    // later turn of the message loop.
    void newDocument();

    // Creates the plug-in asynchronously and adds it as a node; onAdded gets the new node id.
    void addPlugin (const juce::PluginDescription&, juce::Point<double> position, std::function<void (int)> onAdded);

    // Closes every editor window and removes every node that is not application-internal.
    void clear();

    // The session file's tree of the running session, and its reading. A tree that is not a
    // complete, sound session fails with a message and leaves the running session untouched.
    std::unique_ptr<juce::XmlElement> createXml() const;
    juce::Result restoreFromXml (const juce::XmlElement&);

    // The slot claim rule of a session read: the id a slot that saved `savedId` binds to. Strips
    // and panels restoring their slots call it, so the restored plug-ins nobody claims can go.
    juce::uint32 claimRestoredNode (juce::uint32 savedId);

    // A plug-in node the last read could not create (unknown, blacklisted, failed or unreadable):
    // the session keeps the element it was read from, and every save writes it back unchanged while
    // a slot still names its id (until the user puts something else in that slot).
    // A node whose saved state could not be read starts with its defaults, and is saved as the
    // element it was read from until the user changes one of its parameters or its state.
    bool isKeptNode (juce::uint32 savedId) const { return keptFilters.count (savedId) != 0; }
    // The id a node added now takes: the graph's next one, or one past every kept element's id.
    juce::AudioProcessorGraph::NodeID idForNewNode() const;

    // The user's scanned plug-ins, the only hosted plug-ins a session file may load: this list
    // when set, else the host's main window's.
    const juce::KnownPluginList* knownPluginList = nullptr;
    const juce::KnownPluginList* getKnownPluginList() const;

    // closeAll false keeps the windows of application-internal nodes and records the others as closed.
    void closeAnyOpenPluginWindows (bool closeAll);

    // The open window of the node and type, or a new one; null when the node has no editor to show
    // or the mixer is not on screen yet (the window then opens, in front, once the mixer shows).
    PluginWindow* getOrCreateWindowFor (juce::AudioProcessorGraph::Node*, PluginWindow::Type);

    // Window requests waiting for the mixer to show, and how often they have looked at it so far.
    int getNumPendingWindowRequests() const noexcept { return pendingWindowRequests.size(); }
    int getNumWindowRequestChecks() const noexcept { return windowRequestChecks; }
    // How often plug-in changes reported off the message thread have been looked for so far.
    int getNumPluginChangeChecks() const noexcept { return pluginChangeChecks; }

    juce::AudioPluginFormatManager& getPluginFormatManager() noexcept { return pluginFormatManager; }

    juce::String getDocumentTitle() override;
    juce::Result loadDocument (const juce::File&) override;
    juce::Result saveDocument (const juce::File&) override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File&) override;

    // A parameter or the state of a plug-in the file writes changed: the session is changed. Called
    // on any thread; from another thread than the message thread it is noted and marked there.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    static constexpr const char* recentFilesKey = "recentFilterGraphFiles";
    static constexpr int maxRecentFiles = 10;

    juce::AudioProcessorGraph graph;
    // The application running the engine, or null; set at construction.
    EngineHost* const host;

private:
    juce::AudioPluginFormatManager& pluginFormatManager;

public:
    juce::OwnedArray<PluginWindow> pluginWindows;
    // The mixer showing this session, or null.
    SessionDocument* documentComponent = nullptr;
    // Filled while a session file is read: saved node id to the id the restored node received.
    std::map<juce::uint32, juce::uint32> nodeIdMap;
    // Filled while a session file is read: saved id of each restored plug-in to claimed or not.
    std::map<juce::uint32, bool> restoredNodesInUse;
    bool hasUnsavedChanges = false;
    // What the last session read could not restore as saved (the text of its one alert); empty
    // when everything came back.
    juce::String lastReadWarning;
    // The last session read was written by a newer version (its save drops what this one ignores).
    bool lastReadFromNewerVersion = false;

private:
    struct RestoredNode
    {
        juce::uint32 savedId, nodeId;
    };

    void removeUnclaimedRestoredNodes();

    // The session file loadDocument is reading, named in the read's alert.
    juce::File fileBeingRead;

    // The plug-ins the last read added (saved and actual id) and the ids slots bound since.
    std::vector<RestoredNode> restoredNodes;
    std::set<juce::uint32> claimedNodeIds;
    std::map<juce::uint32, std::unique_ptr<juce::XmlElement>> keptFilters;
    std::map<juce::uint32, std::unique_ptr<juce::XmlElement>> keptStates; // by the node's id
    void forgetKeptState (juce::AudioProcessor*);

    // The processors of the kept states (a node's own and the one it wraps), for changes reported on
    // other threads: the reporter marks its processor's entry (the pointer's lowest bit) without a lock
    // or an allocation, and the message thread forgets the marked nodes' states. Set after each read.
    static constexpr int maxKeptStateProcessors = 2 * SessionFile::maxNodes;
    std::array<std::atomic<std::uintptr_t>, maxKeptStateProcessors> keptStateProcessors {};
    std::array<juce::uint32, maxKeptStateProcessors> keptStateNodeIds {};
    std::atomic<int> numKeptStateProcessors { 0 };
    void followKeptStates();
    void markKeptStateChanged (juce::AudioProcessor*) noexcept;
    void forgetMarkedKeptStates();

    class PendingWindowRequest;
    class PluginChangeTimer;

    // Follows the parameters of a node the session file writes (its wrapped processor's too) from
    // the values they have now.
    void watchPluginChanges (juce::AudioProcessorGraph::Node&);
    // Marks the session changed when a followed plug-in's parameter values differ from the last
    // ones seen (a plug-in that re-announces its values, as on a restart, changes nothing).
    void checkPluginParameters();
    void markChangedByPlugin();

    void deferWindowRequest (juce::AudioProcessorGraph::Node*, PluginWindow::Type);
    void pluginCreated (std::unique_ptr<juce::AudioPluginInstance>, const juce::String& error,
                        juce::Point<double> position, const std::function<void (int)>& onAdded,
                        const PluginStartSettings&);

    juce::OwnedArray<PendingWindowRequest> pendingWindowRequests;
    int windowRequestChecks = 0;
    int pluginChangeChecks = 0;

    // Set by plug-in changes reported off the message thread (the audio thread among them).
    std::atomic<bool> parametersMovedElsewhere { false }, pluginStateChangedElsewhere { false };
    std::unique_ptr<PluginChangeTimer> pluginChangeTimer;
    // The parameter values last seen per followed node.
    std::map<juce::uint32, std::vector<float>> parameterSnapshots;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginGraph)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginGraph)
};

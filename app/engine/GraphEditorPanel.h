#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "base/DarkModeInternalListener.h"
#include "base/DevicesClients.h"
#include "engine/PluginWindow.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class StripRecorder;
class InternalPlugin;
class PluginGraph;

// One entry of a chain's input or output list: a graph node and one of its channels. The lists
// are read in pairs (left, right); a list of one entry is mono.
struct nodeData
{
    juce::uint32 nodeId = 0;
    juce::int32 channel = -1;
    // Output list: fed after the user's plug-ins, before the Kestle gain processor. Input list:
    // marked when this entry feeds a direct output straight (no user plug-in in the chain).
    bool isDirectOut = false;
    // A one-entry output list fed from the chain's channel 1 instead of 0.
    bool useRightChannel = false;
    // Pairs direct outputs with the input entries that feed them straight; -1 none.
    juce::int32 directOutLink = -1;
};

// One plug-in chain: seven slots whose nodes, in slot order, form a serial chain inside the session
// graph. Slot 0 and 6 stand for the graph's "Audio Input" and "Audio Output", two slots hold the
// panel's own processors (Kestle gain, and the loudness meter on monitor panels), the rest take the
// user's plug-ins. The panel computes its chain's connections from its input and output lists and
// appends them to one list shared by all panels, which the mixer document applies in one step.
class GraphEditorPanel : public juce::Component,
                         public juce::DragAndDropContainer
{
public:
    enum PanelType : int
    {
        mainPanel = 1,
        monitorPanel = 2,
        inputPanel = 3,
        applicationPanel = 4,
        samplerPanel = 5
    };

    enum InternalPluginType : int
    {
        kestleGainPlugin = 0,
        lufsMeterPlugin = 1
    };

    static constexpr int numSlots = 7;

    class CustomButton;
    class PluginComponent;

    // The last argument has no effect.
    GraphEditorPanel (juce::String& name, PanelType panelType, PluginGraph* graph, bool withLufsMeter, bool);
    ~GraphEditorPanel() override;

    void resized() override;

    // The soundboard strip puts its processor into the soundboard slot. One that arrives when the
    // slot already holds a soundboard, or a kept one, leaves the graph again.
    void createInternalSamplerPlugin();
    // A session read gives the soundboard slot the soundboard its strip names (the claimed id), else
    // keeps that id when the read could not create the node (no other soundboard is made, so the
    // kept element is written back as read), else one the session holds unnamed, else a new one.
    void restoreSoundboard (juce::uint32 claimedId, bool bypass);

    void addInputNode (nodeData& entry);
    void addPluginPanelOutputNode (nodeData& entry);

    // Binds slots 0 and 6 to the graph's I/O nodes and appends this chain's connections to `connections`.
    void updateComponents();

    // Creates the plug-in at once and binds it to the slot; a failure changes nothing.
    void createPlugin (juce::PluginDescription& description, unsigned int slot);

    void setInternalPluginParameterDiscrete (int parameterIndex, bool value, int slot);
    void setInternalPluginParameterContinuous (int parameterIndex, float value, int slot, bool notify);
    // The Kestle gain processor's pan, -1 (left) to 1 (right): the parameter keeps the position in its own
    // range (-100 to 100) and its notification hands the processor the position itself.
    void setKestlePan (float position);
    void setAudioRecorder (StripRecorder* recorder, eDevicesClients client);
    void setPluginTitleHeader (juce::String header);
    InternalPlugin* getMainInternalPlugin (InternalPluginType type);
    // Bypass of slot position + 1 (positions 0 to 5).
    void setPluginComponentBypassState (unsigned int position, bool bypassed);

    juce::AudioProcessorGraph::Node* getMainAudioInputNode();
    juce::AudioProcessorGraph::Node* getMainAudioOutputNode();
    // The node of the highest occupied slot among 5 down to 1.
    juce::AudioProcessorGraph::Node* getLastPluginNode();

    // Removes every plug-in of slots 0 to 5 that is not the strip's own; the arguments have no effect.
    void removeAllPlugins (bool, bool);
    // Slots holding a node that is not one of the system's own processors.
    int getNumExternalPlugins();

    // The owner's scale, 1 when the owner gave none.
    float getScaleOrDefault() const;

    // Owner callbacks, each empty until set.
    std::function<void (int)> pluginCountChanged;
    std::function<void (juce::PopupMenu&, juce::Array<juce::PluginDescription>&, int& lastItemId, juce::String& currentIdentifier)>
        addItemsBeforeKnownPlugins;
    std::function<void (juce::PopupMenu&)> addItemsAfterKnownPlugins;
    std::function<void (juce::PopupMenu&)> addMonitorItemsAfterKnownPlugins;
    std::function<void()> refreshConnections;
    std::function<void()> clearConnections;
    std::function<void (GraphEditorPanel*)> updateMute;
    std::function<float()> getScale;
    // The soundboard's editor, made at launch; the soundboard strip shows it.
    std::unique_ptr<juce::AudioProcessorEditor> samplerEditor;

    // The connections all panels want; the mixer document empties it, lets every panel append and applies it.
    static std::vector<juce::AudioProcessorGraph::Connection> connections;
    // False: opening an editor from a slot first closes the other editor windows.
    static bool multiplePluginWindows;

    PluginGraph* graph = nullptr;
    std::array<std::unique_ptr<PluginComponent>, numSlots> slots;
    PanelType panelType;
    int kestleSlot = 5;
    int lufsSlot = 4;
    int samplerSlot = 1;
    int firstRowSlot = 2;
    bool withLufsMeter = false;
    juce::AudioProcessorGraph::Node* audioInputNode = nullptr;
    juce::AudioProcessorGraph::Node* audioOutputNode = nullptr;
    std::vector<nodeData> inputNodes;
    std::vector<nodeData> outputNodes;
    // Kept for the owning strip, never read here.
    int numChannels = -1;
    int channelFormat = -2;
    juce::Rectangle<int> slotBounds { 0, 0, 70, 19 };

    // The node a slot holds, or null.
    juce::AudioProcessorGraph::Node* getSlotNode (int slot) const;

private:
    void addAudioPass (std::vector<juce::AudioProcessorGraph::Connection>& chain, int prev, int s, int c, int srcCh, bool anyPluginSlot);
    std::pair<juce::AudioProcessorGraph::NodeID, int> getDirectOutSource (const nodeData& used, int c,
                                                                          juce::AudioProcessorGraph::NodeID src, int channel);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphEditorPanel)
};

//==============================================================================
// A slot button: its image stretched to its bounds; dragging it out of the slot and letting go
// removes the slot's plug-in.
class GraphEditorPanel::CustomButton : public juce::DrawableButton
{
public:
    CustomButton (const juce::String& buttonName, PluginComponent* owner);
    ~CustomButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    // A click goes to the listeners without the framework's modifier handling.
    void clicked (const juce::ModifierKeys&) override {}

    PluginComponent* owner;
    bool isBypassed = false;
    bool isOccupied = false;
    juce::Point<float> mouseDownPosition;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomButton)
};

//==============================================================================
// One slot of a chain: binds a graph node to a place in the chain and shows three buttons: on/off
// (bypass), select (opens or closes the editor) and an arrow for the plug-in menu.
class GraphEditorPanel::PluginComponent : public juce::Component,
                                          public juce::AudioProcessorParameter::Listener,
                                          public juce::Button::Listener,
                                          public DarkModeInternalListener
{
public:
    static constexpr const char* noPluginName = "No Plug-in";

    PluginComponent (GraphEditorPanel& panel, unsigned int slotIndex, juce::String& name);
    ~PluginComponent() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void darkModeInternalChanged (bool isDark) override;

    // Binds a node (0 = none); a plug-in the slot held before leaves the graph. The flag has no effect.
    void setNodeId (juce::uint32 newNodeId, bool = false);
    // A plug-in the session names for the slot but that is not loaded (PluginGraph::isKeptNode): its
    // saved id and bypass, written back by every save until the user puts a plug-in in the slot.
    struct KeptPlugin
    {
        juce::uint32 nodeId = 0;
        bool bypass = false;
    };
    KeptPlugin kept;
    // What a save writes for the slot: the bound node and its bypass, else the kept ones (id 0: none).
    juce::uint32 savedNodeId() const;
    bool savedBypassState();
    // Tooltip and images only; the graph is not touched.
    void setOccupied (bool occupied);
    void setBypassed (bool bypassed);
    bool getBypassState();
    void getPluginName();
    // Always a normal editor window, whatever the argument.
    void showPluginWindow (PluginWindow::Type = PluginWindow::Type::normal);
    void showPluginMenuAndInstantiateAPlugin();
    // The flag has no effect.
    void removePlugIn (bool = false);
    void setPluginTitleHeader (juce::String header);

    // Fills `menu`; false when the host has no main window to build it from.
    bool buildPluginMenu();
    // What a plug-in menu result does (0: dismissed).
    void pluginMenuItemChosen (int result);
    // A button was dragged out of the slot and released.
    void pluginDraggedOut();

    // "-" + hash of the file or identifier + "-" + unique id, both in hex: the tail of the
    // framework's plug-in identifier, enough to tick the matching menu item.
    static juce::String getIdentifierSuffix (const juce::PluginDescription&);

    class StaticImagesHolder;

    GraphEditorPanel& panel;
    PluginGraph& graph;
    juce::uint32 nodeId = 0;
    std::unique_ptr<juce::PopupMenu> menu;
    std::unique_ptr<CustomButton> selectButton;
    std::unique_ptr<CustomButton> onOffButton;
    std::unique_ptr<CustomButton> arrowButton;
    int slotIndex;
    juce::LookAndFeel* lookAndFeel;
    juce::String pluginName { noPluginName };
    juce::String pluginIdentifier;
    juce::String titleHeader;
    juce::Rectangle<int> onOffBounds { 0, 0, 17, 19 };
    juce::Rectangle<int> selectBounds { 16, 0, 37, 19 };
    juce::Rectangle<int> arrowBounds { 52, 0, 17, 19 };

private:
    juce::AudioProcessorGraph::Node* getNode() const;
    void pluginAdded (int newNodeId);
    // Runs the work once the slot has been painted on its window (at once when it is not showing).
    void runAfterNextPaint (std::function<void()> work);
    void runWorkAfterPaint();
    std::vector<std::function<void()>> afterPaint;
    void notifyPanelOfChange();
    void detachAndRemoveNode (juce::uint32 id);
    bool isDarkModeOn() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginComponent)
};

//==============================================================================
// The slot button images, shared by every slot of every panel and made once from the embedded art.
class GraphEditorPanel::PluginComponent::StaticImagesHolder : private juce::DeletedAtShutdown
{
public:
    enum class State { empty, active, bypassed };
    enum class Kind { hostedPlugin, voiceTressel, voiceLumace };
    enum class ButtonKind { onOff, select, arrow };

    static StaticImagesHolder& get();

    // Never null for a valid combination; the empty state has one kind.
    const juce::Drawable* getImage (bool dark, State, Kind, ButtonKind) const;

    static juce::String getResourceName (bool dark, State, Kind, ButtonKind);

private:
    StaticImagesHolder();
    ~StaticImagesHolder() override;

    std::map<juce::String, std::unique_ptr<juce::Drawable>> images;

    JUCE_DECLARE_NON_COPYABLE (StaticImagesHolder)
};

/*
 * Saves a mixer strip's state into a session XML element and restores it from one. getTrackChunk
 * writes faders, toggles, layout, colour, view, direct out and loudness settings, the meter window
 * placement, and the node id and bypass of each used plugin slot 1 to 5. setTrackChunk reads these
 * back: faders report their changes asynchronously and mutes are set silently. Slot ids are
 * claimed from the plugin graph and bound unless the slot holds one of the panel's own processors,
 * and the loudness part goes through setLoudnessChunk. emptyPluginSlots unbinds the same slots
 * without removing nodes from the graph.
 */
#include "tracks/Track.h"

#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "engine/PluginWindow.h"
#include "engine/SessionFile.h"
#include "loudness/LUFSProcessor.h"
#include "base/Commands.h"
#include "mixer/GraphDocumentComponent.h"
#include "remote/OscComponent.h"

#include <cmath>

using LufsApplication::LUFSProcessor;

namespace
{
// Plugin slots 1 to 5 are stored under attribute indices 0 to 4; slot 0 is not stored.
constexpr int numSlotAttributes = 5;
// The window type whose property names hold the loudness meter window's placement.
constexpr auto meterWindow = PluginWindow::Type::normal;
// The meter-kind box's default: short-term loudness.
constexpr int defaultMeterKind = 8;

// The fader attributes in the faders' own units; text that is no number reads as 0.
float readFader (const juce::XmlElement& e, const char* name)
{
    const auto value = (float) e.getDoubleAttribute (name, 0.0);
    return std::isnan (value) ? 0.0f : value;
}

bool isPlatform (int value)
{
    // True only for values that are keys of the platform table.
    return LUFSProcessor::platformDataMap.count ((LUFSProcessor::lufsPlatform) value) != 0;
}

bool isSoundboardSlot (const GraphEditorPanel& panel, int slot)
{
    // Only sampler panels have a soundboard slot.
    return panel.panelType == GraphEditorPanel::samplerPanel && slot == panel.samplerSlot;
}

// The panel's own processors (gain, loudness meter, soundboard) hold their slots for good.
bool holdsOwnProcessor (const GraphEditorPanel& panel, int slot)
{
    // The loudness slot counts only on panels built with a loudness meter.
    return slot == panel.kestleSlot || (panel.withLufsMeter && slot == panel.lufsSlot) || isSoundboardSlot (panel, slot);
}

// Property names in the order x, y, width, height, open.
const juce::String windowProperties[] = { PluginWindow::getLastXProp (meterWindow), PluginWindow::getLastYProp (meterWindow),
                                          PluginWindow::getWindowWidthProp (meterWindow), PluginWindow::getWindowHeightProp (meterWindow),
                                          PluginWindow::getOpenProp (meterWindow) };
} // namespace

// A null element writes nothing. Toggles are stored as 1 or 0, which getBoolAttribute reads back.
void Track::getTrackChunk (juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    auto& e = *element;
    e.setAttribute ("index", trackIndex);
    e.setAttribute ("trackName", trackNameLabel.getText());
    e.setAttribute ("volume", outputVolume.getValue());
    e.setAttribute ("pan", trackPan.getValue());
    e.setAttribute ("stream1Volume", stream1Volume.getValue());
    e.setAttribute ("stream2Volume", stream2Volume.getValue());
    // -1 marks a strip with no plugin panel.
    e.setAttribute ("stemFormat", pluginPanel != nullptr ? pluginPanel->numChannels : -1);
    e.setAttribute ("recordArm", recordArm.getToggleState() ? 1 : 0);
    e.setAttribute ("isVisible", trackIsVisible ? 1 : 0);
    e.setAttribute ("positionX", trackX);
    e.setAttribute ("mute", globalMute.getToggleState() ? 1 : 0);
    e.setAttribute ("monitor1Mute", muteMonitorA.getToggleState() ? 1 : 0);
    e.setAttribute ("monitor2Mute", muteMonitorB.getToggleState() ? 1 : 0);
    e.setAttribute ("monitor3Mute", muteMonitorC.getToggleState() ? 1 : 0);
    e.setAttribute ("link", streamVolumesLink.getToggleState() ? 1 : 0);
    // ARGB is stored as a signed int, so opaque colours come out negative: 0xff000000 becomes
    // -16777216.
    e.setAttribute ("color", (int) trackColour.getARGB());
    e.setAttribute ("view", viewState);
    e.setAttribute ("direct", directOutButton.getToggleState() ? 1 : 0);

    if (lufsMeterTextComponent != nullptr)
    {
        e.setAttribute ("lufsSingleText", meterDropDown.getSelectedId());
        if (auto* lufs = getLufsInternalPlugProcessor())
        {
            e.setAttribute ("lufsPlatform", getLufsPlatform());
            e.setAttribute ("lufsMeterIsOn", lufs->lufsMeterIsOn.load() ? 1 : 0);
            e.setAttribute ("peakMeterIsOn", lufs->peakMeterIsOn.load() ? 1 : 0);
        }

        auto* node = getLufsNode();
        // Placement is saved only when the loudness node holds a plugin instance and its open
        // property has been set.
        if (node != nullptr && dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor()) != nullptr
            && node->properties.contains (PluginWindow::getOpenProp (meterWindow)))
            for (const auto& name : windowProperties)
                e.setAttribute (name, node->properties[name].toString());
    }

    if (pluginPanel == nullptr)
        return;

    for (int i = 0; i < numSlotAttributes; ++i)
    {
        // Slots with no saved node id write no attributes, and these read back as 0.
        auto& slot = *pluginPanel->slots[(size_t) i + 1];
        if (slot.savedNodeId() == 0)
            continue;
        e.setAttribute (SessionFile::stripSlotAttributeName ("pluginUid", i), (int) slot.savedNodeId());
        e.setAttribute (SessionFile::stripSlotAttributeName ("pluginBypass", i), slot.savedBypassState() ? 1 : 0);
    }
}

// Restores what getTrackChunk wrote. A null element changes nothing; a missing mute attribute
// means muted, and a missing isVisible means hidden.
void Track::setTrackChunk (juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    const auto& e = *element;

    // The faders report their change later, through the document's slider listener, as a user move would.
    outputVolume.setValue (readFader (e, "volume"), juce::sendNotificationAsync);
    trackPan.setValue (readFader (e, "pan"), juce::sendNotificationAsync);
    stream1Volume.setValue (readFader (e, "stream1Volume"), juce::sendNotificationAsync);
    stream2Volume.setValue (readFader (e, "stream2Volume"), juce::sendNotificationAsync);
    // The sends stand where the element put them: their later change reports move no linked send.
    lastStream1Volume = stream1Volume.getValue();
    lastStream2Volume = stream2Volume.getValue();

    // The re-wiring after the load applies the mutes to the gain processor.
    globalMute.setToggleState (e.getBoolAttribute ("mute", true), juce::dontSendNotification);
    muteMonitorA.setToggleState (e.getBoolAttribute ("monitor1Mute", true), juce::dontSendNotification);
    muteMonitorB.setToggleState (e.getBoolAttribute ("monitor2Mute", true), juce::dontSendNotification);
    muteMonitorC.setToggleState (e.getBoolAttribute ("monitor3Mute", true), juce::dontSendNotification);

    if (pluginPanel != nullptr)
    {
        auto& panel = *pluginPanel;
        // All five ids are claimed before any slot is rebound; a missing or non-positive id is
        // passed as 0.
        std::array<juce::uint32, numSlotAttributes> uids {};
        std::array<bool, numSlotAttributes> bypass {};
        for (int i = 0; i < numSlotAttributes; ++i)
        {
            const auto saved = e.getIntAttribute (SessionFile::stripSlotAttributeName ("pluginUid", i));
            uids[(size_t) i] = pluginGraph.claimRestoredNode (saved > 0 ? (juce::uint32) saved : 0u);
            bypass[(size_t) i] = e.getBoolAttribute (SessionFile::stripSlotAttributeName ("pluginBypass", i));
        }

        for (int i = 0; i < numSlotAttributes; ++i)
        {
            const auto s = i + 1;
            // The soundboard is restored through the panel, even when the id is 0.
            if (isSoundboardSlot (panel, s))
            {
                panel.restoreSoundboard (uids[(size_t) i], bypass[(size_t) i]);
                continue;
            }
            // The panel's own processors stay in their slots; the stored id only decides their bypass.
            const bool ownProcessor = holdsOwnProcessor (panel, s);
            auto& slot = *panel.slots[(size_t) s];
            if (! ownProcessor && slot.nodeId != 0)
                slot.setNodeId (0); // unbound only: the node stays in the graph
            // Cleared on every non-soundboard slot, so a previous kept entry does not survive the
            // load.
            slot.kept = {};

            const auto uid = uids[(size_t) i];
            auto* node = uid != 0 ? pluginGraph.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (uid)) : nullptr;
            // A free slot whose id has no node in the graph, but which the graph keeps, remembers
            // the id and its bypass.
            if (! ownProcessor && node == nullptr && pluginGraph.isKeptNode (uid))
                slot.kept = { uid, bypass[(size_t) i] };
            // Without a live processor the slot stays unbound and its bypass is not set.
            if (node == nullptr || node->getProcessor() == nullptr)
                continue;
            if (! ownProcessor)
                slot.setNodeId (uid);
            // Bypass is set by attribute index i, one below the slot index s.
            panel.setPluginComponentBypassState ((unsigned int) i, bypass[(size_t) i]);
        }

        // The callback is optional.
        if (panel.pluginCountChanged)
            panel.pluginCountChanged (panel.getNumExternalPlugins());
    }

    recordArm.setToggleState (e.getBoolAttribute ("recordArm", false), juce::dontSendNotification);
    updateRecordArm();

    trackIsVisible = e.getBoolAttribute ("isVisible", false);
    setVisible (trackIsVisible);
    // The document's layout places the strip.
    trackX = e.getIntAttribute ("positionX", 0);

    trackNameLabel.setText (e.getStringAttribute ("trackName"), juce::dontSendNotification);
    // Reports the restored name over OSC when that component exists.
    if (graphDocument.oscComponent != nullptr)
    {
        const auto id = trackNameLabel.getComponentID();
        graphDocument.oscComponent->sendOsc (Commands::getCommandIdFromComponentId (id), id, false);
    }

    streamVolumesLink.setToggleState (e.getBoolAttribute ("link", true), juce::dontSendNotification);

    // The stored signed value is cast back, e.g. -16777216 gives 0xff000000, which is also the
    // default.
    trackColour = juce::Colour ((juce::uint32) e.getIntAttribute ("color", (int) 0xff000000));
    updateTrackLabelTextColour();

    viewState = e.getIntAttribute ("view", 0);
    // Only view 1 shows the button as on.
    viewStateButton.setToggleState (viewState == 1, juce::dontSendNotification);

    directOutButton.setToggleState (e.getBoolAttribute ("direct", false), juce::dontSendNotification);
    // A driver is created only when the saved toggle is on.
    if (directOutButton.getToggleState())
        createAndAssignDriverForDirectOut();

    if (lufsMeterTextComponent != nullptr)
        setLoudnessChunk (e);

    resized();
}

// Clears slots 1 to 5. The soundboard is restored empty, kept entries are dropped, and slots not
// holding the panel's own processors are unbound.
void Track::emptyPluginSlots()
{
    if (pluginPanel == nullptr)
        return;

    auto& panel = *pluginPanel;
    for (int s = 1; s <= numSlotAttributes; ++s)
    {
        if (isSoundboardSlot (panel, s))
        {
            panel.restoreSoundboard (0, false);
            continue;
        }
        panel.slots[(size_t) s]->kept = {};
        if (! holdsOwnProcessor (panel, s) && panel.slots[(size_t) s]->nodeId != 0)
            panel.slots[(size_t) s]->setNodeId (0); // unbound only: the node stays in the graph
    }

    if (panel.pluginCountChanged)
        panel.pluginCountChanged (panel.getNumExternalPlugins());
}

// Applies the loudness part: meter kind, both switches, the EBU R128 reset, the platform and the
// meter window.
void Track::setLoudnessChunk (const juce::XmlElement& e)
{
    auto* lufs = getLufsInternalPlugProcessor();

    auto kind = e.getIntAttribute ("lufsSingleText", defaultMeterKind);
    if (lufs != nullptr)
    {
        // Kinds 8 to 13 turn loudness metering on, 20 turns peak metering on, and 16 turns both
        // off.
        if (kind >= 8 && kind <= 13)
        {
            setLufsSwitch (*lufs, lufs->lufsMeterIsOn, true);
        }
        else if (kind == 20)
        {
            setLufsSwitch (*lufs, lufs->peakMeterIsOn, true);
        }
        else if (kind == 16)
        {
            setLufsSwitch (*lufs, lufs->lufsMeterIsOn, false);
            setLufsSwitch (*lufs, lufs->peakMeterIsOn, false);
        }
    }
    // After both meters are switched off, kind 16 is shown as 20.
    if (kind == 16)
        kind = 20;
    // Synchronous, so the box's handlers run now, before the saved switch states below are
    // applied.
    meterDropDown.setSelectedId (kind, juce::sendNotificationSync);

    if (lufs == nullptr)
        return;

    // Numbers only: "true" reads as off.
    setLufsSwitch (*lufs, lufs->lufsMeterIsOn, e.getIntAttribute ("lufsMeterIsOn", 0) != 0);
    // Peak metering defaults to on and loudness metering to off.
    setLufsSwitch (*lufs, lufs->peakMeterIsOn, e.getIntAttribute ("peakMeterIsOn", 1) != 0);
    lufs->resetEBUR128();

    // A platform the table does not have leaves the one in force.
    if (const auto platform = e.getIntAttribute ("lufsPlatform", LUFSProcessor::spotify); isPlatform (platform))
        setLufsPlatform ((LUFSProcessor::lufsPlatform) platform);

    auto* node = getLufsNode();
    const auto open = PluginWindow::getOpenProp (meterWindow);
    // Placement is restored only for a plugin-instance node and an element that has the open
    // attribute.
    if (node == nullptr || dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor()) == nullptr || ! e.hasAttribute (open))
        return;

    // Placed like the session's other windows: the corner on the screen, no larger than the screen.
    const auto screen = SessionFile::getScreenArea();
    auto& properties = node->properties;
    // Bounds are the screen's first and last columns. The fallback is 0 pulled into them by
    // jlimit, e.g. a screen starting at x 1920 gives 1920.
    properties.set (PluginWindow::getLastXProp (meterWindow),
                    SessionFile::readClampedInteger (e, PluginWindow::getLastXProp (meterWindow), screen.getX(), screen.getRight() - 1,
                                                     juce::jlimit (screen.getX(), screen.getRight() - 1, 0)));
    properties.set (PluginWindow::getLastYProp (meterWindow),
                    SessionFile::readClampedInteger (e, PluginWindow::getLastYProp (meterWindow), screen.getY(), screen.getBottom() - 1,
                                                     juce::jlimit (screen.getY(), screen.getBottom() - 1, 0)));
    // Width and height are bounded by 0 and the screen's size.
    properties.set (PluginWindow::getWindowWidthProp (meterWindow),
                    SessionFile::readClampedInteger (e, PluginWindow::getWindowWidthProp (meterWindow), 0, screen.getWidth()));
    properties.set (PluginWindow::getWindowHeightProp (meterWindow),
                    SessionFile::readClampedInteger (e, PluginWindow::getWindowHeightProp (meterWindow), 0, screen.getHeight()));
    // Any non-zero value is stored as 1.
    properties.set (open, e.getIntAttribute (open, 0) != 0 ? 1 : 0);

    // An open window is brought to the front and wired to the editor, with the strip's name and id
    // passed to the text component.
    if ((int) properties[open] != 0)
    {
        if (auto* window = pluginGraph.getOrCreateWindowFor (node, meterWindow))
        {
            window->toFront (true);
            setLufsProcessorEditor();
            updateMeterIsOn (false);
            lufsMeterTextComponent->setTrackName (trackNameLabel.getText());
            lufsMeterTextComponent->setTrackID (trackIdText);
        }
        return;
    }

    // With the window closed, the views target follows the processor's max integrated parameter.
    setViewsTarget (lufs->maxIntegratedParameter->get(), false);
}

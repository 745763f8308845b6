/*
 * Links a strip to the loudness-meter processor in its plug-in panel. The node comes from the
 * panel's loudness slot in the graph, and its LUFSProcessor is unwrapped from the InternalPlugin
 * holding it. setLufsProcessor points the strip's meter views at that processor and installs a
 * callback, so each window the processor opens is wired back through setLufsProcessorEditor. That
 * method gives the editor callbacks for targets, closing, channel names and the platform echo to
 * remote controllers, each guarded by a SafePointer to the strip. updateMeterIsOn pushes the
 * panel's channel count into the processor and the window, and getChannelNames supplies the labels
 * of the two shown channels.
 */
#include "tracks/Track.h"

#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "engine/PluginWindow.h"
#include "loudness/LUFSProcessorEditor.h"
#include "base/Commands.h"
#include "mixer/GraphDocumentComponent.h"
#include "remote/OscComponent.h"

using LufsApplication::LufsMeterComponent;
using LufsApplication::LUFSProcessor;
using LufsApplication::LUFSProcessorEditor;

namespace
{
struct ChannelName
{
    const char* name;
    const char* shortName;
};

// Indexed by channel position, 0 to 15; the order is the one getChannelNames relies on (0 left, 1
// right, 2 centre).
constexpr ChannelName channelNames[] = {
    { "Left", "L" },
    { "Right", "R" },
    { "Center", "C" },
    { "Left Surround", "Ls" },
    { "Right Surround", "Rs" },
    { "Low Frequency Effects", "LFE" },
    { "Left Wide", "Lw" },
    { "Right Wide", "Rw" },
    { "Left Rear Surround", "Lrs" },
    { "Right Rear Surround", "Rrs" },
    { "Left Top Front", "Ltf" },
    { "Right Top Front", "Rtf" },
    { "Left Top Middle", "Ltm" },
    { "Right Top Middle", "Rtm" },
    { "Left Top Rear", "Ltr" },
    { "Right Top Rear", "Rtr" },
};

// A new channel count reaches the measurement only through a reset.
void setMeasuredChannels (LUFSProcessor& processor, int numChannels)
{
    // exchange returns the old count, so the measurement is reset only on a change: going from 2
    // to 1 resets, while 2 to 2 keeps the running measurement.
    if (processor.numChannels.exchange (numChannels) != numChannels)
        processor.resetEBUR128();
}

juce::String stripLetter (int index)
{
    // Index 0 gives "A" and 2 gives "C", making names such as "inputC_LufsPlatform".
    return juce::String::charToString ((juce::juce_wchar) ('A' + index));
}
} // namespace

juce::String Track::getChannelName (int position, bool shortName)
{
    // The routing's positions are not bounded by the table.
    if (! juce::isPositiveAndBelow (position, (int) std::size (channelNames)))
        return {};
    const auto& entry = channelNames[position];
    return shortName ? entry.shortName : entry.name;
}

//==============================================================================
juce::AudioProcessorGraph::Node* Track::getLufsNode() const
{
    // Without a panel, or with a slot index outside 0 to numSlots - 1, there is no node.
    if (pluginPanel == nullptr || ! juce::isPositiveAndBelow (pluginPanel->lufsSlot, GraphEditorPanel::numSlots))
        return nullptr;
    // A node id of 0 stands for an empty slot and gives null without asking the graph.
    const auto id = pluginPanel->slots[(size_t) pluginPanel->lufsSlot]->nodeId;
    return id != 0 ? pluginGraph.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (id)) : nullptr;
}

LUFSProcessor* Track::getLufsInternalPlugProcessor() const
{
    auto* node = getLufsNode();
    // Both casts must succeed, so any other processor in the slot gives null.
    auto* internal = node != nullptr ? dynamic_cast<InternalPlugin*> (node->getProcessor()) : nullptr;
    return internal != nullptr ? dynamic_cast<LUFSProcessor*> (internal->getInnerProcessor()) : nullptr;
}

bool Track::getPeakMeterIsOn() const
{
    auto* lufs = getLufsInternalPlugProcessor();
    return lufs != nullptr && lufs->peakMeterIsOn.load();
}

bool Track::getLufsMeterIsOn() const
{
    auto* lufs = getLufsInternalPlugProcessor();
    return lufs != nullptr && lufs->lufsMeterIsOn.load();
}

void Track::setLufsPlatform (LUFSProcessor::lufsPlatform platform)
{
    if (auto* lufs = getLufsInternalPlugProcessor())
        lufs->setPlatform (platform);
}

int Track::getLufsPlatform() const
{
    auto* lufs = getLufsInternalPlugProcessor();
    // The platform parameter's current choice, as an int.
    return lufs != nullptr ? lufs->platformParameter->get() : -1;
}

void Track::setLufsSwitch (LUFSProcessor& lufs, std::atomic<bool>& flag, bool on)
{
    // Used as a plain store: the listeners are told even when the value did not change.
    flag.exchange (on);
    lufs.callListeners (&LufsApplication::LufsMeterEnablementsListener::lufsMeterEnablementsChanged);
}

void Track::setLufsReset()
{
    if (auto* lufs = getLufsInternalPlugProcessor())
        lufs->resetEBUR128();
}

std::array<LufsMeterComponent*, 5> Track::linkedLufsViews() const
{
    // The views that take the processor and the editor; the tick-marks view is not among them.
    return { lufsMeterL.get(), lufsMeterR.get(), lufsMeterPeakComponentL.get(), lufsMeterPeakComponentR.get(),
             lufsMeterTextComponent.get() };
}

void Track::setViewsTarget (float value, bool truePeakLimit)
{
    // The tick-marks view is included here, so it also gets the new target even though it is not
    // linked to the processor.
    for (auto* view : { lufsMeterL.get(), lufsMeterR.get(), lufsMeterPeakComponentL.get(), lufsMeterPeakComponentR.get(),
                        lufsMeterTextComponent.get(), lufsMeterTickMarksComponent.get() })
    {
        if (view == nullptr)
            continue;
        (truePeakLimit ? view->maxTruePeak : view->maxIntegrated) = value;
        // Views with a processor also write the processor's parameter; the value lands in each
        // view's own field either way.
        if (view->processor != nullptr)
            LUFSProcessor::assignParameter (truePeakLimit ? *view->processor->maxTruePeakParameter
                                                          : *view->processor->maxIntegratedParameter,
                                            value);
        // resized is called so the view lays itself out again for the new target before it
        // repaints.
        view->resized();
        view->repaint();
    }
}

//==============================================================================
void Track::setLufsProcessor()
{
    auto* lufs = getLufsInternalPlugProcessor();
    // With no processor, every view gets null and is detached.
    for (auto* view : linkedLufsViews())
        if (view != nullptr)
            view->setProcessor (lufs);

    if (lufs == nullptr)
        return;

    // Posted by the processor: the strip may be gone by then.
    lufs->onEditorCreated = [strip = juce::Component::SafePointer<Track> (this)]
    {
        if (strip == nullptr)
            return;
        // The editor is linked first, so updateMeterIsOn below sees the window through
        // lufsMeterL->editor.
        strip->setLufsProcessorEditor();
        if (auto* text = strip->lufsMeterTextComponent.get())
        {
            text->setTrackName (strip->trackNameLabel.getText());
            text->setTrackID (strip->trackIdText);
        }
        strip->updateMeterIsOn (false);
    };
}

void Track::setLufsProcessorEditor()
{
    // The open window's editor, found through the session's windows: the wrapper's own editor
    // record is not cleared when the wrapped processor's editor goes.
    LUFSProcessorEditor* editor = nullptr;
    // Only normal-type windows of this node count; if several match, the last one found wins.
    if (auto* node = getLufsNode())
        for (auto* window : pluginGraph.pluginWindows)
            if (window->node.get() == node && window->type == PluginWindow::Type::normal)
                editor = dynamic_cast<LUFSProcessorEditor*> (window->getContentComponent());

    if (editor != nullptr)
    {
        // The window may outlive the strip.
        const juce::Component::SafePointer<Track> strip (this);

        // The application's key commands come with its command manager; until then the window keeps its keys.
        editor->onKeyPressed = [] (const juce::KeyPress&) { return false; };
        editor->onMaxIntegratedChanged = [strip] (float v)
        {
            if (strip != nullptr)
                strip->setViewsTarget (v, false);
        };
        editor->onMaxTruePeakChanged = [strip] (float v)
        {
            if (strip != nullptr)
                strip->setViewsTarget (v, true);
        };
        editor->onWindowClosing = [strip]
        {
            if (strip == nullptr)
                return;
            // Closing clears the views' editor pointers before the channel update, so that update
            // skips the closing window.
            for (auto* view : strip->linkedLufsViews())
                if (view != nullptr)
                    view->editor = nullptr;
            strip->updateMeterIsOn (false);
        };
        editor->onChannelNamesRequested = [strip] (juce::StringArray& names, juce::StringArray& shortNames)
        {
            if (strip != nullptr)
                strip->getChannelNames (names, shortNames);
        };
        editor->onPlatformChanged = [strip] (int)
        {
            if (strip == nullptr || strip->graphDocument.oscComponent == nullptr)
                return;
            // Any strip that is not an input is named as a monitor; the command id comes from that
            // component id.
            const auto name = juce::String (strip->trackType == eTrackTypeInput ? "input" : "monitor") + stripLetter (strip->trackIndex)
                              + "_LufsPlatform";
            strip->graphDocument.oscComponent->sendOsc (Commands::getCommandIdFromComponentId (name), name, false);
        };
        // The section view gets its editor pointer back as well.
        if (editor->sectionView != nullptr)
            editor->sectionView->editor = editor;
    }

    // With no window open this sets every view's editor to null.
    for (auto* view : linkedLufsViews())
        if (view != nullptr)
            view->editor = editor;
}

void Track::showLufsPluginWindow()
{
    if (auto* node = getLufsNode())
    {
        // The window is titled with the strip's id and raised.
        if (auto* window = pluginGraph.getOrCreateWindowFor (node, PluginWindow::Type::normal))
        {
            window->setName (trackIdText);
            window->toFront (true);
        }
    }

    if (lufsMeterTextComponent != nullptr)
        meterDropDown.setSelectedId ((int) lufsMeterTextComponent->meterKind, juce::dontSendNotification);

    // Run after the window exists, so the new editor is found and linked.
    setLufsProcessorEditor();

    if (lufsMeterTextComponent != nullptr)
    {
        lufsMeterTextComponent->setTrackName (trackNameLabel.getText());
        lufsMeterTextComponent->setTrackID (trackIdText);
    }
}

void Track::updateMeterIsOn (bool)
{
    if (lufsMeterL == nullptr)
        return;

    const auto layout = pluginPanel != nullptr ? pluginPanel->numChannels : 0;
    // A layout below 1, including a strip without a panel, is treated as 0 channels.
    const auto n = layout < 1 ? 0 : layout;

    if (auto* lufs = lufsMeterL->processor)
        setMeasuredChannels (*lufs, n);

    if (auto* window = lufsMeterL->editor)
    {
        window->numChannels = n;
        juce::StringArray names, shortNames;
        if (window->onChannelNamesRequested)
            window->onChannelNamesRequested (names, shortNames);

        for (int i = 0; i < 2; ++i)
        {
            // The first label and bar show when there is any channel, the second only with two or
            // more; mono, for example, shows the first only.
            const auto shown = i == 0 ? layout > 0 : n > 1;
            if (auto* label = window->channelLabels[i])
            {
                label->setVisible (shown);
                // Missing entries in the name arrays read as empty strings, so fewer names than
                // labels leaves those labels blank.
                label->setText (shortNames[i], juce::dontSendNotification);
                label->setTooltip (names[i]);
            }
            if (auto* bar = window->channelMeters[i])
                bar->setVisible (shown);
        }

        // The window's own processor pointer gets the same count, with the same reset-on-change
        // rule.
        if (auto* lufs = window->lufsProcessor)
            setMeasuredChannels (*lufs, n);
    }
}

void Track::getChannelNames (juce::StringArray& names, juce::StringArray& shortNames)
{
    // Without a panel the layout is -1, which falls through to the routing's positions.
    const auto layout = pluginPanel != nullptr ? pluginPanel->numChannels : -1;
    // Stereo is named Left and Right, and mono is named Center.
    if (layout == 2)
    {
        names.addArray ({ getChannelName (0, false), getChannelName (1, false) });
        shortNames.addArray ({ getChannelName (0, true), getChannelName (1, true) });
        return;
    }
    if (layout == 1)
    {
        names.add (getChannelName (2, false));
        shortNames.add (getChannelName (2, true));
        return;
    }

    std::vector<int> channels, ordinals;
    ChannelsAssignment absolute, assigned;
    // For other layouts, the first two channel positions the routing assigns to the source client
    // name the labels, and out-of-table positions give empty names.
    deviceSettingsPanel.getClientAbsoluteChannels (sourceClient, channels, ordinals, absolute, assigned, inputKindFlag);
    for (size_t i = 0; i < 2; ++i)
    {
        names.add (getChannelName (assigned[i], false));
        shortNames.add (getChannelName (assigned[i], true));
    }
}

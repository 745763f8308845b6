// The choice of the monitor mix the listening output follows, and the input strips' monitor-A mute.
#include "mixer/GraphDocumentComponent.h"

#include "devices/VelmorAggregatedDevice.h"
#include "engine/GraphEditorPanel.h"
#include "engine/KestleGainProcessor.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

namespace
{
void setListenFeedClosed (MonitorTrack& strip, bool closed)
{
    if (strip.pluginPanel != nullptr)
        strip.pluginPanel->setInternalPluginParameterDiscrete (KestleGainProcessor::isMute2OnIndex, closed, strip.pluginPanel->kestleSlot);
}
} // namespace

void GraphDocumentComponent::updateListenToMonitorA() { updateListenToMonitor (0); }
void GraphDocumentComponent::updateListenToMonitorB() { updateListenToMonitor (1); }
void GraphDocumentComponent::updateListenToMonitorC() { updateListenToMonitor (2); }

void GraphDocumentComponent::updateListenToMonitor (int chosen)
{
    if (monitorTracks.size() < 3)
        return;
    auto& strip = *monitorTracks[chosen];
    // A and B stay closed while muted or without a device; C follows its button alone.
    auto blocked = [] (MonitorTrack& s)
    {
        auto* label = s.getMainDropDownLabel();
        return s.getOutputMuteState() || (label != nullptr && label->getText() == getNoDeviceString());
    };
    const auto listened = strip.getListenToState();
    setListenFeedClosed (strip, ! listened || (chosen != 2 && blocked (strip)));

    if (listened)
    {
        for (int other = 0; other < 3; ++other)
        {
            if (other == chosen)
                continue;
            auto& o = *monitorTracks[other];
            o.listenButton.setToggleState (false, juce::dontSendNotification);
            o.updateListenToIndicatorColour();
            setListenFeedClosed (o, true);
        }
    }
    monitorTracks[2]->outputVolume.repaint();
}

bool GraphDocumentComponent::performListenTo (int monitorIndex)
{
    if (monitorIndex >= monitorTracks.size())
        return false;
    auto& strip = *monitorTracks[monitorIndex];
    // Always a toggle, whatever value the controller sent.
    strip.listenButton.setToggleState (! strip.getListenToState(), juce::dontSendNotification);
    strip.updateListenToIndicatorColour();
    updateListenToMonitor (monitorIndex);
    return true;
}

bool GraphDocumentComponent::getListenToValue (int monitorIndex, int& intValue)
{
    if (monitorIndex >= monitorTracks.size())
        return false;
    intValue = monitorTracks[monitorIndex]->getListenToState() ? 1 : 0;
    return true;
}

void GraphDocumentComponent::applyInputMute (int index)
{
    if (! juce::isPositiveAndBelow (index, inputTracks.size()))
        return;
    auto& strip = *inputTracks[index];
    if (strip.pluginPanel == nullptr)
        return;
    // The mute button on means the strip sounds: bus 0 is closed by monitor A's button or a muted strip.
    const auto closed = strip.getMonitorAState() || ! strip.getOutputMuteState();
    strip.pluginPanel->setInternalPluginParameterDiscrete (KestleGainProcessor::isMuteOnIndex, closed, strip.pluginPanel->kestleSlot);
}

// What a choice in a strip's device drop-down does: the endpoint moves to the chosen device and
// channels, the united aggregates are rebuilt, the setup applied and the graph wired again.
#include "mixer/GraphDocumentComponent.h"

#include "devices/CustomComboBoxItem.h"
#include "devices/VelmorAggregatedDevice.h"
#include "engine/PluginGraph.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

namespace
{
using Items = juce::PopupMenu::MenuItemIterator;

juce::String textOf (const juce::PopupMenu::Item& item) { return CustomComboBoxItem::getItemText (item); }

// Values below "no channel" are empty slots.
void normaliseFirstTwo (ChannelsAssignment& channels)
{
    // Only the first two slots are checked. Values at or above noChannel are kept.
    for (const int i : { 0, 1 })
        if (channels[(size_t) i] < ChannelsAssignment::noChannel)
            channels[(size_t) i] = ChannelsAssignment::emptySlot;
}

struct DecodedChoice
{
    juce::String device, groupText, itemText;
    // found stays false when the selected id is not a channel item, for example after
    // setSelectedId (-1). In that case all three texts stay empty.
    bool found = false;
};

// The channel item of the selected id, three levels deep: device, group, channel.
DecodedChoice decodeChoice (juce::ComboBox& box)
{
    DecodedChoice choice;
    const auto selected = box.getSelectedId();
    // Devices and groups without a submenu are skipped. The first channel item carrying the
    // selected id wins.
    for (Items device (*box.getRootMenu()); device.next();)
        if (auto* groups = device.getItem().subMenu.get())
            for (Items group (*groups); group.next();)
                if (auto* channels = group.getItem().subMenu.get())
                    for (Items channel (*channels); channel.next();)
                        if (channel.getItem().itemID == selected)
                        {
                            choice.device = textOf (device.getItem());
                            choice.groupText = textOf (group.getItem());
                            choice.itemText = textOf (channel.getItem());
                            choice.found = true;
                            return choice;
                        }
    return choice;
}
} // namespace

void GraphDocumentComponent::moveEndpoint (const juce::String& device, const juce::String& previous, eDevicesClients endpoint,
                                           ChannelsAssignment& channels, ChannelsAssignment& layoutChannels, bool isInput)
{
    auto& routing = *deviceSettingsPanel;

    // A device that is not there counts the endpoint without giving it a channel.
    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    // An unknown device resets both assignments to default, so the endpoint is still assigned to
    // the aggregate but without channels.
    if (! routing.getAudioObjectIDFromDeviceName (device, id, uid, isInput, stale, true))
        channels = layoutChannels = ChannelsAssignment();

    routing.assignUnitedAggregatedDevice (device, previous, endpoint, channels, layoutChannels, true, isInput);

    // While the device setup is deferred, only the assignment is recorded. The aggregates are
    // rebuilt and their channels set later.
    if (! deviceSetupDeferred)
    {
        routing.addMasterDeviceToAggregate (isInput);
        routing.createUnitedAggregatedDevice (isInput, audioDeviceSetup);
        routing.setUnitedAggregatedDeviceChannels (audioDeviceSetup, isInput);
    }
}

bool GraphDocumentComponent::applyAndRewire()
{
    // On failure the graph's connections are left as they are. On success they are cleared, then
    // inputs are wired before outputs.
    if (! updateAudioDeviceSetup (audioDeviceSetup))
        return false;

    clearAllGraphConnectionsAndCaches();
    refreshAllPravelInputConnections();
    refreshAllPravelOutputConnections();
    return true;
}

void GraphDocumentComponent::updateMicIn (int index, bool fromMenu)
{
    if (index < 0 || index >= inputTracks.size() || deviceSettingsPanel == nullptr)
        return;

    auto& strip = *inputTracks[index];
    auto& routing = *deviceSettingsPanel;
    auto* box = &strip.inputDropDown;
    const auto endpoint = (eDevicesClients) (eDevicesClientsInputTrack0 + index);
    const auto noDevice = getNoDeviceString();

    // The selected id -3 opens the virtual driver setup when a handler is set. The box then goes
    // back to the strip's assigned device and nothing else changes.
    if (box->getSelectedId() == -3)
    {
        if (showVirtualDriversSetup)
            showVirtualDriversSetup();
        routing.updateComboxBoxWithAssignedDevice (box, &strip.inputDropDownLabel, strip.channelAssignment, endpoint, true);
        return;
    }

    inputMeterHold = true;
    // Clearing suspends the graph until the next wiring; the early stop below wires nothing.
    auto* processor = graphPlayer.getCurrentProcessor();
    // Recorded so the early stop below resumes processing only when it was running before and the
    // processor is still the same.
    const bool wasSuspended = processor != nullptr && processor->isSuspended();
    clearAllGraphConnectionsAndCaches();

    const auto choice = decodeChoice (*box);
    auto device = choice.device;
    MultiChannel layout = -1;
    MultiChannelFormats format = -2;
    if (choice.found)
    {
        layout = routing.getMultiChannelFromString (choice.groupText);
        // For layouts 1 and 2 the group item names the format. For other layouts it is the channel
        // item.
        auto formatName = (layout == 1 || layout == 2) ? choice.groupText : choice.itemText;
        format = routing.getMultiChannelFormatFromString (formatName, layout);
    }

    // The latest device manager setup is taken as the base, unless setup is deferred.
    if (! deviceSetupDeferred && deviceManager != nullptr)
        audioDeviceSetup = deviceManager->getAudioDeviceSetup();

    const auto ch = routing.getSelectedChannelFromMenuId (box->getSelectedId(), layout, device, true);

    // No device chosen clears both of the strip's assignments and treats the choice as "no
    // device".
    if (device.isEmpty())
    {
        device = noDevice;
        strip.channelAssignment = ChannelsAssignment();
        strip.secondChannelAssignment = ChannelsAssignment();
    }

    const auto previous = strip.inputDropDownLabel.getText();
    // The early stop covers only "no device" to "no device". Any other case moves the endpoint,
    // even to the same device.
    if ((previous.isEmpty() || previous == noDevice) && device == noDevice)
    {
        // Nothing moves and no device notice follows: the graph plays on as it was.
        if (processor != nullptr && ! wasSuspended && processor == graphPlayer.getCurrentProcessor())
            processor->suspendProcessing (false);
        return;
    }

    ChannelsAssignment first, second;
    if (layout == 1 || layout == 2)
    {
        if (fromMenu)
        {
            ChannelsAssignment chosen;
            // Layout 2 snaps to an even pair: channel 5 gives 4 and 5, and channel 4 also gives 4
            // and 5. Layout 1 with channel 3 gives 3 and an empty second slot.
            chosen[0] = (layout == 2 && ch % 2 != 0) ? ch - 1 : ch;
            chosen[1] = layout == 2 ? chosen[0] + 1 : ChannelsAssignment::emptySlot;
            normaliseFirstTwo (chosen);
            strip.channelAssignment = chosen;
            first = second = chosen;
        }
        else
        {
            // A call not from the menu keeps the strip's stored assignment, with any value below
            // "no channel" in the first two slots emptied.
            auto kept = strip.channelAssignment;
            normaliseFirstTwo (kept);
            first = second = kept;
        }
    }
    else
    {
        // Other layouts carry only the first channel; the second assignment stays default.
        first[0] = ch;
        if (fromMenu)
            strip.channelAssignment = first;
    }

    moveEndpoint (device, previous, endpoint, first, second, true);

    // The label is set before the apply, so a failed retry sees this device as the previous one.
    strip.inputDropDownLabel.setText (device, juce::dontSendNotification);

    auto tooltip = device;
    // The group text is added for every layout except -1, 1 and 2.
    if (layout == 0 || layout >= 3 || layout < -1)
        tooltip << " - " << choice.groupText;
    if (device != noDevice)
        tooltip << ": " << choice.itemText;
    strip.inputDropDown.setTooltip (tooltip);
    strip.deviceDetailsLabel.setText (tooltip, juce::dontSendNotification);

    if (strip.pluginPanel != nullptr)
    {
        // The strip's plug-in panel takes the new layout and format, so its processing follows the
        // device's channel count.
        strip.pluginPanel->numChannels = layout;
        strip.pluginPanel->channelFormat = format;
    }

    if (! deviceSetupDeferred)
    {
        if (! applyAndRewire())
        {
            // Back to no device; a second failure ends at the early stop, the label reading no device.
            box->setSelectedId (-1, juce::dontSendNotification);
            updateMicIn (index, true);
        }
        // The graph is marked changed even when the apply failed and the retry ran.
        strip.pluginGraph.changed();
    }

    // The label is visible only while a real device is assigned.
    strip.inputDropDownLabel.setVisible (strip.inputDropDownLabel.getText() != noDevice);
    strip.sendCurrentLayout();
}

void GraphDocumentComponent::updateOutputCombobox (juce::ComboBox* box, juce::Label* label, ChannelsAssignment& channels,
                                                   bool fromMenu, eDevicesClients endpoint, bool isInput, bool& isMono)
{
    if (box == nullptr || label == nullptr || deviceSettingsPanel == nullptr)
        return;

    auto& routing = *deviceSettingsPanel;
    const auto noDevice = getNoDeviceString();

    if (box->getSelectedId() == -3)
    {
        if (showVirtualDriversSetup)
            showVirtualDriversSetup();
        routing.updateComboxBoxWithAssignedDevice (box, label, channels, endpoint, false);
        return;
    }

    inputMeterHold = true;

    juce::String device, groupText, itemText;
    // Fills the device, group and item texts, and sets isMono through the reference.
    routing.getComboBoxSelectedDeviceName (box, device, groupText, itemText, isMono);
    if (device.isEmpty())
        device = noDevice;

    if (! deviceSetupDeferred && deviceManager != nullptr)
        audioDeviceSetup = deviceManager->getAudioDeviceSetup();

    const auto previous = label->getText();
    // No graph connections were cleared in this method, so unlike updateMicIn there is nothing to
    // resume.
    if ((previous.isEmpty() || previous == noDevice) && device == noDevice)
        return;

    MultiChannel layout = -1;
    MultiChannelFormats format = -2;
    ChannelsAssignment second;
    // Without a device, the layout and format keep their -1 and -2 defaults.
    if (device != noDevice)
    {
        juce::String formatName;
        layout = routing.getMultiChannelFromSelectedMenuId (box->getSelectedId(), device, isInput, box, formatName);
        format = routing.getMultiChannelFormatFromString (formatName, layout);
        // Only menu choices rewrite the caller's channels: layout 2 with channel 7 gives 6 and 7,
        // layout 1 with channel 3 gives 3 and an empty slot.
        if ((layout == 1 || layout == 2) && fromMenu)
        {
            const auto ch = routing.getSelectedChannelFromMenuId (box->getSelectedId(), layout, device, isInput);
            if (layout == 2)
            {
                channels[0] = ch % 2 != 0 ? ch - 1 : ch;
                channels[1] = channels[0] + 1;
            }
            else
            {
                channels[0] = ch;
                channels[1] = ChannelsAssignment::emptySlot;
            }
        }
        if (layout == 1 || layout == 2)
            second = channels;
    }

    const auto monitorIndex = endpoint - eDevicesClientsMonitorTrack0;
    const auto directOutIndex = endpoint - eDevicesClientsInputDirectOut0;
    // A monitor strip takes the new layout only while the monitor pool is complete. Its meters are
    // then rebuilt for that layout.
    if (monitorIndex >= 0 && monitorIndex < monitorTracks.size() && monitorTracks.size() == numMonitorTracks)
    {
        auto& strip = *monitorTracks[monitorIndex];
        if (strip.pluginPanel != nullptr)
        {
            strip.pluginPanel->numChannels = layout;
            strip.pluginPanel->channelFormat = format;
        }
        strip.sendCurrentLayout();
        strip.setMetersProcessorManager();
    }
    else if (directOutIndex >= 0 && directOutIndex < inputTracks.size() && directOutIndex < numInputTracks)
    {
        // For a direct-out endpoint only the layout is stored on the input strip.
        inputTracks[directOutIndex]->directOutMultiChannel = layout;
    }

    // The strip's own assignment keeps its channels when the device is missing.
    auto assigned = channels;
    moveEndpoint (device, previous, endpoint, assigned, second, false);

    label->setText (device, juce::dontSendNotification);

    // Only the MonitorTrack3 endpoint triggers matchDeviceVolume.
    if (endpoint == eDevicesClientsMonitorTrack3)
        matchDeviceVolume();

    auto tooltip = device;
    if (device != noDevice)
        tooltip << ": " << itemText;
    // Tooltips are updated only while both the monitor and the input pools are non-empty.
    if (! monitorTracks.isEmpty() && ! inputTracks.isEmpty())
    {
        const int inputIndex = endpoint - eDevicesClientsInputTrack0;
        const int applicationIndex = endpoint - eDevicesClientsApplicationTrack0;
        if (endpoint >= eDevicesClientsInputTrack0 && endpoint <= eDevicesClientsInputTrack5 && inputIndex < inputTracks.size())
        {
            inputTracks[inputIndex]->inputDropDown.setTooltip (tooltip);
            inputTracks[inputIndex]->deviceDetailsLabel.setText (tooltip, juce::dontSendNotification);
        }
        else if (endpoint >= eDevicesClientsApplicationTrack0 && endpoint <= eDevicesClientsApplicationTrack7
                 && applicationIndex < applicationTracks.size())
        {
            applicationTracks[applicationIndex]->mainDropDown.setTooltip (tooltip);
        }
        else if (monitorIndex >= 0 && monitorIndex < monitorTracks.size() && endpoint <= eDevicesClientsMonitorTrack3)
        {
            monitorTracks[monitorIndex]->setOutputDropDownTooltip (tooltip);
        }
    }

    if (! deviceSetupDeferred)
    {
        if (! applyAndRewire())
        {
            // Back to no device; a second failure ends at the early stop, the label reading no device.
            box->setSelectedId (-1, juce::sendNotificationAsync);
            updateOutputCombobox (box, label, channels, true, endpoint, isInput, isMono);
        }
        // The shared session graph comes from the first strip found. When no strips exist it is
        // null and nothing is marked changed.
        if (auto* graph = sessionGraph())
            graph->changed();
    }

    label->setVisible (label->getText() != noDevice);
}

void GraphDocumentComponent::updateOutputComboboxFromPresetLoad (juce::ComboBox* box, juce::Label* label,
                                                                 eDevicesClients endpoint, juce::String& deviceName,
                                                                 ChannelsAssignment& channels, MultiChannelFormats format)
{
    const auto monitorIndex = endpoint - eDevicesClientsMonitorTrack0;
    if (box == nullptr || deviceSettingsPanel == nullptr || monitorIndex < 0 || monitorIndex >= monitorTracks.size())
        return;

    auto& strip = *monitorTracks[monitorIndex];
    // Without a plug-in panel the strip is assumed to be stereo.
    const MultiChannel layout = strip.pluginPanel != nullptr ? strip.pluginPanel->numChannels : 2;

    inputMeterHold = true;

    auto& routing = *deviceSettingsPanel;
    // A negative id means no menu item matched the saved format and channels.
    auto id = routing.getMenuIdFromMultiChannelFormat (format, layout, deviceName, false, box, channels);
    if (id < 0 && layout == 2)
    {
        // A pair saved one channel too high still finds its item.
        auto lowered = channels;
        // Example: a pair saved as 5 and 6 is retried with first channel 4.
        --lowered[0];
        id = routing.getMenuIdFromMultiChannelFormat (format, layout, deviceName, false, box, lowered);
    }

    // If even the retry fails, the negative id is selected anyway, and updateOutputCombobox treats
    // it as no device.
    box->setSelectedId (id, juce::dontSendNotification);
    bool isMono = layout == 1;
    // fromMenu is false, so the channels loaded from the preset are kept rather than derived from
    // the menu item.
    updateOutputCombobox (box, label, channels, false, endpoint, false, isMono);
}

void GraphDocumentComponent::disableAllAudioDeviceMenus (bool disable)
{
    for (auto* strip : applicationTracks)
    {
        strip->mainDropDown.setEnabled (! disable);
        strip->directOutputDropDown.setEnabled (! disable);
    }
    for (auto* strip : inputTracks)
    {
        strip->inputDropDown.setEnabled (! disable);
        strip->directOutputDropDown.setEnabled (! disable);
    }
    // Monitors have only their main drop-down to toggle.
    for (auto* strip : monitorTracks)
        strip->mainDropDown.setEnabled (! disable);
}

PluginGraph* GraphDocumentComponent::sessionGraph() const
{
    // The first strip found wins, checking inputs, then monitors, then applications. It returns
    // null when all three pools are empty.
    if (! inputTracks.isEmpty())
        return &inputTracks.getFirst()->pluginGraph;
    if (! monitorTracks.isEmpty())
        return &monitorTracks.getFirst()->pluginGraph;
    if (! applicationTracks.isEmpty())
        return &applicationTracks.getFirst()->pluginGraph;
    return nullptr;
}

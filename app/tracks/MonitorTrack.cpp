#include "tracks/MonitorTrack.h"

#include "mixer/GraphDocumentComponent.h"

MonitorTrack::MonitorTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track ("Monitor" + juce::String (poolIndex), (eDevicesClients) (eDevicesClientsMonitorTrack0 + poolIndex), eDevicesClientsNone, poolIndex, document,
             *document.deviceSettingsPanel, document.graphPlayer, graph)
{
    trackType = eTrackTypeMonitor;
    sessionChunk.index = poolIndex;

    // The stream mix heads the first monitor's list.
    int outputFlags = poolIndex == 0 ? 0x22 : 0x2;
    initComboBox (mainDropDown, "outputDropDown", outputFlags);
}

void MonitorTrack::addNamesToDeviceBoxOutputDropDown (int& flags, bool)
{
    int refresh = flags | 0x800;
    deviceSettingsPanel.updateAddNamesToDeviceBox (&mainDropDown, refresh);
}

MonitorTrack::~MonitorTrack() = default;

void MonitorTrack::getDeviceName (juce::String& name)
{
    name = mainDropDownLabel.getText();
    if (name.isEmpty())
        Track::getDeviceName (name);
}

juce::String MonitorTrack::getTrackInitialName()
{
    return "Output " + juce::String (trackIndex);
}

#include "tracks/ApplicationTrack.h"

#include "mixer/GraphDocumentComponent.h"

ApplicationTrack::ApplicationTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track ("Application" + juce::String (poolIndex), (eDevicesClients) (eDevicesClientsApplicationTrack0 + poolIndex), (eDevicesClients) (eDevicesClientsApplicationDirectOut0 + poolIndex), poolIndex, document,
             *document.deviceSettingsPanel, document.graphPlayer, graph)
{
    trackType = eTrackTypeApplication;
    sessionChunk.index = poolIndex;

    int directOutFlags = 0x4;
    initComboBox (directOutputDropDown, "directOutputDropDown", directOutFlags);
    initApplicationChoice();
}

ApplicationTrack::~ApplicationTrack() = default;

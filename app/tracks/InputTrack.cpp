#include "tracks/InputTrack.h"

#include "mixer/GraphDocumentComponent.h"

InputTrack::InputTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track ("Input" + juce::String (poolIndex), (eDevicesClients) (eDevicesClientsInputTrack0 + poolIndex), (eDevicesClients) (eDevicesClientsInputDirectOut0 + poolIndex), poolIndex, document,
             *document.deviceSettingsPanel, document.graphPlayer, graph)
{
    trackType = eTrackTypeInput;
    sessionChunk.index = poolIndex;
}

InputTrack::~InputTrack() = default;

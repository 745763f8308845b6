#include "tracks/InputTrack.h"

#include "mixer/GraphDocumentComponent.h"

InputTrack::InputTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track ("Input" + juce::String (poolIndex), (eDevicesClients) (eDevicesClientsInputTrack0 + poolIndex), (eDevicesClients) (eDevicesClientsInputDirectOut0 + poolIndex), poolIndex, document,
             *document.deviceSettingsPanel, document.graphPlayer, graph)
{
    trackType = eTrackTypeInput;
    sessionChunk.index = poolIndex;

    int deviceFlags = 0x3;
    initComboBox (inputDropDown, "inputDropDown", deviceFlags);
    initLabel (inputDropDownLabel, "input" + juce::String::charToString ((juce::juce_wchar) ('A' + poolIndex)) + "_DeviceLabel");
    inputDropDownLabel.setVisible (false);
    int directOutFlags = 0x4;
    initComboBox (directOutputDropDown, "directOutputDropDown", directOutFlags);

    // The raw device-input peaks; the launch gives them their two channels.
    initMeter (meterL, 5, 1, 0, "micInMeterL" + juce::String (poolIndex), meterR);
    initMeter (meterR, 5, 1, 0, "micInMeterR" + juce::String (poolIndex), meterL);
}

void InputTrack::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &inputDropDown)
        graphDocument.updateMicIn (trackIndex, true);
    else
        Track::comboBoxChanged (box);
}

void InputTrack::addNamesToDeviceBoxInputDropDown (int& flags, bool)
{
    // The pending changes edit the built menu in place, so the selected id stays valid.
    int refresh = flags | 0x800;
    deviceSettingsPanel.updateAddNamesToDeviceBox (&inputDropDown, refresh);
}

InputTrack::~InputTrack() = default;

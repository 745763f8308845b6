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

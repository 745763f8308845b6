#pragma once

#include "mixer/StripSessionChunk.h"
#include "tracks/Track.h"

// The least form of an input strip: a hardware input's channels into the mixer. It keeps its session element in a
// StripSessionChunk until the strip's own controls read and write it.
class InputTrack : public Track
{
public:
    InputTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph);
    ~InputTrack() override;

    void comboBoxChanged (juce::ComboBox* box) override;
    // Builds (the first time) or refreshes the device drop-down from the routing's pending device
    // changes; flags 0x3 build and refresh it, 0x403 after a restore adds offline placeholders. The
    // boolean is not read.
    void addNamesToDeviceBoxInputDropDown (int& flags, bool);

    juce::ComboBox inputDropDown;
    juce::Label inputDropDownLabel;
    // The strip's device channels, and the channels it takes on the device for its layout.
    ChannelsAssignment channelAssignment;
    ChannelsAssignment secondChannelAssignment;

    StripSessionChunk sessionChunk;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputTrack)
};

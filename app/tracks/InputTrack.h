#pragma once

#include "tracks/ApplicationTrack.h"
#include "tracks/Track.h"

// The strip of one microphone or other hardware input: the device and channels chosen in its
// drop-down, a cue level into the second monitor mix, a fader on the raw device input, a direct out
// and the "mic" set-up with the two voice processors. It dims while its device is gone and takes the
// device back when it returns.
class InputTrack : public Track
{
public:
    InputTrack (juce::String name, eDevicesClients source, eDevicesClients directOut, int index, GraphDocumentComponent& document,
                VelmorAudioDeviceSettingsPanel& routing, VelmorAudioProcessorPlayer& player, PluginGraph& graph);
    // Strip i of the document's pool, with the document's services.
    InputTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph);
    ~InputTrack() override;

    void removeTrack (bool notify) override;
    // The cue knob (cue set) or the fader on the raw device input.
    void updateOutputVolume (double decibels, bool cue) override;
    void timerWakeup() override;
    void setTrackPosition (int x, int y, int width, int height) override;
    void getTrackChunk (juce::XmlElement* element) override;
    void setTrackChunk (juce::XmlElement* element) override;
    void darkModeInternalChanged (bool isDark) override;
    // "mic" adds the voice processors and mutes the strip in the monitor mix; any initializer selects
    // the menu item and arms the strip.
    void setTrackInitializer (juce::String initializer, int menuId) override;
    juce::Label* getMainDropDownLabel() override { return &inputDropDownLabel; }
    void initDefaultTrackState() override;
    void getDeviceName (juce::String& out) override { out = inputDropDownLabel.getText(); }
    void updateTrackLabelTextColour() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void updateInputCueVolume (double decibels) { updateOutputVolume (decibels, true); }
    // Selects the drop-down item of a saved choice and applies it, keeping the saved channels.
    void setSelectedInputDevice (const juce::String& deviceName, MultiChannel layout, MultiChannelFormats format,
                                 ChannelsAssignment& channels, bool acceptNone);
    void onInputChange();
    // Refreshes the drop-down after a device-list change and notices the chosen device going and
    // coming back (flags 0x3; 0x403 after a restore adds offline placeholders). The boolean is not read.
    void addNamesToDeviceBoxInputDropDown (int& flags, bool);
    void trackNameButtonStateChange();

    // The plug-in menu hooks: the "Trelvix" plug-in at the top of every slot menu.
    static void addTopPluginItem (juce::PopupMenu& menu, juce::Array<juce::PluginDescription>& descriptions, int& lastItemId,
                                  const juce::String& currentIdentifier);
    static void linkTopPluginItem (juce::PopupMenu& menu);
    static constexpr const char* topPluginName = "Trelvix";

    // A saved layout of the table (1 to 10, 12, 14, 16), else none (-1).
    static MultiChannel layoutFromSession (int stored);
    // The description the "mic" set-up creates a voice processor from.
    static juce::PluginDescription voiceDescription (const juce::String& name, int uniqueId);

    juce::ComboBox inputDropDown;
    juce::Label inputDropDownLabel;
    std::unique_ptr<juce::Drawable> arrowImageLight, arrowImageDark;
    juce::DrawableButton inputDropDownButton { {}, juce::DrawableButton::ImageStretched };
    // The strip's device channels; entries 0 and 1 are saved.
    ChannelsAssignment channelAssignment;
    VelmorDecibelSlider cueSlider { 0 };
    ChannelsAssignment secondChannelAssignment;
    int numChannels = 0;
    juce::String secondName;
    bool deviceMissing = false;
    // How long after its device went or came back the strip lets go of it or takes it again.
    static constexpr int deviceSettleMs = 1000;
    std::unique_ptr<juce::Drawable> pipetteLight, pipetteLightOver, pipetteDark, pipetteDarkOver;
    // The base's two icon pictures: the strip's own, and its variant.
    std::unique_ptr<juce::Drawable> iconPicture, iconPictureVariant;
    ApplicationTrack::DropDownLook dropDownLook;

private:
    juce::String letter() const;
    void setIconImages();
    // Looks the device up on the input side; its input channel count into channelsOut when found.
    bool inputDeviceExists (const juce::String& name, int* channelsOut = nullptr);
    void deviceReturned();
    void deviceGone();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputTrack)
};

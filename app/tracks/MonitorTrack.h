#pragma once

#include <CoreAudio/AudioHardware.h>

#include "tracks/Track.h"

#include <array>
#include <memory>
#include <utility>

class StreamMixInfoDialog;

// The channel strip of one mixer output. Four are built, told apart by their pool index: A plays the
// stream mix, B a second monitor mix, C the monitor mix and D the listening output. C and D work as a
// pair: D holds only the device choice (shown under C), C follows and drives that device's own volume
// and mute when it has them, mirrors its fader into the capture device's volume and arms D with itself.
class MonitorTrack : public Track
{
public:
    MonitorTrack (juce::String name, eDevicesClients client, int index, GraphDocumentComponent& document,
                  VelmorAudioDeviceSettingsPanel& routing, VelmorAudioProcessorPlayer& player, PluginGraph& graph);
    ~MonitorTrack() override;

    // Base operations --------------------------------------------------------------------------------
    void removeTrack (bool flag) override;
    // Applies a fader value (dB on A, B and D; a linear gain on C) to the fader, the level text, the
    // Kestle gains of all three buses and, on C, the capture device and the followed device. Any thread.
    void updateOutputVolume (double value, bool) override;
    void timerWakeup() override;
    juce::String getTrackInitialName() override;
    void getTrackChunk (juce::XmlElement* element) override;
    void setTrackChunk (juce::XmlElement* element) override;
    void darkModeInternalChanged (bool isDark) override;
    // The strip's mute on all three buses, then which of A, B and C feed the listening output.
    void updateAllMutes() override;
    // Strip C shows strip D's device.
    juce::Label* getMainDropDownLabel() override;
    void initDefaultTrackState() override;
    void getDeviceName (juce::String& name) override;
    void updateTrackLabelTextColour() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Own operations ---------------------------------------------------------------------------------
    void onOutputDropDownChange();
    void updateListenToIndicatorColour();
    // Strip C: mutes or unmutes the capture device and the followed device and moves the fader.
    void setOutputVolumeMute (bool mute);
    void showStreamMixInfoDialog();
    // Refreshes the output drop-down and watches the chosen device disappear and come back; flags 2.
    void addNamesToDeviceBoxOutputDropDown (int& flags, bool);
    // Strip C: starts or stops following the volume and mute of the device strip D names.
    void setOutputVolumeIsControlledFromOutside (bool controlled);
    // The followed device's listener; runs on the audio system's notification thread and only posts.
    static OSStatus onVolumeChange (AudioObjectID id, UInt32 count, const AudioObjectPropertyAddress* addresses, void* clientData);
    bool getListenToState() const { return listenButton.getToggleState(); }
    bool getListenTo() const override { return getListenToState(); }
    void setListenTo (bool on) override;

    // "-inf" at or below the minimum of the range, else one decimal with a "+" from zero up.
    static juce::String getLevelText (double value, double minimum);
    // A saved "stemFormat": a layout of the channel-format table, else none (-1).
    static MultiChannel readStemFormat (int value);

    bool isStripA() const { return trackIndex == 0; }
    bool isStripC() const { return trackIndex == 2; }
    bool isStripD() const { return trackIndex == 3; }

    // Members ------------------------------------------------------------------------------------------
    juce::DrawableButton listenButton { {}, juce::DrawableButton::ImageStretched };
    // Light off, light on, dark off, dark on; then the same four again.
    std::array<std::unique_ptr<juce::Drawable>, 8> listenImages;
    juce::Colour listenIndicatorColour { 0xff323632 };
    juce::Colour listenOnColour { 0xff68cd57 };
    juce::Colour listenOutlineColour { juce::Colours::white };
    std::array<std::unique_ptr<juce::Drawable>, 2> arrowImages;
    juce::DrawableButton monitorDropDownButton { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton streamMixInfoButton { {}, juce::DrawableButton::ImageStretched };
    std::unique_ptr<StreamMixInfoDialog> infoDialog;
    bool infoDialogShown = false;
    // The strip picture, light (first) and dark.
    std::array<std::unique_ptr<juce::Drawable>, 2> stripImages;
    // Output channels of the chosen device.
    int deviceNumChannels = 0;

    bool outputVolumeIsControlledFromOutside = false;
    juce::String hardwareDeviceUid;
    AudioObjectID hardwareDeviceId = 0;
    AudioObjectID captureDeviceId = 0;
    std::pair<double, double> decibelRange { -64.0, 0.0 };
    double savedLevel = 0.0;
    bool lastMuteState = false;


private:
    MonitorTrack* getMonitor (int index) const;
    void setListenImages (bool isDark);
    void resetHeldMeterValues();
    void openMeterMenu();
    void onDeviceReturned();
    void onDeviceGone();
    void addVolumeListeners();
    void removeVolumeListeners();
    void applyFollowedVolume();
    void applyFollowedMute();
    int scaled (int value) const;
    juce::Rectangle<int> scaled (int x, int y, int w, int h) const;

    // The output drop-down's: it draws nothing but its menu.
    std::unique_ptr<juce::LookAndFeel> clickAreaLookAndFeel;
    // Posted work holds this, copied on the notification thread while the listener is registered.
    juce::Component::SafePointer<MonitorTrack> safeThis { this };
    bool volumeListenersRegistered = false;
    AudioObjectID listenedDeviceId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorTrack)
};

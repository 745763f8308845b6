/*
 * The soundboard strip's code. The constructor builds the plug-in panel that holds the internal
 * sampler processor, then the send faders, meters, mutes and direct out, and registers the
 * controls with the document; the destructor undoes that registration. addSamplerAsChildComponent
 * swaps in the soundboard editor, routes its MIDI learn requests to the document and prepares its
 * processor at the master clock rate. updateOutputVolume turns the hidden fader's dB value into
 * one linear gain for the three sends. resized switches between the plug-in view and the
 * send-fader view by viewState and places everything at the application scale.
 */
#include "tracks/SamplerTrack.h"

#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "engine/PluginGraph.h"
#include "mixer/GraphDocumentComponent.h"
#include "sampler/SamplerAudioProcessorEditor.h"
#include "shell/HostStartup.h"

#include <cmath>

SamplerTrack::SamplerTrack (juce::String name, GraphDocumentComponent& document, VelmorAudioDeviceSettingsPanel& routing,
                            VelmorAudioProcessorPlayer& player, PluginGraph& graph)
    : Track (name, eDevicesClientsSampler, eDevicesClientsSamplerDirectOut, 0, document, routing, player, graph)
{
    const auto shared = [] (SharedButton b) { return sharedPictures (b, false); };

    trackType = eTrackTypeSampler;
    trackNameLabel.setText (title, juce::dontSendNotification);

    juce::String panelName ("samplerPluginPanel");
    pluginPanel = std::make_unique<GraphEditorPanel> (panelName, GraphEditorPanel::samplerPanel, &graph, false, false);
    initPluginPanel();
    addAndMakeVisible (*pluginPanel);
    graph.documentComponent = &document;
    setViewStateProvider();
    pluginPanel->createInternalSamplerPlugin();

    const auto vertical = juce::Slider::LinearVertical;
    initSlider (outputVolume, "samplerVolume", "samplerVolume", vertical);
    initSlider (stream1Volume, "samplerStream1Volume", "sampler_Stream1Volume", vertical);
    initSlider (stream2Volume, "samplerStream2Volume", "sampler_Stream2Volume", vertical);
    // The two sends' starting values, kept as their last levels.
    lastStream1Volume = stream1Volume.getValue();
    lastStream2Volume = stream2Volume.getValue();

    // trackIndex is 0 here, so the component name becomes "samplerStreamVolumesLink0".
    initPictureButton (streamVolumesLink, "samplerStreamVolumesLink" + juce::String (trackIndex), "sampler_StreamVolumesLink",
                       shared (SharedButton::link), true);
    initStreamVolumeLabels();

    // Both meters read the strip's Kestle gain meters, left and right.
    initMeter (meterL, 0, 5, 0, "samplerMeterL", meterR);
    initMeter (meterR, 1, 5, 0, "samplerMeterR", meterL);
    // Left is channel 0 and right is channel 1; each meter was also given the other as its
    // partner.
    meterL->channelIndex = 0;
    meterR->channelIndex = 1;

    initPictureButton (globalMute, "samplerGlobalMute", "sampler_Mute", shared (SharedButton::mute), true);
    initPictureButton (muteMonitorA, "samplerMuteMonitorA", "sampler_MuteA", shared (SharedButton::monitorA), false);
    initPictureButton (muteMonitorC, "samplerMuteMonitorC", "sampler_MuteC", shared (SharedButton::monitorC), false);
    initPictureButton (recordArm, "samplerRecordArm", "sampler_RecordArm", shared (SharedButton::recordArm), true);

    initDirectOutLabelAndList ("samplerDirectOutputLabel", "samplerDirectOutputDropDown");
    // The drop-down is filled with the assigned device and then hidden for good; resized shows
    // only the label, and only in the plug-in view with direct out on.
    routing.updateComboxBoxWithAssignedDevice (&directOutputDropDown, &directOutputLabel, sourceChannels, sourceClient, false);
    directOutputDropDown.setVisible (false);
    directOutputLabel.setVisible (false);

    initViewStateButton ("viewStateButton", "viewStateButton");

    initDirectOutButton ("samplerDirectOutButton", "samplerDirectOutButton");
    directOutButton.onClick = [this]
    {
        // The label is set back to the title before every toggle.
        trackNameLabel.setText (title, juce::dontSendNotification);
        toggleDirectOut();
    };

    // Layout values in unscaled units; resized multiplies its own numbers by the application
    // scale.
    bottomBarX = 18;
    viewPanelBounds = { 18, 238, 85, 116 };
    trackPan.setName ("samplerTrackPan");
    trackPan.setComponentID ("sampler_Pan");

    documentListens (true);

    // A strip created while the app is already dark switches to dark pictures at once; otherwise
    // it starts light.
    if (auto* app = getAppIfAvailable(); app != nullptr && app->isDarkMode)
        darkModeInternalChanged (true);
}

SamplerTrack::~SamplerTrack()
{
    documentListens (false);
    // The editor stays its creator's and can outlive the strip, so the handler that captures this
    // is cleared.
    if (auto* editor = samplerEditor.getComponent())
        editor->midiLearnHandler = nullptr;
}

void SamplerTrack::documentListens (bool listen)
{
    listenToDocument (listen, { &outputVolume, &stream1Volume, &stream2Volume },
                      { &streamVolumesLink, &globalMute, &muteMonitorA, &muteMonitorC });
}

//==============================================================================
void SamplerTrack::addSamplerAsChildComponent (juce::Component* editor)
{
    // The old editor loses its learn handler. It is removed as a child only when a different
    // component replaces it, so passing the same editor again keeps it in place.
    if (auto* previous = samplerEditor.getComponent())
    {
        previous->midiLearnHandler = nullptr;
        if (previous != editor)
            removeChildComponent (previous);
    }

    // Anything that is not a soundboard editor, or null, casts to null and leaves the strip
    // without an editor.
    samplerEditor = dynamic_cast<SamplerEditor*> (editor);
    auto* board = samplerEditor.getComponent();
    if (board == nullptr)
        return;

    board->setResizable (true, false);
    addAndMakeVisible (*board);
    // The document arms, cancels or clears the pad's learn, keeps the reply and closes its learn popup.
    board->midiLearnHandler = [this] (juce::Button* pad, int operation, std::function<void (int, int, int)> reply)
    { graphDocument.handleSamplerMidiLearn (pad, operation, std::move (reply)); };
    // Prepared at the master clock rate with a block size of 0.
    board->processor.prepareToPlay (deviceSettingsPanel.getMasterClockSampleRate(), 0);
    board->setDarkMode (darkMode);
    resized();
}

bool SamplerTrack::isPlaying (int slot) const
{
    auto* board = samplerEditor.getComponent();
    // Valid slots run from 0 to numSlots - 1.
    if (board == nullptr || ! juce::isPositiveAndBelow (slot, SamplerAudioProcessor::numSlots))
        return false;
    return board->getSlotView (slot).getPad().getToggleState();
}

//==============================================================================
void SamplerTrack::updateOutputVolume (double decibels, bool)
{
    outputVolume.setValue (decibels, juce::sendNotificationAsync);
    // The value is read back after setValue, so an out-of-range dB value uses the fader's clamped
    // value. For example, -6 dB gives 10^(-0.3), about 0.501; a value at the minimum gives 0,
    // compared as floats.
    const auto value = outputVolume.getValue();
    const auto gain = (float) value > (float) outputVolume.getMinimum() ? (float) std::pow (10.0, value * 0.05) : 0.0f;

    // Without a panel only the fader moves.
    if (pluginPanel == nullptr)
        return;
    // The stream-1, cue and stream-2 sends.
    for (const auto parameter : { 0, 1, 2 })
        pluginPanel->setInternalPluginParameterContinuous (parameter, gain, pluginPanel->kestleSlot, false);
}

void SamplerTrack::timerWakeup()
{
    for (auto* meter : { meterL.get(), meterR.get() })
        if (meter != nullptr)
            meter->timerWakeup();
}

void SamplerTrack::setTrackPosition (int x, int y, int width, int height)
{
    Track::setTrackPosition (x, y, width, height);
    // The last height is kept in paintHeight.
    paintHeight = height;
}

void SamplerTrack::darkModeInternalChanged (bool isDark)
{
    // Stored so that an editor added later starts in the same mode.
    darkMode = isDark;
    applyDirectOutPictures (isDark);
    Track::darkModeInternalChanged (isDark);
    if (auto* board = samplerEditor.getComponent())
        board->setDarkMode (isDark);
}

//==============================================================================
void SamplerTrack::resized()
{
    auto* board = samplerEditor.getComponent();
    // Without an editor nothing is placed.
    if (board == nullptr)
        return;

    // The strip's level is set through its commands only: its fader never shows.
    outputVolume.setVisible (false);

    // viewState 1 shows the plug-in chain and direct out; any other value shows the send faders
    // and their link.
    const auto pluginView = viewState == 1;
    for (auto* c : std::initializer_list<juce::Component*> { &stream1Volume, &stream2Volume, &streamVolumesLink })
        c->setVisible (! pluginView);
    for (auto* c : std::initializer_list<juce::Component*> { pluginPanel.get(), &directOutButton, &pluginsLabel, &directToLabel, &recordArm })
        if (c != nullptr)
            c->setVisible (pluginView);
    directOutputDropDown.setVisible (false);
    if (pluginView)
    {
        if (directOutButton.getToggleState())
            directOutputLabel.setVisible (true);
        stream1VolumeLabel.setVisible (false);
        stream2VolumeLabel.setVisible (false);
    }
    else
    {
        directOutputLabel.setVisible (false);
    }

    // applicationScale is a percent. At 125, the board's 5, 20, 108, 164 become 6, 25, 135, 205.
    const auto s = graphDocument.applicationScale / 100.0f;
    const auto place = [s] (juce::Component* c, int x, int y, int w, int h)
    {
        if (c != nullptr)
            c->setBounds (juce::roundToInt ((float) x * s), juce::roundToInt ((float) y * s), juce::roundToInt ((float) w * s),
                          juce::roundToInt ((float) h * s));
    };

    place (board, 5, 20, 108, 164);
    place (meterL.get(), 13, 190, 90, 4);
    place (meterR.get(), 13, 196, 90, 4);
    place (&viewStateButton, 49, 210, 20, 20);
    place (&stream1Volume, 32, 240, 18, 111);
    place (&stream2Volume, 67, 240, 18, 111);
    place (&pluginsLabel, 26, 241, 57, 14);
    place (&streamVolumesLink, 49, 252, 19, 14);
    place (pluginPanel.get(), 26, 257, 70, 20);
    place (&recordArm, 51, 281, 19, 19);
    place (&directToLabel, 23, 302, 50, 10);
    place (&directOutButton, 74, 302, 23, 12);
    place (&directOutputLabel, 25, 318, 70, 32);
    place (&stream1VolumeLabel, 20, 345, 44, 25);
    place (&stream2VolumeLabel, 56, 345, 43, 25);
    place (&muteMonitorA, 30, 365, 25, 24);
    place (&muteMonitorC, 65, 365, 25, 24);
    place (&trackPan, 15, 395, 83, 15);
}

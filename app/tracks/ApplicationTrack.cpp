#include "tracks/ApplicationTrack.h"

#include "devices/VelmorAggregatedDevice.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "mixer/Commands.h"
#include "mixer/GraphDocumentComponent.h"
#include "remote/OscComponent.h"
#include "shell/ExplainerDialog.h"
#include "shell/HostStartup.h"
#include "tracks/TrackSettingsDialog.h"

#include <BinaryData.h>

#include <array>
#include <cmath>

namespace
{
std::unique_ptr<juce::Drawable> picture (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

// Design units to pixels: halves round upwards.
int scaledUp (double value, double scale)
{
    return (int) std::floor (value * scale + 0.5);
}

} // namespace

// The box itself draws nothing; its menu looks as every menu does.
void ApplicationTrack::DropDownLook::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) {}

ApplicationTrack::ApplicationTrack (juce::String name, eDevicesClients source, eDevicesClients directOut, int index,
                                    GraphDocumentComponent& document, VelmorAudioDeviceSettingsPanel& routing,
                                    VelmorAudioProcessorPlayer& player, PluginGraph& graph)
    : Track (name, source, directOut, index, document, routing, player, graph)
{
    const auto i = juce::String (index);
    const auto next = juce::String (index + 1);
    const auto prefix = "application" + letter();

    const auto button = [this] (juce::DrawableButton& b, const juce::String& buttonName, const juce::String& id, const ButtonPictures& pictures,
                                bool state) { initPictureButton (b, buttonName, id, pictures, state); };
    const auto shared = [] (SharedButton b) { return sharedPictures (b, false); };

    trackType = eTrackTypeApplication;
    isLightMode = true;
    trackIdText = "App " + letter();
    initLabel (trackNameLabel, prefix + "_Name");
    trackNameLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);

    // The drop-down paints no text: the name label beneath shows the choice, and the arrow button opens it.
    mainDropDown.setName ("clientDropDown" + i);
    addAndMakeVisible (mainDropDown);
    mainDropDown.setColour (juce::ComboBox::textColourId, juce::Colours::transparentBlack);
    mainDropDown.setLookAndFeel (&dropDownLook);
    mainDropDown.addListener (this);
    mainDropDown.setTextWhenNothingSelected (getNoDeviceString());
    mainDropDown.onChange = [this] { applicationChosen(); };

    const auto vertical = juce::Slider::LinearVertical;
    initSlider (outputVolume, "clientVolume" + i, prefix + "_Volume", vertical);
    initSlider (stream1Volume, "clientStream1Volume" + i, prefix + "_StreamAVolume", vertical);
    lastStream1Volume = stream1Volume.getValue();
    initSlider (stream2Volume, "clientStream2Volume" + i, prefix + "_StreamCVolume", vertical);
    lastStream2Volume = stream2Volume.getValue();

    button (streamVolumesLink, "clientStreamVolumesLink" + i, prefix + "_Link", shared (SharedButton::link), true);
    initStreamVolumeLabels();

    button (globalMute, "clientGlobalMute" + i, prefix + "_Mute", shared (SharedButton::mute), true);
    button (muteMonitorA, "clientMuteMonitorA" + i, prefix + "_MuteA", shared (SharedButton::monitorA), false);
    button (muteMonitorC, "clientMuteMonitorC" + i, prefix + "_MuteC", shared (SharedButton::monitorC), false);

    initDirectOutLabelAndList ("clientDirectOutputLabel" + i, "clientDirectOutputDropDown" + i);
    routing.updateComboxBoxWithAssignedDevice (&directOutputDropDown, &directOutputLabel, sourceChannels, sourceClient, false);
    routing.updateComboxBoxWithAssignedDevice (&directOutputDropDown, &directOutputLabel, directOutChannels, sourceClient, false);
    directOutputDropDown.setVisible (false);
    initDirectOutButton ("clientDirectOutButton" + i, "clientDirectOutButton" + next);

    addAndMakeVisible (trackImage);
    darkArrowImage = picture (BinaryData::track_arrow_dark_png, BinaryData::track_arrow_dark_pngSize);
    lightArrowImage = picture (BinaryData::track_arrow_light_png, BinaryData::track_arrow_light_pngSize);
    const auto* arrow = darkArrowImage.get();
    button (applicationDropDownButton, "applicationDropDownButton" + i, "applicationDropDownButton" + next,
            { arrow, arrow, arrow, arrow, arrow, arrow, arrow, arrow }, false);
    applicationDropDownButton.onStateChange = [this]
    {
        if (applicationDropDownButton.getState() == juce::Button::buttonDown)
            mainDropDown.showPopup();
    };

    darkEyedropperImage = picture (BinaryData::track_eyedropper_dark_png, BinaryData::track_eyedropper_dark_pngSize);
    greyEyedropperImage = picture (BinaryData::track_eyedropper_grey_png, BinaryData::track_eyedropper_grey_pngSize);
    const auto* normal = darkEyedropperImage.get();
    button (trackNameButton, "trackNameButton" + i, "trackNameButton" + next,
            { normal, greyEyedropperImage.get(), normal, normal, normal, normal, normal, normal }, false);
    trackNameButton.onStateChange = [this]
    {
        if (trackNameButton.getState() == juce::Button::buttonDown)
            showTrackSettingsDialog();
    };

    initMeter (meterL, 6, index, 0, "clientMeterL" + i, meterR);
    initMeter (meterR, 7, index, 0, "clientMeterR" + i, meterL);

    button (recordArm, "applicationRecordArm" + next, prefix + "_RecordArm", shared (SharedButton::recordArm), true);

    juce::String panelName ("clientPluginPanel" + i);
    pluginPanel = std::make_unique<GraphEditorPanel> (panelName, GraphEditorPanel::applicationPanel, &graph, false, false);
    addAndMakeVisible (*pluginPanel);
    initPluginPanel();

    {
        const auto& light = StaticImagesHolder::get().lightImages;
        button (deleteTrackButton, "deleteApplicationTrack" + i, "deleteApplicationTrack" + next,
                { light.remove.get(), light.removeOver.get(), light.remove.get(), light.remove.get(), light.remove.get(),
                  light.removeOver.get(), light.remove.get(), light.removeOver.get() }, false);
    }
    deleteTrackButton.onClick = [this] { removeTrack (true); };

    initViewStateButton ("viewStateButton" + i, "viewStateButton" + next);
    setViewStateProvider();

    bottomBarX = 11;
    viewPanelBounds = { 10, 155, 85, 200 };
    trackPan.setComponentID (prefix + "_Pan");
    trackPan.setName ("applicationTrackPan" + i);

    listenToDocument (true, { &outputVolume, &stream1Volume, &stream2Volume },
                      { &streamVolumesLink, &globalMute, &muteMonitorA, &muteMonitorC });

    if (auto* app = getAppIfAvailable(); app != nullptr && app->isDarkMode)
        darkModeInternalChanged (true);
}

ApplicationTrack::ApplicationTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : ApplicationTrack ("Application" + juce::String (poolIndex), (eDevicesClients) (eDevicesClientsApplicationTrack0 + poolIndex),
                        (eDevicesClients) (eDevicesClientsApplicationDirectOut0 + poolIndex), poolIndex, document,
                        *document.deviceSettingsPanel, document.graphPlayer, graph)
{
}

ApplicationTrack::~ApplicationTrack()
{
    mainDropDown.setLookAndFeel (nullptr);
    listenToDocument (false, { &outputVolume, &stream1Volume, &stream2Volume },
                      { &streamVolumesLink, &globalMute, &muteMonitorA, &muteMonitorC });
}

juce::String ApplicationTrack::letter() const
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + trackIndex));
}

//==============================================================================
void ApplicationTrack::updateDirectOutForChoice()
{
    const auto noDevice = getNoDeviceString();
    const auto bound = directOutputLabel.getText();
    if (mainDropDown.getText() != noDevice && bound != noDevice)
    {
        const auto wanted = "PRAVEL " + trackNameLabel.getText();
        if (bound != wanted)
        {
            graphDocument.renameDriverForDirectOut (bound, trackNameLabel.getText());
            directOutputLabel.setText (wanted, juce::dontSendNotification);
        }
        return;
    }

    graphDocument.deleteDriverForDirectOut (bound, false);
    assignDriverForDirectOutDirectly (trackNameLabel.getText(), true);
}

void ApplicationTrack::setTrackInitializer (juce::String name, int)
{
    for (int k = 0; k < mainDropDown.getNumItems(); ++k)
    {
        if (mainDropDown.getItemText (k) == name)
        {
            mainDropDown.setSelectedId (mainDropDown.getItemId (k), juce::sendNotificationAsync);
            break;
        }
    }

    const auto keyword = ExplainerDialog::keywordFor (name);
    if (keyword.isNotEmpty() && graphDocument.isExplainerDialogOptionOn())
        graphDocument.showExplainerDialog (ExplainerDialog::addressFor (keyword));

    recordArm.setToggleState (true, juce::dontSendNotification);
    updateRecordArm();
}

void ApplicationTrack::updateOutputVolume (double level, bool)
{
    outputVolume.setValue (level, juce::sendNotificationAsync);

    // The level stays with the application, for whichever strip captures it next.
    auto& applications = graphDocument.runningApplicationsBridge.applications;
    if (const auto entry = applications.find (mainDropDown.getText()); entry != applications.end())
        entry->second.second.volume = (float) outputVolume.getValue();
    graphDocument.updateDriverVolume (trackIndex);
}

void ApplicationTrack::removeTrack (bool notify)
{
    Track::removeTrack (notify);
    mainDropDown.setText (getNoDeviceString(), juce::sendNotificationAsync);
    graphDocument.updateSelectedApplication (trackIndex);
    globalMute.setToggleState (true, juce::dontSendNotification);
    if (trackIndex < graphDocument.applicationTracks.size())
        graphDocument.applicationTracks[trackIndex]->updateAllMutes();
}

void ApplicationTrack::timerWakeup()
{
    if (meterL != nullptr)
        meterL->timerWakeup();
    if (meterR != nullptr)
        meterR->timerWakeup();
}

void ApplicationTrack::setTrackPosition (int x, int y, int width, int height)
{
    Track::setTrackPosition (x, y, width, height);
    paintHeight = height;
}

//==============================================================================
void ApplicationTrack::showTrackSettingsDialog()
{
    juce::Component::SafePointer<ApplicationTrack> strip (this);
    auto dialog = std::make_unique<TrackSettingsDialog> (trackNameLabel, trackLabelAlpha, trackIdText, trackColour, trackImageButton, [strip]
    {
        // The strip may be gone when a forwarded key quit while the box was open.
        if (strip == nullptr || ! strip->directOutButton.getToggleState())
            return;
        strip->graphDocument.renameDriverForDirectOut (strip->directOutputLabel.getText(), strip->trackNameLabel.getText());
        strip->directOutputLabel.setText ("PRAVEL " + strip->trackNameLabel.getText(), juce::dontSendNotification);
    });
    dialog->onNameChanged = [strip]
    {
        if (strip == nullptr || strip->graphDocument.oscComponent == nullptr)
            return;
        const auto id = strip->trackNameLabel.getComponentID();
        strip->graphDocument.oscComponent->sendOsc (Commands::getCommandIdFromComponentId (id), id, false);
    };
    dialog->setName ("trackSettingsDialog");
    dialog->setColour (0x1007000, juce::Colours::transparentBlack);
    const auto side = scaledUp (250.0, graphDocument.applicationScale / 100.0);
    dialog->setSize (side, side);
    juce::CallOutBox::launchAsynchronously (std::move (dialog), trackNameButton.getScreenBounds(), nullptr);
}

//==============================================================================
void ApplicationTrack::resized()
{
    const auto pluginView = viewState != 0;

    for (auto* c : std::initializer_list<juce::Component*> { &outputVolume, &stream1Volume, &stream2Volume, &streamVolumesLink })
        c->setVisible (! pluginView && c != &outputVolume);
    if (pluginView)
    {
        stream1VolumeLabel.setVisible (false);
        stream2VolumeLabel.setVisible (false);
    }
    pluginPanel->setVisible (pluginView);
    directOutputLabel.setVisible (pluginView && directOutButton.getToggleState());
    directOutputDropDown.setVisible (false);
    for (auto* c : std::initializer_list<juce::Component*> { &directOutButton, &pluginsLabel, &directToLabel, &recordArm })
        c->setVisible (pluginView);

    const auto s = graphDocument.applicationScale / 100.0;
    const auto place = [s] (juce::Component& c, int x, int y, int w, int h)
    { c.setBounds (scaledUp (x, s), scaledUp (y, s), scaledUp (w, s), scaledUp (h, s)); };

    place (applicationDropDownButton, 45, 52, 15, 10);
    place (trackNameButton, 88, 28, 12, 12);
    place (mainDropDown, 0, 25, 104, 35);
    place (trackNameLabel, 0, 25, 87, 18);
    place (trackImage, 35, 72, 35, 35);
    place (muteMonitorA, 21, 365, 25, 24);
    place (muteMonitorC, 56, 365, 25, 24);
    if (trackIndex > 0)
        place (deleteTrackButton, 8, 6, 13, 13); // the first strip cannot be removed
    place (streamVolumesLink, 42, 184, 19, 14);
    place (viewStateButton, 42, 132, 20, 20);
    place (stream1Volume, 25, 174, 18, 179);
    place (stream1VolumeLabel, 15, 345, 44, 25);
    place (stream2VolumeLabel, 52, 345, 43, 25);
    place (stream2Volume, 60, 174, 18, 179);
    place (*meterL, 7, 113, 90, 4);
    place (*meterR, 7, 119, 90, 4);
    place (*pluginPanel, 18, 182, 71, 69);
    place (directOutputLabel, 17, 318, 70, 32);
    place (directOutButton, 64, 302, 23, 12);
    place (recordArm, 43, 270, 19, 19);
    place (pluginsLabel, 17, 165, 57, 14);
    place (directToLabel, 15, 302, 50, 12);
    place (trackPan, 9, 395, 83, 15);
}

void ApplicationTrack::paint (juce::Graphics& g)
{
    Track::paint (g);

    const auto s = graphDocument.applicationScale / 100.0f;
    if (isLightMode && mainDropDown.getText() != getNoDeviceString())
    {
        const auto icon = trackImage.getBounds().toFloat();
        juce::Path shadow;
        shadow.addRoundedRectangle (icon, 10.0f * s);
        shadow.addRoundedRectangle (icon.withSize (icon.getWidth() * 0.05f, icon.getHeight() * 0.6f), 10.0f * s);
        juce::DropShadow (juce::Colours::lightgrey, 3, { 0, scaledUp (2.5, s) }).drawForPath (g, shadow);
    }

    g.setColour (trackColour.withAlpha ((juce::uint8) 0xd9));
    g.fillRect (juce::Rectangle<float> ((float) trackNameLabel.getX(), (float) trackNameLabel.getY(), 104.0f * s,
                                        (float) trackNameLabel.getHeight()));
}

void ApplicationTrack::darkModeInternalChanged (bool isDark)
{
    applyButtonImages (isDark);
    isLightMode = ! isDark;
    repaint();
    Track::darkModeInternalChanged (isDark);
}

void ApplicationTrack::applyButtonImages (bool isDark)
{
    auto* arrow = isDark ? darkArrowImage.get() : lightArrowImage.get();
    applicationDropDownButton.setImages (arrow, arrow, arrow, arrow, arrow, arrow, arrow, nullptr);

    auto* normal = isDark ? greyEyedropperImage.get() : darkEyedropperImage.get();
    auto* over = isDark ? darkEyedropperImage.get() : greyEyedropperImage.get();
    trackNameButton.setImages (normal, over, normal, normal, normal, normal, normal, nullptr);

    const auto& images = StaticImagesHolder::get().forMode (isDark);
    if (images.remove != nullptr)
        deleteTrackButton.setImages (images.remove.get(), images.removeOver.get(), images.remove.get(), images.remove.get(),
                                     images.remove.get(), images.removeOver.get(), images.remove.get(), images.removeOver.get());
    applyDirectOutPictures (isDark);
}

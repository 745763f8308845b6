/*
 * Builds the application strip on top of the base Track: the constructor wires the base's helpers
 * to its sliders, buttons, meters, plugin panel and drop-down, then switches to the dark pictures
 * if the application is already in dark mode. Painting adds a drop shadow behind the icon in light
 * mode, a vector default icon when the chosen application has none, and a tinted band behind the
 * name label. isLightMode is the shared light/dark state: darkModeInternalChanged keeps it in step
 * with the button pictures and drops the cached default icon, so the next paint rebuilds it in the
 * new colours. Removal, level changes and direct-out renaming all go through the mixer document.
 */
#include "tracks/ApplicationTrack.h"

#include "devices/VelmorAggregatedDevice.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/ExplainerDialog.h"
#include "shell/HostStartup.h"

#include <BinaryData.h>

std::unique_ptr<juce::Drawable> ApplicationTrack::createDefaultIcon (bool dark)
{
    // A 64-unit tile in the strips' button colours with level bars on it; every part lies inside the
    // tile, so the picture's bounds are the tile's and it scales to whatever box it is drawn in.
    const auto tile = juce::Colour (dark ? 0xff333942 : 0xffe3e6e6);
    const auto edge = juce::Colour (dark ? 0xff4a525c : 0xffc3c8c8);
    const auto bars = juce::Colour (dark ? 0xffa9b0b8 : 0xff6f777d);
    const auto accent = juce::Colour (dark ? 0xfffba706 : 0xff4cb03c);

    auto picture = std::make_unique<juce::DrawableComposite>();
    // Each path becomes a child of the composite; a stroke is set only for a positive width, so
    // the bars pass an empty colour and 0 to get a fill alone.
    const auto add = [&picture] (const juce::Path& path, juce::Colour fill, juce::Colour stroke, float strokeWidth)
    {
        auto part = std::make_unique<juce::DrawablePath>();
        part->setPath (path);
        part->setFill (fill);
        if (strokeWidth > 0.0f)
        {
            part->setStrokeFill (stroke);
            part->setStrokeType (juce::PathStrokeType (strokeWidth));
        }
        picture->addAndMakeVisible (part.release());
    };

    juce::Path plate;
    // The plate starts at 1 and is 62 wide, so its 2-unit stroke, centred on the edge, spans
    // exactly 0 to 64.
    plate.addRoundedRectangle (1.0f, 1.0f, 62.0f, 62.0f, 13.0f);
    add (plate, tile, edge, 2.0f);

    const float heights[] = { 14.0f, 28.0f, 40.0f, 28.0f, 14.0f };
    for (int i = 0; i < 5; ++i)
    {
        juce::Path bar;
        // Bars are 7 wide at a 9-unit pitch from x = 10 (x = 10, 19, 28, 37, 46, the last ending
        // at 53), each centred on y = 32; the 40-high middle bar spans 12 to 52 and gets the
        // accent colour.
        bar.addRoundedRectangle (10.0f + (float) i * 9.0f, 32.0f - heights[i] / 2.0f, 7.0f, heights[i], 3.5f);
        add (bar, i == 2 ? accent : bars, {}, 0.0f);
    }
    // Sizes the composite's bounds to its parts, so drawWithin fits the whole 0..64 tile, stroke
    // included, into the target box.
    picture->resetBoundingBoxToContentArea();
    picture->setName ("defaultApplicationIcon");
    return picture;
}

bool ApplicationTrack::showsDefaultIcon() const
{
    const auto chosen = mainDropDown.getText();
    // False while nothing is chosen (the text is then empty) or when the no-device entry is
    // chosen; true only once an application is chosen and it has no image of its own.
    return ! trackImage.getImage().isValid() && chosen.isNotEmpty() && chosen != getNoDeviceString();
}

// The box itself draws nothing; its menu looks as every menu does.
void ApplicationTrack::DropDownLook::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) {}

ApplicationTrack::ApplicationTrack (juce::String name, eDevicesClients source, eDevicesClients directOut, int index,
                                    GraphDocumentComponent& document, VelmorAudioDeviceSettingsPanel& routing,
                                    VelmorAudioProcessorPlayer& player, PluginGraph& graph)
    : Track (name, source, directOut, index, document, routing, player, graph)
{
    // Component names use the index itself; the second id given to several buttons uses index + 1.
    const auto i = juce::String (index);
    const auto next = juce::String (index + 1);
    // For index 0 this is "applicationA", so the fader's id becomes "applicationA_Volume".
    const auto prefix = "application" + letter();

    const auto button = [this] (juce::DrawableButton& b, const juce::String& buttonName, const juce::String& id, const ButtonPictures& pictures,
                                bool state) { initPictureButton (b, buttonName, id, pictures, state); };
    const auto shared = [] (SharedButton b) { return sharedPictures (b, false); };

    trackType = eTrackTypeApplication;
    // Starts in light mode; the check at the end of the constructor switches to dark when the
    // application is already dark.
    isLightMode = true;
    trackIdText = "App " + letter();
    initLabel (trackNameLabel, prefix + "_Name");
    trackNameLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);

    // The drop-down paints no text: the name label beneath shows the choice, and the arrow button opens it.
    mainDropDown.setName ("clientDropDown" + i);
    addAndMakeVisible (mainDropDown);
    mainDropDown.setColour (juce::ComboBox::textColourId, juce::Colours::transparentBlack);
    // The destructor must clear this before dropDownLook, a member of this class, is destroyed
    // while the base's drop-down still exists.
    mainDropDown.setLookAndFeel (&dropDownLook);
    mainDropDown.addListener (this);
    mainDropDown.setTextWhenNothingSelected (getNoDeviceString());
    // applicationChosen runs on every change of the selection, including the asynchronous ones
    // sent by setSelectedId and setText elsewhere in this class.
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
    // All eight states of the arrow button start with the dark arrow; applyButtonImages later
    // swaps the normal and over pictures for the current mode.
    darkArrowImage = picture (BinaryData::track_arrow_dark_png, BinaryData::track_arrow_dark_pngSize);
    // Light mode's arrow lies on the strip's light background, not on a dark label as elsewhere.
    lightArrowImage = picture (BinaryData::track_app_arrow_light_png, BinaryData::track_app_arrow_light_pngSize);
    const auto* arrow = darkArrowImage.get();
    button (applicationDropDownButton, "applicationDropDownButton" + i, "applicationDropDownButton" + next,
            { arrow, arrow, arrow, arrow, arrow, arrow, arrow, arrow }, false);
    applicationDropDownButton.onStateChange = [this]
    {
        // Reacts on the press itself, so the menu opens without waiting for the mouse to be
        // released.
        if (applicationDropDownButton.getState() == juce::Button::buttonDown)
            mainDropDown.showPopup();
    };

    darkEyedropperImage = picture (BinaryData::track_eyedropper_dark_png, BinaryData::track_eyedropper_dark_pngSize);
    greyEyedropperImage = picture (BinaryData::track_eyedropper_grey_png, BinaryData::track_eyedropper_grey_pngSize);
    // The button lies on the name band, black unless the user picks a colour: the dark eyedropper
    // would vanish there, so light mode shows the grey one it already shows under the mouse.
    const auto* normal = greyEyedropperImage.get();
    button (trackNameButton, "trackNameButton" + i, "trackNameButton" + next,
            { normal, greyEyedropperImage.get(), normal, normal, normal, normal, normal, normal }, false);
    trackNameButton.onStateChange = [this]
    {
        if (trackNameButton.getState() == juce::Button::buttonDown)
            showTrackSettingsDialog();
    };

    // Each meter is given the other one as its partner.
    initMeter (meterL, 6, index, 0, "clientMeterL" + i, meterR);
    initMeter (meterR, 7, index, 0, "clientMeterR" + i, meterL);

    button (recordArm, "applicationRecordArm" + next, prefix + "_RecordArm", shared (SharedButton::recordArm), true);

    juce::String panelName ("clientPluginPanel" + i);
    pluginPanel = std::make_unique<GraphEditorPanel> (panelName, GraphEditorPanel::applicationPanel, &graph, false, false);
    addAndMakeVisible (*pluginPanel);
    initPluginPanel();

    initDeleteButton ("deleteApplicationTrack" + i, "deleteApplicationTrack" + next);

    initViewStateButton ("viewStateButton" + i, "viewStateButton" + next);
    setViewStateProvider();

    bottomBarX = 11;
    viewPanelBounds = { 10, 155, 85, 200 };
    trackPan.setComponentID (prefix + "_Pan");
    trackPan.setName ("applicationTrackPan" + i);

    // The destructor passes the same lists with false; a control added here must be added there
    // too.
    listenToDocument (true, { &outputVolume, &stream1Volume, &stream2Volume },
                      { &streamVolumesLink, &globalMute, &muteMonitorA, &muteMonitorC });

    // Without a running application object the strip stays in light mode.
    if (auto* app = getAppIfAvailable(); app != nullptr && app->isDarkMode)
        darkModeInternalChanged (true);
}

// poolIndex offsets both client enums; for example, pool index 2 gives "Application2",
// eDevicesClientsApplicationTrack0 + 2 and eDevicesClientsApplicationDirectOut0 + 2, with routing
// and player taken from the document.
ApplicationTrack::ApplicationTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : ApplicationTrack ("Application" + juce::String (poolIndex), (eDevicesClients) (eDevicesClientsApplicationTrack0 + poolIndex),
                        (eDevicesClients) (eDevicesClientsApplicationDirectOut0 + poolIndex), poolIndex, document,
                        *document.deviceSettingsPanel, document.graphPlayer, graph)
{
}

ApplicationTrack::~ApplicationTrack()
{
    // Cleared first, because dropDownLook is destroyed before the base's mainDropDown, which would
    // otherwise still point at it.
    mainDropDown.setLookAndFeel (nullptr);
    listenToDocument (false, { &outputVolume, &stream1Volume, &stream2Volume },
                      { &streamVolumesLink, &globalMute, &muteMonitorA, &muteMonitorC });
}

juce::String ApplicationTrack::letter() const
{
    // Offsets from 'A': trackIndex 2 gives "C".
    return juce::String::charToString ((juce::juce_wchar) ('A' + trackIndex));
}

//==============================================================================
void ApplicationTrack::updateDirectOutForChoice()
{
    const auto noDevice = getNoDeviceString();
    const auto bound = directOutputLabel.getText();
    // With an application chosen and direct out bound to a device, only the driver's name changes,
    // to "PRAVEL " plus the strip's name.
    if (mainDropDown.getText() != noDevice && bound != noDevice)
    {
        const auto wanted = "PRAVEL " + trackNameLabel.getText();
        // Renames only when the label differs; for example, "PRAVEL Foo" after the strip becomes
        // "Bar" is renamed to "PRAVEL Bar".
        if (bound != wanted)
        {
            graphDocument.renameDriverForDirectOut (bound, trackNameLabel.getText());
            directOutputLabel.setText (wanted, juce::dontSendNotification);
        }
        return;
    }

    // Otherwise the bound driver is deleted and a driver is assigned afresh from the name label.
    graphDocument.deleteDriverForDirectOut (bound, false);
    assignDriverForDirectOutDirectly (trackNameLabel.getText(), true);
}

void ApplicationTrack::setTrackInitializer (juce::String name, int)
{
    for (int k = 0; k < mainDropDown.getNumItems(); ++k)
    {
        if (mainDropDown.getItemText (k) == name)
        {
            // An exact text match is required; the notification is asynchronous, so
            // applicationChosen runs later, not before the explainer check below.
            mainDropDown.setSelectedId (mainDropDown.getItemId (k), juce::sendNotificationAsync);
            break;
        }
    }

    const auto keyword = ExplainerDialog::keywordFor (name);
    if (keyword.isNotEmpty() && graphDocument.isExplainerDialogOptionOn())
        graphDocument.showExplainerDialog (ExplainerDialog::addressFor (keyword));

    // The toggle is set without a notification, so updateRecordArm is what actually applies the
    // armed state.
    recordArm.setToggleState (true, juce::dontSendNotification);
    updateRecordArm();
}

void ApplicationTrack::updateOutputVolume (double level, bool)
{
    // setValue changes the slider at once and only defers its listeners, so the read below sees
    // the new, clamped value.
    outputVolume.setValue (level, juce::sendNotificationAsync);

    // The level stays with the application, for whichever strip captures it next.
    auto& applications = graphDocument.runningApplicationsBridge.applications;
    // The map's value holds the entry data in .second.second; an application missing from the map
    // leaves only the strip's fader changed.
    if (const auto entry = applications.find (mainDropDown.getText()); entry != applications.end())
        entry->second.second.volume = (float) outputVolume.getValue();
    graphDocument.updateDriverVolume (trackIndex);
}

void ApplicationTrack::removeTrack (bool notify)
{
    // The base runs first; then the text returns to the no-device entry, which later fires
    // applicationChosen asynchronously.
    Track::removeTrack (notify);
    mainDropDown.setText (getNoDeviceString(), juce::sendNotificationAsync);
    graphDocument.updateSelectedApplication (trackIndex);
    globalMute.setToggleState (true, juce::dontSendNotification);
    // The index is bounds-checked against the document's list before that strip's mutes are
    // refreshed.
    if (trackIndex < graphDocument.applicationTracks.size())
        graphDocument.applicationTracks[trackIndex]->updateAllMutes();
}

void ApplicationTrack::timerWakeup()
{
    // Either meter may be null, so each is checked separately.
    if (meterL != nullptr)
        meterL->timerWakeup();
    if (meterR != nullptr)
        meterR->timerWakeup();
}

void ApplicationTrack::setTrackPosition (int x, int y, int width, int height)
{
    Track::setTrackPosition (x, y, width, height);
    // Keeps the last height given, alongside the base's own positioning.
    paintHeight = height;
}

//==============================================================================
void ApplicationTrack::showTrackSettingsDialog()
{
    // Opens a 250 × 250 call-out; once it finishes, direct out is renamed after the strip, unless
    // no strip is passed back.
    launchTrackSettingsCallOut (250, 250, [] (Track* strip)
    {
        if (strip != nullptr)
            strip->renameDirectOutAfterTheStrip();
    });
}

//==============================================================================
void ApplicationTrack::resized()
{
    // Shown first, so placing the widgets below works on the set the current view shows.
    showWidgetsOfTheView();

    placeScaled (applicationDropDownButton, 45, 52, 15, 10);
    placeScaled (trackNameButton, 88, 28, 12, 12);
    // The drop-down and the name label share the origin (0, 25); the drop-down is wider (104 vs
    // 87) and taller (35 vs 18), and the arrow button at (45, 52) lies in its lower part.
    placeScaled (mainDropDown, 0, 25, 104, 35);
    placeScaled (trackNameLabel, 0, 25, 87, 18);
    placeScaled (trackImage, 35, 72, 35, 35);
    placeScaled (muteMonitorA, 21, 365, 25, 24);
    placeScaled (muteMonitorC, 56, 365, 25, 24);
    if (trackIndex > 0)
        placeScaled (deleteTrackButton, 8, 6, 13, 13); // the first strip cannot be removed
    placeScaled (streamVolumesLink, 42, 184, 19, 14);
    placeScaled (viewStateButton, 42, 132, 20, 20);
    placeScaled (stream1Volume, 25, 174, 18, 179);
    placeScaled (stream1VolumeLabel, 15, 345, 44, 25);
    placeScaled (stream2VolumeLabel, 52, 345, 43, 25);
    placeScaled (stream2Volume, 60, 174, 18, 179);
    // Both meters are dereferenced here without the null check timerWakeup makes.
    placeScaled (*meterL, 7, 113, 90, 4);
    placeScaled (*meterR, 7, 119, 90, 4);
    placeScaled (*pluginPanel, 18, 182, 71, 69);
    placeScaled (directOutputLabel, 17, 318, 70, 32);
    placeScaled (directOutButton, 64, 302, 23, 12);
    placeScaled (recordArm, 43, 270, 19, 19);
    placeScaled (pluginsLabel, 17, 165, 57, 14);
    placeScaled (directToLabel, 15, 302, 50, 12);
    placeScaled (trackPan, 9, 395, 83, 15);
}

void ApplicationTrack::paint (juce::Graphics& g)
{
    Track::paint (g);

    // The scale is a percentage; 150 gives s = 1.5, so the shadow's corners get a radius of 15.
    const auto s = graphDocument.applicationScale / 100.0f;
    if (isLightMode && mainDropDown.getText() != getNoDeviceString() && (trackImage.getImage().isValid() || showsDefaultIcon()))
    {
        const auto icon = trackImage.getBounds().toFloat();
        juce::Path shadow;
        shadow.addRoundedRectangle (icon, 10.0f * s);
        // The shadow path is the icon's rectangle plus a strip 5 % wide and 60 % high at its
        // top-left, cast light grey and offset downwards by the scaled 2.5.
        shadow.addRoundedRectangle (icon.withSize (icon.getWidth() * 0.05f, icon.getHeight() * 0.6f), 10.0f * s);
        juce::DropShadow (juce::Colours::lightgrey, 3, { 0, scaledUp (2.5, s) }).drawForPath (g, shadow);
    }

    // Drawn here at the strip's own scale rather than put into the image component: a bitmap would blur
    // when scaled and would be written into the session as if it were the application's icon.
    if (showsDefaultIcon())
    {
        // Built on first need and discarded whenever the mode changes, so it is always drawn in
        // the current mode's colours.
        if (defaultIcon == nullptr)
            defaultIcon = createDefaultIcon (! isLightMode);
        defaultIcon->drawWithin (g, trackImage.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    // Alpha 0xd9 is 217 of 255, about 85 %; the band is 104 × s wide, the full strip, rather than
    // the label's 87.
    g.setColour (trackColour.withAlpha ((juce::uint8) 0xd9));
    g.fillRect (juce::Rectangle<float> ((float) trackNameLabel.getX(), (float) trackNameLabel.getY(), 104.0f * s,
                                        (float) trackNameLabel.getHeight()));
}

void ApplicationTrack::darkModeInternalChanged (bool isDark)
{
    // Pictures are swapped before isLightMode changes and the cached icon is dropped; the base is
    // told last, after the repaint is queued.
    applyButtonImages (isDark);
    isLightMode = ! isDark;
    defaultIcon.reset();
    repaint();
    Track::darkModeInternalChanged (isDark);
}

void ApplicationTrack::applyButtonImages (bool isDark)
{
    auto* arrow = isDark ? darkArrowImage.get() : lightArrowImage.get();
    setNormalAndOverPictures (applicationDropDownButton, arrow, arrow);
    // The eyedropper's normal picture is always grey; under the mouse it turns dark in dark mode
    // and stays grey in light mode.
    setNormalAndOverPictures (trackNameButton, greyEyedropperImage.get(), isDark ? darkEyedropperImage.get() : greyEyedropperImage.get());
    applySharedPictures (deleteTrackButton, SharedButton::remove, isDark);
    applyDirectOutPictures (isDark);
}

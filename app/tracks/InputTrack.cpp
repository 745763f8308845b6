/*
 * Builds and runs one input strip of the mixer. The constructor sets up the device picker, cue and
 * level faders, two stream faders, mutes, a meter pair and a plug-in panel, and registers the
 * sliders and buttons with the document. A device choice made in the combo box goes through the
 * document's updateMicIn to onInputChange, which resets the meters and recolours the labels;
 * setSelectedInputDevice drives the same path from code. addNamesToDeviceBoxInputDropDown tracks
 * whether the named device is present and, after a settle delay, calls deviceReturned or
 * deviceGone, using deviceMissing so each change fires once. getTrackChunk and setTrackChunk save
 * and restore the device, channels, cue level and icon as XML attributes.
 */
#include "tracks/InputTrack.h"

#include "base/OneShotTimers.h"
#include "devices/CustomComboBoxItem.h"
#include "devices/RoutingWaits.h"
#include "devices/VelmorAggregatedDevice.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "engine/InternalPlugins.h"
#include "engine/VelmorAudioProcessorPlayer.h"
#include "mixer/GraphDocumentComponent.h"
#include "tracks/ApplicationTrack.h"
#include "shell/HostStartup.h"

#include <BinaryData.h>

#include <array>
#include <cmath>

namespace
{
// A vector picture drawn once into a bitmap picture, which the session element can keep as an icon.
std::unique_ptr<juce::Drawable> bitmapPicture (const char* data, int size)
{
    // Returns null when the vector picture cannot be built from the data, so callers get no icon
    // rather than an empty bitmap.
    auto vector = Track::picture (data, size);
    if (vector == nullptr)
        return nullptr;
    // The third argument clears the 70 by 70 ARGB image to transparent, so the corners around the
    // centred drawing stay see-through.
    juce::Image image (juce::Image::ARGB, 70, 70, true);
    {
        // The Graphics lives in its own scope so it is destroyed, and all drawing is finished,
        // before the image is handed to the drawable.
        juce::Graphics g (image);
        // Centred placement keeps the aspect ratio and draws at full opacity.
        vector->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    auto bitmap = std::make_unique<juce::DrawableImage>();
    bitmap->setImage (image);
    return bitmap;
}

// Gives one decimal place and no suffix; any level at or below the fader's minimum reads "-inf".
juce::String levelText (double decibels, const juce::Slider& fader)
{
    return juce::Decibels::toString (decibels, 1, fader.getMinimum(), false, "-inf");
}

// Linear gain of a level; the slider's minimum is silence.
float gainOf (double decibels, const juce::Slider& slider)
{
    // Compares in float so a slider resting exactly at its minimum counts as silence; for example
    // -6 dB gives about 0.501 and 0 dB gives 1.0.
    return (float) decibels > (float) slider.getMinimum() ? (float) std::pow (10.0, decibels / 20.0) : 0.0f;
}

// The common factor of the player's input gains; the document never changes it.
constexpr float inputFactor = 1.0f;
} // namespace

// Index 0 becomes strip "A", and every component name and ID below is derived from that index.
InputTrack::InputTrack (juce::String name, eDevicesClients source, eDevicesClients directOut, int index, GraphDocumentComponent& document,
                        VelmorAudioDeviceSettingsPanel& routing, VelmorAudioProcessorPlayer& player, PluginGraph& graph)
    : Track (name, source, directOut, index, document, routing, player, graph)
{
    // i is the zero-based suffix used for component names; next is the one-based suffix used as
    // the IDs of picture buttons.
    const auto i = juce::String (index);
    const auto next = juce::String (index + 1);
    // For index 0 this gives "inputA", the stem of the component IDs of the sliders, mutes, link,
    // name and pan.
    const auto prefix = "input" + letter();

    const auto button = [this] (juce::DrawableButton& b, const juce::String& buttonName, const juce::String& id, const ButtonPictures& pictures,
                                bool state) { initPictureButton (b, buttonName, id, pictures, state); };
    // Shared button pictures are always taken in their light form here; dark mode swaps them
    // later.
    const auto shared = [] (SharedButton b) { return sharedPictures (b, false); };

    inputKindFlag = true;
    trackType = eTrackTypeInput;
    trackIdText = "Inp " + letter();
    secondName = "Input " + letter();

    initLabel (inputDropDownLabel, "micInDropDownLabel" + i);
    inputDropDownLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // Shown while it names a device, as the device choice leaves it.
    inputDropDownLabel.setVisible (false);
    int deviceFlags = 0x3;
    initComboBox (inputDropDown, "micInDropDown" + i, deviceFlags);
    // The device label shows the choice and the arrow button opens the list: the box draws nothing.
    inputDropDown.setLookAndFeel (&dropDownLook);

    // The meter drop-down is placed over the left meter but stays disabled.
    addAndMakeVisible (meterDropDown);
    meterDropDown.setEnabled (false);

    iconPicture = picture (BinaryData::track_input_round_svg, BinaryData::track_input_round_svgSize);
    iconPictureVariant = picture (BinaryData::track_input_round_light_svg, BinaryData::track_input_round_light_svgSize);
    {
        const auto* icon = iconPicture.get();
        // The same icon fills all eight button states, so pressing or hovering does not change its
        // look.
        button (trackImageButton, "trackImageButton" + i, "trackImageButton" + next, { icon, icon, icon, icon, icon, icon, icon, icon }, false);
    }

    arrowImageLight = picture (BinaryData::track_arrow_light_png, BinaryData::track_arrow_light_pngSize);
    arrowImageDark = picture (BinaryData::track_arrow_dark_png, BinaryData::track_arrow_dark_pngSize);
    {
        const auto* arrow = arrowImageLight.get();
        button (inputDropDownButton, "inputDropDownButton" + i, "inputDropDownButton" + next,
                { arrow, arrow, arrow, arrow, arrow, arrow, arrow, arrow }, false);
    }
    // This runs on every state change; only the press opens the list, so hovering and releasing do
    // nothing.
    inputDropDownButton.onStateChange = [this]
    {
        if (inputDropDownButton.getState() == juce::Button::buttonDown)
            inputDropDown.showPopup();
    };

    initSlider (cueSlider, "micInCueVolume" + letter(), prefix + "_CueVolume", juce::Slider::RotaryHorizontalVerticalDrag);
    // The value bubble shows while dragging, not on hover, drawn inside this strip and timing out
    // after 5000 ms.
    cueSlider.setPopupDisplayEnabled (true, false, this, 5000);

    const auto vertical = juce::Slider::LinearVertical;
    initSlider (outputVolume, "micInVolume" + i, prefix + "_Volume", vertical);
    initSlider (stream1Volume, "micInStream1Volume" + i, prefix + "_StreamAVolume", vertical);
    // The starting levels of both stream faders are kept as their last known values.
    lastStream1Volume = stream1Volume.getValue();
    initSlider (stream2Volume, "micInStream2Volume" + i, prefix + "_StreamCVolume", vertical);
    lastStream2Volume = stream2Volume.getValue();

    button (streamVolumesLink, "micInStreamVolumesLink" + i, prefix + "_Link", shared (SharedButton::link), true);
    initStreamVolumeLabels();

    // The raw device-input peaks; the launch gives them their two channels.
    initMeter (meterL, 5, 1, 0, "micInMeterL" + i, meterR);
    // Each meter is given the other as its partner.
    initMeter (meterR, 5, 1, 0, "micInMeterR" + i, meterL);

    button (globalMute, "micInGlobalMute" + i, prefix + "_Mute", shared (SharedButton::mute), true);
    button (muteMonitorA, "micInMuteMonitorA" + i, prefix + "_MuteA", shared (SharedButton::monitorA), false);
    button (muteMonitorC, "micInMuteMonitorC" + i, prefix + "_MuteC", shared (SharedButton::monitorC), false);
    button (recordArm, "inputRecordArm" + next, prefix + "_RecordArm", shared (SharedButton::recordArm), true);

    juce::String panelName ("micPluginPanel" + i);
    // The panel is built for the input role on the shared plug-in graph and must exist before
    // initPluginPanel and the hooks below.
    pluginPanel = std::make_unique<GraphEditorPanel> (panelName, GraphEditorPanel::inputPanel, &graph, false, false);
    initPluginPanel();
    addAndMakeVisible (*pluginPanel);
    pluginPanel->setPluginTitleHeader (trackIdText);
    // The menu hooks are captureless static helpers: one puts the top plug-in above the known
    // list, the other gives it the same item ID as its copy further down.
    pluginPanel->addItemsBeforeKnownPlugins = [] (juce::PopupMenu& menu, juce::Array<juce::PluginDescription>& descriptions, int& lastItemId,
                                                  juce::String& currentIdentifier)
    { addTopPluginItem (menu, descriptions, lastItemId, currentIdentifier); };
    pluginPanel->addItemsAfterKnownPlugins = [] (juce::PopupMenu& menu) { linkTopPluginItem (menu); };

    setViewStateProvider();

    initLabel (trackNameLabel, prefix + "_Name");
    trackNameLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    updateTrackLabelTextColour();

    initDirectOutLabelAndList ("micDirectOutputLabel" + i, "micDirectOutputDropDown" + i);
    // The direct-output box is filled with the assigned device and then hidden; the direct-out
    // button below controls it.
    routing.updateComboxBoxWithAssignedDevice (&directOutputDropDown, &directOutputLabel, sourceChannels, sourceClient, false);
    directOutputDropDown.setVisible (false);
    initDirectOutButton ("micInDirectOutButton" + i, "micInDirectOutButton" + next);

    initDeleteButton ("deleteInputTrack" + i, "deleteInputTrack" + next);

    initViewStateButton ("viewStateButton" + i, "viewStateButton" + next);

    // On the name band (black unless the user picks a colour) the dark eyedropper would vanish: light
    // mode shows the grey one it also shows under the mouse.
    pipetteLight = picture (BinaryData::track_eyedropper_grey_png, BinaryData::track_eyedropper_grey_pngSize);
    pipetteLightOver = picture (BinaryData::track_eyedropper_grey_png, BinaryData::track_eyedropper_grey_pngSize);
    pipetteDark = picture (BinaryData::track_eyedropper_grey_png, BinaryData::track_eyedropper_grey_pngSize);
    // In dark mode the grey picture is shown normally and the dark one only under the mouse.
    pipetteDarkOver = picture (BinaryData::track_eyedropper_dark_png, BinaryData::track_eyedropper_dark_pngSize);
    {
        const auto* normal = pipetteLight.get();
        button (trackNameButton, "trackNameButton" + i, "trackNameButton" + next,
                { normal, pipetteLightOver.get(), normal, normal, normal, normal, normal, normal }, false);
    }
    trackNameButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    trackNameButton.setTooltip ("Input " + letter() + " Settings");
    trackNameButton.onStateChange = [this] { trackNameButtonStateChange(); };

    // These are fixed layout values for the base class; they are not scaled here.
    bottomBarX = 11;
    viewPanelBounds = { 10, 155, 85, 200 };
    trackPan.setComponentID (prefix + "_Pan");
    trackPan.setName ("inputTrackPan" + i);

    // The destructor must pass the same sliders and buttons to undo this registration.
    listenToDocument (true, { &cueSlider, &outputVolume, &stream1Volume, &stream2Volume },
                      { &streamVolumesLink, &globalMute, &muteMonitorA, &muteMonitorC });

    // A strip created while the application is already in dark mode is switched at once; otherwise
    // it keeps its light pictures.
    if (auto* app = getAppIfAvailable(); app != nullptr && app->isDarkMode)
        darkModeInternalChanged (true);
}

// The pool index picks both device clients by offset. For example, pool index 2 gives the name
// "Input2", eDevicesClientsInputTrack0 + 2 and eDevicesClientsInputDirectOut0 + 2.
InputTrack::InputTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : InputTrack ("Input" + juce::String (poolIndex), (eDevicesClients) (eDevicesClientsInputTrack0 + poolIndex),
                  (eDevicesClients) (eDevicesClientsInputDirectOut0 + poolIndex), poolIndex, document, *document.deviceSettingsPanel,
                  document.graphPlayer, graph)
{
}

InputTrack::~InputTrack()
{
    // The box is detached from dropDownLook first, so it no longer refers to that look-and-feel
    // when members are torn down.
    inputDropDown.setLookAndFeel (nullptr);
    listenToDocument (false, { &cueSlider, &outputVolume, &stream1Volume, &stream2Volume },
                      { &streamVolumesLink, &globalMute, &muteMonitorA, &muteMonitorC });
}

juce::String InputTrack::letter() const
{
    // Index 0 gives "A" and index 2 gives "C".
    return juce::String::charToString ((juce::juce_wchar) ('A' + trackIndex));
}

//==============================================================================
void InputTrack::updateOutputVolume (double decibels, bool cue)
{
    // The cue path only moves the cue knob and the internal plug-in parameter; it leaves the
    // player's input gains alone.
    if (cue)
    {
        cueSlider.setValue (decibels, juce::sendNotificationAsync);
        if (pluginPanel != nullptr)
            pluginPanel->setInternalPluginParameterContinuous (1, gainOf (cueSlider.getValue(), cueSlider), pluginPanel->kestleSlot, false);
        return;
    }

    // A synchronous notification lets the listeners run before the new gain is written to the
    // player.
    outputVolume.setValue (decibels, juce::sendNotificationSync);
    const auto gain = gainOf (decibels, outputVolume);

    // The audio thread reads these atomics each block and ramps from the pair last in effect.
    const auto oldFactor = processorPlayer.inputGainFactor.load();
    // Each strip owns two consecutive gain slots, left and right; track 1 uses slots 2 and 3.
    for (const auto k : { 2 * trackIndex, 2 * trackIndex + 1 })
    {
        // Slots beyond the player's array are skipped, so a high track index changes no gain.
        if (k < 0 || k >= VelmorAudioProcessorPlayer::numInputGains)
            continue;
        const auto old = processorPlayer.inputGains[(size_t) k].load();
        // The ramp's start is the old gain times the old factor, which is what the audio thread
        // was actually applying.
        processorPlayer.inputGainStages[(size_t) k].previousGain.store (old * oldFactor);
        processorPlayer.inputGains[(size_t) k].store (gain);
    }
    // After the ramp starts are saved, the factor goes back to the constant 1.0.
    processorPlayer.inputGainFactor.store (inputFactor);
    outputVolumeLabel.setText (levelText (decibels, outputVolume), juce::dontSendNotification);
}

void InputTrack::timerWakeup()
{
    // Meters stop updating while this strip or any of its ancestors is disabled.
    if (! isEnabled())
        return;
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (! parent->isEnabled())
            return;
    if (meterL != nullptr)
        meterL->timerWakeup();
    if (meterR != nullptr)
        meterR->timerWakeup();
}

void InputTrack::setTrackPosition (int x, int y, int width, int height)
{
    Track::setTrackPosition (x, y, width, height);
    // The height is also kept for painting.
    paintHeight = height;
}

//==============================================================================
void InputTrack::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &inputDropDown)
    {
        // A user choice passes true to the document; the same update from code in
        // setSelectedInputDevice passes false.
        graphDocument.updateMicIn (trackIndex, true);
        onInputChange();
    }
    else
    {
        // Any other box, such as direct output, is handled by the base class.
        Track::comboBoxChanged (box);
    }
}

bool InputTrack::inputDeviceExists (const juce::String& name, int* channelsOut)
{
    // An empty name and the no-device entry both count as absent, without asking the device panel.
    if (name.isEmpty() || name == getNoDeviceString())
        return false;
    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    // Stale matches are not rejected; only a failed name lookup makes the device absent.
    if (! deviceSettingsPanel.getAudioObjectIDFromDeviceName (name, id, uid, true, stale, true))
        return false;
    if (channelsOut != nullptr)
        *channelsOut = VelmorAudioDeviceSettingsPanel::getNumChannels (id, true);
    return true;
}

void InputTrack::onInputChange()
{
    // Peaks are cleared so the old device's levels do not linger on the meters.
    for (auto* meter : { meterL.get(), meterR.get() })
        if (meter != nullptr)
            meter->resetPeakMeter();

    if (auto* box = trackSettingsCallOutBox.getComponent(); box != nullptr && box->isShowing())
        box->repaint();

    updateMeterIsOn (false);

    // This only clears deviceMissing when the device is found; marking it missing is left to
    // addNamesToDeviceBoxInputDropDown and setTrackChunk.
    if (inputDeviceExists (inputDropDownLabel.getText(), &numChannels))
        deviceMissing = false;

    setLufsProcessorEditor();
    updateTrackLabelTextColour();
}

void InputTrack::setSelectedInputDevice (const juce::String& deviceName, MultiChannel layout, MultiChannelFormats format,
                                         ChannelsAssignment& channels, bool acceptNone)
{
    auto id = deviceSettingsPanel.getMenuIdFromMultiChannelFormat (format, layout, deviceName, true, &inputDropDown, channels);
    // The fallback applies only to a two-channel layout whose first lookup fails.
    if (layout == 2 && id < 0)
    {
        // A saved pair may start one channel later than the device's pair items.
        auto lower = channels;
        // Only the first channel moves: a saved {3, 4} is retried as {2, 4}.
        lower[0] = lower[0] - 1;
        id = deviceSettingsPanel.getMenuIdFromMultiChannelFormat (format, layout, deviceName, true, &inputDropDown, lower);
    }

    // A missing item leaves the selection untouched, unless the caller accepts the no-device entry
    // and that is the name asked for.
    if (id <= 0 && ! (acceptNone && deviceName == getNoDeviceString()))
        return;

    // No notification is sent, so comboBoxChanged does not run; the document and onInputChange are
    // called directly instead.
    inputDropDown.setSelectedId (id, juce::dontSendNotification);
    graphDocument.updateMicIn (trackIndex, false);
    onInputChange();
}

void InputTrack::addNamesToDeviceBoxInputDropDown (int& flags, bool)
{
    const auto label = inputDropDownLabel.getText();
    const auto namesDevice = label.isNotEmpty() && label != getNoDeviceString();
    // When the caller's flags have the 0x400 bit and the label names no device, the box is not
    // rebuilt.
    if ((flags & 0x400) != 0 && ! namesDevice)
        return;

    const auto found = inputDeviceExists (label);

    // The pending changes edit the built menu in place, so the selected id stays valid.
    flags |= 0x800;
    deviceSettingsPanel.updateAddNamesToDeviceBox (&inputDropDown, flags);

    // The strip may be gone when the handler runs: it then does nothing. The second lets the audio
    // server settle after the change (a routing pause, so tests can shorten it).
    juce::Component::SafePointer<InputTrack> strip (this);
    // At least 1 ms, even when the routing pause is shortened to zero.
    const auto settleMs = juce::jmax (1, RoutingWaits::delay (deviceSettleMs));
    // deviceMissing is flipped before the timer starts, so a second rebuild in the meantime
    // schedules nothing more.
    if (found && deviceMissing)
    {
        deviceMissing = false;
        OneShotTimers::callAfterDelay (settleMs, [strip] { if (strip != nullptr) strip->deviceReturned(); });
    }
    else if (! found && ! deviceMissing && namesDevice)
    {
        deviceMissing = true;
        updateTrackLabelTextColour();
        OneShotTimers::callAfterDelay (settleMs, [strip] { if (strip != nullptr) strip->deviceGone(); });
    }
}

void InputTrack::deviceReturned()
{
    const auto name = inputDropDownLabel.getText();
    // The aggregated device's reference count is raised again for the returning name before it is
    // reselected.
    deviceSettingsPanel.bumpUnitedAggregatedDeviceRefCount (name, true);
    const auto layout = pluginPanel != nullptr ? pluginPanel->numChannels : -1;
    // The layout comes from the panel, or -1 without one; a mono layout (1) asks for format -1 and
    // any other layout for format 1.
    setSelectedInputDevice (name, layout, layout == 1 ? -1 : 1, channelAssignment, false);
    updateTrackLabelTextColour();
}

void InputTrack::deviceGone()
{
    // The document drops the input and onInputChange resets the meters; the label stays dimmed
    // because deviceMissing is still set.
    graphDocument.updateMicIn (trackIndex, false);
    onInputChange();
    updateTrackLabelTextColour();
}

//==============================================================================
void InputTrack::setIconImages()
{
    auto* icon = iconPicture.get();
    // Seven states show the icon; the disabled-and-on image is left null.
    trackImageButton.setImages (icon, icon, icon, icon, icon, icon, icon, nullptr);
}

void InputTrack::setTrackInitializer (juce::String initializer, int menuId)
{
    // The asynchronous notification means comboBoxChanged, and with it updateMicIn, runs later,
    // after this method returns.
    inputDropDown.setSelectedId (menuId, juce::sendNotificationAsync);

    // The device of the chosen channel item: the root item above it.
    juce::String deviceName;
    const auto selected = inputDropDown.getSelectedId();
    // The menu has three levels (device, group, channel item); the first channel item whose ID
    // matches names the device at the top of its branch. The break leaves only the innermost loop;
    // the isEmpty tests stop the outer two.
    for (juce::PopupMenu::MenuItemIterator root (*inputDropDown.getRootMenu()); deviceName.isEmpty() && root.next();)
    {
        if (auto* groups = root.getItem().subMenu.get())
            for (juce::PopupMenu::MenuItemIterator group (*groups); deviceName.isEmpty() && group.next();)
                if (auto* items = group.getItem().subMenu.get())
                    for (juce::PopupMenu::MenuItemIterator item (*items); item.next();)
                        if (item.getItem().itemID == selected)
                        {
                            deviceName = CustomComboBoxItem::getItemText (root.getItem());
                            break;
                        }
    }
    trackNameLabel.setText (deviceName, juce::dontSendNotification);

    // Only the "mic" initializer changes anything beyond the icon: it uses the microphone bitmap,
    // unmutes monitor C and loads two voice plug-ins.
    const auto isMic = initializer == "mic";
    iconPicture = isMic ? bitmapPicture (BinaryData::track_microphone_svg, BinaryData::track_microphone_svgSize)
                        : picture (BinaryData::track_input_round_svg, BinaryData::track_input_round_svgSize);

    if (isMic)
    {
        muteMonitorC.setToggleState (false, juce::sendNotificationSync);
        updateMonitorC (true);

        if (pluginPanel != nullptr)
        {
            // The first voice plug-in goes into slot 1 with the hash of its name as its unique ID;
            // the second goes into slot 2 with ID 0.
            auto lumace = voiceDescription ("Voice Lumace", juce::String ("Voice Lumace").hashCode());
            pluginPanel->createPlugin (lumace, 1);
            auto tressel = voiceDescription ("Voice Tressel", 0);
            pluginPanel->createPlugin (tressel, 2);
            // The window opens only when slot 2 holds a created node, that is, when its nodeId is
            // not 0.
            if (auto& slot = pluginPanel->slots[2]; slot != nullptr && slot->nodeId != 0)
                slot->showPluginWindow();
        }
    }

    setIconImages();
    // The toggle is set silently, then updateRecordArm applies it once.
    recordArm.setToggleState (true, juce::dontSendNotification);
    updateRecordArm();
    // Listeners hear the new external plug-in count, since the mic preset may have added plug-ins.
    if (pluginPanel != nullptr && pluginPanel->pluginCountChanged)
        pluginPanel->pluginCountChanged (pluginPanel->getNumExternalPlugins());
    // This refreshes numChannels from the label's device when it exists; the result is not used.
    inputDeviceExists (inputDropDownLabel.getText(), &numChannels);
}

// Describes an internal stereo effect whose name is used as its identifier, so the panel can
// create it without scanning.
juce::PluginDescription InputTrack::voiceDescription (const juce::String& name, int uniqueId)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = d.fileOrIdentifier = name;
    d.pluginFormatName = InternalPluginFormat::formatName;
    d.category = "Effect";
    d.manufacturerName = "Quenby Audio";
    d.version = "1.0.0";
    d.uniqueId = uniqueId;
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

void InputTrack::initDefaultTrackState()
{
    trackNameLabel.setText (getNoDeviceString(), juce::dontSendNotification);
    deviceSettingsPanel.updateComboxBoxWithAssignedDevice (&inputDropDown, &inputDropDownLabel, channelAssignment, sourceClient, true);

    // Strip 0 keeps the label set by the call above; the others show their client's device name.
    if (trackIndex != 0)
    {
        juce::String name, uid;
        deviceSettingsPanel.getClientDeviceName (sourceClient, name, true, uid);
        inputDropDownLabel.setText (name, juce::dontSendNotification);
    }

    if (pluginPanel != nullptr)
    {
        pluginPanel->numChannels = 2;
        pluginPanel->channelFormat = 1;
    }

    juce::String device, group, item;
    bool isMono = false;
    deviceSettingsPanel.getComboBoxSelectedDeviceName (&inputDropDown, device, group, item, isMono);
    // For example "Device: item", or the no-device string alone.
    deviceDetailsLabel.setText (device == getNoDeviceString() ? device : device + ": " + item, juce::dontSendNotification);

    std::vector<int> channels, ordinals;
    deviceSettingsPanel.getClientChannels (sourceClient, channels, ordinals, true);
    // Only an exact pair of client channels is kept; any other count leaves both at -1.
    channelAssignment[0] = channels.size() == 2 ? channels[0] : -1;
    channelAssignment[1] = channels.size() == 2 ? channels[1] : -1;
    // Every slot after the first two is reset to the empty marker.
    for (size_t k = 2; k < channelAssignment.size(); ++k)
        channelAssignment[k] = ChannelsAssignment::emptySlot;

    muteMonitorA.setToggleState (false, juce::dontSendNotification);
    updateMonitorA (false);
}

void InputTrack::removeTrack (bool notify)
{
    // The base class tears down first, then the device box is emptied; the selection change to -1
    // is sent at once.
    Track::removeTrack (notify);
    inputDropDown.setText (getNoDeviceString(), juce::sendNotificationAsync);
    inputDropDown.setSelectedId (-1, juce::sendNotificationSync);
    deviceMissing = false;
    // A removed strip ends muted, applied through updateAllMutes without a toggle notification.
    globalMute.setToggleState (true, juce::dontSendNotification);
    updateAllMutes();
    setIconImages();
    trackNameLabel.setText (getNoDeviceString(), juce::dontSendNotification);
}

//==============================================================================
void InputTrack::trackNameButtonStateChange()
{
    // Only the press acts, so one click opens or closes the call-out once.
    if (trackNameButton.getState() != juce::Button::buttonDown)
        return;

    // A second press while the call-out is open closes it instead of opening another.
    if (auto* open = trackSettingsCallOutBox.getComponent())
    {
        open->dismiss();
        trackSettingsCallOutBox = nullptr;
        return;
    }

    // The close callback has no captures, so the call-out pointer it clears is shared by all
    // strips. When the strip still exists, it also renames the direct output and uses the name
    // label as the plug-in panel header.
    trackSettingsCallOutBox = &launchTrackSettingsCallOut (250, 350, [] (Track* strip)
    {
        trackSettingsCallOutBox = nullptr;
        if (strip == nullptr)
            return;
        strip->renameDirectOutAfterTheStrip();
        if (strip->pluginPanel != nullptr)
            strip->pluginPanel->setPluginTitleHeader (strip->trackNameLabel.getText());
    });
}

//==============================================================================
void InputTrack::addTopPluginItem (juce::PopupMenu& menu, juce::Array<juce::PluginDescription>& descriptions, int& lastItemId,
                                   const juce::String& currentIdentifier)
{
    // Only the first description named topPluginName is added; when there is none the menu is
    // unchanged.
    for (const auto& d : descriptions)
    {
        if (d.name != topPluginName)
            continue;
        const auto suffix = GraphEditorPanel::PluginComponent::getIdentifierSuffix (d);
        // The ID is pre-incremented so it follows the panel's last used ID; the item is ticked
        // when the current identifier ends with this plug-in's suffix.
        menu.addItem (++lastItemId, d.name, true, currentIdentifier.endsWithIgnoreCase (suffix));
        menu.addSeparator();
        return;
    }
}

void InputTrack::linkTopPluginItem (juce::PopupMenu& menu)
{
    juce::PopupMenu::Item* top = nullptr;
    // The first top-level item named topPluginName is remembered; only submenus that come after it
    // are searched, recursively, for the same name.
    for (juce::PopupMenu::MenuItemIterator root (menu); root.next();)
    {
        auto& item = root.getItem();
        if (item.subMenu == nullptr)
        {
            if (top == nullptr && item.text == topPluginName)
                top = &item;
            continue;
        }
        if (top == nullptr)
            continue;
        for (juce::PopupMenu::MenuItemIterator inner (*item.subMenu, true); inner.next();)
        {
            if (inner.getItem().subMenu == nullptr && inner.getItem().text == topPluginName)
            {
                // The top item takes the inner item's ID, so choosing either one picks the same
                // plug-in.
                top->itemID = inner.getItem().itemID;
                return;
            }
        }
    }
}

//==============================================================================
MultiChannel InputTrack::layoutFromSession (int stored)
{
    // Values 1 to 10, 12, 14 and 16 pass through; anything else, such as 0 or 11, becomes -1.
    const auto known = (stored >= 1 && stored <= 10) || stored == 12 || stored == 14 || stored == 16;
    return known ? stored : -1;
}

void InputTrack::getTrackChunk (juce::XmlElement* element)
{
    if (element == nullptr)
        return;
    // The base class writes its attributes first; these are added to the same element.
    Track::getTrackChunk (element);

    juce::String uid;
    deviceSettingsPanel.getDeviceUIDFromName (inputDropDownLabel.getText(), uid);
    element->setAttribute ("uid", uid);
    element->setAttribute ("name", inputDropDownLabel.getText());
    element->setAttribute ("numChannels", numChannels);
    // Without a plug-in panel the format is saved as -2.
    element->setAttribute ("channelFormat", pluginPanel != nullptr ? pluginPanel->channelFormat : -2);
    element->setAttribute ("channel0", channelAssignment[0]);
    element->setAttribute ("channel1", channelAssignment[1]);
    // The cue level is rounded through float, matching how setTrackChunk reads it back.
    element->setAttribute ("cueLevel", (double) (float) cueSlider.getValue());

    // Only a bitmap icon is saved, as base64 PNG; vector icons are not written.
    if (auto* drawable = dynamic_cast<juce::DrawableImage*> (trackImageButton.getNormalImage()); drawable != nullptr && drawable->getImage().isValid())
    {
        juce::MemoryOutputStream png;
        if (juce::PNGImageFormat().writeImageToStream (drawable->getImage(), png))
            element->setAttribute ("icon", png.getMemoryBlock().toBase64Encoding());
    }
}

void InputTrack::setTrackChunk (juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    auto name = element->getStringAttribute ("name");
    auto uid = element->getStringAttribute ("uid");
    // The saved channel count is clamped to the range 0 to maxDeviceChannels.
    numChannels = juce::jlimit (0, VelmorAudioDeviceSettingsPanel::maxDeviceChannels, element->getIntAttribute ("numChannels"));
    const MultiChannelFormats format = element->getIntAttribute ("channelFormat", 0);
    if (pluginPanel != nullptr)
        pluginPanel->channelFormat = format;

    // The UID and name stand in for each other; when both are empty the strip falls back to the
    // no-device string.
    if (uid.isEmpty())
        deviceSettingsPanel.getDeviceUIDFromName (name, uid);
    if (name.isEmpty())
    {
        deviceSettingsPanel.getDeviceNameFromUID (uid, name);
        if (name.isEmpty())
            name = getNoDeviceString();
    }

    const auto layout = layoutFromSession (element->getIntAttribute ("stemFormat", 0));
    if (pluginPanel != nullptr)
        pluginPanel->numChannels = layout;

    channelAssignment[0] = element->getIntAttribute ("channel0", 0);
    channelAssignment[1] = element->getIntAttribute ("channel1", 0);

    // A saved device that is not present is added to the panel with its saved name and channel
    // count and the box is rebuilt, so its item can still be selected; the strip is marked missing
    // and dimmed.
    if (name != getNoDeviceString() && ! inputDeviceExists (name))
    {
        VelmorAudioDeviceSettingsPanel::updatedDeviceData absent;
        absent.name = name;
        absent.numChannels = numChannels;
        deviceSettingsPanel.addDevice (true, uid, absent);
        int flags = 0x403;
        deviceSettingsPanel.updateAddNamesToDeviceBox (&inputDropDown, flags);
        deviceMissing = true;
        updateTrackLabelTextColour();
    }

    // The no-device entry is accepted only when the device was not just marked missing.
    setSelectedInputDevice (name, layout, format, channelAssignment, ! deviceMissing);

    cueSlider.setValue ((double) (float) element->getDoubleAttribute ("cueLevel", 0.0), juce::sendNotificationAsync);

    // Two separate drawables are made from the decoded image, one for the icon and one for its
    // variant.
    if (const auto icon = ApplicationTrack::readIcon (element->getStringAttribute ("icon")); icon.isValid())
    {
        auto first = std::make_unique<juce::DrawableImage>();
        first->setImage (icon);
        auto second = std::make_unique<juce::DrawableImage>();
        second->setImage (icon);
        iconPicture = std::move (first);
        iconPictureVariant = std::move (second);
        trackImageButton.setImages (iconPicture.get());
    }

    // The base class restores its attributes last, and the header is then reset to the short track
    // ID.
    Track::setTrackChunk (element);
    if (pluginPanel != nullptr)
        pluginPanel->setPluginTitleHeader (trackIdText);
}

//==============================================================================
void InputTrack::updateTrackLabelTextColour()
{
    const auto label = inputDropDownLabel.getText();
    const auto present = ! deviceMissing && label.isNotEmpty() && label != getNoDeviceString();
    // A missing, empty or no-device label dims the name, details and device texts to 30 percent.
    trackLabelAlpha = present ? 1.0f : 0.3f;
    inputDropDownLabel.setColour (juce::Label::textColourId, present ? juce::Colours::white : juce::Colour (0xff555555));

    // The strip colour over white decides between black and white name text.
    const auto c = trackColour;
    const auto a = c.getFloatAlpha();
    // Each channel is blended over white by the colour's alpha: fully transparent becomes 1.0 and
    // fully opaque keeps its own value.
    const auto over = [a] (juce::uint8 v) { return (v / 255.0f) * a + (1.0f - a); };
    const auto r = over (c.getRed()), g = over (c.getGreen()), b = over (c.getBlue());
    // The weights add up to 1.0, so pure white gives 1.0 and black text, and opaque black gives 0
    // and white text.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    trackNameLabel.setColour (juce::Label::textColourId, (brightness >= 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha (trackLabelAlpha));
    deviceDetailsLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (trackLabelAlpha));
    repaint();
}

void InputTrack::darkModeInternalChanged (bool isDark)
{
    auto* arrow = isDark ? arrowImageDark.get() : arrowImageLight.get();
    setNormalAndOverPictures (inputDropDownButton, arrow, arrow);
    setNormalAndOverPictures (trackNameButton, isDark ? pipetteDark.get() : pipetteLight.get(),
                              isDark ? pipetteDarkOver.get() : pipetteLightOver.get());
    applySharedPictures (deleteTrackButton, SharedButton::remove, isDark);
    applyDirectOutPictures (isDark);

    outputVolumeLabel.setColour (juce::Label::textColourId, isDark ? juce::Colours::white : juce::Colours::black);
    updateTrackLabelTextColour();
    // The base class switches its own pictures after this strip's.
    Track::darkModeInternalChanged (isDark);
}

void InputTrack::paint (juce::Graphics& g)
{
    Track::paint (g);

    // The band is 104 units wide at 100 percent scale; at 150 percent it is 156 pixels.
    const auto w = 104.0f * (float) graphDocument.applicationScale / 100.0f;
    // The name band uses the strip colour at alpha 0xd9; the device band under it is always black.
    g.setColour (trackColour.withAlpha ((juce::uint8) 0xd9));
    g.fillRect (juce::Rectangle<float> ((float) trackNameLabel.getX(), (float) trackNameLabel.getY(), w, (float) trackNameLabel.getHeight()));
    g.setColour (juce::Colours::black);
    g.fillRect (juce::Rectangle<float> ((float) inputDropDownLabel.getX(), (float) inputDropDownLabel.getY(), w,
                                        (float) inputDropDownLabel.getHeight()));
}

void InputTrack::resized()
{
    // globalMute is hidden after the view shows its widgets, so it stays hidden in every view.
    showWidgetsOfTheView();
    globalMute.setVisible (false);
    // The right meter is hidden only for a mono layout.
    if (meterR != nullptr)
        meterR->setVisible (pluginPanel->numChannels != 1);

    placeScaled (stream1Volume, 25, 174, 18, 179);
    placeScaled (stream2Volume, 60, 174, 18, 179);
    placeScaled (streamVolumesLink, 42, 184, 19, 14);
    placeScaled (*pluginPanel, 18, 182, 71, 69);
    placeScaled (directOutButton, 64, 302, 23, 12);
    placeScaled (directOutputLabel, 17, 318, 70, 32);
    placeScaled (directToLabel, 15, 302, 50, 10);
    placeScaled (pluginsLabel, 17, 165, 57, 14);
    placeScaled (stream1VolumeLabel, 15, 345, 44, 25);
    placeScaled (stream2VolumeLabel, 52, 345, 43, 25);
    placeScaled (recordArm, 43, 270, 19, 19);

    placeScaled (trackNameLabel, 0, 25, 87, 18);
    placeScaled (trackNameButton, 88, 28, 12, 12);
    placeScaled (deleteTrackButton, 8, 6, 13, 13);
    // The device label, the invisible combo box and the arrow button share one area, so a click on
    // the arrow reaches the box's popup.
    placeScaled (inputDropDownLabel, 0, 48, 87, 18);
    placeScaled (inputDropDown, 0, 48, 104, 35);
    placeScaled (inputDropDownButton, 89, 54, 12, 7);
    placeScaled (trackImageButton, 36, 71, 34, 35);
    placeScaled (*meterL, 7, 113, 90, 4);
    placeScaled (*meterR, 7, 119, 90, 4);
    // The meter drop-down sits over the left meter's area.
    placeScaled (meterDropDown, 7, 113, 27, 20);
    placeScaled (viewStateButton, 42, 132, 20, 20);
    placeScaled (outputVolume, 17, 185, 18, 138);
    placeScaled (globalMute, 6, 356, 25, 24);
    placeScaled (muteMonitorA, 21, 365, 25, 24);
    placeScaled (muteMonitorC, 56, 365, 25, 24);
    placeScaled (trackPan, 9, 395, 83, 15);
}

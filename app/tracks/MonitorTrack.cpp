/*
 * The strip for one output of the monitor section. It routes a device chosen in its drop-down,
 * passes its fader's gain and its mutes to a gain processor in its plug-in panel, and draws level
 * meters. Strips are found by index (0 to 3, lettered A to D) in the document's monitor pool.
 * Strip D shows only a device drop-down, and strip C takes D's label, mirrors its record arm into
 * D and gets D's channel count. While strip C follows a hardware device's volume, CoreAudio
 * property listeners post changes to the message thread, which feed back through
 * updateOutputVolume and setOutputVolumeMute. A device going away or coming back is noticed when
 * the device list is refreshed and handled one second later.
 */
#include "tracks/MonitorTrack.h"

#include "base/OneShotTimers.h"
#include "devices/VelmorAggregatedDevice.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "engine/KestleGainProcessor.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/StreamMixInfoDialog.h"

#include <BinaryData.h>

#include <cmath>
#include <iostream>

namespace
{
using View = LufsApplication::LufsMeterComponent;

constexpr AudioObjectPropertySelector volumeScalarSelector = 'volm';
constexpr AudioObjectPropertySelector muteSelector = 'mute';

// Returns nullptr when the named resource is not in the binary data, so every caller checks a
// picture before using it.
std::unique_ptr<juce::Drawable> loadPicture (const char* name)
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource (name, size))
        return juce::Drawable::createFromImageData (data, (size_t) size);
    return nullptr;
}

// Maps an index to a letter by its offset from 'A': 0 gives "A" and 2 gives "C".
juce::String letterOf (int index)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + index));
}

// Reads false whenever the application object is not available, so the light look is the fallback.
bool darkModeIsOn()
{
    auto* app = getAppIfAvailable();
    return app != nullptr && app->isDarkMode;
}

// Both an empty label and the no-device placeholder count as no device.
bool namesDevice (const juce::String& text)
{
    return text.isNotEmpty() && text != getNoDeviceString();
}

// In each submenu, at any depth, the first entry of that plug-in is greyed out and says why.
void disableTrelvixEntries (juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.subMenu == nullptr)
            continue;

        for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
        {
            auto& entry = sub.getItem();
            if (entry.text == "Trelvix")
            {
                entry.isEnabled = false;
                entry.text = "Trelvix - use an input track instead";
                // Stops at the first match in this submenu only; the recursive call below still
                // visits the submenus nested inside it.
                break;
            }
        }
        disableTrelvixEntries (*item.subMenu);
    }
}

// Connecting every edge draws square corners, and the transparent colours leave a button that
// cannot be seen but still takes presses over the meter parts beneath it; refusing keyboard focus
// keeps it out of tab order.
void makeTransparentClickArea (juce::TextButton& button)
{
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop
                              | juce::Button::ConnectedOnBottom);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button.setWantsKeyboardFocus (false);
}

// Draws nothing of a combo box but its menu.
class ClickAreaComboBoxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The empty override draws no box or arrow, so only the label beneath and the popup menu are
    // seen.
    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override {}
};

// Element 0 is the device's main element; every listener and volume read in this file uses the
// output scope.
AudioObjectPropertyAddress outputAddress (AudioObjectPropertySelector selector, AudioObjectPropertyElement element = 0)
{
    return { selector, kAudioObjectPropertyScopeOutput, element };
}

// The decibel range of elements 0, 1 and 2, the first that has one; false when none does.
bool readDecibelRange (AudioObjectID id, std::pair<double, double>& range)
{
    // A range whose minimum equals its maximum is written into range but not accepted, so the next
    // element is tried; when all three fail, range keeps the last pair read and false is returned.
    // Example: element 0 absent, element 1 reporting -64 to 0 returns true with {-64, 0}.
    for (AudioObjectPropertyElement element : { 0u, 1u, 2u })
    {
        const auto address = outputAddress (kAudioDevicePropertyVolumeRangeDecibels, element);
        AudioValueRange value {};
        UInt32 size = sizeof (value);
        if (! AudioObjectHasProperty (id, &address)
            || AudioObjectGetPropertyData (id, &address, 0, nullptr, &size, &value) != kAudioHardwareNoError || size != sizeof (value))
            continue;
        range = { value.mMinimum, value.mMaximum };
        if (value.mMinimum != value.mMaximum)
            return true;
    }
    return false;
}
} // namespace

// Builds every child first, then applies the default device state and the current dark mode, and
// only then registers with the document, once all the controls it passes exist.
MonitorTrack::MonitorTrack (juce::String name, eDevicesClients client, int index, GraphDocumentComponent& document,
                            VelmorAudioDeviceSettingsPanel& routing, VelmorAudioProcessorPlayer& player, PluginGraph& graph)
    : Track (name, client, eDevicesClientsNone, index, document, routing, player, graph)
{
    trackType = eTrackTypeMonitor;
    // For index 1 this gives i "1", letter "B" and prefix "monitorB", so the fader's second name
    // becomes "monitorB_Volume".
    const auto i = juce::String (index);
    const auto letter = letterOf (index);
    const auto prefix = "monitor" + letter;

    trackIdText = "Output " + letter;

    juce::String panelName ("monitorPluginPanel" + i);
    pluginPanel = std::make_unique<GraphEditorPanel> (panelName, GraphEditorPanel::monitorPanel, &graph, true, false);
    initPluginPanel();
    pluginPanel->setPluginTitleHeader (trackIdText);
    addAndMakeVisible (*pluginPanel);
    // Monitor panels grey out the top plug-in in their slot menus.
    pluginPanel->addMonitorItemsAfterKnownPlugins = [] (juce::PopupMenu& menu) { disableTrelvixEntries (menu); };

    setViewStateProvider();
    addAndMakeVisible (meterDropDown);
    meterDropDown.setEnabled (false);

    initSlider (outputVolume, "monitorOutputVolume" + i, prefix + "_Volume",
                isStripD() ? juce::Slider::RotaryHorizontalVerticalDrag : juce::Slider::LinearVertical);
    outputVolume.setDoubleClickReturnValue (false, 0.0);
    // Strip C's fader is a linear gain from 0 to 1, skewed so more travel covers low values; the
    // other strips' values are read as decibels against decibelRange in updateOutputVolume.
    if (isStripC())
    {
        outputVolume.setRange (0.0, 1.0);
        outputVolume.setSkewFactor (0.7);
    }
    // The floor at or below which the level text reads "-inf" and a decibel strip's gain becomes
    // zero.
    decibelRange = { -64.0, 0.0 };

    addChildComponent (outputVolumeLabel);
    outputVolumeLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    outputVolumeLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    outputVolumeLabel.setJustificationType (juce::Justification::centred);
    outputVolumeLabel.setFont (stream1VolumeLabel.getFont());
    outputVolumeLabel.setText (getLevelText (outputVolume.getValue(), decibelRange.first), juce::dontSendNotification);
    outputVolumeLabel.setVisible (false);

    initLabel (mainDropDownLabel, "monitorOutputDropDownLabel" + i);
    mainDropDownLabel.setColour (juce::Label::textColourId, juce::Colour (0xffc4c4c4));
    mainDropDownLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // A long device name goes onto two lines rather than being squeezed.
    mainDropDownLabel.setMinimumHorizontalScale (1.0f);
    int outputFlags = isStripA() ? 0x22 : 0x2;
    initComboBox (mainDropDown, "monitorOutputDropDown" + i, outputFlags);
    // The drop-down is a click area over the label; the strip draws its own arrow beside it.
    clickAreaLookAndFeel = std::make_unique<ClickAreaComboBoxLookAndFeel>();
    mainDropDown.setLookAndFeel (clickAreaLookAndFeel.get());

    std::unique_ptr<juce::Drawable> none;
    initDrawableButton (globalMute, "monitorOutputMuteButton" + letter, prefix + "_Mute", none, none, none, none, none, none,
                        none, none, false);

    initLufsMeter (lufsMeterTickMarksComponent, View::dBScale, "lufsMeterTickMarksComponent" + i, 0, 0, 0);
    initLufsMeter (lufsMeterL, View::peakLeftBar, "MonitorTrackMeterL" + i, 0, 0, 0);
    initLufsMeter (lufsMeterR, View::peakRightBar, "MonitorTrackMeterR" + i, 0, 0, 0);
    initLufsMeter (lufsMeterPeakComponentL, View::peakLeftLamp, "MonitorTrackLufsMeterPeakComponentL" + i, 0, 0, 0);
    initLufsMeter (lufsMeterPeakComponentR, View::peakRightLamp, "MonitorTrackLufsMeterPeakComponentR" + i, 0, 0, 0);
    initLufsMeter (lufsMeterTextComponent, View::peakText, "lufsMeterTextComponent" + i, 0, 0, 0);

    lufsMeterTickMarksComponent->drawBackground = false;
    // Slot 1 of backgroundColours is the dark-mode colour, slot 0 the light one; a right click on
    // either bar opens the meter menu.
    for (auto* bar : { lufsMeterL.get(), lufsMeterR.get() })
    {
        bar->backgroundColours = { juce::Colour (0xffdce0e0), juce::Colour (0xff383501) };
        bar->currentBackground = bar->backgroundColours[darkModeIsOn() ? 1 : 0];
        bar->drawBackground = false;
        bar->useZoneColours = false;
        bar->endInset = 0.0f;
        bar->showClipMarker = true;
        bar->onRightClick = [this] { openMeterMenu(); };
    }
    for (auto* lamp : { lufsMeterPeakComponentL.get(), lufsMeterPeakComponentR.get() })
    {
        lamp->drawBackground = false;
        lamp->readoutColour = juce::Colours::transparentBlack;
        // Every colour of the lamp's readout button is made transparent, so only the lamp itself
        // shows.
        for (int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId, (int) juce::ComboBox::outlineColourId })
            lamp->readout.setColour (id, juce::Colours::transparentBlack);
        lamp->showInfOnReset = false;
    }
    lufsMeterTextComponent->drawBackground = false;
    // These four views must be removed from the same list in the destructor; the lamps are not
    // registered.
    if (auto* app = getAppIfAvailable())
        for (auto* view : { lufsMeterTickMarksComponent.get(), lufsMeterL.get(), lufsMeterR.get(), lufsMeterTextComponent.get() })
            app->darkModeListeners.add (view);

    // Three transparent click areas sit over the lamps and the readout. Reacting to the pressed
    // state acts on mouse down: a right press opens the meter menu, any other press clears the
    // held peak values.
    for (auto* area : { &meterResetButton1, &meterResetButton2, &meterKindButton })
    {
        makeTransparentClickArea (*area);
        addAndMakeVisible (*area);
        area->onStateChange = [this, area]
        {
            if (area->getState() != juce::Button::buttonDown)
                return;
            if (juce::ModifierKeys::currentModifiers.isRightButtonDown())
                openMeterMenu();
            else
                resetHeldMeterValues();
        };
    }

    initDrawableButton (meterMenuButton, "meterMenuButton" + i, "meterMenuButton" + juce::String (index + 1), none, none, none,
                        none, none, none, none, none, false);
    meterMenuButton.setTooltip ("Show Meter Window");
    // A left press opens the meter window and calls updateMeterIsOn with false; a right press only
    // opens the meter menu.
    meterMenuButton.onStateChange = [this]
    {
        if (meterMenuButton.getState() != juce::Button::buttonDown)
            return;
        if (juce::ModifierKeys::currentModifiers.isRightButtonDown())
        {
            openMeterMenu();
            return;
        }
        showLufsPluginWindow();
        updateMeterIsOn (false);
    };

    // Slots 0 and 1 hold the light off and on pictures, slots 2 and 3 the dark ones; slots 4 to 7
    // get copies of them, made only for pictures that loaded.
    listenImages[0] = loadPicture ("monitor_listen_off_light_png");
    listenImages[1] = loadPicture ("monitor_listen_on_light_png");
    listenImages[2] = loadPicture ("monitor_listen_off_dark_png");
    listenImages[3] = loadPicture ("monitor_listen_on_dark_png");
    for (size_t n = 0; n < 4; ++n)
        if (listenImages[n] != nullptr)
            listenImages[n + 4] = listenImages[n]->createCopy();
    initDrawableButton (listenButton, "listenTo" + i, "main_listenTo" + letter, listenImages[0], listenImages[4], listenImages[1],
                        listenImages[1], listenImages[1], listenImages[1], listenImages[1], listenImages[1], isStripC());
    // Strip D has no listen switch.
    listenButton.setVisible (! isStripD());
    for (auto* button : { &listenButton, &trackImageButton, &monitorDropDownButton, &streamMixInfoButton })
        button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);

    initViewStateButton ("viewStateButton" + i, "viewStateButton" + juce::String (index + 1));

    // Strip A shows a transmitter picture and the others headphones; slot 0 is light and slot 1
    // dark, and darkModeInternalChanged swaps between them.
    const juce::String picture = isStripA() ? "monitor_strip_transmitter_" : "monitor_strip_headphones_";
    stripImages[0] = loadPicture ((picture + "light_png").toRawUTF8());
    stripImages[1] = loadPicture ((picture + "dark_png").toRawUTF8());
    auto& light = stripImages[0];
    initDrawableButton (trackImageButton, "trackImageButton" + i, "trackImageButton" + juce::String (index + 1), light, light,
                        light, light, light, light, light, light, false);

    // Height painted and the plug-in view's bounds, in unscaled units the base class uses.
    paintHeight = 352;
    viewPanelBounds = { 10, 105, 85, 194 };
    bottomBarX = 12; // the base's bottom bar, centred on the strip

    arrowImages[0] = loadPicture ("monitor_dropdown_arrow_png");
    // The second arrow slot is a copy, or null when the picture failed to load.
    arrowImages[1] = arrowImages[0] != nullptr ? arrowImages[0]->createCopy() : nullptr;
    auto& arrow = arrowImages[0];
    initDrawableButton (monitorDropDownButton, "monitorDropDownButton" + i, "monitorDropDownButton" + juce::String (index + 1),
                        arrow, arrow, arrow, arrow, arrow, arrow, arrow, arrow, false);
    // On strip A the arrow opens the stream mix information instead of the device menu.
    monitorDropDownButton.onStateChange = [this]
    {
        if (monitorDropDownButton.getState() != juce::Button::buttonDown)
            return;
        if (isStripA())
            showStreamMixInfoDialog();
        else
            mainDropDown.showPopup();
    };

    if (isStripA())
    {
        addAndMakeVisible (streamMixInfoButton);
        streamMixInfoButton.onClick = [this] { showStreamMixInfoDialog(); };
    }

    // initDefaultTrackState at the end of the constructor replaces this name with "Output" and the
    // letter; setTrackChunk sets it back after a session loads.
    trackNameLabel.setText (isStripA() ? "Stream Mix" : "Monitor", juce::dontSendNotification);
    trackIdText = isStripA() ? "Monitor 1" : "Monitor 2";

    mainDropDown.onChange = [this] { onOutputDropDownChange(); };

    trackPan.setComponentID ("monitorOutputPan" + i);
    trackPan.setName ("monitorOutputPan" + i);
    initDrawableButton (recordArm, "monitorRecordArm" + i, prefix + "_RecordArm", none, none, none, none, none, none, none, none, true);
    recordArm.onClick = [this]
    {
        // Strip D has no record switch of its own: it records whenever strip C does.
        if (! isStripC())
            return;
        // Index 3 is strip D, so D's arm follows C's without notification and then applies itself.
        if (auto* d = getMonitor (3))
        {
            d->recordArm.setToggleState (recordArm.getToggleState(), juce::dontSendNotification);
            d->updateRecordArm();
        }
    };

    initDefaultTrackState();
    darkModeInternalChanged (darkModeIsOn());
    listenToDocument (true, { &outputVolume }, { &globalMute, &listenButton });
}

// Listeners go first so nothing reaches a half-destroyed strip.
MonitorTrack::~MonitorTrack()
{
    listenToDocument (false, { &outputVolume }, { &globalMute, &listenButton });
    // No notification may reach the strip once it is gone.
    removeVolumeListeners();
    // The drop-down keeps a raw pointer to the look-and-feel owned by clickAreaLookAndFeel, so it
    // is cleared before that member is destroyed.
    mainDropDown.setLookAndFeel (nullptr);

    if (auto* app = getAppIfAvailable())
        for (auto* view : { lufsMeterTickMarksComponent.get(), lufsMeterL.get(), lufsMeterR.get(), lufsMeterTextComponent.get() })
            app->darkModeListeners.remove (view);

    // Usually already empty, since showStreamMixInfoDialog moves the dialog into a call-out box.
    infoDialog.reset();
}

// The strip's own index returns this without consulting the pool; any other index outside the pool
// gives nullptr, so callers check the result.
MonitorTrack* MonitorTrack::getMonitor (int index) const
{
    auto& pool = graphDocument.monitorTracks;
    if (index == trackIndex)
        return const_cast<MonitorTrack*> (this);
    return index >= 0 && index < pool.size() ? pool[index] : nullptr;
}

// Rounds half up after scaling by the percentage: 10 at scale 125 gives 12.5 + 0.5, floored to 13.
int MonitorTrack::scaled (int value) const
{
    return (int) std::floor ((float) value * graphDocument.applicationScale / 100.0f + 0.5f);
}

juce::Rectangle<int> MonitorTrack::scaled (int x, int y, int w, int h) const
{
    return { scaled (x), scaled (y), scaled (w), scaled (h) };
}

//==============================================================================
juce::String MonitorTrack::getLevelText (double value, double minimum)
{
    // One decimal with a plus sign for zero and above: 3 gives "+3.0", 0 gives "+0.0", -6.04 gives
    // "-6.0", and -64 with minimum -64 gives "-inf".
    if (value <= minimum)
        return "-inf";
    return (value >= 0.0 ? "+" : "") + juce::String (value, 1);
}

// Example: 12 is returned as 12, while 11 or 0 gives -1.
MultiChannel MonitorTrack::readStemFormat (int value)
{
    // The layouts of the channel-format table; anything else would reach lookups keyed by layout.
    static constexpr int layouts[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16 };
    return std::find (std::begin (layouts), std::end (layouts), value) != std::end (layouts) ? value : -1;
}

juce::String MonitorTrack::getTrackInitialName()
{
    // Uses the index number, not the strip letter.
    return "Output " + juce::String (trackIndex);
}

void MonitorTrack::getDeviceName (juce::String& name)
{
    name = mainDropDownLabel.getText();
}

// Strip C has no visible drop-down of its own; callers get strip D's label when D exists.
juce::Label* MonitorTrack::getMainDropDownLabel()
{
    if (isStripC())
        if (auto* d = getMonitor (3))
            return d->getMainDropDownLabel();
    return &mainDropDownLabel;
}

//==============================================================================
// Level, mutes and device volume

void MonitorTrack::updateOutputVolume (double value, bool)
{
    if (! std::isfinite (value))
        return;

    // Takes the message thread's lock so the sliders and labels can be touched from the listener
    // callbacks and other callers.
    const juce::MessageManagerLock lock;

    // Commands and remote controllers hand over any number; the fader's range bounds the gain.
    auto v = (float) juce::jlimit (outputVolume.getMinimum(), outputVolume.getMaximum(), value);
    outputVolume.setValue (v, juce::dontSendNotification);
    double shown = v;

    // Strip C following a hardware device: the fader then mirrors the device's scalar volume.
    const bool following = isStripC() && outputVolumeIsControlledFromOutside;
    float deviceVolume = 0.0f;
    if (following && VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (hardwareDeviceId, deviceVolume, true))
    {
        // A device at zero is unmuted first; the fader value is written to the device, and the
        // value the device reports back replaces v when it differs, so the fader shows what the
        // device kept.
        if (deviceVolume != v)
        {
            if (deviceVolume == 0.0f)
                setOutputVolumeMute (false);
            VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (hardwareDeviceId, v, true);
            float readBack = v;
            if (VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (hardwareDeviceId, readBack, true) && readBack != v)
                v = readBack;
            outputVolume.setValue (v, juce::dontSendNotification);
        }
        // The level text then shows the device's own decibel reading instead of the fader value.
        float decibels = 0.0f;
        if (VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (hardwareDeviceId, decibels, false))
            shown = decibels;
    }

    float gain = 0.0f;
    float captureVolume = 0.0f;
    // When a capture device's scalar volume can be read, it is kept equal to the fader and the
    // fader value is used as the gain.
    if (captureDeviceId != 0 && VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (captureDeviceId, captureVolume, true))
    {
        if (captureVolume != v)
            VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (captureDeviceId, v, true);
        gain = v;
    }
    else if (isStripC())
    {
        // Strip C's fader is linear: its value is the gain.
        gain = v;
    }
    else
    {
        // Decibels become a linear gain: -6 gives 10^-0.3, about 0.501; a value at or below the
        // floor of -64 gives 0.
        gain = v <= decibelRange.first ? 0.0f : std::pow (10.0f, v * 0.05f);
    }
    // A zero gain leaves savedLevel as it was, so unmuting has a level to return to.
    if (gain != 0.0f)
        savedLevel = gain;

    // The followed device's own volume attenuates instead.
    if (following)
        gain = 1.0f;

    outputVolume.repaint();
    if (pluginPanel != nullptr)
        for (int parameter : { KestleGainProcessor::gain1Index, KestleGainProcessor::gain2Index, KestleGainProcessor::gain3Index })
            pluginPanel->setInternalPluginParameterContinuous (parameter, gain, pluginPanel->kestleSlot, false);

    outputVolumeLabel.setText (getLevelText (shown, decibelRange.first), juce::dontSendNotification);
}

// A device is only touched when its id is nonzero, its mute can be read and it differs from the
// wanted state. Muting drives the fader to 0.0; unmuting restores savedLevel only when the fader
// still reads 0.0.
void MonitorTrack::setOutputVolumeMute (bool mute)
{
    auto applyTo = [this, mute] (AudioObjectID device)
    {
        bool muted = false;
        if (device == 0 || ! VelmorAudioDeviceSettingsPanel::getMuteForAudioObjectID (device, muted) || muted == mute)
            return;
        VelmorAudioDeviceSettingsPanel::setMuteForAudioObjectID (device, mute);
        if (! muted && ! lastMuteState)
            savedLevel = outputVolume.getValue();
    };

    applyTo (captureDeviceId);
    if (outputVolumeIsControlledFromOutside)
        applyTo (hardwareDeviceId);
    lastMuteState = mute;

    if (mute)
        updateOutputVolume (0.0, false);
    else if (outputVolume.getValue() == 0.0)
        updateOutputVolume (savedLevel, false);
}

// Only strip C follows a device, and only strip D's chosen device. Any current listeners and the
// uid are dropped first, so repeated calls never stack listeners.
void MonitorTrack::setOutputVolumeIsControlledFromOutside (bool controlled)
{
    if (! isStripC())
        return;

    if (hardwareDeviceId != 0)
        removeVolumeListeners();
    hardwareDeviceUid = {};

    if (controlled)
    {
        juce::String name;
        if (auto* d = getMonitor (3))
            name = d->mainDropDownLabel.getText();
        AudioObjectID id = 0;
        bool stale = false;
        if (deviceSettingsPanel.getAudioObjectIDFromDeviceName (name, id, hardwareDeviceUid, false, stale, true) && id != 0)
        {
            hardwareDeviceId = id;
            addVolumeListeners();
            // When no element gives a usable range, the message is logged and decibelRange stays
            // as readDecibelRange left it.
            if (! readDecibelRange (hardwareDeviceId, decibelRange))
                std::cout << "AudioDeviceManager: Could not get any volume settings for AudioObjectID: " << hardwareDeviceId << std::endl;
        }
        else
        {
            hardwareDeviceId = 0;
        }
    }
    else if (outputVolumeIsControlledFromOutside)
    {
        // The flag is cleared before updateOutputVolume runs, so that call treats the strip as not
        // following. Example: a device at -6 dB gives a fader gain near 0.501; -64 dB or lower
        // gives 0.
        outputVolumeIsControlledFromOutside = false;
        // The linear equivalent of the device's last volume; a device that cannot be read leaves the
        // fader where it is.
        double gain = outputVolume.getValue();
        float decibels = 0.0f;
        if (VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (hardwareDeviceId, decibels, false))
            gain = decibels > -64.0f ? std::pow (10.0, decibels * 0.05) : 0.0;
        decibelRange = { -64.0, 0.0 };
        hardwareDeviceId = 0;
        updateOutputVolume (gain, false);
    }

    outputVolumeIsControlledFromOutside = controlled;
}

// The device id is kept in listenedDeviceId so removal uses the same device even after
// hardwareDeviceId changes; the flag is set before registering so removal is attempted even if
// registering throws.
void MonitorTrack::addVolumeListeners()
{
    listenedDeviceId = hardwareDeviceId;
    volumeListenersRegistered = true;
    try
    {
        for (auto selector : { volumeScalarSelector, muteSelector })
        {
            const auto address = outputAddress (selector);
            AudioObjectAddPropertyListener (listenedDeviceId, &address, &MonitorTrack::onVolumeChange, this);
        }
    }
    catch (...)
    {
        std::cout << "Caught an exception while trying to add listeners" << std::endl;
    }
}

// A second call returns at once; the flag is cleared before removing so a throwing removal is not
// retried.
void MonitorTrack::removeVolumeListeners()
{
    if (! volumeListenersRegistered)
        return;
    volumeListenersRegistered = false;
    try
    {
        for (auto selector : { volumeScalarSelector, muteSelector })
        {
            const auto address = outputAddress (selector);
            AudioObjectRemovePropertyListener (listenedDeviceId, &address, &MonitorTrack::onVolumeChange, this);
        }
    }
    catch (...)
    {
        std::cout << "Caught an exception while trying to remove property listeners" << std::endl;
    }
    listenedDeviceId = 0;
}

// Always returns 0. Each changed address posts its own task, so a change that reports both
// selectors posts two; other selectors are ignored.
OSStatus MonitorTrack::onVolumeChange (AudioObjectID, UInt32 count, const AudioObjectPropertyAddress* addresses, void* clientData)
{
    auto* strip = static_cast<MonitorTrack*> (clientData);
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || strip == nullptr || addresses == nullptr)
        return 0;

    // Only posts: removing the listener waits for a running notification, so waiting here for the
    // message thread could hang the strip's destructor. The posted work finds a destroyed strip gone.
    const auto safe = strip->safeThis;
    for (UInt32 n = 0; n < count; ++n)
    {
        if (addresses[n].mSelector == muteSelector)
            juce::MessageManager::callAsync ([safe]
                                             {
                                                 if (safe != nullptr)
                                                     safe->applyFollowedMute();
                                             });
        else if (addresses[n].mSelector == volumeScalarSelector)
            juce::MessageManager::callAsync ([safe]
                                             {
                                                 if (safe != nullptr)
                                                     safe->applyFollowedVolume();
                                             });
    }
    return 0;
}

// The state is checked again because following may have stopped between the post and this call;
// the scalar volume is passed as the fader value.
void MonitorTrack::applyFollowedVolume()
{
    const juce::MessageManagerLock lock;
    float volume = 0.0f;
    if (outputVolumeIsControlledFromOutside && hardwareDeviceId != 0 && hardwareDeviceUid.isNotEmpty()
        && VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (hardwareDeviceId, volume, true))
        updateOutputVolume (volume, false);
}

// Same checks as applyFollowedVolume, then the device's mute is mirrored into the strip.
void MonitorTrack::applyFollowedMute()
{
    const juce::MessageManagerLock lock;
    bool muted = false;
    if (outputVolumeIsControlledFromOutside && hardwareDeviceId != 0 && hardwareDeviceUid.isNotEmpty()
        && VelmorAudioDeviceSettingsPanel::getMuteForAudioObjectID (hardwareDeviceId, muted))
        setOutputVolumeMute (muted);
}

// All three mute parameters follow the global mute first; the listening buses below are only ever
// closed here, never reopened.
void MonitorTrack::updateAllMutes()
{
    if (pluginPanel != nullptr)
    {
        const auto muted = globalMute.getToggleState();
        for (int parameter : { KestleGainProcessor::isMuteOnIndex, KestleGainProcessor::isMute2OnIndex, KestleGainProcessor::isMute3OnIndex })
            pluginPanel->setInternalPluginParameterDiscrete (parameter, muted, pluginPanel->kestleSlot);
    }

    // Bus 1 of strips A, B and C feeds the listening output; only the strip listened to stays open.
    auto* a = getMonitor (0);
    auto* b = getMonitor (1);
    auto* c = getMonitor (2);
    if (a == nullptr || b == nullptr || c == nullptr)
        return;

    // Example: with A and B both listened to, neither is open and both close bus 1; with A alone
    // listened to but no device named, A also closes. C's bus stays open whenever C is listened
    // to.
    const bool aOpen = a->getListenToState() && ! b->getListenToState() && namesDevice (a->mainDropDownLabel.getText());
    const bool bOpen = b->getListenToState() && ! a->getListenToState() && namesDevice (b->mainDropDownLabel.getText());
    const bool cOpen = c->getListenToState();
    for (auto [strip, open] : { std::pair { a, aOpen }, std::pair { b, bOpen }, std::pair { c, cOpen } })
        if (! open && strip->pluginPanel != nullptr)
            strip->pluginPanel->setInternalPluginParameterDiscrete (KestleGainProcessor::isMute2OnIndex, true, strip->pluginPanel->kestleSlot);
}

//==============================================================================
// Output device

void MonitorTrack::onOutputDropDownChange()
{
    // Strip D hands its channel count to strip C, whose meters show D's device; in C's meters
    // view, C's right bar shows only when neither right bar is momentary and the layout is not
    // mono.
    if (isStripD())
    {
        auto* c = getMonitor (2);
        if (c != nullptr && c->pluginPanel != nullptr && pluginPanel != nullptr)
        {
            c->pluginPanel->numChannels = pluginPanel->numChannels;
            if (c->viewState == 0 && lufsMeterR != nullptr && c->lufsMeterR != nullptr)
            {
                const auto layout = pluginPanel->numChannels;
                c->lufsMeterR->setVisible (lufsMeterR->meterKind != View::momentaryBar && layout != 1
                                           && c->lufsMeterR->meterKind != View::momentaryBar);
                c->resized();
            }
        }
    }
    else
    {
        resized();
    }

    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    // When the device is not found, deviceIsMissing and deviceNumChannels keep their previous
    // values.
    if (deviceSettingsPanel.getAudioObjectIDFromDeviceName (mainDropDownLabel.getText(), id, uid, false, stale, true))
    {
        deviceIsMissing = false;
        deviceNumChannels = VelmorAudioDeviceSettingsPanel::getNumChannels (id, false);
    }

    updateTrackLabelTextColour();
    setLufsProcessorEditor();
}

// The boolean is not read. The caller's flags come back with 0x800 added. With 0x400 set and no
// device named, nothing happens.
void MonitorTrack::addNamesToDeviceBoxOutputDropDown (int& flags, bool)
{
    const auto label = mainDropDownLabel.getText();
    if ((flags & 0x400) != 0 && ! namesDevice (label))
        return;

    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    const bool found = deviceSettingsPanel.getAudioObjectIDFromDeviceName (label, id, uid, false, stale, true);

    flags |= 0x800;
    deviceSettingsPanel.updateAddNamesToDeviceBox (&mainDropDown, flags);

    // The strip may go before the timer fires.
    juce::Component::SafePointer<MonitorTrack> safe (this);
    // deviceIsMissing flips at once, so further refreshes within the second schedule nothing more;
    // only a change in the device's presence schedules work, delayed by one second.
    if (found && deviceIsMissing)
    {
        deviceIsMissing = false;
        OneShotTimers::callAfterDelay (1000, [safe]
                                       {
                                           if (safe != nullptr)
                                               safe->onDeviceReturned();
                                       });
    }
    else if (! found && ! deviceIsMissing && namesDevice (label))
    {
        deviceIsMissing = true;
        OneShotTimers::callAfterDelay (1000, [safe]
                                       {
                                           if (safe != nullptr)
                                               safe->onDeviceGone();
                                       });
    }
}

// Bumps the device's reference count, then reloads the saved name and channels into the drop-down,
// as mono (-1) when the panel has one channel and as format 1 otherwise.
void MonitorTrack::onDeviceReturned()
{
    auto name = mainDropDownLabel.getText();
    deviceSettingsPanel.bumpUnitedAggregatedDeviceRefCount (name, false);
    if (name != getNoDeviceString())
    {
        const MultiChannelFormats format = pluginPanel != nullptr && pluginPanel->numChannels == 1 ? -1 : 1;
        graphDocument.updateOutputComboboxFromPresetLoad (&mainDropDown, &mainDropDownLabel, sourceClient, name, sourceChannels, format);
        updateTrackLabelTextColour();
        onOutputDropDownChange();
    }
    updateTrackLabelTextColour();
}

// Rebuilds the drop-down for the current channels, then dims the labels through
// updateTrackLabelTextColour.
void MonitorTrack::onDeviceGone()
{
    bool isMono = false;
    graphDocument.updateOutputCombobox (&mainDropDown, &mainDropDownLabel, sourceChannels, false, sourceClient, false, isMono);
    updateTrackLabelTextColour();
}

// Reads the assigned device and its channel layout, then clears the channels and rebuilds the
// drop-down before applying the choice; the name and monitor mute go back to their defaults last.
void MonitorTrack::initDefaultTrackState()
{
    const auto noDevice = getNoDeviceString();
    deviceSettingsPanel.updateComboxBoxWithAssignedDevice (&mainDropDown, &mainDropDownLabel, sourceChannels, sourceClient, false);

    juce::String formatName;
    if (mainDropDownLabel.getText() != noDevice && pluginPanel != nullptr)
    {
        pluginPanel->numChannels = deviceSettingsPanel.getMultiChannelFromSelectedMenuId (mainDropDown.getSelectedId(),
                                                                                           mainDropDownLabel.getText(), false,
                                                                                           &mainDropDown, formatName);
        if (mainDropDownLabel.getText().isNotEmpty())
        {
            juce::String device, group, item;
            bool isMono = false;
            deviceSettingsPanel.getComboBoxSelectedDeviceName (&mainDropDown, device, group, item, isMono);
            deviceDetailsLabel.setText (device != noDevice ? device + ": " + item : device, juce::dontSendNotification);
        }
    }

    juce::String name, uid;
    deviceSettingsPanel.getClientDeviceName (sourceClient, name, false, uid);
    mainDropDownLabel.setText (name, juce::dontSendNotification);

    if (pluginPanel != nullptr)
    {
        const auto layout = deviceSettingsPanel.getMultiChannelFromSelectedMenuId (mainDropDown.getSelectedId(), name, false,
                                                                                   &mainDropDown, formatName);
        pluginPanel->numChannels = layout;
        pluginPanel->channelFormat = deviceSettingsPanel.getMultiChannelFormatFromString (formatName, layout);
    }

    sourceChannels = ChannelsAssignment();
    bool isMono = false;
    graphDocument.updateOutputCombobox (&mainDropDown, &mainDropDownLabel, sourceChannels, true, sourceClient, false, isMono);
    onOutputDropDownChange();

    const auto defaultName = "Output " + letterOf (trackIndex);
    trackNameLabel.setText (defaultName, juce::dontSendNotification);
    if (pluginPanel != nullptr)
        pluginPanel->setPluginTitleHeader (defaultName);

    muteMonitorA.setToggleState (false, juce::dontSendNotification);
    updateMonitorA (false);
}

// Clears the selection and channels, turns the global mute on and pushes the mutes to the gain
// processor and the document.
void MonitorTrack::removeTrack (bool flag)
{
    Track::removeTrack (flag);
    mainDropDown.setText (getNoDeviceString(), juce::sendNotificationAsync);
    mainDropDown.setSelectedId (-1, juce::sendNotificationSync);
    sourceChannels = ChannelsAssignment();
    bool isMono = false;
    graphDocument.updateOutputCombobox (&mainDropDown, &mainDropDownLabel, sourceChannels, true, sourceClient, false, isMono);
    globalMute.setToggleState (true, juce::dontSendNotification);
    updateAllMutes();
    graphDocument.applyOutputMute (trackIndex);
}

//==============================================================================
// Session element

void MonitorTrack::getTrackChunk (juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    juce::String uid;
    ChannelsAssignment channels;
    getSelectedOutputDevice (uid, channels);
    element->setAttribute ("uid", uid);
    element->setAttribute ("name", mainDropDownLabel.getText());
    element->setAttribute ("numChannels", deviceNumChannels);
    element->setAttribute ("channelFormat", pluginPanel != nullptr ? pluginPanel->channelFormat : -2);
    element->setAttribute ("channel0", sourceChannels[0]);
    element->setAttribute ("channel1", sourceChannels[1]);
    Track::getTrackChunk (element);
}

void MonitorTrack::setListenTo (bool on)
{
    listenButton.setToggleState (on, juce::dontSendNotification);
    updateListenToIndicatorColour();
}

// A null element restores the default state instead.
void MonitorTrack::setTrackChunk (juce::XmlElement* element)
{
    if (element == nullptr)
    {
        initDefaultTrackState();
        return;
    }

    const auto noDevice = getNoDeviceString();
    const auto uid = element->getStringAttribute ("uid");
    const auto name = element->getStringAttribute ("name");
    // The saved channel count is clamped to 0 up to the panel's maximum.
    deviceNumChannels = juce::jlimit (0, VelmorAudioDeviceSettingsPanel::maxDeviceChannels, element->getIntAttribute ("numChannels"));

    const auto layout = readStemFormat (element->getIntAttribute ("stemFormat"));
    MultiChannelFormats format = element->getIntAttribute ("channelFormat");
    // Mono and stereo layouts force their format, -1 and 1; other layouts keep the saved format.
    // Example: a stored stemFormat of 11 gives layout -1 with the saved format.
    if (layout == 2)
        format = 1;
    else if (layout == 1)
        format = -1;
    if (pluginPanel != nullptr)
    {
        pluginPanel->numChannels = layout;
        pluginPanel->channelFormat = format;
    }

    sourceChannels[0] = element->getIntAttribute ("channel0");
    sourceChannels[1] = element->getIntAttribute ("channel1");

    juce::String deviceName;
    deviceSettingsPanel.getDeviceNameFromUID (uid, deviceName);

    AudioObjectID id = 0;
    juce::String foundUid;
    bool stale = false;
    // A named device that cannot be found is registered as an absent device with flags 0x402,
    // marked missing, and its saved name is used for the drop-down.
    if (namesDevice (name) && ! deviceSettingsPanel.getAudioObjectIDFromDeviceName (name, id, foundUid, false, stale, false))
    {
        // Kept as an absent device, so the drop-down can show the saved name until it comes back.
        VelmorAudioDeviceSettingsPanel::updatedDeviceData absent;
        absent.name = name;
        absent.numChannels = deviceNumChannels;
        deviceSettingsPanel.addDevice (false, uid, absent);
        deviceName = name;
        int flags = 0x402;
        deviceSettingsPanel.updateAddNamesToDeviceBox (&mainDropDown, flags);
        updateTrackLabelTextColour();
        deviceIsMissing = true;
    }

    Track::setTrackChunk (element);

    // The drop-down is only skipped when the device is missing and the name looked up is the
    // no-device string.
    if (! (deviceIsMissing && deviceName == noDevice))
    {
        graphDocument.updateOutputComboboxFromPresetLoad (&mainDropDown, &mainDropDownLabel, sourceClient, deviceName, sourceChannels, format);
        updateTrackLabelTextColour();
        onOutputDropDownChange();
    }

    // The names are set after the base chunk so the base cannot overwrite them.
    trackNameLabel.setText (isStripA() ? "Stream Mix" : "Monitor", juce::dontSendNotification);
    trackIdText = isStripA() ? "Monitor 1" : "Monitor 2";
    if (pluginPanel != nullptr)
        pluginPanel->setPluginTitleHeader (trackNameLabel.getText());
}

//==============================================================================
// Meters, view state, stream mix information

void MonitorTrack::timerWakeup()
{
    // Skipped while disabled or while the left bar is hidden, as in the plug-ins view or with the
    // meters hidden; the text readout is not woken here.
    if (! isEnabled() || lufsMeterL == nullptr || ! lufsMeterL->isVisible())
        return;
    for (auto* view : { lufsMeterL.get(), lufsMeterR.get(), lufsMeterPeakComponentL.get(), lufsMeterPeakComponentR.get() })
        if (view != nullptr)
            view->timerWakeup();
}

void MonitorTrack::resetHeldMeterValues()
{
    for (auto* view : { lufsMeterL.get(), lufsMeterR.get(), lufsMeterPeakComponentL.get(), lufsMeterPeakComponentR.get(),
                        lufsMeterTextComponent.get() })
        if (view != nullptr)
            view->resetPeakMeter (true);
}

void MonitorTrack::openMeterMenu()
{
    meterDropDown.showPopup();
}

// Toggles: a second press only clears the flag, because the dialog was moved into the call-out
// box. The callback given to the dialog clears the flag through a safe pointer.
void MonitorTrack::showStreamMixInfoDialog()
{
    if (infoDialogShown)
    {
        infoDialogShown = false;
        infoDialog.reset();
        return;
    }

    infoDialogShown = true;
    juce::Component::SafePointer<MonitorTrack> safe (this);
    infoDialog = std::make_unique<StreamMixInfoDialog> ([safe]
                                                        {
                                                            if (safe != nullptr)
                                                                safe->infoDialogShown = false;
                                                        });
    infoDialog->setName ("streamMixInfoDialog");
    const auto s = graphDocument.applicationScale / 100.0f;
    // At scale 125 the dialog becomes 446 by 201.
    infoDialog->setBounds (infoDialog->getX(), infoDialog->getY(), juce::roundToInt (357 * s), juce::roundToInt (161 * s));
    juce::CallOutBox::launchAsynchronously (std::move (infoDialog), mainDropDownLabel.getScreenBounds(), nullptr);
}

//==============================================================================
// Appearance

void MonitorTrack::setListenImages (bool isDark)
{
    // Slots 2 and 3 are the dark pictures; nothing changes when either picture failed to load.
    auto* off = listenImages[isDark ? 2 : 0].get();
    auto* on = listenImages[isDark ? 3 : 1].get();
    if (off != nullptr && on != nullptr)
        listenButton.setImages (off, off, on, on, on, on, on, on);
}

// The indicator bar uses the on colour while the listen switch is on and a grey otherwise.
void MonitorTrack::updateListenToIndicatorColour()
{
    const auto dark = darkModeIsOn();
    listenOnColour = juce::Colour (dark ? 0xffd79107 : 0xff68cd57);
    listenOutlineColour = dark ? juce::Colour (0xffd79107) : juce::Colours::white;
    listenIndicatorColour = listenButton.getToggleState() ? listenOnColour : juce::Colour (dark ? 0xff737b86 : 0xff323632);
    repaint();
}

// Strip D's label is dark text in dark mode because it sits on the coloured box strip C paints.
void MonitorTrack::darkModeInternalChanged (bool isDark)
{
    if (auto* picture = stripImages[isDark ? 1 : 0].get())
        trackImageButton.setImages (picture, picture, picture, picture, picture, picture, picture, nullptr);
    setListenImages (isDark);
    if (isStripD())
        mainDropDownLabel.setColour (juce::Label::textColourId, isDark ? juce::Colour (0xff272b34) : juce::Colours::white);
    outputVolumeLabel.setColour (juce::Label::textColourId, isDark ? juce::Colours::white : juce::Colours::black);

    const auto& images = StaticImagesHolder::get().forMode (isDark);
    if (images.headphonesActive != nullptr)
        globalMute.setImages (images.headphonesActive.get(), images.headphonesActiveOver.get(), images.headphonesMuted.get(),
                              images.headphonesMuted.get(), images.headphonesMuted.get(), images.headphonesMutedOver.get(),
                              images.headphonesMuted.get(), images.headphonesMutedOver.get());

    updateListenToIndicatorColour();
    updateTrackLabelTextColour();
    Track::darkModeInternalChanged (isDark);
}

// A missing or unnamed device dims the labels to alpha 0.3.
void MonitorTrack::updateTrackLabelTextColour()
{
    const bool present = ! deviceIsMissing && namesDevice (mainDropDownLabel.getText());
    trackLabelAlpha = present ? 1.0f : 0.3f;
    mainDropDownLabel.setColour (juce::Label::textColourId, present ? juce::Colours::white : juce::Colour (0xff555555));

    const auto c = juce::Colours::white.overlaidWith (trackColour);
    const auto r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    // Weighted brightness of the track colour over white decides the name's text colour: opaque
    // red gives sqrt(0.241), about 0.49, below 0.5, so white text.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    trackNameLabel.setColour (juce::Label::textColourId,
                              (brightness >= 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha (trackLabelAlpha));
    deviceDetailsLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (trackLabelAlpha));
}

void MonitorTrack::paint (juce::Graphics& g)
{
    // Strip D paints nothing, not even the base.
    if (isStripD())
        return;

    Track::paint (g);

    const auto s = graphDocument.applicationScale / 100.0f;
    juce::Path bar;
    // The listen indicator is a 6-unit rounded bar from x 25 to 80 at y 49, scaled.
    bar.startNewSubPath (25.0f * s, 49.0f * s);
    bar.lineTo (80.0f * s, 49.0f * s);
    g.setColour (listenIndicatorColour);
    g.strokePath (bar, juce::PathStrokeType (6.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto box = mainDropDownLabel.getBounds().toFloat();
    if (isStripC())
    {
        // The box that strip D's drop-down sits in.
        g.setColour (listenOnColour);
        g.fillRoundedRectangle (box, 6.0f * s);
        g.setColour (listenOutlineColour);
        g.drawRoundedRectangle (box, 6.0f * s, 1.5f);
    }
    else
    {
        g.setColour (directOutHighlightColour);
        g.fillRoundedRectangle (box, 6.0f * s);
    }
}

// Nothing is laid out while layoutMode is 0.
void MonitorTrack::resized()
{
    if (layoutMode == 0)
        return;

    const auto s = graphDocument.applicationScale / 100.0f;
    const bool pluginsView = viewState == 1;

    // Strip D hides every child and shows only its label, drop-down and arrow.
    if (isStripD())
    {
        for (auto* child : getChildren())
            child->setVisible (false);
        mainDropDownLabel.setBounds (scaled (18, 20, 68, 32));
        mainDropDown.setBounds (scaled (18, 20, 68, 32));
        monitorDropDownButton.setBounds (scaled (3, 20, 15, 10));
        for (auto* shown : std::initializer_list<juce::Component*> { &mainDropDownLabel, &mainDropDown, &monitorDropDownButton })
            shown->setVisible (true);
        return;
    }

    // Meters view.
    outputVolume.setVisible (! pluginsView);
    if (! pluginsView)
        outputVolume.setBounds (scaled (29, 112, 18, 179));

    const auto layout = pluginPanel != nullptr ? pluginPanel->numChannels : -1;
    // Menu item 16 hides the meters. Momentary bars start lower and are shorter; a single bar is
    // 10 wide instead of 6. Example at scale 100 with stereo peak bars: left at 61, 103, 6, 185
    // and right at 70.
    const bool hidden = meterDropDown.getSelectedId() == 16;
    const bool momentary = lufsMeterL->meterKind == View::momentaryBar;
    const int barY = momentary ? 109 : 103;
    const int barH = momentary ? 179 : 185;
    const bool twoBars = ! momentary && layout != 1;
    lufsMeterL->setVisible (! pluginsView && ! hidden);
    lufsMeterR->setVisible (! pluginsView && ! hidden && lufsMeterR->meterKind != View::momentaryBar && layout != 1);
    lufsMeterTickMarksComponent->setVisible (! pluginsView && ! hidden);
    if (pluginsView)
    {
        lufsMeterTickMarksComponent->setBounds ({});
    }
    else
    {
        lufsMeterL->setBounds (scaled (61, barY, twoBars ? 6 : 10, barH));
        lufsMeterR->setBounds (scaled (70, barY, 6, barH));
        // Scale mode 1 uses a shorter margin around the bars than the other scale modes.
        if (lufsMeterTickMarksComponent->scaleMode == 1)
            lufsMeterTickMarksComponent->setBounds (scaled (51, barY - 10, 52, barH + 20));
        else
            lufsMeterTickMarksComponent->setBounds (scaled (51, barY - 16, 52, barH + 26));
    }
    for (auto* view : { lufsMeterTickMarksComponent.get(), lufsMeterTextComponent.get(), lufsMeterL.get(), lufsMeterR.get() })
        view->scale = s;

    lufsMeterPeakComponentL->setBounds (scaled (61, 100, 6, 6));
    meterResetButton1.setBounds (scaled (61, 100, 6, 6));
    lufsMeterPeakComponentR->setBounds (scaled (70, 100, 6, 6));
    meterResetButton2.setBounds (scaled (70, 100, 6, 6));
    lufsMeterTextComponent->readoutBounds = { 0, 0, 42, 17 };
    lufsMeterTextComponent->setBounds (scaled (118, 3, 42, 17));
    meterKindButton.setBounds (scaled (117, 3, 48, 17));

    // Plug-ins view.
    pluginPanel->setVisible (pluginsView);
    if (pluginsView)
        pluginPanel->setBounds (scaled (17, 115, 71, 69));
    recordArm.setVisible (pluginsView);
    if (pluginsView)
        recordArm.setBounds (scaled (43, 200, 19, 19));
    pluginsLabel.setVisible (pluginsView);
    deviceDetailsLabel.setVisible (pluginsView);
    if (pluginsView)
        pluginsLabel.setBounds (scaled (17, 117, 57, 14));

    // Both views.
    outputVolumeLabel.setBounds (scaled (15, 288, 44, 25));
    if (pluginsView)
        outputVolumeLabel.setVisible (false);
    globalMute.setVisible (false);
    globalMute.setBounds (scaled (0, 195, 35, 17));
    listenButton.setBounds (scaled (39, 310, 30, 30));
    viewStateButton.setBounds (scaled (27, 71, 20, 20));
    meterMenuButton.setBounds (scaled (58, 71, 20, 20));
    meterDropDown.setBounds (scaled (58, 71, 20, 20));
    trackImageButton.setBounds (scaled (35, 8, 34, 35));
    mainDropDownLabel.setBounds (scaled (18, 358, 68, 32));
    mainDropDown.setBounds (scaled (18, 358, 68, 32));
    monitorDropDownButton.setBounds (scaled (3, 358, 15, 10));

    // Strip A places the info button over its label in place of the drop-down; strip C hides its
    // label, drop-down and arrow, since strip D shows them in the box C paints.
    if (isStripA())
    {
        mainDropDown.setVisible (false);
        streamMixInfoButton.setBounds (scaled (18, 358, 68, 32));
    }
    else if (isStripC())
    {
        mainDropDownLabel.setVisible (false);
        mainDropDown.setVisible (false);
        monitorDropDownButton.setVisible (false);
    }
    else
    {
        mainDropDownLabel.setVisible (true);
        mainDropDown.setVisible (true);
    }
}

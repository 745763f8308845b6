/*
 * Builds one mixer strip: its faders, mute and monitor buttons, device drop-downs, level meters
 * and loudness-meter views. It turns what the user does with them into gain, pan, mute and meter
 * parameters on the strip's plugin panel, and into connections in the shared audio graph. Many
 * methods do nothing while pluginPanel is null. initPluginPanel, setViewStateProvider and
 * addPluginPanelOutputNode dereference it directly, so it must be set before they run. The graph
 * document supplies the UI scale, MIDI learn, OSC and the recorder, and dark-mode changes swap the
 * strip's colours and button images.
 */
#include "tracks/Track.h"

#include "base/OneShotTimers.h"
#include "devices/VelmorAggregatedDevice.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "base/Commands.h"
#include "mixer/GraphDocumentComponent.h"
#include "recorder/AudioRecorderComponent.h"
#include "remote/OscComponent.h"
#include "shell/HostStartup.h"

#include <cmath>

namespace
{
// Default clock for stepClock: wall-clock milliseconds.
juce::int64 systemMillis()
{
    return juce::Time::currentTimeMillis();
}

// Gain of a send fader: silence at or below the fader's minimum.
float sendGain (const juce::Slider& fader)
{
    // The fader value is in dB, and the result is the linear gain 10^(v/20). For example, -6 dB
    // gives about 0.501 and 0 dB gives 1.0. Any value at the minimum (-64 for faders set up by
    // initSlider) gives exactly 0.
    const auto v = (float) fader.getValue();
    const auto minimum = (float) fader.getMinimum();
    return v > minimum ? std::pow (10.0f, v * 0.05f) : 0.0f;
}

juce::String sendText (const juce::Slider& fader)
{
    // One decimal place and no suffix; the fader's minimum prints as "-inf".
    return juce::Decibels::toString (fader.getValue(), 1, fader.getMinimum(), false, "-inf");
}

void setLabelFontScale (juce::Label& label, float factor)
{
    // Scales only the font height, keeping the label's typeface and style.
    label.setFont (label.getFont().withHeight (label.getFont().getHeight() * factor));
}
} // namespace

// Static function pointer rather than a direct call, so the time source behind
// takeElapsedSinceLastStep can be replaced; by default it reads the system clock.
juce::int64 (*Track::stepClock)() = systemMillis;

Track::Track (juce::String name, eDevicesClients source, eDevicesClients directOut, int index, GraphDocumentComponent& document,
              VelmorAudioDeviceSettingsPanel& routing, VelmorAudioProcessorPlayer& player, PluginGraph& graph)
    : outputVolume (0, [this] { outputVolumeLabel.setVisible (true); },
                    [this] { hideLabelsLater ({ &outputVolumeLabel }, { &outputVolume, &outputVolumeLabel }); }),
      stream1Volume (0, [this] { stream1VolumeLabel.setVisible (true); stream2VolumeLabel.setVisible (true); },
                     [this] { hideLabelsLater ({ &stream1VolumeLabel, &stream2VolumeLabel },
                                              { &stream1Volume, &stream2Volume, &stream1VolumeLabel, &stream2VolumeLabel }); }),
      stream2Volume (0, [this] { stream1VolumeLabel.setVisible (true); stream2VolumeLabel.setVisible (true); },
                     [this] { hideLabelsLater ({ &stream1VolumeLabel, &stream2VolumeLabel },
                                              { &stream1Volume, &stream2Volume, &stream1VolumeLabel, &stream2VolumeLabel }); }),
      lookAndFeel (&juce::LookAndFeel::getDefaultLookAndFeel()),
      deviceSettingsPanel (routing),
      processorPlayer (player),
      graphDocument (document),
      trackIndex (index),
      sourceClient (source),
      directOutClient (directOut),
      pluginGraph (graph)
{
    // Each stream fader's first callback shows both stream labels, because the two faders may move
    // together through the link button. The second callback asks hideLabelsLater to hide the
    // labels unless the mouse is over one of the listed faders or labels.
    setName (name);

    // A transparent "on" background leaves each button's toggled look to its on-state images.
    for (auto* button : { &globalMute, &muteMonitorA, &muteMonitorB, &muteMonitorC, &directOutButton, &viewStateButton,
                          &meterMenuButton, &recordArm })
        button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);

    for (auto* label : { &stream1VolumeLabel, &stream2VolumeLabel })
    {
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        // Shrinks the stream labels to three quarters of their current font height.
        setLabelFontScale (*label, 0.75f);
    }

    recordArm.setTooltip ("Enable/Disable recording");

    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.add (this); // joins once

    initLabel (pluginsLabel, "pluginsLabel" + juce::String (index));
    pluginsLabel.setText ("Plug-ins", juce::dontSendNotification);
    pluginsLabel.setColour (juce::Label::textColourId, juce::Colour (0xfffefefe));
    pluginsLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    pluginsLabel.setJustificationType (juce::Justification::centred);

    initLabel (directToLabel, "directToLabel" + juce::String (index));
    directToLabel.setText ("Direct to", juce::dontSendNotification);
    directToLabel.setJustificationType (juce::Justification::centredLeft);
    directToLabel.setColour (juce::Label::textColourId, juce::Colour (0xff323632));
    directToLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);

    // Item IDs 8 to 15 and 20 must match the id column of the table in meterDropDownChanged; ID
    // 1000 opens the meter window instead.
    meterDropDown.setName ("meterDropDown" + juce::String (index));
    for (auto id : { juce::ComboBox::backgroundColourId, juce::ComboBox::outlineColourId, juce::ComboBox::textColourId })
        meterDropDown.setColour (id, juce::Colours::transparentBlack);
    meterDropDown.setWantsKeyboardFocus (false);
    meterDropDown.addItem ("Show Meter Window", 1000);
    meterDropDown.addSeparator();
    meterDropDown.addSectionHeading ("LUFS Meter options:");
    meterDropDown.addItem ("-Short Term", 8);
    meterDropDown.addItem ("-Short Term Max", 9);
    meterDropDown.addItem ("-Integrated", 10);
    meterDropDown.addItem ("-Momentary", 11);
    meterDropDown.addItem ("-Momentary Max", 12);
    meterDropDown.addItem ("-Range", 13);
    meterDropDown.addSectionHeading ("True Peak Meter options:");
    meterDropDown.addItem ("-True Peak", 14);
    meterDropDown.addItem ("-Momentary Peak", 15);
    meterDropDown.addSectionHeading ("PPM Meter option:");
    meterDropDown.addItem ("-Peak", 20);
    meterDropDown.onChange = [this] { meterDropDownChanged(); };
    // True Peak is the starting choice. The asynchronous notification runs meterDropDownChanged
    // later from the message loop, and that method returns at once while lufsMeterTextComponent is
    // still null.
    meterDropDown.setSelectedId (14, juce::sendNotificationAsync);

    trackPan.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    // Pan runs from -1 (left) to 1 (right) in steps of 0.01; alt plus double-click returns it to
    // centre.
    trackPan.setRange (-1.0, 1.0, 0.01);
    trackPan.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    // The value popup appears on drag but not on hover, and disappears 5000 ms after the last
    // change.
    trackPan.setPopupDisplayEnabled (true, false, this, 5000);
    trackPan.setSliderSnapsToMousePosition (false);
    trackPan.onDragStart = [this]
    {
        // A right-button drag puts the pan fader into MIDI learn instead of only moving it.
        if (juce::ModifierKeys::currentModifiers.isRightButtonDown())
            graphDocument.handleMidiLearn (&trackPan);
    };
    trackPan.textFromValueFunction = [] (double value) { return getPanText (value); };
    addAndMakeVisible (trackPan);

    // Only the four dark-mode slots are filled here; applyViewStateImages reads four consecutive
    // slots starting at darkOff or lightOff.
    viewStateImages[darkOff] = StaticImagesHolder::createViewStateImage (true, false);
    viewStateImages[darkOn] = StaticImagesHolder::createViewStateImage (true, true);
    viewStateImages[darkOffOver] = StaticImagesHolder::createViewStateImage (true, true);
    viewStateImages[darkOnOver] = StaticImagesHolder::createViewStateImage (true, true);

    // The pan fader and the record switch reach their commands through the document, as the kinds'
    // faders and buttons do.
    listenToDocument (true, { &trackPan }, { &recordArm });
}

Track::~Track()
{
    // Undoes the two registrations made in the constructor, so neither the document nor the app
    // keeps calling a destroyed strip.
    listenToDocument (false, { &trackPan }, { &recordArm });
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.remove (this);
}

//==============================================================================
void Track::setTrackPosition (int x, int y, int width, int height)
{
    // Only stores the geometry; nothing is laid out or repainted here.
    trackX = x;
    trackY = y;
    trackWidth = width;
    trackHeight = height;
}

void Track::getDeviceName (juce::String& name)
{
    // Every strip reports the no-device string, whatever its drop-downs show.
    name = getNoDeviceString();
}

void Track::buttonStateChanged (juce::Button* button)
{
    // Only a press made with the right mouse button starts MIDI learn. Other state changes, such
    // as hover or release, are ignored.
    if (button != nullptr && juce::ModifierKeys::currentModifiers.isRightButtonDown()
        && button->getState() == juce::Button::buttonDown)
        graphDocument.handleMidiLearn (button);
}

// A choice in the output or direct-out drop-down moves the endpoint to the chosen channels.
void Track::comboBoxChanged (juce::ComboBox* box)
{
    bool isMono = false;
    // For monitor strips only. sourceChannels is reset before updateOutputCombobox fills it by
    // reference for the newly chosen device.
    if (box == &mainDropDown && trackType == eTrackTypeMonitor)
    {
        sourceChannels = ChannelsAssignment();
        graphDocument.updateOutputCombobox (box, &mainDropDownLabel, sourceChannels, true, sourceClient, false, isMono);
        updateTrackLabelTextColour();
        if (auto* callOut = trackSettingsCallOutBox.getComponent(); callOut != nullptr && callOut->isShowing())
            callOut->repaint();
        // The new device may bring another channel layout for the loudness meter.
        updateMeterIsOn (false);
        resized();
        repaint();
    }
    else if (box == &directOutputDropDown && directOutClient != eDevicesClientsNone)
    {
        // Only strips created with a direct-out client react to this drop-down; directOutChannels
        // is reset and refilled the same way.
        directOutChannels = ChannelsAssignment();
        graphDocument.updateOutputCombobox (box, &directOutputLabel, directOutChannels, true, directOutClient, false, isMono);
        repaint();
    }
}

//==============================================================================
void Track::initLabel (juce::Label& label, const juce::String& id)
{
    // Shared setup for device labels: centred light text on black, showing the no-device string
    // until a device is chosen.
    addAndMakeVisible (label);
    label.setComponentID (id);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colour (0xfff1f2f2));
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff000000));
    label.setWantsKeyboardFocus (false);
    label.setText (getNoDeviceString(), juce::dontSendNotification);
}

void Track::initComboBox (juce::ComboBox& box, const juce::String& name, int& listOptions)
{
    // The colour IDs are made transparent so the strip's own painting shows through. The box is
    // then filled with the device names from the routing panel.
    box.setName (name);
    addAndMakeVisible (box);
    for (auto id : { juce::ComboBox::backgroundColourId, juce::ComboBox::outlineColourId, juce::ComboBox::textColourId })
        box.setColour (id, juce::Colours::transparentWhite);
    box.removeListener (this);
    box.addListener (this);
    box.setWantsKeyboardFocus (false);
    deviceSettingsPanel.addNamesToDeviceBox (&box, listOptions);
}

void Track::initSlider (VelmorDecibelSlider& slider, const juce::String& name, const juce::String& id, juce::Slider::SliderStyle style)
{
    addAndMakeVisible (slider);
    slider.setWantsKeyboardFocus (false);
    slider.setName (name);
    // Every fader made here spans -64 to 0 dB. A skew factor of 2 gives the upper, louder end more
    // of the fader's length.
    slider.setRange (-64.0, 0.0);
    slider.setTextValueSuffix ("dB");
    slider.setSliderStyle (style);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setSkewFactor (2.0, false);
    slider.setComponentID (id);
    // Points the fader at the graph document, which the fader class uses without the strip's help.
    slider.owner = &graphDocument;
    // Whatever value the fader holds when this runs becomes its alt plus double-click reset value.
    slider.setDoubleClickReturnValue (true, slider.getValue(), juce::ModifierKeys::altModifier);
    slider.setSliderSnapsToMousePosition (false);
}

// The unnamed int parameter is ignored. The caller owns both unique_ptr slots, and they must
// outlive the meter, because the click callback keeps a pointer to the partner slot.
void Track::initMeter (std::unique_ptr<VelmorSimpleDeviceManagerLevelMeter>& meter, int meterType, int channel, int,
                       const juce::String& name, std::unique_ptr<VelmorSimpleDeviceManagerLevelMeter>& partner)
{
    // The partner is looked up at the click, so either meter of a pair may be made first.
    auto* partnerSlot = &partner;
    auto created = std::make_unique<VelmorSimpleDeviceManagerLevelMeter> (processorPlayer, meterType, channel, &graphDocument, [partnerSlot]
    {
        if (*partnerSlot != nullptr)
            (*partnerSlot)->resetPeakMeter();
    });
    // Meter types 5 to 7 draw their level in green.
    if (meterType >= 5 && meterType <= 7)
        created->levelColour = juce::Colour (0xff68cd57);

    // Registers the meter itself for dark-mode changes; the meter stays registered, because
    // nothing in this file removes it.
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.add (created.get());

    meter = std::move (created);
    // Meters start disabled and without keyboard focus.
    meter->setEnabled (false);
    meter->setWantsKeyboardFocus (false);
    meter->setName (name);
    addAndMakeVisible (*meter);
}

void Track::initDrawableButton (juce::DrawableButton& button, const juce::String& name, const juce::String& id,
                                std::unique_ptr<juce::Drawable>& normal, std::unique_ptr<juce::Drawable>& over,
                                std::unique_ptr<juce::Drawable>& down, std::unique_ptr<juce::Drawable>& disabled,
                                std::unique_ptr<juce::Drawable>& normalOn, std::unique_ptr<juce::Drawable>& overOn,
                                std::unique_ptr<juce::Drawable>& downOn, std::unique_ptr<juce::Drawable>& disabledOn, bool toggleState)
{
    // The images are set only when a normal image is given. Otherwise the button keeps its current
    // images, for example ones that darkModeInternalChanged sets later.
    if (normal != nullptr)
        button.setImages (normal.get(), over.get(), down.get(), disabled.get(), normalOn.get(), overOn.get(), downOn.get(),
                          disabledOn.get());
    addAndMakeVisible (button);
    button.setWantsKeyboardFocus (false);
    button.setToggleState (toggleState, juce::dontSendNotification);
    // Removing before adding leaves the strip registered once, even if a button is initialised
    // more than once.
    button.removeListener (this);
    button.addListener (this);
    button.setComponentID (id);
    button.setName (name);
}

// The three trailing int parameters are ignored. The view's two value callbacks both go to
// setViewsTarget, which the flag tells apart.
void Track::initLufsMeter (std::unique_ptr<LufsApplication::LufsMeterComponent>& view, int kind, const juce::String& name, int, int, int)
{
    using View = LufsApplication::LufsMeterComponent;
    // The views die with the strip, so their callbacks may hold it plainly.
    view = std::make_unique<View> (View::processorLevelMeter, (View::levelMeterKind) kind, View::vertical, View::stripView,
                                   [this] (float v) { setViewsTarget (v, false); }, [this] (float v) { setViewsTarget (v, true); });
    view->setLookAndFeel (lookAndFeel);
    view->setEnabled (true);
    view->setWantsKeyboardFocus (false);
    view->setName (name);
    addAndMakeVisible (*view);
}

void Track::initPluginPanel()
{
    // pluginPanel must already exist. The callbacks capture the document by pointer and forward to
    // it, so the panel needs no reference to the strip.
    auto* document = &graphDocument;

    pluginPanel->clearConnections = [document] { document->clearAllGraphConnectionsAndCaches(); };
    pluginPanel->refreshConnections = [document]
    {
        document->refreshAllPravelInputConnections();
        document->refreshAllPravelOutputConnections();
    };
    pluginPanel->updateMute = [document] (GraphEditorPanel* panel) { document->updateMute (panel); };
    // applicationScale is a percentage, so 150 gives a scale of 1.5.
    pluginPanel->getScale = [document] { return document->applicationScale / 100.0f; };
}

//==============================================================================
// The timer holds the strip safely: quit dialogs keep the message loop running after the strips are gone.
void Track::hideLabelsLater (std::initializer_list<juce::Label*> labels, std::initializer_list<juce::Component*> keepOver)
{
    juce::Component::SafePointer<Track> strip (this);
    // The initializer_list contents are copied into vectors, because a list's backing array ends
    // with this call while the timer runs 500 ms later.
    std::vector<juce::Label*> toHide (labels);
    std::vector<juce::Component*> toKeep (keepOver);

    OneShotTimers::callAfterDelay (500, [strip, toHide, toKeep]
    {
        // The SafePointer is null if the strip was deleted first. The labels are members of the
        // strip, so nothing is touched in that case.
        if (strip == nullptr)
            return;

        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
        // If the mouse is still over one of the kept faders or labels, they stay visible; the next
        // hide request, on a later release, will try again.
        if (std::find (toKeep.begin(), toKeep.end(), under) != toKeep.end())
            return;

        for (auto* label : toHide)
            label->setVisible (false);
    });
}

//==============================================================================
void Track::paint (juce::Graphics& g)
{
    // All geometry is stored in unscaled units and multiplied by the app scale, for example 10 px
    // corners become 15 px at 150%.
    const auto s = graphDocument.applicationScale / 100.0f;

    g.setColour (backgroundColour);
    // The background height uses paintHeight, not the trackHeight stored by setTrackPosition.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) trackWidth * s, (float) paintHeight * s, 10.0f * s);

    if (viewState == 1)
    {
        g.setColour (viewPanelColour);
        g.fillRoundedRectangle (viewPanelBounds.toFloat() * s, 10.0f * s);
    }

    if (drawBottomBar)
    {
        // The bottom bar is a rounded 8-unit stroke drawn 11 units above the painted bottom edge,
        // from bottomBarX along bottomBarLength.
        const auto y = (float) (paintHeight - 11) * s;
        g.setColour (juce::Colour (0xff323632));
        juce::Path bar;
        bar.startNewSubPath ((float) bottomBarX * s, y);
        bar.lineTo ((float) (bottomBarX + bottomBarLength) * s, y);
        g.strokePath (bar, juce::PathStrokeType (8.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The direct-out highlight is drawn only in view state 1 and only while the direct-out button
    // is on.
    if (drawDirectOutHighlight && viewState == 1 && directOutButton.getToggleState())
    {
        g.setColour (directOutHighlightColour);
        g.fillRoundedRectangle (directOutputLabel.getBounds().toFloat(), 6.0f * s);
    }
}

bool Track::isDarkModeOn()
{
    auto* app = getAppIfAvailable();
    // Reports light mode when there is no application object.
    return app != nullptr && app->isDarkMode;
}

void Track::darkModeInternalChanged (bool isDark)
{
    // The background and view-panel colours are only stored here; paint uses them on the repaint
    // at the end.
    backgroundColour = juce::Colour (isDark ? 0xff272b34 : 0xfff2f4f4);
    viewPanelColour = juce::Colour (isDark ? 0xff737b86 : 0xffb8bcbc);
    for (auto* label : { &stream1VolumeLabel, &stream2VolumeLabel })
        label->setColour (juce::Label::textColourId, isDark ? juce::Colours::white : juce::Colours::black);
    trackPan.setColour (juce::Label::backgroundColourId, isDark ? juce::Colours::white : juce::Colours::darkgrey);
    trackPan.setColour (juce::Label::textColourId, isDark ? juce::Colour (0xff929292) : juce::Colours::darkgrey);

    const auto& images = StaticImagesHolder::get().forMode (isDark);

    // Each button's images are replaced only when the image set for this mode provides them, so a
    // missing set leaves the old images.
    if (images.linkOff != nullptr)
        streamVolumesLink.setImages (images.linkOff.get(), images.linkOffOver.get(), images.linkOn.get(), images.linkOn.get(),
                                     images.linkOn.get(), images.linkOnOver.get(), images.linkOn.get(), images.linkOnOver.get());
    if (images.headphonesActive != nullptr)
        muteMonitorC.setImages (images.headphonesActive.get(), images.headphonesActiveOver.get(), images.headphonesMuted.get(),
                                images.headphonesMuted.get(), images.headphonesMuted.get(), images.headphonesMutedOver.get(),
                                images.headphonesMuted.get(), images.headphonesMutedOver.get());
    if (images.transmitterActive != nullptr)
        muteMonitorA.setImages (images.transmitterActive.get(), images.transmitterActiveOver.get(), images.transmitterActive.get(),
                                images.transmitterMuted.get(), images.transmitterMuted.get(), images.transmitterMutedOver.get(),
                                images.transmitterMuted.get(), images.transmitterMutedOver.get());
    if (images.meterWindow != nullptr)
        meterMenuButton.setImages (images.meterWindow.get(), images.meterWindowAlt.get(), images.meterWindowAlt.get(),
                                   images.meterWindow.get(), images.meterWindowAlt.get(), images.meterWindowAlt.get(),
                                   images.meterWindow.get(), images.meterWindow.get());
    if (images.recordArmOff != nullptr)
        recordArm.setImages (images.recordArmOff.get(), images.recordArmOff.get(), images.recordArmOn.get(), images.recordArmOff.get(),
                             images.recordArmOn.get(), images.recordArmOn.get(), images.recordArmOn.get(), images.recordArmOff.get());

    // The view-state button takes its images from the strip's own array rather than the shared
    // set, because those images also depend on whether plugins are loaded.
    applyViewStateImages (isDark);
    repaint();
}

void Track::applyViewStateImages (bool isDark)
{
    // Each mode owns four consecutive slots, in the order off, on, off-over, on-over.
    const size_t base = isDark ? darkOff : lightOff;
    auto* off = viewStateImages[base + 0].get();
    auto* on = viewStateImages[base + 1].get();
    auto* offOver = viewStateImages[base + 2].get();
    auto* onOver = viewStateImages[base + 3].get();
    // If the off image of the mode is missing, the button keeps its previous images.
    if (off != nullptr)
        viewStateButton.setImages (off, offOver, on, on, on, onOver, on, onOver);
}

//==============================================================================
void Track::updateAllMutes()
{
    // Without a plugin panel there are no processors to mute and no nodes to connect.
    if (pluginPanel == nullptr)
        return;

    const auto audible = globalMute.getToggleState();
    // All three monitor sends are refreshed first, because applyMonitorMute also reads the strip
    // mute.
    applyMonitorMute (KestleGainProcessor::isMuteOnIndex, muteMonitorA);
    applyMonitorMute (KestleGainProcessor::isMute2OnIndex, muteMonitorB);
    applyMonitorMute (KestleGainProcessor::isMute3OnIndex, muteMonitorC);

    using Graph = juce::AudioProcessorGraph;
    auto& graph = pluginGraph.graph;
    // A node entry whose nodeId is zero is an empty slot and is skipped.
    auto isUsed = [] (const nodeData& entry) { return entry.nodeId != 0; };

    if (audible)
    {
        // Direct outputs fed straight from the strip's input sound again.
        for (const auto& output : pluginPanel->outputNodes)
        {
            // Only outputs tied to a direct-out group are reconnected, and only to inputs in the
            // same group, channel to channel.
            if (! isUsed (output) || output.directOutLink == -1)
                continue;
            for (const auto& input : pluginPanel->inputNodes)
                if (isUsed (input) && input.directOutLink == output.directOutLink)
                    graph.addConnection ({ { Graph::NodeID (input.nodeId), input.channel }, { Graph::NodeID (output.nodeId), output.channel } });
        }
        return;
    }

    // When the strip is muted, every graph connection from one of the panel's input nodes to one
    // of its output nodes is removed.
    for (const auto& output : pluginPanel->outputNodes)
    {
        if (! isUsed (output))
            continue;
        for (const auto& connection : graph.getConnections())
        {
            if (connection.destination.nodeID != Graph::NodeID (output.nodeId))
                continue;
            for (const auto& input : pluginPanel->inputNodes)
                if (isUsed (input) && connection.source.nodeID == Graph::NodeID (input.nodeId))
                    graph.removeConnection (connection);
        }
    }
}

//==============================================================================
void Track::updateStream1Volume()
{
    applyStreamVolume (stream1Volume, stream1VolumeLabel, KestleGainProcessor::gain1Index, lastStream1Volume, stream2Volume, lastStream2Volume);
}

void Track::updateStream2Volume()
{
    applyStreamVolume (stream2Volume, stream2VolumeLabel, KestleGainProcessor::gain3Index, lastStream2Volume, stream1Volume, lastStream1Volume);
}

// The linked fader moves by the same difference, later, through its own update; a fader that had
// to stop at the end of its range moves this one back by what it could not follow.
void Track::applyStreamVolume (VelmorDecibelSlider& fader, juce::Label& label, int parameterIndex, double& last,
                               VelmorDecibelSlider& linked, double& linkedLast)
{
    // The label follows the fader at once. The gain is sent as a linear value, so -64 dB sends 0.
    label.setText (sendText (fader), juce::dontSendNotification);
    if (pluginPanel != nullptr)
        pluginPanel->setInternalPluginParameterContinuous (parameterIndex, sendGain (fader), pluginPanel->kestleSlot, false);

    const auto v = fader.getValue();
    // Storing the new value in last before moving the linked fader keeps that fader's own update
    // from reading a change that has not happened. For example, moving fader 1 from -10 to -6 sets
    // fader 2's last from -20 to -16. When fader 2's update runs at -16, its difference is 0 and
    // nothing bounces back.
    const auto difference = v - last;
    last = v;
    if (difference != 0.0 && streamVolumesLink.getToggleState())
    {
        linkedLast += difference;
        linked.setValue (linkedLast, juce::sendNotificationAsync);
    }
}

void Track::updateMonitorA (bool toggleFirst)
{
    if (toggleFirst)
        muteMonitorA.setToggleState (! muteMonitorA.getToggleState(), juce::dontSendNotification);
    applyMonitorMute (KestleGainProcessor::isMuteOnIndex, muteMonitorA);
}

void Track::updateMonitorB (bool)
{
    // Unlike A and C, the bool parameter is ignored here, so monitor B is never toggled by this
    // call.
    applyMonitorMute (KestleGainProcessor::isMute2OnIndex, muteMonitorB);
}

void Track::updateMonitorC (bool toggleFirst)
{
    if (toggleFirst)
        muteMonitorC.setToggleState (! muteMonitorC.getToggleState(), juce::dontSendNotification);
    applyMonitorMute (KestleGainProcessor::isMute3OnIndex, muteMonitorC);
}

// A send is muted by its monitor button, and all three by the strip mute (on means audible).
void Track::applyMonitorMute (int parameterIndex, const juce::Button& monitorButton)
{
    // The parameter is true when the monitor button is on or the strip mute is off. With the strip
    // mute off, all three are true whatever their buttons show.
    if (pluginPanel != nullptr)
        pluginPanel->setInternalPluginParameterDiscrete (parameterIndex, monitorButton.getToggleState() || ! globalMute.getToggleState(),
                                                         pluginPanel->kestleSlot);
}

// One clock for all of the strip's steps: a step within a second of the last one is a fast one.
juce::int64 Track::takeElapsedSinceLastStep()
{
    const auto now = stepClock();
    // Each call restarts the interval, so the fader steps and the pan steps share one clock and
    // speed up one another.
    const auto elapsed = now - lastDiscreteStepTime;
    lastDiscreteStepTime = now;
    return elapsed;
}

double Track::getDiscreteStep (bool up)
{
    // A step more than a second after the previous one is a fine 0.5 step.
    if (takeElapsedSinceLastStep() >= 1000)
        return 0.5;
    if (up)
        return 5.0;
    // The fast step down follows the main fader's minimum, for every fader of the strip.
    return outputVolume.getMinimum() < 10.0 ? std::pow (10.0, 0.5) : 0.0;
}

void Track::stepStreamVolume (VelmorDecibelSlider& slider, bool up, bool isStream1)
{
    const auto step = getDiscreteStep (up);
    // setValue changes the value at once and clamps it to the range, while its listeners hear of
    // it later. The direct update below therefore applies the new value now, including its share
    // for a linked fader.
    slider.setValue (slider.getValue() + (up ? step : -step), juce::sendNotificationAsync);
    if (isStream1)
        updateStream1Volume();
    else
        updateStream2Volume();
}

void Track::updateStream1VolumeDiscrete (bool up)
{
    stepStreamVolume (stream1Volume, up, true);
}

void Track::updateStream2VolumeDiscrete (bool up)
{
    stepStreamVolume (stream2Volume, up, false);
}

void Track::updateOutputVolumeDiscrete (bool up, bool flag)
{
    const auto step = (float) getDiscreteStep (up);
    const auto v = (float) outputVolume.getValue();
    float result;

    // A fader whose maximum is below 1 is treated as a dB fader and stepped directly. Otherwise
    // its value is a linear gain.
    if (outputVolume.getMaximum() < 1.0)
    {
        result = up ? v + step : v - step;
    }
    else
    {
        // A linear-gain fader steps by half the step in dB.
        auto db = v > 0.0f ? std::max (20.0f * std::log10 (v), -64.0f) : -64.0f;
        db += up ? step * 0.5f : -step * 0.5f;
        result = db > -64.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    }

    updateOutputVolume (result, flag);
}

void Track::updatePanVolume (double pan)
{
    trackPan.setValue (pan, juce::sendNotificationAsync);
    // The fader notifies its listeners later, but the panel's pan is set at once here.
    if (pluginPanel != nullptr)
        pluginPanel->setKestlePan ((float) pan);
}

void Track::updatePanDiscrete (bool right)
{
    // Slow steps move 0.5. Fast steps move 0.15 to the right but only 1/15 (about 0.067) to the
    // left. Only the fader is moved; the pan reaches the processor through its change
    // notification.
    const auto step = takeElapsedSinceLastStep() >= 1000 ? 0.5 : right ? 0.15 : 1.0 / 15.0;
    trackPan.setValue (trackPan.getValue() + (right ? step : -step), juce::sendNotificationAsync);
}

juce::String Track::getPanText (double value)
{
    // Values within ±0.0005 of centre read "C". Full left or right reads a bare "L" or "R". Other
    // values show the side letter followed by the percentage, for example 0.25 gives R and 25.
    const auto x = 100.0 * value;
    if (x > -0.05 && x < 0.05)
        return "C";
    if (x < 0.0)
        return x <= -100.0 ? juce::String ("L") : "L " + juce::String (std::abs (x));
    return x >= 100.0 ? juce::String ("R") : "R " + juce::String (x);
}

void Track::setRecordArm (bool value, bool toggle)
{
    // With toggle set, value is ignored and the state flips. No notification is sent, so
    // updateRecordArm must run to tell the recorder.
    recordArm.setToggleState (toggle ? ! recordArm.getToggleState() : value, juce::dontSendNotification);
}

void Track::updateRecordArm()
{
    // The recorder is keyed by the strip's source client and takes the button's current state.
    if (graphDocument.audioRecorderComponent != nullptr)
        graphDocument.audioRecorderComponent->setClientArmed (sourceClient, recordArm.getToggleState());
}

void Track::setMetersProcessorManager()
{
    if (pluginPanel != nullptr)
        pluginPanel->setInternalPluginParameterDiscrete (KestleGainProcessor::isMeterOnIndex, meterL != nullptr, pluginPanel->kestleSlot);

    for (auto* meter : { meterL.get(), meterR.get() })
    {
        if (meter == nullptr)
            continue;
        // Each existing meter drops its old processor meters, turns channel 0 on and reads from
        // the current panel, which may be null.
        meter->kestleMeters.clear();
        meter->channelEnabled[0] = true;
        meter->setProcessorManager (pluginPanel.get());
    }
}

void Track::getSelectedOutputDevice (juce::String& uid, ChannelsAssignment& channels)
{
    const auto name = mainDropDownLabel.getText();
    // The device is found by the name shown on the label. Outputs are searched before inputs, and
    // uid is left untouched if neither list has that name.
    for (const auto* map : { &deviceSettingsPanel.outputDevices, &deviceSettingsPanel.inputDevices })
    {
        const auto found = std::find_if (map->begin(), map->end(), [&name] (const auto& entry) { return entry.second.name == name; });
        if (found != map->end())
        {
            uid = found->first;
            break;
        }
    }
    // The channels are always the strip's source channels, even when no device was found.
    channels = sourceChannels;
}

void Track::setOutputDropDownTooltip (const juce::String& text)
{
    mainDropDown.setTooltip (text);
    deviceDetailsLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
void Track::meterDropDownChanged()
{
    if (lufsMeterTextComponent == nullptr)
        return;

    using View = LufsApplication::LufsMeterComponent;
    const auto id = meterDropDown.getSelectedId();

    // Any real meter choice makes every existing meter view visible. The window entry, 1000,
    // leaves their visibility alone.
    if (id != 1000)
        for (auto* view : { lufsMeterL.get(), lufsMeterR.get(), lufsMeterPeakComponentL.get(), lufsMeterPeakComponentR.get(),
                            lufsMeterTextComponent.get() })
            if (view != nullptr)
                view->setVisible (true);

    enum class BarMode { loudness, truePeak, ppm };
    struct Choice
    {
        int id;
        int readoutKind, peakLeftKind, peakRightKind;
        BarMode mode;
        const char* tooltip;
    };
    // Columns: the drop-down ID, the kind for the readout, the kinds for the left and right peak
    // views, the bar style and the tooltip text.
    static constexpr Choice choices[] = {
        { 8, 8, 8, 8, BarMode::loudness, "Short Term" },
        { 9, 9, 9, 9, BarMode::loudness, "Short Term Max" },
        { 10, 10, 10, 10, BarMode::loudness, "Integrated" },
        { 11, 11, 11, 11, BarMode::loudness, "Momentrary" },
        { 12, 12, 12, 12, BarMode::loudness, "Momentrary Max" },
        { 13, 13, 13, 13, BarMode::loudness, "Range" },
        { 14, 14, 29, 30, BarMode::truePeak, "True Peak" },
        { 15, 15, 31, 32, BarMode::truePeak, "Momentary Peak" },
        { 20, 20, 27, 28, BarMode::ppm, "Peak" },
    };

    const auto* choice = std::find_if (std::begin (choices), std::end (choices), [id] (const Choice& c) { return c.id == id; });
    if (choice != std::end (choices))
    {
        lufsMeterTextComponent->setMeterKind ((View::levelMeterKind) choice->readoutKind);
        if (lufsMeterPeakComponentL != nullptr)
            lufsMeterPeakComponentL->setMeterKind ((View::levelMeterKind) choice->peakLeftKind);
        if (lufsMeterPeakComponentR != nullptr)
            lufsMeterPeakComponentR->setMeterKind ((View::levelMeterKind) choice->peakRightKind);

        const auto loudness = choice->mode == BarMode::loudness;
        // Loudness choices give both bars the same momentary kind, while the peak modes use
        // separate left and right kinds.
        const auto leftKind = loudness ? View::momentaryBar : choice->mode == BarMode::truePeak ? View::truePeakLeftBar : View::peakLeftBar;
        const auto rightKind = loudness ? View::momentaryBar : choice->mode == BarMode::truePeak ? View::truePeakRightBar : View::peakRightBar;
        const auto dark = isDarkModeOn();

        for (auto [bar, kind] : { std::pair { lufsMeterL.get(), leftKind }, std::pair { lufsMeterR.get(), rightKind } })
        {
            if (bar == nullptr)
                continue;
            bar->setMeterKind (kind);
            // The strip's own colours: no background box, one colour per zone as given here.
            bar->drawBackground = false;
            bar->useZoneColours = false;
            if (loudness)
            {
                // Slot 0 is the light-mode colour and slot 1 the dark-mode colour. Loudness sets
                // only the first zone colour of each mode, while the peak modes set all three
                // zones.
                bar->backgroundColours = { juce::Colour (0xffdce0e0), juce::Colour (0xff1c1d1f) };
                bar->barColours[0][0] = juce::Colours::darkgrey;
                bar->barColours[1][0] = juce::Colours::white;
            }
            else
            {
                bar->backgroundColours = { juce::Colour (0xffdce0e0), juce::Colour (0xff383501) };
                bar->barColours[0] = { juce::Colour (0xff68cd57), juce::Colour (0x9968cd57), juce::Colour (0xcc68cd57) };
                bar->barColours[1] = { juce::Colour (0xfffba706), juce::Colour (0x99fba706), juce::Colour (0xccfba706) };
            }
            const size_t mode = dark ? 1 : 0;
            bar->currentBackground = bar->backgroundColours[mode];
            bar->currentBar = bar->barColours[mode];
        }

        if (lufsMeterTickMarksComponent != nullptr)
            lufsMeterTickMarksComponent->scaleMode = loudness ? 1 : 2;

        // The strip and the meter views are laid out again for the new kind, and the whole
        // document is repainted.
        resized();
        for (auto* view : { lufsMeterL.get(), lufsMeterR.get(), lufsMeterTickMarksComponent.get() })
            if (view != nullptr)
                view->resized();
        graphDocument.repaint();

        meterKindButton.setTooltip (choice->tooltip);
    }

    // ID 1000 matches no table row, so it changes no kinds and only opens the meter window.
    if (id == 1000)
        showLufsPluginWindow();

    // Runs for every selection, including the window entry and IDs missing from the table.
    updateMeterIsOn (false);
}

//==============================================================================
void Track::setViewStateProvider()
{
    // pluginPanel must be set. From now on, the view-state button shows whether the panel holds
    // any plugins; it starts with none.
    pluginPanel->pluginCountChanged = [this] (int numPlugins) { setViewState (numPlugins > 0); };
    setViewState (false);
}

void Track::setViewState (bool hasPlugins)
{
    // Only the two "off" slots depend on the plugin count; the other slots keep their images.
    viewStateImages[darkOff] = StaticImagesHolder::createViewStateImage (true, false, hasPlugins);
    viewStateImages[lightOff] = StaticImagesHolder::createViewStateImage (false, false, hasPlugins);
    applyViewStateImages (isDarkModeOn());
    repaint();
}

void Track::sendCurrentLayout()
{
    // The name is built from the strip type, a letter for the index and "_Layout". For example,
    // index 0 on an input strip gives "inputA_Layout", and index 2 on any other strip gives
    // "monitorC_Layout".
    const juce::String name = juce::String (trackType == eTrackTypeInput ? "input" : "monitor")
                              + juce::String::charToString ((juce::juce_wchar) ('A' + trackIndex)) + "_Layout";
    // The OSC command ID is looked up from that same name. Nothing is sent when the document has
    // no OSC component.
    if (graphDocument.oscComponent != nullptr)
        graphDocument.oscComponent->sendOsc (Commands::getCommandIdFromComponentId (name), name, true);
}

void Track::addPluginPanelOutputNode (nodeData& entry)
{
    // Forwards to the panel without a null check, so pluginPanel must already be set.
    pluginPanel->addPluginPanelOutputNode (entry);
}

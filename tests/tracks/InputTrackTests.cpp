// The input strip over the simulated server's built-in microphone and eight-channel USB interface:
// identity, cue and fader, device choice, the device going and coming back, the "mic" set-up,
// defaults, removal, the session element, the plug-in menu hooks, its look and layout.
#include "ComboBoxMenus.h"
#include "TestStrip.h"
#include "TestSupport.h"

#include "base/OneShotTimers.h"
#include "devices/CustomComboBoxItem.h"
#include "devices/RoutingWaits.h"
#include "devices/VelmorAggregatedDevice.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "hal/TestHooks.h"
#include "base/Commands.h"
#include "tracks/InputTrack.h"
#include "tracks/TrackSettingsDialog.h"

using namespace trackstest;
using pravel::test::idAt;

namespace
{
const juce::String usb ("USB Audio Interface");

// Fixture shared by every test below; it builds the input strips inside the StripSession's mixer
// and document, and its destructor puts the simulated world back for the next test.
class InputStrips : public StripSession
{
protected:
    // Teardown restores the interface before anything else, so a test that unplugged it and then
    // failed still leaves it present. Menus, call-outs and plug-in windows are closed next, and
    // the short message loop lets their queued deletions and callbacks run while the document
    // still exists.
    ~InputStrips() override
    {
        plugInterfaceBack();
        juce::PopupMenu::dismissAllActiveMenus();
        closeCallOuts();
        document->closeAnyOpenPluginWindows (true);
        pravel::test::runMessageLoopFor (20);
    }

    // Builds all six strips as the document does; the document owns them.
    InputTrack& addStrips()
    {
        // Starting from the current count means a second call adds only the missing strips, never
        // duplicates; the document keeps ownership through its owned array.
        for (int i = mixer->inputTracks.size(); i < GraphDocumentComponent::numInputTracks; ++i)
        {
            auto* strip = mixer->inputTracks.add (new InputTrack (i, *mixer, *document));
            // Layout mode 2 and the 104 by 426 size are what the layout tests' expected rectangles
            // are measured against.
            strip->layoutMode = 2;
            strip->setTrackPosition (0, 14, 104, 426);
            strip->setSize (104, 426);
            // Each strip's gain plug-in is created asynchronously; later expectations read strip
            // processors, so the loop waits for it before building the next strip.
            EXPECT_TRUE (pravel::test::runMessageLoopUntil (
                [strip] { return strip->pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin) != nullptr; }));
        }
        return strip (0);
    }

    InputTrack& strip (int i) { return *mixer->inputTracks[i]; }

    // A user's choice through the real drop-down.
    static void choose (InputTrack& s, juce::StringArray path)
    {
        // The id comes from walking the drop-down's submenus by item text; zero or less means no
        // such path, and the assertion prints the path joined with slashes.
        const auto id = idAt (s.inputDropDown, path);
        ASSERT_GT (id, 0) << path.joinIntoString ("/");
        // Selecting silently and then calling the listener by hand runs the change handler exactly
        // once and synchronously, as a user's pick would reach it.
        s.inputDropDown.setSelectedId (id, juce::dontSendNotification);
        s.comboBoxChanged (&s.inputDropDown);
    }

    // The simulated server outlives the test: an unplugged interface comes back for the next one.
    static void plugInterfaceBack()
    {
        // A nonzero lookup means the interface is already present, and plugging it twice is
        // avoided by returning early.
        if (pravel::hal::test::deviceForUID ("USBAudioInterface_UID") != 0)
            return;
        // The interface's description is taken from the default world's device list, so it comes
        // back with its original UID and channels.
        for (const auto& d : pravel::hal::defaultWorld().devices)
            if (d.uid == "USBAudioInterface_UID")
                pravel::hal::test::plugDevice (d);
        // Settling lets the simulated server publish the change before callers query devices.
        pravel::hal::test::settle();
    }

    // Only the top level of the drop-down is searched; the iterator is not recursive, so items
    // inside submenus never match.
    static bool hasRootItem (juce::ComboBox& box, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
            if (CustomComboBoxItem::getItemText (it.getItem()) == text)
                return true;
        return false;
    }

    // Asks the settings panel which device the strip's source client is routed to; the UID it also
    // fills is dropped.
    juce::String routedDevice (InputTrack& s)
    {
        juce::String name, uid;
        mixer->deviceSettingsPanel->getClientDeviceName (s.sourceClient, name, true, uid);
        return name;
    }
};

// These empty subclasses only group the tests under separate suite names.
class InputTrackIdentity : public InputStrips {};
class InputTrackLevels : public InputStrips {};
class InputTrackDevice : public InputStrips {};
class InputTrackInitializer : public InputStrips {};
class InputTrackSession : public InputStrips {};
class InputTrackMenuHooks : public InputStrips {};
class InputTrackLook : public InputStrips {};
} // namespace

TEST_F (InputTrackIdentity, FirstAndLastPoolStrips)
{
    addStrips();
    // The two rows are the ends of the pool: strip 0 has source client -9 and direct-out client
    // 22, strip 5 has -4 and 27.
    struct Row
    {
        int index;
        const char* letter;
        int source, directOut;
    };
    for (const auto& row : { Row { 0, "A", -9, 22 }, Row { 5, "F", -4, 27 } })
    {
        auto& s = strip (row.index);
        // i is the zero-based index, n the one-based number and L the strip letter; the expected
        // ids mix all three, e.g. strip 0 gives "micInDropDownLabel0" but "inputDropDownButton1".
        const auto i = juce::String (row.index), n = juce::String (row.index + 1), L = juce::String (row.letter);
        EXPECT_EQ ((int) s.sourceClient, row.source);
        EXPECT_EQ ((int) s.directOutClient, row.directOut);
        EXPECT_EQ (s.getName(), "Input" + i);
        EXPECT_EQ (s.trackIdText, "Inp " + L);
        EXPECT_EQ (s.secondName, "Input " + L);
        EXPECT_EQ (s.trackType, eTrackTypeInput);
        EXPECT_TRUE (s.inputKindFlag);

        // Component IDs are checked separately from component names below, because the two use
        // different schemes for the same control.
        const std::pair<juce::Component*, juce::String> ids[] = {
            { &s.cueSlider, "input" + L + "_CueVolume" },     { &s.outputVolume, "input" + L + "_Volume" },
            { &s.stream1Volume, "input" + L + "_StreamAVolume" }, { &s.stream2Volume, "input" + L + "_StreamCVolume" },
            { &s.streamVolumesLink, "input" + L + "_Link" },  { &s.globalMute, "input" + L + "_Mute" },
            { &s.muteMonitorA, "input" + L + "_MuteA" },      { &s.muteMonitorC, "input" + L + "_MuteC" },
            { &s.recordArm, "input" + L + "_RecordArm" },     { &s.trackNameLabel, "input" + L + "_Name" },
            { &s.trackPan, "input" + L + "_Pan" },            { &s.inputDropDownLabel, "micInDropDownLabel" + i },
            { &s.inputDropDownButton, "inputDropDownButton" + n }, { &s.trackImageButton, "trackImageButton" + n },
            { &s.directOutputLabel, "micDirectOutputLabel" + i }, { &s.directOutButton, "micInDirectOutButton" + n },
            { &s.deleteTrackButton, "deleteInputTrack" + n }, { &s.viewStateButton, "viewStateButton" + n },
            { &s.trackNameButton, "trackNameButton" + n },
        };
        for (const auto& [control, id] : ids)
            EXPECT_EQ (control->getComponentID(), id);

        // The cue slider's name alone takes the letter; every other name here uses the index or
        // the number.
        const std::pair<juce::Component*, juce::String> names[] = {
            { &s.inputDropDown, "micInDropDown" + i },      { &s.cueSlider, "micInCueVolume" + L },
            { &s.outputVolume, "micInVolume" + i },         { &s.stream1Volume, "micInStream1Volume" + i },
            { s.meterL.get(), "micInMeterL" + i },          { s.meterR.get(), "micInMeterR" + i },
            { &s.recordArm, "inputRecordArm" + n },         { s.pluginPanel.get(), "micPluginPanel" + i },
            { &s.directOutputDropDown, "micDirectOutputDropDown" + i }, { &s.trackPan, "inputTrackPan" + i },
        };
        for (const auto& [control, name] : names)
            EXPECT_EQ (control->getName(), name);
    }

    // First states, and what the command vocabulary reaches: not the hidden fader nor the cue knob.
    auto& a = strip (0);
    // Fresh strips start linked, globally muted and armed, with both monitor mutes and the direct
    // out off.
    EXPECT_TRUE (a.streamVolumesLink.getToggleState());
    EXPECT_TRUE (a.globalMute.getToggleState());
    EXPECT_FALSE (a.muteMonitorA.getToggleState());
    EXPECT_FALSE (a.muteMonitorC.getToggleState());
    EXPECT_TRUE (a.recordArm.getToggleState());
    EXPECT_FALSE (a.directOutButton.getToggleState());
    EXPECT_FALSE (a.meterDropDown.isEnabled());
    EXPECT_EQ (a.trackNameButton.getTooltip(), "Input A Settings");
    EXPECT_EQ (a.pluginPanel->panelType, GraphEditorPanel::inputPanel);
    EXPECT_FALSE (a.pluginPanel->withLufsMeter);
    // No device has been chosen yet, so the strip reports zero channels and an empty second
    // assignment.
    EXPECT_EQ (a.numChannels, 0);
    EXPECT_EQ (a.secondChannelAssignment, ChannelsAssignment());
    EXPECT_EQ (a.bottomBarX, 11);
    EXPECT_EQ (a.viewPanelBounds, juce::Rectangle<int> (10, 155, 85, 200));
    // A result of -1 means no command reaches that component id: the output fader and the cue knob
    // are outside the vocabulary, while stream A's fader is inside it.
    EXPECT_EQ (Commands::getCommandIdFromComponentId ("inputA_Volume"), -1);
    EXPECT_EQ (Commands::getCommandIdFromComponentId ("inputA_CueVolume"), -1);
    EXPECT_NE (Commands::getCommandIdFromComponentId ("inputA_StreamAVolume"), -1);
}

// Strip index 2 is used so that its fader writes player input gains 4 and 5 while strip index 1's
// gain 3 can be checked as untouched.
TEST_F (InputTrackLevels, CueIntoKestleParameterOneAndFaderIntoThePlayersInputGains)
{
    addStrips();
    auto& c = strip (2);
    struct Cue
    {
        double decibels;
        float gain;
    };
    // Gains follow 10^(dB/20): -6 dB gives 0.50119 and 0 dB gives 1.0, while -64 dB is the bottom
    // of the range and maps to 0.
    for (const auto& row : { Cue { -64.0, 0.0f }, Cue { -6.0, 0.50119f }, Cue { 0.0, 1.0f } })
    {
        c.updateInputCueVolume (row.decibels);
        // The parameter keeps steps of 0.01.
        EXPECT_NEAR (parameter (c, 1), row.gain, 0.005) << row.decibels;
        EXPECT_EQ (c.cueSlider.getValue(), row.decibels);
    }
    // With true the output-volume call lands on the same parameter 1, and the minimum must give
    // exactly zero rather than a tiny gain.
    c.updateOutputVolume (-64.0, true);
    EXPECT_EQ (parameter (c, 1), 0.0f); // exactly silent at the minimum

    auto& player = mixer->graphPlayer;
    struct Fader
    {
        double decibels;
        float gain;
        const char* text;
    };
    for (const auto& row : { Fader { -64.0, 0.0f, "-inf" }, Fader { -6.0, 0.50119f, "-6.0" }, Fader { 0.0, 1.0f, "+0.0" } })
    {
        // With false the fader writes both gains of the strip's channel pair to the same value,
        // and the label shows "-inf" at the minimum, otherwise a signed value with one decimal.
        c.updateOutputVolume (row.decibels, false);
        EXPECT_NEAR (player.inputGains[4].load(), row.gain, 1.0e-4) << row.decibels;
        EXPECT_EQ (player.inputGains[4].load(), player.inputGains[5].load());
        EXPECT_EQ (c.outputVolumeLabel.getText(), row.text);
        EXPECT_EQ (c.outputVolume.getValue(), row.decibels);
    }
    c.updateOutputVolume (-64.0, false);
    EXPECT_EQ (player.inputGains[4].load(), 0.0f);
    // The gain stage's previous value is the 1.0 set by the 0 dB row, the pair in effect just
    // before the final drop to the minimum.
    EXPECT_EQ (player.inputGainStages[4].previousGain.load(), 1.0f); // the pair last in effect
    EXPECT_EQ (player.inputGains[3].load(), 1.0f);                   // strip B's untouched
    // Moving one strip's fader must not touch the player's overall gain factor.
    EXPECT_EQ (player.inputGainFactor.load(), 1.0f);
}

TEST_F (InputTrackDevice, ChoicesThroughTheDropDownSavedPairsAndNone)
{
    addStrips();
    auto& a = strip (0);

    // Item "Inputs 3 + 4" stores zero-based channels 2 and 3; numChannels is the device's eight
    // channels, while the plug-in panel gets the two of a stereo pair.
    choose (a, { usb, "Stereo", "Inputs 3 + 4" });
    EXPECT_EQ (a.inputDropDownLabel.getText(), usb);
    EXPECT_EQ (a.channelAssignment[0], 2);
    EXPECT_EQ (a.channelAssignment[1], 3);
    EXPECT_EQ (a.numChannels, 8);
    EXPECT_EQ (a.pluginPanel->numChannels, 2);
    EXPECT_EQ (routedDevice (a), usb);
    EXPECT_FALSE (a.deviceMissing);
    EXPECT_EQ (a.trackLabelAlpha, 1.0f);

    // A saved pair one channel later than the device's pair items takes the pair below it.
    auto& b = strip (1);
    // Zero-based channels 5 and 6 are inputs 6 and 7, which no pair item offers (pairs start at
    // odd inputs), so the selection settles on "Inputs 5 + 6".
    ChannelsAssignment saved { 5, 6 };
    b.setSelectedInputDevice (usb, 2, 1, saved, false);
    EXPECT_EQ (b.inputDropDown.getSelectedId(), idAt (b.inputDropDown, { usb, "Stereo", "Inputs 5 + 6" }));
    EXPECT_EQ (b.inputDropDownLabel.getText(), usb);
    EXPECT_EQ (saved, (ChannelsAssignment { 5, 6 })); // the caller's channels stay

    // "<< none >>" releases the routing only when accepted.
    ChannelsAssignment none;
    // With the last argument false "<< none >>" is refused and the label keeps the device; with
    // true the routing is released and the label dims to 0.3 alpha.
    b.setSelectedInputDevice (getNoDeviceString(), -1, -2, none, false);
    EXPECT_EQ (b.inputDropDownLabel.getText(), usb);
    b.setSelectedInputDevice (getNoDeviceString(), -1, -2, none, true);
    EXPECT_EQ (b.inputDropDownLabel.getText(), getNoDeviceString());
    EXPECT_NE (routedDevice (b), usb);
    EXPECT_EQ (b.trackLabelAlpha, 0.3f);

    // A choice no item matches changes nothing.
    ChannelsAssignment far { 40, 41 };
    // Channels 40 and 41 lie beyond the interface's eight, so no item matches and both the
    // assignment and the routing stay as they were.
    a.setSelectedInputDevice (usb, 2, 1, far, false);
    EXPECT_EQ (a.channelAssignment[0], 2);
    EXPECT_EQ (routedDevice (a), usb);
}

TEST_F (InputTrackDevice, UnpluggedDimsAtOnceAndReturnsTheSavedChoiceOneSecondAfterPluggingIn)
{
    addStrips();
    auto& a = strip (0);
    choose (a, { usb, "Stereo", "Inputs 3 + 4" });
    ASSERT_EQ (routedDevice (a), usb);

    // The mixer is told about the change by hand, so the strip's reaction can be checked straight
    // after it.
    ASSERT_TRUE (pravel::hal::test::unplugDevice ("USBAudioInterface_UID"));
    pravel::hal::test::settle();
    mixer->audioDevicesChanged();
    // The missing state, the 0.3 label alpha and the grey label text all take effect synchronously
    // inside audioDevicesChanged.
    EXPECT_TRUE (a.deviceMissing);
    EXPECT_EQ (a.trackLabelAlpha, 0.3f);
    EXPECT_EQ (a.inputDropDownLabel.findColour (juce::Label::textColourId), juce::Colour (0xff555555));

    // The gone handler a second later gives the endpoint up; the label keeps the device's name.
    EXPECT_EQ (routedDevice (a), usb);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return routedDevice (a) != usb; }));
    EXPECT_TRUE (a.deviceMissing);
    EXPECT_EQ (a.inputDropDownLabel.getText(), usb);

    // The missing flag clears at once on plugging in, but the saved device and channels return
    // only after a further delay, so the routing is waited for.
    plugInterfaceBack();
    mixer->audioDevicesChanged();
    EXPECT_FALSE (a.deviceMissing); // at once
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return routedDevice (a) == usb; }));
    EXPECT_EQ (a.channelAssignment[0], 2);
    EXPECT_EQ (a.channelAssignment[1], 3);
    EXPECT_EQ (a.trackLabelAlpha, 1.0f);
    EXPECT_EQ (a.inputDropDownLabel.findColour (juce::Label::textColourId), juce::Colours::white);
}

TEST_F (InputTrackDevice, AStripDestroyedBeforeItsDelayedHandlerLeavesNothingToRun)
{
    addStrips();
    auto& f = strip (5);
    // Strip F, the last one, is chosen so removeLast below deletes exactly the strip whose delayed
    // handler is pending.
    choose (f, { usb, "Mono", "Input 8" });
    ASSERT_TRUE (pravel::hal::test::unplugDevice ("USBAudioInterface_UID"));
    pravel::hal::test::settle();
    mixer->audioDevicesChanged();
    ASSERT_TRUE (f.deviceMissing);

    // removeLast deletes the strip, since the array owns it, while its device handler is still
    // queued.
    mixer->inputTracks.removeLast();
    // The handler finds its strip gone: a timer of a longer delay started now fires after it.
    bool handlerDue = false;
    // The marker timer is started after the handler's and waits longer: the settle delay as scaled
    // by RoutingWaits, at least 1 ms, plus 20 ms. When it fires, the handler has had its turn and
    // must have found no strip to act on.
    OneShotTimers::callAfterDelay (juce::jmax (1, RoutingWaits::delay (InputTrack::deviceSettleMs)) + 20, [&handlerDue] { handlerDue = true; });
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&handlerDue] { return handlerDue; }));
    EXPECT_EQ (mixer->inputTracks.size(), 5);
    // The interface is restored here as well, so nothing after this test depends on teardown
    // order.
    plugInterfaceBack();
}

TEST_F (InputTrackInitializer, MicAddsTheVoiceProcessorsMutesMonitorCAndArms)
{
    addStrips();
    auto& a = strip (0);
    // Disarming first makes the set-up's re-arming observable.
    a.recordArm.setToggleState (false, juce::dontSendNotification);
    const auto id = idAt (a.inputDropDown, { usb, "Stereo", "Inputs 1 + 2" });
    // The "mic" set-up names the track after the chosen device, loads two voice processors into
    // slots 1 and 2, opens a window for the second, mutes monitor C and sets parameter 9 to 1.
    a.setTrackInitializer ("mic", id);

    EXPECT_EQ (a.trackNameLabel.getText(), usb);
    auto nameIn = [&a] (int slot)
    {
        auto* node = a.pluginPanel->getSlotNode (slot);
        return node != nullptr ? node->getProcessor()->getName() : juce::String();
    };
    EXPECT_EQ (nameIn (1), "Voice Lumace");
    EXPECT_EQ (nameIn (2), "Voice Tressel");
    EXPECT_EQ (a.pluginPanel->getNumExternalPlugins(), 2);
    bool tresselWindow = false;
    for (auto* w : document->pluginWindows)
        tresselWindow |= w->node.get() == a.pluginPanel->getSlotNode (2);
    EXPECT_TRUE (tresselWindow);
    EXPECT_TRUE (a.muteMonitorC.getToggleState());
    EXPECT_EQ (parameter (a, 9), 1.0f);
    EXPECT_TRUE (a.recordArm.getToggleState());
    EXPECT_EQ (a.viewStateButton.getToggleState(), false);
    // The device choice from the set-up is applied asynchronously, so routing is checked only
    // after the loop has run.
    pravel::test::runMessageLoopFor (50); // the asynchronous choice applies the device
    EXPECT_EQ (routedDevice (a), usb);

    // The descriptions the set-up creates from.
    const auto lumace = InputTrack::voiceDescription ("Voice Lumace", juce::String ("Voice Lumace").hashCode());
    EXPECT_EQ (lumace.pluginFormatName, InternalPluginFormat::formatName);
    EXPECT_EQ (lumace.manufacturerName, "Quenby Audio");
    EXPECT_EQ (lumace.version, "1.0.0");
    EXPECT_EQ (lumace.category, "Effect");
    EXPECT_EQ (lumace.numInputChannels, 2);
    EXPECT_EQ (lumace.numOutputChannels, 2);
    int hash = 0;
    // Unsigned arithmetic lets the hash wrap without signed overflow before the cast back to int;
    // e.g. "Vo" gives 86 then 86 * 31 + 111 = 2777.
    for (auto c : juce::String ("Voice Lumace"))
        hash = (int) (31u * (juce::uint32) hash + (juce::uint32) c);
    EXPECT_EQ (lumace.uniqueId, hash);

    // A plain input adds nothing and changes no mute.
    auto& b = strip (1);
    // An empty initializer only selects the device: the name follows it, and no plug-ins, mute or
    // parameter change occur.
    b.setTrackInitializer ("", idAt (b.inputDropDown, { "Built-in Microphone", "Mono", "Input 1" }));
    EXPECT_EQ (b.trackNameLabel.getText(), "Built-in Microphone");
    EXPECT_EQ (b.pluginPanel->getNumExternalPlugins(), 0);
    EXPECT_FALSE (b.muteMonitorC.getToggleState());
    EXPECT_EQ (parameter (b, 9), 0.0f);

    // An id no item carries leaves the name empty.
    auto& c = strip (2);
    // Id 99999 is carried by no item, so no device name is found and the label is left empty.
    c.setTrackInitializer ("", 99999);
    EXPECT_EQ (c.trackNameLabel.getText(), "");
}

TEST_F (InputTrackInitializer, DefaultsAndRemovalKeepTheIcon)
{
    addStrips();
    auto& b = strip (1);
    // Defaults give "<< none >>", a two-channel panel of channel format 1, and empty slots in
    // every assignment position from 2 up.
    b.initDefaultTrackState();
    EXPECT_EQ (b.trackNameLabel.getText(), getNoDeviceString());
    EXPECT_EQ (b.pluginPanel->numChannels, 2);
    EXPECT_EQ (b.pluginPanel->channelFormat, 1);
    EXPECT_FALSE (b.muteMonitorA.getToggleState());
    for (size_t k = 2; k < b.channelAssignment.size(); ++k)
        EXPECT_EQ (b.channelAssignment[k], ChannelsAssignment::emptySlot);

    b.setTrackInitializer ("mic", idAt (b.inputDropDown, { usb, "Stereo", "Inputs 1 + 2" }));
    pravel::test::runMessageLoopFor (50);
    // The set-up's icon is kept by pointer so removal can be shown to leave the very same object
    // in place.
    const auto* mic = b.iconPicture.get();
    ASSERT_NE (dynamic_cast<const juce::DrawableImage*> (mic), nullptr);

    // Removal resets the name, re-mutes globally and releases routing, yet the icon object and the
    // button's picture survive.
    b.removeTrack (true);
    pravel::test::runMessageLoopFor (50);
    EXPECT_EQ (b.trackNameLabel.getText(), getNoDeviceString());
    EXPECT_TRUE (samePicture (b.trackImageButton.getNormalImage(), mic));
    EXPECT_EQ (b.iconPicture.get(), mic);
    EXPECT_TRUE (b.globalMute.getToggleState());
    EXPECT_FALSE (b.deviceMissing);
    EXPECT_NE (routedDevice (b), usb);
}

TEST_F (InputTrackSession, RoundTripWithBaseAttributesFirstAndTheIcon)
{
    addStrips();
    auto& a = strip (0);
    a.setTrackInitializer ("mic", idAt (a.inputDropDown, { usb, "Stereo", "Inputs 3 + 4" }));
    pravel::test::runMessageLoopFor (50);
    a.updateInputCueVolume (-6.0);

    // Only the element's tag is set here; getTrackChunk fills in every attribute checked below.
    juce::XmlElement e ("MICROPHONEINPUT");
    a.getTrackChunk (&e);
    const auto position = [&e] (const char* name)
    {
        for (int k = 0; k < e.getNumAttributes(); ++k)
            if (e.getAttributeName (k) == name)
                return k;
        return -1;
    };
    // Checking that "index" exists first matters: position returns -1 for an absent name, which
    // would pass the less-than checks by accident.
    EXPECT_GE (position ("index"), 0);
    EXPECT_LT (position ("index"), position ("uid"));
    EXPECT_LT (position ("stemFormat"), position ("uid"));
    EXPECT_EQ (e.getStringAttribute ("uid"), "USBAudioInterface_UID");
    EXPECT_EQ (e.getStringAttribute ("name"), usb);
    // numChannels is the device's channel count and stemFormat 2 the stereo layout, both read back
    // when the chunk is restored.
    EXPECT_EQ (e.getIntAttribute ("numChannels"), 8);
    EXPECT_EQ (e.getIntAttribute ("channel0"), 2);
    EXPECT_EQ (e.getIntAttribute ("channel1"), 3);
    EXPECT_EQ (e.getIntAttribute ("stemFormat"), 2);
    EXPECT_NEAR (e.getDoubleAttribute ("cueLevel"), -6.0, 1.0e-6);
    EXPECT_TRUE (e.getStringAttribute ("icon").isNotEmpty());

    auto& d = strip (3);
    // Restoring into strip D must rebuild device, channels, panel layout, cue level and routing
    // from the element alone.
    d.setTrackChunk (&e);
    pravel::test::runMessageLoopFor (50);
    EXPECT_EQ (d.inputDropDownLabel.getText(), usb);
    EXPECT_EQ (d.channelAssignment[0], 2);
    EXPECT_EQ (d.channelAssignment[1], 3);
    EXPECT_EQ (d.pluginPanel->numChannels, 2);
    EXPECT_NEAR (d.cueSlider.getValue(), -6.0, 1.0e-6);
    EXPECT_EQ (routedDevice (d), usb);
    // The same picture, but for the rounding of its soft edges through PNG.
    auto* restored = dynamic_cast<const juce::DrawableImage*> (d.trackImageButton.getNormalImage());
    auto* saved = dynamic_cast<const juce::DrawableImage*> (a.trackImageButton.getNormalImage());
    ASSERT_NE (restored, nullptr);
    ASSERT_NE (saved, nullptr);
    const auto p = restored->getImage(), q = saved->getImage();
    // Pictures of different sizes cannot be compared pixel by pixel, so bounds must match first.
    ASSERT_EQ (p.getBounds(), q.getBounds());
    // worst holds the largest difference over every pixel's red, green, blue and alpha; up to 3 is
    // accepted for rounding of soft edges through PNG.
    int worst = 0;
    for (int y = 0; y < p.getHeight(); ++y)
        for (int x = 0; x < p.getWidth(); ++x)
        {
            const auto u = p.getPixelAt (x, y), v = q.getPixelAt (x, y);
            for (auto [m, n] : { std::pair { u.getRed(), v.getRed() }, { u.getGreen(), v.getGreen() }, { u.getBlue(), v.getBlue() },
                                 { u.getAlpha(), v.getAlpha() } })
                worst = std::max (worst, std::abs ((int) m - (int) n));
        }
    EXPECT_LE (worst, 3);
}

TEST_F (InputTrackSession, StemFormatsNamesUidsAndAbsentDevices)
{
    addStrips();
    struct Layout
    {
        int stored, layout;
    };
    // Only the table's layouts are kept; anything else reads as none before it reaches a lookup.
    for (const auto& row : { Layout { 0, -1 }, Layout { 1, 1 }, Layout { 2, 2 }, Layout { 11, -1 }, Layout { 13, -1 },
                             Layout { 16, 16 }, Layout { -7, -1 }, Layout { 1000, -1 } })
    {
        juce::XmlElement e ("MICROPHONEINPUT");
        // "<< none >>" as the name keeps these rows from choosing any device.
        e.setAttribute ("name", getNoDeviceString());
        e.setAttribute ("stemFormat", row.stored);
        e.setAttribute ("channelFormat", 3);
        strip (2).setTrackChunk (&e);
        EXPECT_EQ (strip (2).pluginPanel->numChannels, row.layout) << row.stored;
        EXPECT_EQ (strip (2).pluginPanel->channelFormat, 3);
    }

    // A name from the UID; neither gives no device.
    juce::XmlElement byUid ("MICROPHONEINPUT");
    // With no name attribute the device name comes from its UID, and the saved channel 4 is
    // applied.
    byUid.setAttribute ("uid", "USBAudioInterface_UID");
    byUid.setAttribute ("stemFormat", 2);
    byUid.setAttribute ("channel0", 4);
    byUid.setAttribute ("channel1", 5);
    strip (1).setTrackChunk (&byUid);
    EXPECT_EQ (strip (1).inputDropDownLabel.getText(), usb);
    EXPECT_EQ (strip (1).channelAssignment[0], 4);

    // An element with no attributes at all gives "<< none >>" and does not count as a missing
    // device.
    juce::XmlElement empty ("MICROPHONEINPUT");
    strip (3).setTrackChunk (&empty);
    EXPECT_EQ (strip (3).inputDropDownLabel.getText(), getNoDeviceString());
    EXPECT_FALSE (strip (3).deviceMissing);

    // An absent device is offered under its saved name and dimmed.
    juce::XmlElement absent ("MICROPHONEINPUT");
    // A UID the server does not know makes the strip missing; a root item with the saved name is
    // added to the drop-down, and an unusable icon value leaves no picture.
    absent.setAttribute ("name", "Studio Mic");
    absent.setAttribute ("uid", "STUDIO_MIC_UID");
    absent.setAttribute ("numChannels", 2);
    absent.setAttribute ("stemFormat", 2);
    absent.setAttribute ("icon", "99999999.garbage");
    auto& e = strip (4);
    e.setTrackChunk (&absent);
    EXPECT_TRUE (e.deviceMissing);
    EXPECT_EQ (e.trackLabelAlpha, 0.3f);
    EXPECT_TRUE (hasRootItem (e.inputDropDown, "Studio Mic"));
    EXPECT_EQ (dynamic_cast<juce::DrawableImage*> (e.iconPicture.get()), nullptr); // the broken icon is ignored
}

// The menu hooks are static, so this test builds no strips.
TEST_F (InputTrackMenuHooks, TheTopPluginItemItsTickAndItsSharedId)
{
    juce::PluginDescription top;
    top.name = "Trelvix";
    top.pluginFormatName = "VST3";
    top.fileOrIdentifier = "/usr/lib/vst3/Trelvix.vst3";
    top.uniqueId = 0x1234abcd;
    juce::PluginDescription other = top;
    other.name = "Other";

    struct Case
    {
        const char* name;
        juce::Array<juce::PluginDescription> known;
        juce::String current;
        int items; // menu items added (separators are not counted)
        bool ticked;
    };
    const Case cases[] = {
        { "absent", { other }, {}, 0, false },
        { "present, not current", { other, top }, "VST3-Other-1-2", 1, false },
        { "present and current", { top }, top.createIdentifierString().toUpperCase(), 1, true },
    };
    for (const auto& c : cases)
    {
        juce::PopupMenu menu;
        // running is the caller's id counter: an added item takes the next id (8) and the counter
        // advances to it, and when nothing is added it stays at 7.
        int running = 7;
        // A copy is passed because the hook takes the list by non-const reference.
        auto known = c.known;
        InputTrack::addTopPluginItem (menu, known, running, c.current);
        EXPECT_EQ (menu.getNumItems(), c.items) << c.name;
        EXPECT_EQ (running, c.items > 0 ? 8 : 7) << c.name;
        if (c.items > 0)
        {
            juce::PopupMenu::MenuItemIterator it (menu);
            ASSERT_TRUE (it.next());
            EXPECT_EQ (it.getItem().text, "Trelvix");
            EXPECT_EQ (it.getItem().itemID, 8);
            EXPECT_TRUE (it.getItem().isEnabled);
            EXPECT_EQ (it.getItem().isTicked, c.ticked) << c.name;
        }
    }

    // The second hook gives the top item the id of the same plug-in in the list below.
    juce::PopupMenu menu, vendor;
    menu.addItem (8, "Trelvix");
    menu.addSeparator();
    vendor.addItem (41, "Another");
    vendor.addItem (42, "Trelvix");
    menu.addSubMenu ("Maker", vendor);
    // Linking replaces the top item's id with that of the item with the same text inside the
    // submenu, 42 rather than 41.
    InputTrack::linkTopPluginItem (menu);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, 42);

    juce::PopupMenu without;
    without.addItem (3, "Something");
    // Without a same-named item further down, the top item keeps its id.
    InputTrack::linkTopPluginItem (without);
    juce::PopupMenu::MenuItemIterator unchanged (without);
    ASSERT_TRUE (unchanged.next());
    EXPECT_EQ (unchanged.getItem().itemID, 3);
}

TEST_F (InputTrackLook, NameTextFollowsTheStripColoursBrightness)
{
    addStrips();
    auto& a = strip (0);
    choose (a, { usb, "Stereo", "Inputs 1 + 2" });
    struct Row
    {
        juce::uint32 colour;
        juce::Colour text;
    };
    // Colours are taken over white: a transparent one reads as white.
    const Row rows[] = {
        { 0xffffffff, juce::Colours::black }, { 0xff000000, juce::Colours::white }, { 0xff808080, juce::Colours::black },
        { 0xff7a7a7a, juce::Colours::white }, { 0xff2e8abf, juce::Colours::white }, { 0xffffd600, juce::Colours::black },
        { 0x00000000, juce::Colours::black }, { 0x60000000, juce::Colours::black }, { 0xa0000000, juce::Colours::white },
    };
    for (const auto& row : rows)
    {
        a.trackColour = juce::Colour (row.colour);
        a.updateTrackLabelTextColour();
        EXPECT_EQ (a.trackNameLabel.findColour (juce::Label::textColourId), row.text) << juce::String::toHexString (row.colour);
    }

    a.trackColour = juce::Colours::white;
    // A missing device dims both labels to 0.3 alpha while each keeps its own base colour.
    a.deviceMissing = true;
    a.updateTrackLabelTextColour();
    EXPECT_EQ (a.trackNameLabel.findColour (juce::Label::textColourId), juce::Colours::black.withAlpha (0.3f));
    EXPECT_EQ (a.deviceDetailsLabel.findColour (juce::Label::textColourId), juce::Colours::white.withAlpha (0.3f));
}

TEST_F (InputTrackLook, LayoutOfBothViewsAndMonoHidesTheRightMeter)
{
    addStrips();
    auto& s = strip (1);
    // Expected rectangles are at 100 percent scale within the 104 by 426 size set when the strips
    // were built.
    mixer->applicationScale = 100.0f;
    s.resized();
    const std::pair<juce::Component*, juce::Rectangle<int>> both[] = {
        { &s.trackNameLabel, { 0, 25, 87, 18 } },     { &s.trackNameButton, { 88, 28, 12, 12 } },
        { &s.deleteTrackButton, { 8, 6, 13, 13 } },   { &s.inputDropDownLabel, { 0, 48, 87, 18 } },
        { &s.inputDropDown, { 0, 48, 104, 35 } },     { &s.inputDropDownButton, { 89, 54, 12, 7 } },
        { &s.trackImageButton, { 36, 71, 34, 35 } },  { s.meterL.get(), { 7, 113, 90, 4 } },
        { s.meterR.get(), { 7, 119, 90, 4 } },        { &s.meterDropDown, { 7, 113, 27, 20 } },
        { &s.viewStateButton, { 42, 132, 20, 20 } },  { &s.outputVolume, { 17, 185, 18, 138 } },
        { &s.globalMute, { 6, 356, 25, 24 } },        { &s.muteMonitorA, { 21, 365, 25, 24 } },
        { &s.muteMonitorC, { 56, 365, 25, 24 } },     { &s.trackPan, { 9, 395, 83, 15 } },
        { &s.stream1Volume, { 25, 174, 18, 179 } },   { &s.stream2Volume, { 60, 174, 18, 179 } },
        { &s.streamVolumesLink, { 42, 184, 19, 14 } }, { s.pluginPanel.get(), { 18, 182, 71, 69 } },
        { &s.directOutButton, { 64, 302, 23, 12 } },  { &s.directOutputLabel, { 17, 318, 70, 32 } },
        { &s.directToLabel, { 15, 302, 50, 10 } },    { &s.pluginsLabel, { 17, 165, 57, 14 } },
        { &s.recordArm, { 43, 270, 19, 19 } },
    };
    for (const auto& [control, bounds] : both)
        EXPECT_EQ (control->getBounds(), bounds) << control->getName() << " " << control->getComponentID();
    EXPECT_TRUE (s.cueSlider.getBounds().isEmpty());

    mixer->applicationScale = 150.0f;
    s.resized();
    // At 150 percent the button's 89, 54, 12, 7 scale to 133.5, 81, 18 and 10.5, rounded to 134,
    // 81, 18 and 11.
    EXPECT_EQ (s.inputDropDownButton.getBounds(), juce::Rectangle<int> (134, 81, 18, 11)); // 133.5 and 10.5 round up
    mixer->applicationScale = 100.0f;

    // The string holds one visibility flag per control in the listed order, so a single comparison
    // covers every control of both views.
    auto shown = [&s]
    {
        juce::String text;
        for (auto* c : std::initializer_list<juce::Component*> { &s.stream1Volume, &s.stream2Volume, &s.streamVolumesLink, s.pluginPanel.get(),
                                                                 &s.directOutputLabel, &s.directOutputDropDown, &s.directOutButton,
                                                                 &s.pluginsLabel, &s.directToLabel, &s.recordArm, &s.outputVolume,
                                                                 &s.globalMute, s.meterR.get() })
            text << (c->isVisible() ? "1" : "0");
        return text;
    };
    s.pluginPanel->numChannels = 2;
    s.resized();
    // View 0 shows the two stream faders, the link and, for stereo, the right meter; the output
    // fader never shows.
    EXPECT_EQ (shown(), "1110000000001");
    s.viewStateButton.triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_EQ (s.viewState, 1);
    // View 1 swaps those for the plug-in panel, direct-out button, labels and record arm.
    EXPECT_EQ (shown(), "0001001111001");
    s.directOutButton.setToggleState (true, juce::dontSendNotification);
    s.pluginPanel->numChannels = 1;
    s.resized();
    // Turning the direct out on reveals its label, and a mono panel hides the right meter in
    // either view.
    EXPECT_EQ (shown(), "0001101111000");
    s.viewStateButton.triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_EQ (shown(), "1110000000000");
}

TEST_F (InputTrackLook, DarkModePicturesAndScreenshots)
{
    addStrips();
    auto& s = strip (1);
    s.setTrackInitializer ("mic", idAt (s.inputDropDown, { usb, "Stereo", "Inputs 1 + 2" }));
    pravel::test::runMessageLoopFor (50);
    document->closeAnyOpenPluginWindows (true);
    s.trackNameLabel.setText ("Voice", juce::dontSendNotification);
    s.trackColour = juce::Colour (0xff2e8abf);
    s.updateTrackLabelTextColour();
    s.stream1Volume.setValue (-12.0, juce::dontSendNotification);
    s.stream2Volume.setValue (-24.0, juce::dontSendNotification);

    setDarkMode (true);
    // Dark mode swaps the strip's own pictures and takes the shared ones from the dark set of
    // static images.
    EXPECT_TRUE (samePicture (s.trackNameButton.getNormalImage(), s.pipetteDark.get()));
    EXPECT_TRUE (samePicture (s.trackNameButton.getOverImage(), s.pipetteDarkOver.get()));
    EXPECT_TRUE (samePicture (s.inputDropDownButton.getNormalImage(), s.arrowImageDark.get()));
    EXPECT_EQ (s.outputVolumeLabel.findColour (juce::Label::textColourId), juce::Colours::white);
    const auto& dark = Track::StaticImagesHolder::get().forMode (true);
    EXPECT_TRUE (samePicture (s.deleteTrackButton.getNormalImage(), dark.remove.get()));
    EXPECT_TRUE (samePicture (s.directOutButton.getNormalImage(), dark.directOutOff.get()));

    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    // Rendering the sheet leaves the strip in light mode afterwards, as the pipette and label
    // colour show.
    const auto sheet = stripViewsSheet (s);
    EXPECT_TRUE (samePicture (s.trackNameButton.getNormalImage(), s.pipetteLight.get()));
    EXPECT_EQ (s.outputVolumeLabel.findColour (juce::Label::textColourId), juce::Colours::black);

    writePicture (sheet, folder.getChildFile ("input_strip_views_light_dark.png"));
}

TEST_F (InputTrackLook, InLightModeThePanScaleAndThePencilStandOutFromTheirBackground)
{
    addStrips();
    auto& s = strip (1);
    s.setTrackInitializer ("mic", idAt (s.inputDropDown, { usb, "Stereo", "Inputs 1 + 2" }));
    pravel::test::runMessageLoopFor (50);
    document->closeAnyOpenPluginWindows (true);
    setDarkMode (false);
    // The strip's default colour gives the name band its black.
    EXPECT_EQ (s.trackColour, juce::Colour (0xff000000));
    expectLightModeScaleAndPencilVisible (s, 0.3f, "input_strip_light_100.png");
}

TEST_F (InputTrackLook, TheNameButtonOpensOneCallOutAndASecondPressClosesIt)
{
    addStrips();
    auto press = [] (InputTrack& s)
    {
        // Pressing by state change rather than a click goes through the button's down and normal
        // transitions; the short loop lets the call-out open or close.
        s.trackNameButton.setState (juce::Button::buttonDown);
        s.trackNameButton.setState (juce::Button::buttonNormal);
        pravel::test::runMessageLoopFor (20);
    };

    // At 200 percent the dialog measures 500 by 700.
    mixer->applicationScale = 200.0f;
    press (strip (0));
    pravel::test::runMessageLoopUntil ([&] { return findTrackSettingsDialog() != nullptr; });
    auto* dialog = findTrackSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getWidth(), 500);
    EXPECT_EQ (dialog->getHeight(), 700);
    EXPECT_EQ (dialog->getName(), "trackSettingsDialog");
    EXPECT_EQ (dialog->idLabel.getText(), "Inp A");
    EXPECT_NE (Track::trackSettingsCallOutBox.getComponent(), nullptr);

    // Any strip's second press closes it; the strip's plug-in windows take its name.
    strip (0).trackNameLabel.setText ("Guest", juce::dontSendNotification);
    // A press on another strip closes the open call-out rather than opening a second one.
    press (strip (3));
    // The press forgets the call-out at once, but the box and its dialog are deleted
    // asynchronously; the dialog's close hands the name on then.
    pravel::test::runMessageLoopUntil ([&] { return findTrackSettingsDialog() == nullptr; });
    EXPECT_EQ (findTrackSettingsDialog(), nullptr);
    EXPECT_EQ (Track::trackSettingsCallOutBox.getComponent(), nullptr);
    for (auto& slot : strip (0).pluginPanel->slots)
        EXPECT_EQ (slot->titleHeader, "Guest");
    // Scale is reset so the teardown and later tests run at 100 percent.
    mixer->applicationScale = 100.0f;
}

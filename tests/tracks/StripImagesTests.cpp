// The strips' shared pictures, the view button's icon, dark mode, the layout report, and
// screenshots of a strip in both views and both modes (kept in the build folder).
#include "TestStrip.h"

#include "TestSupport.h"
#include "engine/InternalPlugins.h"
#include "remote/OscComponent.h"
#include "remote/VelmorOsc.h"
#include "tracks/ApplicationTrack.h"

#include <mutex>

using namespace trackstest;
using paneltest::gainFixtureDescription;

namespace
{
class StripImages : public StripSession
{
protected:
    // Puts a plug-in into a slot and lets the panel report its count, as a plug-in chosen from
    // the slot's menu does.
    juce::uint32 loadPlugin (GraphEditorPanel& panel, int slot)
    {
        // The id from load is passed back unchanged; the tests treat 0 as a failed load and stop
        // there.
        const auto id = load (panel, slot, gainFixtureDescription());
        // The callback is only called when one is assigned. It receives the panel's count of
        // external plug-ins, so internal ones such as the gain or loudness meter never raise it.
        if (panel.pluginCountChanged)
            panel.pluginCountChanged (panel.getNumExternalPlugins());
        return id;
    }
};

// Builds a fresh view-button picture for the given mode, always in the untoggled state (second
// argument false), and compares its pixels with the button's normal image. It therefore checks the
// icon shown while the faders view is active.
bool showsPluginsIcon (Track& strip, bool dark, bool hasPlugins)
{
    const auto expected = Track::StaticImagesHolder::createViewStateImage (dark, false, hasPlugins);
    // The two pictures are separate objects, so only a pixel comparison can find them equal.
    return samePicture (strip.viewStateButton.getNormalImage(), expected.get());
}
} // namespace

// Every light and dark pair must exist, round to its expected size at the origin, and differ in
// pixels. All eight view-button pictures must be 38 by 38.
TEST_F (StripImages, EveryPictureIsEmbeddedAtItsSize)
{
    // One light/dark pair with its expected sizes. The dark size is kept apart because
    // meterWindowAlt is 38 by 38 in light mode but 44 by 50 in dark mode.
    struct Case
    {
        const juce::Drawable* light;
        const juce::Drawable* dark;
        int width, height, darkWidth, darkHeight;
    };
    // The holder is shared: forMode (false) gives the light set and forMode (true) gives the dark
    // set.
    auto& holder = Track::StaticImagesHolder::get();
    const auto& l = holder.forMode (false);
    const auto& d = holder.forMode (true);
    const Case cases[] = {
        { l.linkOff.get(), d.linkOff.get(), 38, 28, 38, 28 },
        { l.linkOn.get(), d.linkOn.get(), 38, 28, 38, 28 },
        { l.directOutOff.get(), d.directOutOff.get(), 46, 24, 46, 24 },
        { l.directOutOn.get(), d.directOutOn.get(), 46, 24, 46, 24 },
        { l.recordArmOff.get(), d.recordArmOff.get(), 38, 38, 38, 38 },
        { l.recordArmOn.get(), d.recordArmOn.get(), 38, 38, 38, 38 },
        { l.transmitterActive.get(), d.transmitterActive.get(), 48, 48, 48, 48 },
        { l.transmitterMuted.get(), d.transmitterMuted.get(), 48, 48, 48, 48 },
        { l.headphonesActive.get(), d.headphonesActive.get(), 48, 48, 48, 48 },
        { l.headphonesMuted.get(), d.headphonesMuted.get(), 48, 48, 48, 48 },
        { l.remove.get(), d.remove.get(), 30, 30, 30, 30 },
        { l.removeOver.get(), d.removeOver.get(), 30, 30, 30, 30 },
        { l.meterWindow.get(), d.meterWindow.get(), 38, 38, 38, 38 },
        { l.meterWindowAlt.get(), d.meterWindowAlt.get(), 38, 38, 44, 50 },
    };
    for (const auto& c : cases)
    {
        ASSERT_NE (c.light, nullptr);
        ASSERT_NE (c.dark, nullptr);
        // toNearestInt rounds fractional bounds, so a picture 37.6 wide still passes as 38. A
        // Rectangle built from only a width and height starts at 0,0, so a picture offset from the
        // origin fails.
        EXPECT_EQ (c.light->getDrawableBounds().toNearestInt(), juce::Rectangle<int> (c.width, c.height));
        EXPECT_EQ (c.dark->getDrawableBounds().toNearestInt(), juce::Rectangle<int> (c.darkWidth, c.darkHeight));
        // A dark set that reused the light images, with the same size and pixels, fails here.
        EXPECT_FALSE (samePicture (c.light, c.dark));
    }
    // The normal and the mouse-over state each have their own copy of a picture.
    EXPECT_NE (l.linkOff.get(), l.linkOffOver.get());
    // The over picture is a separate object but must hold the same pixels as the normal one.
    EXPECT_TRUE (samePicture (l.linkOff.get(), l.linkOffOver.get()));

    // All 2 × 2 × 2 combinations of mode, toggle state and hosted plug-ins.
    for (const bool dark : { false, true })
        for (const bool on : { false, true })
            for (const bool plugins : { false, true })
            {
                const auto image = Track::StaticImagesHolder::createViewStateImage (dark, on, plugins);
                ASSERT_NE (image, nullptr);
                EXPECT_EQ (image->getDrawableBounds().toNearestInt(), juce::Rectangle<int> (38, 38));
            }
    // The plug-ins flag must change the untoggled light picture, or showsPluginsIcon could not
    // tell the two states apart in the next test.
    EXPECT_FALSE (samePicture (Track::StaticImagesHolder::createViewStateImage (false, false, true).get(),
                               Track::StaticImagesHolder::createViewStateImage (false, false, false).get()));
}

// The icon tracks whether any external plug-in is hosted. It shows none at first, plug-ins after
// one or two loads, still plug-ins with one of two removed, and none only once the last is gone.
TEST_F (StripImages, ViewIconFollowsTheHostedPlugins)
{
    for (const bool dark : { false, true })
    {
        // Set before makeStrip, because the strip's constructor reads the application's current
        // mode.
        setDarkMode (dark);
        // Kestle gain and the loudness meter are the strip's own, not plug-ins.
        auto monitor = makeStrip (eTrackTypeMonitor);
        // The monitor strip has its loudness meter plug-in, yet the icon must still show none.
        ASSERT_NE (monitor->pluginPanel->getMainInternalPlugin (GraphEditorPanel::lufsMeterPlugin), nullptr);
        EXPECT_TRUE (showsPluginsIcon (*monitor, dark, false));

        auto strip = makeStrip (eTrackTypeInput);
        EXPECT_TRUE (showsPluginsIcon (*strip, dark, false));

        ASSERT_NE (loadPlugin (*strip->pluginPanel, 2), 0u);
        EXPECT_TRUE (showsPluginsIcon (*strip, dark, true));
        ASSERT_NE (loadPlugin (*strip->pluginPanel, 3), 0u);
        EXPECT_TRUE (showsPluginsIcon (*strip, dark, true));

        // Slot 3 still holds a plug-in, so the icon must not change yet.
        strip->pluginPanel->slots[2]->removePlugIn();
        EXPECT_TRUE (showsPluginsIcon (*strip, dark, true));
        strip->pluginPanel->slots[3]->removePlugIn();
        EXPECT_TRUE (showsPluginsIcon (*strip, dark, false));

        // A mode change keeps the icon the chain asks for.
        ASSERT_NE (loadPlugin (*strip->pluginPanel, 2), 0u);
        // Switching mode with a plug-in loaded must give the other mode's plug-ins picture, not
        // the plain one.
        setDarkMode (! dark);
        EXPECT_TRUE (showsPluginsIcon (*strip, ! dark, true));
        setDarkMode (dark);
    }
    // Leaves the shared application in light mode for the tests that follow.
    setDarkMode (false);
}

// In both modes, the strips' colours and button pictures must match the single holder's set for
// that mode, and get() must keep returning the same object.
TEST_F (StripImages, DarkModeColoursAndButtonPicturesComeFromOneHolder)
{
    auto* holderBefore = &Track::StaticImagesHolder::get();
    auto first = makeStrip (eTrackTypeApplication, 0);
    auto second = makeStrip (eTrackTypeInput, 1);
    // Pictures of the off states show while the buttons are off.
    for (auto* strip : { first.get(), second.get() })
        strip->setStreamVolumesLink (false);
    // Building strips must not replace the holder, so its address is compared.
    EXPECT_EQ (&Track::StaticImagesHolder::get(), holderBefore);

    // Dark comes first so that the switch back to light is also checked.
    for (const bool dark : { true, false })
    {
        setDarkMode (dark);
        const auto& set = Track::StaticImagesHolder::get().forMode (dark);
        for (auto* strip : { first.get(), second.get() })
        {
            EXPECT_EQ (strip->backgroundColour, juce::Colour (dark ? 0xff272b34 : 0xfff2f4f4));
            EXPECT_EQ (strip->viewPanelColour, juce::Colour (dark ? 0xff737b86 : 0xffb8bcbc));
            EXPECT_EQ (strip->stream1VolumeLabel.findColour (juce::Label::textColourId), dark ? juce::Colours::white : juce::Colours::black);
            EXPECT_EQ (strip->trackPan.findColour (juce::Label::textColourId), dark ? juce::Colour (0xff929292) : juce::Colours::darkgrey);

            EXPECT_TRUE (samePicture (strip->streamVolumesLink.getNormalImage(), set.linkOff.get()));
            EXPECT_TRUE (samePicture (strip->streamVolumesLink.getDownImage(), set.linkOn.get()));
            EXPECT_TRUE (samePicture (strip->muteMonitorA.getNormalImage(), set.transmitterActive.get()));
            EXPECT_TRUE (samePicture (strip->muteMonitorC.getNormalImage(), set.headphonesActive.get()));
            EXPECT_TRUE (samePicture (strip->recordArm.getNormalImage(), set.recordArmOff.get()));
            EXPECT_TRUE (samePicture (strip->recordArm.getDownImage(), set.recordArmOn.get()));
            EXPECT_TRUE (samePicture (strip->meterMenuButton.getNormalImage(), set.meterWindow.get()));
            // Checked again after each mode switch, so a mode change that rebuilt the holder would
            // fail here.
            EXPECT_EQ (&Track::StaticImagesHolder::get(), holderBefore);
        }
    }
}

// Each sendCurrentLayout call must send one OSC message to the monitor channel's sender port, in
// call order, even though valueProvider answers false every time.
TEST_F (StripImages, LayoutReportIsSentEvenWithoutAnAnswer)
{
    // The realtime callback runs on the receiver's own thread, so the addresses are guarded by the
    // mutex, and get returns a copy taken under the lock.
    struct Catcher : juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
    {
        void oscMessageReceived (const juce::OSCMessage& m) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            addresses.add (m.getAddressPattern().toString());
        }
        juce::StringArray get()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return addresses;
        }
        std::mutex mutex;
        juce::StringArray addresses;
    } catcher;

    juce::OSCReceiver receiver;
    int port = 0;
    // Takes the first port from 39101 to 39199 that connects; the port == 0 condition ends the
    // loop after the first success. If none connects, port stays 0 and the test stops.
    for (int candidate = 39101; candidate < 39200 && port == 0; ++candidate)
        if (receiver.connect (candidate))
            port = candidate;
    ASSERT_NE (port, 0);
    receiver.addListener (&catcher);

    auto& osc = *mixer->oscComponent;
    osc.initOscControllers();
    auto& channel = osc.oscController->monitor;
    // dontSendNotification sets the toggle without running its callback. senderConnect then reads
    // the port from the text field.
    channel.enableButton.setToggleState (true, juce::dontSendNotification);
    channel.senderPortNumberField.setText (juce::String (port));
    channel.senderConnect();
    ASSERT_EQ (channel.currentSenderPort, port);
    int asked = 0;
    int askedId = 0;
    // Counts the queries and keeps the last command id. Returning false means no value is given,
    // which is the case the test covers.
    osc.valueProvider = [&] (const juce::ApplicationCommandTarget::InvocationInfo& info, int&, float&, juce::String&)
    {
        ++asked;
        askedId = info.commandID;
        return false;
    };

    auto monitor = makeStrip (eTrackTypeMonitor, 0);
    auto input = makeStrip (eTrackTypeInput, 1);
    monitor->sendCurrentLayout();
    input->sendCurrentLayout();
    // The monitor strip reports twice, so repeated reports must not be merged.
    monitor->sendCurrentLayout();

    // Delivery is asynchronous, so the message loop runs for up to 3000 ms until three addresses
    // have arrived.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return catcher.get().size() == 3; }, 3000));
    // The addresses follow each strip's prefix: monitor at index 0 gives monitorA, and input at
    // index 1 gives inputB.
    EXPECT_EQ (catcher.get(), juce::StringArray ({ "/PRAVEL/monitorA_Layout", "/PRAVEL/inputB_Layout", "/PRAVEL/monitorA_Layout" }));
    EXPECT_EQ (asked, 3);
    EXPECT_EQ (askedId, 0x50269);
    // The listener is removed and the receiver disconnected before the catcher goes out of scope.
    receiver.removeListener (&catcher);
    receiver.disconnect();
}

// Builds a real application strip with fader, pan, headphone, record and name values, then renders
// its faders and plug-ins views in light and dark mode into one PNG.
TEST_F (StripImages, ScreenshotsOfAStripInBothViewsAndModes)
{
    // createDirectory also succeeds when the folder already exists.
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();

    // A real strip kind, built as the document builds it: its own click handler and layout.
    auto* strip = mixer->applicationTracks.add (new ApplicationTrack (0, *mixer, *document));
    // 104 by 426 fits a 124-wide sheet column with a 10-pixel margin on each side, and leaves 10
    // below inside the sheet's 446 height.
    strip->setTrackPosition (137, 14, 104, 426);
    strip->setSize (104, 426);
    // The gain plug-in appears asynchronously, and loadPlugin needs the panel to be ready.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil (
        [strip] { return strip->pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin) != nullptr; }));
    ASSERT_NE (loadPlugin (*strip->pluginPanel, 2), 0u);
    // dontSendNotification changes only what is drawn and runs no slider listeners.
    strip->stream1Volume.setValue (-12.0, juce::dontSendNotification);
    strip->stream2Volume.setValue (-24.0, juce::dontSendNotification);
    strip->trackPan.setValue (-0.3, juce::dontSendNotification);
    strip->setMonitorCState (true);
    strip->setRecordArm (true, false);
    strip->trackNameLabel.setText ("Music", juce::dontSendNotification);

    // Each click of the view button flips the strip's view: the faders in one, the plug-ins in the other.
    std::vector<int> viewStates;
    std::vector<std::pair<bool, bool>> shown;
    const auto sheet = stripViewsSheet (*strip, &viewStates, [&]
    { shown.push_back ({ strip->stream1Volume.isVisible(), strip->pluginPanel->isVisible() }); });
    // The sheet's columns run light faders, light plug-ins, dark faders, dark plug-ins, giving
    // view states 0, 1, 0, 1.
    ASSERT_EQ (viewStates, (std::vector<int> { 0, 1, 0, 1 }));
    const std::vector<std::pair<bool, bool>> expected { { true, false }, { false, true }, { true, false }, { false, true } };
    // Each pair is (stream1Volume visible, plug-in panel visible); exactly one of them is visible
    // in each view.
    EXPECT_EQ (shown, expected);

    writePicture (sheet, folder.getChildFile ("strip_views_light_dark.png"));
}

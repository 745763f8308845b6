// Removing a strip: the row closes up, the add buttons come back, every switch returns to its
// default (a monitor strip to true peak and platform 2); and when a drag of a strip starts.
#include "TestStrip.h"

#include "TestSupport.h"
#include "engine/KestleGainProcessor.h"
#include "loudness/LUFSProcessor.h"
#include "mixer/TracksOptionsComponent.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"

using namespace trackstest;
using LufsApplication::LUFSProcessor;
using paneltest::internalDescription;

namespace
{
// The 10-pixel gap between strips makes the row pitch 114, which every expected position below
// uses: 251, 365, 479, 593 and so on.
constexpr int stripWidth = 104;

// The fixture adds the mixer's application and input pools and its options component to the strip
// session; fillPools must run before application() or input() index into the pools.
class TrackRemoval : public StripSession
{
protected:
    // Fills both pools with one track per slot the document declares, then creates the options
    // component once the pools hold their tracks.
    void fillPools()
    {
        for (int i = 0; i < GraphDocumentComponent::numApplicationTracks; ++i)
            mixer->applicationTracks.add (new ApplicationTrack (i, *mixer, *document));
        for (int i = 0; i < GraphDocumentComponent::numInputTracks; ++i)
            mixer->inputTracks.add (new InputTrack (i, *mixer, *document));
        mixer->tracksOptionsComponent = std::make_unique<TracksOptionsComponent> (*mixer);
    }

    // Shows the strips side by side from x, as the document's row has them.
    static void showRow (std::initializer_list<Track*> strips, int x)
    {
        for (auto* strip : strips)
        {
            strip->trackIsVisible = true;
            strip->setVisible (true);
            // Every strip gets y 40 and height 452; x advances by stripWidth plus 10, so strips
            // starting at 251 land at 251, 365, 479 and 593.
            strip->setTrackPosition (x, 40, stripWidth, 452);
            x += stripWidth + 10;
        }
    }

    // These are unchecked indexes into the pools and are valid only after fillPools has filled
    // them.
    Track& application (int i) { return *mixer->applicationTracks[i]; }
    Track& input (int i) { return *mixer->inputTracks[i]; }
};

// Counts the strip's visibility changes: a drag that starts hides the strip.
struct VisibilityCounter : juce::ComponentListener
{
    // The listener attaches in the constructor and detaches in the destructor, so a counter must
    // be destroyed before its component.
    explicit VisibilityCounter (juce::Component& c) : component (c) { component.addComponentListener (this); }
    ~VisibilityCounter() override { component.removeComponentListener (this); }
    // Hides and shows both count, so a strip that is hidden and then shown again gives 2.
    void componentVisibilityChanged (juce::Component&) override { ++changes; }
    juce::Component& component;
    int changes = 0;
};
} // namespace

TEST_F (TrackRemoval, RemovingAStripHidesItClosesTheRowAndOffersItsKindAgain)
{
    fillPools();
    auto& options = *mixer->tracksOptionsComponent;
    // Four application strips from 251 fill x up to 593, so the six input strips start at 251 + 4
    // * 114 = 707.
    showRow ({ &application (0), &application (1), &application (2), &application (3) }, 251);
    showRow ({ &input (0), &input (1), &input (2), &input (3), &input (4), &input (5) }, 251 + 4 * 114);
    // Both add flags start false, so the test can show that a removal turns back on only the flag
    // of the removed kind.
    options.canAddApplicationTrack = false;
    options.canAddInputTrack = false;

    // Every strip right of application 1 moves left by one pitch: application 2 goes from 479 to
    // 365, input 0 from 707 to 593, and input 5 from 1277 to 1163.
    application (1).removeTrack (true);
    EXPECT_FALSE (application (1).trackIsVisible);
    EXPECT_FALSE (application (1).isVisible());
    EXPECT_EQ (application (0).trackX, 251);
    EXPECT_EQ (application (2).trackX, 365);
    EXPECT_EQ (application (3).trackX, 479);
    EXPECT_EQ (input (0).trackX, 593);
    EXPECT_EQ (input (5).trackX, 593 + 5 * 114);
    EXPECT_TRUE (options.canAddApplicationTrack);
    // An application strip was removed, so only the application flag comes back.
    EXPECT_FALSE (options.canAddInputTrack);

    // The last input strip: nothing right of it moves.
    input (5).removeTrack (true);
    // Input 4 sat left of input 5, so it keeps 593 + 4 * 114.
    EXPECT_EQ (input (4).trackX, 593 + 4 * 114);
    EXPECT_TRUE (options.canAddInputTrack);

    // Without hiding (the reset of the whole setup) the strip stays and the flags are left alone.
    options.canAddInputTrack = false;
    // Input 1 keeps 593 + 114, so the row does not close up when the strip stays shown.
    input (0).removeTrack (false);
    EXPECT_TRUE (input (0).trackIsVisible);
    EXPECT_EQ (input (1).trackX, 593 + 114);
    EXPECT_FALSE (options.canAddInputTrack);
}

TEST_F (TrackRemoval, EverySwitchGoesBackToItsDefaultAndThePluginsLeave)
{
    // The strip is built alone through makeStrip rather than taken from the pools.
    auto strip = makeStrip (eTrackTypeApplication, 4);
    strip->setVisible (true);
    // The reverb goes into slot 2, and the non-zero id shows it was loaded before the reset clears
    // it.
    const auto plugin = load (*strip->pluginPanel, 2, internalDescription ("Reverb"));
    ASSERT_NE (plugin, 0u);
    strip->stream1Volume.setValue (-20.0, juce::dontSendNotification);
    strip->stream2Volume.setValue (-30.0, juce::dontSendNotification);
    // These calls pass the slider values on to the strip's gain processor, so the later gain1
    // check shows a reset and not a value that never changed.
    strip->updateStream1Volume();
    strip->updateStream2Volume();
    for (auto* button : { &strip->muteMonitorA, &strip->muteMonitorB, &strip->muteMonitorC, &strip->recordArm, &strip->viewStateButton })
        button->setToggleState (true, juce::dontSendNotification);
    strip->streamVolumesLink.setToggleState (false, juce::dontSendNotification);
    strip->globalMute.setToggleState (false, juce::dontSendNotification);
    // The processor's global-mute parameter is set directly, so the later 0.0 check covers the
    // processor as well as the button.
    strip->pluginPanel->setInternalPluginParameterDiscrete (KestleGainProcessor::isGlobalMuteOnIndex, true, strip->pluginPanel->kestleSlot);
    strip->viewState = 1;
    strip->trackColour = juce::Colour (0xffcc2200);
    strip->trackNameLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    strip->trackX = 700;

    strip->removeTrack (true);

    // Not in the mixer's pools: reset, not hidden or moved.
    EXPECT_TRUE (strip->isVisible());
    EXPECT_EQ (strip->trackX, 700);
    EXPECT_EQ (strip->outputVolumeValues, std::vector<double> { 0.0 });
    EXPECT_FALSE (strip->lastOutputFlag);
    // The slot is emptied and the graph no longer finds the node, so the plug-in is removed and
    // not just unbound.
    EXPECT_EQ (strip->pluginPanel->slots[2]->nodeId, 0u);
    EXPECT_EQ (nodeFor (plugin), nullptr);
    EXPECT_EQ (strip->stream1Volume.getValue(), 0.0);
    EXPECT_EQ (strip->stream2Volume.getValue(), 0.0);
    // The gain processor's first gain parameter reads 1.0 again after the sliders return to 0.
    EXPECT_FLOAT_EQ (parameter (*strip, KestleGainProcessor::gain1Index), 1.0f);
    EXPECT_TRUE (strip->streamVolumesLink.getToggleState());
    EXPECT_FALSE (strip->muteMonitorB.getToggleState());
    EXPECT_FALSE (strip->muteMonitorC.getToggleState());
    // Monitor A and the strip mute keep their states.
    EXPECT_TRUE (strip->muteMonitorA.getToggleState());
    EXPECT_FALSE (strip->globalMute.getToggleState());
    EXPECT_EQ (parameter (*strip, KestleGainProcessor::isGlobalMuteOnIndex), 0.0f);
    EXPECT_FALSE (strip->recordArm.getToggleState());
    EXPECT_EQ (strip->viewState, 0);
    EXPECT_FALSE (strip->viewStateButton.getToggleState());
    // The colour goes back to opaque black and the name text to white.
    EXPECT_EQ (strip->trackColour, juce::Colour (0xff000000));
    EXPECT_EQ (strip->trackNameLabel.findColour (juce::Label::textColourId), juce::Colours::white);
    // The direct-out button was never switched on, and the check shows the reset leaves it off.
    EXPECT_FALSE (strip->directOutButton.getToggleState());
}

TEST_F (TrackRemoval, AMonitorStripReturnsToTruePeakWithPeakMeteringAndPlatformTwo)
{
    auto strip = makeStrip (eTrackTypeMonitor, 0);
    // The meter processor must be set up before the lookup returns it, and the assert stops the
    // test if the lookup finds nothing.
    strip->setLufsProcessor();
    auto* lufs = strip->getLufsInternalPlugProcessor();
    ASSERT_NE (lufs, nullptr);
    // Every meter setting is moved off its reset value: dropdown id 10, loudness on, peak off, and
    // a different platform.
    strip->meterDropDown.setSelectedId (10, juce::dontSendNotification);
    lufs->lufsMeterIsOn = true;
    lufs->peakMeterIsOn = false;
    lufs->setPlatform (LUFSProcessor::netflix);

    // Even without hiding, the reset still restores the meter state.
    strip->removeTrack (false);

    EXPECT_EQ (strip->meterDropDown.getSelectedId(), 14);
    EXPECT_FALSE (lufs->lufsMeterIsOn.load());
    EXPECT_TRUE (lufs->peakMeterIsOn.load());
    EXPECT_EQ (strip->getLufsPlatform(), (int) LUFSProcessor::youTube);
    // The maximum integrated target reads -14 after the platform reset.
    EXPECT_FLOAT_EQ (lufs->maxIntegratedParameter->get(), -14.0f);
}

TEST_F (TrackRemoval, ADragStartsAtTenPixelsAndNeverForTheFirstApplicationOrAMonitorStrip)
{
    struct Case
    {
        eTrackType kind;
        int index;
        int dx, dy;
        bool starts;
    };
    // The threshold applies per axis and not by distance: 9, 9 (about 12.7 pixels away) does not
    // start a drag, while 10, 0 and 0, -10 do; application 0, monitor and sampler strips never
    // start one, even at 40, 40.
    const Case cases[] = {
        { eTrackTypeApplication, 1, 9, 9, false },   { eTrackTypeApplication, 1, 10, 0, true },
        { eTrackTypeApplication, 1, 0, -10, true },  { eTrackTypeApplication, 7, -12, 3, true },
        { eTrackTypeInput, 0, 0, 10, true },         { eTrackTypeInput, 3, -9, -9, false },
        { eTrackTypeApplication, 0, 40, 40, false }, { eTrackTypeMonitor, 0, 40, 40, false },
        { eTrackTypeSampler, 0, 40, 40, false },
    };

    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    for (const auto& c : cases)
    {
        // The trace labels each case with the kind number, the index and the offset.
        SCOPED_TRACE (juce::String ((int) c.kind) + "/" + juce::String (c.index) + " by " + juce::String (c.dx) + ", " + juce::String (c.dy));
        auto strip = makeStrip (c.kind, c.index);
        strip->setComponentID ("strip" + juce::String (c.index));
        strip->setVisible (true);
        // The counter is declared after the strip, so it detaches before the strip is destroyed.
        VisibilityCounter counter (*strip);

        // The event position is this point plus the case's offset, and the same point is the
        // mouse-down position, so the offset is the drag distance.
        const juce::Point<float> down (50.4f, 200.4f);
        const auto now = juce::Time::getCurrentTime();
        // The event is built by hand with the left button held, the strip as both event and
        // originating component, one click, and the dragged flag set.
        const juce::MouseEvent drag (mouse, down + juce::Point<float> ((float) c.dx, (float) c.dy), juce::ModifierKeys::leftButtonModifier,
                                     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, strip.get(), strip.get(), now, down, now, 1, true);
        strip->mouseDrag (drag);

        // A drag hides the strip; with no mouse of the system dragging it here, it shows again at once.
        EXPECT_EQ (counter.changes, c.starts ? 2 : 0);
        EXPECT_TRUE (strip->isVisible());
    }
}

TEST_F (TrackRemoval, TheDragImageIsTheStripAtTwiceItsSizeFadingAwayFromTheMouse)
{
    auto strip = makeStrip (eTrackTypeApplication, 2);
    strip->trackNameLabel.setText ("Guitar", juce::dontSendNotification);
    strip->setVisible (true);
    // The layout runs first, so the children have bounds when the image is drawn.
    strip->resized();

    // The mouse point is given in strip coordinates, at 50, 60.
    const auto image = strip->createDragImage ({ 50, 60 });
    ASSERT_EQ (image.getWidth(), 2 * strip->getWidth());
    ASSERT_EQ (image.getHeight(), 2 * strip->getHeight());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);

    // Full strength near the mouse, faded further down, where the strip itself is opaque.
    const auto near = image.getPixelAt (100, 140).getAlpha();
    // This pixel is 30 image pixels, or 15 strip pixels, above the bottom edge.
    const auto far = image.getPixelAt (100, 2 * strip->getHeight() - 30).getAlpha();
    EXPECT_EQ (near, 255);
    EXPECT_LT (far, near);
    EXPECT_GT (far, 0);

    // The image is drawn over grey and saved as a PNG in the artifact folder, so the fade can be
    // seen; the result of the write is checked.
    const auto folder = juce::File (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    juce::Image onGrey (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (onGrey);
        g.fillAll (juce::Colours::grey);
        g.drawImageAt (image, 0, 0);
    }
    juce::FileOutputStream out (folder.getChildFile ("strip-drag-image.png"));
    // A FileOutputStream opens an existing file at its end, so the stream seeks to 0 and truncates
    // to replace any earlier image.
    out.setPosition (0);
    out.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (onGrey, out));
}

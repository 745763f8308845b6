// The mixer window: construction, strip pools, tracks options, layout, drag and drop, title bar.
#include "MixerDocumentTest.h"

#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "mixer/TitleBarComponent.h"
#include "mixer/TracksOptionsComponent.h"
#include "recorder/AudioRecorderComponent.h"
#include "remote/OscComponent.h"
#include "base/Commands.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/SamplerTrack.h"
#include "shell/HostStartup.h"
#include "shell/OutputsBarComponent.h"
#include "shell/SampleRateBarComponent.h"
#include "shell/ToolbarComponent.h"
#include "system/HomeFolder.h"
#include "system/Workspace.h"

#include <map>

namespace
{
namespace hal = pravel::hal;
using pravel::platform::Workspace;

// Stands in for the main window: the mixer fills it.
struct Holder : juce::Component
{
    // The holder sizes only child 0 to its whole area. buildIn adds the document while the holder
    // is empty, so the document is that child and always covers the holder. The layout tests rely
    // on this when they compare doc().getBounds() with holder.getLocalBounds().
    void resized() override
    {
        // Before build, and after removeAllChildren, the holder has no child, so a resize then
        // does nothing.
        if (auto* child = getChildComponent (0))
            child->setBounds (getLocalBounds());
    }
};

// Scales x, y, width and height one by one, each rounded to the nearest int. This is how the
// layout tests turn design rectangles into on-screen ones. For example, { 10, 14, 118, 426 } at
// 1.5 gives { 15, 21, 177, 639 }. The right edge comes from the rounded width, not from a rounded
// right coordinate.
juce::Rectangle<int> times (juce::Rectangle<int> r, double s)
{
    const auto round = [s] (int v) { return juce::roundToInt (v * s); };
    return { round (r.getX()), round (r.getY()), round (r.getWidth()), round (r.getHeight()) };
}

// What a picture button shows in a state (normal or hover), as drawn on screen.
juce::Image shownPicture (juce::Button& button, juce::Button::ButtonState state)
{
    // setState changes the button's look without any mouse, so the snapshot shows the normal or
    // hover drawing on request.
    button.setState (state);
    // The snapshot is clipped to the button and taken at scale 1, so the image has the button's
    // own pixel size at the current interface scale.
    auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    // Sets the button back to normal, so a later snapshot, click or pixel read does not see a
    // leftover hover state.
    button.setState (juce::Button::buttonNormal);
    return image;
}

// Writes the image as a PNG into the folder named by PRAVEL_TEST_ARTIFACT_DIR, so the screenshots
// outlive the test run.
void writeArtifact (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    // createDirectory also makes missing parent folders and does nothing when the folder already
    // exists.
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    // The old file is deleted first because a juce::FileOutputStream on an existing file writes
    // after its old contents. Without this, a shorter new PNG would keep the old file's trailing
    // bytes.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

// Fixture shared by every suite in this file. It puts a GraphDocumentComponent into a Holder that
// plays the main window, and writes the user settings before the document is made. Tests reach the
// document through doc(), and the layout checks read the holder's size.
class MixerWindow : public mixertest::MixerDocumentTest
{
protected:
    // The holder lets go of the document before the base fixture's teardown runs. Then the running
    // applications are set back to an empty list, so an application launched by one test is not
    // seen by the next. Last, the message loop runs once more with a zero duration.
    void TearDown() override
    {
        holder.removeAllChildren();
        MixerDocumentTest::TearDown();
        Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
    }

    // withDriver is false only for the test where the driver is missing. Every other test uses the
    // default world with the driver.
    void build (const std::map<juce::String, juce::String>& settings = {}, bool withDriver = true)
    {
        buildIn (routingtest::routingWorld (withDriver), settings);
    }

    // The settings go into the user settings before the world starts and before the document is
    // made. ReadsItsSettingsWithTheirDefaults shows that the document reads them when it is built,
    // so writing them later would have no effect. updateWindowSize(true) then sizes the holder to
    // baseWidth at the current scale.
    void buildIn (const hal::WorldDescription& world, const std::map<juce::String, juce::String>& settings = {})
    {
        // Each key overwrites only itself, and keys not in the map keep their old values. Tests
        // that build more than once clear the settings between builds.
        for (const auto& [key, value] : settings)
            app->appProperties->getUserSettings()->setValue (key, value);
        hal::test::startWorld (world);
        hal::test::settle();
        // document, formats and knownPlugins belong to the base fixture. The document is made only
        // after the world has settled.
        document = std::make_unique<GraphDocumentComponent> (formats, knownPlugins);
        // The holder is empty here, so the document becomes child 0, the one Holder::resized
        // fills.
        holder.addAndMakeVisible (*document);
        document->updateWindowSize (true);
    }

    // Dereferences the document without a check, so this is only valid between build and the
    // document's reset.
    GraphDocumentComponent& doc() { return *document; }

    // Shows application strips 1.. n through the tracks options' path.
    void showApplicationStrips (int n)
    {
        for (int i = 0; i < n; ++i)
            doc().addTrack (eTrackTypeApplication, "App" + juce::String (i), -1);
    }

    // A fixture member, so it outlives each document the test builds. Per-case teardowns and
    // TearDown remove the document from it before the document goes away.
    Holder holder;
};

// The suites of the window's parts share the window above.
class DocumentConstruction : public MixerWindow {};
// These suites add nothing to MixerWindow; each only groups the tests of one part of the window
// under its own name.
class StripPools : public MixerWindow {};
class TracksOptions : public MixerWindow {};
class DocumentLayout : public MixerWindow {};
class TitleBar : public MixerWindow {};
} // namespace

//==============================================================================
TEST_F (DocumentConstruction, ReadsItsSettingsWithTheirDefaults)
{
    // doublePrecision defaults to false, so only the row that sets the setting needs to list it.
    struct Case
    {
        const char* what;
        std::map<juce::String, juce::String> settings;
        int numScroll;
        bool defaultOutput, defaultInput, debugReadout, doublePrecision = false;
    };
    // The settings are read as integers. "abc" reads as numScroll 0, and "true" for the debug
    // readout reads as 0 (off), while "1" turns it on. "yes" reads as 0, so output defaulting is
    // off, and "2x" reads its leading 2, so input defaulting is on. These are the same results as
    // the plain "0" and "1" row.
    const Case cases[] = {
        { "no settings", {}, 6, true, false, false },
        { "numScroll text", { { "numScroll", "abc" } }, 0, true, false, false },
        { "numScroll 3", { { "numScroll", "3" } }, 3, true, false, false },
        { "debug readout true", { { "kDebugShowAudioEngineAndDrops", "true" } }, 6, true, false, false },
        { "debug readout 1", { { "kDebugShowAudioEngineAndDrops", "1" } }, 6, true, false, true },
        { "default devices swapped", { { "setDefaultOutputAudioDevice", "0" }, { "setDefaultInputAudioDevice", "1" } }, 6, false, true, false },
        { "default devices as text", { { "setDefaultOutputAudioDevice", "yes" }, { "setDefaultInputAudioDevice", "2x" } }, 6, false, true, false },
        { "double precision", { { "doublePrecisionProcessing", "1" } }, 6, true, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from empty settings, so keys left by an earlier case do not change this
        // one's defaults.
        app->appProperties->getUserSettings()->clear();
        build (c.settings);

        EXPECT_EQ (doc().numScroll, c.numScroll);
        EXPECT_EQ (doc().setDefaultOutputAudioDevice, c.defaultOutput);
        EXPECT_EQ (doc().setDefaultInputAudioDevice, c.defaultInput);
        EXPECT_EQ (doc().debugShowAudioEngineAndDrops, c.debugReadout);
        EXPECT_EQ (doc().graphPlayer.isDoublePrecision(), c.doublePrecision);
        ASSERT_EQ (doc().audioEngineStatusButton != nullptr, c.debugReadout);
        if (c.debugReadout)
        {
            // In front of every strip and panel of the fixed row.
            EXPECT_EQ (doc().audioEngineStatusButton->getParentComponent(), doc().topComponent.get());
            // The last child index is the front of the z-order, so the readout is drawn above
            // every other child of the top component.
            EXPECT_EQ (doc().topComponent->getIndexOfChildComponent (doc().audioEngineStatusButton.get()),
                       doc().topComponent->getNumChildComponents() - 1);
        }

        // These values are the same in every case, whatever the settings.
        EXPECT_EQ (doc().volumeRefLevels, (std::array<float, 3> { -6.0f, -9.0f, -12.0f }));
        EXPECT_EQ (doc().midiLearnCommandId, -1);
        EXPECT_FALSE (doc().isMidiLearning);
        EXPECT_TRUE (doc().deviceSetupDeferred);
        EXPECT_EQ (doc().bufferSize, 1024);
        EXPECT_EQ (doc().sampleRate, 48000.0);

        // Tears down the case's document and stops the server that startWorld started, so the next
        // case's build starts a fresh world and a fresh document.
        holder.removeAllChildren();
        document.reset();
        hal::test::stopServer();
    }
}

TEST_F (DocumentConstruction, BuildsGraphPanelBandsAndRemoteControl)
{
    hal::test::recordCalls (true);
    build();

    ASSERT_NE (doc().graph, nullptr);
    EXPECT_EQ (doc().graph->documentComponent, &doc());
    ASSERT_NE (doc().mainPluginPanel, nullptr);
    EXPECT_EQ (doc().mainPluginPanel->getName(), "mainPluginPanel");
    ASSERT_NE (doc().oscComponent, nullptr);
    EXPECT_EQ (doc().knownPluginList, &knownPlugins);

    // The scale provider follows the interface scale.
    EXPECT_FLOAT_EQ (doc().mainPluginPanel->getScale(), 1.0f);
    // The scale is given in percent: 150 becomes a panel scale of 1.5.
    doc().setApplicationScale (150.0f);
    EXPECT_FLOAT_EQ (doc().mainPluginPanel->getScale(), 1.5f);

    // Names, parents and design rectangles of the window's parts.
    EXPECT_EQ (doc().titleBarComponent->getName(), "titleBarComponent");
    EXPECT_EQ (doc().titleBarComponent->getParentComponent(), &doc());
    EXPECT_EQ (doc().topComponent->getName(), "topComponent");
    EXPECT_EQ (doc().dynamicTracksComponent->getName(), "dynamicTracksComponent");
    EXPECT_EQ (doc().tracksViewport.getViewedComponent(), doc().dynamicTracksComponent.get());
    EXPECT_TRUE (doc().tracksViewport.isHorizontalScrollBarShown());
    EXPECT_FALSE (doc().tracksViewport.isVerticalScrollBarShown());
    EXPECT_EQ (doc().deviceSettingsPanel->getParentComponent(), doc().topComponent.get());
    // x is replaced by a fixed number because the bar's x depends on how many strips are shown.
    // AtEveryScale checks the real x; here only y, width and height count.
    EXPECT_EQ (doc().outputsBar->baseBounds.withX (200), juce::Rectangle<int> (200, 0, 240, 26));
    EXPECT_EQ (doc().sampleRateBar->baseBounds, juce::Rectangle<int> (0, 476, 251, 21));
    EXPECT_EQ (doc().toolbarComponent->getName(), "toolbarComponent");
    EXPECT_EQ (doc().toolbarComponent->baseBounds.withX (268), juce::Rectangle<int> (268, 40, 25, 457));
    EXPECT_EQ (doc().audioRecorderComponent->designBounds.withX (268), juce::Rectangle<int> (268, 440, 240, 57));
    EXPECT_EQ (doc().tracksOptionsComponent->getName(), "tracksOptionsComponent");
    EXPECT_EQ (doc().tracksOptionsComponent->getParentComponent(), doc().topComponent.get());
    // Each pointer is cast to juce::Component* so the braced list has a single element type.
    for (auto* c : { (juce::Component*) doc().titleBarComponent.get(), (juce::Component*) doc().outputsBar.get(),
                     (juce::Component*) doc().sampleRateBar.get() })
        EXPECT_FALSE (c->getWantsKeyboardFocus()) << c->getName();

    // The status item keeps the 1024 × 1024 picture.
    ASSERT_NE (doc().trayIcon, nullptr);
    // The icon picture keeps the full 1024 × 1024 size.
    EXPECT_EQ (doc().trayIcon->getIconImage().getBounds(), juce::Rectangle<int> (0, 0, 1024, 1024));
    EXPECT_TRUE (doc().trayIcon->isOnDesktop());
    // Its template picture follows the colour mode the toolbar applies (this display has no tray of
    // its own colours): dark in light mode, light in dark mode.
    const auto ink = [this]
    {
        auto* item = dynamic_cast<ButtonBasedStatusItem*> (doc().trayIcon->getStatusItem());
        const auto& picture = item->getButton().getPicture();
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (const auto p = picture.getPixelAt (x, y); p.getAlpha() == 255)
                    return p;
        return juce::Colour();
    };
    // Sets the application's flag and calls every dark-mode listener, as a real mode change would.
    // Dark runs first, then light, so both directions are checked.
    for (const bool dark : { true, false })
    {
        app->isDarkMode = dark;
        app->darkModeListeners.call ([dark] (DarkModeInternalListener& l) { l.darkModeInternalChanged (dark); });
        EXPECT_EQ (ink(), dark ? juce::Colours::white : juce::Colours::black);
    }

    // Every part that follows dark mode joined the application's list once.
    EXPECT_TRUE (app->darkModeListeners.contains (&doc()));
    EXPECT_TRUE (app->darkModeListeners.contains (doc().titleBarComponent.get()));
    EXPECT_TRUE (app->darkModeListeners.contains (doc().tracksOptionsComponent.get()));
    EXPECT_TRUE (app->darkModeListeners.contains (doc().outputsBar.get()));
    EXPECT_TRUE (app->darkModeListeners.contains (doc().sampleRateBar.get()));

    // The capture device heard its buffer clear; power notifications are followed.
    bool cleared = false;
    // Looks for one recorded property write with that selector on the document's capture device.
    // Any match sets cleared.
    for (const auto& call : hal::test::recordedCalls())
        cleared = cleared || (call.call == hal::test::Call::setPropertyData && call.address.mSelector == 'clrb' && call.object == doc().captureDeviceId);
    EXPECT_TRUE (cleared);
    EXPECT_NE (doc().captureDeviceId, 0u);
    EXPECT_NE (doc().sleepWakeupListener.rootPowerDomain, 0u);

    // The running applications are observed from construction on: a launch reaches the list.
    pravel::platform::RunningApplication launched;
    launched.localizedName = "Launched Later";
    launched.processIdentifier = 4242;
    ASSERT_TRUE (Workspace::shared().launchApplication (launched));
    // The bridge is updated through the message loop, so the test waits for the name to appear
    // instead of checking at once.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return doc().runningApplicationsBridge.applications.count ("Launched Later") == 1; }));

    // The 100 ms timer runs; the recorder is the player's second callback.
    EXPECT_TRUE (doc().isTimerRunning (1));
    EXPECT_EQ (doc().getTimerInterval (1), 100);
}

TEST_F (DocumentConstruction, ProviderAndExecutorForwardExactlyAndTheRateReachesTheBar)
{
    build();
    // valueProvider is a callable that may be empty; the test stops here if construction did not
    // set it.
    ASSERT_TRUE (doc().oscComponent->valueProvider);
    // Without notification, only the fader value changes, so the stream-volume query below must
    // read back -12.5 as its float.
    doc().applicationTracks[0]->stream1Volume.setValue (-12.5, juce::dontSendNotification);

    // The same answer and outputs as the document's own query, for a value and for an unknown id;
    // and the answers themselves: a fader's value as a float, a pad's state as an int, nothing for
    // an unknown id (the outputs start at -7, 3 and "x").
    struct Query
    {
        int id;
        bool answered;
        int i;
        float f;
    };
    // The fader query writes -12.5 to the float and leaves the int at -7. The slot query writes 0
    // to the int and leaves the float at 3.0. The id 0x30000 is not answered and leaves every
    // output as it started.
    const Query queries[] = {
        { Commands::getCommandIdFromComponentId ("applicationA_StreamAVolume"), true, -7, -12.5f },
        { Commands::getCommandIdFromComponentId ("sampler_Slot3"), true, 0, 3.0f },
        { 0x30000, false, -7, 3.0f },
    };
    for (const auto& q : queries)
    {
        const auto id = q.id;
        const juce::ApplicationCommandTarget::InvocationInfo info (id);
        // The two sets of outputs start from the same distinct values, so any write by either path
        // shows up as a difference from these values or from each other.
        int i1 = -7, i2 = -7;
        float f1 = 3.0f, f2 = 3.0f;
        juce::String t1 ("x"), t2 ("x");
        const auto answered = doc().oscComponent->valueProvider (info, i1, f1, t1);
        // The direct getValue call, with its own outputs, is the reference the remote path must
        // match in result and in every output.
        EXPECT_EQ (answered, doc().getValue (info, i2, f2, t2)) << id;
        EXPECT_EQ (i1, i2) << id;
        EXPECT_EQ (f1, f2) << id;
        EXPECT_EQ (t1, t2) << id;
        EXPECT_EQ (answered, q.answered) << id;
        EXPECT_EQ (i1, q.i) << id;
        EXPECT_EQ (f1, q.f) << id;
        EXPECT_EQ (t1, "x") << id;
    }

    // The executor hands its arguments over unchanged: the same result and the same effect.
    ASSERT_TRUE (doc().oscComponent->commandPerformer);
    const juce::ApplicationCommandTarget::InvocationInfo muteA (Commands::getCommandIdFromComponentId ("applicationA_MuteA"));
    auto& strip = *doc().applicationTracks[0];
    // From off: 1 switches on, 0 off, -1 flips; each takes.
    struct Action
    {
        int value;
        bool stateAfter;
    };
    // From off: 1 turns the state on, 0 leaves it off, and -1 flips it to on. All three calls
    // report success.
    for (const auto& a : { Action { 1, true }, Action { 0, false }, Action { -1, true } })
    {
        const auto value = a.value;
        // Resets the state before the remote call and again before the direct call, so both paths
        // start from off and their end states can be compared.
        strip.setMonitorAState (false);
        // noFloatValue is passed as the float argument, so only the int value drives the change.
        const auto viaRemote = doc().oscComponent->commandPerformer (muteA, value, false, false, GraphDocumentComponent::noFloatValue, {});
        const auto remoteState = strip.getMonitorAState();
        strip.setMonitorAState (false);
        EXPECT_EQ (viaRemote, doc().perform (muteA, value, false, false, GraphDocumentComponent::noFloatValue, {})) << value;
        EXPECT_EQ (strip.getMonitorAState(), remoteState) << value;
        EXPECT_TRUE (viaRemote) << value;
        EXPECT_EQ (remoteState, a.stateAfter) << value;
    }
    // An unknown id with a float and a text argument returns false both through the remote path
    // and through perform.
    const auto unknown = doc().oscComponent->commandPerformer (juce::ApplicationCommandTarget::InvocationInfo (0x30000), 1, false, false, 0.5f, "x");
    EXPECT_EQ (unknown, doc().perform (juce::ApplicationCommandTarget::InvocationInfo (0x30000), 1, false, false, 0.5f, "x"));
    EXPECT_FALSE (unknown);

    // The false argument goes to updateSampleRate as given; the label shows the new rate as a
    // whole number of Hz.
    doc().updateSampleRate (96000.0, false);
    EXPECT_EQ (doc().sampleRateBar->label.getText(), "Sample Rate: 96000 Hz");
}

TEST_F (DocumentConstruction, GoesOnAfterTheDriversMissingAlert)
{
    // Without the driver bundle the control device is answered with id 0: the alert shows and the
    // document is built all the same.
    GraphDocumentComponent::showDriverWarningBox = true;
    build ({}, false);
    GraphDocumentComponent::showDriverWarningBox = false;
    EXPECT_EQ (doc().driverControlDeviceId, 0u);
    // Index 0 of the modal manager is the current modal component, which here is the alert raised
    // during construction.
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Orbrook drivers are not installed");
    EXPECT_EQ (doc().monitorTracks.size(), 4);
    EXPECT_NE (doc().samplerTrack, nullptr);
    EXPECT_NE (doc().toolbarComponent, nullptr);
    EXPECT_NE (doc().oscComponent, nullptr);
    EXPECT_TRUE (doc().isTimerRunning (1));
    // Closes the alert and lets the loop run for 20 ms, so the modal state is gone before
    // teardown.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pravel::test::runMessageLoopFor (20);
}

//==============================================================================
TEST_F (StripPools, StartWithTheFixedStripsShown)
{
    build();
    ASSERT_EQ (doc().monitorTracks.size(), 4);
    ASSERT_EQ (doc().inputTracks.size(), 6);
    ASSERT_EQ (doc().applicationTracks.size(), 8);
    ASSERT_NE (doc().samplerTrack, nullptr);

    // size holds only a width and a height, so a Rectangle at 0,0 carries the expected trackWidth
    // and trackHeight.
    struct Case
    {
        Track* strip;
        const char* name;
        bool shown;
        juce::Component* parent;
        juce::Rectangle<int> size; // width and height
        int y;
    };
    std::vector<Case> cases;
    auto* top = doc().topComponent.get();
    auto* row = doc().dynamicTracksComponent.get();
    // The four monitor strips sit in the fixed row. Strip 1 is hidden. Strip 3 is the short one,
    // 52 high at y 352, and the others are 395 high at y 14.
    for (int k = 0; k < 4; ++k)
        cases.push_back ({ doc().monitorTracks[k], nullptr, k != 1, top, { 104, k == 3 ? 52 : 395 }, k == 3 ? 352 : 14 });
    // All six input strips start hidden in the scrolling row.
    for (int l = 0; l < 6; ++l)
        cases.push_back ({ doc().inputTracks[l], nullptr, false, row, { 104, 426 }, 14 });
    // Only application strip 0 is shown, and it sits in the fixed row. Strips 1 to 7 wait hidden
    // in the scrolling row.
    for (int m = 0; m < 8; ++m)
        cases.push_back ({ doc().applicationTracks[m], nullptr, m == 0, m == 0 ? top : row, { 104, 426 }, 14 });
    // The sampler is the only strip checked by name here, and it is 118 wide instead of 104.
    cases.push_back ({ doc().samplerTrack.get(), "Sampler", true, top, { 118, 426 }, 14 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.strip->getName());
        EXPECT_EQ (c.strip->trackIsVisible, c.shown);
        EXPECT_EQ (c.strip->getParentComponent(), c.parent);
        EXPECT_EQ (c.strip->trackWidth, c.size.getWidth());
        EXPECT_EQ (c.strip->trackHeight, c.size.getHeight());
        EXPECT_EQ (c.strip->trackY, c.y);
        if (c.name != nullptr)
        {
            EXPECT_EQ (c.strip->getName(), c.name);
        }
    }
    // Sampler at 10, 118 wide, then application strip 0 at 137, 104 wide. The first movable place
    // is 137 + 104 + 10 = 251.
    EXPECT_EQ (doc().applicationTracks[0]->trackX, 137);
    EXPECT_EQ (doc().samplerTrack->trackX, 10);
    EXPECT_EQ (doc().applicationTracks[7]->getName(), "Application7");
    EXPECT_EQ (doc().monitorTracks[0]->getName(), "Monitor0");
    EXPECT_EQ (doc().monitorTracks[2]->layoutMode, 2);
    EXPECT_EQ (doc().inputTracks[5]->layoutMode, 2);
    // Monitor strip 1 is hidden as a component too, not only by its trackIsVisible flag.
    EXPECT_FALSE (doc().monitorTracks[1]->isVisible());
}

TEST_F (StripPools, ShowTheNextHiddenStripRightOfTheRow)
{
    build();
    // The tracks options' add flags are read after each step to see when a pool runs out.
    auto& options = *doc().tracksOptionsComponent;

    // The first strip shown takes x 251. Each next one goes 114 further: 104 of width plus a gap
    // of 10.
    doc().addTrack (eTrackTypeApplication, "a", -1);
    EXPECT_TRUE (doc().applicationTracks[1]->trackIsVisible);
    EXPECT_EQ (doc().applicationTracks[1]->trackX, 251);
    doc().addTrack (eTrackTypeApplication, "b", -1);
    EXPECT_EQ (doc().applicationTracks[2]->trackX, 365);

    // Input strips go right of the rightmost shown strip of either kind, in pool order.
    doc().addTrack (eTrackTypeInput, "mic", 3);
    EXPECT_TRUE (doc().inputTracks[0]->trackIsVisible);
    EXPECT_EQ (doc().inputTracks[0]->trackX, 479);
    doc().addTrack (eTrackTypeApplication, "c", -1);
    EXPECT_EQ (doc().applicationTracks[3]->trackX, 593);
    EXPECT_TRUE (options.canAddApplicationTrack);

    // Kinds without candidates change nothing.
    doc().addTrack (eTrackTypeMonitor, {}, 1);
    doc().addTrack (eTrackTypeSampler, {}, 1);
    EXPECT_FALSE (doc().monitorTracks[1]->trackIsVisible);
    EXPECT_TRUE (options.canAddApplicationTrack && options.canAddInputTrack);

    // Application strips 4 to 7 are shown here. Strips 1 to 3 are already shown, so all eight are
    // now visible.
    for (int i = 0; i < 4; ++i)
        doc().addTrack (eTrackTypeApplication, "x", -1);
    EXPECT_FALSE (options.canAddApplicationTrack); // the seventh showed the last
    EXPECT_TRUE (options.canAddInputTrack);
    // This call comes after the pool is used up and must leave every strip where it is.
    doc().addTrack (eTrackTypeApplication, "y", -1); // none left: nothing moves
    for (int m = 0; m < 8; ++m)
        EXPECT_TRUE (doc().applicationTracks[m]->trackIsVisible);

    // One input strip is already shown, so five more use up all six. The name alternates between
    // "mic" and an empty string, and both are accepted.
    for (int i = 0; i < 5; ++i)
        doc().addTrack (eTrackTypeInput, i % 2 == 0 ? "mic" : "", 1);
    EXPECT_FALSE (options.canAddInputTrack);

    // The row widened with every strip: the window follows baseWidth at the current scale.
    EXPECT_EQ (holder.getWidth(), doc().baseWidth);
}

//==============================================================================
TEST_F (StripPools, WriteAndReadTheirOwnSessionElements)
{
    build();
    auto& session = *doc().graph;
    // Uses the first description the internal plugin format offers as a processor the session can
    // build and write.
    const auto processor = InternalPluginFormat().getMenuDescriptions().front();

    // A file as an earlier version wrote it: strip elements with some of their attributes, a
    // processor in the second application strip's first slot, monitor B listened to, every input
    // strip shown, and an element whose index names no strip.
    juce::XmlElement stored ("FILTERGRAPH2");
    // uid 30 links this FILTER to the Chat element's pluginUid0 below.
    auto* filter = stored.createNewChildElement ("FILTER");
    filter->setAttribute ("uid", 30);
    filter->addChildElement (processor.createXml().release());
    // Copies the holder's present bounds and scale 100 into the element, so the window size it
    // stores is the one already in use.
    auto* pravel = stored.createNewChildElement ("PRAVEL");
    const auto bounds = holder.getBounds();
    pravel->setAttribute ("applicationX", bounds.getX());
    pravel->setAttribute ("applicationY", bounds.getY());
    pravel->setAttribute ("applicationWidth", bounds.getWidth());
    pravel->setAttribute ("applicationHeight", bounds.getHeight());
    pravel->setAttribute ("scale", 100.0);
    pravel->setAttribute ("listenToMonitorB", 1);
    auto* chat = stored.createNewChildElement ("APPLICATION");
    chat->setAttribute ("index", 1);
    chat->setAttribute ("trackName", "Chat");
    chat->setAttribute ("volume", -12.5);
    chat->setAttribute ("pan", 0.25);
    chat->setAttribute ("stream1Volume", -6.0);
    chat->setAttribute ("stream2Volume", -20.0);
    chat->setAttribute ("isVisible", 1);
    chat->setAttribute ("positionX", 251);
    chat->setAttribute ("mute", 0);
    chat->setAttribute ("monitor1Mute", 0);
    chat->setAttribute ("link", 1);
    chat->setAttribute ("color", (int) 0xff336699);
    chat->setAttribute ("pluginUid0", 30);
    chat->setAttribute ("pluginBypass0", 1);
    // There are eight application strips, numbered 0 to 7, so index 8 names none. It must be
    // skipped without touching any strip.
    stored.createNewChildElement ("APPLICATION")->setAttribute ("index", 8);
    for (int l = 0; l < 6; ++l)
    {
        auto* input = stored.createNewChildElement ("MICROPHONEINPUT");
        input->setAttribute ("index", l);
        input->setAttribute ("isVisible", 1);
        // The input strips stand at 365, 479, 593, 707, 821 and 935, right after the Chat strip at
        // 251.
        input->setAttribute ("positionX", 365 + 114 * l);
        input->setAttribute ("trackName", "Voice " + juce::String (l));
    }
    // The sampler element has no index; there is only one sampler strip.
    stored.createNewChildElement ("SAMPLER")->setAttribute ("stream1Volume", -3.0);

    // The running session: the first application strip, which the file does not name, holds a processor.
    juce::String error;
    // A processor in the running session that the stored file does not know about. Restoring must
    // remove it from the strip that held it.
    auto instance = formats.createPluginInstance (processor, 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    auto oldNode = session.graph.addNode (std::move (instance));
    ASSERT_NE (oldNode, nullptr);
    auto& firstPanel = *doc().applicationTracks[0]->pluginPanel;
    firstPanel.slots[1]->setNodeId (oldNode->nodeID.uid);
    ASSERT_NE (firstPanel.slots[1]->nodeId, 0u);
    // The slot at kestleSlot gets its node id later, through the message loop. The test waits for
    // it and records it, so it can check below that the restore keeps it.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return firstPanel.slots[(size_t) firstPanel.kestleSlot]->nodeId != 0; }));
    const auto firstKestle = firstPanel.slots[(size_t) firstPanel.kestleSlot]->nodeId;

    // Restores the file into the live session and document.
    ASSERT_TRUE (session.restoreFromXml (stored).wasOk());
    // The faders report their new values later, as a user's move would.
    pravel::test::runMessageLoopFor (50);

    // The strip without an element lets go of the old session's processor and keeps its own.
    EXPECT_EQ (firstPanel.slots[1]->nodeId, 0u);
    EXPECT_EQ (firstPanel.slots[(size_t) firstPanel.kestleSlot]->nodeId, firstKestle);

    // Each element reached the strip its index names.
    auto& strip = *doc().applicationTracks[1];
    EXPECT_EQ (strip.trackNameLabel.getText(), "Chat");
    EXPECT_DOUBLE_EQ (strip.outputVolume.getValue(), -12.5);
    EXPECT_DOUBLE_EQ (strip.trackPan.getValue(), 0.25);
    // Linked sends keep the levels read: neither moved the other.
    EXPECT_DOUBLE_EQ (strip.stream1Volume.getValue(), -6.0);
    EXPECT_DOUBLE_EQ (strip.stream2Volume.getValue(), -20.0);
    EXPECT_TRUE (strip.trackIsVisible);
    auto& slot = *strip.pluginPanel->slots[1];
    auto* node = session.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (slot.nodeId));
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->getProcessor()->getName(), processor.name);
    EXPECT_TRUE (slot.getBypassState());
    EXPECT_EQ (doc().inputTracks[4]->trackNameLabel.getText(), "Voice 4");
    EXPECT_DOUBLE_EQ (doc().samplerTrack->stream1Volume.getValue(), -3.0);
    EXPECT_TRUE (doc().monitorTracks[1]->getListenToState());
    EXPECT_FALSE (doc().monitorTracks[0]->getListenToState());
    EXPECT_TRUE (doc().tracksOptionsComponent->canAddApplicationTrack);
    EXPECT_FALSE (doc().tracksOptionsComponent->canAddInputTrack);
    // Seven strips now scroll where none did: the row ends after the sixth, as the viewport shows it.
    EXPECT_EQ (doc().titleBarWidth, 251 + 6 * 114 - 10 + 10);
    EXPECT_EQ (holder.getWidth(), doc().baseWidth);

    // Written back: every strip in pool order, each under its own index, with what the file held.
    const auto written = session.createXml();
    juce::StringArray order;
    // FILTER and SESSION elements are left out. Each remaining element is written as its tag plus
    // its index attribute, if it has one.
    for (auto* e : written->getChildIterator())
        if (e->getTagName() != "FILTER" && e->getTagName() != "SESSION")
            order.add (e->getTagName() + (e->hasAttribute ("index") ? e->getStringAttribute ("index") : juce::String()));
    // Every strip is written in pool order, each under its own index. The index-8 element does not
    // come back, and the sampler is written with index 0.
    EXPECT_EQ (order.joinIntoString (" "), "PRAVEL MONITOR0 MONITOR1 MONITOR2 MONITOR3 APPLICATION0 APPLICATION1 APPLICATION2 "
                                           "APPLICATION3 APPLICATION4 APPLICATION5 APPLICATION6 APPLICATION7 MICROPHONEINPUT0 "
                                           "MICROPHONEINPUT1 MICROPHONEINPUT2 MICROPHONEINPUT3 MICROPHONEINPUT4 MICROPHONEINPUT5 "
                                           "SAMPLER0 MAINPLUGINSINFO");
    EXPECT_EQ (written->getChildByName ("PRAVEL")->getIntAttribute ("listenToMonitorB"), 1);
    auto* chatWritten = written->getChildByAttribute ("trackName", "Chat");
    ASSERT_NE (chatWritten, nullptr);
    for (auto* name : { "index", "trackName", "volume", "pan", "stream1Volume", "stream2Volume", "isVisible", "mute", "monitor1Mute", "link",
                        "color", "pluginBypass0" })
        EXPECT_EQ (chatWritten->getStringAttribute (name), chat->getStringAttribute (name)) << name;
    // Follows the written pluginUid0 to the FILTER with that uid, whatever number the session gave
    // it.
    auto* filterWritten = written->getChildByAttribute ("uid", chatWritten->getStringAttribute ("pluginUid0"));
    ASSERT_NE (filterWritten, nullptr);
    EXPECT_EQ (filterWritten->getChildByName ("PLUGIN")->getStringAttribute ("name"), processor.name);

    // Read back, the strips write what they wrote (a monitor strip names itself after its device
    // once it has read an element, so the first write from a fresh document is not yet that).
    const auto text = [] (const juce::XmlElement& xml)
    {
        auto copy = xml;
        for (auto* f : copy.getChildWithTagNameIterator ("FILTER"))
            if (auto* plugin = f->getChildByName ("PLUGIN"))
                plugin->removeAttribute ("infoUpdateTime");
        return copy.toString();
    };
    // Restores the first write, writes again, restores that, and writes a third time. Only the
    // second and third writes must be equal as text.
    ASSERT_TRUE (session.restoreFromXml (*written).wasOk());
    const auto again = session.createXml();
    ASSERT_TRUE (session.restoreFromXml (*again).wasOk());
    EXPECT_EQ (text (*session.createXml()), text (*again));
}

//==============================================================================
TEST_F (TracksOptions, HeadersWhenNothingIsLeftToAdd)
{
    build();
    auto& options = *doc().tracksOptionsComponent;
    // The add flags are cleared by hand, without using up the pools, so the header depends only on
    // these flags.
    options.canAddApplicationTrack = false;
    options.canAddInputTrack = false;

    struct Case
    {
        juce::Button* button;
        juce::ComboBox* list;
        const char* header;
    };
    for (const auto& c : { Case { options.addApplicationTrackButton.get(), &options.applicationList,
                                  "You have reached the maximum number of application tracks" },
                           Case { options.addInputTrackButton.get(), &options.inputList, "You have reached the maximum number of input tracks" },
                           Case { options.addMicInputTrackButton.get(), &options.microphoneList,
                                  "You have reached the maximum number of Microphone tracks" } })
    {
        // An item left in the list must be gone after the click.
        c.list->addItem ("left over", 5);
        // The click opens the list's popup asynchronously, so the loop runs for 20 ms before the
        // menu is read.
        c.button->triggerClick();
        pravel::test::runMessageLoopFor (20);
        juce::StringArray texts;
        // Walks the root menu and marks section headers, so a plain item with the same text would
        // not pass.
        for (juce::PopupMenu::MenuItemIterator items (*c.list->getRootMenu()); items.next();)
            texts.add (items.getItem().text + (items.getItem().isSectionHeader ? " (header)" : ""));
        // The list must contain the one header and nothing else.
        EXPECT_EQ (texts, juce::StringArray (juce::String (c.header) + " (header)"));
        c.list->hidePopup();
    }
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pravel::test::runMessageLoopFor (20);
}

TEST_F (TracksOptions, ListTheActiveUnassignedApplicationsInCaseInsensitiveOrder)
{
    using Offered = TracksOptionsComponent::OfferedApplication;
    // In the order the running applications are kept in (ordinary string order: capitals first).
    const std::vector<Offered> running = { { "Beta", true, {} }, { "Zeta", true, {} }, { "alpha", true, {} },
                                           { "beta", true, {} }, { "delta", false, {} }, { "gamma", true, {} },
                                           { getNoDeviceString(), true, {} } };

    // Renders a list as one line: headers in brackets, separators as "--", and items as text=id,
    // marked when disabled.
    const auto itemsOf = [] (juce::ComboBox& list)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (*list.getRootMenu()); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                items.add ("[" + item.text + "]");
            else if (item.isSeparator)
                items.add ("--");
            else
                items.add (item.text + "=" + juce::String (item.itemID) + (item.isEnabled ? "" : " (disabled)"));
        }
        return items.joinIntoString (" | ");
    };

    // Ids count every entry: "<< none >>" 1 (never listed), alpha 2, Beta 3 (beta, met later, dropped as
    // the same name), delta 4 (inactive), gamma 5 (assigned), Zeta 6.
    juce::ComboBox list;
    // Ids follow the case-insensitive order of every entry, including those that are left out. The
    // no-device entry, inactive "delta", assigned "gamma" and the lower-case "beta" take no place
    // in the list. The empty assigned name matches nothing.
    TracksOptionsComponent::fillApplicationList (list, running, { "gamma", "" });
    EXPECT_EQ (itemsOf (list), "[Applications] | -- | alpha=2 | Beta=3 | Zeta=6");

    // With everything assigned only the disabled note follows the header.
    juce::ComboBox full;
    // When every active entry is assigned, a disabled note with id 10001 follows the header and
    // separator.
    TracksOptionsComponent::fillApplicationList (full, running, { "alpha", "Beta", "Zeta", "gamma" });
    EXPECT_EQ (itemsOf (full), "[Applications] | -- | All open applications are assigned=10001 (disabled)");

    // Through the button, fed from the running applications: what plays into the capture device is
    // active; what only runs in the workspace is not.
    auto world = routingtest::routingWorld (true);
    struct Playing
    {
        const char* bundle;
        pid_t pid;
        UInt32 client;
    };
    for (const auto& p : { Playing { "com.google.Chrome.helper", 801, 41 }, Playing { "com.tidal.desktop.helper", 802, 42 },
                           Playing { "com.teamviewer.TeamViewer", 803, 43 }, Playing { "com.microsoft.teams.helper", 804, 44 } })
    {
        hal::ApplicationDescription playing;
        playing.name = p.bundle;
        playing.bundleID = p.bundle;
        playing.processID = p.pid;
        hal::AudioClientDescription client;
        client.clientID = p.client;
        playing.audioClients.push_back (client);
        world.applications.push_back (playing);
    }
    // Launched only in the workspace, with no audio client, so it appears in the list but is never
    // offered.
    pravel::platform::RunningApplication quiet;
    quiet.localizedName = "alpha";
    quiet.processIdentifier = 701;
    quiet.bundleIdentifier = "org.example.alpha";
    ASSERT_TRUE (Workspace::shared().launchApplication (quiet));
    pravel::test::runMessageLoopFor (0);
    // The document is built only after the extra applications and the workspace launch are in
    // place.
    buildIn (world);
    // A hidden strip still holds its application.
    doc().applicationTracks[3]->mainDropDown.setText ("Microsoft Teams", juce::dontSendNotification);

    // Case-insensitive order over every entry, the known applications' silent placeholders included:
    // "<< none >>" 1, alpha 2 (silent), Brave Browser 3, Deezer 4, Desktop Audio 5, Firefox 6, Google
    // Chrome 7, MeetInOne 8, Microsoft Edge 9, Microsoft Teams 10 (on a strip), Opera 11, Opera GX 12,
    // Safari 13, Spotify 14, Streamlabs Desktop 15, Streamlabs OBS 16, TeamViewer 17, TIDAL 18 (after
    // TeamViewer, though capitals come first in the running applications' own order), Twitch 19, ...
    auto& options = *doc().tracksOptionsComponent;
    options.addApplicationTrackButton->triggerClick();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return options.applicationList.getNumItems() > 0; }));
    options.applicationList.hidePopup();
    // Only the three active, unassigned entries remain. They keep the ids from the full order in
    // the comment above: 7, 17 and 18.
    EXPECT_EQ (itemsOf (options.applicationList), "[Applications] | -- | Google Chrome=7 | TeamViewer=17 | TIDAL=18");

    // A choice shows the next strip for it.
    options.applicationList.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_TRUE (doc().applicationTracks[1]->trackIsVisible);
    EXPECT_EQ (doc().applicationTracks[1]->mainDropDown.getText(), "Google Chrome");

    // Every active application on a strip: only the note is left.
    doc().applicationTracks[4]->mainDropDown.setText ("TeamViewer", juce::dontSendNotification);
    doc().applicationTracks[5]->mainDropDown.setText ("TIDAL", juce::dontSendNotification);
    // Empties the list, so the wait below ends only after the new click has refilled it.
    options.applicationList.clear (juce::dontSendNotification);
    options.addApplicationTrackButton->triggerClick();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return options.applicationList.getNumItems() > 0; }));
    options.applicationList.hidePopup();
    EXPECT_EQ (itemsOf (options.applicationList), "[Applications] | -- | All open applications are assigned=10001 (disabled)");
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pravel::test::runMessageLoopFor (20);
}

//==============================================================================
TEST_F (DocumentLayout, AtEveryScale)
{
    struct Case
    {
        const char* what;
        const char* numScroll; // the setting as stored
        int numScrollRead;
        int extraStrips;
        // Design units at scale 100: the title bar and options x, the x shared by the outputs bar
        // and the recorder, the x of monitor strips 0 and 2, and the toolbar x.
        int baseWidth, titleBarWidth, optionsX, barsX, monitor0X, monitor2X, toolbarX;
        juce::Rectangle<int> viewport; // design units; empty when nothing scrolls
        int contentWidth;              // of the scrolling strips, in design units
    };
    // Movable strips stand at 251, 365, 479, ... (104 wide, 10 apart).
    const Case cases[] = {
        { "first strip only", "6", 6, 0, 586, 251, 257, 318, 328, 442, 561, {}, 0 },
        { "one more", "6", 6, 1, 700, 365, 371, 432, 442, 556, 675, { 251, 26, 110, 453 }, 110 },
        { "numScroll strips", "2", 2, 2, 814, 479, 485, 546, 556, 670, 789, { 251, 26, 224, 453 }, 224 },
        { "more than numScroll", "2", 2, 4, 814, 479, 485, 546, 556, 670, 789, { 251, 26, 224, 453 }, 452 },
        // A stored 0, a negative number or text stays as read; the layout shows at least one strip.
        { "numScroll 0 uses one", "0", 0, 3, 700, 365, 371, 432, 442, 556, 675, { 251, 26, 110, 453 }, 338 },
        { "negative numScroll uses one", "-3", -3, 3, 700, 365, 371, 432, 442, 556, 675, { 251, 26, 110, 453 }, 338 },
        { "numScroll as text uses one", "abc", 0, 3, 700, 365, 371, 432, 442, 556, 675, { 251, 26, 110, 453 }, 338 },
    };
    for (const auto& c : cases)
    {
        // Each case builds its own document from its own numScroll setting and tears it down at
        // the end of the loop body.
        build ({ { "numScroll", c.numScroll } });
        EXPECT_EQ (doc().numScroll, c.numScrollRead) << c.what;
        showApplicationStrips (c.extraStrips);

        // Every scale is checked on the same document, in rising order.
        for (const double percent : { 50.0, 100.0, 150.0, 200.0 })
        {
            SCOPED_TRACE (juce::String (c.what) + " at " + juce::String (percent));
            doc().setApplicationScale ((float) percent);
            const auto s = percent / 100.0;

            EXPECT_EQ (doc().baseWidth, c.baseWidth);
            EXPECT_EQ (doc().titleBarWidth, c.titleBarWidth);
            EXPECT_FLOAT_EQ (doc().applicationScale, (float) percent);
            // The holder follows baseWidth and a fixed height of 499, both scaled and rounded.
            EXPECT_EQ (holder.getBounds(), juce::Rectangle<int> (0, 0, juce::roundToInt (c.baseWidth * s), juce::roundToInt (499 * s)));
            EXPECT_EQ (doc().getBounds(), holder.getLocalBounds());

            EXPECT_EQ (doc().titleBarComponent->getBounds(), times ({ 0, 0, c.titleBarWidth, 26 }, s));
            EXPECT_EQ (doc().tracksOptionsComponent->getBounds(), times ({ c.optionsX, 5, 55, 450 }, s));
            EXPECT_EQ (doc().outputsBar->getBounds(), times ({ c.barsX, 0, 240, 26 }, s));
            EXPECT_EQ (doc().audioRecorderComponent->getBounds(), times ({ c.barsX, 440, 240, 57 }, s));
            EXPECT_EQ (doc().toolbarComponent->getBounds(), times ({ c.toolbarX, 40, 25, 457 }, s));
            EXPECT_EQ (doc().sampleRateBar->getBounds(), times ({ 0, 476, 251, 21 }, s));
            // The top component starts below the title bar at round(26 × s). Its height is the
            // full 499 × s, not 499 minus the bar.
            EXPECT_EQ (doc().topComponent->getBounds(), juce::Rectangle<int> (0, juce::roundToInt (26 * s), juce::roundToInt (c.baseWidth * s), juce::roundToInt (499 * s)));
            EXPECT_EQ (doc().monitorTracks[0]->getBounds(), times ({ c.monitor0X, 14, 104, 395 }, s));
            EXPECT_EQ (doc().monitorTracks[2]->getBounds(), times ({ c.monitor2X, 14, 104, 395 }, s));
            EXPECT_EQ (doc().monitorTracks[3]->getBounds(), times ({ c.monitor2X, 352, 104, 52 }, s));
            EXPECT_EQ (doc().samplerTrack->getBounds(), times ({ 10, 14, 118, 426 }, s));
            EXPECT_EQ (doc().applicationTracks[0]->getBounds(), times ({ 137, 14, 104, 426 }, s));

            // An empty viewport rectangle marks the one case where only the first strip is shown
            // and nothing scrolls.
            if (! c.viewport.isEmpty())
            {
                const auto v = c.viewport;
                EXPECT_EQ (doc().minDynamicTrackX, 251);
                // The viewport's y is taken from the title bar's scaled bottom, not rounded on its
                // own.
                EXPECT_EQ (doc().tracksViewport.getBounds(),
                           juce::Rectangle<int> (juce::roundToInt (v.getX() * s), doc().titleBarComponent->getBottom(),
                                                 juce::roundToInt (v.getWidth() * s), juce::roundToInt (v.getHeight() * s)));
                EXPECT_EQ (doc().tracksViewport.getScrollBarThickness(), juce::roundToInt (10 * s));
                // The scrolling content: every movable strip, from the area's left edge.
                EXPECT_EQ (doc().dynamicTracksComponent->getWidth(), juce::roundToInt (c.contentWidth * s));
                EXPECT_EQ (doc().dynamicTracksComponent->getHeight(), juce::roundToInt (526 * s));
                // Inside the content, movable strip m starts at (m - 1) × 114, so its on-screen x
                // is measured from the scrolling area's left edge.
                for (int m = 1; m <= c.extraStrips; ++m)
                    EXPECT_EQ (doc().applicationTracks[m]->getBounds(), times ({ (m - 1) * 114, 14, 104, 426 }, s)) << m;
                // Strips past numScroll are reached with the bar along the foot of the area, below the strips.
                EXPECT_FALSE (doc().tracksViewport.getVerticalScrollBar().isVisible());
                // The horizontal bar shows only when the strips outnumber the places shown, max(1,
                // numScroll). With 4 strips and numScroll 2 it shows; with 2 and 2 it does not;
                // with 3 and numScroll 0 it shows, since 3 > 1.
                EXPECT_EQ (doc().tracksViewport.getHorizontalScrollBar().isVisible(), c.extraStrips > std::max (1, c.numScrollRead));
            }
            else
            {
                // With nothing to scroll, the viewport has no width.
                EXPECT_EQ (doc().tracksViewport.getWidth(), 0);
            }
        }

        holder.removeAllChildren();
        document.reset();
        hal::test::stopServer();
        // Clears the settings, so the next case's numScroll comes only from that case's own value.
        app->appProperties->getUserSettings()->clear();
    }
}

TEST_F (DocumentLayout, TheSameScaleAgainKeepsTheScaleMenuAnotherRebuildsIt)
{
    build();
    doc().setApplicationScale (150.0f);
    auto& menu = doc().toolbarComponent->scalingComboBox;
    // Item 999 is a marker: it survives only if the menu is not rebuilt.
    menu.addItem ("kept", 999);

    // Setting the same scale again keeps the menu and the marker, and the window still has its
    // size at 150 %.
    doc().setApplicationScale (150.0f);
    EXPECT_EQ (holder.getBounds(), juce::Rectangle<int> (0, 0, juce::roundToInt (doc().baseWidth * 1.5), juce::roundToInt (499 * 1.5)));
    EXPECT_GE (menu.indexOfItemId (999), 0);

    // Another scale rebuilds it, ticking the new one.
    doc().setApplicationScale (100.0f);
    EXPECT_LT (menu.indexOfItemId (999), 0);
    EXPECT_EQ (menu.getSelectedId(), 100);
}

TEST_F (DocumentLayout, MovesADraggedStripToItsDropPlace)
{
    build();
    // Together with the input strip below, the four movable strips stand at 251, 365, 479 and 593.
    showApplicationStrips (3);                      // x 251, 365, 479
    doc().addTrack (eTrackTypeInput, "", 1);        // x 593
    auto& pool = doc().applicationTracks;
    Track* a1 = pool[1];
    Track* a2 = pool[2];
    Track* a3 = pool[3];
    Track* i0 = doc().inputTracks[0];
    ASSERT_EQ (i0->trackX, 593);

    // Where a drag at mouse x u (design units, nothing scrolled) would drop the strip, and the marker.
    struct Drag
    {
        const char* what;
        Track* dragged;
        float u, v;
        Track* target;
        int marker;
    };
    // Moving right, the marker is at the target's right edge: 583 is a3's and 697 is i0's. Moving
    // left, it is 10 left of the target's x: 241 for a1 and 355 for a2. A strip's halves divide at
    // x + 52. When the neighbour found is the dragged strip itself, as for a2 at 526, the target
    // is the strip under the mouse.
    const Drag drags[] = {
        { "inside the own zone", a1, 300.0f, 200.0f, nullptr, 0 },
        { "right, over the left half of a strip: after its left neighbour", a1, 600.0f, 200.0f, a3, 583 },
        { "right, over the right half: after it", a1, 660.0f, 200.0f, i0, 697 },
        { "right, just past the own zone: the dragged strip is no target of its own", a2, 526.0f, 200.0f, a3, 583 },
        { "left, over the left half: before it", i0, 300.0f, 200.0f, a1, 241 },
        { "left, over the right half of a strip: before its right neighbour", i0, 340.0f, 200.0f, a2, 355 },
        { "left of the drop area", i0, 150.0f, 200.0f, nullptr, 0 },
        { "right of the drop area", a1, 720.0f, 200.0f, nullptr, 0 },
        { "below the drop area", a1, 600.0f, 490.0f, nullptr, 0 },
    };
    for (const auto& c : drags)
    {
        SCOPED_TRACE (c.what);
        // A sentinel value, so each case shows the marker was written. It is 0 whenever there is
        // no target.
        doc().dropMarkerX = 12345;
        // The dragged strip is hidden during the query, as it is during a real drag.
        c.dragged->setVisible (false); // as the strip hides itself while dragged
        EXPECT_EQ (doc().getTargetTrackDropComponent (c.dragged, { c.u, c.v }), c.target);
        EXPECT_EQ (doc().dropMarkerX, c.marker);
        c.dragged->setVisible (true);
    }

    // A component that is no strip: no target, no marker.
    doc().dropMarkerX = 7;
    // A component that is not a strip gives no target and sets the marker to 0.
    EXPECT_EQ (doc().getTargetTrackDropComponent (doc().toolbarComponent.get(), { 600.0f, 200.0f }), nullptr);
    EXPECT_EQ (doc().dropMarkerX, 0);

    // The drop: the dragged strip takes the target's place and the row closes up towards its old place.
    struct Drop
    {
        const char* what;
        Track* dragged;
        Track* target;
        std::array<int, 4> x; // a1, a2, a3, i0 afterwards
    };
    // The dragged strip takes the target's x, and the strips in between move one place toward the
    // dragged strip's old x. For example, a1 dropped on a3 goes to 479, while a2 and a3 move to
    // 251 and 365.
    const Drop drops[] = {
        { "right over two", a1, a3, { 479, 251, 365, 593 } },
        { "right to the neighbour", a2, a3, { 251, 479, 365, 593 } },
        { "right to the end, past an input strip", a1, i0, { 593, 251, 365, 479 } },
        { "left to the front", a3, a1, { 365, 479, 251, 593 } },
        { "an input strip among the application strips", i0, a2, { 251, 479, 593, 365 } },
    };
    for (const auto& c : drops)
    {
        SCOPED_TRACE (c.what);
        // Every drop starts from the same row, 251, 365, 479, 593, whatever the previous drop
        // left.
        int x = 251;
        for (auto* strip : { a1, a2, a3, i0 })
        {
            strip->setTrackPosition (x, strip->trackY, strip->trackWidth, strip->trackHeight);
            x += 114;
        }
        doc().dropTrack (*c.dragged, *c.target);
        EXPECT_EQ ((std::array<int, 4> { a1->trackX, a2->trackX, a3->trackX, i0->trackX }), c.x);
        EXPECT_EQ (pool[0]->trackX, 137); // the first application strip never moves
        // Placed where their design x says, inside the scrolling area.
        EXPECT_EQ (c.dragged->getX(), juce::roundToInt ((c.dragged->trackX - 251) * doc().applicationScale / 100.0f));
    }
}

TEST_F (TracksOptions, ButtonsAtScaleAndInDarkMode)
{
    build();
    auto& options = *doc().tracksOptionsComponent;
    struct Case
    {
        float percent;
        juce::Rectangle<int> application, microphone, input;
    };
    // Buttons are 40 square at 100 % and scale in proportion. The y values 133, 180 and 227 become
    // 200, 270 and 340 at 150 %. Each list shares its button's bounds.
    for (const auto& c : { Case { 100.0f, { 8, 133, 40, 40 }, { 8, 180, 40, 40 }, { 8, 227, 40, 40 } },
                           Case { 150.0f, { 12, 200, 60, 60 }, { 12, 270, 60, 60 }, { 12, 340, 60, 60 } },
                           Case { 200.0f, { 16, 266, 80, 80 }, { 16, 360, 80, 80 }, { 16, 454, 80, 80 } } })
    {
        doc().setApplicationScale (c.percent);
        // resized is called by hand so the new scale reaches the buttons before their bounds are
        // read.
        options.resized();
        EXPECT_EQ (options.addApplicationTrackButton->getBounds(), c.application) << c.percent;
        EXPECT_EQ (options.applicationList.getBounds(), c.application) << c.percent;
        EXPECT_EQ (options.addMicInputTrackButton->getBounds(), c.microphone) << c.percent;
        EXPECT_EQ (options.addInputTrackButton->getBounds(), c.input) << c.percent;
        EXPECT_EQ (options.inputList.getBounds(), c.input) << c.percent;
    }
    EXPECT_EQ (options.addApplicationTrackButton->getTooltip(), "Add Application Track");
    EXPECT_EQ (options.addMicInputTrackButton->getComponentID(), "addMicInputTrackButton");

    // Dark mode switches the plate and every button's pictures (light strokes on the dark plate).
    const auto pictures = [&options]
    {
        juce::StringArray drawn;
        for (auto* button : { options.addApplicationTrackButton.get(), options.addMicInputTrackButton.get(), options.addInputTrackButton.get() })
            for (const auto state : { juce::Button::buttonNormal, juce::Button::buttonOver })
            {
                juce::MemoryOutputStream png;
                juce::PNGImageFormat().writeImageToStream (shownPicture (*button, state), png);
                drawn.add (juce::String (png.getMemoryBlock().toBase64Encoding().hashCode64()));
            }
        return drawn;
    };
    const auto light = pictures();
    // Each of the six pictures must change in dark mode, and the plate colour must change with
    // them.
    options.darkModeInternalChanged (true);
    EXPECT_EQ (options.panelColour, juce::Colour (0xff737b86));
    const auto dark = pictures();
    for (int i = 0; i < light.size(); ++i)
        EXPECT_NE (light[i], dark[i]) << i;
    // Going back to light mode must give the exact light pictures again.
    options.darkModeInternalChanged (false);
    EXPECT_EQ (options.panelColour, juce::Colour (0xffb8bcbc));
    EXPECT_EQ (pictures(), light);
}

TEST_F (TitleBar, ButtonsAtScaleTheirArtworkAndTheirClicks)
{
    // The main window's two buttons as the title bar reaches them.
    struct Window : juce::DocumentWindow
    {
        Window() : juce::DocumentWindow ("window", juce::Colours::black, 0) {}
        void closeButtonPressed() override { ++closed; }
        void minimiseButtonPressed() override { ++minimised; }
        int closed = 0, minimised = 0;
    };
    build();
    Window window;
    // The holder becomes the window's content, so the title bar now sits inside a real
    // DocumentWindow. The window does not own the holder.
    window.setContentNonOwned (&holder, true);
    auto& bar = *doc().titleBarComponent;

    struct Case
    {
        float percent;
        juce::Rectangle<int> close, minimise;
    };
    // At 100 % the dots are 12 square, at x 8 and 26. At 150 % every number is scaled: 12, 39, 11
    // and 18.
    for (const auto& c : { Case { 100.0f, { 8, 7, 12, 12 }, { 26, 7, 12, 12 } }, Case { 150.0f, { 12, 11, 18, 18 }, { 39, 11, 18, 18 } } })
    {
        doc().setApplicationScale (c.percent);
        bar.resized();
        EXPECT_EQ (bar.closeButton->getBounds(), c.close) << c.percent;
        EXPECT_EQ (bar.minimizeButton->getBounds(), c.minimise) << c.percent;
    }
    EXPECT_EQ (bar.closeButton->getName(), "closeButton");
    EXPECT_EQ (bar.minimizeButton->getName(), "minimizeButton");
    EXPECT_FALSE (bar.closeButton->getWantsKeyboardFocus());

    // Each dot calls its own button of the window.
    bar.closeButton->triggerClick();
    // The click reaches the window later, so the test waits. It also checks that only the close
    // count moved.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return window.closed == 1; }));
    EXPECT_EQ (window.minimised, 0);
    bar.minimizeButton->triggerClick();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return window.minimised == 1; }));
    EXPECT_EQ (window.closed, 1);

    // The dots: grey; on hover the close dot red and the minimise dot yellow. Read above the centre,
    // off the cross and the bar.
    doc().setApplicationScale (200.0f);
    bar.resized();
    // Reads the pixel at half the width and a quarter of the height of the button's picture in the
    // given state.
    const auto colourOf = [] (juce::Button& button, juce::Button::ButtonState state)
    {
        const auto image = shownPicture (button, state);
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 4);
    };
    // Grey means opaque, with red within 16 of both blue and green.
    const auto isGrey = [] (juce::Colour c)
    { return c.getAlpha() == 255 && std::abs (c.getRed() - c.getBlue()) < 16 && std::abs (c.getRed() - c.getGreen()) < 16; };
    const auto check = [&] (const char* mode)
    {
        SCOPED_TRACE (mode);
        const auto closeNormal = colourOf (*bar.closeButton, juce::Button::buttonNormal);
        const auto minimiseNormal = colourOf (*bar.minimizeButton, juce::Button::buttonNormal);
        const auto red = colourOf (*bar.closeButton, juce::Button::buttonOver);
        const auto yellow = colourOf (*bar.minimizeButton, juce::Button::buttonOver);
        EXPECT_TRUE (isGrey (closeNormal)) << closeNormal.toString();
        EXPECT_EQ (minimiseNormal, closeNormal);
        EXPECT_TRUE (red.getAlpha() == 255 && red.getRed() > 200 && red.getGreen() < 110 && red.getBlue() < 110) << red.toString();
        EXPECT_TRUE (yellow.getAlpha() == 255 && yellow.getRed() > 200 && yellow.getGreen() > 150 && yellow.getBlue() < 110) << yellow.toString();
        return std::array<juce::Colour, 4> { closeNormal, red, minimiseNormal, yellow };
    };

    // Dark mode changes only the band's colour; the dots keep their pictures.
    const auto light = check ("light");
    // Calls every dark-mode listener, as the application would, so the bar and the document change
    // together.
    app->darkModeListeners.call ([] (DarkModeInternalListener& l) { l.darkModeInternalChanged (true); });
    EXPECT_EQ (bar.panelColour, juce::Colour (0xff737b86));
    EXPECT_EQ (doc().panelColour, juce::Colour (0xff737b86));
    EXPECT_EQ (doc().accentColour, juce::Colour (0xffd79107));
    EXPECT_EQ (check ("dark"), light);
    app->darkModeListeners.call ([] (DarkModeInternalListener& l) { l.darkModeInternalChanged (false); });
    EXPECT_EQ (bar.panelColour, juce::Colour (0xffb8bcbc));
    EXPECT_EQ (doc().accentColour, juce::Colour (0xff68cd57));

    // Takes the holder out of the window before the window, a local, is destroyed. The holder is a
    // fixture member and outlives it.
    window.clearContentComponent();
}

TEST_F (DocumentLayout, ScreenshotsOfTheWholeWindowInBothModes)
{
    build();
    // Shows two more application strips and one input strip, so the screenshots include movable
    // strips.
    showApplicationStrips (2);
    doc().addTrack (eTrackTypeInput, "mic", 1);
    for (const bool dark : { false, true })
    {
        app->darkModeListeners.call ([dark] (DarkModeInternalListener& l) { l.darkModeInternalChanged (dark); });
        for (const float percent : { 50.0f, 100.0f, 150.0f, 200.0f })
        {
            doc().setApplicationScale (percent);
            const auto image = holder.createComponentSnapshot (holder.getLocalBounds(), true, 1.0f);
            // A transparent image of the same size is filled with a backdrop for the mode. The
            // snapshot is drawn over it, so see-through areas show that backdrop in the PNG.
            juce::Image framed (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
            {
                juce::Graphics g (framed);
                g.fillAll (juce::Colour (dark ? 0xff2d3136 : 0xffe9ebeb));
                g.drawImageAt (image, 0, 0);
            }
            // For example, dark mode at 150 % gives mixer_window_dark_150.png.
            writeArtifact (framed, "mixer_window_" + juce::String (dark ? "dark_" : "light_") + juce::String ((int) percent) + ".png");
            EXPECT_EQ (image.getWidth(), juce::roundToInt (doc().baseWidth * percent / 100.0f));
        }
    }

    // More strips than numScroll: the row scrolls sideways.
    app->darkModeListeners.call ([] (DarkModeInternalListener& l) { l.darkModeInternalChanged (false); });
    // numScroll is set directly, so updateWindowSize re-lays out the row with two places and the
    // four movable strips scroll.
    doc().numScroll = 2;
    doc().setApplicationScale (100.0f);
    doc().updateWindowSize (true);
    // 114 is one strip place, so the view starts at the second movable strip.
    doc().tracksViewport.setViewPosition (114, 0);
    writeArtifact (holder.createComponentSnapshot (holder.getLocalBounds(), true, 1.0f), "mixer_window_light_100_scrolled.png");
    EXPECT_EQ (doc().tracksViewport.getViewPositionX(), 114);
}

// In the "+" list an application without an icon shows the default picture of the mode (paths, drawn
// sharp at the menu's size); one with an icon shows its own.
TEST_F (TracksOptions, AnApplicationWithoutAnIconIsListedWithTheDefaultPicture)
{
    // The icon is a solid 32 × 32 colour, so the list must keep this same image.
    juce::Image own (juce::Image::ARGB, 32, 32, true);
    own.clear (own.getBounds(), juce::Colour (0xffe5533d));
    // The first entry has an empty icon and must get the default picture; the second has its own
    // icon.
    const std::vector<TracksOptionsComponent::OfferedApplication> running = { { "jack_player", true, {} }, { "Music", true, own } };

    // Draws a picture centred into a transparent square of the given size, so two pictures can be
    // compared pixel by pixel.
    const auto drawn = [] (const juce::Drawable& picture, int size)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        picture.drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        return image;
    };
    // Compares every pixel. Both images always come from drawn at the same size here.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        juce::ComboBox list;
        // The last argument is the mode, and it picks which default picture entries without an
        // icon get.
        TracksOptionsComponent::fillApplicationList (list, running, {}, dark);
        std::map<juce::String, const juce::Drawable*> pictures;
        // Maps each ordinary item's text to its picture, skipping the header and separator.
        for (juce::PopupMenu::MenuItemIterator it (*list.getRootMenu()); it.next();)
            if (! it.getItem().isSeparator && ! it.getItem().isSectionHeader)
                pictures[it.getItem().text] = it.getItem().image.get();

        ASSERT_NE (pictures["jack_player"], nullptr);
        for (const int size : { 16, 32 })
        {
            // Both sizes must match the mode's default drawn at that size, and must differ from
            // the other mode's default.
            const auto expected = drawn (*ApplicationTrack::createDefaultIcon (dark), size);
            EXPECT_TRUE (same (drawn (*pictures["jack_player"], size), expected));
            EXPECT_FALSE (same (drawn (*ApplicationTrack::createDefaultIcon (! dark), size), expected));
        }
        // The entry with an icon holds a DrawableImage whose image is the icon given.
        const auto* image = dynamic_cast<const juce::DrawableImage*> (pictures["Music"]);
        ASSERT_NE (image, nullptr);
        EXPECT_EQ (image->getImage(), own);
    }
}

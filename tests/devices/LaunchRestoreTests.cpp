/*
 * Checks what the document does at application launch against the hal::test server: every
 * aggregate is built before any device starts, the default output is put back when the document
 * goes unless device setup is held, and strips are disarmed or tied to the recorder, loudness
 * views and raw input meters. Each test starts a routing world, usually builds the strip pools on
 * a plugin graph, calls updateAudioDeviceSetupOnApplicationLaunch and inspects the result. Looping
 * tests reset the document and stop the server at the end of each pass so the next pass starts
 * fresh. The others close the audio device, then drop the document, then the graph.
 */
#include "RoutingTestSupport.h"

#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "engine/PluginWindow.h"
#include "recorder/AudioRecorder.h"
#include "recorder/AudioRecorderComponent.h"
#include "base/Commands.h"
#include "sampler/SamplerAudioProcessorEditor.h"
#include "sampler/SamplerAudioProcessor.h"
#include "tracks/SamplerTrack.h"
#include "engine/KestleGainProcessor.h"
#include "loudness/LUFSProcessorEditor.h"

using namespace routingtest;

namespace
{
// Adds to the shared routing fixture only a reader of the system's current default output device.
class LaunchRestore : public RoutingTest
{
protected:
    static AudioObjectID defaultOutput()
    {
        const AudioObjectPropertyAddress address { kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
                                                   kAudioObjectPropertyElementMain };
        AudioObjectID id = 0;
        UInt32 size = sizeof (id);
        // The status is not checked: if the read fails, id stays 0, which is kAudioObjectUnknown.
        AudioObjectGetPropertyData (kAudioObjectSystemObject, &address, 0, nullptr, &size, &id);
        return id;
    }
};
} // namespace

TEST_F (LaunchRestore, BuildsBothAggregatesThenOpensThemAndStartsAudio)
{
    // The whole launch runs twice, once with a capture device and once without, each pass on its
    // own world and document.
    for (const bool withCapture : { true, false })
    {
        SCOPED_TRACE (withCapture ? "with the capture device" : "without it");
        auto world = routingWorld (true);
        if (! withCapture)
            world.captureDevice.reset();
        start (world);
        // captureDeviceId is nonzero exactly when the world kept its capture device.
        EXPECT_EQ (document->captureDeviceId != 0, withCapture);
        EXPECT_EQ (document->deviceManager->getCurrentAudioDevice(), nullptr); // held until the launch

        // Recording is switched on and the log cleared just before the launch, then switched off
        // right after, so only the launch's HAL calls are inspected.
        hal::test::recordCalls (true);
        hal::test::clearRecordedCalls();
        document->updateAudioDeviceSetupOnApplicationLaunch();
        hal::test::recordCalls (false);

        EXPECT_TRUE (document->isLaunched);
        EXPECT_FALSE (document->deviceSetupDeferred);
        auto* device = document->deviceManager->getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (device->isPlaying());
        EXPECT_EQ (document->deviceManager->getAudioDeviceSetup().outputDeviceName, document->audioDeviceSetup.outputDeviceName);
        EXPECT_EQ (document->deviceManager->getAudioDeviceSetup().inputDeviceName, document->audioDeviceSetup.inputDeviceName);

        // Every aggregate is made before any device starts.
        int lastCreation = -1, firstStart = -1, index = 0;
        // lastCreation ends at the index of the final aggregate creation and firstStart at the
        // first device start. For example, creations at 2 and 5 and starts at 7 and 9 give 5 and
        // 7, which passes; a start at 4 would fail.
        for (const auto& call : callsFromThisThread())
        {
            if (call.call == hal::test::Call::createAggregateDevice)
                lastCreation = index;
            if (call.call == hal::test::Call::deviceStart && firstStart < 0)
                firstStart = index;
            ++index;
        }
        // At least one aggregate must have been made; if no start was recorded, firstStart stays
        // -1 and the next check fails.
        EXPECT_GE (lastCreation, 0);
        EXPECT_GT (firstStart, lastCreation);

        // Launching adds the player once: a second start keeps one callback running.
        document->deviceManager->addAudioCallback (&document->graphPlayer);
        EXPECT_TRUE (device->isPlaying());
        // The document is destroyed before the server stops.
        document.reset();
        hal::test::stopServer();
    }
}

TEST_F (LaunchRestore, TheDefaultOutputIsPutBackUnlessDeviceUpdatesAreHeld)
{
    // Launched first: with updates allowed, destroying the document puts the speakers back as
    // default; held, it leaves the default where the test moved it.
    for (const bool held : { false, true })
    {
        SCOPED_TRACE (held ? "held" : "launched");
        start (routingWorld (true));
        const auto speakers = hal::test::deviceForUID ("SPK");
        document->deviceSetupDeferred = held;
        document->setDefaultOutputAudioDevice = true;
        // Moves the system default output off the speakers, and settle lets the change reach the
        // server before it is read.
        routing().setDefaultAudioDevice ("PRAVEL", false);
        hal::test::settle();
        // Without this guard, a default that was already the speakers could not be told apart from
        // a restore.
        ASSERT_NE (defaultOutput(), speakers);

        document.reset();
        hal::test::settle();
        EXPECT_EQ (defaultOutput() == speakers, ! held);
        hal::test::stopServer();
    }
}

TEST_F (LaunchRestore, HiddenStripsEndUnarmedAndAStripWithoutPanelDoesNotStopTheLaunch)
{
    start (routingWorld (true));
    juce::AudioPluginFormatManager formats;
    auto graph = std::make_unique<PluginGraph> (formats);
    buildStripPools (*document, *graph);

    // Every application strip, every input strip and monitor strip 1 are armed, so the launch must
    // clear each arm except the one on the strip that is shown.
    std::vector<Track*> strips;
    for (auto* strip : document->applicationTracks)
        strips.push_back (strip);
    for (auto* strip : document->inputTracks)
        strips.push_back (strip);
    strips.push_back (document->monitorTracks[1]);
    for (auto* strip : strips)
        strip->recordArm.setToggleState (true, juce::dontSendNotification);
    document->inputTracks[0]->setVisible (true);           // shown: keeps its arm
    document->applicationTracks[3]->pluginPanel.reset();   // no panel: no recorder, and the launch goes on

    document->updateAudioDeviceSetupOnApplicationLaunch();

    // Only the visible input strip keeps its arm; the strip's name in the message tells which one
    // failed.
    for (auto* strip : strips)
        EXPECT_EQ (strip->recordArm.getToggleState(), strip == document->inputTracks[0]) << strip->getName();
    // The launch hands the document's capture device to monitor strip 2.
    EXPECT_EQ (document->monitorTracks[2]->captureDeviceId, document->captureDeviceId);
    // The strip left without a panel did not stop the launch: a device is open and playing.
    ASSERT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (document->deviceManager->getCurrentAudioDevice()->isPlaying());

    // The device is closed first, then the document is dropped, then the graph.
    document->deviceManager->closeAudioDevice();
    document.reset();
    graph.reset();
}

TEST_F (LaunchRestore, TheSoundboardHandsItsBlocksToTheRecorder)
{
    start (routingWorld (true));
    juce::AudioPluginFormatManager formats;
    // The internal format is registered so the graph can build the sampler in the panel's slot.
    formats.addFormat (new InternalPluginFormat());
    auto graph = std::make_unique<PluginGraph> (formats);
    buildStripPools (*document, *graph);
    document->samplerTrack = std::make_unique<SamplerTrack> ("Sampler", *document, *document->deviceSettingsPanel, document->graphPlayer, *graph);
    auto* board = document->samplerTrack.get();
    auto& panel = *board->pluginPanel;
    // The panel fills its slots through the message loop, so the loop runs until the sampler slot
    // has a node.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&panel] { return panel.getSlotNode (panel.samplerSlot) != nullptr; }));
    // The slot holds an InternalPlugin wrapping the SamplerAudioProcessor; both casts must
    // succeed.
    auto* internal = dynamic_cast<InternalPlugin*> (panel.getSlotNode (panel.samplerSlot)->getProcessor());
    ASSERT_NE (internal, nullptr);
    auto* sampler = dynamic_cast<SamplerAudioProcessor*> (internal->getInnerProcessor());
    ASSERT_NE (sampler, nullptr);
    // Before the launch, the sampler has no block provider and the strip shows no editor.
    EXPECT_FALSE (sampler->processBlockProvider);
    EXPECT_EQ (board->samplerEditor.getComponent(), nullptr);

    document->updateAudioDeviceSetupOnApplicationLaunch();

    EXPECT_TRUE (sampler->processBlockProvider);
    // The launch made the sampler's editor, which its panel keeps, and handed it to the strip.
    ASSERT_NE (panel.samplerEditor, nullptr);
    EXPECT_EQ (board->samplerEditor.getComponent(), panel.samplerEditor.get());
    EXPECT_EQ (panel.samplerEditor->getParentComponent(), board);
    EXPECT_TRUE (panel.samplerEditor->isVisible());
    EXPECT_EQ (&panel.samplerEditor->processor, sampler);
    // Checked only when the kestle slot holds a KestleGainProcessor. The cast to a reference
    // throws if that slot's processor is not an InternalPlugin. The processor must then write to
    // the document's recorder as the sampler's client.
    if (auto* kestleNode = panel.getSlotNode (panel.kestleSlot))
        if (auto* kestle = dynamic_cast<KestleGainProcessor*> (dynamic_cast<InternalPlugin&> (*kestleNode->getProcessor()).getInnerProcessor()))
        {
            EXPECT_EQ (kestle->audioRecorder, document->audioRecorderComponent->audioRecorder.get());
            EXPECT_EQ (kestle->recorderClient, (int) eDevicesClientsSampler);
        }
    ASSERT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);

    document->deviceManager->closeAudioDevice();
    document.reset();
    graph.reset();
}

TEST_F (LaunchRestore, MonitorStripsLoudnessViewsFollowTheirPanelsProcessor)
{
    start (routingWorld (true));
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new InternalPluginFormat());
    auto graph = std::make_unique<PluginGraph> (formats);
    buildStripPools (*document, *graph);
    auto& strip = *document->monitorTracks[0];
    juce::String name ("A");
    // The test's own monitor panel replaces any panel the pools gave the strip; the old one is
    // destroyed by the assignment.
    strip.pluginPanel = std::make_unique<GraphEditorPanel> (name, GraphEditorPanel::monitorPanel, graph.get(), true, false);
    auto& panel = *strip.pluginPanel;
    // Waits until the panel has built its LUFS meter plugin, whose inner processor the views must
    // end up pointing at.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&panel] { return panel.getMainInternalPlugin (GraphEditorPanel::lufsMeterPlugin) != nullptr; }));
    auto* lufs = dynamic_cast<LufsApplication::LUFSProcessor*> (panel.getMainInternalPlugin (GraphEditorPanel::lufsMeterPlugin)->getInnerProcessor());
    ASSERT_NE (lufs, nullptr);
    // The views are made only if the pools left them null.
    if (strip.lufsMeterL == nullptr)
        strip.initLufsMeter (strip.lufsMeterL, 0, "L", 0, 0, 0);
    if (strip.lufsMeterTextComponent == nullptr)
        strip.initLufsMeter (strip.lufsMeterTextComponent, 0, "T", 0, 0, 0);
    // Cleared so that the checks after the launch show the launch itself linked both views to the
    // panel's processor.
    strip.lufsMeterL->processor = nullptr;
    strip.lufsMeterTextComponent->processor = nullptr;

    document->updateAudioDeviceSetupOnApplicationLaunch();

    EXPECT_EQ (strip.lufsMeterL->processor, lufs);
    EXPECT_EQ (strip.lufsMeterTextComponent->processor, lufs);

    // A meter window opened after the launch: its editor reaches the strip's views once the
    // processor's posted notice has run, and closing the window unties them.
    strip.trackNameLabel.setText ("Stream Mix", juce::dontSendNotification);
    auto* window = graph->getOrCreateWindowFor (strip.getLufsNode(), PluginWindow::Type::normal);
    ASSERT_NE (window, nullptr);
    auto* editor = dynamic_cast<LufsApplication::LUFSProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return strip.lufsMeterL->editor == editor; }));
    EXPECT_EQ (strip.lufsMeterTextComponent->editor, editor);
    ASSERT_NE (editor->titleView, nullptr);
    EXPECT_EQ (editor->titleView->trackNameLabel.getText(), "Stream Mix");
    ASSERT_TRUE (editor->onWindowClosing);
    // The close hook is called directly, without closing the window, and must untie both views.
    editor->onWindowClosing();
    EXPECT_EQ (strip.lufsMeterL->editor, nullptr);
    EXPECT_EQ (strip.lufsMeterTextComponent->editor, nullptr);
    // The window is dropped while the graph still exists.
    graph->pluginWindows.clear();

    document->deviceManager->closeAudioDevice();
    document.reset();
    graph.reset();
}

TEST_F (LaunchRestore, InputStripsMetersTakeTheirTwoRawInputEntries)
{
    start (routingWorld (true));
    juce::AudioPluginFormatManager formats;
    auto graph = std::make_unique<PluginGraph> (formats);
    buildStripPools (*document, *graph);

    document->updateAudioDeviceSetupOnApplicationLaunch();

    auto& micMeter = document->graphPlayer.getMicInLevelMeter();
    EXPECT_GT (micMeter.getReferenceCount(), 1); // the views keep the player metering the raw inputs
    for (int i = 0; i < GraphDocumentComponent::numInputTracks; ++i)
    {
        SCOPED_TRACE (i);
        auto& strip = *document->inputTracks[i];
        // A meter reads its source only while it is on screen.
        strip.addToDesktop (0);
        strip.setVisible (true);
        ASSERT_NE (strip.meterL, nullptr);
        ASSERT_NE (strip.meterR, nullptr);
        // The document's raw-input meter list holds each strip's left meter at the strip's index.
        EXPECT_EQ (document->rawInputMeters[(size_t) i], strip.meterL.get());
        // Strip i reads entries 2i and 2i+1; strip 2, for example, reads entries 4 and 5.
        EXPECT_EQ (strip.meterL->channelIndex, 2 * i);
        EXPECT_EQ (strip.meterR->channelIndex, 2 * i + 1);

        // Each meter reads its own entry: half scale on the right one only.
        for (auto& peak : micMeter.peaks)
            peak.store (0.0f);
        micMeter.peaks[(size_t) (2 * i + 1)].store (0.5f);
        // Both meters are woken by hand so that their shown levels reflect the peaks just stored.
        strip.meterL->timerWakeup();
        strip.meterR->timerWakeup();
        // A zero peak shows the meter's bottom of -64. A peak of 0.5 shows 20·log10(0.5) ≈ -6.02
        // dB.
        EXPECT_FLOAT_EQ (strip.meterL->getShownLevel(), -64.0f);
        EXPECT_NEAR (strip.meterR->getShownLevel(), -6.02f, 0.01f);
        // Taken off the desktop so that only the next strip's meters read the shared peaks.
        strip.removeFromDesktop();
    }

    document->deviceManager->closeAudioDevice();
    document.reset();
    graph.reset();
}

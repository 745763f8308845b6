// The strip base: component ids, pan text, sends and their link, monitor mutes, timed steps,
// record arm, peak meters, the meter drop-down, right-click learn and the hover labels.
#include "TestStrip.h"

#include "TestSupport.h"
#include "devices/VelmorAggregatedDevice.h"
#include "engine/KestleGainProcessor.h"
#include "base/Commands.h"
#include "recorder/AudioRecorderComponent.h"

#include <cmath>

using namespace trackstest;

namespace
{
class TrackBase : public StripSession
{
protected:
    // A right press opens the learn popup, whose loop runs until this dismisses it.
    void dismissLearnPopupOnceShown()
    {
        juce::MessageManager::callAsync ([this]
        {
            if (mixer->midiLearnCallout != nullptr)
                mixer->midiLearnCallout->exitModalState (0);
        });
    }
};

// Runs the send faders' updates on their change notifications, as the mixer document's slider
// listener and the command executor do.
struct ExecutorStandIn : juce::Slider::Listener
{
    explicit ExecutorStandIn (Track& t) : strip (t)
    {
        strip.stream1Volume.addListener (this);
        strip.stream2Volume.addListener (this);
    }
    ~ExecutorStandIn() override
    {
        strip.stream1Volume.removeListener (this);
        strip.stream2Volume.removeListener (this);
    }
    void sliderValueChanged (juce::Slider* s) override
    {
        if (s == &strip.stream1Volume)
            strip.updateStream1Volume();
        else if (s == &strip.stream2Volume)
            strip.updateStream2Volume();
    }
    Track& strip;
};

juce::int64 fakeNow = 0;
juce::int64 fakeClock() { return fakeNow; }
} // namespace

// Each control's id joins the strip kind with the letter 'A' plus the index, so index 7 gives
// "applicationH_..." and index 5 gives "inputF_...". The label ids and the drop-down name carry
// the plain number instead.
TEST_F (TrackBase, ComponentIdsFollowKindAndPoolIndexAndNewLabelsShowNoDevice)
{
    auto app = makeStrip (eTrackTypeApplication, 7);
    EXPECT_EQ (app->outputVolume.getComponentID(), "applicationH_Volume");
    EXPECT_EQ (app->stream1Volume.getComponentID(), "applicationH_StreamAVolume");
    EXPECT_EQ (app->streamVolumesLink.getComponentID(), "applicationH_Link");
    EXPECT_EQ (app->pluginsLabel.getComponentID(), "pluginsLabel7");
    EXPECT_EQ (app->directToLabel.getComponentID(), "directToLabel7");
    EXPECT_EQ (app->meterDropDown.getName(), "meterDropDown7");
    // The record arm's name carries no index, so every strip's arm has the same name.
    EXPECT_EQ (app->recordArm.getName(), "recordArm");
    EXPECT_EQ (app->recordArm.getTooltip(), "Enable/Disable recording");

    auto input = makeStrip (eTrackTypeInput, 5);
    EXPECT_EQ (input->trackPan.getComponentID(), "inputF_Pan");
    // The lookup gives -1 for an id that names no command, so these checks prove that the pan and
    // the main fader can be reached by command.
    EXPECT_NE (Commands::getCommandIdFromComponentId (input->trackPan.getComponentID()), -1);
    EXPECT_NE (Commands::getCommandIdFromComponentId (app->outputVolume.getComponentID()), -1);

    // A new strip has no device, so its name and its drop-down label both show the bracketed
    // no-device text.
    for (auto* label : { &input->trackNameLabel, &input->mainDropDownLabel })
        EXPECT_EQ (label->getText(), "<< none >>");
    EXPECT_EQ (input->pluginsLabel.getText(), "Plug-ins");
    EXPECT_EQ (input->directToLabel.getText(), "Direct to");

    juce::String device ("something");
    // The string starts as "something" to prove that getDeviceName overwrites it when there is no
    // device, rather than leaving it as it was.
    input->getDeviceName (device);
    EXPECT_EQ (device, "<< none >>");
    // The initial name is the bare "none", without the brackets the labels show.
    EXPECT_EQ (input->getTrackInitialName(), "none");

    // The device drop-down from the routing: header, no-device and add-device items.
    EXPECT_EQ (input->mainDropDown.getItemText (0), "<< none >>");
    // The fixed items carry negative ids: the third item is -3 and the starting selection is -1.
    EXPECT_EQ (input->mainDropDown.getItemId (2), -3);
    EXPECT_EQ (input->mainDropDown.getSelectedId(), -1);
}

// The number in the text is the value times 100, rounded. For -0.0004 that is -0.04, which rounds
// to 0, so it reads "C". The ends at -1 and 1 show the side letter alone.
TEST_F (TrackBase, PanTextReadsCentreLeftAndRight)
{
    const std::pair<double, const char*> cases[] = {
        { -0.0004, "C" }, { 0.0004, "C" }, { 0.0, "C" }, { -0.01, "L 1" }, { -0.25, "L 25" },
        { 0.5, "R 50" }, { -1.0, "L" }, { 1.0, "R" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (Track::getPanText (value), text) << value;

    auto strip = makeStrip (eTrackTypeApplication);
    // The slider's own text conversion goes through the same pan text.
    strip->trackPan.setValue (-0.25, juce::dontSendNotification);
    EXPECT_EQ (strip->trackPan.getTextFromValue (strip->trackPan.getValue()), "L 25");
}

// A send fader in dB gives a gain of 10^(dB/20), with -64 dB as the bottom, which gives 0 and
// "-inf". The label shows one decimal and a sign.
TEST_F (TrackBase, SendFadersSetGainAndLabel)
{
    struct Case
    {
        double db;
        float gain;
        const char* label;
    };
    const Case cases[] = {
        { -64.0, 0.0f, "-inf" },
        { -63.9, std::pow (10.0f, -3.195f), "-63.9" },
        { -30.0, std::pow (10.0f, -1.5f), "-30.0" },
        { -12.5, std::pow (10.0f, -0.625f), "-12.5" },
        { 0.0, 1.0f, "+0.0" }, // the framework marks 0 dB as not negative
    };
    // The gain parameters keep steps of 0.01.
    auto stored = [] (float gain) { return std::round (gain * 100.0f) / 100.0f; };

    auto strip = makeStrip (eTrackTypeApplication);
    // Unlinked, so each update moves only its own send and stream 2 does not follow stream 1.
    strip->setStreamVolumesLink (false);
    for (const auto& c : cases)
    {
        // Nothing listens on the sliders here, so each update is called by hand after the value is
        // set silently.
        strip->stream1Volume.setValue (c.db, juce::dontSendNotification);
        strip->updateStream1Volume();
        strip->stream2Volume.setValue (c.db, juce::dontSendNotification);
        strip->updateStream2Volume();

        // Stream 1 drives gain1Index and stream 2 drives gain3Index.
        EXPECT_NEAR (parameter (*strip, KestleGainProcessor::gain1Index), stored (c.gain), 1e-6f) << c.db;
        EXPECT_NEAR (parameter (*strip, KestleGainProcessor::gain3Index), stored (c.gain), 1e-6f) << c.db;
        EXPECT_EQ (strip->stream1VolumeLabel.getText(), c.label);
        EXPECT_EQ (strip->stream2VolumeLabel.getText(), c.label);
    }
}

TEST_F (TrackBase, LinkedSendsKeepTheirDistanceAndBounceBackAtTheEndOfTheRange)
{
    auto strip = makeStrip (eTrackTypeApplication);
    // The executor is declared after the strip, so it is destroyed first and removes its listeners
    // while the strip still exists.
    ExecutorStandIn executor (*strip);

    // Unlinks before placing the faders, so setting one does not drag the other. The sync
    // notifications run the updates through the executor, and the short loop lets any posted work
    // finish.
    auto settle = [&] (double s1, double s2)
    {
        strip->setStreamVolumesLink (false);
        strip->stream1Volume.setValue (s1, juce::sendNotificationSync);
        strip->stream2Volume.setValue (s2, juce::sendNotificationSync);
        pravel::test::runMessageLoopFor (20);
    };

    // Linked: stream 2 follows stream 1 by the same difference.
    settle (-20.0, -30.0);
    // Linking keeps the current gap: -20 against -30 is 10 dB.
    strip->setStreamVolumesLink (true);
    strip->stream1Volume.setValue (-15.0, juce::sendNotificationSync);
    // Stream 2 follows through the message loop, not within setValue, so the test waits for it:
    // -15 - 10 = -25.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return strip->stream2Volume.getValue() == -25.0; }));
    pravel::test::runMessageLoopFor (20);
    EXPECT_DOUBLE_EQ (strip->stream1Volume.getValue(), -15.0);
    EXPECT_DOUBLE_EQ (strip->lastStream1Volume, -15.0);
    EXPECT_DOUBLE_EQ (strip->lastStream2Volume, -25.0);

    // Unlinked: only the moved fader changes; both remembered values follow their own fader.
    strip->setStreamVolumesLink (false);
    strip->stream1Volume.setValue (-10.0, juce::sendNotificationSync);
    pravel::test::runMessageLoopFor (20);
    EXPECT_DOUBLE_EQ (strip->stream2Volume.getValue(), -25.0);
    EXPECT_DOUBLE_EQ (strip->lastStream1Volume, -10.0);
    EXPECT_DOUBLE_EQ (strip->lastStream2Volume, -25.0);

    // Stream 2 at -2 dB cannot follow a 5 dB rise: it stops at 0 and stream 1 comes back by the rest.
    settle (-10.0, -2.0);
    strip->setStreamVolumesLink (true);
    strip->stream1Volume.setValue (-5.0, juce::sendNotificationSync);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return strip->stream1Volume.getValue() == -8.0; }));
    pravel::test::runMessageLoopFor (20);
    EXPECT_DOUBLE_EQ (strip->stream2Volume.getValue(), 0.0);
    EXPECT_DOUBLE_EQ (strip->stream1Volume.getValue(), -8.0);
}

// From the table, each mute parameter is 1 when the strip is silenced (output mute state false) or
// when its own monitor button is on. Otherwise it is 0.
TEST_F (TrackBase, MonitorMutesFollowTheirButtonsAndTheStripMute)
{
    struct Case
    {
        bool audible, a, b, c;
        float expected[3];
    };
    const Case cases[] = {
        { true, false, false, false, { 0, 0, 0 } },
        { true, false, true, false, { 0, 1, 0 } },
        { true, true, false, true, { 1, 0, 1 } },
        { false, false, false, false, { 1, 1, 1 } },
        { false, true, false, true, { 1, 1, 1 } },
    };
    // These are the parameters for monitors A, B and C, in the same order as the buttons.
    const int parameters[] = { KestleGainProcessor::isMuteOnIndex, KestleGainProcessor::isMute2OnIndex, KestleGainProcessor::isMute3OnIndex };

    auto strip = makeStrip (eTrackTypeInput);
    for (const auto& c : cases)
    {
        // Through the one-button operations and through the re-application of all mutes.
        for (int route = 0; route < 2; ++route)
        {
            strip->setOutputMuteState (c.audible);
            strip->setMonitorAState (c.a);
            strip->setMonitorBState (c.b);
            strip->setMonitorCState (c.c);
            if (route == 0)
            {
                // false means the update applies the button as it stands, without toggling it
                // first.
                strip->updateMonitorA (false);
                strip->updateMonitorB (false);
                strip->updateMonitorC (false);
            }
            else
            {
                // The second route must give the same parameters as the three single updates.
                strip->updateAllMutes();
            }
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ (parameter (*strip, parameters[i]), c.expected[i]) << "route " << route << " parameter " << parameters[i];
        }
    }

    // A toggling update inverts its button first.
    strip->setOutputMuteState (true);
    strip->setMonitorAState (false);
    strip->setMonitorCState (false);
    // Button A was off, so the toggling update turns it on, and that mutes monitor A (its
    // parameter becomes 1).
    strip->updateMonitorA (true);
    EXPECT_TRUE (strip->getMonitorAState());
    EXPECT_EQ (parameter (*strip, KestleGainProcessor::isMuteOnIndex), 1.0f);
    strip->updateMonitorC (true);
    EXPECT_TRUE (strip->getMonitorCState());
}

// Entries that share the last number are paired: input channel 0 with output channel 6, and input
// channel 1 with output channel 7.
TEST_F (TrackBase, StripMuteAddsAndRemovesThePanelsPairingConnections)
{
    auto strip = makeStrip (eTrackTypeInput);
    using paneltest::entry;
    using paneltest::link;

    // Channels 0 and 1 of the input are paired with two output channels; an unpaired pair and an
    // unused entry are left alone.
    strip->pluginPanel->inputNodes = { entry (inputId(), 0, true, 0), entry (inputId(), 1, true, 1), entry (inputId(), 4) };
    strip->pluginPanel->outputNodes = { entry (outputId(), 6, true, 0), entry (outputId(), 7, true, 1), entry (outputId(), 8),
                                        entry (0, 9, true, 0) };
    // Keeps only the connections that go from the panel's input node to its output node. Elements
    // 0 and 2 of each link are the source node and the destination node.
    auto direct = [&]
    {
        std::vector<paneltest::Link> found;
        for (const auto& l : paneltest::links (graph().getConnections()))
            if (std::get<0> (l) == inputId() && std::get<2> (l) == outputId())
                found.push_back (l);
        return found;
    };
    // When the strip is audible, the paired channels are connected straight through. When it is
    // muted, those connections are removed.
    strip->setOutputMuteState (true);
    strip->updateAllMutes();
    EXPECT_EQ (direct(), (std::vector<paneltest::Link> { link (inputId(), 0, outputId(), 6), link (inputId(), 1, outputId(), 7) }));

    strip->setOutputMuteState (false);
    strip->updateAllMutes();
    EXPECT_TRUE (direct().empty());

    strip->setOutputMuteState (true);
    strip->updateAllMutes();
    // Making the strip audible again restores exactly the two links, without duplicates.
    EXPECT_EQ (direct().size(), 2u);

    // Without a panel nothing happens.
    strip->pluginPanel.reset();
    // There are no checks after this: it only has to run without a panel.
    strip->updateAllMutes();
}

// From the cases below: a step long after the previous one moves a send by 0.5 dB. One 300 ms
// later moves it 5 dB up or √10 dB (about 3.16) down. A step of the other send counts as the
// previous step.
TEST_F (TrackBase, TimedStepsShareOneClock)
{
    // The steps read fakeNow through this clock. Times are in milliseconds, so a gap of 1500 is
    // the "more than a second" below.
    Track::stepClock = fakeClock;

    enum Op { s1Up, s1Down, s2Down, panRight, panLeft };
    struct Step
    {
        Op op;
        juce::int64 at;
        double expected;
    };
    struct Sequence
    {
        const char* name;
        std::vector<Step> steps;
    };
    const double fastDown = std::sqrt (10.0);
    const Sequence sequences[] = {
        { "slow then fast up", { { s1Up, 100000, -19.5 }, { s1Up, 100300, -14.5 } } },
        { "slow then fast down", { { s1Down, 100000, -20.5 }, { s1Down, 100300, -20.5 - fastDown } } },
        { "a step of the other send makes the next one fast", { { s1Up, 100000, -19.5 }, { s2Down, 100900, -20.0 - fastDown } } },
        { "pan right after a send step", { { s1Up, 100000, -19.5 }, { panRight, 100200, 0.15 } } },
        { "pan left after more than a second", { { panRight, 100000, 0.5 }, { panLeft, 101500, 0.0 } } },
        { "fast pan left", { { panRight, 100000, 0.5 }, { panLeft, 100100, 0.43 } } },
    };

    for (const auto& sequence : sequences)
    {
        // A new strip for each sequence, so no step time carries over from the previous sequence.
        auto strip = makeStrip (eTrackTypeApplication);
        strip->setStreamVolumesLink (false);
        strip->stream1Volume.setValue (-20.0, juce::dontSendNotification);
        strip->stream2Volume.setValue (-20.0, juce::dontSendNotification);
        for (const auto& step : sequence.steps)
        {
            // The time must be set before each call, because the step reads the clock when it
            // runs.
            fakeNow = step.at;
            double value = 0.0;
            switch (step.op)
            {
                case s1Up: strip->updateStream1VolumeDiscrete (true); value = strip->stream1Volume.getValue(); break;
                case s1Down: strip->updateStream1VolumeDiscrete (false); value = strip->stream1Volume.getValue(); break;
                case s2Down: strip->updateStream2VolumeDiscrete (false); value = strip->stream2Volume.getValue(); break;
                case panRight: strip->updatePanDiscrete (true); value = strip->trackPan.getValue(); break;
                case panLeft: strip->updatePanDiscrete (false); value = strip->trackPan.getValue(); break;
            }
            EXPECT_NEAR (value, step.expected, 1e-5) << sequence.name << " at " << step.at;
            // Sends and pan all write this one field, which decides how large the next step is.
            EXPECT_EQ (strip->lastDiscreteStepTime, step.at);
        }
    }

    // The main fader's step goes to the strip kind; a linear fader at 0 starts from -64 dB.
    auto strip = makeStrip (eTrackTypeApplication);
    // TestStrip records main fader updates instead of moving the slider, so the fader stays at
    // -10. The second step is therefore -10 - √10, taken 400 ms after the first.
    strip->outputVolume.setValue (-10.0, juce::dontSendNotification);
    fakeNow = 200000;
    strip->updateOutputVolumeDiscrete (true, true);
    fakeNow = 200400;
    strip->updateOutputVolumeDiscrete (false, false);
    // As a linear 0 to 1 fader at 0, the step starts from -64 dB, rises to -63.75 dB, and is
    // recorded as the linear gain of that.
    strip->outputVolume.setRange (0.0, 1.0);
    strip->outputVolume.setValue (0.0, juce::dontSendNotification);
    fakeNow = 300000;
    strip->updateOutputVolumeDiscrete (true, false);
    ASSERT_EQ (strip->outputVolumeValues.size(), 3u);
    EXPECT_NEAR (strip->outputVolumeValues[0], -9.5, 1e-5);
    EXPECT_NEAR (strip->outputVolumeValues[1], -10.0 - fastDown, 1e-5);
    EXPECT_NEAR (strip->outputVolumeValues[2], std::pow (10.0, -63.75 / 20.0), 1e-7);
    // The flag passed with the last call is the one recorded.
    EXPECT_FALSE (strip->lastOutputFlag);
}

// A strip's recorder files use its index plus one: index 2 arms "application 3", and index 5 arms
// "application 6".
TEST_F (TrackBase, RecordArmReachesTheRecordersFilesOfTheStripsEndpoint)
{
    auto strip = makeStrip (eTrackTypeApplication, 2);
    auto& table = mixer->audioRecorderComponent->fileTable;
    auto& dry = table.at ("Pravel dry application 3"); // the strip's files, before and after plug-ins
    auto& wet = table.at ("Pravel wet application 3");
    auto& next = table.at ("Pravel dry application 4");
    // Disarms the files first, so only this test's calls can have armed them.
    for (auto* file : { &dry, &wet, &next })
        file->armed = false;

    strip->setRecordArm (true, false);
    // The recorder's files change only when updateRecordArm runs, not when the button is set.
    strip->updateRecordArm();
    EXPECT_TRUE (dry.armed && wet.armed);
    EXPECT_FALSE (next.armed);

    strip->setRecordArm (false, true);
    // The button already reads off before the update pushes that state to the files.
    EXPECT_FALSE (strip->getRecordArm());
    strip->updateRecordArm();
    EXPECT_FALSE (dry.armed || wet.armed);

    // Another strip's arm reaches only its own files.
    auto other = makeStrip (eTrackTypeApplication, 5);
    // This file is disarmed first, so arming it can only come from the other strip.
    table.at ("Pravel wet application 6").armed = false;
    other->setRecordArm (true, false);
    other->updateRecordArm();
    EXPECT_FALSE (dry.armed || wet.armed || next.armed);
    EXPECT_TRUE (table.at ("Pravel wet application 6").armed);
}

TEST_F (TrackBase, PeakMetersTakeThePanelsGainMeters)
{
    auto sampler = makeStrip (eTrackTypeSampler);
    // The second call must not add a second meter, which the size check of 1 proves.
    for (int round = 0; round < 2; ++round)
        sampler->setMetersProcessorManager();
    EXPECT_EQ (parameter (*sampler, KestleGainProcessor::isMeterOnIndex), 1.0f);
    auto& kestle = kestleOf (*sampler);
    ASSERT_EQ (sampler->meterL->kestleMeters.size(), 1u);
    // The strip's meters read the gain processor's own meter objects, not copies of their values.
    EXPECT_EQ (sampler->meterL->kestleMeters[0].get(), kestle.levelMeterLeft.get());
    EXPECT_EQ (sampler->meterR->kestleMeters[0].get(), kestle.levelMeterRight.get());
    EXPECT_TRUE (sampler->meterL->channelEnabled[0]);

    // A signal on the gain meter shows on the strip's meter (a meter reads only while it is on screen).
    sampler->setBounds (0, 0, 100, 500);
    // The strip is put on screen because the meter only reads while it is shown.
    sampler->addToDesktop (0);
    sampler->setVisible (true);
    kestle.levelMeterLeft->peak = 0.5f;
    // The timer callback is called directly so that the reading happens now. A peak of 0.5 shows
    // as 20·log10(0.5), about -6.02 dB.
    sampler->meterL->timerWakeup();
    EXPECT_NEAR (sampler->meterL->getShownLevel(), 20.0f * std::log10 (0.5f), 0.01f);

    // A click on one meter of a pair also clears the other.
    kestle.levelMeterRight->peak = 0.25f;
    kestle.levelMeterRight->peakHold = 0.25f;
    sampler->meterR->timerWakeup();
    EXPECT_GT (sampler->meterR->getShownLevel(), -64.0f);
    EXPECT_EQ (sampler->meterR->getPeakValue(), 0.25f);
    // The strip sets onReset on the meter, and a reset from the left meter also clears the right
    // meter's held peak.
    ASSERT_TRUE (sampler->meterL->onReset);
    sampler->meterL->onReset();
    EXPECT_EQ (sampler->meterR->getPeakValue(), 0.0f);
    sampler->removeFromDesktop();

    auto application = makeStrip (eTrackTypeApplication);
    application->setMetersProcessorManager();
    EXPECT_EQ (parameter (*application, KestleGainProcessor::isMeterOnIndex), 1.0f);
    // The application strip turns its meter on, but it takes no gain meters from the panel.
    EXPECT_TRUE (application->meterL->kestleMeters.empty());
    EXPECT_EQ (application->meterL->levelColour, juce::Colour (0xff68cd57));

    auto monitor = makeStrip (eTrackTypeMonitor);
    // The parameter is forced on first, so reading 0 shows that a monitor strip's meter setup
    // turns it off.
    kestleOf (*monitor).getParameters()[KestleGainProcessor::isMeterOnIndex]->setValue (1.0f);
    monitor->setMetersProcessorManager();
    EXPECT_EQ (parameter (*monitor, KestleGainProcessor::isMeterOnIndex), 0.0f);
}

TEST_F (TrackBase, MeterMenuSwitchesReadoutsBarsColoursAndTickMarks)
{
    struct Case
    {
        int id;
        int readout, peakL, peakR, barL, barR;
        int scaleMode;
        const char* tooltip;
    };
    // Ids 8, 11 and 13 put every view on the same kind, with the bars on kind 0 and the loudness
    // scale (mode 1). Ids 14, 15 and 20 give each side its own peak and bar kinds, with scale mode
    // 2.
    const Case cases[] = {
        { 8, 8, 8, 8, 0, 0, 1, "Short Term" },
        { 11, 11, 11, 11, 0, 0, 1, "Momentrary" },
        { 13, 13, 13, 13, 0, 0, 1, "Range" },
        { 14, 14, 29, 30, 4, 5, 2, "True Peak" },
        { 15, 15, 31, 32, 4, 5, 2, "Momentary Peak" },
        { 20, 20, 27, 28, 24, 25, 2, "Peak" },
    };

    for (const bool dark : { false, true })
    {
        // Dark mode is set before the strip is made, so the strip picks up that scheme when it is
        // built.
        setDarkMode (dark);
        auto strip = makeStrip (eTrackTypeMonitor);
        pravel::test::runMessageLoopFor (20);
        for (const auto& c : cases)
        {
            // A sync notification runs the drop-down's handler before the checks below read the
            // views.
            strip->meterDropDown.setSelectedId (c.id, juce::sendNotificationSync);
            EXPECT_EQ ((int) strip->lufsMeterTextComponent->meterKind, c.readout) << c.id;
            EXPECT_EQ ((int) strip->lufsMeterPeakComponentL->meterKind, c.peakL) << c.id;
            EXPECT_EQ ((int) strip->lufsMeterPeakComponentR->meterKind, c.peakR) << c.id;
            EXPECT_EQ ((int) strip->lufsMeterL->meterKind, c.barL) << c.id;
            EXPECT_EQ ((int) strip->lufsMeterR->meterKind, c.barR) << c.id;
            EXPECT_EQ (strip->lufsMeterTickMarksComponent->scaleMode, c.scaleMode) << c.id;
            EXPECT_EQ (strip->meterKindButton.getTooltip(), c.tooltip);

            const auto loudness = c.scaleMode == 1;
            const auto& bar = *strip->lufsMeterL;
            EXPECT_FALSE (bar.drawBackground || bar.useZoneColours);
            const juce::Colour background = dark ? juce::Colour (loudness ? 0xff1c1d1f : 0xff383501) : juce::Colour (0xffdce0e0);
            const juce::Colour top = loudness ? (dark ? juce::Colours::white : juce::Colours::darkgrey)
                                              : juce::Colour (dark ? 0xfffba706 : 0xff68cd57);
            EXPECT_EQ (bar.currentBackground, background) << c.id << (dark ? " dark" : " light");
            EXPECT_EQ (bar.currentBar[0], top) << c.id;
            if (! loudness)
            {
                // For peak kinds, the second bar colour is the top colour with alpha 0x99.
                EXPECT_EQ (bar.currentBar[1], juce::Colour (dark ? 0x99fba706 : 0x9968cd57));
            }
        }

        // The window item opens the window and leaves the views as they were.
        strip->lufsMeterL->setVisible (false);
        const auto updates = strip->meterIsOnUpdates;
        // Item 1000 opens the loudness window once, through the counted override, and updates the
        // meter state once.
        strip->meterDropDown.setSelectedId (1000, juce::sendNotificationSync);
        EXPECT_EQ (strip->windowOpenings, 1);
        EXPECT_FALSE (strip->lufsMeterL->isVisible());
        EXPECT_EQ (strip->meterIsOnUpdates, updates + 1);
        // Choosing a meter kind again makes the bar visible.
        strip->meterDropDown.setSelectedId (14, juce::sendNotificationSync);
        EXPECT_TRUE (strip->lufsMeterL->isVisible());
    }

    // Strips without loudness views ignore the menu.
    auto application = makeStrip (eTrackTypeApplication);
    // The application strip has no loudness views, so neither counter moves.
    application->meterDropDown.setSelectedId (1000, juce::sendNotificationSync);
    EXPECT_EQ (application->windowOpenings, 0);
    EXPECT_EQ (application->meterIsOnUpdates, 0);
}

TEST_F (TrackBase, RightButtonPressOnAControlStartsLearn)
{
    auto strip = makeStrip (eTrackTypeApplication, 1);
    // The modifiers are global, so they are saved here and restored at the end.
    const auto saved = juce::ModifierKeys::currentModifiers;

    juce::Button* buttons[] = { &strip->streamVolumesLink, &strip->globalMute, &strip->muteMonitorA, &strip->muteMonitorC, &strip->recordArm };
    for (auto* button : buttons)
    {
        // Reset to -1 each time, so a value left over from the previous button cannot pass the
        // check.
        mixer->midiLearnCommandId = -1;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
        const auto before = button->getToggleState();
        // Posted before the press, because a right press opens the learn popup and does not return
        // until its loop ends.
        dismissLearnPopupOnceShown();
        // Setting the down state stands for a mouse press, so the strip's press handling runs with
        // the right-button modifier.
        button->setState (juce::Button::buttonDown);
        EXPECT_EQ (mixer->midiLearnCommandId, Commands::getCommandIdFromComponentId (button->getComponentID())) << button->getComponentID();
        EXPECT_NE (mixer->midiLearnCommandId, -1);
        button->setState (juce::Button::buttonNormal);
        // A press that starts learning leaves the toggle as it was.
        EXPECT_EQ (button->getToggleState(), before);

        // The left button does not learn.
        mixer->midiLearnCommandId = -1;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        button->setState (juce::Button::buttonDown);
        button->setState (juce::Button::buttonNormal);
        EXPECT_EQ (mixer->midiLearnCommandId, -1);
    }

    // The pan fader learns on a right-button drag start, a decibel fader on a right click.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    dismissLearnPopupOnceShown();
    strip->trackPan.onDragStart();
    // Strip index 1 gives the letter "B" in the control ids.
    EXPECT_EQ (mixer->midiLearnCommandId, Commands::getCommandIdFromComponentId ("applicationB_Pan"));

    const auto value = strip->stream1Volume.getValue();
    const auto now = juce::Time::getCurrentTime();
    // The event carries the right-button modifiers and targets the send fader itself.
    juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, juce::ModifierKeys::currentModifiers,
                            0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &strip->stream1Volume, &strip->stream1Volume, now, { 5.0f, 5.0f }, now, 1, false);
    dismissLearnPopupOnceShown();
    strip->stream1Volume.mouseDown (click);
    EXPECT_EQ (mixer->midiLearnCommandId, Commands::getCommandIdFromComponentId ("applicationB_StreamAVolume"));
    // A right click starts learning but does not move the fader.
    EXPECT_EQ (strip->stream1Volume.getValue(), value);

    juce::ModifierKeys::currentModifiers = saved;
}

// A hover label's timer outlives a strip whose window closed while the message loop ran on.
TEST_F (TrackBase, HoverLabelsHideLaterAndATimerWhoseStripIsGoneDoesNothing)
{
    auto strip = makeStrip (eTrackTypeApplication);
    // Entering either send fader shows the labels of both sends.
    strip->stream1Volume.onMouseEnter();
    EXPECT_TRUE (strip->stream1VolumeLabel.isVisible() && strip->stream2VolumeLabel.isVisible());
    strip->outputVolume.onMouseEnter();
    EXPECT_TRUE (strip->outputVolumeLabel.isVisible());

    // Taken before the exit, so the elapsed check below covers the whole wait.
    const auto exitedAt = juce::Time::getMillisecondCounter();
    strip->stream1Volume.onMouseExit();
    strip->outputVolume.onMouseExit();
    EXPECT_TRUE (strip->stream1VolumeLabel.isVisible());
    pravel::test::runMessageLoopFor (200);
    // A loaded machine may run the loop well past the 500 ms hide: only then may the label be gone.
    if (juce::Time::getMillisecondCounter() - exitedAt < 450)
    {
        EXPECT_TRUE (strip->stream1VolumeLabel.isVisible());
    }
    // Each fader has its own hide timer: wait for both.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil (
        [&] { return ! strip->stream2VolumeLabel.isVisible() && ! strip->outputVolumeLabel.isVisible(); }, 2000));
    EXPECT_FALSE (strip->stream1VolumeLabel.isVisible());
    EXPECT_FALSE (strip->outputVolumeLabel.isVisible());

    // Each exit starts a fresh hide timer. The strip is then deleted, and the 700 ms loop lets
    // those timers fire with no strip left behind them.
    for (auto* fader : { &strip->stream2Volume, &strip->outputVolume })
        fader->onMouseExit();
    strip.reset();
    pravel::test::runMessageLoopFor (700);
}

// Mouse moves go through the strip's window as the system's would.
TEST_F (TrackBase, SendLabelsStayWhileTheMouseMovesToTheOtherSendFader)
{
    auto strip = makeStrip (eTrackTypeApplication);
    strip->addToDesktop (0);
    strip->setVisible (true);
    // The window exists only after addToDesktop.
    auto* peer = strip->getPeer();
    ASSERT_NE (peer, nullptr);
    // Sends a plain mouse move to the centre of the target's bounds, through the window as a real
    // move would arrive.
    auto move = [&] (juce::Component& target)
    {
        const auto centre = target.getBounds().getCentre().toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys(), 0.0f, 0.0f,
                                juce::Time::getMillisecondCounter());
    };

    move (strip->stream1Volume);
    EXPECT_TRUE (strip->stream1VolumeLabel.isVisible() && strip->stream2VolumeLabel.isVisible());
    move (strip->stream2Volume);
    // 700 ms is past the 500 ms hide, so the labels staying up shows that moving to the other send
    // does not start their hide.
    pravel::test::runMessageLoopFor (700);
    EXPECT_TRUE (strip->stream1VolumeLabel.isVisible() && strip->stream2VolumeLabel.isVisible());

    // Leaving both send faders hides both labels within 2000 ms.
    move (strip->trackNameLabel);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! strip->stream1VolumeLabel.isVisible(); }, 2000));
    EXPECT_FALSE (strip->stream2VolumeLabel.isVisible());
    strip->removeFromDesktop();
}

TEST_F (TrackBase, SelectedOutputDeviceAndTooltip)
{
    auto strip = makeStrip (eTrackTypeMonitor);
    // The device maps are keyed by uid, and the drop-down label holds the device's name.
    mixer->deviceSettingsPanel->inputDevices["in-uid"].name = "Interface";
    mixer->deviceSettingsPanel->outputDevices["out-uid"].name = "Speakers";
    strip->sourceChannels = ChannelsAssignment { 4, 5 };

    // The name in the label is looked up among output and input devices. An unknown name leaves
    // the passed uid "kept" unchanged.
    const std::pair<const char*, const char*> cases[] = { { "Speakers", "out-uid" }, { "Interface", "in-uid" }, { "Gone", "kept" } };
    for (const auto& [name, uid] : cases)
    {
        strip->mainDropDownLabel.setText (name, juce::dontSendNotification);
        juce::String found ("kept");
        ChannelsAssignment channels;
        strip->getSelectedOutputDevice (found, channels);
        EXPECT_EQ (found, uid);
        // The channels come from sourceChannels every time, even when no device is found.
        EXPECT_EQ (channels, strip->sourceChannels);
    }

    strip->setOutputDropDownTooltip ("Speakers: 5 + 6");
    EXPECT_EQ (strip->mainDropDown.getTooltip(), "Speakers: 5 + 6");
    // The tooltip text also goes into the details label.
    EXPECT_EQ (strip->deviceDetailsLabel.getText(), "Speakers: 5 + 6");

    // Sets the fader and the panel's pan parameter together.
    strip->updatePanVolume (0.5);
    EXPECT_DOUBLE_EQ (strip->trackPan.getValue(), 0.5);
    // Half right is 50 in the parameter's -100 to 100 range.
    EXPECT_NEAR (parameter (*strip, KestleGainProcessor::panIndex), 0.75f, 0.01f);
}

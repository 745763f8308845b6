/*
 * Exercises the level meter view against a processor fed through the MeterRig harness. A view is
 * made for one meter kind, attached with setProcessor and laid out on a Stage; each timerWakeup
 * then polls the processor and updates shownLength, the readout text, latches and colours, while
 * renderOf paints it for pixel checks. Audio is fed, the rig drained so the measurement is
 * complete, and only then is the view polled, an order kept throughout. Further tests cover
 * requested modes, text formatting, platform selection, geometry, palettes and a processor
 * destroyed under the view.
 */
#include "LoudnessViewSupport.h"

#include <gtest/gtest.h>

using namespace loudnesstest;
using pravel::test::runMessageLoopFor;
using pravel::test::runMessageLoopUntil;

namespace
{
// Feeds n frames of a constant on both channels and waits until they are measured.
void feedConstant (MeterRig& rig, int frames, float value)
{
    // Blocks of 512 frames; the generator ignores channel and frame index, so both channels carry
    // the same constant.
    rig.feed (frames, 512, [value] (int, int64_t) { return value; });
    // The ASSERT records a fatal failure and returns from this helper only; the calling test
    // continues with its own checks.
    ASSERT_TRUE (rig.drain());
}

TEST (LufsMeterViewModes, FollowKindAndSwitches)
{
    struct Row
    {
        View::levelMeterKind kind;
        bool loudness, peak;
        int mode;
    };
    // Each row gives the mode a view must request for its kind under the loudness and peak
    // switches, e.g. a momentary bar asks 0 with loudness off and 63 with it on, and a true-peak
    // bar asks 49 or 32 by the peak switch alone.
    const Row rows[] = {
        { View::peakLeftBar, false, true, 17 },      { View::truePeakBar, false, true, 49 },
        { View::truePeakBar, false, false, 32 },     { View::momentaryBar, false, false, 0 },
        { View::momentaryBar, true, false, 63 },     { View::platformSelector, true, true, 63 },
        { View::truePeakText, false, false, 49 },    { View::momentaryTruePeakText, false, true, 49 },
        { View::shortTermText, false, true, 17 },    { View::loudnessSection, false, false, 0 },
        { View::integratedBar, false, true, 17 },
    };
    LufsApplication::LUFSProcessor processor;
    for (const auto& row : rows)
    {
        auto view = makeView (row.kind);
        view->setProcessor (&processor);
        // The switches change after attaching, so the view must read them when asked, not when
        // attached.
        processor.lufsMeterIsOn = row.loudness;
        processor.peakMeterIsOn = row.peak;
        EXPECT_EQ (view->getRequiredMeterMode(), row.mode) << "kind " << row.kind << " L" << row.loudness << " P" << row.peak;
    }
}

TEST (LufsMeterViewPoll, AFallingBarEasesDownAndARisingBarJumps)
{
    // 48 kHz, 512-frame blocks, two channels, measurement mode 63.
    MeterRig rig (48000.0, 512, 2, 63);
    Stage stage;
    auto bar = makeView (View::peakBar, View::horizontal);
    bar->setProcessor (rig.processor.get());
    stage.show (*bar, { 0, 0, 103, 20 }); // 100 pixels of axis and a 3-pixel clip marker

    // A full-scale constant fills the whole 100-pixel axis on the first poll.
    feedConstant (rig, 512, 1.0f);
    bar->timerWakeup();
    EXPECT_EQ (bar->shownLength, 100);

    // After silence each poll shortens the bar instead of emptying it: each expected length is the
    // previous times 0.75 rounded down, e.g. 100 → 75, 42 → 31.5 → 31, 1 → 0.75 → 0, empty on the
    // 14th poll.
    feedConstant (rig, 512, 0.0f);
    std::vector<int> lengths;
    for (int i = 0; i < 14; ++i)
    {
        bar->timerWakeup();
        lengths.push_back (bar->shownLength);
    }
    EXPECT_EQ (lengths, (std::vector<int> { 75, 56, 42, 31, 23, 17, 12, 9, 6, 4, 3, 2, 1, 0 }));

    // A rise shows in full on a single poll, with no easing upward.
    feedConstant (rig, 512, 1.0f);
    bar->timerWakeup();
    EXPECT_EQ (bar->shownLength, 100);
}

TEST (LufsMeterViewReadouts, TextOfAReading)
{
    struct Row
    {
        double value;
        const char* text;
        const char* peakText;
    };
    // Plain readouts round to one decimal, so -63.996 shows -64.0; as peaks, -64.0, -63.996 and
    // minus infinity all read -inf, while -23.456 and -1.26 round alike in both forms.
    const Row rows[] = {
        { -23.456, "-23.5", "-23.5" }, { -64.0, "-64.0", "-inf" }, { -63.996, "-64.0", "-inf" },
        { -std::numeric_limits<double>::infinity(), "-inf", "-inf" }, { 0.0, "0.0", "0.0" }, { -1.26, "-1.3", "-1.3" },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (View::readoutText (row.value), row.text) << row.value;
        EXPECT_EQ (View::peakReadoutText (row.value), row.peakText) << row.value;
    }
}

TEST (LufsMeterViewReadouts, ShowTheirReadingPerKind)
{
    MeterRig rig (48000.0, 512, 2, 63);
    // Resetting before the tone makes every loudness value come from the -20 dB sine alone.
    rig.processor->lufsMeterIsOn = true;
    rig.processor->resetEBUR128();
    rig.feedSine (-20.0, 4.0);
    ASSERT_TRUE (rig.drain());

    Stage stage;
    struct Row
    {
        View::levelMeterKind kind;
        double expected;
    };
    // A steady tone has no loudness range, hence 0.0; every other kind expects -20 within the 0.15
    // tolerance below.
    const Row rows[] = { { View::shortTermText, -20.0 }, { View::integratedText, -20.0 }, { View::momentaryText, -20.0 },
                         { View::loudnessRangeText, 0.0 }, { View::truePeakText, -20.0 }, { View::peakText, -20.0 },
                         { View::peakLeftText, -20.0 }, { View::momentaryMaxText, -20.0 } };
    std::vector<std::unique_ptr<View>> views;
    for (const auto& row : rows)
    {
        auto& view = views.emplace_back (makeView (row.kind));
        view->setProcessor (rig.processor.get());
        stage.show (*view, { 0, 0, 55, 25 });
    }
    // Attaching rebuilt the measurement with the views' modes: measure once more.
    rig.feedSine (-20.0, 4.0);
    ASSERT_TRUE (rig.drain());
    for (size_t i = 0; i < views.size(); ++i)
    {
        views[i]->timerWakeup();
        // The reading is parsed back from the readout button's text, so the text must be a plain
        // number.
        EXPECT_NEAR (views[i]->readout.getButtonText().getDoubleValue(), rows[i].expected, 0.15) << "kind " << rows[i].kind;
    }

    // Readings that fail: no value reads "-inf", a failed range "0.0".
    LufsApplication::LUFSProcessor unprepared;
    // Never prepared or fed, this processor gives each view a failed reading.
    unprepared.lufsMeterIsOn = true;
    auto range = makeView (View::loudnessRangeText), integrated = makeView (View::integratedText);
    for (auto* view : { range.get(), integrated.get() })
    {
        view->setProcessor (&unprepared);
        stage.show (*view, { 0, 0, 55, 25 });
        view->timerWakeup();
    }
    EXPECT_EQ (range->readout.getButtonText(), "0.0");
    EXPECT_EQ (integrated->readout.getButtonText(), "-inf");
    range->setProcessor (nullptr);
}

TEST (LufsMeterViewReadouts, TheReferenceToneReadsItsHistogramBin)
{
    // The measurement keeps integrated loudness in 0.1 LU bins: the -23 LUFS tone of the first
    // reference case shows as -22.9.
    MeterRig rig (48000.0, 512, 2, 63);
    rig.processor->lufsMeterIsOn = true;
    Stage stage;
    auto view = makeView (View::integratedText);
    view->setProcessor (rig.processor.get());
    stage.show (*view, { 0, 0, 55, 25 });
    rig.feedSine (-23.0, 20.0);
    ASSERT_TRUE (rig.drain());
    view->timerWakeup();
    EXPECT_EQ (view->readout.getButtonText(), "-22.9");
}

TEST (LufsMeterViewReadouts, AWarningLatchesUntilAReset)
{
    MeterRig rig (48000.0, 512, 2, 63);
    rig.processor->lufsMeterIsOn = true;
    Stage stage;
    auto view = makeView (View::integratedText);
    view->setProcessor (rig.processor.get());
    // Light palette chosen before showing; once shown, the view must already hold the -14
    // integrated ceiling.
    view->darkModeInternalChanged (false);
    stage.show (*view, { 0, 0, 55, 25 });
    ASSERT_EQ (view->maxIntegrated, -14.0f);

    // A -10 dB sine is louder than the -14 ceiling, so the integrated reading latches and its text
    // takes the warning colour.
    rig.feedSine (-10.0, 2.0);
    ASSERT_TRUE (rig.drain());
    view->timerWakeup();
    EXPECT_TRUE (view->integratedLatched);
    EXPECT_EQ (view->readout.findColour (juce::TextButton::textColourOffId), view->warningTextColour);

    rig.feedSine (-60.0, 2.0);
    ASSERT_TRUE (rig.drain());
    view->timerWakeup();
    EXPECT_TRUE (view->integratedLatched) << "a latch holds when the loudness falls again";

    // The reset clears the latch, restores the normal text colour and shows -inf without any poll.
    view->resetPeakMeter (false);
    EXPECT_FALSE (view->integratedLatched);
    EXPECT_EQ (view->readout.findColour (juce::TextButton::textColourOffId), view->readoutTextColour);
    EXPECT_EQ (view->readout.getButtonText(), "-inf");
}

TEST (LufsMeterViewReadouts, SwitchingKindKeepsOrRestoresColoursByLatch)
{
    auto view = makeView (View::shortTermMaxText);
    view->darkModeInternalChanged (false);
    // Only the short-term-max latch is set; every other kind's latch stays clear.
    view->shortTermMaxLatched = true;

    // On the short-term readout that latch shows as the button colour, with the text in the normal
    // readout colour.
    view->setMeterKind (View::shortTermText);
    EXPECT_EQ (view->readout.findColour (juce::TextButton::buttonColourId), view->warningTextColour);
    EXPECT_EQ (view->readout.findColour (juce::TextButton::textColourOffId), view->readoutTextColour);

    // Back on its own kind the button colour is normal again, yet the latch survives both
    // switches.
    view->setMeterKind (View::shortTermMaxText);
    EXPECT_EQ (view->readout.findColour (juce::TextButton::buttonColourId), view->readoutColour);
    EXPECT_TRUE (view->shortTermMaxLatched);

    view->setMeterKind (View::integratedText); // its own latch is clear: normal colours
    EXPECT_EQ (view->readout.findColour (juce::TextButton::buttonColourId), view->readoutColour);
    EXPECT_TRUE (view->readout.isVisible());
}

TEST (LufsMeterViewPlatform, SelectorListsTheTargetsInDisplayOrder)
{
    auto view = makeView (View::platformSelector);
    // Items are in name order except the last entry, so list position and item id differ; the id
    // is what ends up in the processor's platform parameter.
    const std::vector<std::pair<std::string, int>> expected {
        { "AES Streaming", 8 }, { "Amazon Alexa", 12 }, { "Amazon Music", 11 }, { "Apple Music", 4 }, { "Apple Podcast", 10 },
        { "Deezer", 13 }, { "Disney", 16 }, { "EBUR128", 5 }, { "EBUR128 S1 (Advertising)", 6 }, { "HBO", 14 }, { "Netflix", 7 },
        { "Sony", 15 }, { "Spotify", 1 }, { "Spotify Loud", 9 }, { "Tidal", 3 }, { "YouTube", 2 }, { "ATSC A/85", 17 },
    };
    std::vector<std::pair<std::string, int>> items;
    for (int i = 0; i < view->platformBox.getNumItems(); ++i)
        items.emplace_back (view->platformBox.getItemText (i).toStdString(), view->platformBox.getItemId (i));
    EXPECT_EQ (items, expected);
}

TEST (LufsMeterViewPlatform, ChoosingAPlatformSetsTheProcessorAndTheTargets)
{
    LufsApplication::LUFSProcessor processor;
    std::vector<float> targets, ceilings;
    // The two callbacks record every target and ceiling the section reports.
    auto section = makeView (View::loudnessSection, View::horizontal, View::stripView, [&] (float v) { targets.push_back (v); },
                             [&] (float v) { ceilings.push_back (v); });
    section->setProcessor (&processor);
    // The reports made while attaching are discarded so only the choice below is counted.
    runMessageLoopFor (20);
    targets.clear();
    ceilings.clear();

    // Notification is asynchronous: nothing reaches the processor until the message loop runs.
    section->platformBox.setSelectedId (17, juce::sendNotificationAsync);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! targets.empty(); }));
    EXPECT_EQ (processor.platformParameter->get(), 17);
    // Id 17 reports a -24 target and a -2 ceiling and writes -24 into the processor's integrated
    // maximum.
    EXPECT_EQ (targets.back(), -24.0f);
    EXPECT_EQ (ceilings.back(), -2.0f);
    EXPECT_EQ (section->platformNameLabel.getText(), "ATSC A/85"); // upper case inside a strip view
    EXPECT_EQ (processor.maxIntegratedParameter->get(), -24.0f);

    // A processor platform outside the table leaves the selector alone.
    for (float key : { 0.0f, -1.0f })
    {
        // Keys 0 and -1 have no table entry; after the change notice and a loop run the selection
        // must still be 17.
        processor.platformParameter->setValueNotifyingHost (processor.platformParameter->convertTo0to1 (key));
        section->lufsPlatformChanged();
        runMessageLoopFor (20);
        EXPECT_EQ (section->platformBox.getSelectedId(), 17) << key;
    }
    section->setProcessor (nullptr);
    EXPECT_TRUE (processor.listeners.isEmpty()) << "a view set to no processor leaves the old one";
}

TEST (LufsMeterViewPlatform, MissingTargetCallbacksAreSkipped)
{
    LufsApplication::LUFSProcessor processor;
    // Both target callbacks are null; updatePlatform must still set the parameter and the
    // section's ceiling, -27 for id 7.
    auto section = std::make_unique<View> (View::processorLevelMeter, View::loudnessSection, View::horizontal, View::windowView, nullptr, nullptr);
    section->setProcessor (&processor);
    section->platformBox.setSelectedId (7, juce::dontSendNotification);
    section->updatePlatform (false);
    EXPECT_EQ (processor.platformParameter->get(), 7);
    EXPECT_EQ (section->maxIntegrated, -27.0f);
}

TEST (LufsMeterViewGeometry, AVerticalPeakBarReservesItsClipMarker)
{
    auto bar = makeView (View::peakLeftBar);
    // On a 300-pixel vertical bar 3 pixels go to the clip marker, leaving 297; zone lines count
    // from the bottom with that margin removed, 300 − 266 = 34 and 300 − 183 = 117.
    bar->setBounds (0, 0, 20, 300);
    EXPECT_DOUBLE_EQ (bar->fullLength, 297.0);
    EXPECT_EQ (bar->highZonePos, 300 - (269 - 3));
    EXPECT_EQ (bar->lowZonePos, 300 - (186 - 3));
    EXPECT_EQ (bar->endMarginV, 3);
}

// The "-9" mark of a horizontal loudness scale stays off the target's label when they would meet.
TEST (LufsMeterViewPainting, HorizontalScaleDropsMinusNineNearTheTarget)
{
    for (int width : { 150, 400 })
    {
        auto scale = makeView (View::dBScale, View::horizontal, View::windowView);
        scale->darkModeInternalChanged (true);
        scale->setBounds (0, 0, width, 70);
        // Dark palette and no processor, so only the scale itself is painted.
        const auto image = renderOf (*scale);
        const int x = scale->tickPositions[5]; // -9
        bool marked = false;
        // The tick counts as drawn if any of the three columns around it on row 27 differs from
        // the background.
        for (int dx = -1; dx <= 1; ++dx)
            marked = marked || image.getPixelAt (x + dx, 27) != scale->currentBackground;
        // The mark must appear exactly when it sits more than 13 scale units right of the target;
        // only the 400-wide scale leaves that room.
        const bool clear = (double) (x - scale->targetPos) / scale->scale > 13.0;
        EXPECT_EQ (marked, clear) << "width " << width;
        EXPECT_EQ (clear, width == 400);
    }
}

TEST (LufsMeterViewPainting, ALoudnessBarBeyondItsTargetAndSwitchedOff)
{
    MeterRig rig (48000.0, 512, 2, 63);
    rig.processor->lufsMeterIsOn = true;
    Stage stage;
    auto bar = makeView (View::momentaryBar, View::horizontal);
    bar->setProcessor (rig.processor.get());
    bar->darkModeInternalChanged (true);
    stage.show (*bar, { 0, 0, 100, 20 });
    // A -1 dB sine lands past the target, so part of the bar lies beyond it.
    rig.feedSine (-1.0, 1.0);
    ASSERT_TRUE (rig.drain());
    bar->timerWakeup();
    ASSERT_GT (bar->barSpanX, bar->targetPos);

    auto image = renderOf (*bar);
    // Two pixels past the target the bar takes the colour given here, five pixels before it the
    // first bar colour.
    EXPECT_EQ (image.getPixelAt (bar->targetPos + 2, 10), juce::Colour (0xffe6a200));
    EXPECT_EQ (image.getPixelAt (bar->targetPos - 5, 10), bar->currentBar[0]);

    // No poll in between: painting alone must clear the span once loudness metering is off.
    rig.processor->lufsMeterIsOn = false;
    image = renderOf (*bar);
    EXPECT_EQ (image.getPixelAt (bar->targetPos + 2, 10), bar->currentBackground);
    EXPECT_EQ (bar->barSpanX, 0);
}

TEST (LufsMeterViewPainting, TheClipMarkerHoldsUntilAReset)
{
    MeterRig rig (48000.0, 512, 2, 63);
    Stage stage;
    auto bar = makeView (View::peakLeftBar);
    bar->setProcessor (rig.processor.get());
    stage.show (*bar, { 0, 0, 20, 200 });
    // Pixel (10, 1) lies in the 3-pixel clip-marker margin at the top of the vertical bar.
    const auto markerShows = [&] { return renderOf (*bar).getPixelAt (10, 1) == bar->clipColour; };

    feedConstant (rig, 512, 0.5f);
    bar->timerWakeup();
    EXPECT_FALSE (markerShows());

    feedConstant (rig, 512, 1.0f);
    // A full-scale block and then 0.1 s of silence: the held peak, not the current level, must
    // keep the marker lit.
    feedConstant (rig, 4800, 0.0f);
    bar->timerWakeup();
    EXPECT_TRUE (markerShows()) << "the held peak reached 0 dB";

    // After the reset a poll over silence leaves the marker dark.
    bar->resetPeakMeter (true);
    bar->timerWakeup();
    EXPECT_FALSE (markerShows());
}

TEST (LufsMeterViewPainting, BothPalettes)
{
    for (bool dark : { false, true })
    {
        auto bar = makeView (View::peakRightBar);
        // Index 0 is the light background, index 1 the dark; with no processor the mid-bar pixel
        // shows it.
        bar->backgroundColours = { juce::Colour (0xffdce0e0), juce::Colour (0xff1c1d1f) };
        bar->darkModeInternalChanged (dark);
        bar->setBounds (0, 0, 20, 100);
        EXPECT_EQ (renderOf (*bar).getPixelAt (10, 50), dark ? juce::Colour (0xff1c1d1f) : juce::Colour (0xffdce0e0));
        // The palette also chooses the row of barColours copied into currentBar.
        EXPECT_EQ (bar->currentBar[0], bar->barColours[dark ? 1 : 0][0]);
    }
}

TEST (LufsMeterViewFaults, AViewOfAGoneProcessorReadsNothingAndIgnoresClicks)
{
    auto rig = std::make_unique<MeterRig> (48000.0, 512, 2, 63);
    Stage stage;
    auto bar = makeView (View::peakBar, View::horizontal);
    bar->setProcessor (rig->processor.get());
    stage.show (*bar, { 0, 0, 103, 20 });
    feedConstant (*rig, 512, 1.0f);
    bar->timerWakeup();
    ASSERT_EQ (bar->shownLength, 100);

    // Destroying the rig's processor must detach the view by itself: both pointers are null
    // without any setProcessor call.
    rig.reset();
    EXPECT_EQ (bar->processor, nullptr);
    EXPECT_EQ (bar->levelMeter, nullptr);
    // Polling, clicking and resetting with no processor must all return; the poll empties the bar.
    bar->timerWakeup();
    EXPECT_EQ (bar->shownLength, 0);
    bar->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      bar.get(), bar.get(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    bar->resetPeakMeter (true);
}

TEST (LufsMeterViewFaults, AnEmptyVerticalBarIsDrawnEmptyAfterHidingOverSilence)
{
    MeterRig rig (48000.0, 512, 2, 63);
    Stage stage;
    auto bar = makeView (View::peakLeftBar);
    bar->setProcessor (rig.processor.get());
    stage.show (*bar, { 0, 0, 20, 200 });
    feedConstant (rig, 512, 0.5f);
    bar->timerWakeup();
    // Half scale puts the bar's top above the middle of the 200-pixel bar.
    ASSERT_LT (bar->barTopY, 100);

    bar->setVisible (false);
    bar->timerWakeup(); // hidden: the shown length goes
    feedConstant (rig, 512, 0.0f);
    // Silence arrives while hidden; after showing, the poll must put the top at 200, the bottom
    // edge, and leave the lower half unpainted.
    bar->setVisible (true);
    bar->timerWakeup();
    EXPECT_EQ (bar->barTopY, 200);
    EXPECT_NE (renderOf (*bar).getPixelAt (10, 150), bar->currentBar[1]);
}
} // namespace

namespace
{
// The views a monitor strip shows: scale, two bars, clip lamps, readout, and its loudness section.
TEST (LufsMeterViewScreenshots, StripColumnInLightAndDark)
{
    MeterRig rig (48000.0, 512, 2, 63);
    rig.processor->lufsMeterIsOn = true;
    for (bool dark : { false, true })
    {
        Stage stage (580, 440);
        // The stage background matches the palette so the screenshot reads as one panel.
        stage.background = juce::Colour (dark ? 0xff1c1d1f : 0xffdce0e0);
        struct Piece
        {
            View::levelMeterKind kind;
            juce::Rectangle<int> bounds;
        };
        const Piece pieces[] = { { View::dBScale, { 0, 40, 48, 300 } },      { View::peakLeftBar, { 50, 40, 12, 300 } },
                                 { View::peakRightBar, { 64, 40, 12, 300 } }, { View::peakLeftLamp, { 50, 22, 12, 12 } },
                                 { View::peakRightLamp, { 64, 22, 12, 12 } }, { View::peakText, { 20, 350, 55, 25 } } };
        std::vector<std::unique_ptr<View>> views;
        for (const auto& piece : pieces)
        {
            auto& view = views.emplace_back (makeView (piece.kind));
            // The scale draws over the stage, the bars paint their own background, and the lamps
            // show no -inf after a reset.
            if (piece.kind == View::dBScale)
                view->drawBackground = false;
            if (piece.kind == View::peakLeftBar || piece.kind == View::peakRightBar)
            {
                view->drawBackground = true;
                view->backgroundColours = { juce::Colour (0xffdce0e0), juce::Colour (0xff1c1d1f) };
            }
            if (piece.kind == View::peakLeftLamp || piece.kind == View::peakRightLamp)
                view->showInfOnReset = false;
            view->darkModeInternalChanged (dark);
            view->setProcessor (rig.processor.get());
            stage.show (*view, piece.bounds);
            // For the text readout and both lamps the readout button fills the whole view.
            if (piece.kind == View::peakText)
                view->readout.setBounds (view->getLocalBounds());
            else if (piece.kind == View::peakLeftLamp || piece.kind == View::peakRightLamp)
                view->readout.setBounds (view->getLocalBounds());
        }
        auto& section = views.emplace_back (makeView (View::loudnessSection, View::horizontal, View::stripView));
        section->darkModeInternalChanged (dark);
        section->setProcessor (rig.processor.get());
        stage.show (*section, { 0, 380, 580, 56 });

        rig.processor->resetEBUR128();
        // Left channel at full scale, right at 0.3, for four seconds, so only the left lamp should
        // catch a clip.
        rig.feed (48000 * 4, 512, [] (int c, int64_t i) { return (c == 0 ? 1.0f : 0.3f) * (float) std::sin (0.13 * (double) i); });
        ASSERT_TRUE (rig.drain());
        for (int poll = 0; poll < 2; ++poll)
            for (auto& view : views)
                view->timerWakeup();

        stage.setOpaque (false);
        auto image = renderOf (stage);
        writePng (image, juce::String ("strip-column-") + (dark ? "dark" : "light") + ".png");
        // (56, 28) and (70, 28) are the centres of the left and right lamps' 12-pixel squares.
        EXPECT_EQ (image.getPixelAt (56, 28), juce::Colour (0xffff0000)) << "the left lamp caught the full-scale peak";
        EXPECT_NE (image.getPixelAt (70, 28), juce::Colour (0xffff0000));
        // Detaching every view and restoring the rig's own listener lets the second palette pass
        // start as the first did.
        for (auto& view : views)
            view->setProcessor (nullptr);
        rig.processor->listeners.clear();
        rig.processor->listeners.add (&rig.listener);
    }
}
} // namespace

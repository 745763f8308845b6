/*
 * Tests the processor's editor window, obtained through createEditor as openWindow does. The
 * window must register as a processor listener for its lifetime, request meter modes from the
 * processor's two switches, lay out and constrain itself around a 340 × 368 base, clear held
 * values from the peak power button, hand keys to an optional owner callback, exchange platform
 * choices with a strip view through the processor, run onEditorCreated only while the processor
 * lives, and render at scales 1 and 2.
 */
#include "LoudnessViewSupport.h"

#include <gtest/gtest.h>

using namespace loudnesstest;
using pravel::test::runMessageLoopFor;
using pravel::test::runMessageLoopUntil;

namespace
{
std::unique_ptr<LUFSProcessorEditor> openWindow (LufsApplication::LUFSProcessor& p)
{
    // createEditor returns a base pointer; the cast yields null for any other editor type, which
    // the first test asserts against.
    return std::unique_ptr<LUFSProcessorEditor> (dynamic_cast<LUFSProcessorEditor*> (p.createEditor()));
}

TEST (LufsMeterWindow, IsTheProcessorsEditor)
{
    LufsApplication::LUFSProcessor p;
    EXPECT_TRUE (p.hasEditor());
    auto window = openWindow (p);
    ASSERT_NE (window, nullptr);
    EXPECT_NE (window->badgeIcon, nullptr);
    // The default size is the 340 × 368 base every scale is measured against.
    EXPECT_EQ (window->getWidth(), 340);
    EXPECT_EQ (window->getHeight(), 368);
    EXPECT_TRUE (p.listeners.contains (window.get()));
    window.reset();
    // Destroying the window takes it off the listener list, leaving it empty.
    EXPECT_TRUE (p.listeners.isEmpty());
}

TEST (LufsMeterWindow, AsksForTheModesOfItsSwitches)
{
    LufsApplication::LUFSProcessor p;
    auto window = openWindow (p);
    struct Row
    {
        bool loudness, peak;
        int mode;
    };
    // With loudness on both rows ask 63; peak alone asks 17; both off ask 0.
    for (const auto& row : { Row { true, false, 63 }, Row { true, true, 63 }, Row { false, true, 17 }, Row { false, false, 0 } })
    {
        p.lufsMeterIsOn = row.loudness;
        p.peakMeterIsOn = row.peak;
        EXPECT_EQ (window->getRequiredMeterMode(), row.mode);
    }
}

TEST (LufsMeterWindow, LayoutAtScaleTwoAndItsSizeRules)
{
    LufsApplication::LUFSProcessor p;
    auto window = openWindow (p);
    // 680 × 736 is exactly twice the base size, so the section view's scale becomes 2.
    window->setSize (680, 736);
    EXPECT_EQ (window->momentaryMeter->getBounds(), juce::Rectangle<int> (20, 400, 520, 40));
    EXPECT_EQ (window->enablePeakButton->getBounds(), juce::Rectangle<int> (620, 16, 52, 26));
    EXPECT_EQ (window->channelMeters[1]->getBounds(), juce::Rectangle<int> (636, 154, 20, 380));
    EXPECT_FLOAT_EQ (window->sectionView->scale, 2.0f);

    auto image = renderOf (*window);
    // At column 300 the colour changes between rows 135 and 136 and again between 625 and 626,
    // fixing an inner panel's vertical extent at this scale.
    EXPECT_EQ (image.getPixelAt (300, 135), juce::Colour (0xff1c1d1f));
    EXPECT_EQ (image.getPixelAt (300, 136), juce::Colour (0xff292f36));
    EXPECT_EQ (image.getPixelAt (300, 625), juce::Colour (0xff292f36));
    EXPECT_EQ (image.getPixelAt (300, 626), juce::Colour (0xff1c1d1f));

    auto* c = window->getConstrainer();
    ASSERT_NE (c, nullptr);
    // Resizing keeps the base aspect and ranges from half (170 × 184) to double (680 × 736) the
    // base size.
    EXPECT_DOUBLE_EQ (c->getFixedAspectRatio(), 340.0 / 368.0);
    EXPECT_EQ (c->getMinimumWidth(), 170);
    EXPECT_EQ (c->getMinimumHeight(), 184);
    EXPECT_EQ (c->getMaximumWidth(), 680);
    EXPECT_EQ (c->getMaximumHeight(), 736);
}

TEST (LufsMeterWindow, PowerButtonClearsHeldValuesOnlyWithoutLoudnessMetering)
{
    for (bool loudnessOn : { true, false })
    {
        MeterRig rig (48000.0, 512, 2, 63);
        rig.processor->lufsMeterIsOn = loudnessOn;
        Stage stage;
        auto window = openWindow (*rig.processor);
        stage.show (*window, { 0, 0, 340, 368 });
        rig.processor->resetEBUR128();
        rig.feedSine (-20.0, 4.0);
        ASSERT_TRUE (rig.drain());
        window->timerCallback();
        // The short-term text is forced to a known value so the button's effect on it shows.
        window->sectionView->shortTermValue.setText ("-20.0", juce::dontSendNotification);
        ASSERT_GT (window->channelMeters[0]->drawnLength, 0);

        // The click takes effect through the message loop, so the test waits until the processor's
        // peak switch is off.
        window->enablePeakButton->triggerClick();
        runMessageLoopUntil ([&] { return ! rig.processor->peakMeterIsOn.load(); });
        ASSERT_FALSE (rig.processor->peakMeterIsOn.load());
        window->timerCallback(); // a poll after the switch keeps cleared bars empty
        if (loudnessOn)
        {
            EXPECT_EQ (window->sectionView->shortTermValue.getText(), "-20.0") << "held loudness values stay";
        }
        else
        {
            EXPECT_EQ (window->sectionView->shortTermValue.getText(), "-inf");
            for (auto* bar : window->channelMeters)
                EXPECT_EQ (bar->drawnLength, 0);
        }
    }
}

TEST (LufsMeterWindow, KeysGoToTheOwnerOrAreNotConsumed)
{
    LufsApplication::LUFSProcessor p;
    auto window = openWindow (p);
    const juce::KeyPress key ('m');
    // With no owner callback the key is reported unconsumed.
    EXPECT_FALSE (window->keyPressed (key));
    std::vector<int> seen;
    // The owner's return value becomes keyPressed's result.
    window->onKeyPressed = [&] (const juce::KeyPress& k) { seen.push_back (k.getKeyCode()); return true; };
    EXPECT_TRUE (window->keyPressed (key));
    EXPECT_EQ (seen, (std::vector<int> { 'm' }));
    // A key-state change is not consumed either.
    EXPECT_FALSE (window->keyStateChanged (true));
}

// A platform picked in a strip view reaches the window, and one picked in the window the strip's
// views, each through the processor, without notifying back and forth.
TEST (LufsMeterWindow, PlatformChoicesMeetWithoutALoop)
{
    LufsApplication::LUFSProcessor p;
    RecordingListener counter;
    // The counter records platform notifications so the test can tell when they stop.
    p.listeners.add (&counter);
    auto stripSection = makeView (View::loudnessSection, View::horizontal, View::stripView);
    stripSection->setProcessor (&p);
    auto window = openWindow (p);
    std::vector<int> reported;
    window->onPlatformChanged = [&] (int key) { reported.push_back (key); };
    // Linking the strip to the window lets a strip choice reach the window's own section view.
    stripSection->editor = window.get();
    runMessageLoopFor (50);

    stripSection->platformBox.setSelectedId (7, juce::sendNotificationAsync);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window->sectionView->platformBox.getSelectedId() == 7; }));
    // After 100 ms to settle, a further 200 ms must add no platform notifications; a rising count
    // would mean the views echo each other.
    runMessageLoopFor (100);
    const int calls = counter.platformCalls;
    runMessageLoopFor (200);
    EXPECT_EQ (counter.platformCalls, calls) << "the views settled";
    EXPECT_EQ (p.platformParameter->get(), 7);
    ASSERT_FALSE (reported.empty());
    EXPECT_EQ (reported.back(), 7);

    window->sectionView->platformBox.setSelectedId (15, juce::sendNotificationAsync);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return stripSection->platformBox.getSelectedId() == 15; }));
    runMessageLoopFor (100);
    EXPECT_EQ (p.platformParameter->get(), 15);
    // Id 15 gives the strip section a -24 integrated ceiling.
    EXPECT_EQ (stripSection->maxIntegrated, -24.0f);

    // Teardown order: unlink the strip before the window goes, then detach the strip and clear the
    // listeners.
    stripSection->editor = nullptr;
    window.reset();
    stripSection->setProcessor (nullptr);
    p.listeners.clear();
}

TEST (LufsMeterWindow, EditorCreatedCallRunsOnlyWhileTheProcessorLives)
{
    int calls = 0;
    {
        auto p = std::make_unique<LufsApplication::LUFSProcessor>();
        // The callback is posted, so it runs only when the message loop does.
        p->onEditorCreated = [&] { ++calls; };
        auto window = openWindow (*p);
        runMessageLoopFor (20);
        EXPECT_EQ (calls, 1);
    }
    {
        auto p = std::make_unique<LufsApplication::LUFSProcessor>();
        p->onEditorCreated = [&] { ++calls; };
        // Window and processor are both gone before the loop runs, so the posted call must be
        // dropped and the count stays at 1.
        openWindow (*p).reset();
        p.reset();
        runMessageLoopFor (20);
        EXPECT_EQ (calls, 1) << "posted before the processor went";
    }
}

TEST (LufsMeterWindow, Screenshots)
{
    MeterRig rig (48000.0, 512, 2, 63);
    rig.processor->lufsMeterIsOn = true;
    rig.processor->setPlatform (LufsApplication::LUFSProcessor::ebuR128);
    Stage stage (700, 760);
    auto window = openWindow (*rig.processor);
    stage.show (*window, { 0, 0, 340, 368 });
    window->titleView->trackNameLabel.setText ("Stream Mix", juce::dontSendNotification);
    window->titleView->trackIdLabel.setText ("A", juce::dontSendNotification);
    runMessageLoopFor (50); // the selectors apply the platform
    rig.processor->resetEBUR128();
    // A tone above the -23 LUFS target, louder on the left.
    rig.feed (48000 * 5, 512, [] (int c, int64_t i) { return (c == 0 ? 0.5f : 0.25f) * (float) std::sin (0.13 * (double) i); });
    ASSERT_TRUE (rig.drain());
    for (int scaleFactor : { 1, 2 })
    {
        // Three polls per size let eased bars and readouts settle before rendering.
        window->setSize (340 * scaleFactor, 368 * scaleFactor);
        for (int i = 0; i < 3; ++i)
            window->timerCallback();
        const auto image = renderOf (*window);
        writePng (image, "meter-window-scale" + juce::String (scaleFactor) + ".png");

        // "-inf" at the scale's low end is drawn whole: as much ink as the same label drawn where
        // nothing cuts it off (the view's left edge cut its first character before).
        auto& scaleView = *window->momentaryScale;
        const auto s = scaleView.scale;
        const auto drawn = renderOf (scaleView);
        // The label's top row is 13 scaled pixels when scaleStyle is 3, otherwise 8; rows covers
        // 1.2 font heights.
        const auto top = (int) ((scaleView.scaleStyle == 3 ? 13.0f : 8.0f) * s);
        const auto rows = juce::roundToInt (1.2f * scaleView.horizontalScaleFontHeight * s);
        const auto inkIn = [] (const juce::Image& image, juce::Rectangle<int> area)
        {
            int64_t sum = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    sum += image.getPixelAt (x, y).getAlpha();
            return sum;
        };
        // The extra 100 columns let the reference label at x = 40 draw without being clipped on
        // either side.
        juce::Image free (juce::Image::ARGB, drawn.getWidth() + 100, drawn.getHeight(), true);
        {
            juce::Graphics g (free);
            g.setColour (scaleView.scaleTextColour);
            g.setFont (juce::Font (scaleView.horizontalScaleFontHeight * s));
            g.drawText ("-inf", juce::Rectangle<float> (40.0f, (float) top, 25.0f * s, 20.0f * s), juce::Justification::centredLeft, false);
        }
        // Total alpha in the reference label's box; the scale's own box at its left edge must hold
        // at least as much.
        const auto whole = inkIn (free, { 40, top, juce::roundToInt (25.0f * s), rows });
        ASSERT_GT (whole, 0);
        EXPECT_GE (inkIn (drawn, { 0, top, juce::roundToInt (25.0f * s), rows }), whole) << "scale " << scaleFactor;
        // The momentary bar shows loudness beyond the target in its warning colour.
        const auto bar = window->momentaryMeter->getBoundsInParent();
        // The bar must reach more than three pixels past the target before the pixel just beyond
        // it is sampled.
        ASSERT_GT (window->momentaryMeter->barSpanX, window->momentaryMeter->targetPos + 3);
        EXPECT_EQ (image.getPixelAt (bar.getX() + window->momentaryMeter->targetPos + 3, bar.getCentreY()), juce::Colour (0xffe6a200));
    }
}
} // namespace

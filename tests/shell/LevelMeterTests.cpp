// The strip level meter: rise and fall, the decibel scale, unusual peaks, the clip mark, reading
// only while shown, shared held peaks, the Kestle meters, and pictures in both modes.
#include "WidgetTestSupport.h"

#include "base/ShowingOnScreen.h"
#include "shell/VelmorSimpleDeviceManagerLevelMeter.h"

#include <optional>

using namespace shelltest;

namespace
{
// Test fixture for the meter: `feed` and direct writes into `player`'s meter arrays stand in for
// the audio thread, and each `timerWakeup` call drives one UI tick by hand, so every test can
// count exactly which ticks saw which peaks.
class LevelMeter : public WidgetSession
{
protected:
    LevelMeter() : player (false) {}

    // A horizontal application meter on screen, 100 pixels long at 100 % (plus the clip mark's edge).
    std::unique_ptr<VelmorSimpleDeviceManagerLevelMeter> makeMeter (int kind = 6, int channel = 2, int width = 103, int height = 5)
    {
        // The callback only counts calls; the clip-mark test shows that a mouse click on the meter
        // calls it once, while `resetPeakMeter` does not call it at all.
        auto meter = std::make_unique<VelmorSimpleDeviceManagerLevelMeter> (player, kind, channel, &document(), [this] { ++partnerResets; });
        meter->setBounds (0, 0, width, height);
        window.addAndMakeVisible (*meter);
        app->darkModeListeners.add (meter.get()); // as the strips do; it leaves the list when it goes
        return meter;
    }

    // The window must be on the desktop and visible, because a meter that is not showing reads
    // nothing (see ReadsOnlyWhileShowing); without this, every tick would leave the bar at 0.
    void SetUp() override
    {
        window.setBounds (0, 0, 400, 300);
        window.addToDesktop (0);
        window.setVisible (true);
    }
    void TearDown() override { window.removeFromDesktop(); }

    // A reference into the player's shared meter for `kind`, so a test can write or check the
    // value that meters of the same kind and channel read and clear.
    std::atomic<float>& peak (int kind, int channel) { return player.getApplicationLevelMeter (kind).peaks[(size_t) channel]; }
    std::atomic<float>& held (int kind, int channel) { return player.getApplicationLevelMeter (kind).peakHolds[(size_t) channel]; }
    // What the audio thread does with a block's peak.
    void feed (float p, int kind = 6, int channel = 2)
    {
        peak (kind, channel) = p;
        if (p > held (kind, channel))
            held (kind, channel) = p;
    }
    // Renders the meter, crops the far end (`getEdge` wide, one bar thick) and counts pure red
    // pixels; the result is true only when the whole patch is red, e.g. 3 × 3 = 9 pixels at 100 %
    // scale.
    static bool hasClipMark (VelmorSimpleDeviceManagerLevelMeter& m)
    {
        const auto picture = render (m);
        return countPixels (picture.getClippedImage ({ m.getWidth() - m.getEdge(), 0, m.getEdge(), m.getBarThickness() }), juce::Colour (0xffff0000), 0)
               == m.getEdge() * m.getBarThickness();
    }

    VelmorAudioProcessorPlayer player;
    juce::Component window;
    // Number of times the meter's callback ran; the clip-mark test sets it back to 0 after each
    // scale.
    int partnerResets = 0;
};
} // namespace

// A tick that reads no new peak moves the bar down from its last position, while a louder peak
// replaces the bar at once; the scale runs from 0 to -64 dB over the 100 pixels.
TEST_F (LevelMeter, RisesAtOnceAndFallsByAQuarterPerTick)
{
    auto meter = makeMeter();
    ASSERT_EQ (meter->getLength(), 100);
    feed (1.0f);
    meter->timerWakeup();
    EXPECT_EQ (meter->getShownPixels(), 100);

    std::vector<int> fall;
    for (int tick = 0; tick < 16; ++tick)
    {
        meter->timerWakeup();
        fall.push_back (meter->getShownPixels());
    }
    // With no new peaks, each tick shows roughly three quarters of the previous length, and the
    // bar reaches 0 by the fourteenth tick.
    EXPECT_EQ (fall, (std::vector<int> { 75, 56, 42, 31, 23, 17, 12, 9, 6, 4, 3, 2, 1, 0, 0, 0 }));

    // A louder block in the middle of a fall shows at once.
    feed (0.001f);
    meter->timerWakeup();
    EXPECT_EQ (meter->getShownPixels(), 6);
    feed (0.5f);
    meter->timerWakeup();
    // 0.5 is about -6.02 dB, so 100 - 9.41 = 90.6 pixels, rounded to 91.
    EXPECT_EQ (meter->getShownPixels(), juce::roundToInt (100.0f + 100.0f / 64.0f * 20.0f * std::log10 (0.5f)));
}

TEST_F (LevelMeter, DecibelScaleAndUnusualPeaks)
{
    struct Case
    {
        float peak;
        int pixels; // from silence
        float db;
    };
    // Out-of-range input is clamped: NaN, negative values and anything below -64 dB (1e-6 is -120
    // dB) read as silence at the floor, while infinity and values above full scale read as 0 dB.
    const Case cases[] = {
        { 0.0f, 0, -64.0f },
        { 0.001f, 6, -60.0f }, // L / 16
        { 1.0f, 100, 0.0f },
        { 4.0f, 100, 0.0f }, // above full scale: limited to 1
        { std::numeric_limits<float>::quiet_NaN(), 0, -64.0f },
        { std::numeric_limits<float>::infinity(), 100, 0.0f },
        { -0.5f, 0, -64.0f },
        { 1.0e-6f, 0, -64.0f },
    };
    for (const auto& c : cases)
    {
        auto meter = makeMeter();
        peak (6, 2) = c.peak;
        meter->timerWakeup();
        EXPECT_EQ (meter->getShownPixels(), c.pixels) << c.peak;
        EXPECT_NEAR (meter->getShownLevel(), c.db, 0.01f) << c.peak;
        // Each read sets the source peak back to 0, so the next tick sees only blocks that arrived
        // after it.
        EXPECT_EQ (peak (6, 2).load(), 0.0f) << "read and cleared";
        render (*meter); // paints without trouble
    }
}

TEST_F (LevelMeter, ClipMarkStaysUntilResetOrClick)
{
    // The edge and the bar thickness follow the scale: 3 pixels at 100 % and 6 at 200 %.
    for (const float scale : { 100.0f, 200.0f })
    {
        setScale (scale);
        auto meter = makeMeter (6, 2, 206, 10);
        EXPECT_EQ (meter->getEdge(), scale == 100.0f ? 3 : 6);
        EXPECT_EQ (meter->getBarThickness(), scale == 100.0f ? 3 : 6);

        // 0.998 falls just short of full scale and leaves no mark; a peak of exactly 1.0 sets the
        // mark.
        feed (0.998f);
        meter->timerWakeup();
        EXPECT_FALSE (hasClipMark (*meter));
        feed (1.0f);
        meter->timerWakeup();
        EXPECT_TRUE (hasClipMark (*meter));
        // Twenty silent ticks empty the bar, yet the mark stays, because it comes from the held
        // peak rather than from the shown level.
        for (int tick = 0; tick < 20; ++tick)
            meter->timerWakeup();
        EXPECT_EQ (meter->getShownPixels(), 0);
        EXPECT_TRUE (hasClipMark (*meter)) << "held after the signal stopped";

        meter->resetPeakMeter();
        EXPECT_FALSE (hasClipMark (*meter));
        EXPECT_EQ (partnerResets, 0);

        feed (1.0f);
        meter->timerWakeup();
        ASSERT_TRUE (hasClipMark (*meter));
        // A click clears the mark as the reset does, and it also calls the partner callback.
        meter->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                            meter.get(), meter.get(), juce::Time(), {}, juce::Time(), 1, false));
        EXPECT_FALSE (hasClipMark (*meter));
        EXPECT_EQ (partnerResets, 1);
        partnerResets = 0;
    }
}

// Meters with the same kind and channel share one held peak, so a reset through one of them clears
// it for all, while another channel keeps its own.
TEST_F (LevelMeter, HeldPeakIsClearedForEveryReaderOfItsChannel)
{
    auto first = makeMeter (7, 4);
    auto second = makeMeter (7, 4);
    auto other = makeMeter (7, 5);
    feed (1.0f, 7, 4);
    feed (1.0f, 7, 5);
    // No tick has run yet and the marks already show: painting reads the held peak directly.
    EXPECT_TRUE (hasClipMark (*first) && hasClipMark (*second) && hasClipMark (*other));
    first->resetPeakMeter();
    EXPECT_FALSE (hasClipMark (*second));
    EXPECT_EQ (second->getPeakValue(), 0.0f);
    EXPECT_TRUE (hasClipMark (*other));

    // Without a channel nothing is read or cleared.
    auto none = makeMeter (7, -1);
    feed (0.5f, 7, 5);
    none->timerWakeup();
    none->resetPeakMeter();
    EXPECT_EQ (none->getShownPixels(), 0);
    EXPECT_EQ (none->getPeakValue(), 0.0f);
    EXPECT_EQ (held (7, 5).load(), 1.0f);
}

// A hidden meter, or a meter in a hidden window, skips its read, so the source keeps the 0.5 until
// a tick where the meter is showing.
TEST_F (LevelMeter, ReadsOnlyWhileShowing)
{
    auto meter = makeMeter();
    feed (0.5f);
    meter->setVisible (false);
    meter->timerWakeup();
    EXPECT_EQ (meter->getShownPixels(), 0);
    EXPECT_EQ (peak (6, 2).load(), 0.5f) << "the source keeps gathering";

    meter->setVisible (true);
    window.setVisible (false);
    meter->timerWakeup();
    EXPECT_EQ (peak (6, 2).load(), 0.5f);

    window.setVisible (true);
    meter->timerWakeup();
    EXPECT_GT (meter->getShownPixels(), 0);
    EXPECT_EQ (peak (6, 2).load(), 0.0f);
}

// `pravel::ui::isShowing` must agree with JUCE's `isShowing` both with and without a
// `ShowingPass`; `inside` sits in a component that was never put on the desktop.
TEST_F (LevelMeter, ShowingIsAnsweredAsTheFrameworkAnswersItWithOrWithoutAPass)
{
    // The tick asks each window once per pass; the answers must stay the framework's.
    auto meter = makeMeter();
    juce::Component offDesktop, inside;
    offDesktop.setVisible (true);
    offDesktop.addAndMakeVisible (inside);

    struct Case
    {
        const char* what;
        bool meterVisible, windowVisible;
    };
    // Each mix of hidden and visible is asked about both outside a pass and inside one.
    for (const auto& c : { Case { "all visible", true, true }, Case { "meter hidden", false, true },
                           Case { "window hidden", true, false }, Case { "both hidden", false, false } })
    {
        meter->setVisible (c.meterVisible);
        window.setVisible (c.windowVisible);
        for (const bool withPass : { false, true })
        {
            std::optional<pravel::ui::ShowingPass> pass;
            if (withPass)
                pass.emplace();
            // Twice within a pass: the second answer comes from what the pass kept.
            for (int ask = 0; ask < 2; ++ask)
            {
                EXPECT_EQ (pravel::ui::isShowing (*meter), meter->isShowing()) << c.what << (withPass ? ", in a pass" : "");
                EXPECT_EQ (pravel::ui::isShowing (window), window.isShowing()) << c.what;
                EXPECT_FALSE (pravel::ui::isShowing (inside)) << "a component on no window never shows";
            }
        }
    }
}

// A Kestle meter shows the average of its enabled source meters; a meter with no sources reads as
// silence.
TEST_F (LevelMeter, KestleMetersAreAveragedWhileShared)
{
    auto meter = makeMeter (0, 0, 103, 30);
    // At a height of 30 the bar is 27 pixels thick.
    EXPECT_EQ (meter->getBarThickness(), 27);
    meter->timerWakeup();
    EXPECT_EQ (meter->getShownPixels(), 0) << "an empty list reads as silence";

    KestleGainProcessor::LevelMeter::Ptr left (new KestleGainProcessor::LevelMeter (0));
    KestleGainProcessor::LevelMeter::Ptr right (new KestleGainProcessor::LevelMeter (1));
    meter->kestleMeters = { left, right };
    meter->channelEnabled = { true, true };
    left->peak = 0.5f;
    right->peak = 0.1f;
    meter->timerWakeup();
    // (0.5 + 0.1) / 2 = 0.3, which is about -10.46 dB.
    EXPECT_NEAR (meter->getShownLevel(), 20.0f * std::log10 (0.3f), 0.01f);

    // A meter its processor has let go of counts as silence and is not read.
    meter->timerWakeup(); // let the bar fall away
    for (int tick = 0; tick < 20; ++tick)
        meter->timerWakeup();
    // The raw pointer stays valid because the meter's list still holds a reference to the object
    // after `right` is dropped.
    auto* released = right.get();
    right = nullptr;
    left->peak = 0.5f;
    released->peak = 0.9f;
    meter->timerWakeup();
    // The released entry counts as 0, so (0.5 + 0) / 2 = 0.25, about -12.04 dB, and its own peak
    // of 0.9 is left uncleared.
    EXPECT_NEAR (meter->getShownLevel(), 20.0f * std::log10 (0.25f), 0.01f);
    EXPECT_EQ (released->peak.load(), 0.9f);

    // The held peak is the enabled entries' average, limited to 1.
    left->peakHold = 1.0f;
    released->peakHold = 1.0f;
    EXPECT_TRUE (hasClipMark (*meter));
    meter->channelEnabled[1] = false;
    left->peakHold = 0.5f;
    EXPECT_EQ (meter->getPeakValue(), 0.5f);
    // A reset clears the held peak of the source meter itself, not just a copy inside the meter.
    meter->resetPeakMeter();
    EXPECT_EQ (left->peakHold.load(), 0.0f);
}

TEST_F (LevelMeter, ColoursFollowTheModeAndDimming)
{
    // One bar pixel and one background pixel are checked in each mode, then the bar again when
    // dimmed and when drawn without a background.
    auto meter = makeMeter (0, 0, 103, 30); // the soundboard's: its bar changes colour with the mode
    KestleGainProcessor::LevelMeter::Ptr source (new KestleGainProcessor::LevelMeter (0));
    meter->kestleMeters = { source };
    meter->channelEnabled[0] = true;
    for (const bool dark : { false, true })
    {
        tellMode (dark);
        source->peak = 0.5f;
        meter->timerWakeup();
        const auto picture = render (*meter);
        EXPECT_EQ (picture.getPixelAt (2, 10), juce::Colour (dark ? 0xfffba706 : 0xff68cd57));
        EXPECT_EQ (picture.getPixelAt (100, 28), juce::Colour (dark ? 0xff383501 : 0xffdce0e0));
        meter->dimmed = true;
        // When dimmed, the bar changes colour but stays opaque while the background is drawn;
        // without the background it is drawn at 0.6 alpha (153).
        EXPECT_EQ (render (*meter).getPixelAt (2, 10).getAlpha(), 255) << "over its background";
        EXPECT_NE (render (*meter).getPixelAt (2, 10), juce::Colour (dark ? 0xfffba706 : 0xff68cd57));
        meter->drawBackground = false;
        EXPECT_EQ (render (*meter).getPixelAt (2, 10).getAlpha(), juce::roundToInt (0.6f * 255.0f));
        meter->dimmed = false;
        meter->drawBackground = true;
    }
}

TEST_F (LevelMeter, VerticalMetersGrowUpward)
{
    // Kind 5 reads the player's mic-in meter; orientation 0 makes the bar vertical, and `resized`
    // is called by hand so the new orientation takes effect.
    auto meter = makeMeter (5, 0, 6, 103);
    meter->orientation = 0;
    meter->resized();
    player.getMicInLevelMeter().peaks[0] = 1.0f;
    player.getMicInLevelMeter().peakHolds[0] = 1.0f;
    meter->timerWakeup();
    EXPECT_EQ (meter->getShownPixels(), 100);
    const auto picture = render (*meter);
    // A vertical bar fills from the bottom, so the pixel near the bottom shows the bar colour, and
    // the clip mark sits at the top end.
    EXPECT_EQ (picture.getPixelAt (1, 102), juce::Colour (0xff68cd57));
    EXPECT_EQ (picture.getPixelAt (1, 1), juce::Colour (0xffff0000)) << "the clip mark at the top";
}

TEST_F (LevelMeter, Pictures)
{
    // Builds a board for each mode and scale: three application meters at rising peaks, one Kestle
    // pad, and two vertical mic meters, where only the second is at full scale.
    forEachModeAndScale ({ 100.0f, 200.0f }, [this] (bool dark, float s, const juce::String& tag)
        {
            juce::Component board;
            board.setSize (juce::roundToInt (160 * s), juce::roundToInt (110 * s));
            window.addAndMakeVisible (board);
            std::vector<std::unique_ptr<VelmorSimpleDeviceManagerLevelMeter>> meters;
            const float peaks[] = { 0.05f, 0.4f, 1.0f };
            for (int i = 0; i < 3; ++i)
            {
                meters.push_back (makeMeter (6, i));
                board.addAndMakeVisible (*meters.back());
                meters.back()->setBounds (juce::roundToInt (10 * s), juce::roundToInt ((10 + 10 * i) * s), juce::roundToInt (103 * s), juce::roundToInt (5 * s));
                feed (peaks[i], 6, i);
                meters.back()->timerWakeup();
            }
            meters.push_back (makeMeter (0, 0));
            auto& pad = *meters.back();
            board.addAndMakeVisible (pad);
            pad.setBounds (juce::roundToInt (10 * s), juce::roundToInt (45 * s), juce::roundToInt (103 * s), juce::roundToInt (30 * s));
            KestleGainProcessor::LevelMeter::Ptr source (new KestleGainProcessor::LevelMeter (0));
            pad.kestleMeters = { source };
            pad.channelEnabled[0] = true;
            // The pad is told the mode directly, because its bar colour depends on it.
            pad.darkModeInternalChanged (dark);
            source->peak = 0.3f;
            pad.timerWakeup();
            for (int i = 0; i < 2; ++i)
            {
                meters.push_back (makeMeter (5, i));
                auto& m = *meters.back();
                board.addAndMakeVisible (m);
                m.orientation = 0;
                m.setBounds (juce::roundToInt ((125 + 10 * i) * s), juce::roundToInt (10 * s), juce::roundToInt (6 * s), juce::roundToInt (90 * s));
                player.getMicInLevelMeter().peaks[(size_t) i] = i == 0 ? 0.2f : 1.0f;
                player.getMicInLevelMeter().peakHolds[(size_t) i] = i == 0 ? 0.2f : 1.0f;
                m.timerWakeup();
            }
            // The picture is written out as an artifact, and its pixels are then checked against
            // the meters' own bounds.
            const auto picture = snapshot (board, backgroundOf (dark));
            writeArtifact (picture, "meters-" + tag + ".png");

            // The three application meters show their peaks, longer for louder; the full-scale ones
            // carry the red clip mark at their far end in the picture.
            SCOPED_TRACE (tag);
            EXPECT_LT (meters[0]->getShownPixels(), meters[1]->getShownPixels());
            EXPECT_LT (meters[1]->getShownPixels(), meters[2]->getShownPixels());
            EXPECT_EQ (meters[2]->getShownPixels(), meters[2]->getLength());
            const juce::Colour clip (0xffff0000);
            // The full-scale horizontal meter has red at its right end, and the 0.4 one does not.
            EXPECT_EQ (picture.getPixelAt (meters[2]->getRight() - 1, meters[2]->getY() + 1), clip);
            EXPECT_NE (picture.getPixelAt (meters[1]->getRight() - 1, meters[1]->getY() + 1), clip);
            // Among the vertical meters, the one at full scale (index 5) has red at its top, and
            // the one at 0.2 (index 4) does not.
            EXPECT_EQ (picture.getPixelAt (meters[5]->getX() + 1, meters[5]->getY() + 1), clip);
            EXPECT_NE (picture.getPixelAt (meters[4]->getX() + 1, meters[4]->getY() + 1), clip);
        });
}

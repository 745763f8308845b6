// The take's clock: its text for sample counts and rates, and how it looks.
#include <gtest/gtest.h>

#include "recorder/RecordingThumbnail.h"

namespace
{
constexpr juce::int64 msAt48k = 48;
}

TEST (RecordingClock, TextForSampleCountsAndRates)
{
    struct Case
    {
        juce::int64 samples;
        double samplesPerMillisecond;
        const char* text;
    };
    const Case cases[] = {
        { 0, 48.0, "00:00:00:000" },                          // empty
        { 48000, 0.0, "00:00:00:000" },                       // no rate yet
        { 48000, 0.5, "00:01:36:000" },                       // below 1 kHz still counts
        { 5 * msAt48k, 48.0, "00:00:00:005" },
        { 45 * msAt48k + 7000 * msAt48k, 48.0, "00:00:07:045" },
        { 90061045 * msAt48k, 48.0, "25:01:01:045" },         // hours grow past a day
        { 61LL * 3600000 * msAt48k, 48.0, "61:00:00:000" },   // and past 59
        { 44100, 44.1, "00:00:01:000" },                      // an exact 44.1 kHz second
        { 44100LL * 3600, 44.1, "01:00:00:000" },             // no drift over an hour
        { 44099, 44.1, "00:00:00:999" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RecordingThumbnail::getTimeText (c.samples, c.samplesPerMillisecond), juce::String (c.text))
            << c.samples << " samples at " << c.samplesPerMillisecond << " per ms";
}

TEST (RecordingClock, ShowsTheRecordersCountInTheEmbeddedFont)
{
    std::atomic<juce::int64> recorded { 0 };
    RecordingThumbnail clock (nullptr, &recorded);
    clock.setSize (200, 30);
    ASSERT_NE (RecordingThumbnail::getClockTypeface(), nullptr);
    EXPECT_EQ (RecordingThumbnail::getClockTypeface()->getName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ (clock.font.getHeight(), 20.0f);

    clock.samplesPerMillisecond = 48.0;
    recorded = (juce::int64) (3723045 * msAt48k);
    juce::Image image (juce::Image::ARGB, 200, 30, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        clock.paintEntireComponent (g, false);
    }

    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    juce::FileOutputStream png (folder.getChildFile ("recording-clock.png"));
    png.setPosition (0);
    png.truncate();
    juce::PNGImageFormat().writeImageToStream (image, png);

    // Text at the top left in the text colour; the right end stays blank.
    int inked = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
            inked += image.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;
    EXPECT_GT (inked, 50);
    for (int y = 0; y < 30; ++y)
        EXPECT_GT (image.getPixelAt (195, y).getBrightness(), 0.9f);
}

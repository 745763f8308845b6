/*
 * Tests the movie made of a folder of numbered frames behind juce::VideoComponent. writeMovie
 * builds such a folder of PNG frames with a rate file, and SteppedClock replaces the movie clock,
 * so playback moves only when a test advances its time. The tests cover loading, size and layout,
 * timed playback with its start and stop callbacks, and each kind of input that must fail to load.
 */
#include "juce/FrameMovie.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace pravel::platform;

namespace
{
// A movie of `count` frames of 40 × 30 at `rate` frames per second; frame i is filled with grey level i.
juce::File writeMovie (const juce::File& folder, int count, const juce::String& rate)
{
    folder.createDirectory();
    for (int i = 0; i < count; ++i)
    {
        juce::Image frame (juce::Image::ARGB, 40, 30, true);
        frame.clear (frame.getBounds(), juce::Colour::greyLevel ((float) i / 10.0f));
        // Frames are named from 1.png; numeric order, not text order, decides which frame comes
        // next.
        juce::FileOutputStream out (folder.getChildFile (juce::String (i + 1) + ".png"));
        juce::PNGImageFormat().writeImageToStream (frame, out);
    }
    if (rate.isNotEmpty())
        folder.getChildFile (movie::rateFileName).replaceWithText (rate);
    return folder;
}

struct SteppedClock
{
    // Positions are measured from play(), so only the steps added to the 100 s start matter.
    SteppedClock() { movie::setClock ([this] { return seconds; }); }
    ~SteppedClock() { movie::setClock ({}); }
    double seconds = 100.0;
};
} // namespace

TEST (FrameMovie, LoadsNumberedFramesInNaturalOrderAndReportsTheirSizeAndDuration)
{
    pravel::test::TemporaryFolder temp;
    // 12 frames: "10.png" sorts after "9.png", not after "1.png".
    const auto folder = writeMovie (temp.get().getChildFile ("splash.mp4"), 12, "4");

    juce::VideoComponent video (false);
    video.setSize (200, 100);
    ASSERT_TRUE (video.load (folder).wasOk());
    EXPECT_TRUE (video.isVideoOpen());
    EXPECT_EQ (video.getCurrentVideoFile(), folder);
    // 12 frames at 4 frames per second last 3 s.
    EXPECT_DOUBLE_EQ (video.getVideoDuration(), 3.0);
    // The native size is the frames' 40 × 30. Fitted into the 200 × 100 component, it becomes 133
    // × 100 at x = (200 − 133) / 2 = 33.
    EXPECT_EQ (video.getVideoNativeSize(), juce::Rectangle<int> (0, 0, 40, 30));
    EXPECT_EQ (movie::frameCount (video), 12);
    EXPECT_EQ (movie::currentFrameIndex (video), 0);

    // The frame keeps its aspect, centred in the component.
    EXPECT_EQ (video.getChildComponent (0)->getBounds(), juce::Rectangle<int> (33, 0, 133, 100));

    // 2.6 s at 4 frames per second is frame 10.4, shown as frame 10.
    video.setPlayPosition (2.6);
    EXPECT_EQ (movie::currentFrameIndex (video), 10);
}

TEST (FrameMovie, PlaysOnceOnTheClockAndStopsOnItsLastFrame)
{
    pravel::test::TemporaryFolder temp;
    SteppedClock clock;
    juce::VideoComponent video (false);
    video.setSize (40, 30);
    ASSERT_TRUE (video.load (writeMovie (temp.get().getChildFile ("m"), 5, "10")).wasOk());

    int started = 0, stopped = 0;
    video.onPlaybackStarted = [&] { ++started; };
    video.onPlaybackStopped = [&] { ++stopped; };
    video.play();
    EXPECT_TRUE (video.isPlaying());

    // At 10 frames per second, 0.25 s is frame 2.
    clock.seconds += 0.25;
    // The frame follows on the view's next timer tick.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return movie::currentFrameIndex (video) == 2; }));
    EXPECT_DOUBLE_EQ (video.getPlayPosition(), 0.25);

    // The new speed counts only from now: 0.25 + 0.1 × 2 = 0.45 s, read from the clock without
    // waiting for a timer tick.
    video.setPlaySpeed (2.0);
    clock.seconds += 0.1;
    EXPECT_NEAR (video.getPlayPosition(), 0.45, 1e-9);

    // Jumping far past the end stops playback at 5 / 10 = 0.5 s, on the last frame (4), with each
    // callback fired exactly once.
    clock.seconds += 10.0;
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! video.isPlaying(); }));
    EXPECT_DOUBLE_EQ (video.getPlayPosition(), 0.5);
    EXPECT_EQ (movie::currentFrameIndex (video), 4);
    EXPECT_EQ (started, 1);
    EXPECT_EQ (stopped, 1);
}

TEST (FrameMovie, AnythingButAFolderOfFramesWithARateFailsToLoad)
{
    pravel::test::TemporaryFolder temp;
    const auto mp4 = temp.get().getChildFile ("movie.mp4");
    // A plain file is not a folder of frames, whatever its bytes.
    mp4.replaceWithText ("\0\0\0\x18" "ftypmp42");
    const auto noRate = writeMovie (temp.get().getChildFile ("noRate"), 3, {});
    const auto badRate = writeMovie (temp.get().getChildFile ("badRate"), 3, "fast");
    // An empty folder with a valid rate fails, and so does a folder whose only frame is not an
    // image.
    const auto noFrames = writeMovie (temp.get().getChildFile ("noFrames"), 0, "25");
    const auto brokenFrame = temp.get().getChildFile ("broken");
    brokenFrame.createDirectory();
    brokenFrame.getChildFile ("1.png").replaceWithText ("not a picture");
    brokenFrame.getChildFile (movie::rateFileName).replaceWithText ("25");

    const juce::File cases[] = { temp.get().getChildFile ("missing"), mp4, noRate, badRate, noFrames, brokenFrame };
    for (const auto& file : cases)
    {
        SCOPED_TRACE (file.getFileName());
        juce::VideoComponent video (false);
        EXPECT_TRUE (video.load (file).failed());
        EXPECT_FALSE (video.isVideoOpen());
        EXPECT_EQ (video.getVideoDuration(), 0.0);
        // play on a component with nothing loaded does not start playback.
        video.play();
        EXPECT_FALSE (video.isPlaying());
    }

    juce::VideoComponent video (false);
    // Loading from a URL fails as well.
    EXPECT_TRUE (video.load (juce::URL ("https://example.invalid/movie")).failed());
}

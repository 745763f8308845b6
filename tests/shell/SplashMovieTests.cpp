#include "shell/SplashScreenMovie.h"

#include "ShellTestSupport.h"
#include "TestSupport.h"

#include <CoreFoundation/CFPlatformHooks.h>
#include <gtest/gtest.h>

namespace
{
// The splash's clock, stepped by the test.
struct SteppedClock
{
    SteppedClock() { SplashScreenMovie::clock = [this] { return now; }; }
    ~SteppedClock() { SplashScreenMovie::clock = [] { return juce::Time::getMillisecondCounter(); }; }
    juce::uint32 now = 1000000;
};

// A click somewhere in the application, as the window system delivers it.
void clickIn (juce::Component& component)
{
    auto* peer = component.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, time);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 5.0f, 5.0f }, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, time + 10);
}

// The application bundle, pointed at a folder that holds the project's movie.
struct BundleWithMovie
{
    BundleWithMovie()
    {
        const auto resources = temp.get().getChildFile ("Contents/Resources");
        resources.createDirectory();
        juce::File (PRAVEL_SPLASH_MOVIE).copyDirectoryTo (resources.getChildFile (SplashScreenMovie::movieFileName));
        pravel::platform::setMainBundleFolder (temp.get().getFullPathName().toStdString());
    }
    ~BundleWithMovie()
    {
        pravel::platform::setMainBundleFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                   .getParentDirectory().getFullPathName().toStdString());
    }
    pravel::test::TemporaryFolder temp;
};

struct Case
{
    const char* title;
    double minimumSeconds;
    bool ignoresClicks;
};
} // namespace

TEST (SplashMovie, StartUpClosesAtTheFirstTickAfterFiveSecondsWhateverIsClickedAndAboutAfterTwentyOrAClick)
{
    SteppedClock clock;
    const Case cases[] = { { "Loading...", 5.0, true }, { "About...", 20.0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // Closing by time.
        {
            juce::Component::SafePointer<SplashScreenMovie> splash (new SplashScreenMovie (c.title));
            splash->minimumVisibleSeconds = c.minimumSeconds;
            if (c.ignoresClicks)
                splash->clickCountAtShow = 0x7fffffff;
            splash->startTimer (50);
            EXPECT_EQ (splash->getTimerInterval(), 50);

            clock.now += (juce::uint32) (c.minimumSeconds * 1000.0);
            splash->timerCallback();
            ASSERT_NE (splash.getComponent(), nullptr);
            clock.now += 1;
            splash->timerCallback();
            EXPECT_EQ (splash.getComponent(), nullptr);
        }
        // Closing by a click.
        {
            juce::Component::SafePointer<SplashScreenMovie> splash (new SplashScreenMovie (c.title));
            splash->minimumVisibleSeconds = c.minimumSeconds;
            if (c.ignoresClicks)
                splash->clickCountAtShow = 0x7fffffff;
            splash->startTimer (50);
            clickIn (*splash);
            clock.now += 50;
            splash->timerCallback();
            EXPECT_EQ (splash.getComponent() == nullptr, ! c.ignoresClicks);
            delete splash.getComponent();
        }
    }
}

TEST (SplashMovie, TimesItselfOnTheMonotonicCounterSoAClockSetBackKeepsNothingUp)
{
    // The real counter: a splash asked to stay 0 s closes on the first tick after a millisecond
    // has passed, whatever the wall clock does.
    juce::Component::SafePointer<SplashScreenMovie> splash (new SplashScreenMovie ("Loading..."));
    splash->minimumVisibleSeconds = 0.0;
    splash->clickCountAtShow = 0x7fffffff;
    splash->startTimer (50);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return splash == nullptr; }, 2000));

    // Across the counter's wrap.
    SteppedClock clock;
    clock.now = 0xffffff00u;
    splash = new SplashScreenMovie ("About...");
    splash->minimumVisibleSeconds = 20.0;
    clock.now += 19000; // wrapped
    splash->timerCallback();
    ASSERT_NE (splash.getComponent(), nullptr);
    clock.now += 1001;
    splash->timerCallback();
    EXPECT_EQ (splash.getComponent(), nullptr);
}

TEST (SplashMovie, TwoAboutWindowsCloseEachOnItsOwnTime)
{
    SteppedClock clock;
    juce::Component::SafePointer<SplashScreenMovie> first (SplashScreenMovie::showAbout());
    clock.now += 10000;
    juce::Component::SafePointer<SplashScreenMovie> second (SplashScreenMovie::showAbout());
    EXPECT_EQ (first->getName(), "About...");
    EXPECT_EQ (first->minimumVisibleSeconds, 20.0);
    EXPECT_TRUE (first->isTimerRunning() && second->isTimerRunning());

    clock.now += 10001;
    first->timerCallback();
    second->timerCallback();
    EXPECT_EQ (first.getComponent(), nullptr);
    ASSERT_NE (second.getComponent(), nullptr);

    clock.now += 10000;
    second->timerCallback();
    EXPECT_EQ (second.getComponent(), nullptr);
}

TEST (SplashMovie, AMissingMovieLeavesTheEmptyDarkWindowOf400WithTheMovieInsetBy10)
{
    // The desktop exists before the splash, as in the application: the shutdown below deletes in the
    // reverse order of creation, and a desktop made after the splash would go first, losing its window.
    juce::Desktop::getInstance();
    // The test's own folder is the application bundle here: it holds no movie.
    juce::Component::SafePointer<SplashScreenMovie> splash (new SplashScreenMovie ("Loading..."));
    EXPECT_FALSE (SplashScreenMovie::movieFile().exists());
    EXPECT_FALSE (splash->movieView.isVideoOpen());
    EXPECT_EQ (splash->getName(), "Loading...");
    EXPECT_EQ (splash->getWidth(), 400);
    EXPECT_EQ (splash->getHeight(), 400);
    EXPECT_EQ (splash->movieView.getBounds(), juce::Rectangle<int> (10, 10, 380, 380));
    EXPECT_TRUE (splash->isOnDesktop());
    EXPECT_TRUE (splash->isVisible());
    ASSERT_NE (splash->getPeer(), nullptr);
    // A drop shadow, no title bar, not resizable (the framework adds transparency for the rounded corners).
    const auto style = splash->getPeer()->getStyleFlags();
    EXPECT_NE (style & juce::ComponentPeer::windowHasDropShadow, 0);
    EXPECT_EQ (style & (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable
                        | juce::ComponentPeer::windowAppearsOnTaskbar), 0);
    EXPECT_FALSE (splash->isAlwaysOnTop());
    const auto centre = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre();
    EXPECT_LE (std::abs (splash->getBounds().getCentreX() - centre.x), 1);
    EXPECT_LE (std::abs (splash->getBounds().getCentreY() - centre.y), 1);
    EXPECT_FALSE (splash->isTimerRunning()); // its owner starts it

    const auto image = shelltest::snapshot (*splash, juce::Colours::white);
    shelltest::writeArtifact (image, "splash_without_movie.png");
    EXPECT_EQ (image.getPixelAt (200, 200), juce::Colour (SplashScreenMovie::backgroundColour));
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::white); // rounded corner

    // A window still open when the application shuts down goes with the framework's shutdown.
    juce::DeletedAtShutdown::deleteAll();
    EXPECT_EQ (splash.getComponent(), nullptr);
}

TEST (SplashMovie, PlaysTheBundlesMovieInTheWindow)
{
    BundleWithMovie bundle;
    ASSERT_TRUE (SplashScreenMovie::movieFile().isDirectory());
    std::unique_ptr<SplashScreenMovie> splash (new SplashScreenMovie ("About..."));
    ASSERT_TRUE (splash->movieView.isVideoOpen());
    EXPECT_TRUE (splash->movieView.isPlaying());
    EXPECT_EQ (splash->movieView.getPlaySpeed(), 1.0);

    // The picture a moment in, and the last frame, which stays once the movie has played.
    splash->movieView.setPlayPosition (1.0);
    shelltest::writeArtifact (shelltest::snapshot (*splash, juce::Colours::white), "splash_playing.png");
    splash->movieView.setPlayPosition (splash->movieView.getVideoDuration());
    const auto image = shelltest::snapshot (*splash, juce::Colours::white);
    shelltest::writeArtifact (image, "splash_last_frame.png");
    EXPECT_EQ (image.getPixelAt (240, 90), juce::Colour (0xff4aa8ff)); // the logo's disc, inside the inset
    EXPECT_EQ (image.getPixelAt (5, 200), juce::Colour (SplashScreenMovie::backgroundColour));
}

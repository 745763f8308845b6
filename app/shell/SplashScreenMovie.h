#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_video/juce_video.h>

#include <functional>

// A small borderless window playing the splash movie. The start-up shows one while the application
// comes up, the About command another; whoever shows it sets how long it stays and starts its 50 ms
// timer. It deletes itself, at the latest when the application shuts down.
class SplashScreenMovie : public juce::Component,
                          public juce::Timer,
                          public juce::DeletedAtShutdown
{
public:
    static constexpr const char* movieFileName = "PRAVEL_splash.mp4";
    static constexpr int windowSize = 400;
    static constexpr int movieInset = 10;
    static constexpr juce::uint32 backgroundColour = 0xff0e0e17;

    // Builds, loads and starts the movie and shows the window; the title is the component's name.
    explicit SplashScreenMovie (const juce::String& title);
    ~SplashScreenMovie() override;

    // The About splash: up to 20 s, or until a click anywhere in the application.
    static SplashScreenMovie* showAbout();
    // The movie in the application bundle's Resources.
    static juce::File movieFile();

    void paint (juce::Graphics&) override;
    void resized() override;
    // Deletes the splash once it has been up long enough or the desktop has seen a click since it came.
    void timerCallback() override;

    // The monotonic millisecond counter when the window was shown: a clock set back keeps no splash up.
    juce::uint32 shownAtMs = 0;
    double minimumVisibleSeconds = 0.0;
    // The desktop's mouse-button click counter when the window was shown.
    int clickCountAtShow = 0;
    juce::VideoComponent movieView { false };

    // The millisecond counter the splash times itself on; tests step their own.
    static std::function<juce::uint32()> clock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashScreenMovie)
};

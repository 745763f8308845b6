/*
 * Shows a borderless, rounded, dark window with the bundled movie inset on every side, and removes
 * it by deleting itself. The constructor loads and starts the movie, records the desktop click
 * counter and the clock, and then puts the window on the desktop, centred. showAbout sets the
 * minimum time and starts the 50 ms poll. On each tick, timerCallback compares the elapsed time
 * with minimumVisibleSeconds and checks for a newer click.
 */
#include "shell/SplashScreenMovie.h"

#include <CoreFoundation/CoreFoundation.h>

std::function<juce::uint32()> SplashScreenMovie::clock = [] { return juce::Time::getMillisecondCounter(); };

SplashScreenMovie::SplashScreenMovie (const juce::String& title) : juce::Component (title)
{
    movieView.setPlaySpeed (1.0);
    addAndMakeVisible (movieView);

    // A movie that is missing or does not play here leaves the dark window on its own, silently.
    if (movieView.load (movieFile()).wasOk())
        movieView.play();

    // Recorded before the window appears, so only a click made after this point ends the splash.
    clickCountAtShow = juce::Desktop::getInstance().getMouseButtonClickCounter();
    shownAtMs = clock();
    setVisible (true);
    centreWithSize (windowSize, windowSize);
    addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    toFront (false);
}

SplashScreenMovie::~SplashScreenMovie()
{
    stopTimer();
}

SplashScreenMovie* SplashScreenMovie::showAbout()
{
    auto* splash = new SplashScreenMovie ("About...");
    splash->minimumVisibleSeconds = 20.0;
    splash->startTimer (50);
    return splash;
}

juce::File SplashScreenMovie::movieFile()
{
    juce::File bundle;
    if (auto* url = CFBundleCopyBundleURL (CFBundleGetMainBundle()))
    {
        char path[4096] = {};
        if (CFURLGetFileSystemRepresentation (url, true, reinterpret_cast<UInt8*> (path), sizeof path))
            bundle = juce::File (juce::CharPointer_UTF8 (path));
        CFRelease (url);
    }
    // Gives an empty file when the bundle path could not be read; otherwise the file named
    // movieFileName inside the bundle's Contents/Resources folder.
    return bundle == juce::File() ? juce::File() : bundle.getChildFile ("Contents/Resources").getChildFile (movieFileName);
}

void SplashScreenMovie::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (backgroundColour));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 7.0f);
}

void SplashScreenMovie::resized()
{
    movieView.setBounds (movieInset, movieInset,
                         juce::jmax (0, getWidth() - 2 * movieInset), juce::jmax (0, getHeight() - 2 * movieInset));
}

void SplashScreenMovie::timerCallback()
{
    // Unsigned difference: right across the counter's wrap.
    const auto visibleMs = (juce::uint32) (clock() - shownAtMs);
    // For the About splash, 20.0 s becomes 20000 ms, and the window goes on the first tick after
    // that.
    const auto minimumMs = (juce::uint32) (minimumVisibleSeconds * 1000.0);
    if (visibleMs > minimumMs || juce::Desktop::getInstance().getMouseButtonClickCounter() > clickCountAtShow)
    {
        stopTimer();
        // This must be the last use of the object: nothing after this line touches a member.
        delete this;
    }
}

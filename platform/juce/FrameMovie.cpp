// juce::VideoComponent over numbered PNG frames (see FrameMovie.h).

#include "juce/FrameMovie.h"

#include "juce/CheckedImage.h"

#include <mutex>

namespace pravel::platform::movie
{
namespace
{
// Guards clockOverride, so setClock and now never touch the function at the same moment.
std::mutex clockLock;
// When set, replaces the system clock for every play-position reading; an empty function means the
// high-resolution millisecond counter.
std::function<double()> clockOverride;

// The override is called with clockLock held, so an override that calls setClock would deadlock on
// the non-recursive mutex.
double now()
{
    {
        std::lock_guard<std::mutex> lock (clockLock);
        if (clockOverride)
            return clockOverride();
    }
    // The counter is in milliseconds: 1500 ms becomes 1.5 seconds.
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}
} // namespace

// Passing an empty function brings back the system clock.
void setClock (std::function<double()> secondsNow)
{
    std::lock_guard<std::mutex> lock (clockLock);
    clockOverride = std::move (secondsNow);
}
} // namespace pravel::platform::movie

namespace pravel::platform::movie
{
using namespace juce;

// The player: the video component's one child, showing the frame under the play position.
struct FrameView : public Component, private Timer
{
    // The owner is kept by reference for its playback callbacks; clicks pass through to it, and
    // the view is not opaque, so the owner paints the margins around the picture.
    explicit FrameView (VideoComponent& o) : owner (o)
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    Result load (const File& folder)
    {
        // Closing first means any failure below leaves the view empty and stopped.
        close();
        if (! folder.isDirectory())
            return Result::fail ("Not a movie of frames: " + folder.getFullPathName());

        // Unparsable text reads as 0, which the rate check below rejects; the rate must lie in (0,
        // 1000] frames per second.
        const auto rate = folder.getChildFile (pravel::platform::movie::rateFileName).loadFileAsString().trim().getDoubleValue();
        auto found = folder.findChildFiles (File::findFiles, false, "*.png");
        if (! (rate > 0.0 && rate <= 1000.0) || found.isEmpty())
            return Result::fail ("The movie has no frames or no rate: " + folder.getFullPathName());

        // Natural order puts "frame2.png" before "frame10.png", where plain string order would
        // not.
        std::sort (found.begin(), found.end(), [] (const File& a, const File& b) {
            return a.getFileName().compareNatural (b.getFileName()) < 0;
        });
        // Only the first frame is decoded here, to prove the movie readable and to learn its size.
        const auto first = pravel::platform::images::read (found.getFirst());
        if (! first.isValid())
            return Result::fail ("The movie's first frame cannot be read: " + found.getFirst().getFullPathName());

        // State is committed only after every check has passed.
        frames = std::move (found);
        framesPerSecond = rate;
        nativeSize = first.getBounds();
        shownImage = first;
        shownIndex = 0;
        currentFile = folder;
        position = 0.0;
        repaint();
        return Result::ok();
    }

    void close()
    {
        stopTimer();
        playing = false;
        frames.clear();
        shownImage = {};
        shownIndex = -1;
        nativeSize = {};
        currentFile = File();
        currentURL = URL();
        position = 0.0;
        repaint();
    }

    bool isOpen() const { return ! frames.isEmpty(); }
    // For example, 90 frames at 30 per second last 3 seconds.
    double getDuration() const { return isOpen() ? frames.size() / framesPerSecond : 0.0; }
    Rectangle<int> getNativeSize() const { return nativeSize; }

    // While playing, the position is derived rather than stored: position 1.0, 0.5 s elapsed at
    // speed 2 gives 2.0, clamped to the duration.
    double getPosition() const
    {
        if (! playing)
            return position;
        return jlimit (0.0, getDuration(), position + (pravel::platform::movie::now() - startedAt) * speed);
    }

    void setPosition (double seconds)
    {
        position = jlimit (0.0, getDuration(), seconds);
        // Restarting the clock here keeps a playing movie going on from the new position.
        startedAt = pravel::platform::movie::now();
        showFrameAtPosition();
    }

    void play()
    {
        if (! isOpen() || playing)
            return;
        startedAt = pravel::platform::movie::now();
        playing = true;
        // The timer only polls; the frame shown follows the clock, not the tick count.
        startTimerHz (60);
        if (owner.onPlaybackStarted != nullptr)
            owner.onPlaybackStarted();
    }

    void stop()
    {
        if (! playing)
            return;
        // The derived position must be frozen before playing is cleared, because getPosition reads
        // playing.
        position = getPosition();
        playing = false;
        stopTimer();
        if (owner.onPlaybackStopped != nullptr)
            owner.onPlaybackStopped();
    }

    void setSpeed (double newSpeed)
    {
        // Rebasing position and clock makes the new speed apply only to time from now on; a
        // negative speed becomes 0, which holds the picture still while playing.
        position = getPosition();
        startedAt = pravel::platform::movie::now();
        speed = std::max (0.0, newSpeed);
    }

    void showFrameAtPosition()
    {
        if (! isOpen())
            return;
        // Position equal to the duration gives one past the last frame and is clamped: 3.0 s at 30
        // fps over 90 frames gives 90, shown as 89.
        const auto index = jlimit (0, frames.size() - 1, (int) std::floor (getPosition() * framesPerSecond));
        if (index == shownIndex)
            return;
        // One frame decoded at a time: a movie of any length costs one picture of memory.
        if (auto image = pravel::platform::images::read (frames.getReference (index)); image.isValid())
            shownImage = image;
        // The index advances even when the read fails, so the previous picture stays and the
        // failing file is not read again on every tick.
        shownIndex = index;
        repaint();
    }

    void timerCallback() override
    {
        showFrameAtPosition();
        if (playing && getPosition() >= getDuration())
            stop(); // played once; the last frame stays
    }

    void paint (Graphics& g) override
    {
        // The picture is centred in the bounds, keeping its proportions.
        if (shownImage.isValid())
            g.drawImage (shownImage, getLocalBounds().toFloat(), RectanglePlacement::centred);
    }

    VideoComponent& owner;
    Array<File> frames;
    double framesPerSecond = 0.0;
    Rectangle<int> nativeSize;
    Image shownImage;
    // -1 means no frame is shown.
    int shownIndex = -1;
    File currentFile;
    URL currentURL;
    bool playing = false;
    // position is in seconds as of startedAt; speed multiplies elapsed clock time.
    double position = 0.0, startedAt = 0.0, speed = 1.0;
    float volume = 1.0f;
};
} // namespace pravel::platform::movie

namespace juce
{
// Making the framework's pimpl a FrameView lets currentFrameIndex and frameCount find it by
// dynamic_cast.
struct VideoComponent::Pimpl : public pravel::platform::movie::FrameView
{
    explicit Pimpl (VideoComponent& o) : FrameView (o) {}
};

VideoComponent::VideoComponent (bool) : pimpl (new Pimpl (*this))
{
    addAndMakeVisible (pimpl.get());
}

VideoComponent::~VideoComponent()
{
    // The view is deleted while the component is still whole, and its destructor takes it out of
    // the child list.
    pimpl.reset();
}

Result VideoComponent::load (const File& file)
{
    auto result = pimpl->load (file);
    // Laying out again fits the view to the new movie's proportions.
    resized();
    return result;
}

Result VideoComponent::load (const URL& url)
{
    if (! url.isLocalFile())
    {
        pimpl->close();
        resized();
        return Result::fail ("Only local movies play here: " + url.toString (false));
    }
    auto result = load (url.getLocalFile());
    return result;
}

void VideoComponent::loadAsync (const URL& url, std::function<void (const URL&, Result)> callback)
{
    // Loading runs at once, and the callback is called before this returns.
    auto result = load (url);
    if (callback != nullptr)
        callback (url, result);
}

void VideoComponent::closeVideo()
{
    pimpl->close();
    resized();
}

bool VideoComponent::isVideoOpen() const                  { return pimpl->isOpen(); }
File VideoComponent::getCurrentVideoFile() const          { return pimpl->currentFile; }
URL VideoComponent::getCurrentVideoURL() const            { return pimpl->currentURL; }
double VideoComponent::getVideoDuration() const           { return pimpl->getDuration(); }
Rectangle<int> VideoComponent::getVideoNativeSize() const { return pimpl->getNativeSize(); }
void VideoComponent::play()                               { pimpl->play(); }
void VideoComponent::stop()                               { pimpl->stop(); }
bool VideoComponent::isPlaying() const                    { return pimpl->playing; }
void VideoComponent::setPlayPosition (double seconds)     { pimpl->setPosition (seconds); }
double VideoComponent::getPlayPosition() const            { return pimpl->getPosition(); }
void VideoComponent::setPlaySpeed (double newSpeed)       { pimpl->setSpeed (newSpeed); }
double VideoComponent::getPlaySpeed() const               { return pimpl->speed; }
void VideoComponent::setAudioVolume (float newVolume)     { pimpl->volume = jlimit (0.0f, 1.0f, newVolume); }
float VideoComponent::getAudioVolume() const              { return pimpl->volume; }

// An open movie gets the largest centred rectangle of its native proportions; otherwise the view
// fills the component.
void VideoComponent::resized()
{
    auto r = getLocalBounds();
    if (isVideoOpen() && ! r.isEmpty())
        r = RectanglePlacement (RectanglePlacement::centred).appliedTo (getVideoNativeSize(), r);
    pimpl->setBounds (r);
}

void VideoComponent::timerCallback()
{
    resized();
}
} // namespace juce

namespace pravel::platform::movie
{
// Returns -1 when no frame is shown or the child is not a FrameView.
int currentFrameIndex (const juce::VideoComponent& video)
{
    // The pimpl is the component's only child.
    if (auto* pimpl = dynamic_cast<FrameView*> (video.getChildComponent (0)))
        return pimpl->shownIndex;
    return -1;
}

int frameCount (const juce::VideoComponent& video)
{
    if (auto* pimpl = dynamic_cast<FrameView*> (video.getChildComponent (0)))
        return pimpl->frames.size();
    return 0;
}
} // namespace pravel::platform::movie

#pragma once

// The framework's video component on this system, where it has no player of its own: it plays
// movies of numbered PNG frames. A movie is a folder holding the frames (named so that their natural
// order is the playing order, 0001.png, 0002.png, ...) and a text file "rate" with the frames per
// second. Anything else (an MP4 file among them) fails to load. There is no sound.
//
// Playing follows a clock (monotonic seconds) that tests may replace; the frame shown is the one
// under the play position, the movie plays once and stops on its last frame.

#include <juce_video/juce_video.h>

#include <functional>

namespace pravel::platform::movie
{
constexpr const char* rateFileName = "rate";

// Replaces the clock (seconds); an empty function restores the monotonic one.
void setClock (std::function<double()> secondsNow);

// The index of the frame the component shows now (-1 when nothing is open), and the number of frames.
int currentFrameIndex (const juce::VideoComponent&);
int frameCount (const juce::VideoComponent&);
} // namespace pravel::platform::movie

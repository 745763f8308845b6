#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

// Whether a component shows on screen, answered as juce::Component::isShowing answers it (it and every
// parent visible, its window not minimised). On this platform the window's minimised state is a round
// trip to the display server per question, and a meter tick asks it for every meter: while a
// ShowingPass exists, each window is asked once and the answer is kept until the pass ends.
// Message thread only.
namespace pravel::ui
{
class ShowingPass
{
public:
    ShowingPass();
    ~ShowingPass();
    ShowingPass (const ShowingPass&) = delete;
    ShowingPass& operator= (const ShowingPass&) = delete;

    bool isMinimised (juce::ComponentPeer& peer);

private:
    ShowingPass* outer;
    std::vector<std::pair<juce::ComponentPeer*, bool>> minimised;
};

bool isShowing (const juce::Component& component);
} // namespace pravel::ui

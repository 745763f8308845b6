#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The main window's constrainer: besides the size and aspect rules, it tells its listeners when the
// user starts and ends an interactive resize, so the window can follow the new scale afterwards.
class CustomComponentBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void resizeStart() = 0;
        virtual void resizeEnd() = 0;
    };

    ~CustomComponentBoundsConstrainer() override = default;

    // Listeners are told in the order they were added; a listener already present is not added twice.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void resizeStart() override;
    void resizeEnd() override;

private:
    juce::Array<Listener*> listeners;
};

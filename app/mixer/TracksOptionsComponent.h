#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "base/DarkModeInternalListener.h"

#include <memory>
#include <vector>

class GraphDocumentComponent;

// The narrow panel beside the strip row with the three add buttons (application, microphone and input
// strips). Each button opens the choice list that lies beneath it.
class TracksOptionsComponent : public juce::Component,
                               public DarkModeInternalListener
{
public:
    explicit TracksOptionsComponent (GraphDocumentComponent& document);
    ~TracksOptionsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void darkModeInternalChanged (bool isDark) override;

    // One running application as the application list offers it.
    struct OfferedApplication
    {
        juce::String name;
        bool active = false;
        juce::Image icon;
    };

    // Fills the application list from the running applications (in the order they are kept in):
    // case-insensitive order keeping the first of names that differ only in case, ids counting every
    // entry from 1, listed only when active, named and not shown by any application strip. One without
    // an icon shows the default application picture of the mode.
    static void fillApplicationList (juce::ComboBox& list, const std::vector<OfferedApplication>& applications,
                                     const juce::StringArray& namesTaken, bool dark = false);

    // The click handlers of the three buttons.
    void addApplicationTrackClicked();
    void addInputTrackClicked (bool microphone);

    std::unique_ptr<juce::DrawableButton> addApplicationTrackButton, addInputTrackButton, addMicInputTrackButton;

    // The layout rectangle in design units; the mixer's window sizing moves its x.
    juce::Rectangle<int> layoutBounds;
    // Whether an input (or microphone) strip, or an application strip, is still hidden and can be shown.
    bool canAddInputTrack = true;
    bool canAddApplicationTrack = true;
    juce::Colour panelColour { 0xffb8bcbc };

    juce::ComboBox applicationList, inputList, microphoneList;

private:
    GraphDocumentComponent& document;

    // Light normal, light hover, dark normal, dark hover of each button.
    std::array<std::unique_ptr<juce::Drawable>, 4> applicationImages, inputImages, microphoneImages;

    void applyImages (bool isDark);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TracksOptionsComponent)
};

#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The menu-bar status item's base: on the desktop from its construction, it keeps the icon it was given.
// Its menu and clicks come with the shell's status item.
class VelmorSystemTrayIconComponent : public juce::SystemTrayIconComponent
{
public:
    VelmorSystemTrayIconComponent() = default;
    ~VelmorSystemTrayIconComponent() override = default;

    // Shows the picture (drawn 20 × 20 points by the desktop) with the tool tip "PRAVEL".
    void setIconImage (const juce::Image& image);
    const juce::Image& getIconImage() const noexcept { return iconImage; }

private:
    juce::Image iconImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorSystemTrayIconComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "base/DevicesClients.h"

// One item of a device drop-down: drawn with the drop-down's font at the application's scale, with a
// tick on a device or group whose channel is selected. The "Mono" and "Stereo" group items carry
// their layout as headers.
class CustomComboBoxItem : public juce::PopupMenu::CustomComponent
{
public:
    CustomComboBoxItem (const juce::String& text, juce::ComboBox* box);
    CustomComboBoxItem (const juce::String& text, juce::ComboBox* box, bool isChannelFormatHeader, MultiChannel layout);

    void paint (juce::Graphics&) override;
    void getIdealSize (int& width, int& height) override;

    // A menu item's text, also when a custom view shows it.
    static juce::String getItemText (const juce::PopupMenu::Item& item);
    // Draws a sub-menu's arrow of the given height at the right of the area and takes its room.
    static void drawSubMenuArrow (juce::Graphics& g, juce::Rectangle<int>& area, float height);

    juce::String text;
    bool isChannelFormatHeader = false;
    MultiChannel multiChannel = -1;
    juce::ComboBox* box = nullptr;

    // The width at which paint draws the whole text beside the tick column and, for an item with a
    // sub-menu, clear of its arrow.
    int getWidthToDrawWhole (int height) const;

private:
    juce::Font getBoxFont() const;
    bool isTickedWithin (int levels) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomComboBoxItem)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the small settings dialogs draw alike: text editors with a plain outline (none inside alert
// windows), black menus, centred grey chooser text, no group outline, and flat light buttons whose
// corners follow the buttons they are connected to.
class FlatDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void drawGroupComponentOutline (juce::Graphics&, int, int, const juce::String&, const juce::Justification&,
                                    juce::GroupComponent&) override {}

    // The dialog's scale as a factor.
    float scale = 1.0f;

protected:
    // The light face and its outline; the caller draws the text.
    static void drawFlatButtonFace (juce::Graphics&, juce::Button&, bool highlighted, bool down, float cornerSize);
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "base/DarkModeInternalListener.h"

class MainHostWindow;

// The application's one look-and-feel. Sizes follow the mixer's user-interface scale, the palette
// follows the colour mode, and sliders and switches are styled by their component names.
class VelmorLookAndFeel : public juce::LookAndFeel_V4,
                          public DarkModeInternalListener
{
public:
    // Joins the application object's dark-mode listeners (as their first entry, so it hears last).
    VelmorLookAndFeel();
    ~VelmorLookAndFeel() override;

    // Writes the palette of the mode.
    void darkModeInternalChanged (bool isDark) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // The font drawButtonText writes a text button's text in.
    juce::Font getDrawnButtonTextFont (const juce::TextButton&) const;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void changeToggleButtonWidthToFitText (juce::ToggleButton&) override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress, const juce::String& textToShow) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override {}
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override {}
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                                float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    void drawCornerResizer (juce::Graphics&, int, int, bool, bool) override {}
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX, int titleSpaceW,
                                     const juce::Image* icon, bool drawTitleTextOnLeft) override;
    void drawGroupComponentOutline (juce::Graphics&, int, int, const juce::String&, const juce::Justification&, juce::GroupComponent&) override {}
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    // The framework's alert box with its icon sized by the scale and kept inside the alert, in the
    // column the framework's layout leaves left of the text.
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    // The framework's alert with its buttons, as an alert that belongs to its window (ModalAlertWindow):
    // the associated component's, else the main window.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    // Where drawAlertBox puts the icon of an alert of that height.
    juce::Rectangle<int> getAlertIconArea (int alertHeight) const;

    // The spinning arc that stands for every progress bar.
    void drawCircularProgressBar (juce::Graphics&, juce::ProgressBar&, const juce::String& textToShow);

    // The scale factor: the main window's mixer scale / 100, 1 without a window or mixer.
    float getScale() const;

    // Set by the application once its main window exists.
    MainHostWindow* mainWindow = nullptr;
    bool isDarkMode = false;

private:
    // 0 when the first monitor strip is listened to, 1 the second, -1 neither; -2 without a mixer.
    int listenedMonitor() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorLookAndFeel)
};

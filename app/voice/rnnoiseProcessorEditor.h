#pragma once

#include "voice/RnnoiseProcessorLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The noise suppressor's window: a two-colour title, the attenuation knob with its percentage and
// the model choice, laid out on a 396 x 350 design scaled by the window's width. The size is kept
// in the processor's "rate" parameter, so the window reopens at the size it was left at.
class rnnoiseProcessorEditor : public juce::AudioProcessorEditor
{
public:
    rnnoiseProcessorEditor (juce::AudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~rnnoiseProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int designWidth = 396;
    static constexpr int designHeight = 350;

    // For tests: the controls as the user sees them.
    juce::Slider& getAttenuationSlider() { return attenuationSlider; }
    juce::ComboBox& getModelBox() { return modelBox; }
    juce::Label& getPercentLabel() { return percentLabel; }

private:
    void updatePercent();

    const juce::Colour backgroundColour { 0xff272b34 };
    juce::AudioProcessorValueTreeState& parameterState;
    juce::Label percentLabel;
    juce::Label attenuationLabel;
    juce::Slider attenuationSlider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attenuationAttachment;
    juce::Slider rateSlider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> rateAttachment;
    bool sizeRestored = false;
    juce::Label modelLabel;
    juce::ComboBox modelBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modelAttachment;
    RnnoiseProcessorLookAndFeel lookAndFeel;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    std::array<juce::Label, 4> titleLabels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (rnnoiseProcessorEditor)
};

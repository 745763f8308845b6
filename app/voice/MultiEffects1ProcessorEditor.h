#pragma once

#include "voice/MultiEffects1Processor.h"
#include "voice/MultiEffects1ProcessorLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The voice chain's window: gains, expander and compressor with their thresholds, the bottom and
// exciter bands and one switch for both band splitters, laid out on a 550 x 350 design scaled by
// the window's width. Every other parameter has an attached control of zero size; some of them
// carry the couplings of make-up gains and limiter to the thresholds, and `rate` keeps the size.
class MultiEffects1ProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit MultiEffects1ProcessorEditor (MultiEffects1Processor&);
    ~MultiEffects1ProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Shows the host's menu for its parameter on a right click.
    class ComponentWithParamMenu : public juce::Component
    {
    public:
        ComponentWithParamMenu (juce::AudioProcessorEditor&, juce::RangedAudioParameter&);
        void mouseUp (const juce::MouseEvent&) override;

    private:
        juce::AudioProcessorEditor& editor;
        juce::RangedAudioParameter& parameter;
    };

    class AttachedSlider : public ComponentWithParamMenu
    {
    public:
        AttachedSlider (juce::AudioProcessorEditor&, juce::RangedAudioParameter&);
        ~AttachedSlider() override;
        void resized() override;

        juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
        juce::SliderParameterAttachment attachment;
        MultiEffects1ProcessorLookAndFeel lookAndFeel;
        std::function<void (double)> onSliderValueChanged;
    };

    class AttachedToggle : public ComponentWithParamMenu
    {
    public:
        AttachedToggle (juce::AudioProcessorEditor&, juce::RangedAudioParameter&);
        ~AttachedToggle() override;
        void resized() override;
        void updateToggleText();

        juce::ToggleButton button;
        juce::ButtonParameterAttachment attachment;
        std::function<void (bool)> onToggleStateChanged;
    };

    using Refs = MultiEffects1Processor::ParameterReferences;

    class BasicControls : public juce::Component
    {
    public:
        BasicControls (juce::AudioProcessorEditor&, const Refs::MainGroup&);
        ~BasicControls() override;
        void resized() override;

        juce::Label inputLabel { {}, "Input" }, outputLabel { {}, "Output" };
        MultiEffects1ProcessorLookAndFeel lookAndFeel;
        AttachedSlider rate, pan, inputGain, outputGain, compMakeupGain, noiseMakeupGain;
        bool tracksEditorSize = false;
    };

    class MultiBand1Controls : public juce::Component
    {
    public:
        MultiBand1Controls (juce::AudioProcessorEditor&, const Refs::MultiBand1Group&);
        ~MultiBand1Controls() override;
        void resized() override;

        AttachedToggle enabled;
        AttachedSlider lowVolume, highVolume, freq;
        MultiEffects1ProcessorLookAndFeel lookAndFeel;
        juce::Label bottomLabel { {}, "Bottom" }, exciterLabel { {}, "Exciter" }, freqLabel { {}, "Freq" };
    };

    class MultiBand2Controls : public juce::Component
    {
    public:
        MultiBand2Controls (juce::AudioProcessorEditor&, const Refs::MultiBand2Group&);
        ~MultiBand2Controls() override;
        void resized() override;

        AttachedToggle enabled;
        AttachedSlider lowVolume, highVolume, freq;
        MultiEffects1ProcessorLookAndFeel lookAndFeel;
        juce::Label bottomLabel { {}, "Bottom" }, exciterLabel { {}, "Exciter" }, freqLabel { {}, "Freq" };
    };

    class CompressorControls : public juce::Component
    {
    public:
        CompressorControls (juce::AudioProcessorEditor&, const Refs::CompressorGroup&);
        ~CompressorControls() override;
        void resized() override;

        AttachedToggle enabled;
        AttachedSlider threshold, ratio, attack, release;
        MultiEffects1ProcessorLookAndFeel lookAndFeel;
        juce::Label label { {}, "Comp" };
    };

    class NoiseGateControls : public juce::Component
    {
    public:
        NoiseGateControls (juce::AudioProcessorEditor&, const Refs::NoiseGateGroup&);
        ~NoiseGateControls() override;
        void resized() override;

        AttachedToggle enabled;
        AttachedSlider threshold, ratio, attack, release;
        MultiEffects1ProcessorLookAndFeel lookAndFeel;
        juce::Label label { {}, "Expander" };
    };

    // Never shown; its controls exist for the compressor coupling and the host.
    class LimiterControls : public juce::Component
    {
    public:
        LimiterControls (juce::AudioProcessorEditor&, const Refs::LimiterGroup&);
        ~LimiterControls() override;
        void resized() override {}

        AttachedToggle enabled;
        AttachedSlider threshold, release;
    };

    // The parts a test reads; the layout is owned by the editor.
    BasicControls& getBasicControls() noexcept { return basicControls; }
    MultiBand1Controls& getMultiBand1Controls() noexcept { return multiBand1Controls; }
    MultiBand2Controls& getMultiBand2Controls() noexcept { return multiBand2Controls; }
    CompressorControls& getCompressorControls() noexcept { return compressorControls; }
    NoiseGateControls& getNoiseGateControls() noexcept { return noiseGateControls; }
    LimiterControls& getLimiterControls() noexcept { return limiterControls; }
    juce::ToggleButton& getBandSwitch() noexcept { return bandSwitch; }

private:
    void applyCompressorCoupling (double threshold);
    void applyExpanderCoupling (double threshold);
    void applyBandSwitch();

    std::unique_ptr<juce::ComponentBoundsConstrainer> ownedConstrainer;
    MultiEffects1ProcessorLookAndFeel lookAndFeel;
    juce::Label firstInitial { {}, "V" }, firstRest { {}, "oice" }, secondInitial { {}, "T" }, secondRest { {}, "ressel" };
    juce::Label bandLabel { {}, "Freq" };
    juce::ToggleButton bandSwitch;
    MultiEffects1Processor& voiceProcessor;
    BasicControls basicControls;
    MultiBand1Controls multiBand1Controls;
    MultiBand2Controls multiBand2Controls;
    CompressorControls compressorControls;
    NoiseGateControls noiseGateControls;
    LimiterControls limiterControls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiEffects1ProcessorEditor)
};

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

    // The two band splitters' controls: a switch (driven by the band switch), three knobs, three labels.
    class SplitterControls : public juce::Component
    {
    public:
        SplitterControls (juce::AudioProcessorEditor&, juce::AudioParameterBool& enabledParameter,
                          juce::RangedAudioParameter& low, juce::RangedAudioParameter& high,
                          juce::RangedAudioParameter& frequency);
        ~SplitterControls() override;

        AttachedToggle enabled;
        AttachedSlider lowVolume, highVolume, freq;
        MultiEffects1ProcessorLookAndFeel lookAndFeel;
        juce::Label bottomLabel { {}, "Bottom" }, exciterLabel { {}, "Exciter" }, freqLabel { {}, "Freq" };
    };

    class MultiBand1Controls : public SplitterControls
    {
    public:
        MultiBand1Controls (juce::AudioProcessorEditor&, const Refs::MultiBand1Group&);
        void resized() override;
    };

    class MultiBand2Controls : public SplitterControls
    {
    public:
        MultiBand2Controls (juce::AudioProcessorEditor&, const Refs::MultiBand2Group&);
        void resized() override;
    };

    // The compressor's and the expander's controls: a switch, a big reversed threshold knob, three
    // hidden knobs and a title.
    class DynamicsControls : public juce::Component
    {
    public:
        DynamicsControls (juce::AudioProcessorEditor&, juce::AudioParameterBool& enabledParameter,
                          juce::RangedAudioParameter& thresholdParameter, juce::RangedAudioParameter& ratioParameter,
                          juce::RangedAudioParameter& attackParameter, juce::RangedAudioParameter& releaseParameter,
                          const juce::String& title, int titleX);
        ~DynamicsControls() override;
        void resized() override;

        AttachedToggle enabled;
        AttachedSlider threshold, ratio, attack, release;
        MultiEffects1ProcessorLookAndFeel lookAndFeel;
        juce::Label label;

    private:
        int titleX;
    };

    class CompressorControls : public DynamicsControls
    {
    public:
        CompressorControls (juce::AudioProcessorEditor&, const Refs::CompressorGroup&);
    };

    class NoiseGateControls : public DynamicsControls
    {
    public:
        NoiseGateControls (juce::AudioProcessorEditor&, const Refs::NoiseGateGroup&);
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

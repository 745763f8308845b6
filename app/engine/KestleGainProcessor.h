#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "base/DevicesClients.h"

#include <atomic>

class StripRecorder;

// The strip's fader, sends, mutes, dim and pan. One stereo input becomes three stereo sends:
// bus 0 (channels 0, 1) the main send, bus 1 (2, 3) and bus 2 (4, 5) the two further sends.
// Parameters are addressed by index by the rest of the system; see the enum below.
class KestleGainProcessor : public juce::AudioProcessor,
                            public juce::AudioProcessorParameter::Listener
{
public:
    enum ParameterIndex
    {
        gain1Index = 0,
        gain2Index,
        gain3Index,
        dimVolumeIndex,
        isDimOnIndex,
        mainVolumeIndex,
        isGlobalMuteOnIndex,
        isMuteOnIndex,
        isMute2OnIndex,
        isMute3OnIndex,
        isMeterOnIndex,
        isCueOnIndex,
        panIndex,
        numParameters
    };

    // A peak meter shared with the strip's meter views. It is fed only while a view holds a
    // second reference; views read `peak` by exchanging it with 0.
    class LevelMeter : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<LevelMeter>;

        explicit LevelMeter (int meterKind) : kind (meterKind) {}

        std::atomic<float> peak { 0.0f };
        std::atomic<float> peakHold { 0.0f };
        const int kind; // 0 left (channel 0), 1 right (channel 1), 2 stereo (never fed)
    };

    KestleGainProcessor();
    ~KestleGainProcessor() override;

    const juce::String getName() const override { return "Kestle Gain PlugIn"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override {}
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // The strips save their own settings; the processor has no state of its own.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    LevelMeter::Ptr levelMeterLeft { new LevelMeter (0) };
    LevelMeter::Ptr levelMeterRight { new LevelMeter (1) };
    LevelMeter::Ptr levelMeterStereo { new LevelMeter (2) };

    // The recording hook, set on the message thread while audio runs (set the client first).
    std::atomic<StripRecorder*> audioRecorder { nullptr };
    std::atomic<int> recorderClient { eDevicesClientsNone };

private:
    struct GainStage
    {
        float previousGain = 1.0f;
        float targetGain = 1.0f;
        bool rampPending = false;
        bool constantPending = false;
    };

    static void applyStage (GainStage&, juce::AudioBuffer<float>&, int firstChannel, int numSamples);
    void decideSend (GainStage&, float gain, bool muted, bool& lastMuted);
    void feedMeter (LevelMeter&, const juce::AudioBuffer<float>&, int numSamples);

    juce::AudioParameterFloat* gain1 = nullptr;
    juce::AudioParameterFloat* gain2 = nullptr;
    juce::AudioParameterFloat* gain3 = nullptr;
    juce::AudioParameterFloat* dimVolume = nullptr;
    juce::AudioParameterBool* isDimOn = nullptr;
    juce::AudioParameterFloat* mainVolume = nullptr;
    juce::AudioParameterBool* isGlobalMuteOn = nullptr;
    juce::AudioParameterBool* isMuteOn = nullptr;
    juce::AudioParameterBool* isMute2On = nullptr;
    juce::AudioParameterBool* isMute3On = nullptr;
    juce::AudioParameterBool* isMeterOn = nullptr;
    juce::AudioParameterBool* isCueOn = nullptr;
    juce::AudioParameterFloat* pan = nullptr;

    juce::dsp::Panner<float> panner;
    // The pan arrives on the message thread; the audio thread hands it to the panner.
    std::atomic<float> requestedPan { 0.0f };
    // Set while an editor drags or sets the pan; its announcements are then normalised values.
    std::atomic<bool> panGestureActive { false };
    float appliedPan = 0.0f;

    GainStage bus0Stage, bus1Stage, bus2Stage;
    float dimFactor = 1.0f;
    bool lastDimOn = false;
    bool lastGlobalMuteOn = false;
    bool lastMuteOn = false;
    bool lastMute2On = false;
    bool lastMute3On = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestleGainProcessor)
};

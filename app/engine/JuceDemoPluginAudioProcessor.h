/*
 * Declares the demo processor together with its nested editor, sound and voice types. The delay
 * buffers, the delay position and the synth are touched only by the processing path. lastPosition
 * and trackProperties cross threads, each behind its own lock. The weak-reference declaration lets
 * callbacks posted to the message thread check that the processor still exists.
 */
#pragma once

#include "base/StateBlockRefusal.h"
#include "engine/SineToneVoice.h"

#include <juce_audio_processors/juce_audio_processors.h>

// "AudioPluginDemo": an eight-voice sine synthesiser (MIDI or on-screen keyboard) mixed into the
// input, then a feedback delay of 12000 samples and an output gain.
class JuceDemoPluginAudioProcessor final : public juce::AudioProcessor,
                                           public StateBlockRefusal
{
public:
    // Nested so the editor can be named through the processor; its definition is in the editor
    // header.
    class JuceDemoPluginAudioProcessorEditor;

    struct SineWaveSound final : public juce::SynthesiserSound
    {
        bool appliesToNote (int) override { return true; }
        bool appliesToChannel (int) override { return true; }
    };

    // All playing behaviour comes from SineToneVoice, used here with SineWaveSound.
    class SineWaveVoice final : public SineToneVoice<SineWaveSound>
    {
    };

    // The delay time in samples, fixed whatever the sample rate: 0.25 s at 48 kHz and about 0.27 s
    // at 44.1 kHz.
    static constexpr int delayLength = 12000;

    JuceDemoPluginAudioProcessor();
    ~JuceDemoPluginAudioProcessor() override;

    const juce::String getName() const override { return "AudioPluginDemo"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "None"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The track name and colour the host gave last.
    TrackProperties getTrackProperties() const;

    // The transport position of the latest block (waits for the audio thread's store).
    juce::AudioPlayHead::PositionInfo getLastPosition() const;

    // Gives the editor the tree for its slider attachments and the "uiState" size.
    juce::AudioProcessorValueTreeState& getParameterState() { return state; }
    // Shared between the on-screen keyboard, which writes notes, and process, which merges them
    // into the MIDI.
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }

private:
    template <typename FloatType>
    void process (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi, juce::AudioBuffer<FloatType>& delayBuffer);

    template <typename FloatType>
    void applyDelay (juce::AudioBuffer<FloatType>& buffer, juce::AudioBuffer<FloatType>& delayBuffer, float feedback);

    void updateCurrentTimeInfoFromHost();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::MidiKeyboardState keyboardState;

    // Guards lastPosition: the audio thread only try-locks it, while getLastPosition waits for it.
    juce::SpinLock lastPositionLock;
    juce::AudioPlayHead::PositionInfo lastPosition;

    // Declared before the two parameter pointers, which the constructor fills from it.
    juce::AudioProcessorValueTreeState state;
    juce::RangedAudioParameter* gainParameter = nullptr;
    juce::RangedAudioParameter* delayParameter = nullptr;

    juce::AudioBuffer<float> delayBufferFloat;
    juce::AudioBuffer<double> delayBufferDouble;
    // One read point shared by both precisions; applyDelay restarts it at 0 when it lies past the
    // current line's end.
    int delayPosition = 0;

    juce::Synthesiser synth;

    juce::CriticalSection trackPropertiesLock;
    TrackProperties trackProperties;

    // Needed for the WeakReference captured in updateTrackProperties' posted call.
    JUCE_DECLARE_WEAK_REFERENCEABLE (JuceDemoPluginAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceDemoPluginAudioProcessor)
};

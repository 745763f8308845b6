#pragma once

#include "sampler/DataModel.h"
#include "sampler/MPESettingsDataModel.h"
#include "sampler/MainSamplerView.h"
#include "sampler/SamplerAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The soundboard's face: twenty slot views on four tabs. It owns the models and turns every
// change in them into a command for the processor, a voice start or stop, or a MIDI learn request.
class SamplerAudioProcessor::SamplerAudioProcessorEditor : public juce::AudioProcessorEditor,
                                                           private DataModel::Listener,
                                                           private MPESettingsDataModel::Listener
{
public:
    // The processor's settings as the editor starts from them.
    struct ProcessorState
    {
        struct Slot
        {
            std::unique_ptr<AudioFormatReaderFactory> readerFactory;
            juce::Range<double> loopPoints;
            double centreFrequency = 440.0;
            float volume = 1.0f;
            int loopMode = 0, playMode = 0;
            juce::String name, path;
            juce::uint32 colour = 0;
        };

        int synthVoices = 0;
        bool legacyModeEnabled = false;
        juce::Range<int> legacyChannels;
        int legacyPitchbendRange = 2;
        bool voiceStealingEnabled = false;
        juce::MPEZoneLayout mpeZoneLayout;
        std::array<Slot, numSlots> slots;
    };

    // Reads the processor; the caller holds its command-queue lock.
    static ProcessorState readState (SamplerAudioProcessor& processor);

    SamplerAudioProcessorEditor (SamplerAudioProcessor& processor, ProcessorState state);
    ~SamplerAudioProcessorEditor() override;

    void resized() override;

    // Reads the processor again as construction does (after a restore).
    void reloadFromProcessor();

    // Set by the strip: (the slot's pad, 1 learn / 2 cancel / 3 clear, completion (channel, note, controller)).
    std::function<void (juce::Button*, int, std::function<void (int, int, int)>)> midiLearnHandler;

    MainSamplerView& getSlotView (int slot) { return *slotViews[slot]; }
    // The strip's colour mode, for the pads and their settings call-outs.
    void setDarkMode (bool isDark);
    DataModel& getDataModel() { return dataModel; }
    MPESettingsDataModel& getMPESettings() { return mpeSettings; }
    juce::TabbedComponent& getTabs() { return tabs; }

    // The completion of a MIDI learn for a slot; public for the strip's handler and tests.
    void showLearnedMapping (int slot, int channel, int note, int controller);

    void playChanged (int slot, bool play) override;

private:
    void applyState (ProcessorState state);
    // A saved value of a slot changed in the model: unless the editor is copying the processor's own
    // state, it is the user's edit, reported to the processor's listeners as a new state (the
    // session then writes the soundboard's state, and no longer a saved one it could not read).
    void savedValueChanged();
    void setProcessorMPEMode();
    void queueLegacyMode();

    void midiLearnChanged (int slot, int request) override;
    void sampleReaderChanged (int slot, std::shared_ptr<AudioFormatReaderFactory> factory) override;
    void centreFrequencyHzChanged (int slot, double hz) override;
    void volumeChanged (int slot, float gain) override;
    void loopPointsSecondsChanged (int slot, juce::Range<double> range) override;
    void loopModeChanged (int slot, LoopMode mode) override;
    void playModeChanged (int slot, PlayMode mode) override;
    void sampleNameChanged (int slot, juce::String name) override;
    void samplePathChanged (int slot, juce::String path) override;
    void sampleColourChanged (int slot, unsigned int argb) override;
    void synthVoicesChanged (int) override;
    void voiceStealingEnabledChanged (bool enabled) override;
    void legacyModeEnabledChanged (bool enabled) override;
    void mpeZoneLayoutChanged (const juce::MPEZoneLayout&) override;
    void legacyFirstChannelChanged (int) override { queueLegacyMode(); }
    void legacyLastChannelChanged (int) override { queueLegacyMode(); }
    void legacyPitchbendRangeChanged (int) override { queueLegacyMode(); }

    SamplerAudioProcessor& samplerProcessor;
    DataModel dataModel { juce::ValueTree (IDs::DATA_MODEL) };
    juce::UndoManager undoManager { 30000, 30 };
    MPESettingsDataModel mpeSettings { dataModel.getValueTree() };
    juce::OwnedArray<MainSamplerView> slotViews;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtBottom };
    juce::OwnedArray<juce::Component> pages;
    bool copyingProcessorState = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerAudioProcessorEditor)
};

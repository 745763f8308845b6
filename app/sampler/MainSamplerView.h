#pragma once

#include "sampler/DataModel.h"
#include "sampler/SamplerTextButton.h"
#include "sampler/VisibleRangeDataModel.h"
#include "sampler/WaveformEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SamplerSettingsDialog;

// One soundboard slot: its pad, the "more" button that opens its settings, and the controls the
// settings borrow. play() is the one way a slot is started, stopped or toggled.
class MainSamplerView : public juce::Component,
                        private DataModel::Listener,
                        private juce::Button::Listener,
                        public juce::Timer
{
public:
    MainSamplerView (int slot, const DataModel& model, std::function<float (int)> waveformPosition,
                     std::function<bool (int)> isPlaying, std::function<float (int)> padPosition,
                     juce::UndoManager& undoManager, juce::String& name, unsigned int colour);
    ~MainSamplerView() override;

    // value -1 toggles when toggle is set; endFlag marks the end of the voice.
    void play (bool endFlag, bool toggle, int value);
    void showSampleSettingsDialog (juce::Button* anchor);

    void resized() override;
    void timerCallback() override;

    int getSlot() const { return slot; }
    SamplerTextButton& getPad() { return pad; }
    WaveformEditor& getWaveformEditor() { return waveformEditor; }
    SamplerSettingsDialog* getSettingsDialog() { return settingsDialog.get(); }
    juce::CallOutBox* getCallOutBox() { return callOutBox.get(); }

    // Runs the dialog's box modally; tests open it without the loop.
    bool runDialogModally = true;

    // Follows the strip's colour mode: the pad's text beside its progress bar, and the settings
    // call-out's ground and captions. Dark until told.
    void setDarkMode (bool isDark);
    bool isDarkMode() const { return darkMode; }

    // Controls the settings dialog borrows.
    juce::TextButton browseButton { "Browse File..." };
    juce::Slider volumeSlider;
    juce::TextButton loopNone { "None" }, loopForward { "Forward" }, loopPingPong { "Ping Pong" };
    juce::TextButton playToggle { "Toggle" }, playHold { "Hold" }, playOneShot { "One Shot" };
    juce::TextButton midiLearnButton { "MIDI Learn" };
    juce::Label midiChannelValue, midiChannelCaption { {}, "Midi Channel: " };
    juce::Label midiNoteValue, midiNoteCaption { {}, "Note On: " };
    juce::Label midiControllerValue, midiControllerCaption { {}, "Midi controller: " };
    juce::Label loopModeCaption { {}, "Loop Mode:" }, playModeCaption { {}, "Play Mode:" };
    juce::DrawableButton moreButton { "more", juce::DrawableButton::ImageOnButtonBackground };

private:
    void loopModeChanged (int s, LoopMode mode) override;
    void playModeChanged (int s, PlayMode mode) override;
    void volumeChanged (int s, float volume) override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;
    void showPlayStateInSettings();
    void startTimers();
    void stopTimers();
    void browse();

    int slot;
    DataModel dataModel;
    juce::ValueTree visibleRangeTree { IDs::VISIBLE_RANGE };
    VisibleRangeDataModel visibleRange;
    WaveformEditor waveformEditor;
    SamplerTextButton pad;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::UndoManager& undoManager;
    std::function<bool (int)> isPlaying;
    std::unique_ptr<juce::Drawable> moreImage;

    // The call-out's ground: the framework's dark one, or the strips' light ground with their outline.
    struct CallOutLook : juce::LookAndFeel_V4
    {
        void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
        bool dark = true;
    };
    bool darkMode = true;
    CallOutLook callOutLook;
    std::unique_ptr<SamplerSettingsDialog> settingsDialog;
    std::unique_ptr<juce::CallOutBox> callOutBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainSamplerView)
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The level editor of a volume reference inside the MIDI learn popup: a "Set Current" button and a
// rotary level in dB.
class customRefVolumeEditorComponent : public juce::Component
{
public:
    customRefVolumeEditorComponent (float* editedLevel, std::function<void (float)> onLevelChange,
                                    std::function<void()> onSetCurrent);

    // k: the interface scale as a factor.
    void setScale (float k);
    void resized() override;

    juce::TextButton setCurrentButton { "Set Current" };
    juce::Slider volumeSlider;

private:
    float* level;
    std::function<void (float)> levelChanged;
    std::function<void()> setCurrent;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (customRefVolumeEditorComponent)
};

// The MIDI learn popup of one control: its title, its current mapping and one button that learns,
// cancels the learn or clears the mapping.
class MIDIMappingDialog : public juce::Component
{
public:
    MIDIMappingDialog (juce::Component* control, juce::String title, int commandId, int channel, int noteNumber,
                       int controllerNumber, std::function<void (int)> startLearn,
                       std::function<void (juce::Component*)> clearMapping, std::function<void()> cancelLearn,
                       std::function<void()> releaseDialog, bool isVolumeReference, bool learningAlreadyArmed);
    // Tells the owner through releaseDialog, unless the owner took that away first.
    ~MIDIMappingDialog() override;

    // Shows a mapping just learnt (-1 for the number that does not apply).
    void updateMidiMapping (int channel, int noteNumber, int controllerNumber);

    // The embedded level editor of a volume reference (not owned); laid out at refVolumeEditorBounds.
    void setRefVolumeEditor (juce::Component* editor);
    // k: the interface scale as a factor.
    void setScale (float k);
    void resized() override;

    // The texts shown for a note and a controller number.
    static juce::String noteText (int noteNumber);
    static juce::String controllerText (int controllerNumber);

    std::function<void()> releaseDialog;

    juce::TextButton learnButton;
    juce::Label nameLabel { "nameLabel" };
    juce::Label midiIdLabel { "midiIdLabel" };
    juce::Label midiChannelLabel { "midiChannelLabel" };

    juce::Component* const control;
    const int commandId;
    int midiChannel, midiNoteNumber, midiControllerNumber;
    const bool isVolumeReference;
    juce::Rectangle<int> refVolumeEditorBounds { 0, 10, 230, 40 };

private:
    void learnButtonClicked();
    void showMapping();

    std::function<void (int)> startLearn;
    std::function<void (juce::Component*)> clearMapping;
    std::function<void()> cancelLearn;
    juce::Component* refVolumeEditor = nullptr;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIMappingDialog)
};

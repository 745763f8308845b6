#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "recorder/RecordSettingsDialogLookAndFeel.h"

#include <functional>
#include <map>
#include <memory>

class AudioRecorderComponent;
class GraphDocumentComponent;

// The recording settings: file format with its resolution and quality, the stems, and the record
// folder, with the free space of the home folder's volume. A chosen folder applies at once; the
// rest applies when the dialog is deleted.
class RecordSettingsDialog : public juce::DialogWindow,
                             public juce::TextEditor::Listener,
                             public juce::ComboBox::Listener
{
public:
    // One offered format and its pair of menus; only the selected format's pair is shown.
    struct FileFormatMenus
    {
        std::unique_ptr<juce::AudioFormat> format;
        std::unique_ptr<juce::ComboBox> resolutionMenu;
        std::unique_ptr<juce::ComboBox> qualityMenu;
    };

    static constexpr int designWidth = 540;
    static constexpr int designHeight = 300;

    RecordSettingsDialog (GraphDocumentComponent* document, juce::String& title, juce::Colour& backgroundColour, float scale);
    ~RecordSettingsDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // The opener's work: titled "Recording Settings", 540 × 300 times the interface scale, shown in a
    // modal call-out box over the document's window; deleting the dialog afterwards applies it.
    static void showModal (GraphDocumentComponent& document);

    // The disk-space text for the figures measured.
    static juce::String getDiskSpaceText (float availableGB, float capacityGB, const juce::String& volumeName);
    // The mount point of the file system that holds the path; empty when it cannot be read.
    static juce::String getVolumeName (const juce::String& path);

    void initLabel (std::unique_ptr<juce::Label>& slot, const juce::String& name, const juce::String& text);
    void initComboBox (std::unique_ptr<juce::ComboBox>& slot, const juce::String& name);

    // Asks the user for a folder (title, start folder); empty when cancelled. Replaced by tests.
    std::function<juce::String (const juce::String&, const juce::File&)> chooseFolderProvider;

    RecordSettingsDialogLookAndFeel lookAndFeel;
    GraphDocumentComponent* document;
    std::unique_ptr<juce::Label> fileFormatTitle, resolutionTitle, qualityTitle, diskSpaceTitle, recordingOptionsTitle;
    juce::String homeDirectory;
    float availableGB = 0.0f;
    juce::String volumeName;
    float capacityGB = 0.0f;
    std::map<juce::String, FileFormatMenus> fileFormats;
    std::unique_ptr<juce::ComboBox> fileFormatComboBox;
    std::unique_ptr<juce::ComboBox> recordingOptionsComboBox;
    float scale;
    std::unique_ptr<juce::Label> recordFolderTitle;
    std::unique_ptr<juce::ToggleButton> selectFolderButton;
    std::unique_ptr<juce::Label> currentRecordingDirectoryTitle, pathCurrentRecordingDirectory;

private:
    AudioRecorderComponent* getRecorderPanel() const;
    void measureDiskSpace();
    void showCurrentSettings();
    void chooseFolder();
    void applySettings();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordSettingsDialog)
};

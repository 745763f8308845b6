#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "base/DevicesClients.h"
#include "recorder/RecordingThumbnail.h"
#include "base/DarkModeInternalListener.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class AudioRecorder;
class GraphDocumentComponent;
class VelmorAudioDeviceSettingsPanel;

// Which strip files a take records.
enum eRecordingOptions : int
{
    eRecordingOptionsBeforePlugIns = 1,
    eRecordingOptionsAfterPlugIns = 2,
    eRecordingOptionsBoth = 3
};

// One recordable file of the panel's table.
struct FileDescription
{
    // Kinds of file: a strip before its plug-ins, a monitor mix, a strip after its plug-ins, the
    // soundboard before its plug-ins.
    enum Kind : int
    {
        stripBeforePlugIns = 1,
        mix = 2,
        stripAfterPlugIns = 3,
        soundboardBeforePlugIns = 4
    };

    // The file of the current take; empty outside a take.
    juce::File file;
    bool armed = true;
    int kind = 0;
    std::vector<juce::uint32> channels;
    eDevicesClients client = eDevicesClientsNone;
};

// The recorder panel: the record, open-folder and settings buttons and the time display, the table
// of recordable files the strips arm, the chosen format, stems and record folder. It starts a take
// (a dated and timed folder with one file per armed stream) and stops it.
class AudioRecorderComponent : public juce::Component,
                               public juce::Button::Listener,
                               public DarkModeInternalListener
{
public:
    AudioRecorderComponent (VelmorAudioDeviceSettingsPanel& routing, GraphDocumentComponent& document);
    ~AudioRecorderComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override {}
    // A right-button press on the record button learns a MIDI control for it.
    void buttonStateChanged (juce::Button*) override;
    void darkModeInternalChanged (bool isDark) override;

    // The record button's action (a press, or the command "main_recordButton").
    void recordButtonClicked();
    void startRecording();
    void stopRecording();
    bool isRecording() const;

    // Adds the description unless the key is taken.
    void addFile (juce::String key, FileDescription& description);
    // Arms or disarms every file of the endpoint; nothing else happens until a take starts.
    void setClientArmed (eDevicesClients client, bool armed);

    static void getDefaultRecordFolder (juce::String& folder);
    void getRecordFolder (juce::String& folder);
    void setRecordFolder (const juce::String& folder);
    // An unknown format name changes only the bit depth; an unknown quality keeps the quality index.
    void setFileFormat (const juce::String& formatName, int bitsPerSample, const juce::String& qualityOptionText,
                        eRecordingOptions& options);
    void getFileFormat (juce::String& formatName, int& bitsPerSample, juce::String& qualityOptionText,
                        eRecordingOptions& options);

    // The settings keys, read at start-up and written at quit. Absent keys keep the panel's values;
    // the folder is read only when the stems were stored.
    void restoreSettings (juce::PropertiesFile& settings);
    void storeSettings (juce::PropertiesFile& settings);

    // A new instance of the format of that name, or null.
    static std::unique_ptr<juce::AudioFormat> createFormat (const juce::String& formatName);
    // "/5 Mar 2024/9-7-3": the take's folder below the record folder.
    static juce::String getTakePath (juce::Time time);
    // The base name of the file an entry records, without extension; path separators in strip and
    // application names are replaced, so the file stays inside the take folder.
    juce::String getFileName (const FileDescription& description);

    // Hooks the owner may replace: the take's clock and the alerts the record action shows (title,
    // message). The open-folder button hands the take folder to the desktop's document opener.
    std::function<juce::Time()> currentTimeProvider;
    std::function<void (const juce::String&, const juce::String&)> alertProvider;
    // Opens the record settings dialog; by default through the main window.
    std::function<void()> showSettingsProvider;

    GraphDocumentComponent& document;
    RecordingThumbnail timeDisplay;
    // The engine the strips' gain processors, the soundboard and the processor player feed.
    std::unique_ptr<AudioRecorder> audioRecorder;
    eRecordingOptions recordingOptions = eRecordingOptionsAfterPlugIns;

    std::unique_ptr<juce::DrawableButton> settingsButton;
    std::array<std::unique_ptr<juce::Drawable>, 2> settingsImages;
    std::unique_ptr<juce::DrawableButton> recordButton;
    std::unique_ptr<juce::Drawable> recordImageLight, recordImageDark, stopImage;
    std::unique_ptr<juce::DrawableButton> openFolderButton;
    std::array<std::unique_ptr<juce::Drawable>, 2> folderImages;

    std::map<juce::String, FileDescription> fileTable;
    VelmorAudioDeviceSettingsPanel* devicePanel;
    juce::File takeFolder;
    // The panel's rectangle in unscaled units; the document places it.
    juce::Rectangle<int> designBounds;
    juce::Colour outerColour { 0xffb8bcbc };
    juce::Colour innerColour { 0xfff2f4f4 };
    bool useDefaultRecordFolder = true;
    juce::String recordFolder;

    // Files the last start could not open or write, and the files the last take lost audio in, as
    // named in the alerts.
    juce::StringArray refusedFiles;
    juce::StringArray filesWithLostAudio;

private:
    // Opens the entry's file and adds its writer. When refused, no file is left behind and the reason
    // is returned (the system's for a file that does not open); empty when added.
    juce::String openStream (const FileDescription& description, std::vector<int> channels, double sampleRate);
    // The channels the entry's file records: device channels for device-fed files, otherwise only
    // their count matters. Empty: the endpoint has none.
    std::vector<int> getChannels (const FileDescription& description) const;
    juce::String getSourceText (eDevicesClients client) const;
    float getScale() const;
    void setRecordImages (bool isDark);
    void showAlert (const juce::String& title, const juce::String& message);
    void returnToIdle();
    void tellLostAudio();
    // Names the refused files, their folder and why (one reason per file, in refusedFiles' order).
    void tellRefusedFiles (const juce::StringArray& refusals);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRecorderComponent)
};

/*
 * Drives the recorder panel: its buttons and time display, a table of recordable files keyed by
 * name, and the format and folder settings. The constructor registers one entry per strip endpoint
 * and kind, and the strips arm or disarm entries through setClientArmed. A take makes a dated
 * folder, opens one writer for each armed entry that the stems option, channels and source allow,
 * then starts the recorder. Stopping closes the files, deletes empty ones and reports lost audio.
 * Refusals and losses go through showAlert, which an owner can redirect through alertProvider.
 */
#include "recorder/AudioRecorderComponent.h"

#include "base/StandardError.h"
#include "devices/VelmorAggregatedDevice.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "juce/CoreAudioFormat.h"
#include "mixer/GraphDocumentComponent.h"
#include "recorder/AudioRecorder.h"
#include "recorder/LAMEEncoderRealTimeAudioFormat.h"
#include "recorder/OggVorbisRecorderFormat.h"
#include "recorder/RecordSettingsDialog.h"
#include "tracks/SamplerTrack.h"
#include "shell/DesktopOpening.h"
#include "shell/HostStartup.h"
#include "system/HomeFolder.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

#include <BinaryData.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace
{
// Makes the folder and the missing ones above it; the system's reason for the first that cannot be
// made, else nothing. (The framework's own says "File exists" for a plain file in the way.)
juce::String reasonFolderIsNotMade (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (folder.isDirectory() || ::mkdir (path.toRawUTF8(), 0777) == 0)
        return {};
    // ENOENT means a folder above is missing, so the parents are made first and mkdir is tried
    // again. The root is its own parent, which ends the recursion.
    if (errno == ENOENT && folder.getParentDirectory() != folder)
    {
        if (const auto above = reasonFolderIsNotMade (folder.getParentDirectory()); above.isNotEmpty())
            return above;
        if (::mkdir (path.toRawUTF8(), 0777) == 0)
            return {};
    }
    // EEXIST with a folder now in place means it appeared between the check and mkdir. Anything
    // else in the way, such as a plain file, falls through to the system's reason.
    if (errno == EEXIST && folder.isDirectory())
        return {};
    return std::strerror (errno);
}
// The gain stage hands on one stereo bus; a strip's after-plug-ins file takes at most that.
constexpr int maxStripChannels = 2;

// getFileName appends these to tell dry and wet files apart; mix files get neither.
const char* const beforeSuffix = " Before Plug-Ins";
const char* const afterSuffix = " After Plug-Ins";

// Returns null when the named resource is absent; the lookup fills in size.
std::unique_ptr<juce::Drawable> loadPicture (const char* resourceName)
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource (resourceName, size))
        return juce::Drawable::createFromImageData (data, (size_t) size);
    return {};
}

// All three ranges include both ends.
bool isApplicationStrip (eDevicesClients c) { return c >= eDevicesClientsApplicationTrack0 && c <= eDevicesClientsApplicationTrack7; }
bool isInputStrip (eDevicesClients c) { return c >= eDevicesClientsInputTrack0 && c <= eDevicesClientsInputTrack5; }
bool isMonitorStrip (eDevicesClients c) { return c >= eDevicesClientsMonitorTrack0 && c <= eDevicesClientsMonitorTrack3; }

juce::String listOfFiles (const juce::StringArray& files)
{
    return files.joinIntoString ("\n");
}
} // namespace

// The captured application's name: the text of the strip's application drop-down.
static juce::String getApplicationText (ApplicationTrack& strip)
{
    return strip.applicationDropDown().getText();
}

AudioRecorderComponent::AudioRecorderComponent (VelmorAudioDeviceSettingsPanel& routing, GraphDocumentComponent& doc)
    : document (doc),
      timeDisplay (&doc),
      audioRecorder (std::make_unique<AudioRecorder> (&routing, &doc)),
      devicePanel (&routing)
{
    // The recorder starts with the MP3 format, 16 bits and "256 Kb/s CBR", its writer thread running.
    timeDisplay.recordedSamples = &audioRecorder->nextSampleNum;

    // The time display reads the recorder's sample counter through the pointer set above; the
    // destructor clears that pointer before the recorder goes.
    recordImageLight = loadPicture ("recorder_record_light_svg");
    recordImageDark = loadPicture ("recorder_record_dark_svg");
    stopImage = loadPicture ("recorder_stop_svg");
    // Both entries of each pair hold the same picture; index 1 goes to the down states.
    for (auto& image : settingsImages)
        image = loadPicture ("recorder_gear_svg");
    for (auto& image : folderImages)
        image = loadPicture ("recorder_folder_svg");

    recordButton = std::make_unique<juce::DrawableButton> ("recordButtonButton", juce::DrawableButton::ImageStretched);
    recordButton->setComponentID ("main_recordButton");
    // setRecordImages needs the button to exist, so it runs only after make_unique.
    setRecordImages (false);
    recordButton->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (*recordButton);
    // buttonClicked is empty: the listener is there for buttonStateChanged, which catches the
    // right-button press for MIDI learn, while onClick does the recording.
    recordButton->addListener (this);
    recordButton->onClick = [this] { recordButtonClicked(); };

    settingsButton = std::make_unique<juce::DrawableButton> ("recordSettingsButton", juce::DrawableButton::ImageStretched);
    settingsButton->setComponentID ("recordSettings");
    settingsButton->setImages (settingsImages[0].get(), settingsImages[0].get(), settingsImages[1].get(), settingsImages[0].get(),
                               settingsImages[0].get(), settingsImages[0].get(), settingsImages[1].get(), settingsImages[0].get());
    settingsButton->addListener (this);
    addAndMakeVisible (*settingsButton);
    settingsButton->onClick = [this]
    {
        if (showSettingsProvider)
            showSettingsProvider();
        else
            RecordSettingsDialog::showModal (document);
    };

    addAndMakeVisible (timeDisplay);

    openFolderButton = std::make_unique<juce::DrawableButton> ("openFolderButton", juce::DrawableButton::ImageStretched);
    openFolderButton->setImages (folderImages[0].get(), folderImages[0].get(), folderImages[1].get(), folderImages[0].get(),
                                 folderImages[0].get(), folderImages[0].get(), folderImages[1].get(), folderImages[0].get());
    // Added hidden; it shows only after a take stops, when takeFolder names the finished take.
    addChildComponent (*openFolderButton);
    openFolderButton->onClick = [this]
    {
        // Empty until the first take; afterwards it keeps the last take's folder, since nothing
        // clears it.
        if (takeFolder != juce::File())
            DesktopOpening::open (takeFolder.getFullPathName(),
                                  [safe = juce::Component::SafePointer<AudioRecorderComponent> (this)] (const juce::String& title,
                                                                                                      const juce::String& message)
                                  {
                                      // The opener may report after the panel is gone; the
                                      // SafePointer turns that report into nothing.
                                      if (safe != nullptr)
                                          safe->showAlert (title, message);
                                  });
    };

    // Entries are keyed by this text. std::map iterates in key order, so a take visits the "dry"
    // entries, then "monitor", then "wet". emplace keeps the first entry for a repeated key.
    const auto add = [this] (const juce::String& key, int kind, int client)
    {
        FileDescription description;
        description.kind = kind;
        description.client = (eDevicesClients) client;
        addFile (key, description);
    };
    // Raw client numbers: applications 1 to 8 become 0 to 7, inputs n - 10 give -9 to -4, and
    // monitors n + 8 give 9 to 12. getFileName and getSourceText undo these offsets when they
    // index the strip arrays.
    for (int n = 1; n <= 8; ++n)
        add ("Pravel dry application " + juce::String (n), FileDescription::stripBeforePlugIns, n - 1);
    for (int n = 1; n <= 6; ++n)
        add ("Pravel dry mic input " + juce::String (n), FileDescription::stripBeforePlugIns, n - 10);
    // The dry soundboard has its own kind, while the wet soundboard shares stripAfterPlugIns with
    // the strips.
    add ("Pravel dry soundboard", FileDescription::soundboardBeforePlugIns, eDevicesClientsSampler);
    for (int n = 1; n <= 4; ++n)
        add ("Pravel monitor " + juce::String (n), FileDescription::mix, n + 8);
    for (int n = 1; n <= 8; ++n)
        add ("Pravel wet application " + juce::String (n), FileDescription::stripAfterPlugIns, n - 1);
    for (int n = 1; n <= 6; ++n)
        add ("Pravel wet mic input " + juce::String (n), FileDescription::stripAfterPlugIns, n - 10);
    add ("Pravel wet soundboard", FileDescription::stripAfterPlugIns, eDevicesClientsSampler);

    // Registered here and removed in the destructor. A panel created in dark mode gets its colours
    // at once.
    if (auto* app = getAppIfAvailable())
    {
        app->darkModeListeners.add (this);
        if (app->isDarkMode)
            darkModeInternalChanged (true);
    }
}

AudioRecorderComponent::~AudioRecorderComponent()
{
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.remove (this);
    recordButton->removeListener (this);
    settingsButton->removeListener (this);

    // The device menus stay as they are: a take ends here only because the mixer goes.
    timeDisplay.recordedSamples = nullptr;
    // The buttons and the table go first and the recorder last, so its writers finish after
    // nothing on screen can reach them.
    recordButton.reset();
    settingsButton.reset();
    openFolderButton.reset();
    fileTable.clear();
    audioRecorder.reset(); // completes every file still open
}

//==============================================================================
void AudioRecorderComponent::addFile (juce::String key, FileDescription& description)
{
    fileTable.emplace (key, description);
}

void AudioRecorderComponent::setClientArmed (eDevicesClients client, bool armed)
{
    // Dry and wet entries share a client, so one call arms both stems of a strip.
    for (auto& [key, description] : fileTable)
        if (description.client == client)
            description.armed = armed;
}

bool AudioRecorderComponent::isRecording() const
{
    return audioRecorder->isRecording();
}

//==============================================================================
void AudioRecorderComponent::showAlert (const juce::String& title, const juce::String& message)
{
    if (alertProvider)
        alertProvider (title, message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message);
}

void AudioRecorderComponent::recordButtonClicked()
{
    // Entries start armed, so this alert appears only once every entry has been disarmed.
    bool anyArmed = false;
    for (auto& [key, description] : fileTable)
        anyArmed = anyArmed || description.armed;

    if (! anyArmed)
    {
        showAlert (TRANS ("Select tracks for recording"),
                   TRANS ("Please click the record arm button\n(in the track advanced view)\nfor every track you want to record."));
        return;
    }

    // The toggle flips before the branch, which reads the recorder's own state; returnToIdle
    // undoes it if a start fails.
    recordButton->setToggleState (! recordButton->getToggleState(), juce::dontSendNotification);

    if (isRecording())
    {
        stopRecording();
        openFolderButton->setVisible (true);
    }
    else
    {
        openFolderButton->setVisible (false);
        startRecording();
    }
}

juce::String AudioRecorderComponent::getTakePath (juce::Time time)
{
    // Fields are not zero-padded: 14:05:09 gives "14-5-9", so take folders sort as text, not by
    // time.
    const auto date = (juce::String (time.getDayOfMonth()) + " " + juce::Time::getMonthName (time.getMonth(), true) + " "
                       + juce::String (time.getYear()))
                          .trimEnd();
    return "/" + date + "/" + juce::String (time.getHours()) + "-" + juce::String (time.getMinutes()) + "-"
         + juce::String (time.getSeconds());
}

juce::String AudioRecorderComponent::getFileName (const FileDescription& description)
{
    const auto client = description.client;
    juce::String name;

    // Keeps "Voice" rather than "Voice - Voice" when a strip is named after its source.
    const auto withSecondName = [] (const juce::String& first, const juce::String& second)
    {
        return second != first ? first + " - " + second : first;
    };

    if (isApplicationStrip (client))
    {
        // Application clients 0 to 7 index the array directly; a missing strip yields "none".
        auto* strip = document.applicationTracks[(int) client];
        const auto n1 = strip != nullptr ? strip->getTrackName() : juce::String ("none");
        const auto n2 = strip != nullptr ? getApplicationText (*strip) : juce::String();
        name = "Application Track " + withSecondName (n1, n2);
    }
    else if (isInputStrip (client))
    {
        // The offset 9 undoes the constructor's n - 10, so mic input 1 is client -9 and reads
        // inputTracks[0].
        auto* strip = document.inputTracks[(int) client + 9];
        const auto n1 = strip != nullptr ? strip->getTrackName() : juce::String ("none");
        const auto n2 = strip != nullptr ? strip->getMainDropDownLabel()->getText() : juce::String();
        name = "Input Track " + withSecondName (n1, n2);

        if (strip != nullptr)
        {
            // A negative assignment means no channel. Channels are 0-based and shown 1-based, so
            // {0, 1} appends " - 1 + 2".
            const auto c1 = strip->channelAssignment[0], c2 = strip->channelAssignment[1];
            if (c1 >= 0)
            {
                name << " - " << (c1 + 1);
                if (c2 >= 0)
                    name << " + " << (c2 + 1);
            }
            else if (c2 >= 0)
            {
                name << (c2 + 1);
            }
        }
    }
    else if (client == eDevicesClientsMonitorTrack0) name = "PRAVEL Stream Mix1";
    else if (client == eDevicesClientsMonitorTrack1) name = "Stream B Output";
    else if (client == eDevicesClientsMonitorTrack2) name = "Stream C Output";
    else if (client == eDevicesClientsMonitorTrack3) name = "Monitor Mix";
    else if (client == eDevicesClientsSampler) name = "Soundboard Track";

    // Mix files get no suffix.
    if (description.kind == FileDescription::stripBeforePlugIns || description.kind == FileDescription::soundboardBeforePlugIns)
        name << beforeSuffix;
    else if (description.kind == FileDescription::stripAfterPlugIns)
        name << afterSuffix;

    // Names the user chose must not lead out of the take folder.
    return name.replaceCharacter ('/', '_');
}

juce::String AudioRecorderComponent::getSourceText (eDevicesClients client) const
{
    if (isApplicationStrip (client))
    {
        auto* strip = document.applicationTracks[(int) client];
        return strip != nullptr ? getApplicationText (*strip) : juce::String();
    }
    if (isInputStrip (client))
    {
        auto* strip = document.inputTracks[(int) client + 9];
        return strip != nullptr ? strip->inputDropDown.getText() : juce::String();
    }
    if (isMonitorStrip (client))
    {
        // The offset 9 undoes the n + 8 of monitors 1 to 4, giving indexes 0 to 3.
        auto* strip = document.monitorTracks[(int) client - 9];
        return strip != nullptr ? strip->mainDropDown.getText() : juce::String();
    }
    // The soundboard always has a source, so startRecording never skips it for lack of one.
    if (client == eDevicesClientsSampler)
        return "soundboard";
    return {};
}

std::vector<int> AudioRecorderComponent::getChannels (const FileDescription& description) const
{
    std::vector<int> channels, ordinals;
    ChannelsAssignment absolute, assigned;
    // Without a panel the list stays empty and startRecording skips the entry; the soundboard is
    // the exception and falls back to stereo below. The last argument is true for every kind
    // except mix.
    if (devicePanel != nullptr)
        devicePanel->getClientAbsoluteChannels (description.client, channels, ordinals, absolute, assigned,
                                                description.kind != FileDescription::mix);

    // The soundboard plays into no device channel; unless the routing gives it some, it is stereo.
    if (description.client == eDevicesClientsSampler && channels.empty())
        channels = { 0, 1 };

    // A strip routed from four device channels, for example, records only its first two after its
    // plug-ins.
    if (description.kind == FileDescription::stripAfterPlugIns && (int) channels.size() > maxStripChannels)
        channels.resize (maxStripChannels);

    return channels;
}

juce::String AudioRecorderComponent::openStream (const FileDescription& description, std::vector<int> channels, double sampleRate)
{
    auto stream = openRecorderFile (description.file);
    if (stream->failedToOpen())
    {
        const auto reason = stream->getStatus().getErrorMessage();
        return reason.isNotEmpty() ? reason : juce::String ("the file could not be opened");
    }

    // One list gives both the file's channel count and, for device files, the channels it reads.
    const auto numChannels = (int) channels.size();
    // The stream moves into createWriter; a null writer means the format refused this channel
    // count or rate.
    auto writer = audioRecorder->createWriter (std::move (stream), sampleRate, numChannels);
    const auto fileName = description.file.getFileName();

    juce::String refusal;
    bool added = false;
    if (writer == nullptr)
        refusal = (audioRecorder->fileFormat != nullptr ? audioRecorder->fileFormat->getFormatName() : juce::String ("the file format"))
                  + " cannot be written with " + juce::String (numChannels) + " channels at " + juce::String (juce::roundToInt (sampleRate)) + " Hz";
    else
    {
        // Device-fed kinds get the channel list they read from. Track and soundboard writers get
        // only the count, since their audio comes from the strip or sampler.
        switch (description.kind)
        {
            case FileDescription::stripBeforePlugIns:
                added = audioRecorder->addDeviceInputWriter (std::move (writer), std::move (channels), fileName);
                break;
            case FileDescription::mix:
                added = audioRecorder->addDeviceOutputWriter (std::move (writer), std::move (channels), fileName);
                break;
            case FileDescription::stripAfterPlugIns:
                added = audioRecorder->addTrackWriter (description.client, std::move (writer), numChannels, fileName);
                break;
            case FileDescription::soundboardBeforePlugIns:
                added = audioRecorder->addSoundboardWriter (description.client, std::move (writer), numChannels, fileName);
                break;
            // An unknown kind leaves added false and gets the generic refusal below.
            default: break;
        }
    }

    if (! added)
    {
        writer.reset();
        description.file.deleteFile(); // a refused stream leaves no empty file behind
        if (refusal.isEmpty())
            refusal = "the recorder refused " + juce::String (numChannels) + " channels";
    }
    return refusal;
}

void AudioRecorderComponent::startRecording()
{
    // The menus stay disabled during the take; stopRecording, also reached through returnToIdle,
    // enables them again.
    document.disableAllAudioDeviceMenus (true);

    // The clock hook lets an owner fix the take's date.
    const auto now = currentTimeProvider ? currentTimeProvider() : juce::Time::getCurrentTime();
    juce::String base;
    getRecordFolder (base);
    // A folder that is no absolute path would put the take somewhere unknown.
    if (! juce::File::isAbsolutePath (base))
        getDefaultRecordFolder (base);
    // For example, base "/x/Takes" at 9:07:03 on 5 Mar 2024 gives "/x/Takes/5 Mar 2024/9-7-3".
    takeFolder = juce::File (base + getTakePath (now));
    // A folder that cannot be made is every file's reason: their opening would only say it is missing.
    const auto folderRefusal = reasonFolderIsNotMade (takeFolder);

    const auto extensions = audioRecorder->fileFormat != nullptr ? audioRecorder->fileFormat->getFileExtensions() : juce::StringArray();
    // The first extension the format lists; a format with none gives files without one.
    const auto extension = extensions.isEmpty() ? juce::String() : extensions[0];

    audioRecorder->stop();
    refusedFiles.clear();
    juce::StringArray refusals;

    // Read once: the files and the clock share it.
    const auto sampleRate = devicePanel != nullptr ? devicePanel->getMasterClockSampleRate() : 0.0;
    // With no master clock nothing is opened and the panel goes back to idle without an alert.
    if (sampleRate <= 0.0)
    {
        returnToIdle();
        return;
    }

    const auto noDevice = getNoDeviceString();
    for (auto& [key, description] : fileTable)
    {
        const auto kind = description.kind;
        // Both (3) passes either stem. Mix and dry soundboard entries are never filtered by the
        // option.
        if (kind == FileDescription::stripBeforePlugIns && recordingOptions != eRecordingOptionsBeforePlugIns && recordingOptions != eRecordingOptionsBoth)
            continue;
        if (kind == FileDescription::stripAfterPlugIns && recordingOptions != eRecordingOptionsAfterPlugIns && recordingOptions != eRecordingOptionsBoth)
            continue;
        if (! description.armed)
            continue;

        auto channels = getChannels (description);
        // An endpoint with no channels has nothing to record and is not reported.
        if (channels.empty())
            continue;

        const auto source = getSourceText (description.client);
        // A strip set to no source is skipped silently rather than refused.
        if (source.isEmpty() || source == noDevice)
            continue;

        // Chosen just before the file opens, so two entries of one name never share a file.
        description.file = takeFolder.getNonexistentChildFile (getFileName (description), extension, true);
        description.file.deleteFile();

        // With a folder refusal, openStream is never called, so every armed entry reports the same
        // folder reason.
        if (const auto refusal = folderRefusal.isNotEmpty() ? folderRefusal : openStream (description, std::move (channels), sampleRate);
            refusal.isNotEmpty())
        {
            refusedFiles.add (description.file.getFileName());
            refusals.add (refusal);
            // Cleared so stopRecording does not treat this entry as part of the take.
            description.file = juce::File();
        }
    }

    // At 48000 Hz, for example, the display counts 48 samples per millisecond.
    timeDisplay.samplesPerMillisecond = sampleRate / 1000.0;

    const auto started = audioRecorder->start();
    // Writers were already added; the stop inside returnToIdle closes them and deletes those that
    // stayed empty.
    if (! started)
        returnToIdle();
    else
        timeDisplay.setRunning (true);

    // Refusals are reported even when the rest of the take started.
    if (! refusedFiles.isEmpty())
        tellRefusedFiles (refusals);
}

void AudioRecorderComponent::tellRefusedFiles (const juce::StringArray& refusals)
{
    const auto folder = takeFolder.getFullPathName();
    auto reasons = refusals;
    // Duplicates are dropped with case counted and the first kept, so the count of distinct
    // reasons decides the layout.
    reasons.removeDuplicates (false);

    // One reason is said once; several go beside their files.
    juce::StringArray lines;
    // Three files all refused with "Permission denied" list bare names and one "Reason:" line; two
    // different reasons put each beside its file.
    for (int i = 0; i < refusedFiles.size(); ++i)
    {
        lines.add (reasons.size() == 1 ? refusedFiles[i] : refusedFiles[i] + " (" + refusals[i] + ")");
        // Each refusal also goes to standard error with its full path, whatever the alert shows.
        StandardError::say ("Not recorded: " + takeFolder.getChildFile (refusedFiles[i]).getFullPathName() + ": " + refusals[i]);
    }

    auto message = TRANS ("These files could not be written:") + "\n" + listOfFiles (lines) + "\n" + TRANS ("Folder:") + " " + folder;
    if (reasons.size() == 1)
        message << "\n" << TRANS ("Reason:") << " " << reasons[0];
    showAlert (TRANS ("Some tracks are not recorded"), message);
}

void AudioRecorderComponent::returnToIdle()
{
    // Also used by failed starts, so it resets the toggle and hides the folder button that
    // stopRecording would otherwise leave alone.
    stopRecording();
    recordButton->setToggleState (false, juce::dontSendNotification);
    openFolderButton->setVisible (false);
}

void AudioRecorderComponent::stopRecording()
{
    // Read before stop, so lost audio is reported only for a take that was running.
    const auto wasRecording = isRecording();
    audioRecorder->stop();

    // Its files are closed: one that could not take a byte (a full disk, a quota) is no recording.
    for (auto& [key, description] : fileTable)
    {
        // Refused entries were already cleared, so only files this take opened are checked.
        if (description.file.existsAsFile() && description.file.getSize() == 0)
            description.file.deleteFile();
        description.file = juce::File();
    }

    timeDisplay.setRunning (false);
    document.disableAllAudioDeviceMenus (false);

    if (wasRecording)
        tellLostAudio();
}

void AudioRecorderComponent::tellLostAudio()
{
    filesWithLostAudio.clear();
    juce::StringArray lines;
    // Each loss names its file; the alert appears only when at least one exists.
    for (const auto& lost : audioRecorder->lostAudio)
    {
        filesWithLostAudio.add (lost.file);
        // A file the disk refused says why; blocks lost before the disk need no reason.
        lines.add (lost.writeFailure.isEmpty() ? lost.file : lost.file + " (" + lost.writeFailure + ")");
    }

    if (! filesWithLostAudio.isEmpty())
        showAlert (TRANS ("Some audio was not recorded"),
                   TRANS ("These files lost audio during the recording:") + "\n" + listOfFiles (lines));
}

//==============================================================================
void AudioRecorderComponent::getDefaultRecordFolder (juce::String& folder)
{
    // The home folder's Documents subfolder named after the application.
    folder = juce::File (juce::String (pravel::platform::homeFolder()))
                 .getChildFile (juce::String ("Documents/") + PluginHostApp::applicationName)
                 .getFullPathName();
}

void AudioRecorderComponent::getRecordFolder (juce::String& folder)
{
    // The flag wins over the stored text, so the default follows the home folder.
    if (useDefaultRecordFolder)
        getDefaultRecordFolder (folder);
    else
        folder = recordFolder;
}

void AudioRecorderComponent::setRecordFolder (const juce::String& folder)
{
    recordFolder = folder;
    juce::String defaultFolder;
    getDefaultRecordFolder (defaultFolder);
    // A folder equal to the default path switches back to following the default; the text is kept
    // either way.
    useDefaultRecordFolder = folder == defaultFolder;
}

std::unique_ptr<juce::AudioFormat> AudioRecorderComponent::createFormat (const juce::String& formatName)
{
    // Names match exactly; anything else returns null.
    if (formatName == "WAV file") return std::make_unique<juce::WavAudioFormat>();
    if (formatName == "AIFF file") return std::make_unique<juce::AiffAudioFormat>();
    if (formatName == "Ogg-Vorbis file") return std::make_unique<OggVorbisRecorderFormat>();
    if (formatName == "FLAC file") return std::make_unique<juce::FlacAudioFormat>();
    if (formatName == juce::CoreAudioFormat::formatName) return std::make_unique<juce::CoreAudioFormat>();
    if (formatName == "MP3 file") return std::make_unique<LAMEEncoderRealTimeAudioFormat>();
    return {};
}

void AudioRecorderComponent::setFileFormat (const juce::String& formatName, int bitsPerSample, const juce::String& qualityOptionText,
                                            eRecordingOptions& options)
{
    // Applied before the format check, so an unknown format still changes the bit depth.
    audioRecorder->bitsPerSample = bitsPerSample;

    auto format = createFormat (formatName);
    if (format == nullptr)
        return;

    // The quality is looked up in the new format's own options before the recorder's format is
    // replaced.
    const auto index = format->getQualityOptions().indexOf (qualityOptionText);
    audioRecorder->fileFormat = std::move (format);
    if (index >= 0)
        audioRecorder->qualityOptionIndex = index;
    // The stems option changes only with a known format.
    recordingOptions = options;
}

void AudioRecorderComponent::getFileFormat (juce::String& formatName, int& bitsPerSample, juce::String& qualityOptionText,
                                            eRecordingOptions& options)
{
    auto* format = audioRecorder->fileFormat.get();
    formatName = format != nullptr ? format->getFormatName() : juce::String();
    bitsPerSample = audioRecorder->bitsPerSample;
    const auto qualities = format != nullptr ? format->getQualityOptions() : juce::StringArray();
    qualityOptionText = qualities[audioRecorder->qualityOptionIndex]; // empty outside the list
    options = recordingOptions;
}

void AudioRecorderComponent::restoreSettings (juce::PropertiesFile& settings)
{
    // No format key means nothing was stored, and the panel keeps its values.
    const auto format = settings.getValue ("recordingFileFormat");
    if (format.isEmpty())
        return;

    const auto bitsText = settings.getValue ("recordingBitsPerSample");
    // atoi gives 0 for text that is not a number.
    const auto bits = bitsText.isNotEmpty() ? std::atoi (bitsText.toRawUTF8()) : 0;
    juce::String quality, folder;
    auto options = eRecordingOptionsBeforePlugIns;
    // Keys are read in layers: quality and stems only with a bit depth, and the folder only with
    // stems.
    if (bitsText.isNotEmpty())
    {
        quality = settings.getValue ("recordingQuality");
        const auto optionsText = settings.getValue ("recordingOptions");
        if (optionsText.isNotEmpty())
        {
            options = (eRecordingOptions) std::atoi (optionsText.toRawUTF8());
            folder = settings.getValue ("recordingPath");
        }
    }

    setFileFormat (format, bits, quality, options);
    if (folder.isNotEmpty())
        setRecordFolder (folder);
}

void AudioRecorderComponent::storeSettings (juce::PropertiesFile& settings)
{
    juce::String format, quality, folder;
    int bits = 0;
    auto options = eRecordingOptionsBeforePlugIns;
    getFileFormat (format, bits, quality, options);
    getRecordFolder (folder);
    // getRecordFolder resolves the default to its path, which setRecordFolder later recognises as
    // the default.
    settings.setValue ("recordingFileFormat", format);
    settings.setValue ("recordingBitsPerSample", bits);
    settings.setValue ("recordingQuality", quality);
    settings.setValue ("recordingOptions", (int) options);
    settings.setValue ("recordingPath", folder);
}

//==============================================================================
float AudioRecorderComponent::getScale() const
{
    // applicationScale is a percentage: 150 gives 1.5.
    return document.applicationScale / 100.0f;
}

void AudioRecorderComponent::resized()
{
    const auto s = getScale();
    const auto place = [s] (juce::Component& c, int x, int y, int w, int h)
    {
        c.setBounds (juce::roundToInt (x * s), juce::roundToInt (y * s), juce::roundToInt (w * s), juce::roundToInt (h * s));
    };
    // At scale 1.5 the record button lands at (38, 30), 30 pixels square; 37.5 rounds up.
    place (*recordButton, 25, 20, 20, 20);
    place (timeDisplay, 57, 20, 110, 20);
    place (*openFolderButton, 171, 22, 21, 16);
    place (*settingsButton, 206, 21, 17, 17);
}

void AudioRecorderComponent::paint (juce::Graphics& g)
{
    const auto s = getScale();
    const juce::Rectangle<float> outer (0.0f, 0.0f, (float) designBounds.getWidth() * s, (float) designBounds.getHeight() * s);
    g.setColour (outerColour);
    g.fillRoundedRectangle (outer, 11.0f * s);
    // The outline's width stays 1 pixel at every scale.
    g.drawRoundedRectangle (outer, 11.0f * s, 1.0f);

    g.setColour (innerColour);
    g.fillRoundedRectangle (juce::Rectangle<float> (10.0f, 9.0f, 221.0f, 40.0f) * s, 11.0f * s);
}

void AudioRecorderComponent::setRecordImages (bool isDark)
{
    auto* normal = isDark ? recordImageDark.get() : recordImageLight.get();
    // Off states show the record picture and on states, during a take, show stop. The disabled
    // state also shows stop, and the disabled-on state has none.
    recordButton->setImages (normal, normal, normal, stopImage.get(), stopImage.get(), stopImage.get(), stopImage.get(), nullptr);
}

void AudioRecorderComponent::darkModeInternalChanged (bool isDark)
{
    // The same light values as the members' initial colours, so a light panel looks the same
    // before and after this call.
    outerColour = juce::Colour (isDark ? 0xff737b86 : 0xffb8bcbc);
    innerColour = juce::Colour (isDark ? 0xff272b34 : 0xfff2f4f4);
    timeDisplay.textColour = juce::Colour (isDark ? 0xff929292 : 0xff323632);
    setRecordImages (isDark);
    timeDisplay.repaint();
    repaint();
}

void AudioRecorderComponent::buttonStateChanged (juce::Button* button)
{
    // Only a right-button press on the record button starts MIDI learn; left clicks go to onClick.
    if (button == recordButton.get() && button->getState() == juce::Button::buttonDown
        && juce::ModifierKeys::currentModifiers.isRightButtonDown())
        document.handleMidiLearn (button);
}

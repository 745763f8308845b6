// The recorder panel: file names, take folders, which streams a take records, the settings and
// their keys, on a mixer document over the simulated audio system.
#include "MixerLiveTestSupport.h"
#include "RoutingTestSupport.h"

#include "RecorderTestSupport.h"
#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "engine/PluginGraph.h"
#include "base/Commands.h"
#include "recorder/AudioRecorder.h"
#include "recorder/AudioRecorderComponent.h"
#include "recorder/RecordSettingsDialog.h"
#include "system/DocumentOpener.h"
#include "system/HomeFolder.h"

#include <csignal>
#include <functional>
#include <set>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace routingtest;

namespace
{
// Aliases for the three recording options that the case tables below pass to the panel and compare
// against what it reports back.
constexpr auto before = eRecordingOptionsBeforePlugIns;
constexpr auto after = eRecordingOptionsAfterPlugIns;
constexpr auto both = eRecordingOptionsBoth;

// Returns the application strip's drop-down. Its text is the application part of the file names,
// as the "Player" in the expected names shows.
juce::ComboBox& applicationBox (ApplicationTrack& strip)
{
    return strip.applicationDropDown();
}

// Notes the documents it is asked to open instead of opening them.
struct OpenerRecorder : pravel::platform::DocumentOpener
{
    // Installs itself as the document opener for as long as it lives, so every open request in a
    // test comes here. The destructor puts nullptr back. The folder-button test also does this by
    // hand to reach the desktop's opener.
    OpenerRecorder() { setForTesting (this); }
    ~OpenerRecorder() override { setForTesting (nullptr); }
    // Records the path and answers at once with a default-constructed answer. The take test
    // expects no alert after opening the folder, so the panel treats this answer as no error.
    void openInBackground (const std::string& path, Answer answer) override
    {
        opened.add (juce::String (path));
        answer ({});
    }
    // Paths in the order they were asked for. The take test joins them with commas and clears them
    // after each take.
    juce::StringArray opened;
};

// Names of the plain files directly inside the folder, without recursion, as a set so that
// comparisons ignore order. A folder that was never made yields an empty set, which the
// writer-less test relies on.
std::set<juce::String> filesIn (const juce::File& folder)
{
    std::set<juce::String> names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        names.insert (file.getFileName());
    return names;
}

// Fixture that gives each test a mixer document on the simulated audio system. The home folder is
// redirected into a temporary folder, alerts are collected as text, the clock is fixed, and
// folder-open requests are recorded.
class RecorderPanel : public RoutingTest
{
protected:
    // Points the home folder at the temporary folder, so the default record folder and the
    // settings file both fall inside it. The settings test checks this as "Documents/PRAVEL" under
    // home.
    void SetUp() override
    {
        RoutingTest::SetUp();
        pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
    }

    // Closes the document's audio device while the document still exists, then destroys the
    // document before the graph it was built with. The home-folder override is cleared only after
    // the base teardown.
    void TearDown() override
    {
        if (document != nullptr)
            document->deviceManager->closeAudioDevice();
        document.reset();
        graph.reset();
        RoutingTest::TearDown();
        pravel::platform::setHomeFolderForTesting ({});
    }

    // Starts the simulated world and registers the internal plugin format before the graph is
    // made, so the graph can create internal plugins such as the strips' gain stage. The strip
    // pools are built on that graph.
    void build (const hal::WorldDescription& world)
    {
        start (world);
        formats.addFormat (new InternalPluginFormat());
        graph = std::make_unique<PluginGraph> (formats);
        buildStripPools (*document, *graph);
        auto& p = panel();
        // Alerts are kept as "title|message". Every alert check below compares against that form
        // instead of showing a window.
        p.alertProvider = [this] (const juce::String& title, const juce::String& message) { alerts.add (title + "|" + message); };
        // The panel reads the time from `now`. A take's folder can therefore be computed ahead
        // through takeFolderFor, and tests that move `now` get a new folder per take.
        p.currentTimeProvider = [this] { return now; };
    }

    // A launched mixer whose application strip 0 captures "Player" (named "Chat"), input strip 0 takes
    // the interface's inputs 3 and 4 (named "Mic"), monitor 1 plays into the stream-mix device.
    // Application strip 1 shows "<< none >>" and strip 2 nothing: they have channels but no source.
    void buildTakeMixer()
    {
        // Gives input strip 0 the interface's zero-based channels 2 and 3, which file names show
        // one-based as "3 + 4".
        build (routingWorld());
        ASSERT_TRUE (routing().assignUnitedAggregatedDevice ("Interface", getNoDeviceString(), eDevicesClientsInputTrack0,
                                                             { 2, 3 }, { 2, 3 }, false, true));
        // Applies the launch setup so the strips' endpoints get device channels. The soundboard
        // test shows that without this step no endpoint has any.
        document->updateAudioDeviceSetupOnApplicationLaunch();

        auto& app = *document->applicationTracks[0];
        app.trackNameLabel.setText ("Chat", juce::dontSendNotification);
        applicationBox (app).setText ("Player", juce::dontSendNotification);
        applicationBox (*document->applicationTracks[1]).setText (getNoDeviceString(), juce::dontSendNotification);

        auto& input = *document->inputTracks[0];
        input.trackNameLabel.setText ("Mic", juce::dontSendNotification);
        input.inputDropDown.setText ("Interface", juce::dontSendNotification);
        input.getMainDropDownLabel()->setText ("Interface", juce::dontSendNotification);
        input.channelAssignment = { 2, 3 };

        // Only monitor 0 gets a device name. Monitors 1 to 3 are emptied, and the take tests
        // expect no file from them.
        document->monitorTracks[0]->mainDropDown.setText ("PRAVEL Stream Mix 1", juce::dontSendNotification);
        for (int i = 1; i < 4; ++i)
            document->monitorTracks[i]->mainDropDown.setText ({}, juce::dontSendNotification);

        // Disarms every file entry first and then arms exactly the listed clients, so each take's
        // file set is known. Application strips 1 and 2 are armed, but no file of theirs is
        // expected, because they have no source.
        for (auto& [key, file] : panel().fileTable)
            file.armed = false;
        for (auto client : { eDevicesClientsApplicationTrack0, eDevicesClientsApplicationTrack1, eDevicesClientsApplicationTrack2,
                             eDevicesClientsInputTrack0, eDevicesClientsMonitorTrack0, eDevicesClientsSampler })
            panel().setClientArmed (client, true);
    }

    // Sets the file format with an empty quality, keeping the chosen bit depth and recording
    // options.
    void useFormat (const juce::String& name, int bits, eRecordingOptions options)
    {
        panel().setFileFormat (name, bits, {}, options);
    }

    // Default record folder plus the take path for the given time; for `now` it ends in "/1 Jan
    // 2025/0-0-5". This matches the panel's folder only while the default folder is in use.
    juce::File takeFolderFor (juce::Time time)
    {
        juce::String base;
        AudioRecorderComponent::getDefaultRecordFolder (base);
        return juce::File (base + AudioRecorderComponent::getTakePath (time));
    }

    // The panel disables the strips' device menus during a take. Input strip 0's drop-down is
    // probed as the sign of that state.
    bool deviceMenusEnabled() { return document->inputTracks[0]->inputDropDown.isEnabled(); }

    AudioRecorderComponent& panel() { return *document->audioRecorderComponent; }

    // Temporary home folder for the whole test. SetUp points the platform's home at it and
    // TearDown clears that again.
    pravel::test::TemporaryFolder home;
    // Declared before the graph, so it is destroyed after the graph that was built on it.
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<PluginGraph> graph;
    juce::StringArray alerts;
    OpenerRecorder opener;
    // 1 January 2025, 00:00:05 local time. juce::Time counts months from 0, so 0 is January.
    juce::Time now { 2025, 0, 1, 0, 0, 5, 0, true };
};
} // namespace

TEST_F (RecorderPanel, FileNamesFollowTheStripsAndStayInsideTheTake)
{
    build (routingWorld());
    auto& app = *document->applicationTracks[0];
    auto& input = *document->inputTracks[0];

    struct Case
    {
        const char* stripName;
        const char* secondName; // application, or the input strip's device label
        int c1, c2;
        int kind;
        eDevicesClients client;
        const char* expected;
    };
    // The rows show the naming rules. An empty strip name becomes "none". A strip name equal to
    // the second name appears only once. Each "/" becomes "_". Input channels are shown one-based,
    // joined by " + ", and a negative second entry leaves a single number. Monitor files carry
    // only their stream name, and each row's kind value selects the Before or After suffix the row
    // expects.
    const Case cases[] = {
        { "Chat", "Player", 0, 0, 3, eDevicesClientsApplicationTrack0, "Application Track Chat - Player After Plug-Ins" },
        { "Player", "Player", 0, 0, 1, eDevicesClientsApplicationTrack0, "Application Track Player Before Plug-Ins" },
        { "", "Player", 0, 0, 1, eDevicesClientsApplicationTrack0, "Application Track none - Player Before Plug-Ins" },
        { "../../x", "a/b", 0, 0, 3, eDevicesClientsApplicationTrack0, "Application Track .._.._x - a_b After Plug-Ins" },
        { "..", "..", 0, 0, 3, eDevicesClientsApplicationTrack0, "Application Track .. After Plug-Ins" },
        { "Mic", "Desk", 0, 1, 1, eDevicesClientsInputTrack0, "Input Track Mic - Desk - 1 + 2 Before Plug-Ins" },
        { "Mic", "Desk", 2, -2, 3, eDevicesClientsInputTrack0, "Input Track Mic - Desk - 3 After Plug-Ins" },
        { "Mic", "Desk", -1, 3, 1, eDevicesClientsInputTrack0, "Input Track Mic - Desk4 Before Plug-Ins" },
        { "Desk", "Desk", -2, -2, 1, eDevicesClientsInputTrack0, "Input Track Desk Before Plug-Ins" },
        { "", "Desk", -2, -2, 1, eDevicesClientsInputTrack0, "Input Track none - Desk Before Plug-Ins" },
        { "", "", 0, 0, 2, eDevicesClientsMonitorTrack0, "PRAVEL Stream Mix1" },
        { "", "", 0, 0, 2, eDevicesClientsMonitorTrack1, "Stream B Output" },
        { "", "", 0, 0, 2, eDevicesClientsMonitorTrack2, "Stream C Output" },
        { "", "", 0, 0, 2, eDevicesClientsMonitorTrack3, "Monitor Mix" },
        { "", "", 0, 0, 4, eDevicesClientsSampler, "Soundboard Track Before Plug-Ins" },
        { "", "", 0, 0, 3, eDevicesClientsSampler, "Soundboard Track After Plug-Ins" },
    };

    for (const auto& c : cases)
    {
        // Both strips get the same texts, so one row serves either client; the description's
        // client decides which strip the panel reads.
        app.trackNameLabel.setText (c.stripName, juce::dontSendNotification);
        applicationBox (app).setText (c.secondName, juce::dontSendNotification);
        input.trackNameLabel.setText (c.stripName, juce::dontSendNotification);
        input.getMainDropDownLabel()->setText (c.secondName, juce::dontSendNotification);
        // Resets the assignment before setting two entries, so nothing from the previous row
        // remains in the other entries.
        input.channelAssignment = ChannelsAssignment();
        input.channelAssignment[0] = c.c1;
        input.channelAssignment[1] = c.c2;

        // Only the kind and client are filled in. The rest of the name comes from the strips'
        // current labels and channels.
        FileDescription description;
        description.kind = c.kind;
        description.client = c.client;
        EXPECT_EQ (panel().getFileName (description), c.expected) << c.expected;
    }
}

TEST_F (RecorderPanel, TakeFoldersAreDatedAndTimedWithoutLeadingZeros)
{
    // Takes a static helper only, so no mixer is built. The path is day, abbreviated month and
    // year, then hour-minute-second without leading zeros; milliseconds are dropped, as the 999
    // row shows.
    const std::pair<juce::Time, const char*> cases[] = {
        { juce::Time (2025, 0, 1, 0, 0, 5, 0, true), "/1 Jan 2025/0-0-5" },
        { juce::Time (2024, 2, 5, 9, 7, 3, 0, true), "/5 Mar 2024/9-7-3" },
        { juce::Time (2031, 11, 31, 23, 59, 59, 999, true), "/31 Dec 2031/23-59-59" },
    };
    for (const auto& [time, expected] : cases)
        EXPECT_EQ (AudioRecorderComponent::getTakePath (time), expected);
}

TEST_F (RecorderPanel, EachStemOptionRecordsExactlyItsFiles)
{
    buildTakeMixer();
    const juce::String app ("Application Track Chat - Player"), input ("Input Track Mic - Interface - 3 + 4");
    // The stream-mix file and the soundboard's Before file appear for every option. "after" adds
    // the soundboard's After file, and "both" adds After files for the application and input
    // strips as well.
    const std::pair<eRecordingOptions, std::set<juce::String>> cases[] = {
        { before, { app + " Before Plug-Ins.wav", input + " Before Plug-Ins.wav", "PRAVEL Stream Mix1.wav", "Soundboard Track Before Plug-Ins.wav" } },
        { after, { app + " After Plug-Ins.wav", input + " After Plug-Ins.wav", "PRAVEL Stream Mix1.wav", "Soundboard Track Before Plug-Ins.wav",
                   "Soundboard Track After Plug-Ins.wav" } },
        { both, { app + " Before Plug-Ins.wav", input + " Before Plug-Ins.wav", "PRAVEL Stream Mix1.wav", "Soundboard Track Before Plug-Ins.wav",
                  app + " After Plug-Ins.wav", input + " After Plug-Ins.wav", "Soundboard Track After Plug-Ins.wav" } },
    };

    for (const auto& [options, expected] : cases)
    {
        SCOPED_TRACE (options);
        // Moves the clock one minute per case so each take gets its own folder. In the same
        // second, later takes would share the folder and get numbered names.
        now = now + juce::RelativeTime::minutes (1);
        useFormat ("WAV file", 16, options);

        // triggerClick posts the click as a message, so the loop must run once before the take has
        // started.
        panel().recordButton->triggerClick();
        pravel::test::runMessageLoopFor (0);
        ASSERT_TRUE (panel().isRecording());
        EXPECT_TRUE (panel().recordButton->getToggleState());
        // While a take runs, the device menus are locked and the open-folder button is hidden.
        EXPECT_FALSE (deviceMenusEnabled());
        EXPECT_FALSE (panel().openFolderButton->isVisible());
        const auto folder = takeFolderFor (now);
        EXPECT_EQ (panel().takeFolder, folder);

        // Stops synchronously by calling the handler directly. The files must be complete by the
        // time it returns.
        panel().recordButtonClicked();
        EXPECT_FALSE (panel().isRecording());
        EXPECT_FALSE (panel().recordButton->getToggleState());
        EXPECT_TRUE (deviceMenusEnabled());
        EXPECT_TRUE (panel().openFolderButton->isVisible());
        EXPECT_EQ (filesIn (folder), expected);

        // Complete files when the stop returns: each reads back with the stream's channels.
        for (const auto& name : expected)
            EXPECT_EQ (recordertest::readBack (folder.getChildFile (name)).samples.getNumChannels(), 2) << name;
        // After the stop, every table entry's file is reset to an empty juce::File.
        for (auto& [key, file] : panel().fileTable)
            EXPECT_EQ (file.file, juce::File()) << key;

        // The open-folder button hands the opener exactly this take's folder, and nothing else.
        panel().openFolderButton->triggerClick();
        pravel::test::runMessageLoopFor (0);
        EXPECT_EQ (opener.opened.joinIntoString (","), folder.getFullPathName());
        opener.opened.clear();
    }
    // Checked once after all three takes: no stem option may raise any alert.
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
}

// With no program for folders (the desktop's opener fails), the folder button says which folder it
// could not show and why, once the opener has ended.
TEST_F (RecorderPanel, TheFolderButtonSaysWhenTheFolderCannotBeShown)
{
    buildTakeMixer();
    // A script named xdg-open that exits with status 3 is put first on PATH. The test opener is
    // removed so that the panel goes through the desktop's opener and meets this script.
    pravel::test::TemporaryFolder bin;
    const auto script = bin.get().getChildFile ("xdg-open");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n"));
    script.setExecutePermission (true);
    const std::string savedPath = std::getenv ("PATH");
    setenv ("PATH", (bin.get().getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
    pravel::platform::DocumentOpener::setForTesting (nullptr);

    // Sets the take folder directly, so no take has to be recorded first.
    panel().takeFolder = home.get().getChildFile ("Documents/PRAVEL/1 Jan 2025/0-0-5");
    // The opener runs in the background, so the loop is run until the alert arrives, with a bound,
    // while standard error is captured for the log line.
    const auto errors = pravel::test::standardErrorOf ([this]
    {
        panel().openFolderButton->triggerClick();
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return ! alerts.isEmpty(); }, 10000));
    });
    // Puts the test opener and PATH back before the checks, so that no later test runs with the
    // failing script.
    pravel::platform::DocumentOpener::setForTesting (&opener);
    setenv ("PATH", savedPath.c_str(), 1);

    const auto folder = panel().takeFolder.getFullPathName();
    // The reason names the opener and the script's exit status of 3. The alert puts the folder and
    // the reason on two lines, and standard error puts them on one prefixed line.
    const juce::String reason ("xdg-open found no program to open it (status 3)");
    EXPECT_EQ (alerts, juce::StringArray ("Could not open|" + folder + "\n" + reason));
    EXPECT_TRUE (errors.contains ("PRAVEL: Could not open " + folder + ": " + reason + "\n")) << errors;
}

TEST_F (RecorderPanel, WithNothingArmedTheAlertShowsAndARunningTakeGoesOn)
{
    buildTakeMixer();
    useFormat ("WAV file", 16, after);
    const auto folder = takeFolderFor (now);

    // With every entry disarmed, a click must only alert. It must not start a take or create the
    // take's folder.
    for (auto& [key, file] : panel().fileTable)
        file.armed = false;
    panel().recordButtonClicked();
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "Select tracks for recording|Please click the record arm button\n(in the track advanced view)\nfor every track you want to record.");
    EXPECT_FALSE (panel().isRecording());
    EXPECT_FALSE (panel().recordButton->getToggleState());
    EXPECT_FALSE (folder.exists());

    // Arming a single client makes the same click start a take.
    panel().setClientArmed (eDevicesClientsMonitorTrack0, true);
    panel().recordButtonClicked();
    ASSERT_TRUE (panel().isRecording());

    // Disarming during a take and clicking alerts a second time, but the running take keeps going
    // and the button stays on.
    panel().setClientArmed (eDevicesClientsMonitorTrack0, false);
    panel().recordButtonClicked();
    EXPECT_EQ (alerts.size(), 2);
    EXPECT_TRUE (panel().isRecording());
    EXPECT_TRUE (panel().recordButton->getToggleState());

    // Once re-armed, the click stops the take. Only the monitor file, armed since the start, was
    // written.
    panel().setClientArmed (eDevicesClientsMonitorTrack0, true);
    panel().recordButtonClicked();
    EXPECT_FALSE (panel().isRecording());
    EXPECT_EQ (filesIn (folder), std::set<juce::String> { "PRAVEL Stream Mix1.wav" });
}

TEST_F (RecorderPanel, AFormatWithoutWriterEndsTheStartIdleAndNamesTheStreams)
{
    buildTakeMixer();
    // Leaves monitor 0 as the only armed client with a source. The refused list therefore holds
    // exactly one name.
    panel().setClientArmed (eDevicesClientsApplicationTrack0, false);
    panel().setClientArmed (eDevicesClientsInputTrack0, false);
    panel().setClientArmed (eDevicesClientsSampler, false);
    // A format with no writer for this stream. The start must fail as a whole and leave the panel
    // idle.
    useFormat ("CoreAudio supported file", 0, after);

    panel().recordButtonClicked();
    EXPECT_FALSE (panel().isRecording());
    EXPECT_FALSE (panel().recordButton->getToggleState());
    EXPECT_TRUE (deviceMenusEnabled());
    EXPECT_FALSE (panel().openFolderButton->isVisible());
    EXPECT_TRUE (filesIn (takeFolderFor (now)).empty()); // no empty file is left behind
    ASSERT_EQ (alerts.size(), 1);
    // The reason gives the channel count and the master clock's rate, rounded to whole hertz.
    EXPECT_EQ (alerts[0], "Some tracks are not recorded|These files could not be written:\nPRAVEL Stream Mix1.caf\nFolder: "
                              + takeFolderFor (now).getFullPathName() + "\nReason: CoreAudio supported file cannot be written with 2 channels at "
                              + juce::String (juce::roundToInt (routing().getMasterClockSampleRate())) + " Hz");
    EXPECT_EQ (panel().refusedFiles, juce::StringArray ("PRAVEL Stream Mix1.caf"));
}

namespace
{
// A folder nobody may write into while it lives: read-only for a user, immutable for root (whom
// permissions do not stop). Its reason, as the system gives it; empty when it cannot be made so.
class UnwritableFolder
{
public:
    // As an ordinary user, removes write permission (mode 0555) and returns; fd stays -1. As root,
    // permissions do not stop writes, so the directory's inode flags get the immutable flag
    // through ioctl. The reason is set only when the change worked: EACCES's text for the mode and
    // EPERM's for the flag.
    explicit UnwritableFolder (const juce::File& f) : folder (f)
    {
        if (::geteuid() != 0)
        {
            if (::chmod (folder.getFullPathName().toRawUTF8(), 0555) == 0)
                reason = "Permission denied";
            return;
        }
        fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0)
                reason = "Operation not permitted";
        }
    }

    // Clears the immutable flag if it was set through the open descriptor, closes that descriptor,
    // and restores mode 0755 in every case, so the temporary folder can be removed afterwards.
    ~UnwritableFolder()
    {
        int flags = 0;
        if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close (fd);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    // What the system says when a write into the folder fails; empty means the folder could not be
    // made unwritable.
    juce::String reason;

private:
    juce::File folder;
    int fd = -1;
};
} // namespace

// The record folder is a plain file, or a folder nobody may write into, so the take's folder cannot
// be made: no file of the take is written, and the alert and standard error name the take's folder
// and the system's reason for the folder.
TEST_F (RecorderPanel, ATakeWhoseFolderCannotBeMadeNamesTheFolderAndTheSystemsReason)
{
    buildTakeMixer();
    useFormat ("WAV file", 16, after);
    juce::String base;
    // The record folder itself is the path that gets blocked. Its parent is created so the path
    // can become a file or a locked folder.
    AudioRecorderComponent::getDefaultRecordFolder (base);
    const juce::File records (base);
    ASSERT_TRUE (records.getParentDirectory().createDirectory());

    const struct
    {
        const char* what;
        std::function<std::unique_ptr<UnwritableFolder>()> make;
        juce::String reason;
    } rows[] = {
        { "a plain file", [&]
          {
              // A plain file where the record folder should be. The returned null pointer makes
              // the row's fixed reason the one expected.
              EXPECT_TRUE (records.replaceWithText ("a file where the folder would be"));
              return std::unique_ptr<UnwritableFolder>();
          },
          "Not a directory" },
        { "a folder that cannot be written", [&]
          {
              // Removes the previous row's plain file and creates a real folder, which is then
              // made unwritable.
              records.deleteRecursively();
              EXPECT_TRUE (records.createDirectory());
              return std::make_unique<UnwritableFolder> (records);
          },
          {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The guard lives for this row only; its destructor unlocks the folder before the next row
        // or teardown.
        const auto unwritable = row.make();
        const auto reason = unwritable != nullptr ? unwritable->reason : row.reason;
        // When the folder cannot be locked here, the row is reported as a failure and skipped,
        // instead of expecting an alert that will not come.
        if (reason.isEmpty())
        {
            ADD_FAILURE() << "the folder could not be made unwritable here";
            continue;
        }
        alerts.clear();

        const auto errors = pravel::test::standardErrorOf ([this] { panel().recordButtonClicked(); });
        EXPECT_FALSE (panel().isRecording());
        EXPECT_FALSE (panel().recordButton->getToggleState());
        const auto folder = takeFolderFor (now).getFullPathName();
        const auto& refused = panel().refusedFiles;
        // The five files of an "after" take, as in the stem test: application and input After,
        // stream mix, and the soundboard's Before and After.
        EXPECT_EQ (refused.size(), 5) << refused.joinIntoString ("\n");
        ASSERT_EQ (alerts.size(), 1);
        EXPECT_EQ (alerts[0], "Some tracks are not recorded|These files could not be written:\n" + refused.joinIntoString ("\n")
                                  + "\nFolder: " + folder + "\nReason: " + reason);
        // Each refused file also gets its own standard-error line with the full path and the same
        // reason.
        for (const auto& name : refused)
            EXPECT_TRUE (errors.contains ("PRAVEL: Not recorded: " + folder + "/" + name + ": " + reason + "\n")) << errors;
    }
}

TEST_F (RecorderPanel, FilesThatLostAudioAreNamedAfterTheStop)
{
    buildTakeMixer();
    useFormat ("WAV file", 16, after);
    panel().recordButtonClicked();
    ASSERT_TRUE (panel().isRecording());

    // A block that lacks the file's second channel is lost for that file alone.
    juce::AudioBuffer<float> mono (1, 64), stereo (2, 64);
    mono.clear();
    stereo.clear();
    panel().audioRecorder->writeTrackBlock (mono, eDevicesClientsApplicationTrack0);
    panel().audioRecorder->writeTrackBlock (stereo, eDevicesClientsInputTrack0);
    // Losses are only collected during the take; the alert comes after the stop.
    EXPECT_TRUE (alerts.isEmpty());

    panel().recordButtonClicked();
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "Some audio was not recorded|These files lost audio during the recording:\n"
                          "Application Track Chat - Player After Plug-Ins.wav");
    EXPECT_EQ (panel().filesWithLostAudio, juce::StringArray ("Application Track Chat - Player After Plug-Ins.wav"));
}

TEST_F (RecorderPanel, ARefusedStreamIsNamedAndTheOthersRecord)
{
    buildTakeMixer();
    useFormat ("WAV file", 16, after);
    // A name longer than the file system takes: that file cannot open.
    const auto longName = juce::String::repeatedString ("x", 300);
    document->applicationTracks[0]->trackNameLabel.setText (longName, juce::dontSendNotification);

    panel().recordButtonClicked();
    ASSERT_TRUE (panel().isRecording());
    // A refused file is reported when the take starts, yet the take still runs for the other
    // streams.
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("Some tracks are not recorded|These files could not be written:\nApplication Track " + longName))
        << alerts[0];
    EXPECT_TRUE (alerts[0].endsWith (" After Plug-Ins.wav\nFolder: " + takeFolderFor (now).getFullPathName() + "\nReason: File name too long"))
        << alerts[0];
    EXPECT_EQ (panel().refusedFiles.size(), 1);
    // Stops the take; the four streams that opened still produce their files.
    panel().recordButtonClicked();

    EXPECT_EQ (filesIn (takeFolderFor (now)),
               (std::set<juce::String> { "Input Track Mic - Interface - 3 + 4 After Plug-Ins.wav", "PRAVEL Stream Mix1.wav",
                                         "Soundboard Track Before Plug-Ins.wav", "Soundboard Track After Plug-Ins.wav" }));
}

TEST_F (RecorderPanel, TheSoundboardIsStereoWhereTheRoutingGivesItNoChannels)
{
    // Without the launch setup, only the soundboard has something to record, and it falls back to
    // two channels.
    build (routingWorld()); // not launched: no endpoint has device channels yet
    useFormat ("WAV file", 16, both);
    panel().recordButtonClicked();
    ASSERT_TRUE (panel().isRecording());
    panel().recordButtonClicked();

    const auto folder = takeFolderFor (now);
    EXPECT_EQ (filesIn (folder), (std::set<juce::String> { "Soundboard Track Before Plug-Ins.wav", "Soundboard Track After Plug-Ins.wav" }));
    for (const auto& name : filesIn (folder))
        EXPECT_EQ (recordertest::readBack (folder.getChildFile (name)).samples.getNumChannels(), 2) << name;
}

TEST_F (RecorderPanel, TakesInOneSecondAndStripsOfOneNameNeverShareAFile)
{
    buildTakeMixer();
    useFormat ("WAV file", 16, after);
    for (auto& [key, file] : panel().fileTable)
        file.armed = false;
    // Two strips with identical labels are armed. The second take, in the same second of `now`,
    // lands in the same folder.
    panel().setClientArmed (eDevicesClientsApplicationTrack0, true);
    panel().setClientArmed (eDevicesClientsApplicationTrack3, true);
    auto& twin = *document->applicationTracks[3];
    twin.trackNameLabel.setText ("Chat", juce::dontSendNotification);
    applicationBox (twin).setText ("Player", juce::dontSendNotification);

    for (int take = 0; take < 2; ++take)
    {
        panel().recordButtonClicked();
        ASSERT_TRUE (panel().isRecording());
        panel().recordButtonClicked();
    }

    const juce::String name ("Application Track Chat - Player After Plug-Ins");
    EXPECT_EQ (filesIn (takeFolderFor (now)),
               (std::set<juce::String> { name + ".wav", name + "(2).wav", name + "(3).wav", name + "(4).wav" }));
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
}

TEST_F (RecorderPanel, FormatSettingsReadBackAndSurviveARestart)
{
    build (routingWorld());
    auto& p = panel();

    struct Step
    {
        const char* format;
        int bits;
        const char* quality;
        eRecordingOptions options;
        // What getFileFormat then reports.
        const char* expectedFormat;
        int expectedBits;
        const char* expectedQuality;
        eRecordingOptions expectedOptions;
    };
    // An unknown quality falls back to "VBR quality 4 (normal)". An unknown format keeps the
    // previous format, quality and options but still takes the new bit depth (8).
    const Step steps[] = {
        { "MP3 file", 16, "VBR quality 4 (normal)", after, "MP3 file", 16, "VBR quality 4 (normal)", after },
        { "MP3 file", 16, "no such quality", both, "MP3 file", 16, "VBR quality 4 (normal)", both },
        { "No such format", 8, "320 Kb/s CBR", before, "MP3 file", 8, "VBR quality 4 (normal)", both },
        { "FLAC file", 24, "8 (Highest quality)", before, "FLAC file", 24, "8 (Highest quality)", before },
        { "WAV file", 32, "", after, "WAV file", 32, "", after }, // index 8 is past WAV's empty list
        { "Ogg-Vorbis file", 32, "128 kbps", both, "Ogg-Vorbis file", 32, "128 kbps", both },
        { "AIFF file", 24, "", before, "AIFF file", 24, "", before },
    };

    // The start-up values: MP3, 16 bits, 256 kbit/s, after plug-ins.
    juce::String format, quality;
    int bits = 0;
    auto options = before;
    // The starting options are given as "before", so reading "after" proves the value was written
    // by the call.
    p.getFileFormat (format, bits, quality, options);
    EXPECT_EQ (format, "MP3 file");
    EXPECT_EQ (bits, 16);
    EXPECT_EQ (quality, "256 Kb/s CBR");
    EXPECT_EQ (options, after);

    for (const auto& s : steps)
    {
        // The row is const, so a mutable copy of its options is passed.
        auto o = s.options;
        p.setFileFormat (s.format, s.bits, s.quality, o);
        p.getFileFormat (format, bits, quality, options);
        EXPECT_EQ (format, s.expectedFormat) << s.format;
        EXPECT_EQ (bits, s.expectedBits) << s.format;
        EXPECT_EQ (quality, s.expectedQuality) << s.format;
        EXPECT_EQ (options, s.expectedOptions) << s.format;
    }
    // The last step reaches the recorder itself: its writer format is AIFF.
    EXPECT_EQ (p.audioRecorder->fileFormat->getFileExtensions()[0], ".aiff");

    // The folder: the default's exact text uses the default; anything else, a trailing "/" too, does not.
    juce::String defaultFolder, folder;
    AudioRecorderComponent::getDefaultRecordFolder (defaultFolder);
    EXPECT_EQ (defaultFolder, home.get().getChildFile ("Documents/PRAVEL").getFullPathName());
    // A trailing "/" counts as a chosen folder. The text is returned exactly as given, and only
    // the exact default text switches back to the default.
    p.setRecordFolder (defaultFolder + "/");
    EXPECT_FALSE (p.useDefaultRecordFolder);
    p.getRecordFolder (folder);
    EXPECT_EQ (folder, defaultFolder + "/");
    p.setRecordFolder (defaultFolder);
    EXPECT_TRUE (p.useDefaultRecordFolder);
    const auto chosen = home.get().getChildFile ("Takes").getFullPathName();
    p.setRecordFolder (chosen);

    // Through the settings keys into the panel of the next run.
    juce::PropertiesFile::Options storeOptions;
    const auto settingsFile = home.get().getChildFile ("PRAVEL.settings");
    {
        juce::PropertiesFile settings (settingsFile, storeOptions);
        p.storeSettings (settings);
        ASSERT_TRUE (settings.save());
    }
    {
        juce::PropertiesFile settings (settingsFile, storeOptions);
        // Stored values as text; the options "before" are stored as "1".
        EXPECT_EQ (settings.getValue ("recordingFileFormat"), "AIFF file");
        EXPECT_EQ (settings.getValue ("recordingBitsPerSample"), "24");
        EXPECT_EQ (settings.getValue ("recordingOptions"), "1");
        EXPECT_EQ (settings.getValue ("recordingPath"), chosen);

        // A second panel on the same routing and document plays the role of the next run and reads
        // the same keys.
        AudioRecorderComponent next (routing(), *document);
        next.restoreSettings (settings);
        next.getFileFormat (format, bits, quality, options);
        EXPECT_EQ (format, "AIFF file");
        EXPECT_EQ (bits, 24);
        EXPECT_EQ (options, before);
        next.getRecordFolder (folder);
        EXPECT_EQ (folder, chosen);

        // Without the stems the folder is not read and the stems are "before plug-ins".
        settings.setValue ("recordingFileFormat", "FLAC file");
        settings.setValue ("recordingQuality", "3");
        // An empty options value leaves the stems at "before" and skips the folder key, so the
        // default folder is used. The quality "3" is accepted for FLAC.
        settings.setValue ("recordingOptions", "");
        AudioRecorderComponent third (routing(), *document);
        third.restoreSettings (settings);
        third.getFileFormat (format, bits, quality, options);
        EXPECT_EQ (format, "FLAC file");
        EXPECT_EQ (quality, "3");
        EXPECT_EQ (options, before);
        EXPECT_TRUE (third.useDefaultRecordFolder);

        // No format: nothing changes.
        AudioRecorderComponent fourth (routing(), *document);
        // A fresh panel with no format key keeps its starting MP3 and "after".
        settings.removeValue ("recordingFileFormat");
        fourth.restoreSettings (settings);
        fourth.getFileFormat (format, bits, quality, options);
        EXPECT_EQ (format, "MP3 file");
        EXPECT_EQ (options, after);
    }
}

namespace
{
// Builds the dialog at the given scale with its design size multiplied by the scale. The loop then
// runs so that the menus' change messages arrive before the caller reads them.
std::unique_ptr<RecordSettingsDialog> openDialog (GraphDocumentComponent& document, float scale = 1.0f)
{
    juce::String title ("Recording Settings");
    juce::Colour background (0xffeeeded);
    auto dialog = std::make_unique<RecordSettingsDialog> (&document, title, background, scale);
    dialog->setSize (juce::roundToInt (RecordSettingsDialog::designWidth * scale), juce::roundToInt (RecordSettingsDialog::designHeight * scale));
    pravel::test::runMessageLoopFor (20); // the selections' change messages
    return dialog;
}

// Collects the resolution and quality menus that are both visible and enabled, across every format
// in the dialog's map order. Only the current format's pair should appear.
juce::StringArray visibleMenus (RecordSettingsDialog& dialog)
{
    juce::StringArray names;
    for (auto& [name, entry] : dialog.fileFormats)
        for (auto* menu : { entry.resolutionMenu.get(), entry.qualityMenu.get() })
            if (menu->isVisible() && menu->isEnabled())
                names.add (menu->getName());
    return names;
}

// The file is deleted first because juce::FileOutputStream appends to an existing file. A rerun
// would otherwise leave a broken PNG.
void writeArtifact (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

TEST_F (RecorderPanel, TheDialogShowsTheCurrentFormatAndAppliesTheChoiceWhenDeleted)
{
    build (routingWorld());
    auto mp3 = after;

    struct Case
    {
        const char* choose; // nullptr: leave the format as it opened
        const char* format;
        int bits;
        const char* quality;
    };
    const Case cases[] = {
        { nullptr, "MP3 file", 16, "256 Kb/s CBR" },
        { "FLAC file", "FLAC file", 24, "8 (Highest quality)" }, // each hidden pair starts on its last item
        { "WAV file", "WAV file", 32, "" },
        { "Ogg-Vorbis file", "Ogg-Vorbis file", 32, "500 kbps" },
    };
    for (const auto& c : cases)
    {
        // Each case starts from the same MP3 settings, so every dialog opens the same way.
        panel().setFileFormat ("MP3 file", 16, "256 Kb/s CBR", mp3);
        auto dialog = openDialog (*document);
        EXPECT_EQ (dialog->fileFormatComboBox->getText(), "MP3 file");
        // MP3 is the fourth format by name, so its menus end in "4".
        EXPECT_EQ (visibleMenus (*dialog), juce::StringArray ({ "resolutionComboBox4", "qualityComboBox4" }));
        EXPECT_EQ (dialog->fileFormats.at ("MP3 file").resolutionMenu->getText(), "16");
        EXPECT_EQ (dialog->fileFormats.at ("MP3 file").qualityMenu->getText(), "256 Kb/s CBR");
        // Id 2 of the options menu shows "after"; the check after closing shows that id 3 is
        // "both".
        EXPECT_EQ (dialog->recordingOptionsComboBox->getSelectedId(), 2);

        if (c.choose != nullptr)
        {
            // The map is ordered by name, like the combo box, so a format's position plus one is
            // its item id.
            const auto id = std::distance (dialog->fileFormats.begin(), dialog->fileFormats.find (c.choose)) + 1;
            dialog->fileFormatComboBox->setSelectedId ((int) id, juce::sendNotificationSync);
            ASSERT_EQ (visibleMenus (*dialog).size(), 2);
            EXPECT_TRUE (visibleMenus (*dialog)[0].endsWith (juce::String (id)));
        }
        dialog->recordingOptionsComboBox->setSelectedId (3, juce::sendNotificationSync);
        // Deleting the dialog applies the format, its two menus and the options to the panel.
        dialog.reset();

        juce::String format, quality;
        int bits = 0;
        auto options = before;
        panel().getFileFormat (format, bits, quality, options);
        EXPECT_EQ (format, c.format);
        EXPECT_EQ (bits, c.bits) << c.format;
        EXPECT_EQ (quality, c.quality) << c.format;
        EXPECT_EQ (options, both);
    }

    // The format list, in name order.
    auto dialog = openDialog (*document);
    juce::StringArray names;
    for (int i = 0; i < dialog->fileFormatComboBox->getNumItems(); ++i)
        names.add (dialog->fileFormatComboBox->getItemText (i));
    EXPECT_EQ (names, juce::StringArray ({ "AIFF file", "CoreAudio supported file", "FLAC file", "MP3 file", "Ogg-Vorbis file", "WAV file" }));
    // The CoreAudio format offers no resolutions, matching its refusal to write in the writer-less
    // test.
    EXPECT_EQ (dialog->fileFormats.at ("CoreAudio supported file").resolutionMenu->getNumItems(), 0);
}

TEST_F (RecorderPanel, AChosenFolderAppliesAtOnceAndACancelChangesNothing)
{
    build (routingWorld());
    const auto chosen = home.get().getChildFile ("My Takes").getFullPathName();
    juce::String defaultFolder;
    AudioRecorderComponent::getDefaultRecordFolder (defaultFolder);

    auto dialog = openDialog (*document);
    EXPECT_EQ (dialog->pathCurrentRecordingDirectory->getText(), defaultFolder);
    juce::String askedTitle, startFolder;
    juce::String answer;
    // Replaces the folder chooser. An empty answer acts as a cancel, and the start folder is the
    // current record folder.
    dialog->chooseFolderProvider = [&] (const juce::String& title, const juce::File& start)
    {
        askedTitle = title;
        startFolder = start.getFullPathName();
        return answer;
    };

    // The empty answer changes neither the shown path nor the panel's default-folder flag.
    dialog->selectFolderButton->triggerClick();
    pravel::test::runMessageLoopFor (0);
    EXPECT_EQ (askedTitle, "Select the location into which you would like to record");
    EXPECT_EQ (startFolder, defaultFolder);
    EXPECT_EQ (dialog->pathCurrentRecordingDirectory->getText(), defaultFolder);
    EXPECT_TRUE (panel().useDefaultRecordFolder);

    // A chosen folder reaches the panel at once, before the dialog closes.
    answer = chosen;
    dialog->selectFolderButton->triggerClick();
    pravel::test::runMessageLoopFor (0);
    EXPECT_EQ (dialog->pathCurrentRecordingDirectory->getText(), chosen);
    juce::String folder;
    panel().getRecordFolder (folder);
    EXPECT_EQ (folder, chosen);

    // Without a format chosen nothing else applies, not even the stems; the folder stays.
    dialog->fileFormatComboBox->setSelectedId (0, juce::sendNotificationSync);
    dialog->recordingOptionsComboBox->setSelectedId (1, juce::sendNotificationSync);
    dialog.reset();
    panel().getRecordFolder (folder);
    EXPECT_EQ (folder, chosen);
    EXPECT_EQ (panel().recordingOptions, after);
}

TEST_F (RecorderPanel, TheDialogScalesItsLayoutAndShowsTheDiskSpace)
{
    build (routingWorld());
    auto dialog = openDialog (*document, 1.5f);
    // Expected bounds at 1.5 times the design layout.
    const std::pair<juce::Component*, juce::Rectangle<int>> cases[] = {
        { dialog->fileFormatTitle.get(), { 30, 15, 210, 45 } },
        { dialog->resolutionTitle.get(), { 630, 15, 150, 45 } },
        { dialog->qualityTitle.get(), { 360, 15, 225, 45 } },
        { dialog->recordingOptionsTitle.get(), { 30, 135, 225, 45 } },
        { dialog->diskSpaceTitle.get(), { 30, 255, 360, 225 } },
        { dialog->fileFormatComboBox.get(), { 30, 60, 300, 45 } },
        { dialog->recordingOptionsComboBox.get(), { 30, 180, 360, 45 } },
        { dialog->fileFormats.at ("FLAC file").resolutionMenu.get(), { 630, 60, 150, 45 } },
        { dialog->fileFormats.at ("FLAC file").qualityMenu.get(), { 360, 60, 240, 45 } },
        { dialog->recordFolderTitle.get(), { 420, 135, 225, 45 } },
        { dialog->selectFolderButton.get(), { 420, 180, 225, 45 } },
        { dialog->currentRecordingDirectoryTitle.get(), { 420, 255, 225, 45 } },
        { dialog->pathCurrentRecordingDirectory.get(), { 420, 285, 360, 150 } },
    };
    for (const auto& [child, bounds] : cases)
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();

    // Sizes are shown with two decimals and a space after the available figure. An empty volume
    // leaves "Volume: " with nothing after it.
    EXPECT_EQ (RecordSettingsDialog::getDiskSpaceText (12.3456f, 0.0f, {}), "Disk Space:\nAvailable: 12.35 GB \nCapacity: 0.00 GB\nVolume: ");
    EXPECT_EQ (RecordSettingsDialog::getDiskSpaceText (1000.5f, 2000.0f, "/home"), "Disk Space:\nAvailable: 1000.50 GB \nCapacity: 2000.00 GB\nVolume: /home");
    // The dialog's own text uses the real disk, so only the format is checked, plus a volume that
    // is a prefix of the home folder.
    const auto lines = juce::StringArray::fromLines (dialog->diskSpaceTitle->getText());
    ASSERT_EQ (lines.size(), 4);
    EXPECT_TRUE (lines[1].matchesWildcard ("Available: *.?? GB ", false)) << lines[1];
    EXPECT_TRUE (lines[2].matchesWildcard ("Capacity: *.?? GB", false)) << lines[2];
    EXPECT_GT (dialog->capacityGB, 0.0f);
    EXPECT_TRUE (lines[3].startsWith ("Volume: /")) << lines[3];
    EXPECT_TRUE (home.get().getFullPathName().startsWith (lines[3].fromFirstOccurrenceOf ("Volume: ", false, false)));
    // A path that does not exist has no volume.
    EXPECT_EQ (RecordSettingsDialog::getVolumeName ("/no/such/folder"), "");
}

TEST_F (RecorderPanel, PicturesOfThePanelAndTheDialog)
{
    build (routingWorld());
    auto& p = panel();
    // The design bounds are set before the real bounds, so the layout is computed from them.
    p.designBounds = { 268, 440, 240, 57 };
    p.setBounds (0, 0, 240, 57);

    // Three rows of pictures: light mode, dark mode, then dark mode while recording with the
    // open-folder button visible.
    juce::Image sheet (juce::Image::ARGB, 240, 57 * 3, true);
    {
        juce::Graphics g (sheet);
        p.darkModeInternalChanged (false);
        g.drawImageAt (p.createComponentSnapshot (p.getLocalBounds()), 0, 0);
        p.darkModeInternalChanged (true);
        g.drawImageAt (p.createComponentSnapshot (p.getLocalBounds()), 0, 57);
        p.recordButton->setToggleState (true, juce::dontSendNotification);
        p.openFolderButton->setVisible (true);
        g.drawImageAt (p.createComponentSnapshot (p.getLocalBounds()), 0, 114);
        // Only the button's look changed, and it is set back; no take was started.
        p.recordButton->setToggleState (false, juce::dontSendNotification);
    }
    writeArtifact (sheet, "recorder-panel.png");
    // Read after the last switch, so these are the dark-mode colours.
    EXPECT_EQ (p.outerColour, juce::Colour (0xff737b86));
    EXPECT_EQ (p.timeDisplay.textColour, juce::Colour (0xff929292));

    for (const float scale : { 1.0f, 1.5f })
    {
        auto dialog = openDialog (*document, scale);
        dialog->setVisible (true);
        pravel::test::runMessageLoopFor (20);
        // Files are named by percent: 100 and 150.
        writeArtifact (dialog->createComponentSnapshot (dialog->getLocalBounds()),
                       "record-settings-dialog-" + juce::String (juce::roundToInt (scale * 100)) + ".png");
    }
}

TEST_F (RecorderPanel, ATakeOfAnApplicationsToneHoldsItsDryWetAndStreamMixAudio)
{
    build (mixertest::withPlayer (routingWorld()));
    // On the stepped clock, audio advances only through runIO, so every block is produced in the
    // order the test gives.
    hal::test::setSteppedIO (true);
    auto& strip = *document->applicationTracks[0];
    // The strip's gain stage lives in the plugin panel, so one is created if the strip has none
    // yet.
    if (strip.pluginPanel == nullptr)
    {
        juce::String panelName ("App A");
        strip.pluginPanel = std::make_unique<GraphEditorPanel> (panelName, GraphEditorPanel::applicationPanel, graph.get(), false, false);
    }
    document->updateAudioDeviceSetupOnApplicationLaunch(); // hands the strip's gain stage the recorder

    std::vector<int> captureChannels, ordinals;
    // Exactly two capture channels are expected; the player is then routed into that pair.
    routing().getClientChannels (eDevicesClientsApplicationTrack0, captureChannels, ordinals, true);
    ASSERT_EQ (captureChannels.size(), 2u);
    ASSERT_TRUE (mixertest::routeClient (document->captureDeviceId, 77, captureChannels[0], captureChannels[1]));

    strip.trackNameLabel.setText ("Music", juce::dontSendNotification);
    applicationBox (strip).setText ("Player", juce::dontSendNotification);
    document->monitorTracks[0]->mainDropDown.setText ("PRAVEL Stream Mix 1", juce::dontSendNotification);
    // Only the strip and the stream-mix monitor record, as 32-bit WAV with both stems, so the dry
    // and wet files can be compared exactly.
    for (auto& [key, file] : panel().fileTable)
        file.armed = false;
    panel().setClientArmed (eDevicesClientsApplicationTrack0, true);
    panel().setClientArmed (eDevicesClientsMonitorTrack0, true);
    useFormat ("WAV file", 32, both);

    // The strip's chain in the session graph: its capture pair through its gain stage to the stream
    // mix's output channels.
    std::vector<int> dryChannels, mixChannels;
    {
        std::vector<int> unused;
        ChannelsAssignment a, b;
        // Absolute graph channels: the input side for the application strip's capture, the output
        // side for the monitor's stream mix.
        routing().getClientAbsoluteChannels (eDevicesClientsApplicationTrack0, dryChannels, unused, a, b, true);
        routing().getClientAbsoluteChannels (eDevicesClientsMonitorTrack0, mixChannels, unused, a, b, false);
    }
    ASSERT_EQ (dryChannels.size(), 2u);
    ASSERT_EQ (mixChannels.size(), 2u);
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    auto& sessionGraph = graph->graph;
    // Waits until the graph has its input and output nodes and the strip's gain node, since the
    // connections below need their ids.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] {
        return findGraphIONode (sessionGraph, IO::audioInputNode) != nullptr && findGraphIONode (sessionGraph, IO::audioOutputNode) != nullptr
            && strip.pluginPanel->getSlotNode (strip.pluginPanel->kestleSlot) != nullptr;
    }));
    document->graphPlayer.setProcessor (&sessionGraph);
    const auto in = findGraphIONode (sessionGraph, IO::audioInputNode)->nodeID;
    const auto out = findGraphIONode (sessionGraph, IO::audioOutputNode)->nodeID;
    const auto gain = strip.pluginPanel->getSlotNode (strip.pluginPanel->kestleSlot)->nodeID;
    for (int ch = 0; ch < 2; ++ch)
    {
        // Capture pair into the gain stage, and the gain stage straight into the stream mix's
        // outputs, with nothing else in between.
        ASSERT_TRUE (sessionGraph.addConnection ({ { in, dryChannels[(size_t) ch] }, { gain, ch } }));
        ASSERT_TRUE (sessionGraph.addConnection ({ { gain, ch }, { out, mixChannels[(size_t) ch] } }));
    }

    // Half volume, so that the wet file should hold exactly half of each dry sample.
    strip.pluginPanel->setInternalPluginParameterContinuous (KestleGainProcessor::mainVolumeIndex, 0.5f, strip.pluginPanel->kestleSlot, false);

    // Let the graph take its connections and the gain settle, then record a while on the stepped clock.
    for (int i = 0; i < 10; ++i)
    {
        hal::test::runIO (20'000'000);
        pravel::test::runMessageLoopFor (5);
    }
    // The clock's timer runs only while the take records.
    EXPECT_FALSE (panel().timeDisplay.isRunning());
    panel().recordButtonClicked();
    ASSERT_TRUE (panel().isRecording());
    EXPECT_TRUE (panel().timeDisplay.isRunning());
    const auto folder = panel().takeFolder;
    for (int i = 0; i < 10; ++i)
    {
        hal::test::runIO (20'000'000);
        pravel::test::runMessageLoopFor (1);
    }
    panel().recordButtonClicked();
    ASSERT_FALSE (panel().isRecording());
    EXPECT_FALSE (panel().timeDisplay.isRunning());
    hal::test::setSteppedIO (false);
    // 48 samples per millisecond, that is, the clock runs at 48000 Hz.
    EXPECT_EQ (panel().timeDisplay.samplesPerMillisecond, 48.0);
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");

    const auto dry = recordertest::readBack (folder.getChildFile ("Application Track Music - Player Before Plug-Ins.wav")).samples;
    const auto wet = recordertest::readBack (folder.getChildFile ("Application Track Music - Player After Plug-Ins.wav")).samples;
    const auto mix = recordertest::readBack (folder.getChildFile ("PRAVEL Stream Mix1.wav")).samples;
    const auto n = dry.getNumSamples();
    // The files hold as many samples as the recorder counted, with none dropped or padded.
    EXPECT_EQ (n, panel().audioRecorder->nextSampleNum.load());
    // More than a tenth of a second at 48000 Hz must have been recorded.
    ASSERT_GT (n, 48000 / 10);
    ASSERT_EQ (wet.getNumSamples(), n);
    ASSERT_EQ (mix.getNumSamples(), n);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The application's tone as it reached the strip's capture pair.
        EXPECT_NEAR (dry.getMagnitude (ch, 0, n), 0.3f, 0.001f);
        int crossings = 0;
        for (int i = 1; i < n; ++i)
            crossings += (dry.getSample (ch, i - 1) < 0.0f) != (dry.getSample (ch, i) < 0.0f) ? 1 : 0;
        // A 440 Hz tone crosses zero twice per cycle, so n samples at 48000 Hz give 2·440·n/48000
        // crossings; for n = 48000 that is 880. The tolerance of 2 covers the ends.
        EXPECT_NEAR (crossings, 2.0 * 440.0 * n / 48000.0, 2.0);

        // After the gain stage at half volume, and the stream mix that stage feeds, sample for sample.
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (wet.getSample (ch, i), 0.5f * dry.getSample (ch, i), 1.0e-6f) << "channel " << ch << ", sample " << i;
            // The mix is fed only by the gain stage, so it must equal the wet file bit for bit.
            ASSERT_EQ (mix.getSample (ch, i), wet.getSample (ch, i)) << "channel " << ch << ", sample " << i;
        }
    }
}

TEST_F (RecorderPanel, ARightPressOnTheRecordButtonLearnsItsCommand)
{
    build (routingWorld());
    auto& button = *panel().recordButton;
    // Commands are looked up by component id, so these ids must stay as they are.
    EXPECT_EQ (button.getComponentID(), "main_recordButton");
    EXPECT_EQ (panel().settingsButton->getComponentID(), "recordSettings");

    for (const bool right : { false, true })
    {
        // Sentinel value: a left press must leave it, and a right press must replace it with the
        // record button's command.
        document->midiLearnCommandId = 12345;
        // Sets the modifiers directly; the button reads them when it goes down.
        juce::ModifierKeys::currentModifiers = right ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) : juce::ModifierKeys();
        // A right press opens the learn popup, whose loop runs until this dismisses it.
        if (right)
            juce::MessageManager::callAsync ([this]
            {
                if (document->midiLearnCallout != nullptr)
                    document->midiLearnCallout->exitModalState (0);
            });
        // Moving through down and normal presses the button without a click, so only the learn
        // path can run.
        button.setState (juce::Button::buttonDown);
        button.setState (juce::Button::buttonNormal);
        EXPECT_EQ (document->midiLearnCommandId, right ? Commands::getCommandIdFromComponentId ("main_recordButton") : 12345);
    }
    // Clears the modifiers so that no later test sees a right button held.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_FALSE (panel().isRecording()); // a press alone records nothing; the click does
}

TEST_F (RecorderPanel, TheSettingsButtonOpensTheDialogInACallOutAndAppliesItWhenItCloses)
{
    build (routingWorld());
    // 150 percent scale, which the dialog's size below reflects: 810 by 450.
    document->setApplicationScale (150.0f);
    document->setBounds (0, 0, 400, 300);

    juce::String seenName;
    juce::Rectangle<int> seenSize;
    juce::MessageManager::callAsync ([&]
    {
        // Inside the call-out's modal loop, the box is modal component 0 and the dialog is its
        // first child.
        auto* box = dynamic_cast<juce::CallOutBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        auto* dialog = box != nullptr ? dynamic_cast<RecordSettingsDialog*> (box->getChildComponent (0)) : nullptr;
        if (dialog != nullptr)
        {
            seenName = dialog->getName();
            seenSize = dialog->getLocalBounds();
            const auto wav = std::distance (dialog->fileFormats.begin(), dialog->fileFormats.find ("WAV file")) + 1;
            // Choosing WAV here is applied when the box closes and the dialog goes.
            dialog->fileFormatComboBox->setSelectedId ((int) wav, juce::sendNotificationSync);
        }
        // Whatever was found, the modal loop must end.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    });
    panel().settingsButton->onClick(); // returns when the box closes; the posted call runs inside its loop

    EXPECT_EQ (seenName, "Recording Settings");
    EXPECT_EQ (seenSize, juce::Rectangle<int> (0, 0, 810, 450));
    juce::String format, quality;
    int bits = 0;
    auto options = before;
    panel().getFileFormat (format, bits, quality, options);
    EXPECT_EQ (format, "WAV file");
    // WAV's menus start on 32 bits, as in the dialog test.
    EXPECT_EQ (bits, 32);
}

TEST_F (RecorderPanel, AFileRemovedDuringTheTakeIsNamedWithWhyAfterTheStop)
{
    buildTakeMixer();
    useFormat ("WAV file", 16, after);
    panel().recordButtonClicked();
    ASSERT_TRUE (panel().isRecording());

    // The file of the input strip goes while its stream still writes into it.
    const auto removed = takeFolderFor (now).getChildFile ("Input Track Mic - Interface - 3 + 4 After Plug-Ins.wav");
    // The file is removed while still open. The next block written to it must be counted as lost.
    ASSERT_TRUE (removed.deleteFile());
    juce::AudioBuffer<float> stereo (2, 64);
    stereo.clear();
    panel().audioRecorder->writeTrackBlock (stereo, eDevicesClientsInputTrack0);

    panel().recordButtonClicked();
    ASSERT_EQ (alerts.size(), 1);
    // The name carries the reason in brackets after it.
    EXPECT_EQ (alerts[0], "Some audio was not recorded|These files lost audio during the recording:\n"
                          "Input Track Mic - Interface - 3 + 4 After Plug-Ins.wav (the file was removed or cut short while it was written)");
    EXPECT_EQ (panel().filesWithLostAudio, juce::StringArray ("Input Track Mic - Interface - 3 + 4 After Plug-Ins.wav"));
}

// A take on a disk that takes no byte (a file-size limit of 0 stands in for a full disk: every write
// fails, as it does with no space left) leaves none of its files behind empty, and names them.
TEST_F (RecorderPanel, ATakeThatCannotWriteLeavesNoEmptyFiles)
{
    buildTakeMixer();
    useFormat ("WAV file", 16, both);

    // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of ending the
    // process.
    rlimit previous {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit none = previous;
    none.rlim_cur = 0;
    // A soft file-size limit of 0 makes every write that grows a file fail.
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &none), 0);

    panel().recordButtonClicked();
    // Results are kept and checked only after the limit and the handler are restored. A failing
    // assertion therefore cannot return with the limit still in force.
    const bool recording = panel().isRecording();
    const auto take = takeFolderFor (now);
    const auto opened = filesIn (take).size();
    juce::AudioBuffer<float> stereo (2, 4096);
    stereo.clear();
    // A block for the input strip, whose write into its file fails.
    panel().audioRecorder->writeTrackBlock (stereo, eDevicesClientsInputTrack0);
    panel().recordButtonClicked();

    ::setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_TRUE (recording);
    EXPECT_GT (opened, 0u);
    // Names any file left behind whose size is 0. The next check then expects the folder to be
    // empty altogether.
    for (const auto& name : filesIn (take))
        EXPECT_GT (take.getChildFile (name).getSize(), 0) << name;
    EXPECT_TRUE (filesIn (take).empty());
    ASSERT_EQ (alerts.size(), 1);
    // Failed writes are reported as lost audio after the stop.
    EXPECT_TRUE (alerts[0].startsWith ("Some audio was not recorded|")) << alerts[0];
}

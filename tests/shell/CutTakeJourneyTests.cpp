// A take that no stop ends: the program killed while it records, as a crash, the out-of-memory killer
// or a power cut ends it, once for each format the recorder writes. Every file the take left reads
// through the soundboard's own reader to about where the kill cut it, with the tone that was playing,
// and the next start leaves the cut takes as they were and records into a folder of its own.
#include "JourneySupport.h"

#include "sampler/AudioFormatReaderFactory.h"

#include <thread>

namespace
{
using namespace journey;

struct FormatCase
{
    const char* format;
    int bits;
    const char* quality; // an option of the format's own
};

const FormatCase formatCases[] = {
    { "WAV file", 24, "" },
    { "AIFF file", 16, "" },
    { "FLAC file", 24, "5 (Default)" },
    { "Ogg-Vorbis file", 16, "160 kbps" },
    { "MP3 file", 16, "256 Kb/s CBR" },
    { "MP3 file", 16, "VBR quality 4 (normal)" },
};

// A file as it was left: what it holds byte for byte.
struct Kept
{
    juce::File file;
    juce::MemoryBlock bytes;
};

class CutTakeJourney : public UserJourneyTest
{
protected:
    void setRecordingFormat (const FormatCase& c)
    {
        juce::PropertiesFile settings (home.get().getChildFile ("Library/Preferences/PRAVEL.settings"), {});
        settings.setValue ("recordingFileFormat", c.format);
        settings.setValue ("recordingBitsPerSample", c.bits);
        settings.setValue ("recordingQuality", c.quality);
        ASSERT_TRUE (settings.save());
    }

    // A world whose application plays a tone that its strip, armed, sends to the stream mix.
    void writeRadio()
    {
        writeWorld (R"({
          "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 } ],
          "captureDevice": {},
          "applications": [
            { "name": "Radio", "pid": 700, "bundleID": "org.example.radio",
              "clients": [ { "id": 7, "signal": { "sine": 1000, "amplitude": 0.5 } } ] } ],
          "driversBesideExecutable": true, "jack": { "use": false }
        })");
        juce::XmlElement session ("FILTERGRAPH2");
        session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
        addStrip (session, "APPLICATION", 0, "Radio")->setAttribute ("name", "Radio");
        sessionFile = writeSession (session);
    }

    std::set<juce::String> filesOfTakes() const
    {
        std::set<juce::String> paths;
        for (const auto& f : takes().findChildFiles (juce::File::findFiles, true))
            paths.insert (f.getFullPathName());
        return paths;
    }

    juce::File sessionFile;
};

// The audio of a file through the soundboard's reader; nothing, with why, when it refuses the file.
std::optional<Recording> readAsTheSoundboardDoes (const juce::File& file, juce::String& why)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (FileAudioFormatReaderFactory (file).make (formats, &why));
    if (reader == nullptr)
        return std::nullopt;
    Recording r;
    r.sampleRate = reader->sampleRate;
    r.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&r.audio, 0, (int) reader->lengthInSamples, 0, true, true))
        return std::nullopt;
    return r;
}
} // namespace

TEST_F (CutTakeJourney, EveryFormatsTakeKilledWhileItRecordsReadsToWhereItWasCutAndIsKept)
{
    using clock = std::chrono::steady_clock;
    // The audio a kill may cost: the writer threads' pace of bringing the files up to date, what an
    // encoder still holds, and the time between the command and the take's start.
    constexpr double slackSeconds = 1.5;
    constexpr double recordSeconds = 3.0;

    writeRadio();
    std::vector<Kept> cut;
    std::set<juce::String> takeFolders;
    for (const auto& c : formatCases)
    {
        SCOPED_TRACE (juce::String (c.format) + " " + c.quality);
        setRecordingFormat (c);
        ASSERT_TRUE (launch ({ sessionFile.getFullPathName() }));

        const auto before = filesOfTakes();
        const auto asked = clock::now();
        remote.send ("main_recordButton", 1);
        ASSERT_TRUE (remote.waitForValue ("main_recordButton", 1)) << "the take did not start";
        const auto started = clock::now();
        std::this_thread::sleep_for (std::chrono::duration<double> (recordSeconds));
        const auto killed = clock::now();
        ::kill (pid, SIGKILL);
        EXPECT_EQ (programtest::waitForExit (pid, 30s), 128 + SIGKILL);
        pid = -1;

        // Every file the take made, and the take's own folder.
        juce::Array<juce::File> files;
        for (const auto& path : filesOfTakes())
            if (before.count (path) == 0)
                files.add (juce::File (path));
        ASSERT_FALSE (files.isEmpty());
        EXPECT_TRUE (takeFolders.insert (files[0].getParentDirectory().getFullPathName()).second) << "a take folder used twice";

        const auto seconds = [] (clock::duration d) { return std::chrono::duration<double> (d).count(); };
        const auto longest = seconds (killed - asked), shortest = seconds (killed - started) - slackSeconds;
        bool streamMixFound = false;
        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName());
            juce::String why;
            const auto r = readAsTheSoundboardDoes (file, why);
            EXPECT_TRUE (r.has_value()) << why << " (" << file.getSize() << " bytes)";
            if (r.has_value())
            {
                const auto length = r->audio.getNumSamples() / r->sampleRate;
                EXPECT_GE (length, shortest);
                EXPECT_LE (length, longest + 0.1);
                if (file.getFileName().startsWith ("PRAVEL Stream Mix1"))
                {
                    streamMixFound = true;
                    // The tone up to the cut: a header claiming more than the file holds would end in silence.
                    EXPECT_GT (r->toneLevel (0, 1000.0), -30.0);
                    EXPECT_GT (r->toneLevel (1, 1000.0), -30.0);
                }
            }

            Kept kept { file, {} };
            ASSERT_TRUE (file.loadFileAsData (kept.bytes));
            cut.push_back (std::move (kept));
        }
        EXPECT_TRUE (streamMixFound) << files.size() << " files";
    }

    // A start after the kills: every cut take is left as it was.
    ASSERT_TRUE (launch ({ sessionFile.getFullPathName() }));
    EXPECT_EQ (quit(), 0);
    for (const auto& kept : cut)
    {
        juce::MemoryBlock now;
        EXPECT_TRUE (kept.file.loadFileAsData (now) && now == kept.bytes) << kept.file.getFullPathName();
    }
}

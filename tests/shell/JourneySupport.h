#pragma once

// A user's journeys through the built application, observed from outside the process as a user or a
// remote controller can: a world of the test's own in the world file, a session, OSC, the takes the
// recorder writes, the exit status. Shared by the tests that start bin/PRAVEL so.
#include "ProgramProcess.h"
#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_osc/juce_osc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

#include <sys/resource.h>

namespace journey
{
using namespace std::chrono_literals;
using programtest::waitUntil;

constexpr double rate = 48000.0; // every device of these worlds runs at it

// The audio of one recorded file.
struct Recording
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;

    // Amplitude (dBFS) of one tone in the last half second of a channel: a whole number of cycles
    // of every tone used here, so neighbouring tones do not leak in.
    double toneLevel (int channel, double hz) const
    {
        const int length = (int) (sampleRate / 2.0);
        const int start = audio.getNumSamples() - length;
        if (start < 0 || channel >= audio.getNumChannels())
            return -999.0;
        double sine = 0.0, cosine = 0.0;
        const auto* samples = audio.getReadPointer (channel);
        for (int i = 0; i < length; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * hz * (double) i / sampleRate;
            sine += samples[start + i] * std::sin (phase);
            cosine += samples[start + i] * std::cos (phase);
        }
        const auto amplitude = 2.0 * std::sqrt (sine * sine + cosine * cosine) / length;
        return amplitude > 0.0 ? juce::Decibels::gainToDecibels (amplitude, -999.0) : -999.0;
    }

    // The loudest tenth of a second of the first channel from `fromSeconds` on, RMS in dBFS.
    double loudestBlock (double fromSeconds = 0.0) const
    {
        const int block = (int) (sampleRate / 10.0);
        double loudest = 0.0;
        for (int start = (int) (fromSeconds * sampleRate); block > 0 && start + block <= audio.getNumSamples(); start += block)
            loudest = std::max (loudest, (double) audio.getRMSLevel (0, start, block));
        return juce::Decibels::gainToDecibels (loudest, -999.0);
    }
};

inline std::optional<Recording> readRecording (const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return std::nullopt;
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return std::nullopt;
    Recording r;
    r.sampleRate = reader->sampleRate;
    r.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&r.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return r;
}

// The files one take wrote.
struct Take
{
    juce::Array<juce::File> files;
    // When its stop was asked for and when the program was seen stopped: its last frame was recorded
    // between the two.
    std::chrono::steady_clock::time_point stopAsked, stopSeen;

    // The file whose name starts and ends so; the default file when there is none.
    juce::File find (const juce::String& start, const juce::String& end) const
    {
        for (const auto& f : files)
            if (f.getFileName().startsWith (start) && f.getFileName().endsWith (end))
                return f;
        return {};
    }

    Recording recording (const juce::String& start, const juce::String& end) const
    {
        const auto file = find (start, end);
        EXPECT_TRUE (file.existsAsFile()) << "no \"" << start << "...\" in the take: " << names();
        auto r = readRecording (file);
        EXPECT_TRUE (r.has_value()) << file.getFullPathName();
        return r.value_or (Recording {});
    }

    juce::String names() const
    {
        juce::StringArray list;
        for (const auto& f : files)
            list.add (f.getFileName());
        return list.joinIntoString (", ");
    }
};

// A remote controller on this computer: sends to the program's OSC receiver and hears what it sends.
class RemoteController : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    RemoteController()
    {
        // Ours first, then a free one for the program's receiver.
        replies.bindToPort (0, "127.0.0.1");
        listenPort = replies.getBoundPort();
        juce::DatagramSocket probe;
        probe.bindToPort (0, "127.0.0.1");
        programPort = probe.getBoundPort();
        probe.shutdown();

        receiver.addListener (this);
        receiver.connectToSocket (replies);
        sender.connect ("127.0.0.1", programPort);
    }

    ~RemoteController() override
    {
        receiver.removeListener (this);
        receiver.disconnect();
    }

    int listenPort = -1;  // the program's "oscControlSenderPort"
    int programPort = -1; // the program's "oscControlReceiverPort"

    void send (const juce::String& id, int value) { sender.send ("/PRAVEL/" + id, value); }

    // The program's answer to "get", or nothing when none came in time.
    std::optional<int> ask (const juce::String& id, std::chrono::milliseconds limit = 5s)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            heard.clear();
        }
        std::optional<int> answer;
        const auto address = "/PRAVEL/" + id;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (! answer.has_value() && std::chrono::steady_clock::now() < end)
        {
            sender.send ("/PRAVEL/get/" + id);
            waitUntil ([&]
            {
                const std::lock_guard<std::mutex> guard (lock);
                for (const auto& m : heard)
                    if (m.getAddressPattern().toString() == address && m.size() == 1)
                        answer = m[0].isInt32() ? m[0].getInt32() : m[0].isFloat32() ? (int) m[0].getFloat32() : -1;
                return answer.has_value();
            }, 200ms);
        }
        return answer;
    }

    // Asks until the answer is the value; false when it never was.
    bool waitForValue (const juce::String& id, int value)
    {
        return waitUntil ([&] { return ask (id, 1s) == value; }, 10s);
    }

private:
    void oscMessageReceived (const juce::OSCMessage& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        heard.push_back (message);
    }

    juce::DatagramSocket replies { false };
    juce::OSCReceiver receiver { "journey replies" };
    juce::OSCSender sender;
    std::mutex lock;
    std::deque<juce::OSCMessage> heard;
};

inline juce::XmlElement* addStrip (juce::XmlElement& session, const char* tag, int index, const juce::String& trackName)
{
    auto* strip = session.createNewChildElement (tag);
    strip->setAttribute ("index", index);
    strip->setAttribute ("trackName", trackName);
    strip->setAttribute ("isVisible", 1);
    strip->setAttribute ("recordArm", 1);
    // Sounding, with all three sends open.
    strip->setAttribute ("mute", 1);
    for (const char* send : { "monitor1Mute", "monitor2Mute", "monitor3Mute" })
        strip->setAttribute (send, 0);
    return strip;
}

class UserJourneyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::String (std::getenv ("DISPLAY")).isEmpty())
            GTEST_SKIP() << "needs a display (xvfb-run)";

        // Takes as WAV, before and after the plug-ins, into a folder of the test's; OSC on at start.
        const auto settings = home.get().getChildFile ("Library/Preferences/PRAVEL.settings");
        settings.getParentDirectory().createDirectory();
        juce::PropertiesFile::Options options;
        juce::PropertiesFile file (settings, options);
        const juce::StringPairArray values ([&]
        {
            juce::StringPairArray v;
            v.set ("showQuitMessage", "0");
            v.set ("automaticallyCheckForUpdates", "0");
            v.set ("oscEnable", "1");
            v.set ("oscConnectOnApplicationLaunch", "1");
            v.set ("oscControlReceiverPort", juce::String (remote.programPort));
            v.set ("oscControlSenderPort", juce::String (remote.listenPort));
            v.set ("recordingFileFormat", "WAV file");
            v.set ("recordingBitsPerSample", "24");
            v.set ("recordingQuality", "");
            v.set ("recordingOptions", "3");
            v.set ("recordingPath", takes().getFullPathName());
            return v;
        }());
        for (const auto& key : values.getAllKeys())
            file.setValue (key, values[key]);
        ASSERT_TRUE (file.save());
    }

    void TearDown() override
    {
        if (pid > 0)
            programtest::waitForExit (pid, 0s);
    }

    juce::File takes() const { return home.get().getChildFile ("Takes"); }
    juce::File errors() const { return home.get().getChildFile ("stderr.txt"); }

    // A world that says "jack": { "use": false } keeps a JACK server of the computer out.
    void writeWorld (const char* json)
    {
        const auto file = home.get().getChildFile ("Library/Preferences/Audio/World.json");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (json));
    }

    juce::File writeSession (const juce::XmlElement& session)
    {
        const auto file = home.get().getChildFile ("Shows/Journey.pravel");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (session.writeTo (file));
        return file;
    }

    // Starts the program and waits until its OSC receiver answers: its session, audio and remote
    // control are up then.
    bool launch (const juce::StringArray& arguments = {})
    {
        pid = programtest::startApplication (home.get(), arguments, errors());
        if (pid <= 0)
            return false;
        if (started)
            started (pid);
        // Set before the program has got far: what it maps later counts against the limit.
        if (addressSpaceLimit > 0)
        {
            const rlimit limit { (rlim_t) addressSpaceLimit, (rlim_t) addressSpaceLimit };
            EXPECT_EQ (::prlimit (pid, RLIMIT_AS, &limit, nullptr), 0);
        }
        const auto answered = remote.ask ("main_recordButton", 60s).has_value();
        EXPECT_TRUE (answered) << "no OSC answer; standard error:\n" << errors().loadFileAsString();
        return answered;
    }

    // One take of at least `seconds` through the record command; `atStart` runs once it records.
    Take record (const std::function<void()>& atStart = {}, double seconds = 1.0)
    {
        std::set<juce::String> before;
        for (const auto& f : takes().findChildFiles (juce::File::findFiles, true, "*.wav"))
            before.insert (f.getFullPathName());
        const auto newFiles = [&]
        {
            Take take;
            for (const auto& f : takes().findChildFiles (juce::File::findFiles, true, "*.wav"))
                if (before.count (f.getFullPathName()) == 0)
                    take.files.add (f);
            return take;
        };

        remote.send ("main_recordButton", 1);
        EXPECT_TRUE (remote.waitForValue ("main_recordButton", 1)) << "the take did not start";
        if (atStart)
            atStart();
        // The seconds of the stream mix (24-bit stereo) written, then the stop.
        EXPECT_TRUE (waitUntil ([&]
        {
            const auto mix = newFiles().find ("PRAVEL Stream Mix1", ".wav");
            return mix.getSize() >= (juce::int64) (seconds * rate * 2 * 3);
        }, 20s)) << "the stream mix file did not grow";
        const auto stopAsked = std::chrono::steady_clock::now();
        remote.send ("main_recordButton", 1);
        EXPECT_TRUE (remote.waitForValue ("main_recordButton", 0)) << "the take did not stop";
        auto take = newFiles();
        take.stopAsked = stopAsked;
        take.stopSeen = std::chrono::steady_clock::now();
        return take;
    }

    // The quit a desktop asks for; the exit status.
    int quit()
    {
        ::kill (pid, SIGTERM);
        const auto status = programtest::waitForExit (pid, 30s);
        pid = -1;
        return status;
    }

    pravel::test::TemporaryFolder home;
    RemoteController remote;
    pid_t pid = -1;
    // Told the program's process id at each launch, as soon as it runs (before it answers).
    std::function<void (pid_t)> started;
    // The program's address space, in bytes, from its next launch on (as `ulimit -v`); 0: no limit.
    juce::int64 addressSpaceLimit = 0;
};
} // namespace journey

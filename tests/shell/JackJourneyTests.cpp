// The built application on the computer's sound: its world joins a JACK2 server of the test's own
// (the dummy backend), and JACK programs that nobody here wrote (python3-jack-client) record what
// it plays, play into it, and are the programs it captures. Observed from outside, as ever: JACK's
// ports and connections, OSC, the takes, the exit status.
#include "JackTestSupport.h"
#include "JourneySupport.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include <sys/wait.h>

namespace
{
using namespace journey;
using namespace pravel::jacktest;

class JackJourney : public UserJourneyTest
{
protected:
    explicit JackJourney (int rate = 48000) : server (rate) {}

    void SetUp() override
    {
        if (! jackAvailable())
            GTEST_SKIP() << "jackd or python3-jack-client is not installed";
        UserJourneyTest::SetUp();
        ASSERT_TRUE (server.start());
        readHeldFramesOf (heldFrames());
    }

    void TearDown() override
    {
        EXPECT_TRUE (noOwnStallRecorded());
        readHeldFramesOf ({});
        UserJourneyTest::TearDown();
        programs.clear();
        server.stop();
    }

    // Where the program writes the frames the machine held its audio threads back: not judged.
    std::string heldFrames() const { return temporary ("held-frames.txt"); }

    // The world joined to the test's server; `applications` is the world file's list.
    void writeJackWorld (const std::string& applications = "[]")
    {
        const auto json = R"({
          "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 },
                       { "name": "Desk Mic", "uid": "DESK_MIC", "inputs": 2 } ],
          "captureDevice": {}, "applications": )" + applications + R"(,
          "driversBesideExecutable": true,
          "jack": { "use": true, "server": ")" + server.name + R"(", "heldFramesFile": ")" + heldFrames() + R"(" } })";
        writeWorld (json.c_str());
    }

    bool clientIsThere (const std::string& client, std::chrono::milliseconds limit = 20s)
    {
        return waitUntil ([&] { return ! portsOf (server.name, client).empty(); }, limit);
    }

    bool connectedTo (const std::string& port, std::vector<std::string> expected)
    {
        std::sort (expected.begin(), expected.end());
        return waitUntil ([&]
        {
            auto now = connectionsOf (server.name, port);
            std::sort (now.begin(), now.end());
            return now == expected;
        }, 20s);
    }

    // A program playing a tone on both speakers.
    void startTone (const std::string& name, double hz)
    {
        const auto tone = std::to_string (hz) + "@0.25";
        auto program = std::make_unique<JackPeer> (server, name, std::vector<std::string> { "--play", "system:playback_1=" + tone,
                                                                                            "system:playback_2=" + tone });
        ASSERT_TRUE (program->waitUntilReady()) << name;
        programs.push_back (std::move (program));
    }

    std::string temporary (const char* name) const { return home.get().getChildFile (name).getFullPathName().toStdString(); }

    JackServer server;
    std::vector<std::unique_ptr<JackPeer>> programs;
};

// Radio plays 1 kHz at 0.5; a strip takes it at -6 dB into the stream mix.
const char* const radio = R"([ { "name": "Radio", "pid": 700, "bundleID": "org.example.radio",
                                 "clients": [ { "id": 7, "signal": { "sine": 1000, "amplitude": 0.5 } } ] } ])";

// Where a take begins on JACK's timeline, told by the numbered pulses of a player (--numbered) in its
// first channel: the pulse at frame time k * rate is (4 + k mod 4) / 10 high, so its height tells k
// within four, and `lastFrame`, the frame time of the take's last frame give or take a second (a busy
// program sees its stop late), tells which k. Each pulse votes for the frame time of the take's first
// frame, but not one the player sent in a cycle it marked, nor one beside exact silence (a period
// lost): its height is then read against silence instead of the tone under it, up to half the tone
// off (0.516 for 0.4), a second off. The take is placed only by a strict majority of the votes, so a
// pulse misread for another reason (a period played twice beside it) cannot place it alone.
struct Placement
{
    size_t pulses = 0;            // heard in the take
    std::optional<int64_t> first; // the frame time of its first frame
};

Placement placeByNumberedPulses (const float* x, int frames, double rate, double lastFrame, const Marks& marks)
{
    Placement placement;
    std::map<int64_t, int> votes;
    int cast = 0;
    auto silent = [&] (int i) { return std::abs (x[i]) <= silenceFloor; };
    for (int i = 1; i + 1 < frames; ++i)
    {
        if (const float height = x[i] - 0.5f * (x[i - 1] + x[i + 1]); height > 0.3f)
        {
            ++placement.pulses;
            if (silent (i - 1) || silent (i + 1))
                continue;
            // The second nearest the estimate whose number, within four, the height tells.
            const auto number = (int64_t) std::clamp (std::lround (10.0 * height - 4.0), 0l, 3l);
            const double estimate = (lastFrame - (frames - 1 - i)) / rate;
            const auto pulse = ((int64_t) std::llround ((estimate - (double) number) / 4.0) * 4 + number) * (int64_t) rate;
            if (marks.touches (pulse, pulse + 1))
                continue;
            ++votes[pulse - i];
            ++cast;
        }
    }
    for (const auto& [first, count] : votes)
        if (2 * count > cast)
            placement.first = first;
    return placement;
}

// A take of a player's tone on JACK's timeline, with what the player marked: placed by its pulses
// (none when they could not place it). The take's last frame was recorded between its stop asked and
// its stop seen, from what JACK carried at most 0.25 s before.
struct TakeOnTimeline
{
    size_t pulses = 0;
    std::optional<Heard> heard;
};

TakeOnTimeline onJacksTimeline (const Recording& recording, const Take& take, JackPeer& player)
{
    TakeOnTimeline result;
    const int frames = recording.audio.getNumSamples(), channels = recording.audio.getNumChannels();
    if (frames < 3 || channels < 1)
        return result;
    const double second = recording.sampleRate;
    auto seconds = [] (std::chrono::steady_clock::time_point t) { return std::chrono::duration<double> (t.time_since_epoch()).count(); };
    const auto cycles = player.marks().seen;
    if (cycles.empty())
        return result;
    // A frame time at a time on the monotonic clock, from the player's cycle nearest to it.
    auto frameAt = [&] (double when) {
        const auto nearest = std::min_element (cycles.begin(), cycles.end(), [&] (const auto& a, const auto& b) {
            return std::abs (a.second - when) < std::abs (b.second - when);
        });
        return (double) nearest->first + (when - nearest->second) * second;
    };
    const double lastFrame = (frameAt (seconds (take.stopAsked)) - 0.25 * second + frameAt (seconds (take.stopSeen))) / 2;
    const auto marks = player.marksUntil ((int64_t) lastFrame + (int64_t) second);
    const auto placement = placeByNumberedPulses (recording.audio.getReadPointer (0), frames, second, lastFrame, marks);
    result.pulses = placement.pulses;
    if (! placement.first.has_value())
        return result;
    std::vector<float> interleaved ((size_t) frames * (size_t) channels);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            interleaved[(size_t) i * (size_t) channels + (size_t) c] = recording.audio.getSample (c, i);
    result.heard = Heard::from (std::move (interleaved), channels, second, *placement.first, marks);
    return result;
}

// A machine that now and then holds the test's processes back all at once: every 0.2 to 0.6 s it
// stops those it holds (SIGSTOP) for a while, then lets them go on (SIGCONT), until it is destroyed.
class Staller
{
public:
    explicit Staller (std::vector<pid_t> processes, std::chrono::milliseconds stall = 60ms)
        : held (std::move (processes)), thread ([this, stall] { run (stall); })
    {
    }

    // One more process held from now on; it is reaped by waitForExit here, or after the staller ended.
    void hold (pid_t pid)
    {
        const std::lock_guard<std::mutex> guard (lock);
        held.push_back (pid);
    }

    ~Staller()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            ending = true;
        }
        wake.notify_all();
        thread.join();
    }

    // The exit status of one of the processes (as programtest::waitForExit), the stalls going on until
    // it ended; one that did not end in time is killed. Reaped here, so its id is never signalled after.
    int waitForExit (pid_t pid, std::chrono::seconds limit)
    {
        for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                int status = 0;
                if (::waitpid (pid, &status, WNOHANG) == pid)
                {
                    held.erase (std::remove (held.begin(), held.end(), pid), held.end());
                    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                }
            }
            std::this_thread::sleep_for (10ms);
        }
        const std::lock_guard<std::mutex> guard (lock);
        held.erase (std::remove (held.begin(), held.end(), pid), held.end());
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        return -1;
    }

    int stalls() const { return count; }

private:
    void run (std::chrono::milliseconds stall)
    {
        std::mt19937 random (std::random_device {}());
        std::uniform_int_distribution<int> between (200, 600);
        std::unique_lock<std::mutex> guard (lock);
        while (! wake.wait_for (guard, std::chrono::milliseconds (between (random)), [this] { return ending; }))
        {
            for (auto pid : held)
                ::kill (pid, SIGSTOP);
            std::this_thread::sleep_for (stall);
            for (auto pid : held)
                ::kill (pid, SIGCONT);
            ++count;
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::vector<pid_t> held; // under the lock
    bool ending = false;
    std::atomic<int> count { 0 };
    std::thread thread; // last: it reads the rest
};

// Radio's strip's mute in the session file as saved, -1 when the file or the strip is not there.
int radiosMuteAsSaved (const juce::File& file)
{
    const auto saved = juce::parseXML (file);
    if (saved == nullptr)
        return -1;
    for (auto* strip : saved->getChildWithTagNameIterator ("APPLICATION"))
        if (strip->getStringAttribute ("name") == "Radio")
            return strip->getIntAttribute ("mute", -1);
    return -1;
}

juce::XmlElement radioSession()
{
    juce::XmlElement session ("FILTERGRAPH2");
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    auto* strip = addStrip (session, "APPLICATION", 0, "Radio");
    strip->setAttribute ("name", "Radio");
    strip->setAttribute ("volume", -6.0);
    strip->setAttribute ("stream1Volume", 0.0);
    return session;
}
} // namespace

// Takes of a player's tone (440 Hz at 0.25, at its peak under each pulse) with its numbered pulses at
// 8 s and 9 s, as a device heard them from frame time 356000 on, some with a period lost or played
// twice beside a pulse, or the pulses' cycles marked; the take's end estimated 0.3 s early.
TEST (JackJourneyPlacement, ATakeIsPlacedOnlyByPulsesReadRightAndByAStrictMajority)
{
    constexpr int rate = 48000, period = 256, frames = 105600;
    constexpr int64_t first = 356000;
    constexpr int pulseAt[] = { 8 * rate - first, 9 * rate - first }; // indices in the take
    enum Beside { clean, lostBefore, lostAfter, playedTwiceBefore, marked, absent };
    struct Row
    {
        const char* what;
        Beside pulses[2];
        size_t heard;
        std::optional<int64_t> placedAt;
    };
    const Row rows[] = {
        { "every pulse clean", { clean, clean }, 2, first },
        { "a period lost before one pulse", { lostBefore, clean }, 2, first },
        { "a period lost beside each pulse", { lostBefore, lostAfter }, 2, std::nullopt },
        { "a period played twice before one pulse", { playedTwiceBefore, clean }, 2, std::nullopt },
        { "every pulse sent in a cycle the player marked", { marked, marked }, 2, std::nullopt },
        { "no pulse", { absent, absent }, 0, std::nullopt },
    };
    const double w = 2.0 * M_PI * 440.0 / rate;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        std::vector<float> x (frames);
        for (int i = 0; i < frames; ++i)
            x[(size_t) i] = (float) (0.25 * std::cos (w * (i - pulseAt[0])));
        Marks marks;
        for (int k = 0; k < 2; ++k)
        {
            const int p = pulseAt[k];
            if (row.pulses[k] != absent)
                x[(size_t) p] += (float) (4 + (8 + k) % 4) / 10.0f;
            if (row.pulses[k] == lostBefore)
                std::fill (x.begin() + p - period, x.begin() + p, 0.0f);
            else if (row.pulses[k] == lostAfter)
                std::fill (x.begin() + p + 1, x.begin() + p + 1 + period, 0.0f);
            else if (row.pulses[k] == playedTwiceBefore)
                std::copy (x.begin() + p - 2 * period, x.begin() + p - period, x.begin() + p - period);
            else if (row.pulses[k] == marked)
                marks.spans.emplace_back (first + p - period, first + p + period);
        }
        const auto placement = placeByNumberedPulses (x.data(), frames, rate, (double) (first + frames - 1) - 0.3 * rate, marks);
        EXPECT_EQ (placement.pulses, row.heard);
        EXPECT_EQ (placement.first, row.placedAt);
    }
}

TEST_F (JackJourney, AJackProgramRecordsTheStreamMixAtTheStripsLevelWithALatencyThatNeverChanges)
{
    writeJackWorld (radio);
    const auto file = writeSession (radioSession());
    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    ASSERT_TRUE (clientIsThere ("PRAVEL Stream Mix 1"));

    // Per 0.1 s window: the tone's amplitude and its delay against JACK's frame time (modulo 48 frames).
    // Once the tone is there (the first windows may be before the program's first cycle), every window
    // no mark touches has it at the strip's level and the same delay (within a quarter of a frame), with no
    // hole; recorded on while too little is left to judge.
    const double expected = 0.5 * juce::Decibels::decibelsToGain (-6.0);
    const auto measured = temporary ("phase.txt");
    PhaseWindows windows;
    for (double taken = 0; windows.judged.size() < 10 && taken < longestRecording; taken += 4)
    {
        JackPeer recorder (server, "recorder", { "--phase", "1000", "--listen", "PRAVEL Stream Mix 1:out_1", "--seconds", "4",
                                                 "--out", measured });
        ASSERT_TRUE (recorder.waitUntilDone (30000));
        windows.append (readPhaseWindows (measured, recorder.marks(), 5, expected / 2));
    }
    const auto& settled = windows.judged;
    ASSERT_GE (settled.size(), 10u) << "too little left to judge (recorded on for up to " << longestRecording << " s): " << settled.size() << " of "
                                    << windows.measured << " windows";
    EXPECT_LT (windows.longestSilence, holeFrames) << "a hole: " << windows.longestSilence << " frames of silence from frame "
                                                   << windows.silenceAt << ", where no mark is (" << windows.marksAround << ")";
    // Delays near the ends of the cycle are the same delay: unwrapped against the first.
    const double cycle = 48.0;
    std::vector<double> amplitudes, delays;
    for (const auto& [amplitude, delay] : settled)
    {
        amplitudes.push_back (amplitude);
        delays.push_back (delay - std::round ((delay - settled.front().second) / cycle) * cycle);
    }
    auto median = [] (std::vector<double> values) {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double typicalAmplitude = median (amplitudes), typicalDelay = median (delays);
    // Every window at the strip's level and at the one latency: a window that lost or repeated audio
    // has its amplitude or its delay off.
    for (size_t k = 0; k < settled.size(); ++k)
    {
        EXPECT_NEAR (amplitudes[k], expected, expected * 0.12) << "window " << k;
        EXPECT_NEAR (amplitudes[k], typicalAmplitude, typicalAmplitude * amplitudeMove) << "window " << k << ": audio lost or repeated";
        EXPECT_NEAR (delays[k], typicalDelay, delayMoveFrames) << "window " << k << ": the latency moved, or audio was lost or repeated";
    }

    EXPECT_EQ (quit(), 0);
}

TEST_F (JackJourney, AJackProgramPlayingIntoAVirtualDevicesInputIsRecordedByAnInputStripOnThatDevice)
{
    writeJackWorld();
    // The user's virtual device "Guest Line", as the driver stores it, beside the stream mix.
    const auto stored = home.get().getChildFile ("Library/Preferences/Audio/com.quenbyaudio.OrbrookPravelDynamicDriver.plist");
    ASSERT_TRUE (stored.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>devices</key><array>
<dict><key>name</key><string>PRAVEL Stream Mix 1</string><key>uid</key><string>OrbrookDriverA_UID2</string>
<key>channels-in</key><integer>2</integer><key>channels-out</key><integer>2</integer></dict>
<dict><key>name</key><string>Guest Line</string><key>uid</key><string>Orbrook_Pravel_UID_5555</string>
<key>channels-in</key><integer>2</integer><key>channels-out</key><integer>2</integer></dict>
</array></dict></plist>
)"));
    // An input strip on it.
    juce::XmlElement session ("FILTERGRAPH2");
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    auto* strip = addStrip (session, "MICROPHONEINPUT", 0, "Guest");
    strip->setAttribute ("stemFormat", 2);
    strip->setAttribute ("uid", "Orbrook_Pravel_UID_5555");
    strip->setAttribute ("name", "Guest Line");
    strip->setAttribute ("numChannels", 2);
    strip->setAttribute ("channelFormat", 1);
    strip->setAttribute ("channel0", 0);
    strip->setAttribute ("channel1", 1);
    const auto file = writeSession (session);
    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    ASSERT_TRUE (clientIsThere ("Guest Line"));

    // A pulse on the first channel once a second (at frame times divisible by 48000, numbered) places the
    // take on JACK's timeline, so what was marked is not judged.
    JackPeer player (server, "player", { "--play", "Guest Line:in_1=440@0.25", "Guest Line:in_2=440@0.25",
                                         "--pulse", "Guest Line:in_1", "--period", "48000", "--numbered" });
    ASSERT_TRUE (player.waitUntilReady());
    // A 2 s take holds two or three pulses, and on a busy machine marks can touch all of them: a take
    // that heard pulses but could not be placed is taken again, while all the takes together last no
    // longer than the longest recording. A take with no pulse at all ends it: the player's sound did
    // not reach it.
    double taken = 0;
    size_t withoutPulses = 0, unplaced = 0;
    const auto heard = recordUntilJudged ([&] {
        while (withoutPulses == 0 && taken < longestRecording)
        {
            const auto take = record ({}, 2.0);
            const auto recording = take.recording ("Input Track Guest", "Before Plug-Ins.wav");
            taken += recording.sampleRate > 0 ? recording.audio.getNumSamples() / recording.sampleRate : 0.0;
            auto onTimeline = onJacksTimeline (recording, take, player);
            if (onTimeline.heard.has_value())
                return std::move (*onTimeline.heard);
            if (onTimeline.pulses == 0)
                ++withoutPulses;
            else
                ++unplaced;
        }
        return Heard {};
    });
    ASSERT_EQ (withoutPulses, 0u) << "a take heard no pulse of the player";
    ASSERT_GT (heard.frameCount(), 0u) << "no take was placed on JACK's timeline (" << unplaced
                                       << " takes heard pulses, each marked or misread)";
    for (int channel : { 0, 1 })
    {
        const auto level = typicalLevel (heard, channel, 440.0);
        ASSERT_TRUE (carriedWhole (level)) << channel;
        EXPECT_NEAR (juce::Decibels::gainToDecibels (level.amplitude), juce::Decibels::gainToDecibels (0.25), 0.5) << channel;
    }

    EXPECT_EQ (quit(), 0);
}

TEST_F (JackJourney, TheServerKilledMidRunLeavesTheProgramRunningAndItQuitsCleanly)
{
    writeJackWorld (radio);
    const auto file = writeSession (radioSession());
    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    ASSERT_TRUE (clientIsThere ("PRAVEL Stream Mix 1"));

    server.kill();
    // It runs on, on its own devices, once it has seen the server go: a take still records Radio in
    // the stream mix.
    ASSERT_TRUE (waitUntil ([&] { return errors().loadFileAsString().contains ("the JACK server went away"); }, 20s))
        << errors().loadFileAsString();
    const auto mix = record().recording ("PRAVEL Stream Mix1", ".wav");
    EXPECT_NEAR (mix.toneLevel (0, 1000.0), juce::Decibels::gainToDecibels (0.5) - 6.0, 1.0);
    EXPECT_EQ (quit(), 0) << errors().loadFileAsString();
}

TEST_F (JackJourney, TheServerStartedAgainGetsTheProgramsDevicesBack)
{
    writeJackWorld (radio);
    const auto file = writeSession (radioSession());
    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    ASSERT_TRUE (clientIsThere ("PRAVEL Stream Mix 1"));

    server.kill();
    ASSERT_TRUE (remote.ask ("main_recordButton").has_value()) << "the program stopped answering";
    ASSERT_TRUE (server.start());
    EXPECT_TRUE (clientIsThere ("PRAVEL Stream Mix 1"));
    EXPECT_TRUE (clientIsThere ("PRAVEL system"));
    EXPECT_TRUE (connectedTo ("system:playback_1", { "PRAVEL system:playback_1" }));
    EXPECT_EQ (quit(), 0) << errors().loadFileAsString();
}

// Two programs play on the speakers before PRAVEL starts; its session captures the first on a strip.
// However PRAVEL ends, each program plays on the speakers again, and only there.
TEST_F (JackJourney, EndedBySigintOrSigtermPravelLeavesEveryProgramConnectedAsItWas)
{
    startTone ("tone-a", 440.0);
    startTone ("tone-b", 880.0);
    writeJackWorld();
    juce::XmlElement session ("FILTERGRAPH2");
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    addStrip (session, "APPLICATION", 0, "Tone")->setAttribute ("name", "tone-a");
    addStrip (session, "APPLICATION", 1, "Everything Else")->setAttribute ("name", "Desktop Audio");
    const auto file = writeSession (session);

    for (int signal : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (signal == SIGINT ? "SIGINT" : "SIGTERM");
        ASSERT_TRUE (launch ({ file.getFullPathName() }));
        // The session's strip has the program; the other one plays into "Desktop Audio".
        EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_3" }));
        EXPECT_TRUE (connectedTo ("tone-a:out_2", { "PRAVEL Applications:in_4" }));
        EXPECT_TRUE (connectedTo ("tone-b:out_1", { "PRAVEL Applications:in_19" }));

        ::kill (pid, signal);
        EXPECT_EQ (programtest::waitForExit (pid, 30s), 0) << errors().loadFileAsString();
        pid = -1;
        for (const auto* program : { "tone-a", "tone-b" })
            for (int port : { 1, 2 })
            {
                // Seen from the server's next cycle on, which a machine that holds it back delays.
                const auto name = std::string (program) + ":out_" + std::to_string (port);
                EXPECT_TRUE (connectedTo (name, { "system:playback_" + std::to_string (port) })) << name;
            }
    }
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    juce::String first;
    for (auto* strip : saved->getChildWithTagNameIterator ("APPLICATION"))
        if (strip->getIntAttribute ("index", -1) == 0)
            first = strip->getStringAttribute ("name");
    EXPECT_EQ (first, "tone-a");
}

// PRAVEL killed (as a crash or a power cut would) leaves the programs it took connected to nothing;
// the next start puts them back on the speakers before it takes them again, so its quit leaves them
// where they played before the crash.
TEST_F (JackJourney, AfterACrashTheNextStartGivesTheProgramsTheirSpeakersBack)
{
    startTone ("tone-a", 440.0);
    writeJackWorld();
    juce::XmlElement session ("FILTERGRAPH2");
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    addStrip (session, "APPLICATION", 0, "Everything Else")->setAttribute ("name", "Desktop Audio");
    const auto file = writeSession (session);

    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    ASSERT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19" }));
    ASSERT_TRUE (connectedTo ("tone-a:out_2", { "PRAVEL Applications:in_20" }));
    ::kill (pid, SIGKILL);
    programtest::waitForExit (pid, 30s);
    pid = -1;
    EXPECT_TRUE (connectedTo ("tone-a:out_1", {}));

    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19" }));
    EXPECT_TRUE (connectedTo ("tone-a:out_2", { "PRAVEL Applications:in_20" }));
    EXPECT_EQ (quit(), 0) << errors().loadFileAsString();
    for (int port : { 1, 2 })
        EXPECT_TRUE (connectedTo ("tone-a:out_" + std::to_string (port), { "system:playback_" + std::to_string (port) })) << port;
    // A clean end leaves nothing recorded.
    EXPECT_FALSE (home.get().getChildFile ("Library/Preferences/PRAVEL JACK Connections.txt").exists());
}

// A quit leaves the server as a program that closes its clients does: by the time the process has
// ended its clients are gone, and the server says nothing about them afterwards (clients that die with
// the process are run late, cycle after cycle, until the server notices). A machine too busy for real
// time may have the server tell of a late client before; that is not the quit's.
TEST_F (JackJourney, AQuitLeavesNothingAboutPravelInTheServersLog)
{
    startTone ("tone-a", 440.0);
    writeJackWorld (radio);
    const auto file = writeSession (radioSession());
    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    ASSERT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19" }));
    ASSERT_TRUE (clientIsThere ("PRAVEL Stream Mix 1"));

    ::kill (pid, SIGTERM);
    EXPECT_EQ (programtest::waitForExit (pid, 30s), 0) << errors().loadFileAsString();
    pid = -1;
    const auto atExit = server.log().size();
    for (const auto& client : clientsOf (server.name))
        EXPECT_EQ (client.find ("PRAVEL"), std::string::npos) << client;
    std::this_thread::sleep_for (500ms);
    const auto log = server.log().substr (atExit);
    EXPECT_EQ (log.find ("PRAVEL"), std::string::npos) << log;
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "system:playback_1" }));
}

// A machine that holds every process back now and then (the server, PRAVEL and a program stopped
// together for 60 ms every 0.2 to 0.6 s) from before PRAVEL starts until it has ended: its quit is a
// clean end, the session saved with what changed and the program on the speakers again.
TEST_F (JackJourney, AQuitWhileTheMachineHoldsEveryProcessBackSavesTheSessionAndEndsCleanly)
{
    startTone ("tone-a", 440.0);
    writeJackWorld (radio);
    auto session = radioSession();
    addStrip (session, "APPLICATION", 1, "Everything Else")->setAttribute ("name", "Desktop Audio");
    const auto file = writeSession (session);

    Staller machine ({ server.processID(), programs.front()->processID() });
    started = [&] (pid_t program) { machine.hold (program); };
    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    ASSERT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19" }));
    ASSERT_TRUE (clientIsThere ("PRAVEL Stream Mix 1"));
    // Radio's strip silenced: a change only the quit's save keeps.
    remote.send ("applicationA_Mute", 0);
    ASSERT_TRUE (remote.waitForValue ("applicationA_Mute", 0));

    ::kill (pid, SIGTERM);
    const auto status = machine.waitForExit (std::exchange (pid, -1), 30s);
    std::printf ("a quit after %d stalls: exit %d\n", machine.stalls(), status);
    EXPECT_EQ (status, 0) << errors().loadFileAsString();
    EXPECT_EQ (radiosMuteAsSaved (file), 0);
    for (int port : { 1, 2 })
        EXPECT_TRUE (connectedTo ("tone-a:out_" + std::to_string (port), { "system:playback_" + std::to_string (port) })) << port;
}

// A server that stops answering for good while PRAVEL runs (stopped here; a server that hangs, or a
// library left waiting on a lock, looks the same from PRAVEL) holds no quit back: PRAVEL ends in
// time, with exit 0 and the session saved, leaving the programs' record, from which its next start
// (the server going on meanwhile) puts the program back on its speakers before taking it again.
TEST_F (JackJourney, AQuitWhileTheServerNoLongerAnswersEndsInTimeAndTheNextStartGivesTheProgramsTheirSpeakersBack)
{
    startTone ("tone-a", 440.0);
    writeJackWorld (radio);
    auto session = radioSession();
    addStrip (session, "APPLICATION", 1, "Everything Else")->setAttribute ("name", "Desktop Audio");
    const auto file = writeSession (session);
    const auto record = home.get().getChildFile ("Library/Preferences/PRAVEL JACK Connections.txt");

    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    ASSERT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19" }));
    remote.send ("applicationA_Mute", 0);
    ASSERT_TRUE (remote.waitForValue ("applicationA_Mute", 0));
    {
        ::kill (server.processID(), SIGSTOP);
        const struct GoOn { pid_t server; ~GoOn() { ::kill (server, SIGCONT); } } goOn { server.processID() };
        const auto asked = std::chrono::steady_clock::now();
        ::kill (pid, SIGTERM);
        const auto status = programtest::waitForExit (std::exchange (pid, -1), 30s);
        std::printf ("a quit with the server stopped: exit %d after %.1f s\n", status,
                     std::chrono::duration<double> (std::chrono::steady_clock::now() - asked).count());
        EXPECT_EQ (status, 0) << errors().loadFileAsString();
    }
    EXPECT_EQ (radiosMuteAsSaved (file), 0);
    // The settings too: this one is written as the window goes.
    juce::PropertiesFile::Options options;
    EXPECT_TRUE (juce::PropertiesFile (home.get().getChildFile ("Library/Preferences/PRAVEL.settings"), options)
                     .containsKey ("setDefaultOutputAudioDevice"));
    EXPECT_TRUE (record.loadFileAsString().contains ("tone-a:out_1\tsystem:playback_1")) << record.loadFileAsString();

    // The server, going on, drops the clients of the ended process.
    EXPECT_TRUE (connectedTo ("tone-a:out_1", {}));
    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19" }));
    EXPECT_EQ (quit(), 0) << errors().loadFileAsString();
    for (int port : { 1, 2 })
        EXPECT_TRUE (connectedTo ("tone-a:out_" + std::to_string (port), { "system:playback_" + std::to_string (port) })) << port;
    EXPECT_FALSE (record.exists());
}

// A server at another rate than the session's: PRAVEL takes the server's rate as if the user chose
// it, carries the strip at its level into JACK, and saves the rate in use.
class JackJourneyAtAnotherRate : public JackJourney
{
protected:
    JackJourneyAtAnotherRate() : JackJourney (44100) {}
};

TEST_F (JackJourneyAtAnotherRate, PravelFollowsTheServersRateAndTheStreamMixCarriesTheStripAtItsLevel)
{
    startTone ("tone-a", 440.0);
    writeJackWorld (radio);
    auto session = radioSession();
    session.getChildByName ("PRAVEL")->setAttribute ("sampleRate", 48000.0);
    const auto file = writeSession (session);
    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    ASSERT_TRUE (clientIsThere ("PRAVEL Stream Mix 1"));
    EXPECT_TRUE (remote.waitForValue ("sample_rate", 44100));
    EXPECT_TRUE (connectedTo ("tone-a:out_1", { "PRAVEL Applications:in_19" }));

    const auto recorded = temporary ("mix.raw");
    const auto heard = recordUntilJudged ([&] {
        JackPeer recorder (server, "recorder", { "--record", "PRAVEL Stream Mix 1:out_1", "--seconds", "2", "--skip", "0.5", "--out", recorded });
        if (! recorder.waitUntilDone (30000))
            return Heard {};
        const auto marks = recorder.marks();
        auto take = Heard::from (readSamples (recorded), 1, 44100.0, marks.start, marks);
        EXPECT_EQ (take.frameCount(), 88200u);
        return take;
    });
    const double expected = 0.5 * juce::Decibels::decibelsToGain (-6.0);
    EXPECT_TRUE (levelNear (typicalLevel (heard, 0, 1000.0), expected, expected * 0.12));

    EXPECT_EQ (quit(), 0) << errors().loadFileAsString();
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (saved->getChildByName ("PRAVEL"), nullptr);
    EXPECT_EQ (saved->getChildByName ("PRAVEL")->getDoubleAttribute ("sampleRate"), 44100.0);
}

// A click into the server's capture port, through an input strip, reaches the stream mix after a
// latency that the server stopped for 100 ms (SIGSTOP, SIGCONT) does not change: the program's
// buffers do not pile up while it waits, nor run short after.
TEST_F (JackJourney, AClickThroughAnInputStripKeepsItsLatencyAfterTheServerWasStoppedForAWhile)
{
    writeJackWorld();
    juce::XmlElement session ("FILTERGRAPH2");
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    auto* strip = addStrip (session, "MICROPHONEINPUT", 0, "Click");
    strip->setAttribute ("stemFormat", 2);
    strip->setAttribute ("uid", "JACK:system");
    strip->setAttribute ("name", "system");
    strip->setAttribute ("numChannels", 2);
    strip->setAttribute ("channelFormat", 1);
    strip->setAttribute ("channel0", 0);
    strip->setAttribute ("channel1", 1);
    const auto file = writeSession (session);
    ASSERT_TRUE (launch ({ file.getFullPathName() }));
    ASSERT_TRUE (clientIsThere ("PRAVEL Stream Mix 1"));

    // The most frequent delay of clicks, of those whose way no xrun touched.
    auto typicalDelay = [&] (const char* name) {
        const auto clicks = pulsesThrough (server, "PRAVEL system:capture_1", "PRAVEL Stream Mix 1:out_1", temporary (name));
        std::map<long, int> counts;
        for (long d : clicks.delays)
            ++counts[d];
        const int total = (int) clicks.delays.size();
        EXPECT_TRUE (pulsesJudged (clicks)) << name;
        const auto most = std::max_element (counts.begin(), counts.end(),
                                            [] (const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_GE (most == counts.end() ? 0 : most->second * 10, total * 8) << name << ": the latency moved";
        return most == counts.end() ? -1L : most->first;
    };

    const long before = typicalDelay ("before.txt");
    server.pause (100);
    std::this_thread::sleep_for (1s); // back within a second
    const long after = typicalDelay ("after.txt");
    EXPECT_GT (before, 0);
    EXPECT_EQ (after, before);
    std::printf ("a click from the server's capture port to the stream mix: %ld frames\n", before);
    EXPECT_EQ (quit(), 0);
}

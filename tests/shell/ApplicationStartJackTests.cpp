// The computer's programs as applications: the application object started as the program starts it,
// on a world joined to a JACK2 server of the test's own, whose "programs" are python3-jack-client
// clients playing known tones. What the capture device hears on each strip's pair is read from the
// device itself, and where each program plays is read from JACK.
#include "ApplicationStartSupport.h"
#include "JackTestSupport.h"

#include <CoreAudio/AudioHardware.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>

namespace
{
using namespace applicationstart;
using namespace pravel::jacktest;

constexpr double rate = 48000.0;
constexpr int jackPeriod = 256; // the test's server's

// The forks this process makes while watched, and those of them made while an audio thread of PRAVEL's
// ran (a JACK process callback's, "JACK PRAVEL", or an IO engine's, "HAL IO ..."): each such thread
// waits at its next write to memory until the whole process is copied, a dropout. The framework forks
// at start-up (its desktop theme, its file chooser check), before the audio system starts.
struct ForkWatch
{
    static inline std::atomic<bool> watching { false };
    static inline std::atomic<int> forks { 0 }, whileAudioRan { 0 };

    static bool audioThreadRuns()
    {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
        {
            std::ifstream comm (task.path() / "comm");
            std::string name;
            std::getline (comm, name);
            if (name.rfind ("JACK PRAVEL", 0) == 0 || name.rfind ("HAL IO", 0) == 0)
                return true;
        }
        return false;
    }
    static void beforeFork()
    {
        if (! watching)
            return;
        ++forks;
        if (audioThreadRuns())
            ++whileAudioRan;
    }
};
[[maybe_unused]] const int forkWatchInstalled = pthread_atfork (ForkWatch::beforeFork, nullptr, nullptr);

// What the capture device's input carries, all channels interleaved with the JACK frame of each frame,
// from a proc of the test's own.
class CaptureRecorder
{
public:
    explicit CaptureRecorder (AudioObjectID device) : device (device)
    {
        AudioDeviceCreateIOProcID (device, proc, this, &id);
    }

    ~CaptureRecorder()
    {
        if (id != nullptr)
        {
            AudioDeviceStop (device, id);
            AudioDeviceDestroyIOProcID (device, id);
        }
    }

    // The input once it has settled, with what the peers marked of it: a second at a time until enough
    // of it is left to judge (nothing when none came).
    Heard recorded()
    {
        return recordUntilJudged ([this] { return second(); });
    }

private:
    Heard second()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            samples.clear();
            frames.clear();
        }
        if (id == nullptr || AudioDeviceStart (device, id) != 0)
            return {};
        const auto enough = [this]
        {
            const std::lock_guard<std::mutex> guard (lock);
            return channels > 0 && frames.size() >= (size_t) (rate * 1.2);
        };
        pravel::test::runMessageLoopUntil (enough, 10000);
        AudioDeviceStop (device, id);
        const std::lock_guard<std::mutex> guard (lock);
        if (frames.size() < (size_t) rate)
            return {};
        Heard heard;
        heard.channels = (int) channels;
        heard.rate = rate;
        heard.samples = samples;
        heard.frames = frames;
        heard = heard.last (1.0);
        heard.marks = marksOfRunningPeers (heard.frames.back());
        return heard;
    }

public:
    UInt32 channelCount()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return channels;
    }

private:
    static OSStatus proc (AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp* inputTime,
                          AudioBufferList*, const AudioTimeStamp*, void* data)
    {
        auto* self = static_cast<CaptureRecorder*> (data);
        if (input == nullptr || input->mNumberBuffers == 0 || input->mBuffers[0].mData == nullptr || inputTime == nullptr
            || input->mBuffers[0].mNumberChannels == 0)
            return 0;
        const std::lock_guard<std::mutex> guard (self->lock);
        self->channels = input->mBuffers[0].mNumberChannels;
        const auto* from = static_cast<const float*> (input->mBuffers[0].mData);
        const size_t count = input->mBuffers[0].mDataByteSize / sizeof (float);
        self->samples.insert (self->samples.end(), from, from + count);
        const int64_t first = jackFrameOfInput (*inputTime, jackPeriod);
        for (size_t f = 0; f < count / self->channels; ++f)
            self->frames.push_back (first + (int64_t) f);
        return 0;
    }

    const AudioObjectID device;
    AudioDeviceIOProcID id = nullptr;
    std::mutex lock;
    std::vector<float> samples;
    std::vector<int64_t> frames;
    UInt32 channels = 0;
};

class JackApplicationStart : public ApplicationStartTest
{
protected:
    void SetUp() override
    {
        if (! jackAvailable())
            GTEST_SKIP() << "jackd or python3-jack-client is not installed";
        ASSERT_TRUE (server.start());
        // Two programs playing on the speakers before the program starts.
        startTone ("tone-a", 440.0, 0.5);
        startTone ("tone-b", 880.0, 0.25);

        worldText = R"({
          "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 } ],
          "captureDevice": {},
          "driverBundles": [ ")" PRAVEL_DRIVER_BUNDLE R"(" ],
          "defaultOutput": "DESK_SPK",
          "jack": { "use": true, "server": ")" + server.name + R"(" }
        })";
        ForkWatch::watching = true;
        startWith (worldText.c_str());
        ForkWatch::watching = false;
        EXPECT_EQ (ForkWatch::whileAudioRan.load(), 0) << "of " << ForkWatch::forks.load()
                                                        << " forks at the start-up, these were made while an audio thread ran";
    }

    void TearDown() override
    {
        EXPECT_TRUE (noCallbackWaited());
        EXPECT_TRUE (noCallbackOverran());
        EXPECT_TRUE (noOwnStallRecorded());
        ApplicationStartTest::TearDown();
        tones.clear();
        server.stop();
    }

    void startTone (const std::string& name, double hz, double peak)
    {
        const auto tone = std::to_string (hz) + "@" + std::to_string (peak);
        auto peer = std::make_unique<JackPeer> (server, name, std::vector<std::string> { "--play", "system:playback_1=" + tone,
                                                                                         "system:playback_2=" + tone });
        ASSERT_TRUE (peer->waitUntilReady()) << name;
        tones[name] = std::move (peer);
    }

    bool offered (const juce::String& expected)
    {
        return pravel::test::runMessageLoopUntil ([&] { return plusOffers() == expected; }, 15000);
    }

    // Each port of the program plays into its channel of the pair, on the capture device's client.
    bool playsInto (const std::string& program, int firstChannel)
    {
        return pravel::test::runMessageLoopUntil ([&]
        {
            for (int port : { 1, 2 })
                if (connectionsOf (server.name, program + ":out_" + std::to_string (port))
                    != std::vector<std::string> { "PRAVEL Applications:in_" + std::to_string (firstChannel + port) })
                    return false;
            return true;
        }, 10000);
    }

    int stripOf (const juce::String& application)
    {
        for (int i = 0; i < document().applicationTracks.size(); ++i)
            if (document().applicationTracks[i]->mainDropDown.getText() == application)
                return i;
        return -1;
    }

    // A tone's typical level, and its level as a whole, for what must be absent, over what no peer marked.
    static Judged level (const Heard& heard, int channel, double hz) { return typicalLevel (heard, channel, hz); }
    static Judged leak (const Heard& heard, int channel, double hz) { return wholeLevel (heard, channel, hz); }

    JackServer server;
    std::string worldText;
    std::map<std::string, std::unique_ptr<JackPeer>> tones;
    static constexpr int parking = 18;
    static constexpr double below60dB = 0.001;
};
} // namespace

TEST_F (JackApplicationStart, TwoProgramsAreOfferedAndEachStripCarriesOnlyItsOwnTone)
{
    // Both are offered, without an icon of their own, and both play into "Desktop Audio".
    ASSERT_TRUE (offered ("tone-a | tone-b")) << plusOffers();
    for (const auto& a : Workspace::shared().runningApplications())
        if (a.localizedName == "tone-a")
        {
            EXPECT_FALSE (a.icon.isValid());
        }
    ASSERT_TRUE (playsInto ("tone-a", parking));
    ASSERT_TRUE (playsInto ("tone-b", parking));
    CaptureRecorder capture (document().captureDeviceId);
    auto heard = capture.recorded();
    ASSERT_EQ (capture.channelCount(), 20u);
    EXPECT_TRUE (levelNear (level (heard, parking, 440.0), 0.5, 0.02));
    EXPECT_TRUE (levelNear (level (heard, parking + 1, 880.0), 0.25, 0.02));

    // A strip for each: each strip's pair carries exactly its own tone, "Desktop Audio" neither.
    chooseFromPlus ("tone-a");
    chooseFromPlus ("tone-b");
    const int a = stripOf ("tone-a"), b = stripOf ("tone-b");
    ASSERT_GE (a, 0);
    ASSERT_GE (b, 0);
    ASSERT_TRUE (playsInto ("tone-a", 2 * a + 2));
    ASSERT_TRUE (playsInto ("tone-b", 2 * b + 2));
    EXPECT_FALSE (document().applicationTracks[a]->trackImage.getImage().isValid()) << "no icon: the default picture";
    EXPECT_EQ (plusOffers(), "");
    heard = capture.recorded();
    for (int channel : { 0, 1 })
    {
        EXPECT_TRUE (levelNear (level (heard, 2 * a + 2 + channel, 440.0), 0.5, 0.02)) << channel;
        EXPECT_TRUE (levelBelow (leak (heard, 2 * a + 2 + channel, 880.0), below60dB)) << channel;
        EXPECT_TRUE (levelNear (level (heard, 2 * b + 2 + channel, 880.0), 0.25, 0.02)) << channel;
        EXPECT_TRUE (levelBelow (leak (heard, 2 * b + 2 + channel, 440.0), below60dB)) << channel;
        EXPECT_TRUE (levelBelow (leak (heard, parking + channel, 440.0), below60dB)) << channel;
        EXPECT_TRUE (levelBelow (leak (heard, parking + channel, 880.0), below60dB)) << channel;
    }
}

TEST_F (JackApplicationStart, AProgramThatQuitsAndStartsAgainUnderItsNameIsCapturedAgainOnItsStrip)
{
    ASSERT_TRUE (offered ("tone-a | tone-b")) << plusOffers();
    chooseFromPlus ("tone-a");
    const int a = stripOf ("tone-a");
    ASSERT_GE (a, 0);
    ASSERT_TRUE (playsInto ("tone-a", 2 * a + 2));

    // It quits: gone from the workspace; the strip keeps it, with no clients.
    tones.erase ("tone-a");
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&]
    {
        const auto running = Workspace::shared().runningApplications();
        return std::none_of (running.begin(), running.end(), [] (const auto& r) { return r.localizedName == "tone-a"; })
               && document().runningApplicationsBridge.applications["tone-a"].first.empty();
    }));
    EXPECT_EQ (document().applicationTracks[a]->mainDropDown.getText(), "tone-a");

    // It starts again: routed to the same strip, and heard there.
    startTone ("tone-a", 440.0, 0.5);
    ASSERT_TRUE (playsInto ("tone-a", 2 * a + 2));
    CaptureRecorder capture (document().captureDeviceId);
    const auto heard = capture.recorded();
    EXPECT_TRUE (levelNear (level (heard, 2 * a + 2, 440.0), 0.5, 0.02));
    EXPECT_TRUE (levelBelow (leak (heard, 2 * a + 2, 880.0), below60dB));
}

TEST_F (JackApplicationStart, TheServerKilledAndStartedAgainWithItsProgramsLeavesTheStripsCapturingAgain)
{
    ASSERT_TRUE (offered ("tone-a | tone-b")) << plusOffers();
    chooseFromPlus ("tone-a");
    chooseFromPlus ("tone-b");
    const int a = stripOf ("tone-a"), b = stripOf ("tone-b");
    ASSERT_TRUE (playsInto ("tone-a", 2 * a + 2));

    server.kill();
    tones.clear();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return document().runningApplicationsBridge.applications["tone-a"].first.empty(); }));
    pravel::test::runMessageLoopFor (200); // the program runs on without the server

    ASSERT_TRUE (server.start());
    startTone ("tone-a", 440.0, 0.5);
    startTone ("tone-b", 880.0, 0.25);
    ASSERT_TRUE (playsInto ("tone-a", 2 * a + 2));
    ASSERT_TRUE (playsInto ("tone-b", 2 * b + 2));
    EXPECT_EQ (document().applicationTracks[a]->mainDropDown.getText(), "tone-a");
    CaptureRecorder capture (document().captureDeviceId);
    const auto heard = capture.recorded();
    EXPECT_TRUE (levelNear (level (heard, 2 * a + 2, 440.0), 0.5, 0.02));
    EXPECT_TRUE (levelNear (level (heard, 2 * b + 2, 880.0), 0.25, 0.02));
    EXPECT_TRUE (levelBelow (leak (heard, 2 * a + 2, 880.0), below60dB));
}

// One slot's voice on signals whose values show where it reads: speed, loops, ramps, tail-off and
// the slot's volume.
#include "SamplerTestSupport.h"

using namespace samplertest;

namespace
{
// Device and file at one low rate: the voice advances one source sample per output sample, and
// the output sample j of a ramp shows the position it read.
constexpr double lowRate = 4800.0;

class VoiceTest : public SamplerTest
{
protected:
    // A 3-second ramp in slot 0, looped over 1 to 2 s, with the voice set in place.
    void setUpRamp (LoopMode loopMode, PlayMode playMode)
    {
        prepare (lowRate, 64);
        withVoices();
        load (0, ramp (rampLength), lowRate);
        proc.setLoopPoints (0, { 1.0, 2.0 });
        proc.setLoopMode (0, loopMode);
        proc.setPlayMode (0, playMode);
        render();
    }

    // The position that output sample j shows.
    static double readAt (const juce::AudioBuffer<float>& out, int j) { return out.getSample (0, j) * (double) rampLength; }

    static constexpr int rampLength = 14400;
};
} // namespace

TEST_F (VoiceTest, AFileAt44100PlaysAtItsOwnSpeedOn48000AndStopsPastItsEnd)
{
    constexpr int length = 4410;
    prepare (48000.0);
    withVoices();
    load (2, constant (length, 0.25f), 44100.0);
    render();
    EXPECT_NEAR (proc.getSound (2).getCentreFrequencyHz(), 478.9115646, 1e-6);

    start (2);
    render();
    EXPECT_NEAR (voice (2)->getCurrentSamplePosition(), 256 * 0.91875, 1e-6);
    EXPECT_NEAR (proc.getPlaybackPosition (2), 256 * 0.91875 / 44100.0, 1e-6);

    // It stops once the position passes the end, after length / 0.91875 output samples.
    const auto outputLength = (int) std::ceil (length / 0.91875);
    auto out = renderJoined (outputLength + 256);
    EXPECT_FALSE (isActive (2));
    EXPECT_EQ (voice (2)->getCurrentSamplePosition(), 0.0);
    EXPECT_EQ (proc.getPlaybackPosition (2), 0.0f);

    const auto lastSound = outputLength - 256; // the first block was rendered before
    EXPECT_NEAR (out.getSample (0, lastSound - 2), 0.25f, 1e-6);
    EXPECT_EQ (out.getMagnitude (0, lastSound + 2, out.getNumSamples() - lastSound - 2), 0.0f);
}

TEST_F (VoiceTest, LoopAndPlayModesOnARamp)
{
    const struct
    {
        const char* name;
        LoopMode loop;
        PlayMode play;
        std::vector<std::pair<int, double>> reads; // output sample -> source position read
        bool activeAfterEnd;
    } rows[] = {
        // From 0 s to the loop end, then back to the loop start and on, until stopped.
        { "forward", LoopMode::forward, PlayMode::toggle, { { 0, 0 }, { 9600, 9600 }, { 9601, 4800 }, { 9602, 4801 }, { 14402, 4800 } }, true },
        { "forward hold", LoopMode::forward, PlayMode::hold, { { 9601, 4800 }, { 14402, 4800 } }, true },
        // To the loop end, down to the loop start, up again.
        { "ping-pong", LoopMode::pingPong, PlayMode::toggle, { { 9600, 9600 }, { 9601, 9600 }, { 9602, 9599 }, { 14400, 4801 }, { 14401, 4800 }, { 14402, 4800 }, { 14403, 4801 } }, true },
        // One shot ignores the loop: the whole sound once.
        { "one shot", LoopMode::forward, PlayMode::oneShot, { { 9601, 9601 }, { 14399, 14399 }, { 14402, -1 } }, false },
        { "no loop", LoopMode::none, PlayMode::toggle, { { 9601, 9601 }, { 14399, 14399 }, { 14402, -1 } }, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        setUpRamp (row.loop, row.play);
        start (0);
        const auto out = renderJoined (rampLength + 100);

        for (const auto& [j, position] : row.reads)
        {
            if (position < 0)
            {
                EXPECT_EQ (out.getSample (0, j), 0.0f) << j;
            }
            else
                EXPECT_NEAR (readAt (out, j), position, 1e-2) << j;
        }
        EXPECT_EQ (isActive (0), row.activeAfterEnd);
        stop (0, false);
    }
}

TEST_F (VoiceTest, ALoopChangeWhileSoundingRampsOverTenMilliseconds)
{
    setUpRamp (LoopMode::forward, PlayMode::toggle);
    start (0);
    renderJoined (9000);
    ASSERT_NEAR (voice (0)->getCurrentSamplePosition(), 9000.0, 1e-9);

    // The end falls from 9600 to 7200 over 48 samples (10 ms) while the position climbs by one a
    // sample, so the two meet after a dozen samples; a jump at once would come on the first.
    proc.setLoopPoints (0, { 1.0, 1.5 });
    const auto out = render (64);

    const auto step = 2400.0 / 48.0;
    int expectedJump = 0;
    while (9000.0 + (expectedJump + 1) <= 9600.0 - step * (expectedJump + 1))
        ++expectedJump;

    for (int j = 0; j <= expectedJump; ++j)
        EXPECT_NEAR (readAt (out, j), 9000.0 + j, 1e-2) << j;
    EXPECT_LT (readAt (out, expectedJump + 1), 5000.0);
    EXPECT_GT (expectedJump, 10);
}

TEST_F (VoiceTest, TailOffFadesForAbout53000SamplesAndASecondStopCutsAtOnce)
{
    // 0.9999 ^ n falls below 0.005 after n samples.
    const auto tailSamples = (int) std::ceil (std::log (0.005) / std::log (0.9999));
    ASSERT_NEAR (tailSamples, 52981, 1);

    // A sound longer than the tail: a tailing voice does not loop.
    prepare (lowRate, 256);
    withVoices();
    load (1, constant (60000, 0.5f), lowRate);
    render();

    start (1);
    render();
    stop (1, true);
    const auto tail = renderJoined (tailSamples - 2);
    EXPECT_TRUE (isActive (1));
    EXPECT_NEAR (tail.getSample (0, 1), 0.5f * 0.9999f, 1e-6);
    EXPECT_LT (tail.getSample (0, tailSamples - 3), 0.5f * 0.0051f);
    renderJoined (4);
    EXPECT_FALSE (isActive (1));

    start (1);
    render();
    stop (1, true);
    EXPECT_GT (peak (render()), 0.4f);
    stop (1, true);
    EXPECT_FALSE (isActive (1));
    EXPECT_EQ (peak (render()), 0.0f);
}

TEST_F (VoiceTest, EachSlotIsScaledByItsOwnVolumeAndTheSlotsSum)
{
    prepare (lowRate, 64);
    withVoices();
    load (0, constant (4800, 0.2f), lowRate);
    load (1, constant (4800, 0.1f, 2), lowRate);
    proc.setVolume (0, 0.5f);
    proc.setVolume (1, 2.0f);
    render();

    start (0);
    auto out = render (64);
    EXPECT_NEAR (out.getSample (0, 10), 0.1f, 1e-6);
    EXPECT_NEAR (out.getSample (1, 10), 0.1f, 1e-6);

    start (1);
    out = render (64);
    EXPECT_NEAR (out.getSample (0, 10), 0.3f, 1e-6);
    EXPECT_NEAR (out.getSample (1, 10), 0.3f, 1e-6);
}

TEST_F (VoiceTest, APadNeverPlaysBeyondFullScaleAfterItsVolume)
{
    struct Case
    {
        float value, volume, expected;
    };
    const Case cases[] = {
        { 580.9f, 1.0f, 1.0f },   // a damaged file's decoded values
        { -4.0f, 1.0f, -1.0f },
        { 1.25f, 0.5f, 0.625f },  // a file's small over on a pad turned down is not clipped
        { -1.6f, 0.5f, -0.8f },
        { 0.8f, 2.0f, 1.0f },     // nor raised beyond full scale by the pad's volume
        { 0.25f, 1.0f, 0.25f },
    };
    prepare (lowRate, 64);
    withVoices();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " at volume " + juce::String (c.volume));
        load (0, constant (4800, c.value, 2), lowRate);
        proc.setVolume (0, c.volume);
        render();
        start (0);
        const auto out = render (64);
        EXPECT_NEAR (out.getSample (0, 10), c.expected, 1e-6);
        EXPECT_NEAR (out.getSample (1, 10), c.expected, 1e-6);
        stop (0, false);
        render();
    }

    // Each pad on its own: two pads at 0.8 sum to 1.6 in the soundboard's mix.
    load (0, constant (4800, 0.8f), lowRate);
    load (1, constant (4800, 0.8f), lowRate);
    proc.setVolume (0, 1.0f);
    proc.setVolume (1, 1.0f);
    render();
    start (0);
    start (1);
    EXPECT_NEAR (render (64).getSample (0, 10), 1.6f, 1e-6);
}

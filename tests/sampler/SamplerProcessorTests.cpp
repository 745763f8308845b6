// The soundboard processor: its built-in sounds, what a block does, MIDI and the real-time rules.
#include "SamplerTestSupport.h"

#include "AllocationCounter.h"

#include <atomic>
#include <thread>

#include <BinaryData.h>

#include <cstring>

using namespace samplertest;

namespace
{
const char* const builtInNames[] = { "Applause", "WaWa", "Mouse", "Phone", "Buzzer", "Vibraphone", "Bell Alarm",
                                     "Bells", "Snare Drum", "Ding", "Game App", "Harp Cartoon", "Harp", "Klink",
                                     "Bass", "Intro 1", "Intro 2", "Intro 3", "Intro 4", "Intro 5" };

using ProcessorTest = SamplerTest;
} // namespace

TEST_F (ProcessorTest, EveryBuiltInSoundDecodesUnderItsName)
{
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
    {
        SCOPED_TRACE (builtInNames[slot]);
        EXPECT_EQ (proc.getSampleName (slot), builtInNames[slot]);
        EXPECT_EQ (proc.getSamplePath (slot), "");
        EXPECT_EQ (proc.getSampleColour (slot), 0xFF5E8798u);

        const auto& sound = proc.getSound (slot);
        ASSERT_NE (sound.getSample(), nullptr);
        EXPECT_EQ (sound.getSample()->getSampleRate(), 44100.0);

        // A few seconds of real sound, not silence.
        const auto duration = sound.getSample()->getDurationSeconds();
        EXPECT_GT (duration, 0.2);
        EXPECT_LT (duration, 5.0);
        const auto& data = sound.getSample()->getBuffer();
        EXPECT_GT (data.getMagnitude (0, sound.getSample()->getLength()), 0.1f);

        EXPECT_NEAR (sound.getLoopPointsSeconds().getStart(), duration * 0.1, 1e-9);
        EXPECT_NEAR (sound.getLoopPointsSeconds().getEnd(), duration * 0.9, 1e-9);
        EXPECT_EQ (sound.getVolume(), 1.0f);
        EXPECT_EQ (sound.getLoopMode(), LoopMode::none);
        EXPECT_EQ (sound.getPlayMode(), PlayMode::toggle);
    }
}

// Each built-in sound is decoded once per process: another soundboard shares the decoded samples,
// and what it plays is what a fresh decoding of the sound's bytes gives.
TEST_F (ProcessorTest, AnotherSoundboardSharesTheDecodedBuiltInSounds)
{
    SamplerAudioProcessor other;
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
    {
        SCOPED_TRACE (builtInNames[slot]);
        const auto* mine = proc.getSound (slot).getSample();
        const auto* theirs = other.getSound (slot).getSample();
        ASSERT_NE (mine, nullptr);
        ASSERT_NE (theirs, nullptr);
        EXPECT_NE (mine, theirs);
        EXPECT_EQ (&mine->getBuffer(), &theirs->getBuffer());

        int size = 0;
        const auto resource = juce::String (builtInNames[slot]).toLowerCase().replaceCharacter (' ', '_') + "_mp3";
        const auto* bytes = BinaryData::getNamedResource (resource.toRawUTF8(), size);
        ASSERT_NE (bytes, nullptr);
        auto reader = MemoryAudioFormatReaderFactory (bytes, (size_t) size).make (formats);
        ASSERT_NE (reader, nullptr);
        // Seconds times the rate is truncated: one frame more than the source holds reads it whole.
        const Sample fresh (*reader, (double) (reader->lengthInSamples + 1) / reader->sampleRate);
        ASSERT_EQ (fresh.getLength(), theirs->getLength());
        const auto& a = fresh.getBuffer();
        const auto& b = theirs->getBuffer();
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
        for (int c = 0; c < a.getNumChannels(); ++c)
            EXPECT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()), 0);
    }
}

TEST_F (ProcessorTest, IsSilentWithPositionsAtZeroUntilTheVoiceSetHasRunAndHandsEveryBlockToTheRecorder)
{
    int calls = 0;
    std::vector<int> clients;
    proc.processBlockProvider = [&] (juce::AudioBuffer<float>& b, eDevicesClients client)
    {
        ++calls;
        clients.push_back ((int) client);
        EXPECT_EQ (b.getNumSamples(), 256);
    };
    prepare (48000.0);

    EXPECT_EQ (peak (render()), 0.0f);
    EXPECT_EQ (proc.getSynthesiser().getNumVoices(), 0);
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        EXPECT_EQ (proc.getPlaybackPosition (slot), 0.0f);

    // Queued, not yet run: still nothing to play.
    proc.setNumberOfVoices (20);
    EXPECT_EQ (proc.getSynthesiser().getNumVoices(), 0);

    render();
    ASSERT_EQ (proc.getSynthesiser().getNumVoices(), 20);
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        EXPECT_EQ (&voice (slot)->getSound(), &proc.getSound (slot)) << slot;

    start (4);
    EXPECT_GT (nextPeak(), 0.01f);
    EXPECT_GT (proc.getPlaybackPosition (4), 0.0f);
    EXPECT_EQ (proc.getPlaybackPosition (3), 0.0f);

    // Two single blocks and sixteen for the peak.
    EXPECT_EQ (calls, 18);
    EXPECT_EQ (clients, std::vector<int> (18, 21));
}

TEST_F (ProcessorTest, PrepareGivesEverySlotTheCentreFrequencyThatPlaysItsFileAtItsOwnSpeed)
{
    prepare (48000.0);
    render();

    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        EXPECT_NEAR (proc.getSound (slot).getCentreFrequencyHz(), 440.0 * 48000.0 / 44100.0, 1e-9) << slot;
}

TEST_F (ProcessorTest, AcceptsMonoAndStereoOutputsOnly)
{
    const struct
    {
        juce::AudioChannelSet set;
        bool supported;
    } rows[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::createLCR(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (row.set);
        EXPECT_EQ (proc.checkBusesLayoutSupported (layout), row.supported) << row.set.getDescription();
    }
}

TEST_F (ProcessorTest, ABlockWithTwentySoundingVoicesAndADrainedQueueAllocatesAndFreesNothing)
{
    if (! pravel::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    prepare (48000.0);
    withVoices();
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
    {
        proc.setLoopMode (slot, LoopMode::forward);
        proc.setVolume (slot, 0.5f);
    }
    render();
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        start (slot);

    // Every kind of command, decoded and built here, applied inside the measured block.
    load (3, ramp (4800), 44100.0);
    proc.setLoopPoints (5, { 0.1, 0.2 });
    proc.setCentreFrequency (6, 500.0);
    proc.setPlayMode (7, PlayMode::hold);
    proc.setVolume (8, 2.0f);
    proc.setVoiceStealingEnabled (false);
    proc.setNumberOfVoices (20);
    proc.sampleNameChanged (9, "Nine");

    juce::AudioBuffer<float> out (2, 256);
    juce::MidiBuffer midi;
    long allocations = 0;
    {
        pravel::test::ScopedAllocationCounter counter;
        proc.processBlock (out, midi);
        proc.processBlock (out, midi);
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (peak (out), 0.01f);
    int sounding = 0;
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        sounding += isActive (slot) ? 1 : 0;
    EXPECT_EQ (sounding, 19); // slot 3's voice was replaced by an idle one
    EXPECT_EQ (proc.getSound (3).getSample()->getLength(), 4800);
}

// Pads start and stop through the queue, and the blocks that apply them, render the voices and
// publish their states and positions take no lock the message thread could hold.
TEST_F (ProcessorTest, BlocksThatStartAndStopPadsTakeNoLock)
{
    if (! pravel::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "locks are not counted in sanitizer builds";

    prepare (48000.0);
    withVoices();
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        proc.setLoopMode (slot, LoopMode::forward);
    render();

    juce::AudioBuffer<float> out (2, 256);
    juce::MidiBuffer midi;
    long allocations = 0, locks = 0;
    for (int round = 0; round < 4; ++round)
    {
        for (int slot = round % 2; slot < SamplerAudioProcessor::numSlots; slot += 2)
            proc.setSlotPlaying (slot, round < 2);
        pravel::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 8; ++i)
            proc.processBlock (out, midi);
        allocations += counter.count();
        locks += counter.locks();
        if (round == 1)
        {
            EXPECT_GT (peak (out), 0.01f);
        }
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
    {
        EXPECT_FALSE (isActive (slot)) << slot;
        EXPECT_FALSE (proc.isSlotPlaying (slot)) << slot;
    }
}

// The published state answers with the last start or stop until a block has run it, then with the
// voice: a pad asked to play reads as playing before any block, and one whose sound ended reads so.
TEST_F (ProcessorTest, APadsPublishedStateFollowsItsRequestsThenItsVoice)
{
    prepare (48000.0);
    withVoices();
    load (2, constant (480, 0.5f), 48000.0);
    render();

    EXPECT_FALSE (proc.isSlotPlaying (2));
    proc.setSlotPlaying (2, true);
    EXPECT_TRUE (proc.isSlotPlaying (2));
    EXPECT_FALSE (isActive (2));
    render (64);
    EXPECT_TRUE (isActive (2));
    EXPECT_TRUE (proc.isSlotPlaying (2));

    // A stop and a start queued together: the last request is the answer, and the block restarts it.
    proc.setSlotPlaying (2, false);
    EXPECT_FALSE (proc.isSlotPlaying (2));
    proc.setSlotPlaying (2, true);
    EXPECT_TRUE (proc.isSlotPlaying (2));
    render (64);
    EXPECT_TRUE (proc.isSlotPlaying (2));
    EXPECT_LT (proc.getPlaybackPosition (2), 65.0f / 48000.0f);

    // Its 480 samples end within the next blocks: the voice stops itself and the state follows.
    renderJoined (1024);
    EXPECT_FALSE (isActive (2));
    EXPECT_FALSE (proc.isSlotPlaying (2));

    // A slot without voice: asked to play, it reads so until the block finds nothing to start.
    proc.setSample (4, nullptr, formats);
    render();
    proc.setSlotPlaying (4, true);
    EXPECT_TRUE (proc.isSlotPlaying (4));
    render();
    EXPECT_FALSE (proc.isSlotPlaying (4));
    EXPECT_FALSE (proc.isSlotPlaying (-1));
    EXPECT_FALSE (proc.isSlotPlaying (20));
}

// A restore and a new rate change the voices on the message thread while another thread renders
// blocks without any lock: each waits until no block is inside, and the blocks meanwhile give silence.
TEST_F (ProcessorTest, RestoresAndRatesWhileAnotherThreadRendersBlocks)
{
    prepare (48000.0);
    withVoices();
    juce::MemoryBlock state;
    proc.getStateInformation (state);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            proc.processBlock (out, midi);
            ++blocks;
        }
    });

    for (int round = 0; round < 6; ++round)
    {
        proc.setNumberOfVoices (20);
        for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
            proc.setSlotPlaying (slot, true);
        const auto seen = blocks.load();
        while (blocks.load() < seen + 4)
            std::this_thread::yield();
        if (round % 2 == 0)
            proc.setStateInformation (state.getData(), (int) state.getSize());
        else
            proc.prepareToPlay (round % 4 == 1 ? 44100.0 : 48000.0, 256);
    }
    running = false;
    audio.join();

    // Afterwards the soundboard plays as before.
    prepare (48000.0);
    withVoices();
    start (0);
    EXPECT_GT (nextPeak(), 0.0f);
}

TEST_F (ProcessorTest, AMidiNoteStartsTheFirstFreeVoiceAndASlotWithoutSampleStaysSilent)
{
    prepare (48000.0);
    withVoices();
    start (0);
    render();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 69, (juce::uint8) 127), 10);
    render (256, midi);
    EXPECT_TRUE (isActive (0));
    EXPECT_TRUE (isActive (1));
    EXPECT_FALSE (isActive (2));

    // Slot 0 loses its sample: its fresh voice is the first free one, and a note on it is silent.
    proc.setSample (0, nullptr, formats);
    stop (1, false);
    render();
    ASSERT_EQ (proc.getSound (0).getSample(), nullptr);
    ASSERT_FALSE (isActive (0));

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 127), 0);
    EXPECT_EQ (peak (render (256, midi)), 0.0f);
    EXPECT_EQ (peak (render()), 0.0f);
}

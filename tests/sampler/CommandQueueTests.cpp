// The command queue: capacity, order, who frees what, and the commands that change a slot.
#include "SamplerTestSupport.h"

#include <cstring>
#include <thread>

using namespace samplertest;

namespace
{
// Stands in for the processor: records which commands ran, and on which thread each died.
struct Recorder
{
    std::vector<int> ran;
};

struct Tracked
{
    int id;
    std::shared_ptr<std::vector<std::thread::id>> deaths;
    Tracked (int i, std::shared_ptr<std::vector<std::thread::id>> d) : id (i), deaths (std::move (d)) {}
    Tracked (Tracked&& other) noexcept : id (other.id), deaths (std::move (other.deaths)) {}
    ~Tracked()
    {
        if (deaths != nullptr)
            deaths->push_back (std::this_thread::get_id());
    }
    void operator() (Recorder& r) const { r.ran.push_back (id); }
};

using QueueTest = SamplerTest;
} // namespace

TEST (CommandFifo, Keeps1023DropsThe1024thAndRunsInPushOrderAcrossTheWrap)
{
    CommandFifo<Recorder> fifo;
    Recorder r;

    // Some way round the ring first, so the pending commands wrap past the last slot.
    for (int i = 0; i < 700; ++i)
        ASSERT_TRUE (fifo.push ([] (Recorder&) {}));
    fifo.drain (r);

    std::vector<int> expected;
    for (int i = 0; i < 1023; ++i)
    {
        ASSERT_TRUE (fifo.push ([i] (Recorder& rec) { rec.ran.push_back (i); })) << i;
        expected.push_back (i);
    }
    EXPECT_EQ (fifo.getNumReady(), 1023);
    EXPECT_FALSE (fifo.push ([] (Recorder& rec) { rec.ran.push_back (-1); }));

    fifo.drain (r);
    EXPECT_EQ (r.ran, expected);
    EXPECT_EQ (fifo.getNumReady(), 0);

    // Room again after the drain.
    EXPECT_TRUE (fifo.push ([] (Recorder& rec) { rec.ran.push_back (2000); }));
    fifo.drain (r);
    EXPECT_EQ (r.ran.back(), 2000);
}

TEST (CommandFifo, CommandsDieOnThePushingThreadNeverOnTheDrainingOne)
{
    CommandFifo<Recorder> fifo (8);
    Recorder r;
    auto deaths = std::make_shared<std::vector<std::thread::id>>();

    for (int i = 0; i < 5; ++i)
        fifo.push (Tracked (i, deaths));
    deaths->clear(); // the moved-from temporaries

    std::thread audio ([&] { fifo.drain (r); });
    audio.join();
    EXPECT_EQ (r.ran, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_TRUE (deaths->empty());

    // The next push hands the run commands back to this thread.
    fifo.push ([] (Recorder&) {});
    ASSERT_EQ (deaths->size(), 5u);
    for (auto id : *deaths)
        EXPECT_EQ (id, std::this_thread::get_id());
}

TEST_F (QueueTest, SetSampleWithoutFactorySilencesTheSlot)
{
    prepare (48000.0);
    withVoices();
    start (1);
    ASSERT_GT (nextPeak(), 0.01f);
    auto* before = voice (1);

    proc.setSample (1, nullptr, formats);
    const auto out = render();

    EXPECT_EQ (proc.getSound (1).getSample(), nullptr);
    EXPECT_NE (voice (1), before);
    EXPECT_FALSE (isActive (1));
    EXPECT_EQ (peak (out), 0.0f);
    start (1);
    EXPECT_FALSE (isActive (1));
    EXPECT_EQ (peak (render()), 0.0f);
}

TEST_F (QueueTest, ASampleForASlotWithoutVoiceIsInstalledAndItsVoiceHandedBack)
{
    prepare (48000.0);
    load (7, ramp (2000), 44100.0);
    proc.setNumberOfVoices (20);
    render();

    EXPECT_EQ (proc.getSound (7).getSample()->getLength(), 2000);
    ASSERT_EQ (proc.getSynthesiser().getNumVoices(), 20);
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        EXPECT_EQ (&voice (slot)->getSound(), &proc.getSound (slot)) << slot;
}

TEST_F (QueueTest, UndecodableOrEmptySourcesQueueNothing)
{
    prepare (48000.0);
    withVoices();
    const auto* builtIn = proc.getSound (2).getSample();

    const char garbage[] = "not a sound at all, just some bytes";
    proc.setSample (2, std::make_unique<MemoryAudioFormatReaderFactory> (garbage, sizeof (garbage)), formats);
    load (2, juce::AudioBuffer<float> (1, 0), 44100.0);
    render();

    EXPECT_EQ (proc.getSound (2).getSample(), builtIn);
}

// An uncompressed file whose header claims more audio than the file holds (a recording that was
// never closed, a copy cut short) loads no more than its bytes can carry, from memory and disk alike.
TEST_F (QueueTest, ASourceClaimingMoreAudioThanItHoldsLoadsWhatItHolds)
{
    prepare (48000.0);
    pravel::test::TemporaryFolder folder;

    const auto whole = wavBytes (ramp (1000), 1000.0); // mono float: 4 bytes a frame
    // Where the data chunk's size field sits, just after its tag.
    int sizeField = 0;
    for (int i = 12; sizeField == 0 && i < 200; ++i)
        if (std::memcmp (juce::addBytesToPointer (whole.getData(), i), "data", 4) == 0)
            sizeField = i + 4;
    ASSERT_GT (sizeField, 0);

    const struct
    {
        const char* what;
        juce::uint32 claimedBytes; // 0: the header as written
        size_t keptBytes;
        int heldFrames;
    } rows[] = {
        { "header claims ten million frames", 40000000u, whole.getSize(), 1000 },
        { "copy cut after 100 frames", 0u, (size_t) sizeField + 4 + 400, 100 },
    };

    for (const auto& row : rows)
    {
        sources.push_back (std::make_unique<juce::MemoryBlock> (whole.getData(), row.keptBytes));
        auto& bytes = *sources.back();
        if (row.claimedBytes != 0)
        {
            const auto littleEndian = juce::ByteOrder::swapIfBigEndian (row.claimedBytes);
            std::memcpy (juce::addBytesToPointer (bytes.getData(), sizeField), &littleEndian, 4);
        }

        const auto file = folder.get().getChildFile ("source.wav");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        proc.setSample (3, std::make_unique<MemoryAudioFormatReaderFactory> (bytes.getData(), bytes.getSize()), formats);
        proc.setSample (4, std::make_unique<FileAudioFormatReaderFactory> (file), formats);
        render();

        for (const int slot : { 3, 4 })
        {
            const auto* sample = proc.getSound (slot).getSample();
            ASSERT_NE (sample, nullptr) << row.what;
            // The header's own bytes count as frames too, so a few frames of silence may follow.
            EXPECT_GE (sample->getLength(), row.heldFrames) << row.what << ", slot " << slot;
            EXPECT_LE (sample->getLength(), (int) bytes.getSize() / 4) << row.what << ", slot " << slot;
        }
    }
}

TEST_F (QueueTest, LoopPointsAreFittedIntoTheSampleKeepingTheirLength)
{
    prepare (48000.0);
    load (0, ramp (2 * 1000), 1000.0); // 2 s
    proc.setSample (1, nullptr, formats);
    render();

    const struct
    {
        int slot;
        juce::Range<double> asked, stored;
    } rows[] = {
        { 0, { 1.5, 3.5 }, { 0.0, 2.0 } },
        { 0, { 1.5, 2.5 }, { 1.0, 2.0 } },
        { 0, { -0.5, 0.5 }, { 0.0, 1.0 } },
        { 0, { 0.25, 0.75 }, { 0.25, 0.75 } },
        { 1, { 1.5, 3.5 }, { 1.5, 3.5 } }, // no sample: kept as asked
    };

    for (const auto& row : rows)
    {
        proc.setLoopPoints (row.slot, row.asked);
        render();
        EXPECT_EQ (proc.getSound (row.slot).getLoopPointsSeconds(), row.stored)
            << row.asked.getStart() << " .. " << row.asked.getEnd();
    }
}

TEST_F (QueueTest, CommandsWaitWhileTheQueueLockIsHeldAndRunInTheFirstBlockAfterNamesChangeAtOnce)
{
    prepare (48000.0);
    withVoices();
    start (0);
    {
        const juce::SpinLock::ScopedLockType held (proc.getCommandQueueLock());
        proc.setVolume (0, 0.0f);
        EXPECT_GT (nextPeak(), 0.01f); // rendered, the command not yet run
        EXPECT_EQ (proc.getSound (0).getVolume(), 1.0f);

        // Names, paths and colours belong to the message thread and change at once.
        proc.sampleNameChanged (0, "Cheer");
        proc.samplePathChanged (0, "/tmp/cheer.wav");
        proc.sampleColourChanged (0, SamplerPlugin::colour[20]);
        EXPECT_EQ (proc.getSampleName (0), "Cheer");
        EXPECT_EQ (proc.getSamplePath (0), "/tmp/cheer.wav");
        EXPECT_EQ (proc.getSampleColour (0), 0xFFF20206u);
    }

    render();
    EXPECT_EQ (proc.getSound (0).getVolume(), 0.0f);
    EXPECT_EQ (peak (render()), 0.0f);
}

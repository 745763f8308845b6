// The recorder on the audio thread: device inputs, device outputs, strips after their plug-ins and
// the soundboard into files of one take, through the real processor player; lost blocks counted.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "PlayerTestSupport.h"
#include "RecorderTestSupport.h"
#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "recorder/LAMEEncoderRealTimeAudioFormat.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>

using namespace recordertest;

namespace
{
constexpr auto stripClient = static_cast<eDevicesClients> (3);
constexpr auto unrecordedStripClient = static_cast<eDevicesClients> (5);
constexpr auto soundboardClient = static_cast<eDevicesClients> (21);

// A player on a stepped six-in, four-out device: inputs 0/1 through a Kestle gain strip to outputs
// 0/1, inputs 4/5 through a second strip to outputs 2/3. Both strips report to the recorder.
struct PlayerRig
{
    PlayerRig()
    {
        player.audioDeviceAboutToStart (&device);
        player.setProcessor (&graph);
        using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
        auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
        auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
        for (auto [client, firstIn, firstOut] : { std::tuple { stripClient, 0, 0 }, std::tuple { unrecordedStripClient, 4, 2 } })
        {
            auto wrapper = std::make_unique<InternalPlugin> (std::make_unique<KestleGainProcessor>());
            auto* kestle = static_cast<KestleGainProcessor*> (wrapper->getInnerProcessor());
            kestle->recorderClient = (int) client;
            kestle->audioRecorder = &recorder;
            auto node = graph.addNode (std::move (wrapper));
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_TRUE (graph.addConnection ({ { in->nodeID, firstIn + ch }, { node->nodeID, ch } }));
                EXPECT_TRUE (graph.addConnection ({ { node->nodeID, ch }, { out->nodeID, firstOut + ch } }));
            }
        }
        player.setChainedCallback (&recorder);
    }

    ~PlayerRig()
    {
        player.setChainedCallback (nullptr);
        player.setProcessor (nullptr);
    }

    // One device block of the known signal; returns the outputs as the device got them.
    void step()
    {
        for (int ch = 0; ch < device.numIns; ++ch)
            for (int i = 0; i < device.blockSize; ++i)
                stepper.inputs.setSample (ch, i, signalAt (ch, position + i) * (ch >= 4 ? -1.0f : 1.0f));
        stepper.step (player);
        position += device.blockSize;
    }

    AudioRecorder recorder;
    pravel::test::FakeDevice device { 6, 4, rate, 64 };
    juce::AudioProcessorGraph graph;
    VelmorAudioProcessorPlayer player { false };
    enginetest::Stepper stepper { device };
    juce::int64 position = 0;
};

void expectChannel (const juce::AudioBuffer<float>& file, int fileChannel, const juce::AudioBuffer<float>& expected,
                    int expectedChannel, const char* what)
{
    ASSERT_EQ (file.getNumSamples(), expected.getNumSamples()) << what;
    for (int i = 0; i < expected.getNumSamples(); ++i)
        ASSERT_EQ (file.getSample (fileChannel, i), expected.getSample (expectedChannel, i)) << what << ", sample " << i;
}
} // namespace

TEST (RecorderEngine, OneTakeThroughThePlayerWritesEveryStreamToItsOwnFile)
{
    PlayerRig rig;
    pravel::test::TemporaryFolder take;
    auto& recorder = rig.recorder;
    recorder.fileFormat = std::make_unique<juce::WavAudioFormat>();
    recorder.bitsPerSample = 32; // float: the files hold exactly what was recorded

    // An endpoint's device channels need not be adjacent; channel 7 is not on this device.
    ASSERT_TRUE (recorder.addDeviceInputWriter (makeWriter (recorder, take.get().getChildFile ("in-1-4.wav"), 2), { 0, 3 }, "in-1-4.wav"));
    ASSERT_TRUE (recorder.addDeviceInputWriter (makeWriter (recorder, take.get().getChildFile ("in-8.wav"), 1), { 7 }, "in-8.wav"));
    ASSERT_TRUE (recorder.addDeviceOutputWriter (makeWriter (recorder, take.get().getChildFile ("out-1-2.wav"), 2), { 0, 1 }, "out-1-2.wav"));
    ASSERT_TRUE (recorder.addTrackWriter (stripClient, makeWriter (recorder, take.get().getChildFile ("strip.wav"), 2), 2, "strip.wav"));
    ASSERT_TRUE (recorder.addSoundboardWriter (soundboardClient, makeWriter (recorder, take.get().getChildFile ("sb.wav"), 2), 2, "sb.wav"));

    // Idle blocks reach nobody.
    rig.step();
    rig.step();
    EXPECT_EQ (recorder.nextSampleNum.load(), 0);

    constexpr int numBlocks = 12;
    const int n = rig.device.blockSize;
    juce::AudioBuffer<float> inputs (6, numBlocks * n), outputs (4, numBlocks * n), soundboard (2, numBlocks * n);
    const auto provider = recorder.getProcessBlockProvider();
    juce::AudioBuffer<float> soundboardBlock (2, n);

    ASSERT_TRUE (recorder.start());
    {
        // Sanitizer builds count nothing; the take is checked all the same.
        std::optional<pravel::test::ScopedAllocationCounter> counter;
        if (pravel::test::ScopedAllocationCounter::isAvailable())
            counter.emplace();

        for (int b = 0; b < numBlocks; ++b)
        {
            rig.step();
            for (int ch = 0; ch < 6; ++ch)
                inputs.copyFrom (ch, b * n, rig.stepper.inputs, ch, 0, n);
            for (int ch = 0; ch < 4; ++ch)
                outputs.copyFrom (ch, b * n, rig.stepper.outputs, ch, 0, n);

            fillSignal (soundboardBlock, b * n + 5000);
            soundboard.copyFrom (0, b * n, soundboardBlock, 0, 0, n);
            soundboard.copyFrom (1, b * n, soundboardBlock, 1, 0, n);
            provider (soundboardBlock, soundboardClient);
            provider (soundboardBlock, static_cast<eDevicesClients> (22)); // no writer of its own
        }

        if (counter)
        {
            EXPECT_EQ (counter->count(), 0);
        }
    }
    EXPECT_EQ (recorder.nextSampleNum.load(), numBlocks * n);
    ASSERT_GT (outputs.getMagnitude (0, 0, numBlocks * n), 0.1f);

    recorder.stop();
    rig.step(); // after the stop: nothing more reaches the files
    const auto recorded = recorder.nextSampleNum.load();

    const auto inFile = readBack (take.get().getChildFile ("in-1-4.wav")).samples;
    ASSERT_EQ (inFile.getNumChannels(), 2);
    expectChannel (inFile, 0, inputs, 0, "input file, first channel");
    expectChannel (inFile, 1, inputs, 3, "input file, second channel");

    const auto outFile = readBack (take.get().getChildFile ("out-1-2.wav")).samples;
    expectChannel (outFile, 0, outputs, 0, "output file, left");
    expectChannel (outFile, 1, outputs, 1, "output file, right");

    // The strip's file holds its bus 0 after the plug-ins, which is what reached outputs 0/1; the
    // strip without a writer (outputs 2/3, the inverted signal) wrote nowhere.
    const auto stripFile = readBack (take.get().getChildFile ("strip.wav")).samples;
    expectChannel (stripFile, 0, outputs, 0, "strip file, left");
    expectChannel (stripFile, 1, outputs, 1, "strip file, right");

    const auto sbFile = readBack (take.get().getChildFile ("sb.wav")).samples;
    expectChannel (sbFile, 0, soundboard, 0, "soundboard file, left");
    expectChannel (sbFile, 1, soundboard, 1, "soundboard file, right");

    // Only the file whose channel the device lacks lost audio: every block of the take.
    EXPECT_EQ (readBack (take.get().getChildFile ("in-8.wav")).samples.getNumSamples(), 0);
    ASSERT_EQ (recorder.lostAudio.size(), 1u);
    EXPECT_EQ (recorder.lostAudio[0].file, "in-8.wav");
    EXPECT_EQ (recorder.lostAudio[0].blocks, numBlocks);

    // Stopping again while idle changes nothing; the count stays until the next start.
    const auto sizeBefore = take.get().getChildFile ("strip.wav").getSize();
    recorder.stop();
    EXPECT_EQ (take.get().getChildFile ("strip.wav").getSize(), sizeBefore);
    EXPECT_EQ (recorder.lostAudio.size(), 1u);
    EXPECT_EQ (recorder.nextSampleNum.load(), recorded);
    EXPECT_FALSE (recorder.start()); // no writers left
}

TEST (RecorderEngine, TheDeviceCallbackLeavesTheOutputsBitIdentical)
{
    AudioRecorder recorder;
    recorder.fileFormat = std::make_unique<juce::WavAudioFormat>();
    juce::MemoryBlock data;
    ASSERT_TRUE (recorder.addDeviceOutputWriter (recorder.createWriter (std::make_unique<juce::MemoryOutputStream> (data, false), rate, 2),
                                                 { 1, 0 }));
    ASSERT_TRUE (recorder.start());

    juce::AudioBuffer<float> in (2, 64), out (3, 64);
    juce::Random random (7);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 64; ++i)
            out.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    // A denormal, which arithmetic on the way could flush to zero.
    out.setSample (0, 3, std::numeric_limits<float>::denorm_min());
    const juce::AudioBuffer<float> before (out);

    recorder.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 3, 64, {});
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ (std::memcmp (out.getReadPointer (ch), before.getReadPointer (ch), 64 * sizeof (float)), 0) << "channel " << ch;
    recorder.stop();
}

TEST (RecorderEngine, AFullFifoRefusesBlocksAndTheTakeCountsThem)
{
    pravel::test::TemporaryFolder take;
    AudioRecorder recorder;
    recorder.fileFormat = std::make_unique<juce::WavAudioFormat>();
    const auto file = take.get().getChildFile ("strip.wav");
    ASSERT_TRUE (recorder.addTrackWriter (stripClient, makeWriter (recorder, file, 2), 2, "strip.wav"));

    // The writer threads cannot drain while their drain locks are held.
    std::vector<std::unique_lock<std::mutex>> blocked;
    for (auto& thread : recorder.writerThreads)
        blocked.emplace_back (thread->drainLock);

    ASSERT_TRUE (recorder.start());
    constexpr int blockSize = 256, numBlocks = 200;
    juce::AudioBuffer<float> block (2, blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        fillSignal (block, (juce::int64) b * blockSize);
        recorder.writeTrackBlock (block, stripClient);
    }

    // The FIFO holds one sample less than its size: 127 blocks of 256 fit, the rest are lost.
    constexpr int kept = (AudioRecorder::fifoSamples - 1) / blockSize;
    blocked.clear();
    recorder.stop();

    ASSERT_EQ (recorder.lostAudio.size(), 1u);
    EXPECT_EQ (recorder.lostAudio[0].file, "strip.wav");
    EXPECT_EQ (recorder.lostAudio[0].blocks, numBlocks - kept);
    EXPECT_EQ (readBack (file).samples.getNumSamples(), kept * blockSize);
}

TEST (RecorderEngine, AClientBlockWithTooFewChannelsIsLostForThatFileOnly)
{
    AudioRecorder recorder;
    recorder.fileFormat = std::make_unique<juce::WavAudioFormat>();
    juce::MemoryBlock wide, narrow, refused;
    const auto writerInto = [&] (juce::MemoryBlock& data, int channels)
    { return recorder.createWriter (std::make_unique<juce::MemoryOutputStream> (data, false), rate, channels); };
    ASSERT_TRUE (recorder.addTrackWriter (stripClient, writerInto (wide, 4), 4, "wide"));
    ASSERT_TRUE (recorder.addSoundboardWriter (soundboardClient, writerInto (narrow, 2), 2, "narrow"));
    // One endpoint, one writer per list; a writer without channels is refused.
    EXPECT_FALSE (recorder.addTrackWriter (stripClient, writerInto (refused, 2), 2));
    EXPECT_FALSE (recorder.addDeviceInputWriter (writerInto (refused, 2), {}));
    ASSERT_TRUE (recorder.start());

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    recorder.writeTrackBlock (block, stripClient);
    recorder.getProcessBlockProvider() (block, soundboardClient);
    recorder.stop();

    ASSERT_EQ (recorder.lostAudio.size(), 1u);
    EXPECT_EQ (recorder.lostAudio[0].file, "wide");
    EXPECT_EQ (recorder.lostAudio[0].blocks, 1);
}

TEST (RecorderEngine, WritersAreSpreadOverBothWriterThreadsAndDrainedWhileTheTakeRuns)
{
    AudioRecorder recorder;
    recorder.fileFormat = std::make_unique<juce::WavAudioFormat>();
    recorder.bitsPerSample = 32;
    constexpr int numStreams = 4;
    std::array<juce::MemoryBlock, numStreams> data;
    std::array<RecorderWriterThread*, numStreams> threads {};
    for (int s = 0; s < numStreams; ++s)
    {
        auto writer = recorder.createWriter (std::make_unique<juce::MemoryOutputStream> (data[(size_t) s], false), rate, 2);
        ASSERT_NE (writer, nullptr);
        threads[(size_t) s] = &writer->getThread();
        ASSERT_TRUE (recorder.addTrackWriter (static_cast<eDevicesClients> (s), std::move (writer), 2));
    }
    // Each new writer goes to the thread with fewer channels: they alternate.
    EXPECT_NE (threads[0], threads[1]);
    EXPECT_EQ (threads[0], threads[2]);
    EXPECT_EQ (threads[1], threads[3]);
    EXPECT_EQ (recorder.writerThreads[0]->channelLoad(), 4);
    EXPECT_EQ (recorder.writerThreads[1]->channelLoad(), 4);

    ASSERT_TRUE (recorder.start());
    juce::AudioBuffer<float> block (2, 256);
    fillSignal (block, 0);
    for (int s = 0; s < numStreams; ++s)
        recorder.writeTrackBlock (block, static_cast<eDevicesClients> (s));
    // The device block's end wakes the writer threads, which empty every FIFO before the stop.
    recorder.audioDeviceIOCallbackWithContext (nullptr, 0, nullptr, 0, 256, {});
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    const auto allDrained = [&]
    {
        for (auto& w : recorder.getTake().trackWriters)
            if (w.writer->getNumPending() != 0)
                return false;
        return true;
    };
    while (! allDrained() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::yield();
    EXPECT_TRUE (allDrained());
    recorder.stop();
    EXPECT_TRUE (recorder.lostAudio.empty());
    EXPECT_EQ (recorder.writerThreads[0]->channelLoad() + recorder.writerThreads[1]->channelLoad(), 0);
}

namespace
{
// A stream that takes a given number of bytes and then refuses, as a disk that fills up does.
struct FillingStream : juce::OutputStream
{
    explicit FillingStream (size_t roomInBytes) : room (roomInBytes) {}
    void flush() override {}
    bool setPosition (juce::int64 p) override
    {
        position = p;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write (const void*, size_t numBytes) override
    {
        if ((size_t) position + numBytes > room)
            return false;
        position += (juce::int64) numBytes;
        return true;
    }
    size_t room;
    juce::int64 position = 0;
};

// The process's file size limit lowered while it lives (as `ulimit -f` does), with the signal that a
// write past it sends ignored, so that the write is refused with its reason instead.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        EXPECT_EQ (::getrlimit (RLIMIT_FSIZE, &before), 0);
        auto lowered = before;
        lowered.rlim_cur = bytes;
        EXPECT_EQ (::setrlimit (RLIMIT_FSIZE, &lowered), 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        EXPECT_EQ (::sigaction (SIGXFSZ, &ignore, &signalBefore), 0);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &before);
        ::sigaction (SIGXFSZ, &signalBefore, nullptr);
    }

    rlimit before {};
    struct sigaction signalBefore {};
};
} // namespace

TEST (RecorderEngine, AFileTheDiskRefusesIsNamedWithWhyAndTheOthersRecord)
{
    if (! juce::File ("/dev/full").exists())
        GTEST_SKIP() << "no /dev/full";

    pravel::test::TemporaryFolder take;
    const auto full = take.get().getChildFile ("full.wav");
    // Past the process's file size limit while the take records: the system takes part of a write,
    // then refuses the rest with its reason, as a disk that fills does.
    const auto limited = take.get().getChildFile ("limited.wav");
    // A file name that leads to a device which answers every write with "disk full".
    ASSERT_TRUE (juce::File ("/dev/full").createSymbolicLink (full, true));

    struct Case
    {
        const char* format;
        std::function<juce::AudioFormat*()> make;
    };
    for (const auto& c : { Case { "WAV", [] { return (juce::AudioFormat*) new juce::WavAudioFormat(); } },
                           Case { "MP3", [] { return (juce::AudioFormat*) new LAMEEncoderRealTimeAudioFormat(); } } })
    {
        SCOPED_TRACE (c.format);
        AudioRecorder recorder;
        recorder.fileFormat.reset (c.make());
        recorder.bitsPerSample = 16;
        // In memory, where no file size limit reaches.
        juce::MemoryBlock good;
        ASSERT_TRUE (recorder.addTrackWriter (stripClient, recorder.createWriter (std::make_unique<juce::MemoryOutputStream> (good, false), rate, 2),
                                              2, "good"));
        auto toFullDisk = recorder.createWriter (std::make_unique<juce::FileOutputStream> (full), rate, 2);
        ASSERT_TRUE (recorder.addSoundboardWriter (soundboardClient, std::move (toFullDisk), 2, "full"));
        ASSERT_TRUE (recorder.addDeviceInputWriter (recorder.createWriter (std::make_unique<FillingStream> (4000), rate, 2), { 0, 1 }, "filling"));
        limited.deleteFile();
        ASSERT_TRUE (recorder.addDeviceOutputWriter (recorder.createWriter (openRecorderFile (limited), rate, 2), { 0, 1 }, "limited"));
        std::optional<FileSizeLimit> sizeLimit (std::in_place, 4000);
        testing::internal::CaptureStderr();
        ASSERT_TRUE (recorder.start());

        // Less than a FIFO holds (so no block is lost before the disk), more than a file stream buffers.
        constexpr int blockSize = 480, numBlocks = 64;
        static_assert (blockSize * numBlocks < AudioRecorder::fifoSamples);
        juce::AudioBuffer<float> block (2, blockSize);
        for (int b = 0; b < numBlocks; ++b)
        {
            fillSignal (block, (juce::int64) b * blockSize);
            recorder.writeTrackBlock (block, stripClient);
            recorder.getProcessBlockProvider() (block, soundboardClient);
            recorder.audioDeviceIOCallbackWithContext (block.getArrayOfReadPointers(), 2, block.getArrayOfWritePointers(), 2, blockSize, {});
        }
        recorder.stop();
        sizeLimit.reset();
        const auto said = juce::String (testing::internal::GetCapturedStderr());

        std::map<juce::String, juce::String> failures;
        for (const auto& lost : recorder.lostAudio)
            failures[lost.file] = lost.writeFailure;
        EXPECT_EQ (failures.count ("good"), 0u);
        ASSERT_EQ (failures.count ("full"), 1u);
        EXPECT_EQ (failures["full"], "No space left on device");
        ASSERT_EQ (failures.count ("filling"), 1u);
        EXPECT_EQ (failures["filling"], "the data could not be written");
        ASSERT_EQ (failures.count ("limited"), 1u);
        EXPECT_EQ (failures["limited"], "File too large");
        EXPECT_EQ (limited.getSize(), 4000);
        EXPECT_GT (good.getSize(), 10000u);
        // Said when it happens too, once a file, with the file's path.
        auto lines = juce::StringArray::fromLines (said.trimEnd());
        lines.sort (false);
        EXPECT_EQ (lines.joinIntoString ("\n"), "PRAVEL: Lost audio while recording " + full.getFullPathName() + ": No space left on device\n"
                                                   + "PRAVEL: Lost audio while recording " + limited.getFullPathName() + ": File too large");
    }
}

namespace
{
// Sample k of a run holds k / 2^24 (exact in a float file), wrapping after 2^24.
constexpr int runScale = 1 << 24;

float runValue (juce::int64 k) { return (float) (k % runScale) / (float) runScale; }

juce::AudioBuffer<float> readWav (const juce::MemoryBlock& data)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (data, false), true));
    juce::AudioBuffer<float> samples;
    if (reader != nullptr)
    {
        samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, (int) reader->lengthInSamples, 0, true, true);
    }
    return samples;
}
} // namespace

// Takes started and stopped on the message thread while another thread writes blocks into them
// without pause: a stop returns only once no block is inside the take it withdraws, so every file
// holds whole blocks of the run in order (and all of them between its first and last when none was
// lost), and no block reaches a writer that the stop has freed.
TEST (RecorderTakeAcrossThreads, TakesStoppedWhileTheAudioThreadIsInsideThemHoldWholeBlocksInOrder)
{
    AudioRecorder recorder;
    recorder.fileFormat = std::make_unique<juce::WavAudioFormat>();
    recorder.bitsPerSample = 32;

    constexpr int blockSize = 64;
    std::atomic<bool> running { true };
    std::atomic<juce::int64> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, blockSize);
        for (juce::int64 b = 0; running.load(); ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, runValue (b * blockSize + i));
            recorder.writeTrackBlock (block, stripClient);
            recorder.getProcessBlockProvider() (block, soundboardClient);
            recorder.audioDeviceIOCallbackWithContext (block.getArrayOfReadPointers(), 2, nullptr, 0, blockSize, {});
            blocks = b + 1;
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE ("take " + std::to_string (round));
        std::array<juce::MemoryBlock, 3> data;
        const auto writerInto = [&] (juce::MemoryBlock& d)
        { return recorder.createWriter (std::make_unique<juce::MemoryOutputStream> (d, false), rate, 2); };
        ASSERT_TRUE (recorder.addTrackWriter (stripClient, writerInto (data[0]), 2, "strip"));
        ASSERT_TRUE (recorder.addSoundboardWriter (soundboardClient, writerInto (data[1]), 2, "soundboard"));
        ASSERT_TRUE (recorder.addDeviceInputWriter (writerInto (data[2]), { 0, 1 }, "input"));
        ASSERT_TRUE (recorder.start());
        const auto seen = blocks.load();
        while (blocks.load() < seen + 1 + round % 4)
            std::this_thread::yield();
        recorder.stop();

        std::set<juce::String> lost;
        for (const auto& l : recorder.lostAudio)
            lost.insert (l.file);
        for (size_t f = 0; f < data.size(); ++f)
        {
            const auto samples = readWav (data[f]);
            const auto name = std::array<const char*, 3> { "strip", "soundboard", "input" }[f];
            ASSERT_EQ (samples.getNumChannels(), 2) << name;
            ASSERT_EQ (samples.getNumSamples() % blockSize, 0) << name;
            float previousStart = -1.0f;
            for (int start = 0; start < samples.getNumSamples(); start += blockSize)
            {
                const auto first = (juce::int64) std::llround (samples.getSample (0, start) * (double) runScale);
                ASSERT_EQ (first % blockSize, 0) << name << " at " << start;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_EQ (samples.getSample (ch, start + i), runValue (first + i)) << name << " at " << start + i;
                if (previousStart >= 0.0f && lost.count (name) == 0)
                {
                    ASSERT_EQ (samples.getSample (0, start), runValue ((juce::int64) std::llround (previousStart * (double) runScale) + blockSize))
                        << name << " at " << start;
                }
                previousStart = samples.getSample (0, start);
            }
        }
    }

    running = false;
    audio.join();
}

// The syncs this program makes, by thread: its own fsync and fdatasync stand in front of the
// system's, so a sync made anywhere is seen, through a file stream's flush too.
namespace syncwatch
{
std::atomic<bool> watching { false };
std::mutex lock;
std::vector<pthread_t> threads;

void note()
{
    if (! watching)
        return;
    const std::lock_guard<std::mutex> guard (lock);
    threads.push_back (pthread_self());
}

template <typename Function>
Function system (const char* name)
{
    return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
}
} // namespace syncwatch

extern "C" int fsync (int fd)
{
    static const auto real = syncwatch::system<int (*) (int)> ("fsync");
    syncwatch::note();
    return real (fd);
}

extern "C" int fdatasync (int fd)
{
    static const auto real = syncwatch::system<int (*) (int)> ("fdatasync");
    syncwatch::note();
    return real (fd);
}

namespace
{
// A file's sync that notes when it was called. While the take runs every call waits first, as a slow
// or busy disk's does. A failing one's first call waits for the take's stop, and a little more, and
// fails: the system tells a write-back error to the first sync after it, and to no other.
class WatchedSync final : public RecorderFileSync
{
public:
    WatchedSync (std::shared_ptr<RecorderFileSync> fileSync, int callMilliseconds, bool failing)
        : inner (std::move (fileSync)), wait (callMilliseconds), fails (failing)
    {
    }

    juce::Result sync() override
    {
        bool first;
        {
            const std::lock_guard<std::mutex> guard (lock);
            calls.push_back (juce::Time::getMillisecondCounterHiRes());
            first = calls.size() == 1;
        }
        if (fails && first)
        {
            while (takeRuns)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            return juce::Result::fail ("Input/output error");
        }
        if (takeRuns)
            std::this_thread::sleep_for (std::chrono::milliseconds (wait));
        return inner->sync();
    }

    std::vector<double> getCalls()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return calls;
    }

    std::atomic<bool> takeRuns { true };

private:
    const std::shared_ptr<RecorderFileSync> inner;
    const int wait;
    const bool fails;
    std::mutex lock;
    std::vector<double> calls;
};
} // namespace

// A take fed at real-time pace while every sync of its files takes longer than their FIFOs hold
// (0.68 s at 48 kHz, 0.34 s at 96 kHz): no sync runs on a writer thread, so no block is lost and
// every file holds the run in order. Each file is synced on its schedule, then once more as it
// closes. A sync that fails while the take stops is in the take's losses when the stop returns: the
// close waits for it, and its own sync then finds nothing to tell.
TEST (RecorderEngine, ASyncSlowerThanTheFifoHoldsLosesNoBlockSyncsComeOnTheirScheduleAndOneFailingAsTheTakeStopsIsLost)
{
    constexpr int syncTakesMs = 2500;
    pravel::test::TemporaryFolder take;
    AudioRecorder recorder;
    recorder.fileFormat = std::make_unique<juce::WavAudioFormat>();
    recorder.bitsPerSample = 32;

    struct Stream
    {
        double rate;
        juce::File file;
        bool failing;
        std::shared_ptr<WatchedSync> sync;
    };
    // The failing file shares the 48 kHz file's sync thread: its first sync comes after that file's.
    std::vector<Stream> streams { { 48000.0, take.get().getChildFile ("48k.wav"), false, {} },
                                  { 96000.0, take.get().getChildFile ("96k.wav"), false, {} },
                                  { 48000.0, take.get().getChildFile ("failing.wav"), true, {} } };
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    for (size_t s = 0; s < streams.size(); ++s)
    {
        auto stream = openRecorderFile (streams[s].file);
        streams[s].sync = std::make_shared<WatchedSync> (RecorderFileSync::forStream (*stream), syncTakesMs, streams[s].failing);
        auto writer = recorder.createWriter (std::move (stream), streams[s].rate, 2, streams[s].sync);
        ASSERT_TRUE (recorder.addTrackWriter (static_cast<eDevicesClients> (s), std::move (writer), 2, streams[s].file.getFileName()));
    }
    syncwatch::watching = true;
    ASSERT_TRUE (recorder.start());

    // 10 ms blocks until the first syncs have ended; a late block is not made up for with a burst.
    const auto firstSync = RecorderFileWriter::keepMilliseconds + RecorderSyncThread::syncMilliseconds;
    const auto end = opened + firstSync + syncTakesMs + 500.0;
    auto next = std::chrono::steady_clock::now();
    juce::int64 blocks = 0;
    for (; juce::Time::getMillisecondCounterHiRes() < end; ++blocks)
    {
        for (size_t s = 0; s < streams.size(); ++s)
        {
            const auto n = (int) (streams[s].rate / 100.0);
            juce::AudioBuffer<float> block (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, runValue (blocks * n + i));
            recorder.writeTrackBlock (block, static_cast<eDevicesClients> (s));
        }
        recorder.audioDeviceIOCallbackWithContext (nullptr, 0, nullptr, 0, 480, {});
        next = juce::jmax (next + std::chrono::milliseconds (10), std::chrono::steady_clock::now());
        std::this_thread::sleep_until (next);
    }
    auto& failing = *streams.back().sync;
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! failing.getCalls().empty(); }, 10000)) << "the failing file was never synced";
    const auto stopped = juce::Time::getMillisecondCounterHiRes();
    for (auto& s : streams)
        s.sync->takeRuns = false;
    testing::internal::CaptureStderr();
    recorder.stop();
    const auto said = juce::String (testing::internal::GetCapturedStderr());
    syncwatch::watching = false;
    {
        const std::lock_guard<std::mutex> guard (syncwatch::lock);
        EXPECT_GE (syncwatch::threads.size(), streams.size()) << "the syncs were not seen";
        for (const auto thread : syncwatch::threads)
            for (const auto& writerThread : recorder.writerThreads)
                EXPECT_FALSE (pthread_equal (thread, (pthread_t) writerThread->getThreadId())) << "a sync on a writer thread";
    }

    juce::StringArray losses;
    for (const auto& lost : recorder.lostAudio)
        losses.add (lost.file + " lost " + juce::String (lost.blocks) + " blocks (" + lost.writeFailure + ")");
    ASSERT_EQ (recorder.lostAudio.size(), 1u) << losses.joinIntoString ("; ");
    EXPECT_EQ (recorder.lostAudio.front().file, "failing.wav");
    EXPECT_EQ (recorder.lostAudio.front().blocks, 0);
    EXPECT_EQ (recorder.lostAudio.front().writeFailure, "Input/output error");
    EXPECT_EQ (said, "PRAVEL: Lost audio while recording " + streams.back().file.getFullPathName() + ": Input/output error\n");
    for (const auto& s : streams)
    {
        SCOPED_TRACE (s.file.getFileName());
        const auto back = readBack (s.file);
        const auto n = (int) (s.rate / 100.0);
        ASSERT_EQ (back.samples.getNumSamples(), blocks * n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < back.samples.getNumSamples(); ++i)
                ASSERT_EQ (back.samples.getSample (ch, i), runValue (i)) << "channel " << ch << ", sample " << i;

        const auto calls = s.sync->getCalls();
        ASSERT_GE (calls.size(), 2u) << "a sync on its schedule and one at the close";
        EXPECT_GE (calls.front(), opened + firstSync - 50.0);
        if (! s.failing)
        {
            EXPECT_LE (calls.front(), opened + firstSync + 1500.0);
        }
        EXPECT_GE (calls.back(), stopped);
    }
}

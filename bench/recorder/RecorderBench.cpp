// A take of stereo streams at 48 kHz in 256-frame blocks, written to files in each format at the
// option the settings dialog gives it.
//  - RealTime/34 and /68: 34 streams (what a take can arm) and twice that; the blocks arrive at
//    real-time pace for 20 s through the recorder's audio-thread entries, each block ended by the
//    device callback as the player ends it, with the process pinned to two cores; reports the
//    blocks the writers dropped (goal 0) and the writer threads' processor time per second of audio
//    (cores_busy: the two writer threads alone, not the feeding thread, the syncs or the stop),
//    which includes keeping every file readable as a take does (its header brought up to date and
//    its bytes handed over every 500 ms; the syncs, every 5 s, run on threads of their own).
//  - SlowSync/68: RealTime/68 on a disk whose every sync takes 1.5 s (twice what a FIFO holds), as
//    a USB stick's, an SD card's or a busy disk's can; goal 0 dropped blocks. Reports the syncs made
//    during the take (the stop's are fast, so that it does not take minutes).
//  - Throughput: the blocks go to the recorder's threaded writers as fast as they take them; reports
//    the take's speed as a multiple of real time, and its ratio against the same format's writers
//    fed directly on one thread in the same run.
// Run: build/bench/recorder_bench (files go to a temporary folder and are removed).
#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "recorder/AudioRecorder.h"
#include "recorder/LAMEEncoderRealTimeAudioFormat.h"
#include "recorder/OggVorbisRecorderFormat.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numStreams = 34;
constexpr double realTimeSeconds = 20.0;
constexpr double throughputSeconds = 5.0;

struct FormatOption
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioFormat>()> make;
    int bits;
    juce::String quality; // option text, empty for formats without options
};

const FormatOption formatOptions[] = {
    { "WAV 32", [] { return std::make_unique<juce::WavAudioFormat>(); }, 32, {} },
    { "AIFF 24", [] { return std::make_unique<juce::AiffAudioFormat>(); }, 24, {} },
    { "FLAC 24 level 8", [] { return std::make_unique<juce::FlacAudioFormat>(); }, 24, "8 (Highest quality)" },
    { "Vorbis 500 kbps", [] { return std::make_unique<OggVorbisRecorderFormat>(); }, 16, "500 kbps" },
    { "MP3 256 CBR q3", [] { return std::make_unique<LAMEEncoderRealTimeAudioFormat>(); }, 16, "256 Kb/s CBR" },
    { "MP3 256 CBR q0", [] { return std::make_unique<LAMEEncoderRealTimeAudioFormat> (0); }, 16, "256 Kb/s CBR" },
    { "MP3 VBR 4", [] { return std::make_unique<LAMEEncoderRealTimeAudioFormat>(); }, 16, "VBR quality 4 (normal)" },
};

// One second of a stereo programme; each stream starts at its own place in it.
juce::AudioBuffer<float> makeProgramme()
{
    const int n = (int) sampleRate;
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const auto t = i / sampleRate;
            b.setSample (ch, i, (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * t)
                                         + 0.05 * (random.nextFloat() * 2.0f - 1.0f)));
        }
    return b;
}

// A block of stream s at block index k, wrapping the programme's pointers (no copy).
struct BlockSource
{
    juce::AudioBuffer<float> programme = makeProgramme();

    const float* const* block (int stream, juce::int64 k, const float* (&pointers)[2]) const
    {
        const auto start = (int) ((k * blockSize + stream * 1409) % (programme.getNumSamples() - blockSize));
        pointers[0] = programme.getReadPointer (0, start);
        pointers[1] = programme.getReadPointer (1, start);
        return pointers;
    }
};

void configure (AudioRecorder& recorder, const FormatOption& option)
{
    recorder.fileFormat = option.make();
    recorder.bitsPerSample = option.bits;
    recorder.qualityOptionIndex = juce::jmax (0, recorder.fileFormat->getQualityOptions().indexOf (option.quality));
}

// The syncs of a slow disk while a take records: each waits before it syncs, and counts itself.
// Shared by its syncs, which the recorder's sync threads may free after the take.
struct SlowDisk
{
    std::atomic<bool> slow { true };
    std::atomic<int> syncs { 0 };
};

class SlowDiskSync final : public RecorderFileSync
{
public:
    SlowDiskSync (std::shared_ptr<RecorderFileSync> fileSync, std::shared_ptr<SlowDisk> slowDisk)
        : inner (std::move (fileSync)), disk (std::move (slowDisk))
    {
    }

    juce::Result sync() override
    {
        if (disk->slow)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1500));
            ++disk->syncs;
        }
        return inner != nullptr ? inner->sync() : juce::Result::ok();
    }

private:
    const std::shared_ptr<RecorderFileSync> inner;
    const std::shared_ptr<SlowDisk> disk;
};

// With `slowDisk`, every file's syncs are that disk's.
void addStreams (AudioRecorder& recorder, const juce::File& folder, int streams = numStreams, const std::shared_ptr<SlowDisk>& slowDisk = {})
{
    for (int s = 0; s < streams; ++s)
    {
        const auto file = folder.getChildFile ("stream" + juce::String (s) + recorder.fileFormat->getFileExtensions()[0]);
        auto stream = openRecorderFile (file);
        std::shared_ptr<RecorderFileSync> sync;
        if (slowDisk != nullptr)
            sync = std::make_shared<SlowDiskSync> (RecorderFileSync::forStream (*stream), slowDisk);
        auto writer = recorder.createWriter (std::move (stream), sampleRate, 2, std::move (sync));
        recorder.addTrackWriter (static_cast<eDevicesClients> (s), std::move (writer), 2, file.getFileName());
    }
}

struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile ("recorder-bench");
};

// Pins the process (and the threads it makes from now on) to its first two allowed cores.
void pinToTwoCores()
{
    cpu_set_t allowed, pinned;
    CPU_ZERO (&pinned);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
        return;
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
        {
            CPU_SET (cpu, &pinned);
            ++taken;
        }
    sched_setaffinity (0, sizeof (pinned), &pinned);
}

// Processor time of the recorder's writer threads, in seconds.
double writerThreadSeconds (AudioRecorder& recorder)
{
    double seconds = 0.0;
    for (auto& thread : recorder.writerThreads)
    {
        clockid_t clock {};
        timespec t {};
        if (pthread_getcpuclockid ((pthread_t) thread->getThreadId(), &clock) == 0 && clock_gettime (clock, &t) == 0)
            seconds += (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    }
    return seconds;
}

void runRealTime (benchmark::State& state, const FormatOption* option, bool slowSyncs)
{
    pinToTwoCores();
    const BlockSource source;
    const auto streams = (int) state.range (0);
    const auto blocks = (juce::int64) (realTimeSeconds * sampleRate / blockSize);
    const auto period = std::chrono::duration<double> (blockSize / sampleRate);

    for (auto _ : state)
    {
        TempFolder temp;
        AudioRecorder recorder;
        configure (recorder, *option);
        const auto disk = std::make_shared<SlowDisk>();
        addStreams (recorder, temp.folder, streams, slowSyncs ? disk : nullptr);
        recorder.start();

        juce::AudioBuffer<float> wrap;
        const float* pointers[2];
        const auto cpuStart = writerThreadSeconds (recorder);
        auto deadline = std::chrono::steady_clock::now();
        for (juce::int64 k = 0; k < blocks; ++k)
        {
            for (int s = 0; s < streams; ++s)
            {
                wrap.setDataToReferTo (const_cast<float* const*> (source.block (s, k, pointers)), 2, blockSize);
                recorder.writeTrackBlock (wrap, static_cast<eDevicesClients> (s));
            }
            recorder.audioDeviceIOCallbackWithContext (nullptr, 0, nullptr, 0, blockSize, {});
            deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (deadline);
        }
        const auto cpu = writerThreadSeconds (recorder) - cpuStart;
        // The stop's syncs (one a file as it closes) are not what this measures.
        disk->slow = false;
        const auto syncsDuringTake = disk->syncs.load();
        recorder.stop();

        juce::int64 dropped = 0;
        for (auto& lost : recorder.lostAudio)
            dropped += lost.blocks;
        state.counters["dropped_blocks"] = (double) dropped;
        state.counters["files_losing"] = (double) recorder.lostAudio.size();
        // Cores busy while the take ran (of the two it may use).
        state.counters["cores_busy"] = cpu / ((double) blocks * blockSize / sampleRate);
        if (slowSyncs)
            state.counters["syncs_during_take"] = (double) syncsDuringTake;
    }
}

void RealTime (benchmark::State& state, const FormatOption* option) { runRealTime (state, option, false); }
void SlowSync (benchmark::State& state, const FormatOption* option) { runRealTime (state, option, true); }

// Seconds of wall time to write the take through the recorder's threaded writers, retrying a
// refused block until its FIFO has room.
double threadedSeconds (const FormatOption& option, const BlockSource& source, juce::int64 blocks)
{
    TempFolder temp;
    AudioRecorder recorder;
    configure (recorder, option);
    addStreams (recorder, temp.folder);

    const float* pointers[2];
    const auto begin = std::chrono::steady_clock::now();
    for (juce::int64 k = 0; k < blocks; ++k)
        for (int s = 0; s < numStreams; ++s)
            while (! recorder.getTake().trackWriters[(size_t) s].writer->write (source.block (s, k, pointers), blockSize))
                std::this_thread::yield();
    recorder.stop(); // writes out what the FIFOs still hold and closes the files
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
}

// The same take with each format writer fed directly on this thread.
double directSeconds (const FormatOption& option, const BlockSource& source, juce::int64 blocks)
{
    TempFolder temp;
    auto format = option.make();
    const auto quality = juce::jmax (0, format->getQualityOptions().indexOf (option.quality));
    std::vector<std::unique_ptr<juce::AudioFormatWriter>> writers;
    for (int s = 0; s < numStreams; ++s)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.folder.getChildFile ("direct" + juce::String (s)));
        writers.emplace_back (format->createWriterFor (stream.get(), sampleRate, 2, option.bits, {}, quality));
        if (writers.back() != nullptr)
            stream.release();
    }

    const float* pointers[2];
    const auto begin = std::chrono::steady_clock::now();
    for (juce::int64 k = 0; k < blocks; ++k)
        for (int s = 0; s < numStreams; ++s)
            writers[(size_t) s]->writeFromFloatArrays (source.block (s, k, pointers), 2, blockSize);
    writers.clear();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
}

void Throughput (benchmark::State& state, const FormatOption* option)
{
    pinToTwoCores();
    const BlockSource source;
    const auto blocks = (juce::int64) (throughputSeconds * sampleRate / blockSize);
    const auto takeSeconds = (double) blocks * blockSize / sampleRate;

    for (auto _ : state)
    {
        const auto threaded = threadedSeconds (*option, source, blocks);
        const auto direct = directSeconds (*option, source, blocks);
        state.counters["take_x_realtime"] = takeSeconds / threaded;
        state.counters["direct_x_realtime"] = takeSeconds / direct;
        state.counters["ratio_vs_direct"] = direct / threaded;
        state.counters["stream_x_realtime"] = takeSeconds * numStreams / threaded;
    }
}

const int registered = []
{
    for (const auto& option : formatOptions)
    {
        benchmark::RegisterBenchmark ((juce::String ("RealTime/") + option.name).toRawUTF8(), RealTime, &option)
            ->Arg (numStreams)->Arg (2 * numStreams)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
        benchmark::RegisterBenchmark ((juce::String ("SlowSync/") + option.name).toRawUTF8(), SlowSync, &option)
            ->Arg (2 * numStreams)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
        benchmark::RegisterBenchmark ((juce::String ("Throughput/") + option.name).toRawUTF8(), Throughput, &option)
            ->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
    }
    return 0;
}();
} // namespace

// Files of every format written through the recorder and read back, and the MP3 encoder's settings.
#include <gtest/gtest.h>

#include "RecorderTestSupport.h"
#include "recorder/LAMEEncoderRealTimeAudioFormat.h"
#include "recorder/OggVorbisRecorderFormat.h"
#include "sampler/AudioFormatReaderFactory.h"


using namespace recordertest;

namespace
{
constexpr int blockSize = 256;
constexpr auto client = static_cast<eDevicesClients> (2);

struct FormatCase
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioFormat>()> make;
    int bits;
    int quality;
    int channels;
    // Lossless: read back within one step at the depth. Lossy: at least this signal-to-noise ratio.
    bool lossless;
    double minSnrDb;
};

const FormatCase formatCases[] = {
    { "WAV 8", [] { return std::make_unique<juce::WavAudioFormat>(); }, 8, 0, 4, true, 0 },
    { "WAV 16", [] { return std::make_unique<juce::WavAudioFormat>(); }, 16, 0, 4, true, 0 },
    { "WAV 24", [] { return std::make_unique<juce::WavAudioFormat>(); }, 24, 0, 4, true, 0 },
    { "WAV 32", [] { return std::make_unique<juce::WavAudioFormat>(); }, 32, 0, 4, true, 0 },
    { "AIFF 24", [] { return std::make_unique<juce::AiffAudioFormat>(); }, 24, 0, 4, true, 0 },
    { "FLAC 16", [] { return std::make_unique<juce::FlacAudioFormat>(); }, 16, 8, 4, true, 0 },
    { "FLAC 24", [] { return std::make_unique<juce::FlacAudioFormat>(); }, 24, 8, 4, true, 0 },
    { "Ogg Vorbis 500 kbps", [] { return std::make_unique<OggVorbisRecorderFormat>(); }, 16, 10, 4, false, 32 },
    { "MP3 256 Kb/s CBR", [] { return std::make_unique<LAMEEncoderRealTimeAudioFormat>(); }, 16, 22, 2, false, 50 },
    { "MP3 VBR quality 4", [] { return std::make_unique<LAMEEncoderRealTimeAudioFormat>(); }, 16, 4, 2, false, 32 },
    { "MP3 mono 256 Kb/s CBR", [] { return std::make_unique<LAMEEncoderRealTimeAudioFormat>(); }, 16, 22, 1, false, 40 },
};

// The lag (0 to maxLag) at which the file best matches the signal, and the ratio of signal to error there.
std::pair<int, double> alignedSnr (const juce::AudioBuffer<float>& file, juce::int64 length, int maxLag)
{
    int bestLag = 0;
    double bestError = std::numeric_limits<double>::max(), signal = 0.0;
    const auto compared = (int) length - 4096; // leave the codec's last frame out
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        if (lag + compared > file.getNumSamples())
            break;
        // The error only grows: a lag is given up once it cannot beat the best one.
        double error = 0.0, power = 0.0;
        for (int ch = 0; ch < file.getNumChannels() && error < bestError; ++ch)
            for (int i = 0; i < compared && error < bestError; i += 3)
            {
                const auto expected = (double) signalAt (ch, i);
                const auto e = (double) file.getSample (ch, lag + i) - expected;
                error += e * e;
                power += expected * expected;
            }
        if (error < bestError)
        {
            bestError = error;
            bestLag = lag;
            signal = power;
        }
    }
    return { bestLag, 10.0 * std::log10 (signal / juce::jmax (bestError, 1.0e-30)) };
}
} // namespace

TEST (RecorderFormats, EveryFormatReadsBackTheTakeAsWrittenUpToTheStop)
{
    // Below one FIFO's worth, so a writer thread that is slow to start loses nothing.
    constexpr int numBlocks = 100;
    constexpr juce::int64 length = numBlocks * blockSize;

    for (const auto& c : formatCases)
    {
        SCOPED_TRACE (c.name);
        pravel::test::TemporaryFolder take;
        AudioRecorder recorder;
        recorder.fileFormat = c.make();
        recorder.bitsPerSample = c.bits;
        recorder.qualityOptionIndex = c.quality;
        const auto file = take.get().getChildFile (juce::String ("stem") + recorder.fileFormat->getFileExtensions()[0]);

        ASSERT_TRUE (recorder.addTrackWriter (client, makeWriter (recorder, file, c.channels), c.channels, file.getFileName()));
        ASSERT_TRUE (recorder.start());

        juce::AudioBuffer<float> block (c.channels, blockSize);
        for (int n = 0; n < numBlocks; ++n)
        {
            fillSignal (block, (juce::int64) n * blockSize);
            recorder.writeTrackBlock (block, client);
        }
        recorder.stop();
        EXPECT_TRUE (recorder.lostAudio.empty());

        const auto back = readBack (file);
        ASSERT_EQ (back.samples.getNumChannels(), c.channels);
        EXPECT_EQ (back.sampleRate, rate);

        if (c.lossless)
        {
            ASSERT_EQ (back.samples.getNumSamples(), length);
            const auto step = std::ldexp (1.0f, 1 - c.bits);
            for (int ch = 0; ch < c.channels; ++ch)
            {
                int i = 0;
                while (i < length && std::abs (back.samples.getSample (ch, i) - signalAt (ch, i)) <= step)
                    ++i;
                ASSERT_EQ (i, length) << "channel " << ch << ", sample " << i << " reads "
                                      << back.samples.getSample (ch, juce::jmin (i, (int) length - 1)) << " for "
                                      << signalAt (ch, i);
            }
            continue;
        }

        // MP3 starts with the encoder's delay and ends on a whole frame; Vorbis is exact.
        const auto isMp3 = dynamic_cast<LAMEEncoderRealTimeAudioFormat*> (recorder.fileFormat.get()) != nullptr;
        const auto slack = isMp3 ? 576 + 529 + 1152 : 0; // delays and a last whole frame
        EXPECT_GE (back.samples.getNumSamples(), length);
        EXPECT_LE (back.samples.getNumSamples(), length + slack);

        const auto [lag, snr] = alignedSnr (back.samples, length, isMp3 ? 2400 : 0);
        EXPECT_GE (snr, c.minSnrDb);
        // The encoder's delay plus the decoder's own.
        EXPECT_EQ (lag, isMp3 ? 576 + 529 : 0);
    }
}

TEST (RecorderFormats, Mp3OptionsSetTheEncoder)
{
    struct Case
    {
        int index;
        int channels;
        int vbrMode, vbrQuality, quality, bitrate, mode;
    };
    const Case cases[] = {
        { 22, 2, vbr_off, -1, LAMEEncoderRealTimeAudioFormat::defaultCbrEncoderQuality, 256, STEREO },
        { 10, 1, vbr_off, -1, LAMEEncoderRealTimeAudioFormat::defaultCbrEncoderQuality, 32, MONO },
        // With variable bit rates LAME itself keeps the encoder quality at 0 below 5 and at most 7.
        { 4, 2, vbr_default, 4, 0, -1, STEREO },
        { 9, 1, vbr_default, 9, 7, -1, MONO },
        { 6, 2, vbr_default, 6, 6, -1, STEREO },
        { 0, 2, vbr_default, 0, 0, -1, STEREO },
        // Outside the list: as "VBR quality 4 (normal)".
        { 24, 2, vbr_default, 4, 0, -1, STEREO },
        { -1, 2, vbr_default, 4, 0, -1, STEREO },
    };

    LAMEEncoderRealTimeAudioFormat format;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "option " << c.index << ", " << c.channels << " channel(s)");
        juce::MemoryBlock data;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (data, false), 44100.0, (unsigned) c.channels, 16, {}, c.index));
        ASSERT_NE (writer, nullptr);
        auto* encoder = static_cast<LAMEEncoderRealTimeAudioFormat::Writer*> (writer.get())->getEncoder();
        ASSERT_NE (encoder, nullptr);

        EXPECT_EQ (lame_get_in_samplerate (encoder), 44100);
        EXPECT_EQ (lame_get_out_samplerate (encoder), 44100);
        EXPECT_EQ (lame_get_VBR (encoder), c.vbrMode);
        EXPECT_EQ (lame_get_quality (encoder), c.quality);
        EXPECT_EQ (lame_get_num_channels (encoder), c.channels);
        EXPECT_EQ (lame_get_mode (encoder), c.mode);
        if (c.bitrate > 0)
        {
            EXPECT_EQ (lame_get_brate (encoder), c.bitrate);
        }
        if (c.vbrQuality >= 0)
        {
            EXPECT_EQ (lame_get_VBR_q (encoder), c.vbrQuality);
            EXPECT_FLOAT_EQ (lame_get_VBR_quality (encoder), (float) c.vbrQuality);
        }
    }
}

TEST (RecorderFormats, Mp3RefusesWhatItCannotCarryAndAHighRateBecomesFortyEightKilohertz)
{
    LAMEEncoderRealTimeAudioFormat format;
    EXPECT_FALSE (format.canHandleFile (juce::File ("/tmp/a.mp3")));
    juce::MemoryInputStream in (nullptr, 0, false);
    EXPECT_EQ (format.createReaderFor (&in, false), nullptr);

    // Three channels would lose one silently, and nothing is written without a stream.
    juce::MemoryOutputStream out;
    EXPECT_EQ (format.createWriterFor (&out, 48000.0, 3, 16, {}, 22), nullptr);
    EXPECT_EQ (format.createWriterFor (nullptr, 48000.0, 2, 16, {}, 22), nullptr);

    AudioRecorder recorder;
    pravel::test::TemporaryFolder take;
    EXPECT_EQ (makeWriter (recorder, take.get().getChildFile ("three.mp3"), 3), nullptr);

    // 96 kHz goes to the encoder as it is; the file carries the take at 48 kHz.
    const auto file = take.get().getChildFile ("high.mp3");
    constexpr int numBlocks = 28, highBlock = 1024; // within one FIFO
    ASSERT_TRUE (recorder.addTrackWriter (client, makeWriter (recorder, file, 2, 96000.0), 2));
    ASSERT_TRUE (recorder.start());
    juce::AudioBuffer<float> block (2, highBlock);
    for (int n = 0; n < numBlocks; ++n)
    {
        fillSignal (block, (juce::int64) n * highBlock);
        recorder.writeTrackBlock (block, client);
    }
    recorder.stop();
    ASSERT_TRUE (recorder.lostAudio.empty());

    const auto back = readBack (file);
    EXPECT_EQ (back.sampleRate, 48000.0);
    const auto takeLength = numBlocks * highBlock / 2;
    EXPECT_GE (back.samples.getNumSamples(), takeLength);
    EXPECT_LE (back.samples.getNumSamples(), takeLength + 576 + 529 + 1152);
}

TEST (RecorderFormats, EveryFormatsFirstBlockIsTheAudioThatWasPlayedWhenATakeStartsMidSignal)
{
    // A take rarely starts in silence: here it starts where the signal is loud, so an encoder's first
    // frame, a first block written wrong or a buffer left unfilled would show in the file's first block.
    constexpr juce::int64 offset = 12037;
    constexpr int numBlocks = 40;
    ASSERT_GT (std::abs (signalAt (0, offset)), 0.2f);

    for (const auto& c : formatCases)
    {
        SCOPED_TRACE (c.name);
        pravel::test::TemporaryFolder take;
        AudioRecorder recorder;
        recorder.fileFormat = c.make();
        recorder.bitsPerSample = c.bits;
        recorder.qualityOptionIndex = c.quality;
        const auto file = take.get().getChildFile (juce::String ("stem") + recorder.fileFormat->getFileExtensions()[0]);
        ASSERT_TRUE (recorder.addTrackWriter (client, makeWriter (recorder, file, c.channels), c.channels, file.getFileName()));
        ASSERT_TRUE (recorder.start());
        juce::AudioBuffer<float> block (c.channels, blockSize);
        for (int n = 0; n < numBlocks; ++n)
        {
            fillSignal (block, offset + (juce::int64) n * blockSize);
            recorder.writeTrackBlock (block, client);
        }
        recorder.stop();

        const auto back = readBack (file).samples;
        // MP3 files start with the encoder's and the decoder's delays, then the first block.
        const auto isMp3 = dynamic_cast<LAMEEncoderRealTimeAudioFormat*> (recorder.fileFormat.get()) != nullptr;
        const auto lag = isMp3 ? 576 + 529 : 0;
        ASSERT_GE (back.getNumSamples(), lag + blockSize);
        double error = 0.0, power = 0.0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto played = signalAt (ch, offset + i);
                const auto written = back.getSample (ch, lag + i);
                if (c.lossless)
                {
                    ASSERT_NEAR (written, played, std::ldexp (1.0f, 1 - c.bits)) << "channel " << ch << ", sample " << i;
                }
                ASSERT_LT (std::abs (written), 0.99f) << "channel " << ch << ", sample " << i << ": nothing near full scale was played";
                error += (written - played) * (written - played);
                power += played * played;
            }
        if (! c.lossless)
        {
            EXPECT_GE (10.0 * std::log10 (power / juce::jmax (error, 1.0e-30)), 20.0) << "the first block's signal to noise";
        }
    }
}

// What a crash or a kill leaves of a take: its files as the writer threads have handed them to the
// file system, copied while the take records on. Each reads through the soundboard's reader to where
// it was cut, less what an encoder still held, and holds the signal up to there.
TEST (RecorderFormats, EveryFormatsFileCutWhileItRecordsReadsToWhereItWasCut)
{
    constexpr int numBlocks = 375; // two seconds
    constexpr juce::int64 length = numBlocks * blockSize;
    const auto numFiles = (int) std::size (formatCases);

    pravel::test::TemporaryFolder take;
    AudioRecorder recorder;
    juce::Array<juce::File> files;
    for (int i = 0; i < numFiles; ++i)
    {
        const auto& c = formatCases[i];
        recorder.fileFormat = c.make();
        recorder.bitsPerSample = c.bits;
        recorder.qualityOptionIndex = c.quality;
        files.add (take.get().getChildFile ("stem " + juce::String (i) + recorder.fileFormat->getFileExtensions()[0]));
        ASSERT_TRUE (recorder.addTrackWriter (static_cast<eDevicesClients> (i), makeWriter (recorder, files[i], c.channels), c.channels));
    }
    ASSERT_TRUE (recorder.start());

    const auto drained = [&]
    {
        return pravel::test::runMessageLoopUntil ([&]
        {
            for (auto& w : recorder.getTake().trackWriters)
                if (w.writer->getNumPending() > 0)
                    return false;
            return true;
        }, 10000);
    };
    juce::AudioBuffer<float> block (4, blockSize);
    for (int n = 0; n < numBlocks; ++n)
    {
        fillSignal (block, (juce::int64) n * blockSize);
        for (int i = 0; i < numFiles; ++i)
        {
            juce::AudioBuffer<float> channels (block.getArrayOfWritePointers(), formatCases[i].channels, blockSize);
            recorder.writeTrackBlock (channels, static_cast<eDevicesClients> (i));
        }
        if (n % 32 == 31)
        {
            ASSERT_TRUE (drained());
        }
    }
    ASSERT_TRUE (drained());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int i = 0; i < numFiles; ++i)
    {
        const auto& c = formatCases[i];
        SCOPED_TRACE (c.name);
        const auto isMp3 = juce::String (c.name).startsWith ("MP3");
        const auto isFlac = juce::String (c.name).startsWith ("FLAC");
        // What an encoder may still hold: a FLAC frame; Vorbis's blocks; MP3's frames and reservoir.
        const juce::int64 held = isFlac ? 4096 : isMp3 ? 5 * 1152 : ! c.lossless ? 4096 : 0;

        // The writer thread brings each file up to date within its pace.
        const auto cut = take.get().getChildFile ("cut " + files[i].getFileName());
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String why;
        pravel::test::runMessageLoopUntil ([&]
        {
            if (! files[i].copyFileTo (cut))
                return false;
            reader = FileAudioFormatReaderFactory (cut).make (formats, &why);
            return reader != nullptr && reader->lengthInSamples >= length - held;
        }, (int) (4 * RecorderFileWriter::keepMilliseconds));
        ASSERT_NE (reader, nullptr) << why;
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ (reader->sampleRate, rate);
        const auto decoderDelay = isMp3 ? 576 + 529 : 0;
        EXPECT_GE (reader->lengthInSamples, length - held);
        EXPECT_LE (reader->lengthInSamples, length + decoderDelay);

        juce::AudioBuffer<float> back (c.channels, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&back, 0, back.getNumSamples(), 0, true, true));
        if (c.lossless)
        {
            const auto step = std::ldexp (1.0f, 1 - c.bits);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int n = 0; n < back.getNumSamples(); ++n)
                    ASSERT_NEAR (back.getSample (ch, n), signalAt (ch, n), step) << "channel " << ch << ", sample " << n;
        }
        else
        {
            const auto [lag, snr] = alignedSnr (back, back.getNumSamples() - decoderDelay, isMp3 ? 2400 : 0);
            EXPECT_GE (snr, c.minSnrDb);
            EXPECT_EQ (lag, decoderDelay);
        }

        // An MP3's tag frame counts no frame whose bytes the encoder still held.
        if (isMp3)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (cut.loadFileAsData (bytes));
            const auto* b = static_cast<const juce::uint8*> (bytes.getData());
            size_t at = 0;
            while (at < 64 && std::memcmp (b + at, "Xing", 4) != 0 && std::memcmp (b + at, "Info", 4) != 0)
                ++at;
            ASSERT_LT (at, 64u) << "no tag frame";
            const auto counted = (juce::int64) juce::ByteOrder::bigEndianInt (b + at + 8) * 1152;
            EXPECT_LE (counted, reader->lengthInSamples);
            EXPECT_GE (counted, length - held);
        }

        // A FLAC's own header counts what it holds (a reader that trusts it finds no more and no less).
        if (isFlac)
        {
            std::unique_ptr<juce::AudioFormatReader> claim (juce::FlacAudioFormat().createReaderFor (cut.createInputStream().release(), true));
            ASSERT_NE (claim, nullptr);
            EXPECT_EQ (claim->lengthInSamples, reader->lengthInSamples);
        }
    }

    // The take goes on and ends complete.
    recorder.stop();
    EXPECT_TRUE (recorder.lostAudio.empty());
    for (int i = 0; i < numFiles; ++i)
        EXPECT_GE (readBack (files[i]).samples.getNumSamples(), length) << formatCases[i].name;
}

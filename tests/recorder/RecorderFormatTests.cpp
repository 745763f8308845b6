// Files of every format written through the recorder and read back, and the MP3 encoder's settings.
#include <gtest/gtest.h>

#include "RecorderTestSupport.h"
#include "recorder/LAMEEncoderRealTimeAudioFormat.h"
#include "recorder/OggVorbisRecorderFormat.h"
#include "sampler/AudioFormatReaderFactory.h"

#include <cstring>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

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

bool startsWith (const FormatCase& c, const char* prefix) { return juce::String (c.name).startsWith (prefix); }

// An MP3's tag frame (LAME's "Xing" or "Info" frame before the audio): the frames it counts, the
// whole frames that follow it, and whether its CRC-16 (polynomial 0x8005, reflected) over the
// frame's bytes before it holds; it follows the tag's 120 bytes and 34 of the encoder's. Nothing
// when the first frame is no tag.
struct Mp3Tag
{
    juce::int64 counted, framesAfter;
    bool crcHolds;
};

std::optional<Mp3Tag> mp3TagOf (const juce::MemoryBlock& bytes)
{
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();
    size_t at = 0;
    while (at + 4 <= juce::jmin (size, (size_t) 64) && std::memcmp (b + at, "Xing", 4) != 0 && std::memcmp (b + at, "Info", 4) != 0)
        ++at;
    const auto sums = at + 154;
    if (at >= 64 || sums + 2 > size || (size_t) juce::jmax (0, mpegFrameLength (b)) < sums + 2)
        return std::nullopt;

    juce::uint16 crc = 0;
    for (size_t i = 0; i < sums; ++i)
    {
        crc = (juce::uint16) (crc ^ b[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint16) ((crc & 1) != 0 ? (crc >> 1) ^ 0xa001 : crc >> 1);
    }

    Mp3Tag tag { (juce::int64) juce::ByteOrder::bigEndianInt (b + at + 8), 0, crc == juce::ByteOrder::bigEndianShort (b + sums) };
    for (auto pos = (size_t) mpegFrameLength (b); pos + 4 <= size;)
    {
        const auto length = (size_t) juce::jmax (0, mpegFrameLength (b + pos));
        if (length <= 4 || pos + length > size)
            break;
        ++tag.framesAfter;
        pos += length;
    }
    return tag;
}

// What a file's header claims it holds and what its bytes hold whole, in sample frames; nothing for
// a format whose header claims no length (Ogg Vorbis) or bytes that hold no header yet.
struct Claim
{
    juce::int64 claimed, held;
};

std::optional<Claim> claimOf (const FormatCase& c, const juce::MemoryBlock& bytes)
{
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = (juce::int64) bytes.getSize();
    if (startsWith (c, "WAV") || startsWith (c, "AIFF"))
    {
        const bool wav = startsWith (c, "WAV");
        juce::int64 frameBytes = 0, frames = 0;
        for (juce::int64 at = 12; at + 8 <= size;)
        {
            const auto length = (juce::int64) (wav ? juce::ByteOrder::littleEndianInt (b + at + 4) : juce::ByteOrder::bigEndianInt (b + at + 4));
            const auto* body = b + at + 8;
            if (wav && std::memcmp (b + at, "fmt ", 4) == 0)
                frameBytes = juce::ByteOrder::littleEndianShort (body + 12);
            else if (! wav && std::memcmp (b + at, "COMM", 4) == 0)
            {
                frameBytes = juce::ByteOrder::bigEndianShort (body) * juce::ByteOrder::bigEndianShort (body + 6) / 8;
                frames = juce::ByteOrder::bigEndianInt (body + 2);
            }
            else if (frameBytes > 0 && std::memcmp (b + at, wav ? "data" : "SSND", 4) == 0)
            {
                const auto sound = at + 8 + (wav ? 0 : 8 + (juce::int64) juce::ByteOrder::bigEndianInt (body));
                return Claim { wav ? length / frameBytes : frames, (size - sound) / frameBytes };
            }
            at += 8 + length + (length & 1);
        }
        return std::nullopt;
    }
    if (startsWith (c, "FLAC"))
    {
        if (size < 42)
            return std::nullopt;
        const auto claimed = ((juce::int64) (b[21] & 0x0f) << 32) | juce::ByteOrder::bigEndianInt (b + 22);
        // With its length unknown (0) the framework's reader decodes the stream to count it.
        juce::MemoryBlock unknown (bytes);
        static_cast<juce::uint8*> (unknown.getData())[21] &= 0xf0;
        std::memset (static_cast<juce::uint8*> (unknown.getData()) + 22, 0, 4);
        std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (new juce::MemoryInputStream (unknown, true), true));
        return Claim { claimed, reader != nullptr ? reader->lengthInSamples : 0 };
    }
    if (startsWith (c, "MP3"))
        if (const auto tag = mp3TagOf (bytes))
            return Claim { tag->counted * 1152, tag->framesAfter * 1152 };
    return std::nullopt;
}

// What an encoder may still hold of the audio it was given: a FLAC frame; Vorbis's blocks; MP3's
// frames and reservoir.
juce::int64 heldByEncoder (const FormatCase& c)
{
    return startsWith (c, "FLAC") ? 4096 : startsWith (c, "MP3") ? 5 * 1152 : ! c.lossless ? 4096 : 0;
}

// A disk that fills, holding one file whose bytes can be read while it is written. Once the disk's
// room is taken, a write that would grow the file writes what fits and fails, as a full disk's does;
// writes over bytes the file holds go on.
class FillingDisk
{
public:
    std::unique_ptr<juce::OutputStream> open() { return std::make_unique<File> (*this); }

    juce::MemoryBlock bytes() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return { data.getData(), size };
    }

    // From now on the file grows by `bytes` more at most.
    void fillAfter (size_t bytes)
    {
        const std::lock_guard<std::mutex> guard (lock);
        room = (juce::int64) (size + bytes);
    }

private:
    struct File final : juce::OutputStream
    {
        explicit File (FillingDisk& d) : disk (d) {}
        void flush() override {}
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 p) override
        {
            position = p;
            return true;
        }
        bool write (const void* bytes, size_t numBytes) override
        {
            const std::lock_guard<std::mutex> guard (disk.lock);
            const auto limit = juce::jmax (disk.room, (juce::int64) disk.size);
            const auto fits = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) numBytes, limit - position);
            disk.data.ensureSize ((size_t) position + fits);
            disk.data.copyFrom (bytes, (size_t) position, fits);
            position += (juce::int64) fits;
            disk.size = juce::jmax (disk.size, (size_t) position);
            return fits == numBytes;
        }
        FillingDisk& disk;
        juce::int64 position = 0;
    };

    mutable std::mutex lock;
    juce::MemoryBlock data;
    size_t size = 0;
    juce::int64 room = std::numeric_limits<juce::int64>::max();
};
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

        // The encoder's own final tag frame counts every frame after it, under its check sum.
        if (isMp3)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            const auto tag = mp3TagOf (bytes);
            ASSERT_TRUE (tag.has_value());
            EXPECT_EQ (tag->counted, tag->framesAfter);
            EXPECT_TRUE (tag->crcHolds);
        }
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
        const auto isMp3 = startsWith (c, "MP3");
        const auto isFlac = startsWith (c, "FLAC");
        const auto held = heldByEncoder (c);

        // The writer thread brings each file up to date within its pace.
        const auto cut = take.get().getChildFile ("cut " + files[i].getFileName());
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String why;
        pravel::test::runMessageLoopUntil ([&]
        {
            if (! files[i].copyFileTo (cut))
                return false;
            reader = FileAudioFormatReaderFactory (cut).make (formats, &why);
            juce::MemoryBlock bytes;
            const auto tag = isMp3 && cut.loadFileAsData (bytes) ? mp3TagOf (bytes) : std::nullopt;
            return reader != nullptr && reader->lengthInSamples >= length - held && (! isMp3 || (tag && tag->counted == tag->framesAfter));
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

        // An MP3's tag frame counts the frames written whole, none the encoder still held, and its
        // check sum holds for what it says.
        if (isMp3)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (cut.loadFileAsData (bytes));
            const auto tag = mp3TagOf (bytes);
            ASSERT_TRUE (tag.has_value()) << "no tag frame";
            EXPECT_EQ (tag->counted, tag->framesAfter);
            EXPECT_TRUE (tag->crcHolds);
            EXPECT_GE (tag->counted * 1152, length - held);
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

// A disk that fills while a take records, one file of each format on it: the disk refuses part of a
// buffer and then everything that would grow the file. The failure is told, and no header claims
// more than its file holds, while the take records on and after the close: each keeps the claim of
// the last pass before the disk filled, and the audio it claims is the signal without a gap.
TEST (RecorderFormats, EveryFormatsFileOnADiskThatFillsClaimsNoMoreThanItHolds)
{
    constexpr int numBlocks = 188; // a second
    constexpr juce::int64 beforeFull = numBlocks * blockSize;
    const auto numFiles = (int) std::size (formatCases);

    AudioRecorder recorder;
    std::vector<FillingDisk> disks ((size_t) numFiles);
    for (int i = 0; i < numFiles; ++i)
    {
        const auto& c = formatCases[i];
        recorder.fileFormat = c.make();
        recorder.bitsPerSample = c.bits;
        recorder.qualityOptionIndex = c.quality;
        ASSERT_TRUE (recorder.addTrackWriter (static_cast<eDevicesClients> (i), recorder.createWriter (disks[(size_t) i].open(), rate, c.channels),
                                              c.channels, c.name));
    }
    ASSERT_TRUE (recorder.start());

    juce::int64 fed = 0;
    const auto feed = [&] (int blocks)
    {
        juce::AudioBuffer<float> block (4, blockSize);
        for (int n = 0; n < blocks; ++n, fed += blockSize)
        {
            fillSignal (block, fed);
            for (int i = 0; i < numFiles; ++i)
            {
                juce::AudioBuffer<float> channels (block.getArrayOfWritePointers(), formatCases[i].channels, blockSize);
                recorder.writeTrackBlock (channels, static_cast<eDevicesClients> (i));
            }
            recorder.audioDeviceIOCallbackWithContext (nullptr, 0, nullptr, 0, blockSize, {});
            // No more than a FIFO holds before the writer threads have taken it.
            if (n % 32 == 31 || n == blocks - 1)
                ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&]
                {
                    for (auto& w : recorder.getTake().trackWriters)
                        if (w.writer->getNumPending() > 0)
                            return false;
                    return true;
                }, 10000));
        }
    };
    const auto expectHonest = [&] (const char* when)
    {
        for (int i = 0; i < numFiles; ++i)
            if (const auto claim = claimOf (formatCases[i], disks[(size_t) i].bytes()))
                EXPECT_LE (claim->claimed, claim->held) << formatCases[i].name << ", " << when;
    };

    // A second of audio, claimed by a pass; then each disk takes 1001 bytes more.
    feed (numBlocks);
    std::this_thread::sleep_for (std::chrono::milliseconds ((int) (2.5 * RecorderFileWriter::keepMilliseconds)));
    expectHonest ("before the disk filled");
    for (auto& disk : disks)
        disk.fillAfter (1001);

    // Another second, and passes after it.
    for (int round = 0; round < 6; ++round)
    {
        feed (numBlocks / 6);
        expectHonest ("while the disk filled");
    }
    for (int pass = 0; pass < 6; ++pass)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (RecorderFileWriter::keepMilliseconds / 2)));
        expectHonest ("after the disk filled");
    }
    recorder.stop();
    expectHonest ("after the close");

    std::map<juce::String, AudioRecorder::LostAudio> lost;
    for (const auto& l : recorder.lostAudio)
        lost[l.file] = l;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int i = 0; i < numFiles; ++i)
    {
        const auto& c = formatCases[i];
        SCOPED_TRACE (c.name);
        ASSERT_EQ (lost.count (c.name), 1u);
        EXPECT_EQ (lost[c.name].writeFailure, "the data could not be written");
        EXPECT_EQ (lost[c.name].blocks, 0);

        // The claim of the last pass before the disk filled stands; a reader finds that much.
        const auto bytes = disks[(size_t) i].bytes();
        juce::String why;
        std::unique_ptr<juce::AudioFormatReader> reader (MemoryAudioFormatReaderFactory (bytes.getData(), bytes.getSize()).make (formats, &why));
        ASSERT_NE (reader, nullptr) << why;
        EXPECT_GE (reader->lengthInSamples, beforeFull - heldByEncoder (c));
        EXPECT_LE (reader->lengthInSamples, fed);
        if (const auto claim = claimOf (c, bytes))
            EXPECT_GE (claim->claimed, beforeFull - heldByEncoder (c));
        if (startsWith (c, "MP3"))
        {
            const auto tag = mp3TagOf (bytes);
            ASSERT_TRUE (tag.has_value());
            EXPECT_TRUE (tag->crcHolds);
        }

        if (c.lossless)
        {
            juce::AudioBuffer<float> back (c.channels, (int) reader->lengthInSamples);
            ASSERT_TRUE (reader->read (&back, 0, back.getNumSamples(), 0, true, true));
            const auto step = std::ldexp (1.0f, 1 - c.bits);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int n = 0; n < back.getNumSamples(); ++n)
                    ASSERT_NEAR (back.getSample (ch, n), signalAt (ch, n), step) << "channel " << ch << ", sample " << n;
        }
    }
}

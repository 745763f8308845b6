#include "SamplerTestSupport.h"

#include "AllocationCounter.h"
#include "HostileSamples.h"

#include "BinaryData.h"
#include "recorder/LAMEEncoderRealTimeAudioFormat.h"
#include "sampler/AudioFormatReaderFactory.h"
#include "sampler/MPESamplerVoice.h"
#include "sampler/SampleFrames.h"
#include "sampler/SoundChunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <future>
#include <thread>

// Sample files from outside: random bytes under every name, the sounds the project ships, those
// sounds damaged and with tags, headers that claim more audio than the file holds, long pauses, files
// replaced under the same name, and files that cannot be read whole within bounds.
namespace
{
using samplertest::randomBytes;

struct SampleFileTest : ::testing::Test
{
    SampleFileTest() { formats.registerBasicFormats(); }

    // The whole source as the soundboard decodes it; null when it is refused.
    std::unique_ptr<Sample> decode (const AudioFormatReaderFactory& factory)
    {
        auto reader = factory.make (formats);
        if (reader == nullptr || reader->sampleRate <= 0.0)
            return nullptr;
        try
        {
            return std::make_unique<Sample> (*reader, (double) reader->lengthInSamples / reader->sampleRate);
        }
        catch (const std::runtime_error&)
        {
            return nullptr;
        }
    }

    std::unique_ptr<Sample> decode (const juce::MemoryBlock& bytes)
    {
        return decode (MemoryAudioFormatReaderFactory (bytes.getData(), bytes.getSize()));
    }

    // The file's reader, made on a thread of its own: one that has not come back after a minute (a
    // pipe read without end) ends the test program rather than holding the suite until its time-out.
    std::unique_ptr<juce::AudioFormatReader> makeWatched (const juce::File& file, juce::String* why = nullptr)
    {
        auto made = std::async (std::launch::async, [&] { return FileAudioFormatReaderFactory (file).make (formats, why); });
        if (made.wait_for (std::chrono::minutes (1)) != std::future_status::ready)
        {
            std::fprintf (stderr, "Reading %s never came back\n", file.getFullPathName().toRawUTF8());
            std::_Exit (1);
        }
        return made.get();
    }

    std::unique_ptr<Sample> decodeAsFile (const juce::MemoryBlock& bytes, const juce::String& name)
    {
        const auto file = folder.get().getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return decode (FileAudioFormatReaderFactory (file));
    }

    juce::AudioFormatManager formats;
    pravel::test::TemporaryFolder folder;
};

// Every MP3 the project ships (resources/sounds), by resource name.
std::vector<std::pair<juce::String, juce::MemoryBlock>> shippedSounds()
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> sounds;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryData::namedResourceList[i]);
        if (! name.endsWith ("_mp3"))
            continue;
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
        sounds.emplace_back (name, juce::MemoryBlock (data, (size_t) size));
    }
    return sounds;
}

float peakOf (const Sample& sample)
{
    float peak = 0.0f;
    for (int c = 0; c < sample.getBuffer().getNumChannels(); ++c)
        peak = juce::jmax (peak, sample.getBuffer().getMagnitude (c, 0, sample.getLength()));
    return peak;
}

// What a decoded sample holds: its frames and the four silent ones past the end, nothing more.
void expectHeldExactly (const Sample& sample)
{
    EXPECT_EQ (sample.getBuffer().getNumSamples(), sample.getLength() + 4);
}

// One second (or the frames given) of a stereo 441 Hz tone at 44.1 kHz as a FLAC file.
juce::MemoryBlock flacTone (int frames = 44100)
{
    juce::AudioBuffer<float> tone (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < tone.getNumSamples(); ++n)
            tone.setSample (c, n, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 441.0f * (float) n / 44100.0f));

    juce::MemoryBlock block;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    writer.reset();
    return block;
}

// The FLAC made `size` bytes long by a padding block after its stream information.
juce::MemoryBlock paddedTo (const juce::MemoryBlock& flac, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (flac.getData());
    constexpr size_t afterStreamInfo = 4 + 4 + 34;
    EXPECT_GE (size, flac.getSize() + 4);
    const auto padding = size - flac.getSize() - 4;
    juce::MemoryBlock padded (b, afterStreamInfo);
    const auto wasLast = (b[4] & 0x80) != 0;
    static_cast<juce::uint8*> (padded.getData())[4] &= 0x7f;
    const juce::uint8 header[] = { (juce::uint8) ((wasLast ? 0x80 : 0) | 1), (juce::uint8) (padding >> 16), (juce::uint8) (padding >> 8), (juce::uint8) padding };
    padded.append (header, sizeof (header));
    padded.append (juce::MemoryBlock (padding, true).getData(), padding);
    padded.append (b + afterStreamInfo, flac.getSize() - afterStreamInfo);
    return padded;
}

// A second of a stereo 441 Hz tone at 44.1 kHz, `pause` frames of silence, then `tail` frames of the
// tone, encoded in the format (an MP3 at its smallest frames for the silence, with its length tag).
juce::MemoryBlock toneAfterPause (juce::AudioFormat& format, int pause, int tail)
{
    juce::AudioBuffer<float> sound (2, 44100 + pause + tail);
    sound.clear();
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < sound.getNumSamples(); ++n)
            if (n < 44100 || n >= 44100 + pause)
                sound.setSample (c, n, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 441.0f * (float) n / 44100.0f));

    const auto option = juce::jmax (0, format.getQualityOptions().indexOf ("VBR quality 4 (normal)"));
    juce::MemoryBlock block;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, 2, 16, {}, option));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
    writer.reset();
    return block;
}

// The FLAC with its stream information's 36-bit frame count (which follows the rate, channels and
// bits) set to frames, and cut to keptBytes when given.
juce::MemoryBlock withClaimedFrames (juce::MemoryBlock flac, juce::uint64 frames, size_t keptBytes = 0)
{
    auto* b = static_cast<juce::uint8*> (flac.getData());
    EXPECT_EQ (std::memcmp (b, "fLaC", 4), 0);
    b[21] = (juce::uint8) ((b[21] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        b[22 + i] = (juce::uint8) (frames >> (8 * (3 - i)));
    if (keptBytes != 0)
        flac.setSize (keptBytes);
    return flac;
}

// The FLAC with its stream information's 20-bit sample rate set to rate.
juce::MemoryBlock withStreamRate (juce::MemoryBlock flac, juce::uint32 rate)
{
    auto* b = static_cast<juce::uint8*> (flac.getData());
    EXPECT_EQ (std::memcmp (b, "fLaC", 4), 0);
    b[18] = (juce::uint8) (rate >> 12);
    b[19] = (juce::uint8) (rate >> 4);
    b[20] = (juce::uint8) ((b[20] & 0x0f) | ((rate & 0x0f) << 4));
    return flac;
}

// The MP3 with the frame count of the length tag in its first frame ("Info" or "Xing") set to frames.
juce::MemoryBlock withTaggedFrames (juce::MemoryBlock mp3, juce::uint32 frames)
{
    auto* b = static_cast<juce::uint8*> (mp3.getData());
    for (size_t at = 4; at + 12 <= juce::jmin ((size_t) 200, mp3.getSize()); ++at)
    {
        if ((std::memcmp (b + at, "Info", 4) == 0 || std::memcmp (b + at, "Xing", 4) == 0) && (b[at + 7] & 1) != 0)
        {
            for (int i = 0; i < 4; ++i)
                b[at + 8 + (size_t) i] = (juce::uint8) (frames >> (8 * (3 - i)));
            return mp3;
        }
    }
    ADD_FAILURE() << "no length tag with a frame count";
    return mp3;
}

// A PCM WAV file's 44-byte header for the given frames.
juce::MemoryBlock wavHeader (int channels, int bits, juce::uint32 frames)
{
    const auto frameBytes = channels * bits / 8;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + frames * (juce::uint32) frameBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (44100);
    out.writeInt (44100 * frameBytes);
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) (frames * (juce::uint32) frameBytes));
    return out.getMemoryBlock();
}
// The file with the length field of the first chunk header (or container header) that starts with
// `id` set to `length`.
hostile::FileLayout withLength (hostile::FileLayout file, const char* id, juce::uint32 length, bool bigEndian)
{
    for (auto& piece : file.pieces)
    {
        auto* bytes = static_cast<juce::uint8*> (piece.second.getData());
        if (piece.second.getSize() >= 8 && std::memcmp (bytes, id, 4) == 0)
        {
            for (int i = 0; i < 4; ++i)
                bytes[4 + i] = (juce::uint8) (length >> (8 * (bigEndian ? 3 - i : i)));
            return file;
        }
    }
    ADD_FAILURE() << "no chunk " << id;
    return file;
}

// An 80-bit float's 10 bytes: its sign and exponent, then its 64-bit mantissa.
std::vector<juce::uint8> extended (int signAndExponent, juce::uint64 mantissa)
{
    std::vector<juce::uint8> bytes { (juce::uint8) (signAndExponent >> 8), (juce::uint8) signAndExponent };
    for (int i = 7; i >= 0; --i)
        bytes.push_back ((juce::uint8) (mantissa >> (8 * i)));
    return bytes;
}

std::vector<juce::uint8> extendedOf (long double value)
{
    int exponent = 0;
    const auto fraction = std::frexp (std::fabs (value), &exponent); // from 0.5 to below 1
    return extended ((value < 0 ? 0x8000 : 0) | (exponent - 1 + 16383), (juce::uint64) std::ldexp (fraction, 64));
}
} // namespace

TEST_F (SampleFileTest, RandomBytesOfAnySizeAreRefusedUnderEveryName)
{
    const size_t sizes[] = { 0, 1, 3, 4, 10, 100, 417, 1000, 1152, 4096, 10000, 65536, 100003, 200000, 1 << 20 };
    const char* names[] = { "noise.mp3", "noise.wav", "noise.flac", "noise.ogg", "noise.aif" };
    int accepted = 0, tried = 0;
    for (const auto size : sizes)
    {
        for (juce::int64 seed = 1; seed <= 6; ++seed)
        {
            const auto bytes = randomBytes (size, seed * 7919 + (juce::int64) size);
            for (const auto* name : names)
            {
                ++tried;
                if (decodeAsFile (bytes, name) != nullptr)
                {
                    ++accepted;
                    ADD_FAILURE() << size << " random bytes (seed " << seed << ") accepted as " << name;
                }
            }
            ++tried;
            if (decode (bytes) != nullptr)
            {
                ++accepted;
                ADD_FAILURE() << size << " random bytes (seed " << seed << ") accepted from memory";
            }
        }
    }
    EXPECT_EQ (accepted, 0) << "of " << tried;
}

TEST_F (SampleFileTest, EveryShippedSoundDecodesTheSameFromMemoryAndFromItsFile)
{
    const auto sounds = shippedSounds();
    ASSERT_EQ (sounds.size(), 20u);
    for (const auto& [name, bytes] : sounds)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (mpegAudioIn (bytes.getData(), bytes.getSize()).has_value());
        const auto fromMemory = decode (bytes);
        const auto fromFile = decodeAsFile (bytes, name.replace ("_mp3", ".mp3"));
        ASSERT_NE (fromMemory, nullptr);
        ASSERT_NE (fromFile, nullptr);
        EXPECT_GT (fromMemory->getLength(), 1000);
        EXPECT_EQ (fromFile->getLength(), fromMemory->getLength());
        EXPECT_LT (peakOf (*fromMemory), 2.0f);
        expectHeldExactly (*fromMemory);
    }
}

TEST_F (SampleFileTest, ASoundWithALargeTrailingTagPlaysAsWithoutIt)
{
    const auto sounds = shippedSounds();
    ASSERT_GE (sounds.size(), 3u);

    // An APE tag holding a picture (random bytes stand for it), and the old 128-byte tag.
    const auto apeTag = [] (size_t size)
    {
        juce::MemoryOutputStream out;
        out.write ("APETAGEX", 8);
        out.writeInt (2000);
        out.writeInt ((int) size);
        const auto picture = randomBytes (size, 11);
        out.write (picture.getData(), picture.getSize());
        return out.getMemoryBlock();
    };
    juce::MemoryBlock id3v1 (128, true);
    std::memcpy (id3v1.getData(), "TAG", 3);

    for (size_t i = 0; i < 3; ++i)
    {
        const auto& [name, plain] = sounds[i];
        const auto expected = decode (plain);
        ASSERT_NE (expected, nullptr) << name;
        for (const size_t tagSize : { (size_t) 4096, (size_t) 300000, (size_t) 2000000 })
        {
            SCOPED_TRACE (name + " with a tag of " + juce::String ((juce::int64) tagSize) + " bytes");
            auto tagged = plain;
            tagged.append (apeTag (tagSize).getData(), tagSize + 16);
            tagged.append (id3v1.getData(), id3v1.getSize());
            for (const auto& sample : { decode (tagged), decodeAsFile (tagged, "tagged.mp3") })
            {
                ASSERT_NE (sample, nullptr);
                EXPECT_EQ (sample->getLength(), expected->getLength());
                EXPECT_EQ (peakOf (*sample), peakOf (*expected));
            }
        }
    }
}

TEST_F (SampleFileTest, DamagedShippedSoundsAreReadUpToWhatTheyHoldOrRefused)
{
    const auto sounds = shippedSounds();
    juce::Random random (2026);
    int read = 0, refused = 0;
    for (const auto& [name, plain] : sounds)
    {
        const auto whole = decode (plain);
        ASSERT_NE (whole, nullptr) << name;

        for (int kind = 0; kind < 4; ++kind)
        {
            auto damaged = plain;
            auto* b = static_cast<juce::uint8*> (damaged.getData());
            juce::String what;
            if (kind == 0) // cut short
            {
                const auto keep = (size_t) random.nextInt ((int) plain.getSize());
                damaged.setSize (keep);
                what = "cut to " + juce::String ((juce::int64) keep);
            }
            else // bytes flipped, in the front, anywhere, or many
            {
                const int flips = kind == 3 ? 200 : 8;
                const int span = kind == 1 ? juce::jmin (4096, (int) plain.getSize()) : (int) plain.getSize();
                for (int f = 0; f < flips; ++f)
                    b[random.nextInt (span)] ^= (juce::uint8) (1 + random.nextInt (255));
                what = juce::String (flips) + " bytes changed";
            }

            SCOPED_TRACE (name + ", " + what);
            const auto sample = decode (damaged);
            if (sample == nullptr)
            {
                ++refused;
                continue;
            }
            ++read;
            EXPECT_LE (sample->getLength(), whole->getLength() + 1152);
            expectHeldExactly (*sample);
        }
    }
    // Most damage leaves sound to play.
    EXPECT_GT (read, refused);
}

// Every frame the file holds and no more: a header may claim more than there is, and a pause of any
// length before the end is sound (silence costs a FLAC almost no bytes, so it ends near the end of
// the stream as padding does).
TEST_F (SampleFileTest, AFileIsReadUpToWhatItHoldsWhateverItsHeaderClaimsAndHoweverLongItsPauses)
{
    const auto tone = flacTone();
    const auto honest = decode (tone);
    ASSERT_NE (honest, nullptr);
    ASSERT_EQ (honest->getLength(), 44100);

    const auto applause = juce::MemoryBlock (BinaryData::applause_mp3, (size_t) BinaryData::applause_mp3Size);
    const auto applauseHeld = decode (applause);
    ASSERT_NE (applauseHeld, nullptr);

    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    LAMEEncoderRealTimeAudioFormat mp3;
    const auto honestMp3 = toneAfterPause (mp3, 0, 0);
    const auto honestMp3Frames = (int) std::unique_ptr<juce::AudioFormatReader> (
                                     juce::MP3AudioFormat().createReaderFor (new juce::MemoryInputStream (honestMp3, false), true))
                                     ->lengthInSamples;

    const struct
    {
        juce::String what;
        juce::MemoryBlock bytes;
        juce::String fileName;
        int heldAtLeast, heldAtMost;
        int heardFrom = -1; // where a tone ends the sound, when one does
    } rows[] = {
        { "a FLAC claiming 1e8 frames", withClaimedFrames (tone, 100000000u), "lying.flac", 44100, 44100 },
        { "a FLAC claiming 1e9 frames", withClaimedFrames (tone, 1000000000u), "lying.flac", 44100, 44100 },
        { "a FLAC claiming the most 36 bits can say", withClaimedFrames (tone, 0xfffffffffull), "lying.flac", 44100, 44100 },
        { "a FLAC claiming 1e9 frames, cut in half", withClaimedFrames (tone, 1000000000u, tone.getSize() / 2), "lying.flac", 20000, 44100 },
        // The framework's reader serves no frame past the claim: the rest would be silence.
        { "a FLAC claiming 22,050 of its 44,100 frames", withClaimedFrames (tone, 22050u), "short.flac", 22050, 22050 },
        // Its length tag's frame is a tag, not sound: what the tag counts (the framework's reader's
        // length) is what it holds.
        { "an honest MP3 with its length tag", honestMp3, "honest.mp3", honestMp3Frames, honestMp3Frames },
        // Its length tag counts frames of 1,152 samples: 2.5e12 samples.
        { "an MP3 whose length tag claims 2^31 - 1 frames", withTaggedFrames (applause, 0x7fffffff), "lying.mp3",
          applauseHeld->getLength(), applauseHeld->getLength() },
        { "a FLAC of a second's tone, 88,200 silent frames and 4,410 frames of tone", toneAfterPause (flac, 88200, 4410), "pause.flac",
          136710, 136710, 132300 },
    };
    std::vector<std::remove_const_t<std::remove_reference_t<decltype (rows[0])>>> all (std::begin (rows), std::end (rows));
    // Pauses of 2 s and 10 s before a tail of 0.1 s or 1 s; an MP3 holds its encoder's delay and
    // padding too.
    for (const auto pause : { 88200, 441000 })
    {
        for (const auto tail : { 4410, 44100 })
        {
            const auto frames = 44100 + pause + tail;
            const auto what = juce::String (pause / 44100) + " s of pause, " + juce::String (tail / 44100.0) + " s of tone after it, as ";
            all.push_back ({ what + "FLAC", toneAfterPause (flac, pause, tail), "pause.flac", frames, frames, 44100 + pause });
            all.push_back ({ what + "Ogg Vorbis", toneAfterPause (ogg, pause, tail), "pause.ogg", frames, frames, 44100 + pause });
            all.push_back ({ what + "MP3", toneAfterPause (mp3, pause, tail), "pause.mp3", frames, frames + 3 * 1152, 44100 + pause });
        }
    }

    for (const auto& row : all)
    {
        SCOPED_TRACE (row.what);
        const auto file = folder.get().getChildFile (row.fileName);
        file.replaceWithData (row.bytes.getData(), row.bytes.getSize());
        const MemoryAudioFormatReaderFactory inMemory (row.bytes.getData(), row.bytes.getSize());
        const FileAudioFormatReaderFactory inFile (file);

        for (const AudioFormatReaderFactory* factory : { (const AudioFormatReaderFactory*) &inMemory, (const AudioFormatReaderFactory*) &inFile })
        {
            const auto sample = decode (*factory);
            ASSERT_NE (sample, nullptr);
            EXPECT_GE (sample->getLength(), row.heldAtLeast);
            EXPECT_LE (sample->getLength(), row.heldAtMost);
            expectHeldExactly (*sample);
            if (row.heardFrom >= 0 && row.heardFrom < sample->getLength())
            {
                EXPECT_GT (sample->getBuffer().getMagnitude (0, row.heardFrom, sample->getLength() - row.heardFrom), 0.3f);
            }

            // The slot's length and its waveform are sized from the reader: it reports what the file holds.
            const auto reader = factory->make (formats);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->lengthInSamples, sample->getLength());

            juce::AudioThumbnailCache cache (1);
            juce::AudioThumbnail thumbnail (4, formats, cache);
            thumbnail.setReader (factory->make (formats).release(), 1);
            EXPECT_EQ (thumbnail.getTotalLength(), sample->getDurationSeconds());
        }
    }
}

// A file replaced by one of the same size and time of change is read as what it now holds, by the
// factory that read the old one and by its clones.
TEST_F (SampleFileTest, AFileReplacedUnderItsNameIsReadAgainThoughItsSizeAndTimeAreTheSame)
{
    const auto wholeSecond = flacTone (44100);
    const auto halfSecond = paddedTo (flacTone (22050), wholeSecond.getSize());
    ASSERT_EQ (halfSecond.getSize(), wholeSecond.getSize());
    ASSERT_NE (decode (halfSecond), nullptr);
    ASSERT_EQ (decode (halfSecond)->getLength(), 22050);

    const auto file = folder.get().getChildFile ("replaced.flac");
    const auto timesOf = [] (const juce::File& f)
    {
        struct stat info {};
        EXPECT_EQ (::stat (f.getFullPathName().toRawUTF8(), &info), 0);
        return std::array<timespec, 2> { info.st_atim, info.st_mtim };
    };
    const struct
    {
        const char* what;
        std::function<void (const std::array<timespec, 2>&)> replace;
    } rows[] = {
        { "moved over by another file of the same time (made within the file system's time step)",
          [&] (const std::array<timespec, 2>& times)
          {
              const auto other = folder.get().getChildFile ("other.flac");
              ASSERT_TRUE (other.replaceWithData (wholeSecond.getData(), wholeSecond.getSize()));
              ASSERT_EQ (::utimensat (AT_FDCWD, other.getFullPathName().toRawUTF8(), times.data(), 0), 0);
              ASSERT_EQ (::rename (other.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
          } },
        { "written over in place with its time kept, as cp -p does",
          [&] (const std::array<timespec, 2>& times)
          {
              // A later copy: the change is a clock tick or more after the file was made.
              std::this_thread::sleep_for (std::chrono::milliseconds (20));
              const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC);
              ASSERT_GE (fd, 0);
              EXPECT_EQ (::write (fd, wholeSecond.getData(), wholeSecond.getSize()), (ssize_t) wholeSecond.getSize());
              ::close (fd);
              ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times.data(), 0), 0);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (file.replaceWithData (halfSecond.getData(), halfSecond.getSize()));
        const FileAudioFormatReaderFactory factory (file);
        const auto clone = factory.clone();
        ASSERT_EQ (factory.make (formats)->lengthInSamples, 22050);

        const auto times = timesOf (file);
        row.replace (times);
        ASSERT_EQ (file.getSize(), (juce::int64) halfSecond.getSize());
        ASSERT_EQ (timesOf (file)[1].tv_nsec, times[1].tv_nsec);

        for (const auto* reading : { (const AudioFormatReaderFactory*) &factory, (const AudioFormatReaderFactory*) clone.get() })
        {
            EXPECT_EQ (reading->make (formats)->lengthInSamples, 44100);
            const auto sample = decode (*reading);
            ASSERT_NE (sample, nullptr);
            EXPECT_EQ (sample->getLength(), 44100);
        }
    }
}

TEST_F (SampleFileTest, FilesThatCannotBeReadWithinBoundsAreRefusedUnread)
{
    const auto applause = juce::MemoryBlock (BinaryData::applause_mp3, (size_t) BinaryData::applause_mp3Size);
    const auto pipe = [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); };
    // Written as far as the bytes go, then extended to the size without taking the disk.
    const auto sparse = [] (juce::MemoryBlock head, juce::int64 size)
    {
        return [head, size] (const juce::File& f)
        {
            ASSERT_TRUE (f.replaceWithData (head.getData(), head.getSize()));
            ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), (off_t) size), 0);
        };
    };

    const struct
    {
        const char* fileName;
        std::function<void (const juce::File&)> create;
    } rows[] = {
        // A pipe with no writer would hold its reader for ever.
        { "pipe.mp3", pipe },
        { "pipe.wav", pipe },
        // A sound followed by silence, one byte past the bound of what is read whole.
        { "huge.mp3", sparse (applause, maxSampleFileBytes + 1) },
        // Frames wider than the framework's reader reads at a time, which it never gets through.
        { "wide.wav", sparse (wavHeader (3000, 16, 10), 44 + 3000 * 2 * 10) },
        // A byte a frame, one frame more than a sample's source may hold.
        { "long.wav", sparse (wavHeader (1, 8, (juce::uint32) maxSourceValues + 1), 44 + maxSourceValues + 1) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fileName);
        const auto file = folder.get().getChildFile (row.fileName);
        row.create (file);
        EXPECT_EQ (makeWatched (file), nullptr);
    }
}

// The chunks of a WAV or AIFF file beside its sound (XML, cue points, markers, instrument settings)
// are never read: each row opens with only the memory its sound needs (its reader within a minute,
// with 256 MB of address space to spare), and holds its sound exactly, from the file and from memory.
// So do the sizes the framework's readers do not copy but whose containers they do (12 bits in 16,
// 20 in 24), sound placed where only its sizes tell (an RF64's data length, an AIFF's offset), a
// plain AIFF's samples whatever its common chunk carries after its fields (only an AIFC has a
// compression type there), and a file whose container's length is not known or was never written (0
// or 4, or one that ends inside its chunks or between them before its sound, which a writer that
// stopped early leaves).
TEST_F (SampleFileTest, AWavOrAiffIsReadForItsSoundWhateverMetadataItCarries)
{
    using namespace hostile;
    constexpr int frames = 4800;
    constexpr juce::int64 twoGiB = 2000ll << 20;
    const auto list = std::vector<ExtraChunk> { { "LIST", textBlock ("INFOISFTsome recorder") } };
    // An RF64 file whose ds64 chunk gives its container's length as 0.
    auto rf64Unwritten = wavWith (frames, {}, true);
    std::memset (static_cast<juce::uint8*> (rf64Unwritten.pieces[0].second.getData()) + 20, 0, 8);
    // One whose container's length ends between its format chunk and its data chunk: 4 + 36 + 24.
    auto rf64BeforeData = rf64Unwritten;
    static_cast<juce::uint8*> (rf64BeforeData.pieces[0].second.getData())[20] = 64;
    const auto bits12 = formatWith ([] (SoundFormat& f) { f.bits = 12; });
    const auto stereo20 = formatWith ([] (SoundFormat& f) { f.bits = 20; f.channels = 2; });
    const auto trailed = [] (int bits, const char* tail)
    {
        return aiffWith (frames, {}, false, formatWith ([=] (SoundFormat& f) { f.bits = bits; f.commonTail = juce::MemoryBlock (tail, 4); }));
    };
    const struct
    {
        const char* what;
        FileLayout file;
        const char* fileName;
    } rows[] = {
        { "a WAV whose iXML holds 40,000 nested elements", wavWith (frames, { { "iXML", textBlock (nested ("BWFXML", 40000)) } }), "ixml.wav" },
        { "a WAV whose axml holds 40,000 nested elements", wavWith (frames, { { "axml", textBlock (nested ("ebuCoreMain", 40000)) } }), "axml.wav" },
        { "a WAV whose cue chunk declares 8,000,000 points (192 MB, on disk a hole)", wavWith (frames, { cuePoints (8000000) }), "cue.wav" },
        { "a WAV whose iXML is 2,000 MiB of zeros (a hole)", wavWith (frames, { { "iXML", {}, twoGiB } }), "zeros.wav" },
        { "an RF64 WAV with a broadcast chunk, an instrument chunk and a LIST", wavWith (frames, { { "bext", juce::MemoryBlock (602, true) },
                                                                                                  { "inst", juce::MemoryBlock (7, true) },
                                                                                                  { "LIST", textBlock ("INFOINAM") } }, true),
          "rf64.wav" },
        // Its data chunk's own length is 0xffffffff: read to the file's end, the LIST is 4,004 frames more.
        { "an RF64 WAV with a LIST of 8,000 bytes after its sound",
          wavWith (frames, {}, true, formatWith ([] (SoundFormat& f) { f.after = { { "LIST", juce::MemoryBlock (8000, true) } }; })), "trailed.wav" },
        { "an AIFF whose instrument chunk claims 2,000 MiB (a hole)", aiffWith (frames, { { "INST", {}, twoGiB } }), "inst.aif" },
        { "an AIFC with 65,535 markers and a comment", aiffWith (frames, { manyMarkers(), { "COMT", textBlock ("notes") } }, true), "marks.aif" },
        { "an AIFF whose sound starts 4 bytes of 0x7f after its offset",
          aiffWith (frames, {}, false, formatWith ([] (SoundFormat& f) { f.soundOffset = 4; })), "offset.aif" },
        // The framework's reader takes the frame as 1 byte and copies nothing.
        { "a 12-bit WAV in 2-byte blocks", wavWith (frames, {}, false, bits12), "12.wav" },
        // Frames of 5 bytes to the framework's reader: 5,760 of them, copied as nothing.
        { "a 20-bit stereo WAV in 6-byte blocks", wavWith (frames, {}, false, stereo20), "20.wav" },
        { "a 12-bit AIFF", aiffWith (frames, {}, false, bits12), "12.aif" },
        { "a 20-bit stereo AIFF", aiffWith (frames, {}, false, stereo20), "20.aif" },
        // The framework's reader takes those bytes for a compression type: floats, little-endian, none.
        { "a 32-bit AIFF whose common chunk carries 4 more bytes spelling fl32", trailed (32, "fl32"), "fl32.aif" },
        { "a 24-bit AIFF whose common chunk carries 4 more bytes spelling sowt", trailed (24, "sowt"), "sowt.aif" },
        { "an AIFF whose common chunk carries 4 more zero bytes", trailed (16, "\0\0\0\0"), "zeros.aif" },
        { "an AIFF whose container's length is 0xffffffff", withLength (aiffWith (frames, {}), "FORM", 0xffffffff, true), "unknown.aif" },
        { "an AIFC whose container's length is 2^31, negative as a signed number",
          withLength (aiffWith (frames, {}, true), "FORM", 0x80000000, true), "negative.aif" },
        { "a WAV whose RIFF length is 0", withLength (wavWith (frames, {}), "RIFF", 0, false), "riff0.wav" },
        { "a WAV whose RIFF length is 4", withLength (wavWith (frames, {}), "RIFF", 4, false), "riff4.wav" },
        // 4 + 24 for the format chunk, then 8 of the LIST's 29 bytes.
        { "a WAV whose RIFF length ends inside its LIST chunk, before its sound", withLength (wavWith (frames, list), "RIFF", 36, false),
          "riffshort.wav" },
        { "an RF64 WAV whose ds64 chunk gives its RIFF length as 0", rf64Unwritten, "rf64zero.wav" },
        { "an AIFF whose container's length is 0", withLength (aiffWith (frames, {}), "FORM", 0, true), "form0.aif" },
        { "an AIFC whose container's length is 4", withLength (aiffWith (frames, {}, true), "FORM", 4, true), "form4.aif" },
        // 4 + 26 for the common chunk, then 8 of the comment's bytes.
        { "an AIFF whose container's length ends inside its comment chunk, before its sound",
          withLength (aiffWith (frames, { { "COMT", textBlock ("notes on the take") } }), "FORM", 38, true), "formshort.aif" },
        // 4 + 24 for the format chunk and 30 for the LIST.
        { "a WAV whose RIFF length ends between its LIST chunk and its data chunk", withLength (wavWith (frames, list), "RIFF", 58, false),
          "riffbetween.wav" },
        { "an RF64 WAV whose ds64 chunk gives its RIFF length as ending between its format and data chunks", rf64BeforeData,
          "rf64between.wav" },
        // 4 + 26 for the common chunk and 26 for the comment.
        { "an AIFF whose container's length ends between its comment chunk and its sound chunk",
          withLength (aiffWith (frames, { { "COMT", textBlock ("notes on the take") } }), "FORM", 56, true), "formbetween.aif" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto file = folder.get().getChildFile (row.fileName);
        ASSERT_TRUE (row.file.writeTo (file));
        const auto inMemory = row.file.size < (64 << 20) ? std::optional<juce::MemoryBlock> (row.file.bytes()) : std::nullopt;

        // The sanitizers' allocator ends the process when the address space runs out.
        std::optional<samplertest::AddressSpaceLeft> limit;
        if (pravel::test::ScopedAllocationCounter::isAvailable())
            limit.emplace (256 << 20);

        std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;
        readers.push_back (makeWatched (file));
        if (inMemory)
            readers.push_back (MemoryAudioFormatReaderFactory (inMemory->getData(), inMemory->getSize()).make (formats));
        for (auto& reader : readers)
        {
            // Each row is seen whatever the rows before it hold.
            EXPECT_NE (reader, nullptr);
            if (reader == nullptr)
                continue;
            EXPECT_EQ (reader->lengthInSamples, frames);
            EXPECT_EQ (reader->sampleRate, 48000.0);
            const Sample sample (*reader, (double) (frames + 1) / 48000.0);
            EXPECT_EQ (sample.getLength(), frames);
            if (sample.getLength() < frames)
                continue;
            for (int c = 0; c < sample.getBuffer().getNumChannels(); ++c)
                for (const int n : { 0, 1, 999, 1000, 4799 })
                    EXPECT_EQ (sample.getBuffer().getSample (c, n), rampValue (n, c)) << "channel " << c << ", frame " << n;
        }
    }
}

// The framework's reader copies nothing for a sample size it has no case for (here a 12-bit WAV
// straight to the framework, which takes its frames as one byte each): the sample holds silence
// there, never what its memory held before.
TEST_F (SampleFileTest, ASampleHoldsSilenceWhereItsReaderWritesNothing)
{
    const auto bytes = hostile::wavWith (4800, {}, false, hostile::formatWith ([] (hostile::SoundFormat& f) { f.bits = 12; })).bytes();
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 9600);

    // Memory of the sample's size filled and given back, as a long run leaves it.
    juce::MemoryBlock (9604 * sizeof (float) + 64).fillWith (0x41);
    const Sample sample (*reader, 1.0);
    ASSERT_EQ (sample.getLength(), 9600);
    EXPECT_EQ (sample.getBuffer().getMagnitude (0, 0, sample.getLength()), 0.0f);
}

// A WAV or AIFF file whose sound the framework's readers would not read as it is, or would read for
// ever, is refused with the reason, by the factory and by a pad's check: frames wider than the
// 5,760 bytes the readers take a turn (read as none a turn), sample sizes they copy as nothing,
// floating point of a size they do not read, encodings they do not read, no sound data, a frame
// count they take as negative, a header that counts no sound while sound follows (a recording never
// finished), and a sound not among a file's first chunks (read no further: its sound as its 65,537th
// chunk, after the format and 65,535 empty ones). So are other bytes under a WAV or AIFF name, a file
// cut inside the first bytes of one, an empty file, a FLAC of no sample rate, and, whatever the
// format, a file its reader would open with no channel.
TEST_F (SampleFileTest, AWavOrAiffTheReadersCannotReadIsRefusedWithTheReason)
{
    using namespace hostile;
    const auto wav = [] (int frames, const SoundFormat& f) { return wavWith (frames, {}, false, f); };
    const auto aiff = [] (int frames, const SoundFormat& f) { return aiffWith (frames, {}, false, f); };
    const auto aifc = [&] (const char* compression, int bits)
    {
        return aiff (100, formatWith ([=] (SoundFormat& f) { f.compression = compression; f.bits = bits; }));
    };
    const auto sizes = [] (int bits) { return "Its samples are " + juce::String (bits) + " bits: samples of 8 to 32 bits are read."; };
    const auto floats = [] (int bits)
    {
        return "Its samples are said to be floating point but are " + juce::String (bits) + " bits: only 32-bit floating-point samples are read.";
    };
    const juce::String float64 = "It holds 64-bit floating-point samples, which are not read.";
    // The file with the first piece that starts with `id` starting with `other` instead.
    const auto renamed = [] (FileLayout file, const char* id, const char* other)
    {
        for (auto& piece : file.pieces)
        {
            if (piece.second.getSize() >= 4 && std::memcmp (piece.second.getData(), id, 4) == 0)
            {
                std::memcpy (piece.second.getData(), other, 4);
                break;
            }
        }
        return file;
    };
    // The file up to where its sound data's chunk would start.
    const auto cutBeforeSound = [] (FileLayout file)
    {
        file.pieces.resize (3); // its header, its format chunk's header and body
        file.size = file.pieces.back().first + (juce::int64) file.pieces.back().second.getSize();
        return file;
    };
    // An extensible WAV whose subformat GUID is not a format tag's: its last byte changed.
    auto ownSubformat = wav (100, formatWith ([] (SoundFormat& f) { f.tag = 0xfffe; }));
    static_cast<juce::uint8*> (ownSubformat.pieces[2].second.getData())[39] ^= 0xff;
    std::vector<ExtraChunk> empty ((size_t) mostChunksLookedAt - 1, { "JUNK", {} });
    const auto cutType = [&] (int bytes)
    {
        return aiff (100, formatWith ([=] (SoundFormat& f) { f.compression = "NONE"; f.commonBytes = 18 + bytes; }));
    };
    const auto cutTypeReason = [] (int bytes)
    {
        return "Its compression type is cut short: its common chunk ends after " + juce::String (bytes) + " of its 4 bytes.";
    };
    const auto aiffAt = [&] (const std::vector<juce::uint8>& rate) { return aiff (100, formatWith ([=] (SoundFormat& f) { f.aiffRate = rate; })); };
    const auto aiffRate = [] (const char* found) { return "Its sample rate is " + juce::String (found) + ": sample rates of 2 to 1073741823 Hz are read."; };
    const auto wavRate = [] (const char* found) { return "Its sample rate is " + juce::String (found) + " Hz: sample rates of 1 to 2147483647 Hz are read."; };
    const juce::String noChannels = "Its channel count is 0: a sound of one channel or more is read.";
    // The file up to `bytes` into its sound data's chunk, counted from the chunk's header.
    const auto cutIntoSound = [] (FileLayout file, int bytes)
    {
        file.pieces.resize (4); // its header, its format chunk's header and body, its sound chunk's header
        file.size = file.pieces.back().first + 8 + bytes;
        return file;
    };
    auto cutInsideOffset = aiffWith (100, {});
    cutInsideOffset.size = cutInsideOffset.pieces[3].first + 8 + 4;
    // A recording's header as its writer began it, before any sound: a RIFF length of 36 (its format
    // chunk and the data chunk's header) and a data chunk of 0 bytes.
    const auto unfinishedWav = withLength (withLength (wavWith (100, {}), "data", 0, false), "RIFF", 36, false);
    const auto neverFinished = [] (const char* count, int following)
    {
        return "It holds no sound by its header: " + juce::String (count) + " though " + juce::String (following)
               + " bytes follow it, as in a recording that was never finished.";
    };
    const auto bytesOf = [] (const juce::MemoryBlock& bytes)
    {
        FileLayout file;
        file.add (bytes);
        return file;
    };
    // The bytes behind an ID3v2 tag of `size` bytes (below 128) of padding.
    const auto behindId3 = [] (const juce::MemoryBlock& bytes, int size)
    {
        const juce::uint8 header[] = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, (juce::uint8) size };
        juce::MemoryBlock tagged (header, sizeof (header));
        tagged.append (juce::MemoryBlock ((size_t) size, true).getData(), (size_t) size);
        tagged.append (bytes.getData(), bytes.getSize());
        return tagged;
    };
    // The file with the first bytes of its sound chunk's body, from `at`, replaced by `bytes`.
    const auto soundBeginning = [] (FileLayout file, int at, const char* bytes, size_t size)
    {
        // After its header, its format chunk's header and body and its sound chunk's header.
        file.pieces[4].second.copyFrom (bytes, at, size);
        return file;
    };
    // The first `size` bytes of a container's header: its id, a length and its type.
    const auto headerCut = [&] (const char* id, const char* type, size_t size)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        out.writeInt (1000);
        out.write (type, 4);
        auto bytes = out.getMemoryBlock();
        bytes.setSize (size);
        return bytesOf (bytes);
    };
    const auto cutShort = [] (int bytes, const char* kind)
    {
        return "It is cut short: it ends after " + juce::String (bytes) + " of the 12 bytes that begin " + juce::String (kind) + " file.";
    };
    const juce::String notWav = "It is not a WAV file: its first bytes are not \"RIFF\" or \"RF64\" followed by \"WAVE\".";
    const juce::String notAiff = "It is not an AIFF file: its first bytes are not \"FORM\" followed by \"AIFF\" or \"AIFC\".";
    const juce::String empty0 = "It is empty: it holds 0 bytes.";
    const auto text = textBlock ("Take 3, the one after the break.\n");

    const struct
    {
        const char* what;
        FileLayout file;
        const char* fileName;
        juce::String reason;
        // What bytes alone (without the name) say, when that is not the reason.
        std::optional<juce::String> fromMemory = std::nullopt;
    } rows[] = {
        { "an AIFF of 2 channels of 23,048-bit samples (2 frames, 11.5 KB)",
          aiff (2, formatWith ([] (SoundFormat& f) { f.channels = 2; f.bits = 23048; })), "wide.aif", sizes (23048) },
        { "a 64-channel AIFF of 728-bit samples (frames of 5,824 bytes)",
          aiff (1, formatWith ([] (SoundFormat& f) { f.channels = 64; f.bits = 728; })), "channels.aif", sizes (728) },
        // The framework's reader then takes the byte rate over the rate as the frame's width and reports
        // 16 bits (8 * (2^29 + 2) overflows 32 bits to 16).
        { "a WAV whose bits field is 0xffff and whose frame is 2^29 + 2 bytes by its byte rate (512 MiB, a hole)",
          wav (1, formatWith ([] (SoundFormat& f) { f.bits = 0xffff; f.rate = 1; f.byteRate = f.dataBytes = (1 << 29) + 2; })), "ffff.wav",
          sizes (65535) },
        { "a 7-bit WAV", wav (100, formatWith ([] (SoundFormat& f) { f.bits = 7; })), "7.wav", sizes (7) },
        { "a 33-bit AIFF", aiff (100, formatWith ([] (SoundFormat& f) { f.bits = 33; })), "33.aif", sizes (33) },
        { "a 32,767-bit AIFF", aiff (2, formatWith ([] (SoundFormat& f) { f.bits = 32767; })), "32767.aif", sizes (32767) },
        { "an 8-bit WAV tagged float", wav (100, formatWith ([] (SoundFormat& f) { f.tag = 3; f.bits = 8; })), "float8.wav", floats (8) },
        { "a 16-bit WAV tagged float", wav (100, formatWith ([] (SoundFormat& f) { f.tag = 3; f.bits = 16; })), "float16.wav", floats (16) },
        { "a 24-bit extensible WAV of the float subformat",
          wav (100, formatWith ([] (SoundFormat& f) { f.tag = 0xfffe; f.subformat = 3; f.bits = 24; })), "float24.wav", floats (24) },
        { "a 64-bit float WAV", wav (100, formatWith ([] (SoundFormat& f) { f.tag = 3; f.bits = 64; })), "double.wav", float64 },
        { "an AIFC of fl64", aifc ("fl64", 64), "double.aif", float64 },
        { "an AIFC of fl32 with a 16-bit sample size", aifc ("fl32", 16), "float16.aif", floats (16) },
        { "an A-law WAV", wav (100, formatWith ([] (SoundFormat& f) { f.tag = 6; f.bits = 8; })), "alaw.wav",
          "It holds A-law sound, which is not read." },
        { "an extensible WAV of the A-law subformat", wav (100, formatWith ([] (SoundFormat& f) { f.tag = 0xfffe; f.subformat = 6; f.bits = 8; })),
          "alaw-ext.wav", "It holds A-law sound, which is not read." },
        { "a mu-law WAV", wav (100, formatWith ([] (SoundFormat& f) { f.tag = 7; f.bits = 8; })), "ulaw.wav",
          juce::String::fromUTF8 ("It holds \xc2\xb5-law sound, which is not read.") },
        { "an IMA ADPCM WAV", wav (100, formatWith ([] (SoundFormat& f) { f.tag = 0x11; f.bits = 4; })), "ima.wav",
          "It holds sound of format tag 0x0011, which is not read." },
        { "an extensible WAV of a subformat of its own", ownSubformat, "own.wav", "It holds sound of a subformat of its own, which is not read." },
        { "an extensible WAV whose format chunk ends before its subformat",
          wav (100, formatWith ([] (SoundFormat& f) { f.tag = 0xfffe; f.formatBytes = 24; })), "short-ext.wav",
          "Its format chunk is too short for the encoding it names." },
        { "an AIFC of ulaw", aifc ("ulaw", 16), "ulaw.aif", juce::String::fromUTF8 ("It holds \xc2\xb5-law sound, which is not read.") },
        { "an AIFC of alaw", aifc ("alaw", 16), "alaw.aif", "It holds A-law sound, which is not read." },
        { "an AIFC of ima4", aifc ("ima4", 16), "ima4.aif", "It holds IMA ADPCM sound, which is not read." },
        { "an AIFC of GSM", aifc ("GSM ", 16), "gsm.aif", "It holds sound compressed as \"GSM \", which is not read." },
        // A RIFF file named as an RF64 one: its first chunk is its format, not the sizes.
        { "an RF64 WAV without its ds64 chunk", renamed (wavWith (100, {}), "RIFF", "RF64"), "rf64.wav",
          "No sound data was found: it is an RF64 file without the ds64 chunk that gives its sizes." },
        { "a WAV cut before its sound data", cutBeforeSound (wavWith (100, {})), "cut.wav", "No sound data was found in it." },
        { "a WAV whose format chunk is named otherwise", renamed (wavWith (100, {}), "fmt ", "FMT "), "noformat.wav",
          "No format chunk was found in it." },
        { "an AIFF whose common chunk is named otherwise", renamed (aiffWith (100, {}), "COMM", "comm"), "nocommon.aif",
          "No common chunk was found in it." },
        { "an AIFF whose frame count is 0 though its sound chunk holds 100 frames", aiff (100, formatWith ([] (SoundFormat& f) { f.frames = 0; })),
          "none.aif", "It holds no sound by its header: its frame count is 0 though its sound chunk holds 200 bytes, as in a recording that "
                      "was never finished." },
        { "an AIFF of no frames", aiffWith (0, {}), "noframes.aif", "It holds no sound: its frame count is 0." },
        { "an AIFF whose frame count is 2^31", aiff (100, formatWith ([] (SoundFormat& f) { f.frames = 1ll << 31; })), "many.aif",
          "Its frame count, 2147483648, does not fit the reader's (2147483647 at most)." },
        { "a WAV of more chunks than are looked at", wavWith (100, empty), "chunks.wav", "Its sound was not found in its first 65536 chunks." },
        { "an AIFF of more chunks than are looked at", aiffWith (100, empty), "chunks.aif", "Its sound was not found in its first 65536 chunks." },
        // Read whole, its compression type would run past the chunk into what lies beyond it.
        { "an AIFC whose common chunk ends after 1 byte of its compression type", cutType (1), "cut1.aif", cutTypeReason (1) },
        { "an AIFC whose common chunk ends after 2 bytes of its compression type", cutType (2), "cut2.aif", cutTypeReason (2) },
        { "an AIFC whose common chunk ends after 3 bytes of its compression type", cutType (3), "cut3.aif", cutTypeReason (3) },
        { "a WAV whose format chunk is 14 bytes", wav (100, formatWith ([] (SoundFormat& f) { f.formatBytes = 14; })), "14.wav",
          "Its format chunk is only 14 bytes: one of at least 16 bytes is read." },
        { "an AIFF whose common chunk is 10 bytes", aiff (100, formatWith ([] (SoundFormat& f) { f.commonBytes = 10; })), "10.aif",
          "Its common chunk is only 10 bytes: one of at least 18 bytes is read." },
        { "a WAV of no channels", wav (100, formatWith ([] (SoundFormat& f) { f.channels = 0; })), "mute.wav", noChannels },
        { "an AIFF of no channels", aiff (100, formatWith ([] (SoundFormat& f) { f.channels = 0; })), "mute.aif", noChannels },
        { "a WAV at 0 Hz", wav (100, formatWith ([] (SoundFormat& f) { f.rate = 0; })), "0hz.wav", wavRate ("0") },
        { "a WAV at 2^31 Hz, negative as a signed number", wav (100, formatWith ([] (SoundFormat& f) { f.rate = INT_MIN; })), "2g.wav",
          wavRate ("2147483648") },
        { "an AIFF at 0 Hz", aiffAt (extended (0, 0)), "0hz.aif", aiffRate ("0 Hz") },
        { "an AIFF at -48000 Hz", aiffAt (extendedOf (-48000)), "minus.aif", aiffRate ("-48000 Hz") },
        { "an AIFF at a rate that is not a number", aiffAt (extended (0x7fff, 0xc000000000000000ull)), "nan.aif", aiffRate ("not a number") },
        { "an AIFF at an infinite rate", aiffAt (extended (0x7fff, 0x8000000000000000ull)), "inf.aif", aiffRate ("infinite") },
        { "an AIFF at 1e4000 Hz", aiffAt (extendedOf (1e4000L)), "huge.aif", aiffRate ("1e+4000 Hz") },
        { "an AIFF at 2e9 Hz", aiffAt (extendedOf (2e9)), "2e9.aif", aiffRate ("2000000000 Hz") },
        { "an AIFF at 2^30 Hz", aiffAt (extendedOf (1 << 30)), "2p30.aif", aiffRate ("1073741824 Hz") },
        { "an AIFF at a denormal rate", aiffAt (extended (0, 1)), "denormal.aif", aiffRate ("3.6452e-4951 Hz") },
        { "an AIFF at the smallest normal rate", aiffAt (extended (1, 0x8000000000000000ull)), "tiny.aif", aiffRate ("3.3621e-4932 Hz") },
        { "an AIFF at 1 Hz", aiffAt (extendedOf (1)), "1hz.aif", aiffRate ("1 Hz") },
        { "an AIFF at 1.5 Hz", aiffAt (extendedOf (1.5)), "1.5hz.aif", aiffRate ("1.5 Hz") },
        { "a WAV whose data chunk is empty", wavWith (0, {}), "empty.wav", "It holds no sound: its data chunk holds no bytes of sound data." },
        { "a WAV whose data chunk has no bytes behind it", cutIntoSound (wavWith (100, {}), 0), "nodata.wav",
          "It holds no sound: the file ends where its data chunk's 200 bytes would begin." },
        { "a WAV whose data chunk holds 1 byte", wav (100, formatWith ([] (SoundFormat& f) { f.dataBytes = 1; })), "1byte.wav",
          "It holds no sound: its data chunk holds 1 byte of sound data, less than one frame (2 bytes)." },
        { "an AIFF whose sound chunk is 4 bytes", withLength (aiffWith (100, {}), "SSND", 4, true), "ssnd4.aif",
          "It holds no sound: its sound chunk is 4 bytes, too short for the offset and block size that begin it (8 bytes)." },
        { "an AIFF whose file ends inside its sound chunk's offset and block size", cutInsideOffset, "cutoffset.aif",
          "It holds no sound: the file ends inside its sound chunk's offset and block size." },
        { "an AIFF whose sound's offset lies past its sound chunk's end",
          withLength (aiff (100, formatWith ([] (SoundFormat& f) { f.soundOffset = 4; })), "SSND", 10, true), "offset.aif",
          "It holds no sound: its sound is said to start 4 bytes into a sound chunk that holds 2 after its offset and block size." },
        { "an AIFF whose sound chunk holds 1 byte of sound", aiff (100, formatWith ([] (SoundFormat& f) { f.dataBytes = 1; })), "1byte.aif",
          "It holds no sound: its sound chunk holds 1 byte of sound data, less than one frame (2 bytes)." },
        { "an AIFF whose file ends where its sound begins", cutIntoSound (aiffWith (100, {}), 8), "nosound.aif",
          "It holds no sound: the file ends where its sound chunk's 200 bytes of sound would begin." },
        { "a WAV tagged Ogg Vorbis that holds none", wav (100, formatWith ([] (SoundFormat& f) { f.tag = 0x674f; })), "ogg.wav",
          "It holds Ogg Vorbis sound (format tag 0x674f) that could not be decoded." },
        { "a WAV whose RIFF length and data chunk are as its writer began them, its sound behind", unfinishedWav, "unfinished.wav",
          neverFinished ("its data chunk counts 0 bytes", 200) },
        // Two loud samples spell a chunk's id; the next two, taken for its length, count more than the file holds.
        { "a WAV as its writer began it whose sound begins with the bytes \"AZBZ\"", soundBeginning (unfinishedWav, 0, "AZBZ", 4),
          "azbz.wav", neverFinished ("its data chunk counts 0 bytes", 200) },
        // Its chunks are metadata, not sound.
        { "a WAV whose empty data chunk is followed by a LIST chunk",
          wav (0, formatWith ([] (SoundFormat& f) { f.after = { { "LIST", textBlock ("INFOINAM") } }; })), "emptylist.wav",
          "It holds no sound: its data chunk holds no bytes of sound data." },
        { "a WAV whose empty data chunk is followed by an XMP chunk",
          wav (0, formatWith ([] (SoundFormat& f) { f.after = { { "_PMX", textBlock ("<x:xmpmeta/>") } }; })), "emptyxmp.wav",
          "It holds no sound: its data chunk holds no bytes of sound data." },
        { "an AIFF of no frames whose sound chunk is followed by a copyright chunk",
          aiff (0, formatWith ([] (SoundFormat& f) { f.after = { { "(c) ", textBlock ("2024 the band") } }; })), "copyright.aif",
          "It holds no sound: its frame count is 0." },
        { "an AIFF whose frame count is 0 and whose sound chunk is its offset and block size alone, its sound behind",
          withLength (aiff (100, formatWith ([] (SoundFormat& f) { f.frames = 0; })), "SSND", 8, true), "unfinished.aif",
          neverFinished ("its sound chunk counts 0 bytes of sound", 200) },
        { "an AIFC whose sound chunk is its offset and block size alone, its sound behind",
          withLength (aiffWith (100, {}, true), "SSND", 8, true), "unfinished-c.aif", neverFinished ("its sound chunk counts 0 bytes of sound", 200) },
        // Its first samples read as an id of signs and a length of 16 bytes, which the file holds.
        { "an AIFF whose frame count is 0 and whose sound chunk is its offset and block size alone, its sound behind beginning \"*+*+\"",
          soundBeginning (withLength (aiff (100, formatWith ([] (SoundFormat& f) { f.frames = 0; })), "SSND", 8, true), 8, "*+*+\0\0\0\x10", 8),
          "signs.aif", neverFinished ("its sound chunk counts 0 bytes of sound", 200) },
        { "an AIFF whose sound chunk counts 0 bytes, its offset, block size and sound behind", withLength (aiffWith (100, {}), "SSND", 0, true),
          "ssnd0.aif", neverFinished ("its sound chunk counts 0 bytes of sound", 208) },
        { "a big-endian RIFX WAV", renamed (wavWith (100, {}), "RIFF", "RIFX"), "rifx.wav", notWav, juce::String() },
        { "a Wave64 WAV", wave64With (100), "wave64.wav", notWav, juce::String() },
        { "a BW64 WAV", renamed (wavWith (100, {}, true), "RF64", "BW64"), "bw64.wav", notWav, juce::String() },
        { "text named .wav", bytesOf (text), "notes.wav", notWav, juce::String() },
        { "text named .aif", bytesOf (text), "notes.aif", notAiff, juce::String() },
        { "the 4 bytes \"RIFF\" named .wav", headerCut ("RIFF", "WAVE", 4), "riff.wav", cutShort (4, "a WAV"), juce::String() },
        { "\"RF64\" and a length named .wav", headerCut ("RF64", "WAVE", 8), "rf64.wav", cutShort (8, "a WAV"), juce::String() },
        { "\"RIFF\", a length and \"WA\" named .wav", headerCut ("RIFF", "WAVE", 10), "riffwa.wav", cutShort (10, "a WAV"), juce::String() },
        { "\"FORM\", a length and \"AIF\" named .aif", headerCut ("FORM", "AIFC", 11), "formaif.aif", cutShort (11, "an AIFF"),
          juce::String() },
        { "an empty file named .wav", bytesOf ({}), "empty0.wav", empty0 },
        { "an empty file named .aiff", bytesOf ({}), "empty0.aiff", empty0 },
        { "an empty file named .flac", bytesOf ({}), "empty0.flac", empty0 },
        { "an empty file named .ogg", bytesOf ({}), "empty0.ogg", empty0 },
        { "an MP3 whose tagged first frame leads the framework's reader past its data", bytesOf (mp3OfNoChannel()), "nochannel.mp3",
          "Its reader finds 0 channels in it: a sound of one channel or more is read." },
        // The framework's reader refuses it before a reader of no rate is made.
        { "a FLAC whose stream information gives a sample rate of 0", bytesOf (withStreamRate (flacTone (4410), 0)), "0hz.flac",
          "Its sample rate is 0 Hz: sample rates of 1 to 1048575 Hz are read." },
        { "a FLAC whose stream information gives a sample rate of 0, behind an ID3 tag", bytesOf (behindId3 (withStreamRate (flacTone (4410), 0), 40)),
          "0hz-tagged.flac", "Its sample rate is 0 Hz: sample rates of 1 to 1048575 Hz are read." },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto file = folder.get().getChildFile (row.fileName);
        ASSERT_TRUE (row.file.writeTo (file));
        juce::String why;
        const auto reader = makeWatched (file, &why);
        EXPECT_EQ (reader, nullptr);
        EXPECT_EQ (why, row.reason);
        // Read through, a frame too wide would hold the test for ever.
        if (reader != nullptr)
            continue;
        if (row.file.size < (64 << 20))
        {
            const auto bytes = row.file.bytes();
            why.clear();
            EXPECT_EQ (MemoryAudioFormatReaderFactory (bytes.getData(), bytes.getSize()).make (formats, &why), nullptr);
            EXPECT_EQ (why, row.fromMemory.value_or (row.reason)) << "from memory";
        }
        EXPECT_EQ (SamplerAudioProcessor::refusalOf (FileAudioFormatReaderFactory (file), formats, maxSoundboardValues), row.reason);
    }

    // As the 65,536th chunk it is read.
    empty.pop_back();
    const auto file = folder.get().getChildFile ("fewer.wav");
    ASSERT_TRUE (wavWith (100, empty).writeTo (file));
    const auto reader = FileAudioFormatReaderFactory (file).make (formats);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 100);
}

namespace
{
// A format of the test's own for ".fake" files, whose readers report the channels and rate it is
// made with: what no registered format may hand a slot.
class ReportingFormat final : public juce::AudioFormat
{
public:
    ReportingFormat (unsigned c, double r) : juce::AudioFormat ("Reporting", ".fake"), channels (c), rate (r) {}

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
    {
        auto* reader = new Silence (stream);
        reader->numChannels = channels;
        reader->sampleRate = rate;
        reader->bitsPerSample = 16;
        reader->lengthInSamples = 100;
        return reader;
    }

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    struct Silence final : juce::AudioFormatReader
    {
        explicit Silence (juce::InputStream* stream) : juce::AudioFormatReader (stream, "Reporting") {}

        bool readSamples (int* const* destination, int channelsAsked, int offset, juce::int64, int samples) override
        {
            for (int c = 0; c < channelsAsked; ++c)
                if (destination[c] != nullptr)
                    std::fill (destination[c] + offset, destination[c] + offset + samples, 0);
            return true;
        }
    };

    unsigned channels;
    double rate;
};
} // namespace

// Whatever a reader's format, one of no channel or of no sample rate is refused with the reason, from
// a file, from memory and by a pad's check: reading one of no channel writes through channel pointers
// that do not exist. The framework's MP3 reader makes one of the MP3 whose tagged first frame leads it
// past its data (read by the table above).
TEST_F (SampleFileTest, AReaderOfNoChannelOrNoSampleRateIsRefusedWhateverItsFormat)
{
    const auto mp3 = hostile::mp3OfNoChannel();
    const std::unique_ptr<juce::AudioFormatReader> framework (
        juce::MP3AudioFormat().createReaderFor (new juce::MemoryInputStream (mp3, false), true));
    ASSERT_NE (framework, nullptr);
    EXPECT_EQ (framework->numChannels, 0u);
    EXPECT_GT (framework->lengthInSamples, 0);

    const auto rate = [] (const char* value)
    {
        return "Its reader finds a sample rate of " + juce::String (value) + " in it: a sound at a sample rate above 0 Hz is read.";
    };
    const struct
    {
        unsigned channels;
        double rate;
        juce::String reason;
    } rows[] = {
        { 0, 48000.0, "Its reader finds 0 channels in it: a sound of one channel or more is read." },
        { 2, 0.0, rate ("0 Hz") },
        { 2, -44100.0, rate ("-44100 Hz") },
        { 2, -0.5, rate ("-0.5 Hz") },
        { 2, -1e300, rate ("-1e+300 Hz") },
        { 1, std::numeric_limits<double>::quiet_NaN(), rate ("not a number") },
        { 1, std::numeric_limits<double>::infinity(), rate ("infinite") },
    };
    const auto bytes = randomBytes (64, 5);
    const auto file = folder.get().getChildFile ("sound.fake");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.reason);
        juce::AudioFormatManager reporting;
        reporting.registerFormat (new ReportingFormat (row.channels, row.rate), true);
        juce::String why;
        EXPECT_EQ (FileAudioFormatReaderFactory (file).make (reporting, &why), nullptr);
        EXPECT_EQ (why, row.reason);
        why.clear();
        EXPECT_EQ (MemoryAudioFormatReaderFactory (bytes.getData(), bytes.getSize()).make (reporting, &why), nullptr);
        EXPECT_EQ (why, row.reason) << "from memory";
        EXPECT_EQ (SamplerAudioProcessor::refusalOf (FileAudioFormatReaderFactory (file), reporting, maxSoundboardValues), row.reason);
    }

    // A reader of one channel at any positive rate is taken.
    juce::AudioFormatManager reporting;
    reporting.registerFormat (new ReportingFormat (1, 0.5), true);
    EXPECT_NE (FileAudioFormatReaderFactory (file).make (reporting), nullptr);
}

// The readers are chosen by a file's name: a WAV or AIFF under a name its format does not take is
// refused saying what it is and which names are read, and read once it has one of them.
TEST_F (SampleFileTest, AWavOrAiffUnderANameItsFormatDoesNotTakeIsRefusedSayingWhatItIs)
{
    using namespace hostile;
    const juce::String wavNames = "such a file is read when its name ends in .wav or .bwf.";
    const juce::String aiffNames = "such a file is read when its name ends in .aiff or .aif.";
    const struct
    {
        const char* what;
        FileLayout file;
        const char* misnamed;
        const char* named;
        juce::String reason;
    } rows[] = {
        { "a WAV named .aif", wavWith (100, {}), "sound.aif", "sound.wav", "It is a WAV file, but its name ends in \".aif\": " + wavNames },
        { "an RF64 WAV named .aiff", wavWith (100, {}, true), "sound.aiff", "sound.bwf",
          "It is a WAV file, but its name ends in \".aiff\": " + wavNames },
        { "an AIFF named .wav", aiffWith (100, {}), "sound.wav", "sound.aif", "It is an AIFF file, but its name ends in \".wav\": " + aiffNames },
        { "an AIFC named .aifc", aiffWith (100, {}, true), "sound.aifc", "sound.aiff",
          "It is an AIFF file, but its name ends in \".aifc\": " + aiffNames },
        { "an AIFF with no extension", aiffWith (100, {}), "sound", "sound.AIF", "It is an AIFF file, but its name has no extension: " + aiffNames },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto misnamed = folder.get().getChildFile (row.misnamed);
        ASSERT_TRUE (row.file.writeTo (misnamed));
        juce::String why;
        EXPECT_EQ (makeWatched (misnamed, &why), nullptr);
        EXPECT_EQ (why, row.reason);
        EXPECT_EQ (SamplerAudioProcessor::refusalOf (FileAudioFormatReaderFactory (misnamed), formats, maxSoundboardValues), row.reason);

        const auto named = folder.get().getChildFile (row.named);
        ASSERT_TRUE (misnamed.moveFileTo (named));
        why = "left from before";
        const auto reader = makeWatched (named, &why);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 100);
        EXPECT_EQ (why, "");
        ASSERT_TRUE (named.deleteFile());
    }
}

// Whatever a WAV, RF64, AIFF or AIFC file's header holds, the file is read or refused with a reason:
// each byte of each header (but the container's id and type, which make it another kind of file) set
// in turn to values at the edges of what a field holds.
TEST_F (SampleFileTest, AWavOrAiffWhateverItsHeaderHoldsIsReadOrRefusedWithAReason)
{
    using namespace hostile;
    constexpr int frames = 100, soundBytes = frames * 2;
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } files[] = {
        { "a WAV", wavWith (frames, {}).bytes() },
        { "an extensible WAV", wavWith (frames, {}, false, formatWith ([] (SoundFormat& f) { f.tag = 0xfffe; })).bytes() },
        { "an RF64 WAV", wavWith (frames, {}, true).bytes() },
        { "an AIFF", aiffWith (frames, {}).bytes() },
        { "an AIFC", aiffWith (frames, {}, true).bytes() },
    };
    const juce::uint8 values[] = { 0x00, 0x01, 0x02, 0x10, 0x3f, 0x40, 0x7f, 0x80, 0xc0, 0xfe, 0xff };
    int tried = 0, read = 0;
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.what);
        const auto header = file.bytes.getSize() - (size_t) soundBytes;
        for (size_t at = 4; at < header; ++at)
        {
            if (at >= 8 && at < 12)
                continue;
            for (const auto value : values)
            {
                auto bytes = file.bytes;
                if (bytes[at] == (char) value)
                    continue;
                bytes[at] = (char) value;
                ++tried;
                const auto refusal = SamplerAudioProcessor::refusalOf (MemoryAudioFormatReaderFactory (bytes.getData(), bytes.getSize()), formats,
                                                                       maxSoundboardValues);
                if (! refusal)
                    ++read;
                else
                    EXPECT_NE (*refusal, "") << "byte " << at << " set to " << (int) value;
            }
        }
    }
    EXPECT_GT (read, tried / 2) << "of " << tried;
}

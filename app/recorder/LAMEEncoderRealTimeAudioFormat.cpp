/*
 * Encodes blocks of integer samples to MP3 through LAME as they are written and passes the
 * encoder's bytes straight to the output stream. The format turns a quality option index into a
 * VBR level or a CBR bit rate and builds a Writer. The writer remembers where its stream started,
 * so the encoder's tag frame can later be written over the blank first frame. A FrameWalk follows
 * the written bytes to count whole frames, and flush() puts that count into the tag so a file
 * still being written reports only what it holds. The destructor drains the encoder and writes the
 * encoder's full tag.
 */
#include "recorder/LAMEEncoderRealTimeAudioFormat.h"

#include "sampler/AudioFormatReaderFactory.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr const char* mp3FormatName = "MP3 file";
// LAME's own bound for one call's output: 1.25 bytes per sample and channel plus 7200.
constexpr int encoderSlack = 7200;

// Puts `frames` in the tag frame's count, when that is fewer than the encoder's, and its check sum
// again. The tag ("Xing" or "Info": identifier, flags, frame count...) follows the side information;
// the encoder's own part after it ends in a check sum of the frame's bytes before it.
bool countOnlyFramesWritten (juce::uint8* tag, size_t size, juce::int64 frames)
{
    size_t at = 0;
    // Scans byte by byte for either identifier; the tag sits just after the side information, so
    // one found more than 40 bytes in is rejected by the next test.
    while (at + 16 <= size && std::memcmp (tag + at, "Xing", 4) != 0 && std::memcmp (tag + at, "Info", 4) != 0)
        ++at;
    // Bit 0 of the big-endian flags after the identifier says the frame count field is present;
    // without it, or for a negative count, there is nothing to change.
    if (at + 16 > size || at > 40 || (juce::ByteOrder::bigEndianInt (tag + at + 4) & 1) == 0 || frames < 0)
        return false;
    // Only ever lowers the count: with 100 frames in the tag and 98 written whole, 98 is stored;
    // with 100 written whole the tag stays as the encoder made it.
    if ((juce::uint32) frames >= juce::ByteOrder::bigEndianInt (tag + at + 8))
        return true;
    // Stores the count big-endian, most significant byte first, over the old one.
    for (int i = 0; i < 4; ++i)
        tag[at + 8 + (size_t) i] = (juce::uint8) ((juce::uint32) frames >> (24 - 8 * i));

    // Identifier, flags, count, bytes, table of contents and quality: the encoder's part after them.
    const auto sums = at + 120 + 34;
    // Without the encoder's own part only the count changes and no sum needs redoing.
    if (sums + 2 > size || std::memcmp (tag + at + 120, "LAME", 4) != 0)
        return true;
    juce::uint16 crc = 0; // CRC-16 of polynomial 0x8005, bits reflected
    // Covers every byte of the frame from its start up to the sum, header included, so the sum has
    // to be redone once the count has changed.
    for (size_t i = 0; i < sums; ++i)
    {
        crc = (juce::uint16) (crc ^ tag[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint16) ((crc & 1) != 0 ? (crc >> 1) ^ 0xa001 : crc >> 1);
    }
    // The sum goes big-endian into the two bytes right after the ones it covers.
    tag[sums] = (juce::uint8) (crc >> 8);
    tag[sums + 1] = (juce::uint8) crc;
    return true;
}
} // namespace

LAMEEncoderRealTimeAudioFormat::LAMEEncoderRealTimeAudioFormat (int cbrQuality)
    : juce::AudioFormat (mp3FormatName, ".mp3"), cbrEncoderQuality (cbrQuality)
{
}

LAMEEncoderRealTimeAudioFormat::~LAMEEncoderRealTimeAudioFormat() = default;

juce::StringArray LAMEEncoderRealTimeAudioFormat::getQualityOptions()
{
    juce::StringArray options;
    // Indices 0 to 9 are VBR levels and 10 to 23 are constant bit rates; createWriterFor reads the
    // setting back out of this text, so the wording carries the number.
    for (int q = 0; q <= 9; ++q)
        options.add ("VBR quality " + juce::String (q) + (q == 0 ? " (best)" : q == 4 ? " (normal)" : q == 9 ? " (smallest)" : ""));

    for (int rate : { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 })
        options.add (juce::String (rate) + " Kb/s CBR");

    return options;
}

juce::AudioFormatWriter* LAMEEncoderRealTimeAudioFormat::createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRate,
                                                                          unsigned int numberOfChannels, int bitsPerSample,
                                                                          const juce::StringPairArray&, int qualityOptionIndex)
{
    if (streamToWriteTo == nullptr || numberOfChannels == 0 || numberOfChannels > 2)
        return nullptr;

    const auto options = getQualityOptions();
    // Index 3 gives "VBR quality 3" and VBR level 3, and index 12 gives "48 Kb/s CBR" and 48. An
    // index out of range gives empty text, a bit rate of 0 and so VBR at level 4.
    const auto text = juce::isPositiveAndBelow (qualityOptionIndex, options.size()) ? options[qualityOptionIndex] : juce::String();

    int vbrQuality = 4, cbrBitrate = 0;
    // Keeps digits only, so the suffix in "VBR quality 0 (best)" still leaves 0.
    if (text.contains ("VBR"))
        vbrQuality = text.retainCharacters ("0123456789").getIntValue();
    else
        cbrBitrate = text.getIntValue();

    return new Writer (streamToWriteTo, sampleRate, numberOfChannels, bitsPerSample, vbrQuality, cbrBitrate, cbrEncoderQuality);
}

LAMEEncoderRealTimeAudioFormat::Writer::Writer (juce::OutputStream* destStream, double rate, unsigned int channels,
                                                int bits, int vbrQ, int cbrRate, int cbrEncoderQuality)
    : juce::AudioFormatWriter (destStream, mp3FormatName, rate, channels, bits), vbrQuality (vbrQ), cbrBitrate (cbrRate)
{
    usesFloatingPointData = false;
    // The tag frame later overwrites the bytes from here, so data the stream already held before
    // this point is kept.
    startPosition = output->getPosition();

    encoder = lame_init();
    // Without an encoder every write fails, and finish and flush do nothing.
    if (encoder == nullptr)
        return;

    const auto encoderRate = (int) std::lrint (rate); // halves to even
    lame_set_in_samplerate (encoder, encoderRate);
    lame_set_out_samplerate (encoder, encoderRate);

    // A nonzero bit rate means a CBR option was chosen.
    if (cbrBitrate != 0)
    {
        lame_set_VBR (encoder, vbr_off);
        lame_set_brate (encoder, cbrBitrate);
        lame_set_quality (encoder, cbrEncoderQuality);
    }
    else
    {
        lame_set_VBR (encoder, vbr_default);
        lame_set_VBR_q (encoder, vbrQuality);
        // The one level sets both the VBR quality and the encoder quality.
        lame_set_quality (encoder, vbrQuality);
        lame_set_VBR_quality (encoder, (float) vbrQuality);
    }

    lame_set_mode (encoder, channels < 2 ? MONO : STEREO);
    lame_set_num_channels (encoder, (int) channels);
    lame_init_params (encoder); // a failed set-up shows as failing writes
}

LAMEEncoderRealTimeAudioFormat::Writer::~Writer()
{
    // Runs before lame_close, since draining and the tag both need the encoder.
    finish();

    if (encoder != nullptr)
        lame_close (encoder);
}

bool LAMEEncoderRealTimeAudioFormat::Writer::write (const int** samplesToWrite, int numSamples)
{
    if (encoder == nullptr || numSamples < 0)
        return false;

    const auto channels = (int) numChannels;
    // Room for what one call can return. For example, stereo with 512 samples needs 2 × 7200 + 512
    // × 2.5 = 15680 bytes; the buffer only grows.
    const auto needed = (size_t) (channels * encoderSlack + (int) ((float) numSamples * ((float) channels * 1.25f)));
    if (mp3Buffer.getSize() < needed)
        mp3Buffer.setSize (needed);

    const int* right = nullptr;
    if (channels < 2)
    {
        // Sized for a whole channel of samples: the encoder is handed a full second channel.
        const auto silenceBytes = (size_t) numSamples * sizeof (int);
        if (silenceBuffer.getSize() < silenceBytes)
            silenceBuffer.setSize (silenceBytes);
        // Zeroed on each call so the second channel is silence.
        silenceBuffer.fillWith (0);
        right = static_cast<const int*> (silenceBuffer.getData());
    }
    else
    {
        right = samplesToWrite[1];
    }

    const auto bytes = lame_encode_buffer_int (encoder, samplesToWrite[0], right, numSamples,
                                               static_cast<unsigned char*> (mp3Buffer.getData()), (int) mp3Buffer.getSize());
    // A negative count is the encoder's error, and nothing reaches the stream.
    if (bytes < 0)
        return false;

    // Counted in the order the bytes go out, so the walk follows the file's layout.
    frames.wrote (static_cast<const juce::uint8*> (mp3Buffer.getData()), (size_t) bytes);
    return output->write (mp3Buffer.getData(), (size_t) bytes);
}

void LAMEEncoderRealTimeAudioFormat::Writer::finish()
{
    if (encoder == nullptr || output == nullptr)
        return;

    if (mp3Buffer.getSize() < (size_t) encoderSlack)
        mp3Buffer.setSize ((size_t) encoderSlack);

    auto* bytes = static_cast<unsigned char*> (mp3Buffer.getData());
    const auto flushed = lame_encode_flush (encoder, bytes, (int) mp3Buffer.getSize());
    if (flushed > 0)
        output->write (bytes, (size_t) flushed);

    // The encoder began the file with a blank frame; its final tag frame (length, delay, padding)
    // replaces it where the stream can seek back.
    if (writeTag (false))
        output->flush();
}

bool LAMEEncoderRealTimeAudioFormat::Writer::flush()
{
    // Without an encoder or a stream there is no tag to write.
    return encoder != nullptr && output != nullptr && writeTag (true);
}

bool LAMEEncoderRealTimeAudioFormat::Writer::writeTag (bool onDisk)
{
    if (mp3Buffer.getSize() < (size_t) encoderSlack)
        mp3Buffer.setSize ((size_t) encoderSlack);

    auto* bytes = static_cast<unsigned char*> (mp3Buffer.getData());
    // Fills the buffer with the tag frame for the frames encoded so far and returns its size,
    // which is zero when there is none.
    const auto tagSize = lame_get_lametag_frame (encoder, bytes, mp3Buffer.getSize());
    const auto end = output->getPosition();
    // Also refuses when fewer bytes have been written since the start than the tag needs, since
    // the tag would run past what is there.
    if (tagSize == 0 || tagSize > mp3Buffer.getSize() || end - startPosition < (juce::int64) tagSize)
        return false;
    // The walk also counts the blank first frame that the tag is written over, which is why one is
    // taken off.
    if (onDisk && ! countOnlyFramesWritten (bytes, tagSize, frames.complete - 1))
        return false;

    // Seeks back to the first frame and writes over it, then returns to the end whether or not
    // that worked, so later writes still append; both steps must succeed for true.
    const bool written = output->setPosition (startPosition) && output->write (bytes, tagSize);
    return output->setPosition (end) && written;
}

void LAMEEncoderRealTimeAudioFormat::Writer::FrameWalk::wrote (const juce::uint8* bytes, size_t numBytes) noexcept
{
    // Once lost, later bytes are ignored and complete stays where it was.
    while (numBytes > 0 && ! lost)
    {
        if (bytesLeft > 0)
        {
            // Skips the body of the current frame. With 413 bytes left, a 300-byte write leaves
            // 113, and the next write finishes the frame and counts it.
            const auto n = (size_t) juce::jmin ((juce::int64) numBytes, bytesLeft);
            bytes += n;
            numBytes -= n;
            if ((bytesLeft -= (juce::int64) n) == 0)
                ++complete;
            continue;
        }
        // A header may be split over two writes; headerBytes keeps its place between calls.
        header[headerBytes++] = *bytes++;
        --numBytes;
        if (headerBytes < 4)
            continue;
        headerBytes = 0;
        const auto length = mpegFrameLength (header);
        // A length too short to hold its own header means these bytes are not a frame.
        lost = length <= 4;
        bytesLeft = length - 4;
    }
}

/*
 * Counts and reads a sample source's frames by what its decoders actually deliver, not by the
 * length its header claims. FLAC and Ogg Vorbis streams are decoded through their own libraries,
 * using callbacks that pull from a juce::InputStream and stop counting once a limit is passed.
 * readSourceFrames reads any reader in fixed pieces and takes a failure close to the stream's end
 * as the real end. FirstChannelsReader wraps a wider reader so that it offers only the channels a
 * sample keeps.
 */
#include "sampler/SampleFrames.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <climits>
#include <cstdio>

namespace
{
// Whether a reader's stream is read to its end, but for what a trailing tag may take.
bool readToItsEnd (const juce::AudioFormatReader& reader)
{
    // If reading fails with at most this many bytes left, the failure counts as reaching the end.
    constexpr juce::int64 trailingTags = 16 * 1024;
    auto* stream = reader.input;
    // With no stream or an unknown (negative) length, the reader is never taken as read to its
    // end.
    return stream != nullptr && stream->getTotalLength() >= 0 && stream->getTotalLength() - stream->getPosition() <= trailingTags;
}

// The decoder's client data: the stream it pulls from, the frame limit and the running count.
struct FlacCount
{
    juce::InputStream& stream;
    juce::int64 limit, frames = 0;

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto& in = static_cast<FlacCount*> (self)->stream;
        *bytes = (size_t) juce::jmax (0, in.read (buffer, (int) juce::jmin (*bytes, (size_t) INT_MAX)));
        return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* self)
    {
        auto& count = *static_cast<FlacCount*> (self);
        count.frames += frame->header.blocksize;
        // Aborting once the count passes the limit stops the decode, so the count can exceed the
        // limit by at most one block.
        return count.frames > count.limit ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* self) { return static_cast<FlacCount*> (self)->stream.isExhausted(); }
    // Damaged frames are skipped as the framework's reader skips them.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

juce::int64 flacFramesIn (juce::InputStream& stream, juce::int64 limit)
{
    auto* decoder = FLAC__stream_decoder_new();
    // Without a decoder, the stream counts as holding no frames.
    if (decoder == nullptr)
        return 0;
    FlacCount count { stream, limit };
    // No seek, tell or length callbacks are given, so the decoder only reads forward from the
    // stream's current position.
    if (FLAC__stream_decoder_init_stream (decoder, FlacCount::read, nullptr, nullptr, nullptr, FlacCount::atEnd, FlacCount::write,
                                          nullptr, FlacCount::error, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_delete (decoder);
    return count.frames;
}

size_t vorbisRead (void* buffer, size_t size, size_t count, void* stream)
{
    // A zero element size would divide by zero below.
    if (size == 0)
        return 0;
    const auto bytes = juce::jmin (size * count, (size_t) INT_MAX);
    // Returns whole elements, as fread does: bytes read divided by the element size.
    return (size_t) juce::jmax (0, static_cast<juce::InputStream*> (stream)->read (buffer, (int) bytes)) / size;
}

int vorbisSeek (void* stream, ogg_int64_t offset, int whence)
{
    auto& in = *static_cast<juce::InputStream*> (stream);
    // whence takes fseek's values, and the offset is made absolute before setPosition.
    if (whence == SEEK_CUR)
        offset += in.getPosition();
    else if (whence == SEEK_END)
        offset += in.getTotalLength();
    return in.setPosition (offset) ? 0 : -1;
}

long vorbisTell (void* stream) { return (long) static_cast<juce::InputStream*> (stream)->getPosition(); }

juce::int64 vorbisFramesIn (juce::InputStream& stream, juce::int64 limit)
{
    OggVorbis_File file;
    // There is no close callback, so ov_clear leaves the caller's stream open.
    const ov_callbacks callbacks { vorbisRead, vorbisSeek, nullptr, vorbisTell };
    if (ov_open_callbacks (&stream, &file, nullptr, 0, callbacks) != 0)
        return 0;

    juce::int64 frames = 0;
    for (int link = 0; frames <= limit;)
    {
        float** pcm = nullptr;
        // Each call returns at most 4096 frames.
        const auto n = ov_read_float (&file, &pcm, 4096, &link);
        // A hole marks damaged or missing data and is skipped. Zero means end of data, and any
        // other negative value is an error.
        if (n == OV_HOLE)
            continue;
        if (n <= 0)
            break;
        frames += n;
    }
    ov_clear (&file);
    return frames;
}

// A piece at a time, to see where reading fails short of the length.
constexpr int pieceFrames = 1 << 16;

class FirstChannelsReader final : public juce::AudioFormatReader
{
public:
    explicit FirstChannelsReader (std::unique_ptr<juce::AudioFormatReader> s)
        : juce::AudioFormatReader (nullptr, s->getFormatName()), source (std::move (s))
    {
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        lengthInSamples = source->lengthInSamples;
        usesFloatingPointData = source->usesFloatingPointData;
        // Capped by sampleChannelsOf: for example, a 6-channel source is offered as 2 channels.
        numChannels = (unsigned int) sampleChannelsOf (*source);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        // Passes the destination channel count capped at the channels kept.
        return source->readSamples (destChannels, juce::jmin (numDestChannels, (int) numChannels), startOffsetInDestBuffer,
                                    startSampleInFile, numSamples);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> sampleChannelsReader (std::unique_ptr<juce::AudioFormatReader> source)
{
    // A null source, or one with no more channels than a sample keeps, is returned unwrapped.
    if (source == nullptr || (int) source->numChannels <= sampleChannelsOf (*source))
        return source;
    return std::make_unique<FirstChannelsReader> (std::move (source));
}

std::optional<juce::int64> codecFramesIn (const juce::AudioFormat& format, juce::InputStream& stream, juce::int64 limit)
{
    // Matched by dynamic type, so subclasses of these formats are counted too.
    if (dynamic_cast<const juce::FlacAudioFormat*> (&format) != nullptr)
        return flacFramesIn (stream, limit);
    if (dynamic_cast<const juce::OggVorbisAudioFormat*> (&format) != nullptr)
        return vorbisFramesIn (stream, limit);
    return std::nullopt;
}

juce::int64 readSourceFrames (juce::AudioFormatReader& source, juce::int64 frames, juce::AudioBuffer<float>* into)
{
    const auto channels = sampleChannelsOf (source);
    if (channels <= 0 || frames <= 0)
        return 0;

    juce::AudioBuffer<float> scratch;
    // With no destination, one piece-sized scratch buffer is overwritten by every piece.
    if (into == nullptr)
        scratch.setSize (channels, pieceFrames);

    for (juce::int64 done = 0; done < frames;)
    {
        // For example, 150,000 frames are read as pieces of 65,536, 65,536 and 18,928.
        const auto n = (int) juce::jmin ((juce::int64) pieceFrames, frames - done);
        const auto ok = into != nullptr ? source.read (into, (int) done, n, done, true, true) : source.read (&scratch, 0, n, done, true, true);
        if (! ok)
            return readToItsEnd (source) ? done : 0;
        done += n;
    }
    return frames;
}

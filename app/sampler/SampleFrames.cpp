#include "sampler/SampleFrames.h"

#include <utility>

namespace
{
// Whether a reader's stream is read to its end, but for what a trailing tag may take.
bool readToItsEnd (const juce::AudioFormatReader& reader)
{
    constexpr juce::int64 trailingTags = 16 * 1024;
    auto* stream = reader.input;
    return stream != nullptr && stream->getTotalLength() >= 0 && stream->getTotalLength() - stream->getPosition() <= trailingTags;
}

bool silentIn (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (buffer.findMinMax (c, start, count) != juce::Range<float>())
            return false;
    return true;
}

// More frames than a decoder holds once its bytes are used up (the largest FLAC block is 65,535
// frames): silence beyond that, with nothing left to read, is the reader filling in for a length
// the header only claimed.
constexpr juce::int64 longestBufferedBlock = 65536;

// Read a frame's worth at a time, to see where decoding stops short of the length.
constexpr int pieceFrames = 1152;
} // namespace

juce::int64 decodeHeldFrames (juce::AudioFormatReader& source, juce::int64 limit, const DecodedPiece& take)
{
    const auto channels = sampleChannelsOf (source);
    if (channels <= 0 || limit <= 0)
        return 0;

    // The piece being read, and the last one that was not padding: the padding may begin inside it.
    juce::AudioBuffer<float> piece (channels, pieceFrames), held (channels, pieceFrames);
    int heldFrames = 0;

    juce::int64 decoded = 0;
    juce::int64 fillerFrom = -1; // where silence began that was decoded with no bytes left to decode
    while (decoded < limit)
    {
        const auto n = (int) juce::jmin ((juce::int64) pieceFrames, limit - decoded);
        if (! source.read (&piece, 0, n, decoded, true, true))
            return readToItsEnd (source) ? decoded : 0;

        if (take)
            take (piece, n, decoded);

        if (! silentIn (piece, 0, n) || ! readToItsEnd (source))
        {
            fillerFrom = -1;
            std::swap (piece, held);
            heldFrames = n;
        }
        else if (fillerFrom < 0)
        {
            fillerFrom = decoded;
        }

        decoded += n;
        if (fillerFrom >= 0 && decoded - fillerFrom > longestBufferedBlock)
        {
            decoded = fillerFrom;
            for (auto frame = heldFrames; frame > 0 && silentIn (held, frame - 1, 1); --frame)
                --decoded;
            return decoded;
        }
    }
    return decoded;
}

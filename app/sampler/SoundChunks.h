#pragma once

// A WAV or AIFF file as its sound alone. The framework's readers parse every metadata chunk while they
// open a file, without bounds: XML nested without end overflows the stack, a cue list of millions of
// points takes gigabytes and minutes, a chunk's claimed length is allocated whole. A soundboard uses
// none of it, so its readers are shown the file's format and sound data and nothing else.

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

enum class ChunkedFormat
{
    wav, // RIFF or RF64
    aiff // FORM AIFF or AIFC
};

// How many chunks are looked at for the format and the sound data: far more than any real file holds.
constexpr int mostChunksLookedAt = 1 << 16;

struct SoundChunks
{
    // The file as a stream of a canonical header (the format chunk, as far as it matters, and the
    // data's true length) followed by the sound data, read from `source` as it is asked for; null when
    // the bytes are not of the format, their format or sound data is not found, or the framework's
    // reader cannot read the sound the format describes. The header gives a sample size that sits in
    // a larger container (12 bits in 16) as the container's, which the reader reads.
    std::unique_ptr<juce::InputStream> stream;
    // Why there is no stream, for bytes of the format (an encoding, sample size, channel count or
    // sample rate that is not read, a format chunk too short, no sound, a bound that stopped the
    // walk); else empty.
    juce::String why;
    // The bytes of sound data the stream holds.
    juce::int64 dataBytes = 0;
    // Why, when the framework's reader refuses the stream all the same: sound it hands to another
    // codec's reader (a WAV's Ogg Vorbis), which finds none in it. Else empty.
    juce::String ifRefused;
};

// Walks the chunks of `source` from its current position, reading 8 bytes a chunk (and the format
// chunk's first 64), never its metadata. Takes `source` whatever it finds. Any thread but the audio
// thread.
SoundChunks soundChunksOf (ChunkedFormat format, std::unique_ptr<juce::InputStream> source);

// Which of the two the bytes from `source`'s current position are by their first 12 (RIFF or RF64 of
// WAVE, FORM of AIFF or AIFC); nothing for other bytes.
std::optional<ChunkedFormat> chunkedFormatOfBytes (juce::InputStream& source);

// Which of the two `size` bytes, fewer than the 12 that begin one, begin as far as they go (the
// container's id, its length, its type); nothing for other bytes.
std::optional<ChunkedFormat> chunkedFormatCutShort (const juce::uint8* bytes, int size);

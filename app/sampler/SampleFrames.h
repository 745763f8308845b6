#pragma once

// How many frames a sample's source really holds. A header's length is a claim: a compressed file
// says how long it is and may lie by gigabytes, and a decoder pads what it no longer has with
// silence, so the frames are counted by decoding them.

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

// The most a sample's source may hold, over all its channels: 2^28 values, 1 GiB as floats (about
// 50 minutes of stereo at 44.1 kHz; a soundboard plays seconds). The waveform keeps every channel
// too. A source that holds more is refused, never cut.
constexpr juce::int64 maxSourceValues = 1ll << 28;
// The most channels a sample's source may have (the framework's WAV reader reads nothing, for ever,
// from frames wider than its 5,760-byte buffer).
constexpr unsigned int maxSourceChannels = 64;

// The channels a sample keeps of its source.
inline int sampleChannelsOf (const juce::AudioFormatReader& source)
{
    return juce::jmin (2, (int) source.numChannels);
}

// One decoded piece: its frames from index 0 of `piece` (sampleChannelsOf channels), starting at
// `first` in the source. A piece handed on may turn out to be padding afterwards: only the frames
// below the count decodeHeldFrames returns are the sound.
using DecodedPiece = std::function<void (const juce::AudioBuffer<float>& piece, int numFrames, juce::int64 first)>;

// Decodes the source from its start in pieces, handing each to `take` (when given), and returns how
// many of its first `limit` frames it holds. It stops where decoding stops with the data used up (a
// file cut short, or a length only estimated), and where silence decoded with the data used up runs
// past the longest block a decoder holds (the reader filling in a claimed length): the sound ends
// where that silence began. A decoder that fails with much of its data left gives 0 (damaged bytes
// whose first "frame" it found by chance are not a sound). Allocates two pieces; message thread or
// a loading thread, never the audio thread.
juce::int64 decodeHeldFrames (juce::AudioFormatReader& source, juce::int64 limit, const DecodedPiece& take = {});

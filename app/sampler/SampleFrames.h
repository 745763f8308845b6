#pragma once

// How many frames a sample's source really holds, and reading them. A header's length is a claim: a
// compressed file says how long it is and may lie by gigabytes, and a decoder pads what it no
// longer has with silence, so the frames are counted by the decoder's own end of data.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

// The most a sample's source may hold, over all its channels: 2^28 values, 1 GiB as floats (about
// 50 minutes of stereo at 44.1 kHz; a soundboard plays seconds). A source that holds more is refused,
// never cut.
constexpr juce::int64 maxSourceValues = 1ll << 28;
// The most values the decoded samples of every soundboard of the program may hold together: a
// soundboard's 20 slots at 3.5 minutes of stereo at 48 kHz each (with the four frames a sample holds
// past its end), about 1.5 GiB as floats. A slot whose sample would take them past it is refused.
constexpr juce::int64 maxSoundboardValues = 20 * 2 * (210 * 48000 + 4);
// The most channels a sample's source may have (the framework's WAV reader reads nothing, for ever,
// from frames wider than its 5,760-byte buffer).
constexpr unsigned int maxSourceChannels = 64;

// The channels a sample keeps of its source.
inline int sampleChannelsOf (const juce::AudioFormatReader& source)
{
    return juce::jmin (2, (int) source.numChannels);
}

// The source as the channels its sample keeps, and no more: what a waveform of it reads and holds
// (the framework's thumbnail keeps every channel its reader has, 64 of them in a wide file).
std::unique_ptr<juce::AudioFormatReader> sampleChannelsReader (std::unique_ptr<juce::AudioFormatReader> source);

// The frames a FLAC or Ogg Vorbis stream holds, decoded by its codec's library from the stream's
// current position to the codec's own end of data (a pause costs a FLAC almost no bytes, so where
// the stream stands tells a pause from the end no better than the silence does); counting stops once
// it passes `limit`. Nothing for any other format. Message thread or a loading thread.
std::optional<juce::int64> codecFramesIn (const juce::AudioFormat& format, juce::InputStream& stream, juce::int64 limit);

// Reads the source's first `frames` frames into `into` from its index 0 (sampleChannelsOf
// channels, at least `frames` long), or only through them when `into` is null, and returns how many
// it read: fewer when reading fails with the stream used up (but for what a trailing tag may take),
// none when it fails with much of its data left (damaged bytes whose first "frame" was found by
// chance are not a sound). Allocates only with `into` null, one piece. Never the audio thread.
juce::int64 readSourceFrames (juce::AudioFormatReader& source, juce::int64 frames, juce::AudioBuffer<float>* into);

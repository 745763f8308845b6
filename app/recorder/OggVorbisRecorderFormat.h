#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The framework's Ogg Vorbis format, whose writer can also hand over what it has encoded: the
// framework's own writer only writes a page once the page is full (seconds of audio, minutes of near
// silence), so a file that is never closed loses them. Everything else (name, options, reader) is
// the framework's.
class OggVorbisRecorderFormat : public juce::OggVorbisAudioFormat
{
public:
    // The framework's encoding for the same option: variable bit rate at quality index x 0.1.
    // Null without a stream or when the encoder refuses the settings (the caller keeps the stream).
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRate,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
    using juce::OggVorbisAudioFormat::createWriterFor;
};

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// How the header of a file that is being recorded is brought up to date with the audio written so
// far, so that the file reads to nearly its end however the program stops (a crash, a kill, a power
// cut) and not as empty. The framework's WAV writer does it itself (its flush), and so do the
// recorder's own MP3 and Ogg Vorbis writers; the framework's AIFF and FLAC writers write their lengths
// only when they close, so those two are patched from what went through the file's stream.
// Everything here runs on the thread that writes the file.
class RecordedFileHeader
{
public:
    virtual ~RecordedFileHeader() = default;

    // The file's stream writes these bytes at `at` (not the bytes `update` writes).
    virtual void wrote (juce::int64 at, const void* data, size_t numBytes);

    // Brings the header up to date with the audio `writer` has written into `stream`, and leaves the
    // stream where it was. False when the header could not be updated.
    virtual bool update (juce::AudioFormatWriter& writer, juce::OutputStream& stream);
};

// The header keeper for files of this format.
std::unique_ptr<RecordedFileHeader> recordedFileHeaderFor (const juce::AudioFormat& format);

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "TestSupport.h"
#include "recorder/AudioRecorder.h"

#include <cmath>
#include <memory>

namespace recordertest
{
constexpr double rate = 48000.0;

// A writer of the recorder's current format into a new file; null when the format refuses.
inline std::unique_ptr<AudioRecorder::ThreadedWriter> makeWriter (AudioRecorder& recorder, const juce::File& file, int numChannels,
                                                                  double sampleRate = rate)
{
    file.deleteFile();
    return recorder.createWriter (openRecorderFile (file), sampleRate, numChannels);
}

// The whole file as float samples, through the framework's readers (an empty buffer when unreadable).
struct ReadBack
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
};

inline ReadBack readBack (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ReadBack result;
    if (reader == nullptr)
        return result;

    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = (int) reader->bitsPerSample;
    result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

// A known signal: on each channel two tones of its own under a slow swell, so no lag repeats it.
inline float signalAt (int channel, juce::int64 sample)
{
    const auto t = (double) sample / rate;
    const auto swell = 0.6 + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1.7 * t);
    const auto tones = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 * (channel + 1)) * t)
                     + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (331.7 + 97.0 * channel) * t);
    return (float) (0.9 * swell * tones);
}

inline void fillSignal (juce::AudioBuffer<float>& block, juce::int64 start)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, signalAt (ch, start + i));
}
} // namespace recordertest

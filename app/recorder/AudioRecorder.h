#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "devices/DevicesClients.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

// The audio side of the recorder: the processor player chains it after every device block, and
// each strip's Kestle gain processor hands it the strip's block after its plug-ins. Writers are
// filled by the recorder panel while idle; the device files and the live waveform join them there.
class AudioRecorder : public juce::AudioIODeviceCallback
{
public:
    AudioRecorder();
    ~AudioRecorder() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    // Audio thread: writes a strip's block to that strip's after-plug-ins file while recording.
    void writeTrackBlock (juce::AudioBuffer<float>& block, eDevicesClients client);

    // Message thread: ends a recording and completes its files.
    void stop();

    juce::TimeSliceThread writerThread { "Pravel Audio Recorder Thread" };
    std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>> trackWriters;
    std::map<eDevicesClients, juce::uint64> trackWriterIndex;

    // Recursive; guards the recording state against the audio thread.
    juce::CriticalSection writerLock;
    // Null while idle; otherwise the first writer, serving only as the "recording" mark.
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> activeWriter { nullptr };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRecorder)
};

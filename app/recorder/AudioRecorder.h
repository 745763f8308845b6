#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "devices/DevicesClients.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class GraphDocumentComponent;
class VelmorAudioDeviceSettingsPanel;

// The audio side of the recorder. The processor player chains it after every device block (raw
// inputs, finished outputs), each strip's Kestle gain processor hands it the strip's block after its
// plug-ins, and the soundboard calls its block provider. On the audio thread it only copies blocks
// into the writers' FIFOs; the writer thread encodes and writes the files.
class AudioRecorder : public juce::AudioIODeviceCallback
{
public:
    using ThreadedWriter = juce::AudioFormatWriter::ThreadedWriter;

    // One file of a take as the audio thread feeds it.
    struct RecordingWriter
    {
        RecordingWriter (std::unique_ptr<ThreadedWriter> threadedWriter, int channelCount, juce::String fileName = {});

        std::unique_ptr<ThreadedWriter> writer;
        int numChannels;
        // Device writers: the device channels recorded, in file order (an endpoint's need not be adjacent).
        std::vector<int> channels;
        juce::String file;
        // Blocks the file did not get: its FIFO was full or the block lacked its channels.
        // Written on the audio thread under writerLock.
        juce::int64 lostBlocks = 0;
    };

    struct LostAudio
    {
        juce::String file;
        juce::int64 blocks;
    };

    using ProcessBlockProvider = std::function<void (juce::AudioBuffer<float>&, eDevicesClients)>;

    static constexpr int fifoSamples = 32768;
    static constexpr int maxWriterChannels = 64;

    explicit AudioRecorder (VelmorAudioDeviceSettingsPanel* devicePanel = nullptr, GraphDocumentComponent* document = nullptr);
    ~AudioRecorder() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    // Audio thread: writes a strip's block to that strip's after-plug-ins file while recording.
    void writeTrackBlock (juce::AudioBuffer<float>& block, eDevicesClients client);

    // Message thread: the soundboard's hook; its blocks go to the endpoint's soundboard file.
    ProcessBlockProvider getProcessBlockProvider();

    // Message thread, while idle: a writer of the current format into the stream, on the writer
    // thread; null when the format refuses (the stream is then freed).
    std::unique_ptr<ThreadedWriter> createWriter (std::unique_ptr<juce::OutputStream> stream, double sampleRate, int numChannels);

    // Message thread, while idle: add a file to the take. False (nothing added) for a null writer,
    // no channels, or a channel list longer than maxWriterChannels.
    bool addDeviceInputWriter (std::unique_ptr<ThreadedWriter>, std::vector<int> deviceChannels, const juce::String& file = {});
    bool addDeviceOutputWriter (std::unique_ptr<ThreadedWriter>, std::vector<int> deviceChannels, const juce::String& file = {});
    bool addTrackWriter (eDevicesClients client, std::unique_ptr<ThreadedWriter>, int numChannels, const juce::String& file = {});
    bool addSoundboardWriter (eDevicesClients client, std::unique_ptr<ThreadedWriter>, int numChannels, const juce::String& file = {});

    // Message thread: begins recording into the writers added while idle; false when there are none.
    bool start();

    // Message thread: ends a recording and completes its files; lostAudio then names the files
    // that lost blocks. Does nothing while idle.
    void stop();

    bool isRecording() const noexcept { return activeWriter.load() != nullptr; }

    juce::TimeSliceThread writerThread { "Pravel Audio Recorder Thread" };

    std::vector<RecordingWriter> deviceInputWriters;
    std::vector<RecordingWriter> deviceOutputWriters;
    std::vector<RecordingWriter> trackWriters;
    std::vector<RecordingWriter> soundboardWriters;
    std::map<eDevicesClients, juce::uint64> trackWriterIndex;
    std::map<eDevicesClients, juce::uint64> soundboardWriterIndex;

    // Samples of device blocks recorded in this take; the time display reads it. Zeroed by start.
    std::atomic<juce::int64> nextSampleNum { 0 };

    // Recursive; guards the recording state against the audio thread.
    juce::CriticalSection writerLock;
    // Null while idle; otherwise the first writer, serving only as the "recording" mark.
    std::atomic<ThreadedWriter*> activeWriter { nullptr };

    VelmorAudioDeviceSettingsPanel* devicePanel;
    GraphDocumentComponent* document;

    std::unique_ptr<juce::AudioFormat> fileFormat;
    int bitsPerSample = 16;
    int qualityOptionIndex = 22;

    // Files of the last stopped take that lost audio.
    std::vector<LostAudio> lostAudio;

private:
    void writeClientBlock (std::vector<RecordingWriter>&, const std::map<eDevicesClients, juce::uint64>&,
                           juce::AudioBuffer<float>&, eDevicesClients);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRecorder)
};

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "base/DevicesClients.h"
#include "base/RealtimeEntries.h"
#include "engine/StripRecorder.h"
#include "recorder/RecorderWriters.h"

#include <array>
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
// into the writers' FIFOs, without a lock: a take's writers are reached through a snapshot that the
// message thread publishes and withdraws with one atomic store, and the writer threads are woken
// by a semaphore post once per device block. Two writer threads encode and write the files, each
// writer on the thread that had fewer channels when it was made.
class AudioRecorder : public juce::AudioIODeviceCallback,
                      public StripRecorder
{
public:
    using ThreadedWriter = RecorderFileWriter;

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
        // Written on the audio thread; read by stop once the audio thread has let go of the take.
        juce::int64 lostBlocks = 0;
        // The writes behind the FIFO (the writer's own check); read once the writer is freed.
        std::shared_ptr<const RecorderWriteCheck> check;
    };

    // The writers of one take. Built on the message thread while idle; read by the audio thread
    // only while published.
    struct Take
    {
        std::vector<RecordingWriter> deviceInputWriters;
        std::vector<RecordingWriter> deviceOutputWriters;
        std::vector<RecordingWriter> trackWriters;
        std::vector<RecordingWriter> soundboardWriters;
        std::map<eDevicesClients, juce::uint64> trackWriterIndex;
        std::map<eDevicesClients, juce::uint64> soundboardWriterIndex;

        bool empty() const noexcept;
    };

    struct LostAudio
    {
        juce::String file;
        juce::int64 blocks;
        // Why the file could not be written (a full disk, the file removed); empty when only blocks
        // were lost before the FIFO.
        juce::String writeFailure;
    };

    using ProcessBlockProvider = std::function<void (juce::AudioBuffer<float>&, eDevicesClients)>;

    static constexpr int fifoSamples = 32768;
    static constexpr int maxWriterChannels = 64;
    static constexpr int numWriterThreads = 2;

    explicit AudioRecorder (VelmorAudioDeviceSettingsPanel* devicePanel = nullptr, GraphDocumentComponent* document = nullptr);
    ~AudioRecorder() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    // Audio thread: writes a strip's block to that strip's after-plug-ins file while recording.
    void writeTrackBlock (juce::AudioBuffer<float>& block, eDevicesClients client) override;

    // Message thread: the soundboard's hook; its blocks go to the endpoint's soundboard file.
    ProcessBlockProvider getProcessBlockProvider();

    // Message thread, while idle: a writer of the current format into the stream, on the writer
    // thread with fewer channels; null when the format refuses (the stream is then freed). Its
    // writes, syncs and the close of its file are checked; a file that fails is named by lostAudio,
    // and on standard error when it fails. The writer buffers the stream itself (a file should be
    // opened by openRecorderFile) and keeps the file readable to nearly its end while it records;
    // that thread's sync thread syncs it through `sync`, by default the file stream's own. The file's
    // close waits for a sync in progress, and no sync begins after it, but `sync` is shared: the sync
    // thread may free it after the stop, so it must own (or outlive) whatever it touches.
    std::unique_ptr<ThreadedWriter> createWriter (std::unique_ptr<juce::OutputStream> stream, double sampleRate, int numChannels,
                                                  std::shared_ptr<RecorderFileSync> sync = {});

    // Message thread, while idle: add a file to the take. False (nothing added) for a null writer,
    // no channels, or a channel list longer than maxWriterChannels.
    bool addDeviceInputWriter (std::unique_ptr<ThreadedWriter>, std::vector<int> deviceChannels, const juce::String& file = {});
    bool addDeviceOutputWriter (std::unique_ptr<ThreadedWriter>, std::vector<int> deviceChannels, const juce::String& file = {});
    bool addTrackWriter (eDevicesClients client, std::unique_ptr<ThreadedWriter>, int numChannels, const juce::String& file = {});
    bool addSoundboardWriter (eDevicesClients client, std::unique_ptr<ThreadedWriter>, int numChannels, const juce::String& file = {});

    // Message thread: begins recording into the writers added while idle; false when there are none.
    bool start();

    // Message thread: ends a recording and completes its files; lostAudio then names the files
    // that lost blocks or could not be written. Does nothing while idle.
    void stop();

    bool isRecording() const noexcept { return activeTake.load() != nullptr; }

    // Message thread: the take being built while idle, or the one recording.
    const Take& getTake() const noexcept { return recording != nullptr ? *recording : pending; }

    // The first drains every writer while one thread is enough; both are started with the recorder.
    std::array<std::unique_ptr<RecorderWriterThread>, numWriterThreads> writerThreads;

    // Samples of device blocks recorded in this take; the time display reads it. Zeroed by start.
    std::atomic<juce::int64> nextSampleNum { 0 };

    VelmorAudioDeviceSettingsPanel* devicePanel;
    GraphDocumentComponent* document;

    std::unique_ptr<juce::AudioFormat> fileFormat;
    int bitsPerSample = 16;
    int qualityOptionIndex = 22;

    // Files of the last stopped take that lost audio.
    std::vector<LostAudio> lostAudio;

private:
    // The audio thread's hold on the published take: stop waits until no entry holds it.
    class TakeAccess;

    void writeClientBlock (std::vector<RecordingWriter> Take::*writers, std::map<eDevicesClients, juce::uint64> Take::*index,
                           juce::AudioBuffer<float>&, eDevicesClients);

    Take pending;
    std::unique_ptr<Take> recording;
    // The take the audio thread writes to; null while idle.
    std::atomic<Take*> activeTake { nullptr };
    // Audio-thread entries that may be reading activeTake's take.
    RealtimeEntries audioEntries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRecorder)
};

#include "recorder/AudioRecorder.h"

#include "recorder/LAMEEncoderRealTimeAudioFormat.h"

namespace
{
using RecordingWriter = AudioRecorder::RecordingWriter;

void writeOrCount (RecordingWriter& w, const float* const* channelData, int numSamples)
{
    if (w.writer == nullptr || ! w.writer->write (channelData, numSamples))
        ++w.lostBlocks;
}

// A device writer takes exactly its own channels; a block that lacks one of them is lost for it alone.
void writeDeviceBlock (RecordingWriter& w, const float* const* data, int numChannels, int numSamples)
{
    const float* gathered[AudioRecorder::maxWriterChannels];
    const auto count = w.channels.size();

    for (size_t i = 0; i < count; ++i)
    {
        const auto channel = w.channels[i];
        if (data == nullptr || ! juce::isPositiveAndBelow (channel, numChannels) || data[channel] == nullptr)
        {
            ++w.lostBlocks;
            return;
        }
        gathered[i] = data[channel];
    }

    writeOrCount (w, gathered, numSamples);
}

void collectLosses (const std::vector<RecordingWriter>& writers, std::vector<AudioRecorder::LostAudio>& losses)
{
    for (auto& w : writers)
        if (w.lostBlocks > 0)
            losses.push_back ({ w.file, w.lostBlocks });
}

bool addDeviceWriter (std::vector<RecordingWriter>& list, std::unique_ptr<AudioRecorder::ThreadedWriter> writer,
                      std::vector<int> channels, const juce::String& file)
{
    if (writer == nullptr || channels.empty() || channels.size() > (size_t) AudioRecorder::maxWriterChannels)
        return false;

    RecordingWriter entry (std::move (writer), (int) channels.size(), file);
    entry.channels = std::move (channels);
    list.push_back (std::move (entry));
    return true;
}

bool addClientWriter (std::vector<RecordingWriter>& list, std::map<eDevicesClients, juce::uint64>& index, eDevicesClients client,
                      std::unique_ptr<AudioRecorder::ThreadedWriter> writer, int numChannels, const juce::String& file)
{
    if (writer == nullptr || numChannels <= 0 || index.count (client) != 0)
        return false;

    index[client] = list.size();
    list.emplace_back (std::move (writer), numChannels, file);
    return true;
}
} // namespace

AudioRecorder::RecordingWriter::RecordingWriter (std::unique_ptr<ThreadedWriter> threadedWriter, int channelCount, juce::String fileName)
    : writer (std::move (threadedWriter)), numChannels (channelCount), file (std::move (fileName))
{
}

AudioRecorder::AudioRecorder (VelmorAudioDeviceSettingsPanel* panel, GraphDocumentComponent* doc)
    : devicePanel (panel), document (doc), fileFormat (std::make_unique<LAMEEncoderRealTimeAudioFormat>())
{
    writerThread.startThread();
}

AudioRecorder::~AudioRecorder()
{
    stop();
    writerThread.stopThread (4000);
}

void AudioRecorder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                      float* const* outputChannelData, int numOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedLock lock (writerLock);

    if (activeWriter.load() == nullptr)
        return;

    for (auto& w : deviceInputWriters)
        writeDeviceBlock (w, inputChannelData, numInputChannels, numSamples);

    for (auto& w : deviceOutputWriters)
        writeDeviceBlock (w, outputChannelData, numOutputChannels, numSamples);

    nextSampleNum.fetch_add (numSamples, std::memory_order_relaxed);
}

void AudioRecorder::writeClientBlock (std::vector<RecordingWriter>& writers, const std::map<eDevicesClients, juce::uint64>& index,
                                      juce::AudioBuffer<float>& block, eDevicesClients client)
{
    const juce::ScopedLock lock (writerLock);

    if (activeWriter.load() == nullptr)
        return;

    const auto found = index.find (client);
    if (found == index.end() || found->second >= writers.size())
        return;

    auto& w = writers[(size_t) found->second];
    if (block.getNumChannels() < w.numChannels)
        ++w.lostBlocks;
    else
        writeOrCount (w, block.getArrayOfReadPointers(), block.getNumSamples());
}

void AudioRecorder::writeTrackBlock (juce::AudioBuffer<float>& block, eDevicesClients client)
{
    writeClientBlock (trackWriters, trackWriterIndex, block, client);
}

AudioRecorder::ProcessBlockProvider AudioRecorder::getProcessBlockProvider()
{
    return [this] (juce::AudioBuffer<float>& block, eDevicesClients client)
    {
        writeClientBlock (soundboardWriters, soundboardWriterIndex, block, client);
    };
}

std::unique_ptr<AudioRecorder::ThreadedWriter> AudioRecorder::createWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                            double sampleRate, int numChannels)
{
    if (fileFormat == nullptr || stream == nullptr || numChannels <= 0)
        return {};

    auto* writer = fileFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, qualityOptionIndex);
    if (writer == nullptr)
        return {};

    stream.release(); // the format writer owns it now
    return std::make_unique<ThreadedWriter> (writer, writerThread, fifoSamples);
}

bool AudioRecorder::addDeviceInputWriter (std::unique_ptr<ThreadedWriter> writer, std::vector<int> channels, const juce::String& file)
{
    jassert (! isRecording());
    return ! isRecording() && addDeviceWriter (deviceInputWriters, std::move (writer), std::move (channels), file);
}

bool AudioRecorder::addDeviceOutputWriter (std::unique_ptr<ThreadedWriter> writer, std::vector<int> channels, const juce::String& file)
{
    jassert (! isRecording());
    return ! isRecording() && addDeviceWriter (deviceOutputWriters, std::move (writer), std::move (channels), file);
}

bool AudioRecorder::addTrackWriter (eDevicesClients client, std::unique_ptr<ThreadedWriter> writer, int numChannels, const juce::String& file)
{
    jassert (! isRecording());
    return ! isRecording() && addClientWriter (trackWriters, trackWriterIndex, client, std::move (writer), numChannels, file);
}

bool AudioRecorder::addSoundboardWriter (eDevicesClients client, std::unique_ptr<ThreadedWriter> writer, int numChannels, const juce::String& file)
{
    jassert (! isRecording());
    return ! isRecording() && addClientWriter (soundboardWriters, soundboardWriterIndex, client, std::move (writer), numChannels, file);
}

bool AudioRecorder::start()
{
    ThreadedWriter* first = nullptr;
    for (auto* list : { &deviceInputWriters, &deviceOutputWriters, &trackWriters, &soundboardWriters })
        if (first == nullptr && ! list->empty())
            first = list->front().writer.get();

    if (first == nullptr)
        return false;

    nextSampleNum = 0;
    const juce::ScopedLock lock (writerLock);
    activeWriter = first;
    return true;
}

void AudioRecorder::stop()
{
    {
        const juce::ScopedLock lock (writerLock);
        activeWriter = nullptr;
    }

    auto lists = { &deviceInputWriters, &deviceOutputWriters, &trackWriters, &soundboardWriters };
    bool hadWriters = false;
    for (auto* list : lists)
        hadWriters = hadWriters || ! list->empty();

    if (! hadWriters)
        return;

    // Freeing a threaded writer writes out what its FIFO still holds and closes the file, so this
    // runs outside the lock.
    lostAudio.clear();
    for (auto* list : lists)
    {
        for (auto& w : *list)
            w.writer.reset();

        collectLosses (*list, lostAudio);
        list->clear();
    }

    trackWriterIndex.clear();
    soundboardWriterIndex.clear();
}

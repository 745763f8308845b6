/*
 * Records takes of several files at once: the message thread builds a pending Take of writers,
 * start moves it to the heap and publishes its pointer with one atomic store, and stop withdraws
 * it. While it is published, the device callback, writeTrackBlock and the soundboard provider each
 * enter through TakeAccess and copy their block into the matching writers' FIFOs, counting a lost
 * block wherever a copy cannot happen. stop waits until no audio-thread entry is in, stops the
 * syncs of the take's files, frees every writer so that it flushes and closes its file, and then
 * gathers the losses into lostAudio.
 */
#include "recorder/AudioRecorder.h"

#include "recorder/LAMEEncoderRealTimeAudioFormat.h"

namespace
{
using RecordingWriter = AudioRecorder::RecordingWriter;

// A block is lost whole: a null writer or a refused write (its FIFO full) adds one, whatever
// numSamples is.
void writeOrCount (RecordingWriter& w, const float* const* channelData, int numSamples)
{
    if (w.writer == nullptr || ! w.writer->write (channelData, numSamples))
        ++w.lostBlocks;
}

// A device writer takes exactly its own channels; a block that lacks one of them is lost for it alone.
void writeDeviceBlock (RecordingWriter& w, const float* const* data, int numChannels, int numSamples)
{
    // addDeviceWriter refuses lists longer than maxWriterChannels, so this array always has room
    // for every channel.
    const float* gathered[AudioRecorder::maxWriterChannels];
    const auto count = w.channels.size();

    for (size_t i = 0; i < count; ++i)
    {
        const auto channel = w.channels[i];
        // Example: channels {0, 3} with two input channels: 3 is not below 2, so this writer loses
        // the block while other writers still get theirs.
        if (data == nullptr || ! juce::isPositiveAndBelow (channel, numChannels) || data[channel] == nullptr)
        {
            ++w.lostBlocks;
            // Nothing has been written yet, so the file gets either all of its channels for the
            // block or none of them.
            return;
        }
        gathered[i] = data[channel];
    }

    writeOrCount (w, gathered, numSamples);
}

// Call once the writers are freed: their files are complete, or their checks know why not.
void collectLosses (const std::vector<RecordingWriter>& writers, std::vector<AudioRecorder::LostAudio>& losses)
{
    for (auto& w : writers)
    {
        // The reason is read only when the check reports a failure; otherwise writeFailure stays
        // empty.
        const bool writeFailed = w.check != nullptr && w.check->failed();
        if (w.lostBlocks > 0 || writeFailed)
            losses.push_back ({ w.file, w.lostBlocks, writeFailed ? w.check->getReason() : juce::String() });
    }
}

bool addDeviceWriter (std::vector<RecordingWriter>& list, std::unique_ptr<AudioRecorder::ThreadedWriter> writer,
                      std::vector<int> channels, const juce::String& file)
{
    // A refused writer is freed on return, since it is owned by this parameter.
    if (writer == nullptr || channels.empty() || channels.size() > (size_t) AudioRecorder::maxWriterChannels)
        return false;

    // numChannels equals the channel count, so the gathered array passed to the writer holds
    // exactly one pointer per file channel.
    RecordingWriter entry (std::move (writer), (int) channels.size(), file);
    entry.channels = std::move (channels);
    list.push_back (std::move (entry));
    return true;
}

bool addClientWriter (std::vector<RecordingWriter>& list, std::map<eDevicesClients, juce::uint64>& index, eDevicesClients client,
                      std::unique_ptr<AudioRecorder::ThreadedWriter> writer, int numChannels, const juce::String& file)
{
    // A second writer for the same client is refused; the first stays in place.
    if (writer == nullptr || numChannels <= 0 || index.count (client) != 0)
        return false;

    // Recorded before the append, so the index is the new entry's position: with two entries
    // already it is 2.
    index[client] = list.size();
    list.emplace_back (std::move (writer), numChannels, file);
    return true;
}
} // namespace

// check is declared after writer, so it is taken from the writer already moved in; a null writer
// gives a null check.
AudioRecorder::RecordingWriter::RecordingWriter (std::unique_ptr<ThreadedWriter> threadedWriter, int channelCount, juce::String fileName)
    : writer (std::move (threadedWriter)), numChannels (channelCount), file (std::move (fileName)),
      check (writer != nullptr ? writer->getWriteCheck() : nullptr)
{
}

bool AudioRecorder::Take::empty() const noexcept
{
    return deviceInputWriters.empty() && deviceOutputWriters.empty() && trackWriters.empty() && soundboardWriters.empty();
}

// Counted in before the take is read and out after, so stop knows when the audio thread has let go:
// stop withdraws the take and then waits until no entry is in.
class AudioRecorder::TakeAccess
{
public:
    // entry is declared before take, so the entry is counted in before the pointer is read; stop,
    // which stores null and then waits, either sees this entry or leaves it a null take.
    explicit TakeAccess (AudioRecorder& r) noexcept : entry (r.audioEntries), take (r.activeTake.load()) {}

    const RealtimeEntries::Entry entry;
    Take* const take;
};

AudioRecorder::AudioRecorder (VelmorAudioDeviceSettingsPanel* panel, GraphDocumentComponent* doc)
    : devicePanel (panel), document (doc), fileFormat (std::make_unique<LAMEEncoderRealTimeAudioFormat>())
{
    // The first thread is named without a number, and the rest are numbered from 2.
    for (size_t i = 0; i < writerThreads.size(); ++i)
    {
        writerThreads[i] = std::make_unique<RecorderWriterThread> (i == 0 ? juce::String ("Pravel Audio Recorder Thread")
                                                                           : "Pravel Audio Recorder Thread " + juce::String ((int) i + 1));
        writerThreads[i]->startThread();
    }
}

AudioRecorder::~AudioRecorder()
{
    // Stopping first lets the writers flush while their threads still run.
    stop();
    pending = {};
    for (auto& thread : writerThreads)
        thread->stop();
}

void AudioRecorder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                      float* const* outputChannelData, int numOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    {
        const TakeAccess access (*this);
        auto* take = access.take;
        if (take == nullptr)
            return;

        for (auto& w : take->deviceInputWriters)
            writeDeviceBlock (w, inputChannelData, numInputChannels, numSamples);

        for (auto& w : take->deviceOutputWriters)
            writeDeviceBlock (w, outputChannelData, numOutputChannels, numSamples);

        // Relaxed order is enough: the counter is only read for display.
        nextSampleNum.fetch_add (numSamples, std::memory_order_relaxed);
    }

    // The end of the device block: the strips and the soundboard have written theirs too.
    for (auto& thread : writerThreads)
        thread->wake();
}

void AudioRecorder::writeClientBlock (std::vector<RecordingWriter> Take::*writers, std::map<eDevicesClients, juce::uint64> Take::*index,
                                      juce::AudioBuffer<float>& block, eDevicesClients client)
{
    const TakeAccess access (*this);
    auto* take = access.take;
    if (take == nullptr)
        return;

    // The member pointers choose the track or the soundboard list together with its index, so one
    // body serves both.
    auto& list = take->*writers;
    const auto& map = take->*index;
    const auto found = map.find (client);
    // An index past the list's end is ignored rather than read.
    if (found == map.end() || found->second >= list.size())
        return;

    auto& w = list[(size_t) found->second];
    // A block with fewer channels than the file is counted lost instead of being read past its
    // last channel.
    if (block.getNumChannels() < w.numChannels)
        ++w.lostBlocks;
    else
        writeOrCount (w, block.getArrayOfReadPointers(), block.getNumSamples());
}

void AudioRecorder::writeTrackBlock (juce::AudioBuffer<float>& block, eDevicesClients client)
{
    writeClientBlock (&Take::trackWriters, &Take::trackWriterIndex, block, client);
}

AudioRecorder::ProcessBlockProvider AudioRecorder::getProcessBlockProvider()
{
    // The lambda captures this, so it may only be called while the recorder exists.
    return [this] (juce::AudioBuffer<float>& block, eDevicesClients client)
    {
        writeClientBlock (&Take::soundboardWriters, &Take::soundboardWriterIndex, block, client);
    };
}

std::unique_ptr<AudioRecorder::ThreadedWriter> AudioRecorder::createWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                            double sampleRate, int numChannels,
                                                                            std::shared_ptr<RecorderFileSync> sync)
{
    if (fileFormat == nullptr || stream == nullptr || numChannels <= 0)
        return {};

    const auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get());
    // Only a file stream gives the check a path; any other stream leaves it with an empty name.
    auto check = std::make_shared<RecorderWriteCheck> (fileStream != nullptr ? fileStream->getFile().getFullPathName() : juce::String());
    auto file = std::make_unique<RecorderFileStream> (std::move (stream), check, recordedFileHeaderFor (*fileFormat), std::move (sync));
    auto* writer = fileFormat->createWriterFor (file.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, qualityOptionIndex);
    // On failure the file is still owned by the unique pointer and is freed here together with the
    // stream inside it.
    if (writer == nullptr)
        return {};

    auto* recorderStream = file.release(); // the format writer owns it now

    auto* thread = writerThreads.front().get();
    for (auto& t : writerThreads)
        if (t->channelLoad() < thread->channelLoad())
            thread = t.get();

    return std::make_unique<ThreadedWriter> (writer, *thread, fifoSamples, std::move (check), recorderStream);
}

bool AudioRecorder::addDeviceInputWriter (std::unique_ptr<ThreadedWriter> writer, std::vector<int> channels, const juce::String& file)
{
    // The assertion only fires in debug builds; the check after it refuses the add in every build.
    jassert (! isRecording());
    return ! isRecording() && addDeviceWriter (pending.deviceInputWriters, std::move (writer), std::move (channels), file);
}

bool AudioRecorder::addDeviceOutputWriter (std::unique_ptr<ThreadedWriter> writer, std::vector<int> channels, const juce::String& file)
{
    jassert (! isRecording());
    return ! isRecording() && addDeviceWriter (pending.deviceOutputWriters, std::move (writer), std::move (channels), file);
}

bool AudioRecorder::addTrackWriter (eDevicesClients client, std::unique_ptr<ThreadedWriter> writer, int numChannels, const juce::String& file)
{
    jassert (! isRecording());
    return ! isRecording() && addClientWriter (pending.trackWriters, pending.trackWriterIndex, client, std::move (writer), numChannels, file);
}

bool AudioRecorder::addSoundboardWriter (eDevicesClients client, std::unique_ptr<ThreadedWriter> writer, int numChannels, const juce::String& file)
{
    jassert (! isRecording());
    return ! isRecording() && addClientWriter (pending.soundboardWriters, pending.soundboardWriterIndex, client, std::move (writer), numChannels, file);
}

bool AudioRecorder::start()
{
    if (isRecording() || pending.empty())
        return false;

    recording = std::make_unique<Take> (std::move (pending));
    // A moved-from vector or map is valid but unspecified, so pending is reset to start the next
    // take empty.
    pending = {};
    // Zeroed before publishing, so the first device block of the take counts from 0.
    nextSampleNum = 0;
    // The take is fully built before this store, which is what makes it visible to the audio
    // thread.
    activeTake = recording.get();
    return true;
}

void AudioRecorder::stop()
{
    activeTake = nullptr;
    // An audio-thread entry that read the take before it was withdrawn is a copy into a FIFO away
    // from done; from here on no entry reads it.
    audioEntries.waitUntilNoneIn();

    // Writers added but never started are completed as well.
    auto take = std::move (recording);
    if (take == nullptr && ! pending.empty())
        take = std::make_unique<Take> (std::move (pending));
    pending = {};
    // An idle stop with nothing pending returns here and leaves lostAudio from the previous take
    // untouched.
    if (take == nullptr)
        return;

    const auto lists = { &take->deviceInputWriters, &take->deviceOutputWriters, &take->trackWriters, &take->soundboardWriters };
    // No sync thread begins another sync of the take's files while they close: each close then waits
    // for one sync in progress at most, not for those begun on the files still waiting their turn.
    for (auto* list : lists)
        for (auto& w : *list)
            if (w.writer != nullptr)
                w.writer->getThread().stopSyncing (w.writer.get());

    // Freeing a writer writes out what its FIFO still holds and closes the file.
    lostAudio.clear();
    for (auto* list : lists)
    {
        for (auto& w : *list)
            w.writer.reset();

        // Losses are gathered only after this list's writers are freed, because a write check is
        // final only once its file is closed.
        collectLosses (*list, lostAudio);
    }
}

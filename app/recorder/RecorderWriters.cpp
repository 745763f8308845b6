// The recorder's file writers and the threads that drain them.
#include "recorder/RecorderWriters.h"

#include <algorithm>

void RecorderWriteCheck::fail (const juce::String& why)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (! hasFailed.load())
        reason = why;
    hasFailed = true;
}

juce::String RecorderWriteCheck::getReason() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return reason;
}

namespace
{
class CheckedRecorderStream final : public juce::OutputStream
{
public:
    CheckedRecorderStream (std::unique_ptr<juce::OutputStream> streamToUse, std::shared_ptr<RecorderWriteCheck> checkToUse)
        : stream (std::move (streamToUse)), check (std::move (checkToUse))
    {
    }

    ~CheckedRecorderStream() override
    {
        // The last buffered bytes are written (and the file synced) here, where a failure is still seen.
        flush();
        if (auto* file = dynamic_cast<juce::FileOutputStream*> (stream.get()))
            if (! file->getFile().existsAsFile() || file->getFile().getSize() < written)
                check->fail ("the file was removed or cut short while it was written");
    }

    void flush() override
    {
        stream->flush();
        noteStatus();
    }

    bool setPosition (juce::int64 position) override { return stream->setPosition (position); }
    juce::int64 getPosition() override { return stream->getPosition(); }

    bool write (const void* data, size_t numBytes) override
    {
        if (! stream->write (data, numBytes))
        {
            noteStatus();
            check->fail ("the data could not be written");
            return false;
        }
        written = juce::jmax (written, stream->getPosition());
        return true;
    }

private:
    void noteStatus()
    {
        if (auto* file = dynamic_cast<juce::FileOutputStream*> (stream.get()); file != nullptr && file->getStatus().failed())
            check->fail (file->getStatus().getErrorMessage());
    }

    std::unique_ptr<juce::OutputStream> stream;
    std::shared_ptr<RecorderWriteCheck> check;
    juce::int64 written = 0;
};
} // namespace

std::unique_ptr<juce::OutputStream> makeCheckedRecorderStream (std::unique_ptr<juce::OutputStream> stream,
                                                               std::shared_ptr<RecorderWriteCheck> check)
{
    if (stream == nullptr || check == nullptr)
        return stream;
    return std::make_unique<CheckedRecorderStream> (std::move (stream), std::move (check));
}

RecorderFileWriter::RecorderFileWriter (juce::AudioFormatWriter* formatWriter, RecorderWriterThread& writerThread, int fifoSamples,
                                        std::shared_ptr<RecorderWriteCheck> writeCheck)
    : fifo (fifoSamples),
      buffer ((int) formatWriter->getNumChannels(), fifoSamples),
      check (std::move (writeCheck)),
      writer (formatWriter),
      thread (writerThread)
{
    thread.add (this);
}

RecorderFileWriter::~RecorderFileWriter()
{
    thread.remove (this);
    while (writePendingData() > 0)
    {
    }
}

bool RecorderFileWriter::write (const float* const* data, int numSamples) noexcept
{
    if (numSamples <= 0)
        return true;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    if (size1 + size2 < numSamples)
        return false;

    for (int ch = buffer.getNumChannels(); --ch >= 0;)
    {
        buffer.copyFrom (ch, start1, data[ch], size1);
        if (size2 > 0)
            buffer.copyFrom (ch, start2, data[ch] + size1, size2);
    }

    fifo.finishedWrite (size1 + size2);
    return true;
}

int RecorderFileWriter::writePendingData()
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    if (size1 + size2 <= 0)
        return 0;

    // A format that refuses a block (its file failed, the encoder failed) loses it: the check hears of it.
    bool taken = writer->writeFromAudioSampleBuffer (buffer, start1, size1);
    if (size2 > 0)
        taken = writer->writeFromAudioSampleBuffer (buffer, start2, size2) && taken;
    if (! taken && check != nullptr)
        check->fail ("the format did not take the audio");

    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

RecorderWriterThread::RecorderWriterThread (const juce::String& name) : juce::Thread (name)
{
}

RecorderWriterThread::~RecorderWriterThread()
{
    stop();
}

void RecorderWriterThread::stop()
{
    signalThreadShouldExit();
    wakeEvent.post();
    stopThread (4000);
}

void RecorderWriterThread::add (RecorderFileWriter* w)
{
    {
        const std::lock_guard<std::mutex> lock (drainLock);
        writers.push_back (w);
    }
    wakeEvent.post(); // from waiting for ever to polling
}

void RecorderWriterThread::remove (RecorderFileWriter* w)
{
    const std::lock_guard<std::mutex> lock (drainLock);
    writers.erase (std::remove (writers.begin(), writers.end(), w), writers.end());
}

int RecorderWriterThread::channelLoad() const
{
    auto& lock = const_cast<std::mutex&> (drainLock);
    const std::lock_guard<std::mutex> guard (lock);
    int channels = 0;
    for (auto* w : writers)
        channels += w->getNumChannels();
    return channels;
}

void RecorderWriterThread::run()
{
    bool polling = false;
    while (! threadShouldExit())
    {
        if (polling)
            wakeEvent.waitFor (pollMilliseconds);
        else
            wakeEvent.wait();

        if (threadShouldExit())
            break;

        const std::lock_guard<std::mutex> lock (drainLock);
        for (auto* w : writers)
            w->writePendingData();
        polling = ! writers.empty();
    }
}

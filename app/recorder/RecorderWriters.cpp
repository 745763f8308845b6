// The recorder's file writers and the threads that drain them.
#include "recorder/RecorderWriters.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

RecorderFileStream::RecorderFileStream (std::unique_ptr<juce::OutputStream> file, std::shared_ptr<RecorderWriteCheck> writeCheck,
                                        std::unique_ptr<RecordedFileHeader> keeper)
    : stream (std::move (file)), check (std::move (writeCheck)), header (std::move (keeper))
{
    jassert (stream != nullptr && check != nullptr);
}

RecorderFileStream::~RecorderFileStream()
{
    // The last bytes are written (and the file synced) here, where a failure is still seen.
    flush();
    if (auto* file = dynamic_cast<juce::FileOutputStream*> (stream.get()))
        if (! file->getFile().existsAsFile() || file->getFile().getSize() < written)
            check->fail ("the file was removed or cut short while it was written");
}

bool RecorderFileStream::write (const void* data, size_t numBytes)
{
    const auto at = getPosition();
    if (header != nullptr && ! updatingHeader)
        header->wrote (at, data, numBytes);

    if (buffered + numBytes > bufferBytes && ! handOver())
        return false;

    if (numBytes <= bufferBytes)
    {
        std::memcpy (buffer + buffered, data, numBytes);
        buffered += numBytes;
    }
    else if (! stream->write (data, numBytes))
    {
        noteStatus();
        check->fail ("the data could not be written");
        return false;
    }
    written = juce::jmax (written, at + (juce::int64) numBytes);
    return true;
}

bool RecorderFileStream::setPosition (juce::int64 position)
{
    if (position == getPosition())
        return true;
    return handOver() && stream->setPosition (position);
}

juce::int64 RecorderFileStream::getPosition()
{
    return stream->getPosition() + (juce::int64) buffered;
}

void RecorderFileStream::flush()
{
    handOver();
    stream->flush();
    noteStatus();
}

void RecorderFileStream::keepCurrent (juce::AudioFormatWriter& writer)
{
    if (header != nullptr)
    {
        const juce::ScopedValueSetter<bool> updating (updatingHeader, true);
        header->update (writer, *this);
    }
    handOver();
}

bool RecorderFileStream::handOver()
{
    if (buffered == 0)
        return true;
    const auto bytes = std::exchange (buffered, (size_t) 0);
    if (stream->write (buffer, bytes))
        return true;
    noteStatus();
    check->fail ("the data could not be written");
    return false;
}

void RecorderFileStream::noteStatus()
{
    if (auto* file = dynamic_cast<juce::FileOutputStream*> (stream.get()); file != nullptr && file->getStatus().failed())
        check->fail (file->getStatus().getErrorMessage());
}

std::unique_ptr<juce::FileOutputStream> openRecorderFile (const juce::File& file)
{
    return std::make_unique<juce::FileOutputStream> (file, 0);
}

RecorderFileWriter::RecorderFileWriter (juce::AudioFormatWriter* formatWriter, RecorderWriterThread& writerThread, int fifoSamples,
                                        std::shared_ptr<RecorderWriteCheck> writeCheck, RecorderFileStream* fileStream)
    : fifo (fifoSamples),
      buffer ((int) formatWriter->getNumChannels(), fifoSamples),
      check (std::move (writeCheck)),
      writer (formatWriter),
      thread (writerThread),
      file (fileStream),
      nextKeep (juce::Time::getMillisecondCounterHiRes() + keepMilliseconds),
      nextSync (nextKeep + syncMilliseconds)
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

bool RecorderFileWriter::keepReadable (double now, bool maySync)
{
    if (file == nullptr)
        return false;
    if (now >= nextKeep)
    {
        file->keepCurrent (*writer);
        nextKeep = now + keepMilliseconds;
    }
    if (! maySync || now < nextSync)
        return false;
    file->flush();
    nextSync = now + syncMilliseconds;
    return true;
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

        const auto now = juce::Time::getMillisecondCounterHiRes();
        bool synced = false;
        for (auto* w : writers)
            synced = w->keepReadable (now, ! synced) || synced;
        polling = ! writers.empty();
    }
}

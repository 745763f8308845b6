// The recorder's file writers and the threads that drain them.
#include "recorder/RecorderWriters.h"

#include <algorithm>

RecorderFileWriter::RecorderFileWriter (juce::AudioFormatWriter* formatWriter, RecorderWriterThread& writerThread, int fifoSamples)
    : fifo (fifoSamples),
      buffer ((int) formatWriter->getNumChannels(), fifoSamples),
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

    writer->writeFromAudioSampleBuffer (buffer, start1, size1);
    if (size2 > 0)
        writer->writeFromAudioSampleBuffer (buffer, start2, size2);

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

// The recorder's file writers and the threads that drain them.
#include "recorder/RecorderWriters.h"

#include "base/StandardError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <utility>

void RecorderWriteCheck::fail (const juce::String& why)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (hasFailed.load())
            return;
        reason = why;
        hasFailed = true;
    }
    // Told when it happens, not only in the alert after the stop: a take may run for hours.
    if (name.isNotEmpty())
        StandardError::say ("Lost audio while recording " + name + ": " + why);
}

juce::String RecorderWriteCheck::getReason() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return reason;
}

namespace
{
class DescriptorSync final : public RecorderFileSync
{
public:
    explicit DescriptorSync (int fileDescriptor) : descriptor (fileDescriptor) {}
    ~DescriptorSync() override { ::close (descriptor); }

    juce::Result sync() override
    {
        // The data and what finds it (the file's size); its times can wait.
        while (::fdatasync (descriptor) != 0)
        {
            if (errno == EINTR)
                continue;
            // A file that cannot be synced (a device) has nothing to keep.
            if (errno == EINVAL || errno == EROFS)
                break;
            return juce::Result::fail (std::strerror (errno));
        }
        return juce::Result::ok();
    }

private:
    const int descriptor;
};
} // namespace

std::shared_ptr<RecorderFileSync> RecorderFileSync::forStream (juce::OutputStream& stream)
{
    auto* file = dynamic_cast<juce::FileOutputStream*> (&stream);
    if (file == nullptr || ! file->openedOk())
        return {};
    // Read-only is enough to sync on this system; a file that denies reading may still be written.
    const auto path = file->getFile().getFullPathName();
    auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    return std::make_shared<DescriptorSync> (descriptor);
}

RecorderFileSyncs::RecorderFileSyncs (std::shared_ptr<RecorderFileSync> fileSync, std::shared_ptr<RecorderWriteCheck> writeCheck)
    : sync (std::move (fileSync)), check (std::move (writeCheck))
{
    jassert (sync != nullptr && check != nullptr);
}

void RecorderFileSyncs::syncNow()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (! closed)
        syncAndTell();
}

void RecorderFileSyncs::syncAndClose()
{
    const std::lock_guard<std::mutex> guard (lock);
    closed = true;
    syncAndTell();
}

void RecorderFileSyncs::syncAndTell()
{
    // Told before the lock is let go: the close that waits for it must find it in the check.
    if (const auto synced = sync->sync(); synced.failed())
        check->fail (synced.getErrorMessage());
}

RecorderFileStream::RecorderFileStream (std::unique_ptr<juce::OutputStream> file, std::shared_ptr<RecorderWriteCheck> writeCheck,
                                        std::unique_ptr<RecordedFileHeader> keeper, std::shared_ptr<RecorderFileSync> fileSync)
    : stream (std::move (file)),
      fileStream (dynamic_cast<juce::FileOutputStream*> (stream.get())),
      check (std::move (writeCheck)),
      header (std::move (keeper))
{
    jassert (stream != nullptr && check != nullptr);
    if (fileSync == nullptr)
        fileSync = RecorderFileSync::forStream (*stream);
    if (fileSync != nullptr)
        syncs = std::make_shared<RecorderFileSyncs> (std::move (fileSync), check);
    onFile = stream->getPosition();
}

RecorderFileStream::~RecorderFileStream()
{
    // The last bytes are written and the file synced here, where a failure is still seen.
    flush();
    if (syncs != nullptr)
    {
        syncs->syncAndClose();
    }
    else
    {
        stream->flush();
        noteStatus();
    }

    if (fileStream != nullptr)
        if (! fileStream->getFile().existsAsFile() || fileStream->getFile().getSize() < onFile)
            check->fail ("the file was removed or cut short while it was written");
}

bool RecorderFileStream::write (const void* data, size_t numBytes)
{
    if (failed)
        return false;

    if (header != nullptr && ! updatingHeader)
        header->wrote (getPosition(), data, numBytes);

    if (buffered + numBytes > bufferBytes && ! handOver())
        return false;

    if (numBytes > bufferBytes)
        return writeToFile (data, numBytes);

    std::memcpy (buffer + buffered, data, numBytes);
    buffered += numBytes;
    return true;
}

bool RecorderFileStream::setPosition (juce::int64 position)
{
    if (failed)
        return false;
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
}

void RecorderFileStream::keepCurrent (juce::AudioFormatWriter& writer)
{
    // The audio first: a header then claims only what reached the file.
    if (! handOver() || header == nullptr)
        return;
    {
        const juce::ScopedValueSetter<bool> updating (updatingHeader, true);
        header->update (writer, *this);
    }
    handOver();
}

bool RecorderFileStream::handOver()
{
    if (failed)
        return false;
    if (buffered == 0)
        return true;
    return writeToFile (buffer, std::exchange (buffered, (size_t) 0));
}

bool RecorderFileStream::writeToFile (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    for (;;)
    {
        const auto at = stream->getPosition();
        if (stream->write (bytes, numBytes))
        {
            onFile = juce::jmax (onFile, at + (juce::int64) numBytes);
            return true;
        }

        // A file's write that took part of the bytes (a disk that fills, a file at its size limit)
        // has failed nothing yet: the rest is written as the system expects, and is taken or refused
        // with the system's reason, which the stream then holds.
        const auto taken = stream->getPosition() - at;
        if (fileStream == nullptr || ! fileStream->getStatus().wasOk() || taken <= 0 || taken >= (juce::int64) numBytes)
            break;
        onFile = juce::jmax (onFile, at + taken);
        bytes += taken;
        numBytes -= (size_t) taken;
    }

    // Part of it may have reached a disk that filled; what did is kept, the rest and all after are not.
    onFile = juce::jmax (onFile, stream->getPosition());
    failed = true;
    buffered = 0;
    noteStatus();
    check->fail ("the data could not be written");
    return false;
}

void RecorderFileStream::noteStatus()
{
    if (fileStream != nullptr && fileStream->getStatus().failed())
        check->fail (fileStream->getStatus().getErrorMessage());
}

std::unique_ptr<juce::FileOutputStream> openRecorderFile (const juce::File& file)
{
    return std::make_unique<juce::FileOutputStream> (file, 0);
}

struct RecorderSyncThread::Shared
{
    struct File
    {
        std::shared_ptr<RecorderFileSyncs> syncs;
        double due;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::vector<File> files;
    bool exit = false;
};

RecorderSyncThread::RecorderSyncThread()
    : shared (std::make_shared<Shared>()), thread (run, shared)
{
}

RecorderSyncThread::~RecorderSyncThread()
{
    // Every file has left and closed by now, so no sync is left to wait for.
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->exit = true;
    }
    shared->changed.notify_all();
    thread.join();
}

void RecorderSyncThread::add (std::shared_ptr<RecorderFileSyncs> syncs, double firstSync)
{
    if (syncs == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->files.push_back ({ std::move (syncs), firstSync });
    }
    shared->changed.notify_all();
}

void RecorderSyncThread::remove (const RecorderFileSyncs* syncs)
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    auto& files = shared->files;
    files.erase (std::remove_if (files.begin(), files.end(), [syncs] (const Shared::File& f) { return f.syncs.get() == syncs; }), files.end());
}

void RecorderSyncThread::run (std::shared_ptr<Shared> shared)
{
    pthread_setname_np (pthread_self(), "Recorder Sync");

    std::unique_lock<std::mutex> guard (shared->lock);
    while (! shared->exit)
    {
        auto& files = shared->files;
        const auto next = std::min_element (files.begin(), files.end(), [] (const Shared::File& a, const Shared::File& b) { return a.due < b.due; });
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (next == files.end())
        {
            shared->changed.wait (guard);
            continue;
        }
        if (next->due > now)
        {
            shared->changed.wait_for (guard, std::chrono::duration<double, std::milli> (next->due - now));
            continue;
        }

        next->due = now + syncMilliseconds;
        const auto syncs = next->syncs; // holds the descriptor while the file may be removed
        guard.unlock();
        syncs->syncNow();
        guard.lock();
    }
}

RecorderFileWriter::RecorderFileWriter (juce::AudioFormatWriter* formatWriter, RecorderWriterThread& writerThread, int fifoSamples,
                                        std::shared_ptr<RecorderWriteCheck> writeCheck, RecorderFileStream* fileStream)
    : fifo (fifoSamples),
      buffer ((int) formatWriter->getNumChannels(), fifoSamples),
      check (std::move (writeCheck)),
      writer (formatWriter),
      thread (writerThread),
      file (fileStream),
      nextKeep (juce::Time::getMillisecondCounterHiRes() + keepMilliseconds)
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

    // A file the disk refused takes nothing more: no encoding for it.
    if (file != nullptr && file->hasFailed())
    {
        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    // A format that refuses a block (its file failed, the encoder failed) loses it: the check hears of it.
    bool taken = writer->writeFromAudioSampleBuffer (buffer, start1, size1);
    if (size2 > 0)
        taken = writer->writeFromAudioSampleBuffer (buffer, start2, size2) && taken;
    if (! taken && check != nullptr)
        check->fail ("the format did not take the audio");

    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

void RecorderFileWriter::keepReadable (double now)
{
    if (file == nullptr || now < nextKeep)
        return;
    file->keepCurrent (*writer);
    nextKeep = now + keepMilliseconds;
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
    if (auto* file = w->getFile())
        syncs.add (file->getSyncs(),
                   juce::Time::getMillisecondCounterHiRes() + RecorderFileWriter::keepMilliseconds + RecorderSyncThread::syncMilliseconds);
}

void RecorderWriterThread::remove (RecorderFileWriter* w)
{
    stopSyncing (w);
    const std::lock_guard<std::mutex> lock (drainLock);
    writers.erase (std::remove (writers.begin(), writers.end(), w), writers.end());
}

void RecorderWriterThread::stopSyncing (RecorderFileWriter* w)
{
    if (auto* file = w->getFile())
        syncs.remove (file->getSyncs().get());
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
        for (auto* w : writers)
            w->keepReadable (now);
        polling = ! writers.empty();
    }
}

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "base/RealtimeWake.h"
#include "recorder/RecordedFileHeader.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class RecorderWriterThread;

// Whether a recorded file's data reached it: the format's writes, the stream's writes and its close.
// Told on the writer thread, and on the thread that frees the writer (which writes out the rest and
// closes the file); the audio thread never touches it. The first failure's reason is kept.
class RecorderWriteCheck
{
public:
    void fail (const juce::String& reason);
    bool failed() const noexcept { return hasFailed.load(); }
    juce::String getReason() const;

private:
    std::atomic<bool> hasFailed { false };
    mutable std::mutex lock;
    juce::String reason;
};

// The stream a format writes a recorded file through. It buffers the writes itself (give it an
// unbuffered file stream: openRecorderFile), so that `keepCurrent` can hand every byte written to the
// file system at the writer thread's pace without the file stream's sync. A write or flush that
// fails, and a file that is gone or shorter than written when it closes, are told to the check (with
// the system's reason for a file stream, whose own close would drop a last failure unseen).
class RecorderFileStream final : public juce::OutputStream
{
public:
    static constexpr size_t bufferBytes = 32768;

    // `header` (optional) keeps the file's header current in `keepCurrent`.
    RecorderFileStream (std::unique_ptr<juce::OutputStream> file, std::shared_ptr<RecorderWriteCheck> check,
                        std::unique_ptr<RecordedFileHeader> header = {});
    // Hands over what is left and syncs the file.
    ~RecorderFileStream() override;

    bool write (const void* data, size_t numBytes) override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override;
    // Hands every byte to the file and syncs it (a file stream's flush is a sync).
    void flush() override;

    // Writer thread: brings the file's header up to date with what `writer` wrote and hands every
    // byte to the file system, without a sync. A file cut short at any moment after it reads to here.
    void keepCurrent (juce::AudioFormatWriter& writer);

private:
    bool handOver();
    void noteStatus();

    std::unique_ptr<juce::OutputStream> stream;
    std::shared_ptr<RecorderWriteCheck> check;
    std::unique_ptr<RecordedFileHeader> header;
    juce::HeapBlock<char> buffer { bufferBytes };
    size_t buffered = 0;
    juce::int64 written = 0;
    bool updatingHeader = false;
};

// A new file for the recorder, unbuffered (RecorderFileStream buffers it).
std::unique_ptr<juce::FileOutputStream> openRecorderFile (const juce::File& file);

// One recorded file between the audio thread and the disk: a FIFO that the audio thread fills
// without a lock and one writer thread drains into the format's writer (which encodes and writes).
// While it records, the thread keeps the file readable to nearly its end (`keepReadable`). Freeing
// it takes it off its thread, writes out what the FIFO still holds on the calling thread and closes
// the file.
class RecorderFileWriter
{
public:
    // The file is brought up to date this often, and synced this often (a power cut can cost what
    // came after the last sync).
    static constexpr double keepMilliseconds = 500.0, syncMilliseconds = 5000.0;

    // Owns the format writer; joins the thread at once. A refused write is told to the check, if
    // any. `file` is the writer's stream, when it is the recorder's: then the file is kept readable.
    RecorderFileWriter (juce::AudioFormatWriter* formatWriter, RecorderWriterThread& thread, int fifoSamples,
                        std::shared_ptr<RecorderWriteCheck> check = {}, RecorderFileStream* file = nullptr);
    ~RecorderFileWriter();

    // What became of the file's writes; null for a writer made without a check.
    const std::shared_ptr<RecorderWriteCheck>& getWriteCheck() const noexcept { return check; }

    // Audio thread: copies a block of the writer's channels into the FIFO. False, nothing copied,
    // when the FIFO cannot take the whole block. Wakes nobody: the recorder wakes the writer
    // threads once per device block.
    bool write (const float* const* data, int numSamples) noexcept;

    // Writer thread (or the freeing thread): hands everything waiting in the FIFO to the format's
    // writer. The number of samples handed on.
    int writePendingData();

    // Writer thread, after a drain, at `now` (milliseconds on the high-resolution counter): keeps
    // the file current when due and, with `maySync`, syncs it when due. True when it synced.
    bool keepReadable (double now, bool maySync);

    int getNumChannels() const noexcept { return buffer.getNumChannels(); }
    // Samples waiting in the FIFO.
    int getNumPending() const noexcept { return fifo.getNumReady(); }
    RecorderWriterThread& getThread() const noexcept { return thread; }

private:
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> buffer;
    // Outlives the format writer, whose close may still tell it something.
    std::shared_ptr<RecorderWriteCheck> check;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    RecorderWriterThread& thread;
    RecorderFileStream* const file;
    double nextKeep, nextSync;

    JUCE_DECLARE_NON_COPYABLE (RecorderFileWriter)
};

// Drains its writers' FIFOs into their files and keeps the files readable. Woken by a semaphore post
// from the audio thread (which never blocks), and every pollMilliseconds while it has writers, in case
// blocks come without a device callback to post. It syncs one file a pass at most, so the drains
// never wait on more than one sync.
class RecorderWriterThread : public juce::Thread
{
public:
    static constexpr int pollMilliseconds = 20;

    explicit RecorderWriterThread (const juce::String& name);
    ~RecorderWriterThread() override;

    void stop();

    // Audio thread: never blocks; posts made before the thread ran again count as one.
    void wake() noexcept { wakeEvent.post(); }

    // Message thread.
    void add (RecorderFileWriter*);
    void remove (RecorderFileWriter*);
    // The channels of the writers it drains: the recorder gives a new writer to the least loaded.
    int channelLoad() const;

    // Held while the thread drains; adding and removing take it, and so can a test that wants the
    // FIFOs to fill.
    std::mutex drainLock;

private:
    void run() override;

    std::vector<RecorderFileWriter*> writers;
    RealtimeWake wakeEvent;
};

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "base/RealtimeWake.h"
#include "recorder/RecordedFileHeader.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class RecorderWriterThread;

// Whether a recorded file's data reached it: the format's writes, the stream's writes, its syncs and
// its close. Told on the writer thread, the sync thread and the thread that frees the writer (which
// writes out the rest and closes the file); the audio thread never touches it. The first failure's
// reason is kept, and said on standard error when the file has a name.
class RecorderWriteCheck
{
public:
    explicit RecorderWriteCheck (juce::String fileName = {}) : name (std::move (fileName)) {}

    void fail (const juce::String& reason);
    bool failed() const noexcept { return hasFailed.load(); }
    juce::String getReason() const;

private:
    const juce::String name;
    std::atomic<bool> hasFailed { false };
    mutable std::mutex lock;
    juce::String reason;
};

// Makes what was handed to a file's file system durable. Called on a sync thread and at the file's
// close, one call at a time and never after the close (RecorderFileSyncs). It is shared, though: the
// sync thread may free it after the take's stop, so it must own (or outlive) whatever it touches.
class RecorderFileSync
{
public:
    virtual ~RecorderFileSync() = default;
    virtual juce::Result sync() = 0;

    // A sync through a descriptor of its own on the file a file stream writes (so it needs nothing of
    // the stream, which only its writer thread touches); null for any other stream.
    static std::shared_ptr<RecorderFileSync> forStream (juce::OutputStream&);
};

// One recorded file's syncs: the sync thread's, every few seconds, and the close's, one at a time.
// The system tells a write-back error once per open file, to whichever sync comes first, so each
// failure is told to the file's check before the next sync begins: once the close's sync returns,
// the check holds every failure a sync of the file has seen. No sync begins after the close.
class RecorderFileSyncs
{
public:
    RecorderFileSyncs (std::shared_ptr<RecorderFileSync>, std::shared_ptr<RecorderWriteCheck>);

    // Sync thread: syncs, unless the file has closed.
    void syncNow();
    // The close: waits for a sync in progress, syncs once more, and lets none begin after.
    void syncAndClose();

private:
    void syncAndTell();

    const std::shared_ptr<RecorderFileSync> sync;
    const std::shared_ptr<RecorderWriteCheck> check;
    std::mutex lock;
    bool closed = false;
};

// The stream a format writes a recorded file through. It buffers the writes itself (give it an
// unbuffered file stream: openRecorderFile), so that `keepCurrent` can hand every byte written to the
// file system at the writer thread's pace without a sync; the syncs are the sync thread's and the
// close's. A write that fails, a failed sync, and a file that is gone or shorter than what reached it
// when it closes, are told to the check (with the system's reason for a file stream, whose own close
// would drop a last failure unseen; a file's write that takes part of the bytes is carried on, as
// the system expects, until the rest is taken or refused with a reason).
// Once a write has failed the stream takes nothing more, not even the format's own header: the file
// keeps the audio and the header of the last pass, so its header never claims what did not reach it
// (a disk that refused a buffer holds none of it, and one that frees room must not get the audio
// after a gap).
class RecorderFileStream final : public juce::OutputStream
{
public:
    static constexpr size_t bufferBytes = 32768;

    // `header` (optional) keeps the file's header current in `keepCurrent`. `sync` syncs the file;
    // without one, that of a file stream (RecorderFileSync::forStream), else the stream's flush.
    RecorderFileStream (std::unique_ptr<juce::OutputStream> file, std::shared_ptr<RecorderWriteCheck> check,
                        std::unique_ptr<RecordedFileHeader> header = {}, std::shared_ptr<RecorderFileSync> sync = {});
    // Hands over what is left and syncs the file, once, after any sync in progress.
    ~RecorderFileStream() override;

    bool write (const void* data, size_t numBytes) override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override;
    // Hands every byte to the file system, without a sync (the close syncs).
    void flush() override;

    // Writer thread: hands every byte to the file system, then brings the file's header up to date
    // with what `writer` wrote, without a sync. A file cut short at any moment after it reads to here.
    void keepCurrent (juce::AudioFormatWriter& writer);

    // A write failed: the stream takes nothing more.
    bool hasFailed() const noexcept { return failed; }

    // The file's syncs, for the sync thread; null when the file has no sync of its own.
    const std::shared_ptr<RecorderFileSyncs>& getSyncs() const noexcept { return syncs; }

private:
    bool handOver();
    bool writeToFile (const void* data, size_t numBytes);
    void noteStatus();

    std::unique_ptr<juce::OutputStream> stream;
    // The stream, when it is a file's (whose failures carry the system's reason).
    juce::FileOutputStream* const fileStream;
    std::shared_ptr<RecorderWriteCheck> check;
    std::unique_ptr<RecordedFileHeader> header;
    std::shared_ptr<RecorderFileSyncs> syncs;
    juce::HeapBlock<char> buffer { bufferBytes };
    size_t buffered = 0;
    // The end of what reached the file.
    juce::int64 onFile = 0;
    bool updatingHeader = false, failed = false;
};

// Syncs files on a thread of its own, each every syncMilliseconds (one at a time, the one due
// longest first), so that no drain ever waits on a disk. Adding and removing a file never wait for a
// sync in progress (the file's close does): the sync holds the file's own descriptor.
class RecorderSyncThread
{
public:
    static constexpr double syncMilliseconds = 5000.0;

    RecorderSyncThread();
    ~RecorderSyncThread();

    // `firstSync` on the high-resolution millisecond counter.
    void add (std::shared_ptr<RecorderFileSyncs>, double firstSync);
    void remove (const RecorderFileSyncs*);

private:
    struct Shared;
    static void run (std::shared_ptr<Shared>);

    std::shared_ptr<Shared> shared;
    std::thread thread;
};

// A new file for the recorder, unbuffered (RecorderFileStream buffers it).
std::unique_ptr<juce::FileOutputStream> openRecorderFile (const juce::File& file);

// One recorded file between the audio thread and the disk: a FIFO that the audio thread fills
// without a lock and one writer thread drains into the format's writer (which encodes and writes).
// While it records, the thread keeps the file readable to nearly its end (`keepReadable`) and its
// sync thread syncs it every few seconds. Freeing it takes it off both threads, writes out what the
// FIFO still holds on the calling thread and closes the file, once any sync of it in progress ends.
class RecorderFileWriter
{
public:
    // The file is brought up to date this often; a kill or crash costs what came after.
    static constexpr double keepMilliseconds = 500.0;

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
    // the file current when due.
    void keepReadable (double now);

    int getNumChannels() const noexcept { return buffer.getNumChannels(); }
    // Samples waiting in the FIFO.
    int getNumPending() const noexcept { return fifo.getNumReady(); }
    RecorderWriterThread& getThread() const noexcept { return thread; }
    RecorderFileStream* getFile() const noexcept { return file; }

private:
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> buffer;
    // Outlives the format writer, whose close may still tell it something.
    std::shared_ptr<RecorderWriteCheck> check;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    RecorderWriterThread& thread;
    RecorderFileStream* const file;
    double nextKeep;

    JUCE_DECLARE_NON_COPYABLE (RecorderFileWriter)
};

// Drains its writers' FIFOs into their files and keeps the files readable. Woken by a semaphore post
// from the audio thread (which never blocks), and every pollMilliseconds while it has writers, in case
// blocks come without a device callback to post. Its writers' files are synced by a sync thread of
// its own, which a drain never waits for.
class RecorderWriterThread : public juce::Thread
{
public:
    static constexpr int pollMilliseconds = 20;

    explicit RecorderWriterThread (const juce::String& name);
    ~RecorderWriterThread() override;

    void stop();

    // Audio thread: never blocks; posts made before the thread ran again count as one.
    void wake() noexcept { wakeEvent.post(); }

    // Message thread. The writer's file joins the sync thread too.
    void add (RecorderFileWriter*);
    void remove (RecorderFileWriter*);
    // Message thread: the writer's file leaves the sync thread (its close still syncs it); remove
    // does it too.
    void stopSyncing (RecorderFileWriter*);
    // The channels of the writers it drains: the recorder gives a new writer to the least loaded.
    int channelLoad() const;

    // Held while the thread drains; adding and removing take it, and so can a test that wants the
    // FIFOs to fill.
    std::mutex drainLock;

private:
    void run() override;

    std::vector<RecorderFileWriter*> writers;
    RealtimeWake wakeEvent;
    RecorderSyncThread syncs;
};

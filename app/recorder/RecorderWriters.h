#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "base/RealtimeWake.h"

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

// The stream a format writes a recorded file through: a write or flush that fails, and a file that is
// gone or shorter than written when it closes, are told to the check (with the system's reason for a
// file stream, whose own close would drop a last failure unseen).
std::unique_ptr<juce::OutputStream> makeCheckedRecorderStream (std::unique_ptr<juce::OutputStream> stream,
                                                               std::shared_ptr<RecorderWriteCheck> check);

// One recorded file between the audio thread and the disk: a FIFO that the audio thread fills
// without a lock and one writer thread drains into the format's writer (which encodes and writes).
// Freeing it takes it off its thread, writes out what the FIFO still holds on the calling thread and
// closes the file.
class RecorderFileWriter
{
public:
    // Owns the format writer; joins the thread at once. A refused write is told to the check, if any.
    RecorderFileWriter (juce::AudioFormatWriter* formatWriter, RecorderWriterThread& thread, int fifoSamples,
                        std::shared_ptr<RecorderWriteCheck> check = {});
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

    JUCE_DECLARE_NON_COPYABLE (RecorderFileWriter)
};

// Drains its writers' FIFOs into their files. Woken by a semaphore post from the audio thread (which
// never blocks), and every pollMilliseconds while it has writers, in case blocks come without a
// device callback to post.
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

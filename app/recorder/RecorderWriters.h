#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/RealtimeWake.h"

#include <memory>
#include <mutex>
#include <vector>

class RecorderWriterThread;

// One recorded file between the audio thread and the disk: a FIFO that the audio thread fills
// without a lock and one writer thread drains into the format's writer (which encodes and writes).
// Freeing it takes it off its thread, writes out what the FIFO still holds on the calling thread and
// closes the file.
class RecorderFileWriter
{
public:
    // Owns the format writer; joins the thread at once.
    RecorderFileWriter (juce::AudioFormatWriter* formatWriter, RecorderWriterThread& thread, int fifoSamples);
    ~RecorderFileWriter();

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

#include "recorder/AudioRecorder.h"

AudioRecorder::AudioRecorder()
{
    writerThread.startThread();
}

AudioRecorder::~AudioRecorder()
{
    stop();
    writerThread.stopThread (4000);
}

void AudioRecorder::audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedLock lock (writerLock);
    // Nothing is written from the device block until the device files exist.
}

void AudioRecorder::writeTrackBlock (juce::AudioBuffer<float>& block, eDevicesClients client)
{
    const juce::ScopedLock lock (writerLock);

    if (activeWriter.load() == nullptr)
        return;

    const auto found = trackWriterIndex.find (client);
    if (found == trackWriterIndex.end() || found->second >= trackWriters.size())
        return;

    if (auto& writer = trackWriters[(size_t) found->second])
        writer->write (block.getArrayOfReadPointers(), block.getNumSamples());
}

void AudioRecorder::stop()
{
    {
        const juce::ScopedLock lock (writerLock);
        activeWriter = nullptr;
    }

    // Freeing a threaded writer flushes what it still holds, so this runs outside the lock.
    for (auto& writer : trackWriters)
        writer.reset();

    trackWriters.clear();
    trackWriterIndex.clear();
}

/*
 * Describes an audio device of fixed shape: its input and output channel counts, its one sample
 * rate and its one block size are set at construction, and every query reports them. Opening,
 * starting and stopping change nothing and report success.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace pravel::test
{
// A device that never runs by itself: tests and benchmarks hand its configuration to a player and
// then drive the callback block by block.
class FakeDevice final : public juce::AudioIODevice
{
public:
    FakeDevice (int ins, int outs, double rate = 48000.0, int block = 64)
        : AudioIODevice ("Fake", "Fake"), numIns (ins), numOuts (outs), sampleRate (rate), blockSize (block) {}

    juce::StringArray getOutputChannelNames() override { return names (numOuts); }
    juce::StringArray getInputChannelNames() override { return names (numIns); }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    // Ignores the requested channels, rate and block size and returns an empty error, so the
    // device keeps the shape it was built with.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    // Open and playing from construction on, without open or start ever being called.
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return bits (numOuts); }
    juce::BigInteger getActiveInputChannels() const override { return bits (numIns); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    const int numIns, numOuts;
    const double sampleRate;
    const int blockSize;

private:
    // Channel labels are numbered from 1: n = 2 gives "Channel 1" and "Channel 2", and n = 0 gives
    // an empty list.
    static juce::StringArray names (int n)
    {
        juce::StringArray s;
        for (int i = 0; i < n; ++i)
            s.add ("Channel " + juce::String (i + 1));
        return s;
    }

    // Sets the lowest n bits: for n = 2, channels 0 and 1 are active. For n = 0, none are.
    static juce::BigInteger bits (int n)
    {
        juce::BigInteger b;
        b.setRange (0, n, true);
        return b;
    }
};
} // namespace pravel::test

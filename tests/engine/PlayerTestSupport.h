#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/VelmorAudioProcessorPlayer.h"

namespace enginetest
{
// A device that never runs by itself: tests hand its configuration to the player and then
// drive the callback block by block.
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
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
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
    static juce::StringArray names (int n)
    {
        juce::StringArray s;
        for (int i = 0; i < n; ++i)
            s.add ("Channel " + juce::String (i + 1));
        return s;
    }

    static juce::BigInteger bits (int n)
    {
        juce::BigInteger b;
        b.setRange (0, n, true);
        return b;
    }
};

// Device-side buffers and one stepped callback of the player.
struct Stepper
{
    explicit Stepper (FakeDevice& d) : device (d), inputs (juce::jmax (1, d.numIns), d.blockSize), outputs (juce::jmax (1, d.numOuts), d.blockSize)
    {
        inputs.clear();
        outputs.clear();
    }

    void setInputConstant (int channel, float value)
    {
        for (int i = 0; i < device.blockSize; ++i)
            inputs.setSample (channel, i, value);
    }

    void step (VelmorAudioProcessorPlayer& player)
    {
        player.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), device.numIns,
                                                 outputs.getArrayOfWritePointers(), device.numOuts,
                                                 device.blockSize, {});
    }

    FakeDevice& device;
    juce::AudioBuffer<float> inputs, outputs;
};

// Wires graph input channels straight to output channels (pairs of input, output).
inline void connectThrough (juce::AudioProcessorGraph& graph, std::initializer_list<std::pair<int, int>> pairs)
{
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
    auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
    for (auto [from, to] : pairs)
        graph.addConnection ({ { in->nodeID, from }, { out->nodeID, to } });
}
} // namespace enginetest

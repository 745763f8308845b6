/*
 * Helpers for driving a VelmorAudioProcessorPlayer by hand in tests. A Stepper holds input and
 * output buffers sized to a FakeDevice and hands them to the player's device callback, one block
 * for each step. connectThrough gives a graph its own audio input and output nodes and wires
 * chosen channels across. Fill the inputs with setInputConstant before calling step; afterwards
 * the outputs hold what the player wrote.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "FakeAudioDevice.h"
#include "engine/VelmorAudioProcessorPlayer.h"

namespace enginetest
{
using pravel::test::FakeDevice;

// Device-side buffers and one stepped callback of the player.
struct Stepper
{
    // Each buffer gets at least one channel, even when the device reports zero, so the pointer
    // arrays are never taken from an empty buffer.
    explicit Stepper (FakeDevice& d) : device (d), inputs (juce::jmax (1, d.numIns), d.blockSize), outputs (juce::jmax (1, d.numOuts), d.blockSize)
    {
        // AudioBuffer's constructor leaves samples uninitialised, so both buffers are zeroed here;
        // a step that has no setInputConstant before it feeds silence.
        inputs.clear();
        outputs.clear();
    }

    // channel must be below the input buffer's channel count, which is at least 1; every sample of
    // the block gets the value.
    void setInputConstant (int channel, float value)
    {
        for (int i = 0; i < device.blockSize; ++i)
            inputs.setSample (channel, i, value);
    }

    void step (VelmorAudioProcessorPlayer& player)
    {
        // The device's own channel counts are passed, not the buffers'; with numIns of 0 the spare
        // channel exists but the player is told of none.
        player.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), device.numIns,
                                                 outputs.getArrayOfWritePointers(), device.numOuts,
                                                 device.blockSize, {});
    }

    // Referenced, not owned: the FakeDevice must outlive the Stepper.
    FakeDevice& device;
    juce::AudioBuffer<float> inputs, outputs;
};

// Wires graph input channels straight to output channels (pairs of input, output).
inline void connectThrough (juce::AudioProcessorGraph& graph, std::initializer_list<std::pair<int, int>> pairs)
{
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    // Every call adds a new pair of I/O nodes, so calling it twice on one graph leaves two of
    // each.
    auto in = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
    auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
    // Each pair is (input-node channel, output-node channel); {0, 1} sends input 0 to output 1.
    // addConnection's result is ignored, so a refused pair is skipped without notice.
    for (auto [from, to] : pairs)
        graph.addConnection ({ { in->nodeID, from }, { out->nodeID, to } });
}
} // namespace enginetest

// The five processors as a session gets them: by name from the "Internal" format, inside the
// wrapper, with their state going through it.
#include "ProcessorTestHelpers.h"
#include "engine/InternalPlugins.h"
#include "engine/JuceDemoPluginAudioProcessor.h"
#include "engine/MidiLoggerPluginDemoProcessor.h"
#include "engine/NoiseGate.h"
#include "engine/ReverbPlugin.h"
#include "engine/SineWaveSynth.h"

#include <gtest/gtest.h>

namespace
{
// Creates the internal processors the way a session does: a manager whose only format is the
// internal one, asked by description name at 48 kHz with 256-sample blocks. Any error text fails
// the test but still returns the (possibly null) instance.
struct FormatFixture : ::testing::Test
{
    // `addFormat` takes ownership of the new format, so no delete is needed.
    FormatFixture() { manager.addFormat (new InternalPluginFormat()); }

    std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name)
    {
        juce::PluginDescription description;
        description.name = name;
        description.pluginFormatName = "Internal";
        juce::String error;
        auto instance = manager.createPluginInstance (description, 48000.0, 256, error);
        EXPECT_TRUE (error.isEmpty()) << name << ": " << error;
        return instance;
    }

    // Casts to the wrapper, then casts the wrapped processor to the expected type. Either cast
    // failing gives nullptr, which the tests assert against.
    template <typename Processor>
    static Processor* innerAs (juce::AudioPluginInstance* instance)
    {
        auto* wrapper = dynamic_cast<InternalPlugin*> (instance);
        return wrapper != nullptr ? dynamic_cast<Processor*> (wrapper->getInnerProcessor()) : nullptr;
    }

    juce::AudioPluginFormatManager manager;
};
} // namespace

TEST_F (FormatFixture, EachNameCreatesItsProcessor)
{
    auto synth = create ("Sine Wave Synth");
    auto reverb = create ("Reverb");
    auto demo = create ("AudioPluginDemo");
    auto logger = create ("MIDI Logger");
    auto gate = create ("NoiseGate");

    EXPECT_NE (innerAs<SineWaveSynth> (synth.get()), nullptr);
    EXPECT_NE (innerAs<ReverbPlugin> (reverb.get()), nullptr);
    EXPECT_NE (innerAs<JuceDemoPluginAudioProcessor> (demo.get()), nullptr);
    EXPECT_NE (innerAs<MidiLoggerPluginDemoProcessor> (logger.get()), nullptr);
    EXPECT_NE (innerAs<NoiseGate> (gate.get()), nullptr);

    // The wrapper mirrors the buses, so the graph sees the same channels.
    EXPECT_EQ (gate->getTotalNumInputChannels(), 4);
    EXPECT_EQ (gate->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (logger->getTotalNumOutputChannels(), 0);
}

TEST_F (FormatFixture, StatesRestoreThroughTheWrapper)
{
    auto gate = create ("NoiseGate");
    auto* innerGate = innerAs<NoiseGate> (gate.get());
    ASSERT_NE (innerGate, nullptr);
    // Parameter 0 is set on the inner gate directly, to the normalised value 0.125.
    innerGate->getParameters()[0]->setValueNotifyingHost (0.125f);

    auto demo = create ("AudioPluginDemo");
    auto* innerDemo = innerAs<JuceDemoPluginAudioProcessor> (demo.get());
    ASSERT_NE (innerDemo, nullptr);
    innerDemo->getParameterState().getParameter ("delay")->setValueNotifyingHost (0.2f);

    juce::MemoryBlock gateState, demoState;
    // Both states are read through the wrappers and written back into new wrappers, so the wrapper
    // must pass each inner processor's blob through intact.
    gate->getStateInformation (gateState);
    demo->getStateInformation (demoState);

    auto gateAgain = create ("NoiseGate");
    auto demoAgain = create ("AudioPluginDemo");
    gateAgain->setStateInformation (gateState.getData(), (int) gateState.getSize());
    demoAgain->setStateInformation (demoState.getData(), (int) demoState.getSize());

    EXPECT_FLOAT_EQ (innerAs<NoiseGate> (gateAgain.get())->getParameters()[0]->getValue(), 0.125f);
    EXPECT_FLOAT_EQ (innerAs<JuceDemoPluginAudioProcessor> (demoAgain.get())->getParameterState().getParameter ("delay")->getValue(),
                     0.2f);
}

TEST_F (FormatFixture, GateWhoseWrapperDroppedTheSideChainBus)
{
    // The wrapper lets its buses be removed; the gate inside keeps its side-chain bus but the
    // blocks it gets now stop after the main pair. It must read no channel past the block and
    // hear silence as its key.
    auto gate = create ("NoiseGate");
    // Removes the last input bus, which is the side-chain, leaving the main pair.
    ASSERT_TRUE (gate->removeBus (true));
    ASSERT_EQ (gate->getTotalNumInputChannels(), 2);
    pravel::test::prepare (*gate, 48000.0, 64);

    // At threshold 0.5 a silent key must close the gate, so the last sample is 0. At threshold 0
    // even silence keeps it open, so the input 1.0 passes.
    for (const auto threshold : { 0.5f, 0.0f })
    {
        innerAs<NoiseGate> (gate.get())->getParameters()[0]->setValueNotifyingHost (threshold);
        juce::AudioBuffer<float> buffer (2, 64);
        for (int i = 0; i < 64; ++i)
            buffer.setSample (0, i, 1.0f), buffer.setSample (1, i, 1.0f);
        juce::MidiBuffer midi;
        gate->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getSample (0, 63), threshold == 0.0f ? 1.0f : 0.0f) << threshold;
    }
}

// The VST3 host: a plug-in built in the test tree is found, instantiated and processes audio.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// The bundle folder: two levels above the folder that holds the plug-in's binary.
juce::String fixturePath()
{
    // This bundle path is what both the type scan and fileMightContainThisPluginType are given.
    return juce::File (PRAVEL_GAIN_FIXTURE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
}

// Returns null with a message when the scan finds nothing; otherwise the first description found
// is instantiated at 48 kHz with 256-frame blocks, and the format reports any failure through
// error.
std::unique_ptr<juce::AudioPluginInstance> loadFixture (juce::VST3PluginFormat& format, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fixturePath());
    if (found.isEmpty())
    {
        error = "no plug-in found in " + fixturePath();
        return nullptr;
    }
    return format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
}
} // namespace

TEST (Vst3Hosting, FixtureIsFoundWithItsDescription)
{
    juce::VST3PluginFormat format;
    // The path is printed on failure, so a fixture built in an unexpected place shows at once.
    ASSERT_TRUE (format.fileMightContainThisPluginType (fixturePath())) << fixturePath();

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fixturePath());
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Pravel Gain Fixture");
    EXPECT_EQ (found[0]->pluginFormatName, "VST3");
    EXPECT_FALSE (found[0]->isInstrument);
}

TEST (Vst3Hosting, InstanceAppliesItsGainParameter)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = loadFixture (format, error);
    ASSERT_NE (instance, nullptr) << error;

    // Buses are enabled before preparing, so both stereo channels take part in processBlock.
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 256);

    juce::AudioProcessorParameter* gain = nullptr;
    for (auto* p : instance->getParameters())
        if (p->getName (32) == "Gain")
            gain = p;
    ASSERT_NE (gain, nullptr);

    // Each case pairs a normalised parameter value with the linear gain the fixture should apply;
    // with a constant 0.5 input, 0.25 should give 0.5 × 0.5 = 0.25.
    struct Case { float normalised; float expectedGain; };
    for (const auto c : { Case { 0.25f, 0.5f }, Case { 0.5f, 1.0f }, Case { 0.0f, 0.0f } })
    {
        gain->setValueNotifyingHost (c.normalised);
        // A fresh buffer for each case keeps one case's gain from compounding on the next.
        juce::AudioBuffer<float> buffer (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.5f);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        // One sample from each channel is checked against input × gain, within 1e-4.
        EXPECT_NEAR (buffer.getSample (0, 100), 0.5f * c.expectedGain, 1.0e-4f) << "normalised " << c.normalised;
        EXPECT_NEAR (buffer.getSample (1, 200), 0.5f * c.expectedGain, 1.0e-4f) << "normalised " << c.normalised;
    }
    instance->releaseResources();
}

// The soundboard's slots travel inside the session file: every slot comes back after a save and
// a load through the session document.
#include "SessionTestSupport.h"

#include "engine/SessionFile.h"
#include "sampler/SamplerAudioProcessor.h"

using namespace sessiontest;

namespace
{
SamplerAudioProcessor* samplerOf (juce::AudioProcessor* processor)
{
    if (auto* internal = dynamic_cast<InternalPlugin*> (processor))
        return dynamic_cast<SamplerAudioProcessor*> (internal->getInnerProcessor());
    return nullptr;
}

using SamplerSession = SessionTest;
} // namespace

TEST_F (SamplerSession, EverySlotSurvivesASaveAndALoad)
{
    // A user's file for one slot.
    const auto wavFile = folder.get().getChildFile ("knock.wav");
    {
        juce::AudioBuffer<float> knock (1, 8000);
        for (int n = 0; n < knock.getNumSamples(); ++n)
            knock.setSample (0, n, 0.5f * std::sin ((float) n * 0.05f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (wavFile), 8000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (knock, 0, knock.getNumSamples());
    }

    Session a (formatManager, knownPlugins);
    const auto id = a.add (internalDescription ("SamplerPlugin"));
    auto* before = samplerOf (a.processor (id));
    ASSERT_NE (before, nullptr);

    // Every slot different: through a restored document and through the commands.
    juce::XmlElement xml ("SAMPLERPLUGIN");
    xml.setAttribute ("version", "1.0");
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
    {
        auto* e = xml.createNewChildElement ("SAMPLE" + juce::String (slot));
        e->setAttribute ("SampleName", "Slot " + juce::String (slot + 1));
        e->setAttribute ("SamplePath", slot == 11 ? wavFile.getFullPathName() : juce::String());
        e->setAttribute ("SampleVolume", 0.1 * slot);
        e->setAttribute ("SampleColour", (int) SamplerPlugin::colour[(size_t) slot]);
        e->setAttribute ("LoopMode", slot % 3);
        e->setAttribute ("PlayMode", (slot + 1) % 3);
        e->setAttribute ("LoopPointStart", 0.01 * slot);
        e->setAttribute ("LoopPointEnd", 0.02 * slot + 0.1);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    before->setStateInformation (block.getData(), (int) block.getSize());

    juce::MemoryBlock state;
    before->getStateInformation (state);

    const auto file = folder.get().getChildFile ("soundboard.pravel");
    ASSERT_TRUE (a.document->saveDocument (file).wasOk());

    Session b (formatManager, knownPlugins);
    ASSERT_TRUE (b.document->loadDocument (file).wasOk());
    auto* after = samplerOf (b.processor (id));
    ASSERT_NE (after, nullptr);
    ASSERT_NE (after, before);

    juce::MemoryBlock restored;
    after->getStateInformation (restored);
    EXPECT_EQ (restored, state);

    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
    {
        SCOPED_TRACE (slot);
        EXPECT_EQ (after->getSampleName (slot), "Slot " + juce::String (slot + 1));
        EXPECT_EQ (after->getSampleColour (slot), SamplerPlugin::colour[(size_t) slot]);
        EXPECT_FLOAT_EQ (after->getSound (slot).getVolume(), 0.1f * (float) slot);
        EXPECT_EQ ((int) after->getSound (slot).getLoopMode(), slot % 3);
        EXPECT_EQ ((int) after->getSound (slot).getPlayMode(), (slot + 1) % 3);
        EXPECT_NEAR (after->getSound (slot).getLoopPointsSeconds().getStart(), 0.01 * slot, 1e-9);
    }
    EXPECT_EQ (after->getSamplePath (11), wavFile.getFullPathName());
    EXPECT_EQ (after->getSound (11).getSample()->getLength(), 8000);
}

// The soundboard's slots travel inside the session file: every slot comes back after a save and
// a load through the session document.
#include "SessionTestSupport.h"

#include "AllocationCounter.h"
#include "DamagedStates.h"
#include "engine/SessionFile.h"
#include "sampler/SampleFrames.h"
#include "sampler/SamplerAudioProcessor.h"

#include <optional>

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

// The soundboard of the graph, or null.
SamplerAudioProcessor* soundboardOf (const PluginGraph& document)
{
    for (auto* node : document.graph.getNodes())
        if (auto* board = samplerOf (node->getProcessor()))
            return board;
    return nullptr;
}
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

// A session opened again in place of itself, or of another, keeps its large sample: the samples of
// the session being replaced take no room from the one opening and are gone once it has opened, also
// while the audio still holds the replaced nodes; the same file opened again is held once (not
// decoded a second time); a session the read refuses leaves the running one whole.
TEST_F (SamplerSession, ASessionOpenedInPlaceOfOneWithALargeSampleKeepsItsOwn)
{
    const auto writeSession = [this] (const char* name, const juce::File& sample, const char* uid = "27")
    {
        juce::XmlElement board ("SAMPLERPLUGIN");
        board.setAttribute ("version", "1.0");
        auto* e = board.createNewChildElement ("SAMPLE1");
        e->setAttribute ("SampleName", sample.getFileNameWithoutExtension());
        e->setAttribute ("SamplePath", sample.getFullPathName());
        juce::XmlElement session ("FILTERGRAPH2");
        auto* filter = session.createNewChildElement ("FILTER");
        filter->setAttribute ("uid", uid);
        filter->addChildElement (internalDescription ("SamplerPlugin").createXml().release());
        filter->createNewChildElement ("STATE")->addTextElement (pravel::test::stateTextOfDocument (board));
        session.createNewChildElement ("SAMPLER")->setAttribute ("pluginUid0", 27);
        const auto file = folder.get().getChildFile (name);
        EXPECT_TRUE (session.writeTo (file));
        return file;
    };
    // 1 GiB and 640 MiB as floats: they do not fit in the bound together.
    const auto big = folder.get().getChildFile ("big.wav");
    const auto other = folder.get().getChildFile ("other.wav");
    ASSERT_TRUE (pravel::test::writeSilentWav (big, 1u << 28));
    ASSERT_TRUE (pravel::test::writeSilentWav (other, (1u << 27) + (1u << 25)));
    const auto withBig = writeSession ("big.pravel", big);
    const auto withOther = writeSession ("other.pravel", other);
    const auto refused = writeSession ("refused.pravel", big, "-5");

    Session s (formatManager, knownPlugins);
    juce::StringArray alerts;
    // The audio runs: its blocks hold the nodes of the running session until they take the next one.
    auto& graph = s.document->graph;
    graph.setPlayConfigDetails (0, 2, 48000.0, 256);
    graph.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    const auto blocksTakeTheSession = [&]
    {
        pravel::test::runMessageLoopFor (20);
        graph.processBlock (block, midi);
    };

    const struct
    {
        const char* what;
        juce::File file;
        bool opens;
        int frames;               // slot 1's
        const char* room;         // what another soundboard is left
        juce::int64 addressSpace; // the read may take this much beyond what the process holds (0: any)
    } steps[] = {
        { "opened", withBig, true, 1 << 28, "514.1 MB", 0 },
        { "opened again", withBig, true, 1 << 28, "514.1 MB", 256 << 20 },
        { "opened a third time", withBig, true, 1 << 28, "514.1 MB", 256 << 20 },
        { "a session the read refuses (a node id no session holds)", refused, false, 1 << 28, "514.1 MB", 0 },
        { "another session", withOther, true, (1 << 27) + (1 << 25), "898.1 MB", 0 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        blocksTakeTheSession();
        alerts.clear();
        {
            std::optional<pravel::test::AddressSpaceLeft> limit;
            if (step.addressSpace > 0 && ! PRAVEL_SANITIZED_ALLOCATOR)
                limit.emplace (step.addressSpace);
            EXPECT_EQ (s.document->loadDocument (step.file).wasOk(), step.opens);
        }
        auto* board = soundboardOf (*s.document);
        ASSERT_NE (board, nullptr);
        board->loadFailureAlert = [&] (auto& title, auto& message) { alerts.add (title + " | " + message); };
        const auto* sample = board->getSound (1).getSample();
        EXPECT_EQ (sample != nullptr ? sample->getLength() : -1, step.frames);

        // The program's soundboards hold that sample alone: another is left the rest of the bound.
        SamplerAudioProcessor another;
        another.loadFailureAlert = [&] (auto& title, auto& message) { alerts.add (title + " | " + message); };
        juce::XmlElement xml ("SAMPLERPLUGIN");
        xml.setAttribute ("version", "1.0");
        xml.createNewChildElement ("SAMPLE0")->setAttribute ("SamplePath", big.getFullPathName());
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (xml, state);
        another.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_EQ (alerts.size(), 1) << alerts.joinIntoString ("\n");
        EXPECT_TRUE (alerts[0].endsWith ("this one needs 1.0 GB, and the other slots leave " + juce::String (step.room) + ".")) << alerts[0];
    }
    graph.releaseResources();
}

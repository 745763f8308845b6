// The reader's rules: renumbering of taken ids, the slot claim rule and the removal of unclaimed
// plug-ins, the legacy root, which plug-ins a file may create, and the bound on bus indexes.
#include "SessionTestSupport.h"

using namespace sessiontest;

namespace
{
// Checks the session reader's rules by loading files built as text. filter wraps a plug-in
// description's XML in a FILTER element with the given attributes and optional inner XML, and
// sessionFile adds the XML header and a root element. The SessionRules fixture adds the Kestle
// gain node and the LUFS meter to its session, where they take ids 3 and 4, so files naming those
// ids collide with running nodes. The tests load into that one session. They read the result back
// through names, which lists nodes as "id:name", or through the document's nodeIdMap and
// restoredNodesInUse.
juce::String oneLine (const juce::XmlElement& e)
{
    // A single line without a header, so the description can be embedded inside a FILTER element.
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

juce::String filter (const juce::PluginDescription& d, const juce::String& attributes, const juce::String& inner = {})
{
    return "<FILTER " + attributes + ">" + oneLine (*d.createXml()) + inner + "</FILTER>";
}

juce::String sessionFile (const juce::String& body, const juce::String& root = "FILTERGRAPH2")
{
    // The root tag is a parameter so that the legacy FILTERGRAPH root can be tested too.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">" + body + "</" + root + ">\r\n";
}

class SessionRules : public SessionTest
{
protected:
    SessionRules()
    {
        // Created before any load. With the graph's input and output at 1 and 2, these nodes
        // become 3 and 4, which the first test asserts.
        kestle = s.add (internalDescription ("Kestle Gain PlugIn"));
        meter = s.add (internalDescription ("LUFS Meter PlugIn"));
    }

    // Each node as "id:name", joined with commas, in the form the expected strings use.
    juce::String names() const { return s.nodeNames().joinIntoString (", "); }

    juce::String nameOf (juce::uint32 id) const
    {
        auto* p = s.processor (id);
        // Empty when no node has the id, so a removed plug-in reads as an empty name.
        return p != nullptr ? p->getName() : juce::String();
    }

    Session s { formatManager, knownPlugins };
    juce::uint32 kestle = 0, meter = 0;
};
} // namespace

TEST_F (SessionRules, TakenIdsAreRenumberedAndSlotsFollowTheirPlugins)
{
    ASSERT_EQ (kestle, 3u);
    ASSERT_EQ (meter, 4u);

    // The reverb's uid 3 belongs to the Kestle node and the sine synth has no uid. Neither index 8
    // nor index -1 binds a strip, as the removal of node 11 shows.
    const auto text = sessionFile (filter (internalDescription ("Reverb"), "uid=\"3\" x=\"0.5\" y=\"0.25\"")
                                   + filter (internalDescription ("NoiseGate"), "uid=\"7\"")
                                   + filter (internalDescription ("Sine Wave Synth"), "x=\"0.1\"")
                                   + filter (internalDescription ("SamplerPlugin"), "uid=\"9\"")
                                   + filter (internalDescription ("Voice Tressel"), "uid=\"11\"")
                                   + "<PRAVEL/>"
                                     "<APPLICATION index=\"0\" pluginUid0=\"3\" pluginBypass0=\"1\"/>"
                                     "<MICROPHONEINPUT index=\"1\" pluginUid0=\"7\"/>"
                                     "<APPLICATION index=\"8\" pluginUid0=\"11\"/>"
                                     "<MICROPHONEINPUT index=\"-1\" pluginUid0=\"11\"/>");
    ASSERT_TRUE (s.loadText (text, folder.get()).wasOk());

    // The reverb's saved id is the Kestle gain node's: it takes the next id above the largest.
    EXPECT_EQ (nameOf (3), "Kestle Gain PlugIn");
    EXPECT_EQ (nameOf (5), "Reverb");
    // Only the collided id enters the map; 7, 9 and 11 keep their saved numbers.
    EXPECT_EQ (s.document->nodeIdMap, (std::map<juce::uint32, juce::uint32> { { 3, 5 } }));
    EXPECT_DOUBLE_EQ ((double) s.node (5)->properties["x"], 0.5);
    EXPECT_DOUBLE_EQ ((double) s.node (5)->properties["y"], 0.25);
    EXPECT_EQ (nameOf (7), "NoiseGate");
    // Without "uid" the graph numbers the node, and no slot can claim it; it stays.
    EXPECT_EQ (nameOf (8), "Sine Wave Synth");
    // The soundboard is never removed as unclaimed; the voice processor nobody claims is.
    EXPECT_EQ (nameOf (9), "SamplerPlugin");
    EXPECT_EQ (s.node (11), nullptr);
    // Eight nodes: 1 to 5, 7, 8 and 9.
    EXPECT_EQ (s.document->graph.getNumNodes(), 8);

    // The strip's saved 3 resolves through the map to 5, and its bypass comes along with it.
    EXPECT_EQ (s.mixer->applications[0].pluginUid[0], 5u);
    EXPECT_TRUE (s.mixer->applications[0].pluginBypass[0]);
    EXPECT_EQ (s.mixer->inputs[1].pluginUid[0], 7u);
    // The element with index -1 touched no input strip.
    EXPECT_EQ (s.mixer->inputs[0].pluginUid[0], 0u);

    // Both the saved 3 and its new 5 are marked in use, while 9 and 11, claimed by no strip, stay
    // false.
    const std::map<juce::uint32, bool> inUse { { 0, false }, { 3, true }, { 5, true }, { 7, true }, { 9, false }, { 11, false } };
    EXPECT_EQ (s.document->restoredNodesInUse, inUse);
}

TEST_F (SessionRules, ClaimRuleFollowsTheMapAndMarksBothIds)
{
    auto& d = *s.document;
    // The maps are set by hand, so claimRestoredNode is tested apart from any load.
    d.nodeIdMap = { { 3, 5 } };
    d.restoredNodesInUse = { { 3, false }, { 7, false } };

    struct Case
    {
        juce::uint32 saved, expected;
    };
    // 3 goes through the map to 5; 7 and the unknown 12 come back unchanged, and 0 comes back as
    // 0.
    for (auto c : { Case { 3, 5 }, Case { 7, 7 }, Case { 12, 12 }, Case { 0, 0 } })
        EXPECT_EQ (d.claimRestoredNode (c.saved), c.expected) << c.saved;

    // 5 gains an entry because it was the target of a mapped claim, while 12 and 0 add none.
    const std::map<juce::uint32, bool> inUse { { 3, true }, { 5, true }, { 7, true } };
    EXPECT_EQ (d.restoredNodesInUse, inUse);
}

TEST_F (SessionRules, UnclaimedRemovalActsOnTheNodeActuallyRestored)
{
    const auto reverb = internalDescription ("Reverb");
    const auto gate = internalDescription ("NoiseGate");
    const auto synth = internalDescription ("Sine Wave Synth");

    struct Case
    {
        const char* what;
        juce::String body;
        const char* expectedNodes;
    };
    const Case cases[] = {
        // A plug-in renumbered off the Kestle gain node's id and claimed by nobody goes; the
        // Kestle gain node that holds its saved id stays.
        { "renumbered, unclaimed", filter (reverb, "uid=\"3\"") + "<PRAVEL/>",
          "1:Audio Input, 2:Audio Output, 3:Kestle Gain PlugIn, 4:LUFS Meter PlugIn" },
        // Two plug-ins saved as 5 (the second renumbered to 6), one saved as 6 (renumbered to 7),
        // a slot naming 6: only the plug-in the slot binds to stays.
        { "chained renumbering",
          filter (reverb, "uid=\"5\"") + filter (gate, "uid=\"5\"") + filter (synth, "uid=\"6\"")
              + "<PRAVEL/><MICROPHONEINPUT index=\"0\" pluginUid0=\"6\"/>",
          "1:Audio Input, 2:Audio Output, 3:Kestle Gain PlugIn, 4:LUFS Meter PlugIn, 7:Sine Wave Synth" },
    };

    for (const auto& c : cases)
    {
        // All the cases load into the same session, so each expected list also shows that nothing
        // from the case before is left over.
        ASSERT_TRUE (s.loadText (sessionFile (c.body), folder.get()).wasOk()) << c.what;
        // In the chained case, the slot's 6 is a saved id. It resolves through the map to the
        // synth at 7, not to the gate now at 6.
        EXPECT_EQ (names(), c.expectedNodes) << c.what;
    }
}

TEST_F (SessionRules, SlotsTheFileDoesNotRestoreAreEmptied)
{
    auto& mainPanel = s.addMainPanel();
    const auto reverb = internalDescription ("Reverb");
    auto& mixer = *s.mixer;

    // Every slot of every chain as "chain:slot=node", for the chains that hold a plug-in.
    const auto bindings = [&]
    {
        juce::StringArray result;
        for (int slot = 1; slot <= 4; ++slot)
            if (mainPanel.slots[(size_t) slot]->nodeId != 0)
                result.add ("main:" + juce::String (slot) + "=" + juce::String (mainPanel.slots[(size_t) slot]->nodeId));
        const auto strips = [&] (const char* name, auto& pool)
        {
            for (size_t i = 0; i < pool.size(); ++i)
                for (int j = 0; j < StandInStrip::numBindings; ++j)
                    if (pool[i].pluginUid[(size_t) j] != 0)
                        result.add (juce::String (name) + juce::String ((int) i) + ":" + juce::String (j) + "="
                                    + juce::String (pool[i].pluginUid[(size_t) j]));
        };
        // The pools are listed as monitors, applications and inputs, then the sampler, the order
        // the expected strings use.
        strips ("monitor", mixer.monitors);
        strips ("application", mixer.applications);
        strips ("input", mixer.inputs);
        for (int j = 0; j < StandInStrip::numBindings; ++j)
            if (mixer.sampler.pluginUid[(size_t) j] != 0)
                result.add ("sampler:" + juce::String (j) + "=" + juce::String (mixer.sampler.pluginUid[(size_t) j]));
        return result.joinIntoString (" ");
    };

    struct Case
    {
        const char* what;
        juce::String body;
        const char* expected;
    };
    const Case cases[] = {
        // The one restored plug-in, node 9, belongs to application strip 0 only.
        { "no main panel element", filter (reverb, "uid=\"9\"") + "<PRAVEL/><APPLICATION index=\"0\" pluginUid0=\"9\"/>",
          "application0:0=9" },
        // Without "PRAVEL" the monitor elements are not read, so the monitors are emptied too.
        { "no mixer element", filter (reverb, "uid=\"9\"") + "<MONITOR index=\"0\" pluginUid01=\"9\"/><MAINPLUGINSINFO pluginUid0=\"9\"/>",
          "main:1=9" },
        { "nothing but the plug-in", filter (reverb, "uid=\"9\"") + "<PRAVEL/><SAMPLER pluginUid012=\"9\"/>", "sampler:2=9" },
    };

    for (const auto& c : cases)
    {
        // The running session: every chain holds the old node 9 or another node.
        const auto other = s.add (internalDescription ("NoiseGate"));
        // This first load gives the session a node 9, claimed by input strip 5 so that it is kept.
        ASSERT_TRUE (s.loadText (sessionFile (filter (reverb, "uid=\"9\"") + "<PRAVEL/><MICROPHONEINPUT index=\"5\" pluginUid0=\"9\"/>"),
                                 folder.get()).wasOk());
        const auto nine = 9u;
        ASSERT_NE (s.node (nine), nullptr);
        mainPanel.slots[1]->setNodeId (nine);
        mainPanel.slots[2]->setNodeId (other);
        // Slots 0 and 1 of each listed strip get 9 and the other node, and the remaining three
        // stay empty.
        for (auto* pool : { &mixer.monitors[0], &mixer.applications[0], &mixer.applications[1],
                            &mixer.inputs[5], &mixer.sampler })
            pool->pluginUid = { nine, other, 0, 0, 0 };

        // Only the bindings that the case's own file writes may survive this load.
        ASSERT_TRUE (s.loadText (sessionFile (c.body), folder.get()).wasOk()) << c.what;
        // In the last case, pluginUid012 is read as sampler slot 2, as the expected "sampler:2=9"
        // shows.
        EXPECT_EQ (bindings(), c.expected) << c.what;
    }
}

TEST_F (SessionRules, LegacyRootIsReadAndTheGraphsAndStripsNodesAreNotCreated)
{
    auto audioInput = internalDescription ("Audio Input");
    auto kestleDescription = internalDescription ("Kestle Gain PlugIn");
    auto meterFromAnotherMaker = internalDescription ("LUFS Meter PlugIn");
    // A different maker name still does not let the file create the meter.
    meterFromAnotherMaker.manufacturerName = "Someone";
    auto outputAsOldFilesHaveIt = internalDescription ("Audio Output");
    outputAsOldFilesHaveIt.manufacturerName = "Quenby Audio";

    // Tags in any case.
    const auto logger = filter (internalDescription ("MIDI Logger"), "uid=\"24\"")
                            .replace ("<FILTER", "<filter").replace ("</FILTER>", "</filter>").replace ("<PLUGIN", "<Plugin");
    // Only the logger, uid 24 and claimed by application strip 0, is created. The file's input,
    // output, Kestle and meter entries make no nodes of their own.
    const auto text = sessionFile (filter (audioInput, "uid=\"20\"") + filter (kestleDescription, "uid=\"21\"")
                                       + filter (meterFromAnotherMaker, "uid=\"22\"")
                                       + filter (outputAsOldFilesHaveIt, "uid=\"23\"") + logger
                                       + "<pravel/><application index=\"0\" pluginUid0=\"24\"/>",
                                   "FILTERGRAPH");

    ASSERT_TRUE (s.loadText (text, folder.get()).wasOk());
    EXPECT_EQ (names(), "1:Audio Input, 2:Audio Output, 3:Kestle Gain PlugIn, 4:LUFS Meter PlugIn, 24:MIDI Logger");
    // The descriptions the reader drops here raise no skipped-plugins alert.
    EXPECT_EQ (skippedPluginsAlert(), nullptr);
}

TEST_F (SessionRules, OnlyKnownPluginsAreLoadedFromTheirKnownPlace)
{
    // The hosted gain fixture must have been found for the known-place check to mean anything.
    ASSERT_TRUE (gainDescription.name.isNotEmpty());

    // A copy of the gain plug-in elsewhere, named by the file with the known plug-in's ids.
    const auto copy = folder.get().getChildFile ("Elsewhere.vst3");
    ASSERT_TRUE (gainFixtureBundle().copyDirectoryTo (copy));
    auto elsewhere = gainDescription;
    // The copy has the known plug-in's ids but a path that the known list does not hold.
    elsewhere.fileOrIdentifier = copy.getFullPathName();

    auto elasticElsewhere = ElasticPlugin::describe();
    elasticElsewhere.fileOrIdentifier = "/tmp/not-a-known-plugin.so";

    auto unknownInternal = internalDescription ("Reverb");
    // An internal description under a name that no internal processor has.
    unknownInternal.name = "../../libsomething.so";

    const auto text = sessionFile (filter (elsewhere, "uid=\"10\"") + filter (elasticElsewhere, "uid=\"11\"")
                                   + filter (unknownInternal, "uid=\"12\"") + filter (gainDescription, "uid=\"13\"")
                                   + filter (ElasticPlugin::describe(), "uid=\"14\"")
                                   + "<PRAVEL/><APPLICATION pluginUid0=\"13\" pluginUid01=\"14\" pluginUid012=\"10\"/>");
    ASSERT_TRUE (s.loadText (text, folder.get()).wasOk());

    EXPECT_EQ (names(), "1:Audio Input, 2:Audio Output, 3:Kestle Gain PlugIn, 4:LUFS Meter PlugIn, "
                        "13:Pravel Gain Fixture, 14:Elastic");
    // The copy's binary is not mapped into the process, while the known bundle is.
    EXPECT_FALSE (isMappedIntoProcess (copy.getFullPathName()));
    EXPECT_TRUE (isMappedIntoProcess (gainFixtureBundle().getFullPathName()));
    // Only the known Elastic, under its own identifier, reached the format.
    EXPECT_EQ (elasticFormat->created, juce::StringArray ("elastic"));
    EXPECT_NE (skippedPluginsAlert(), nullptr);
    // Slot 2 pointed at uid 10, which was not created, so the slot reads 0.
    EXPECT_EQ (s.mixer->applications[0].pluginUid[2], 0u);

    // Without a known list no hosted plug-in is created at all.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pravel::test::runMessageLoopFor (20);
    s.document->knownPluginList = nullptr;
    ASSERT_TRUE (s.loadText (text, folder.get()).wasOk());
    // Only the nodes the session already had remain.
    EXPECT_EQ (names(), "1:Audio Input, 2:Audio Output, 3:Kestle Gain PlugIn, 4:LUFS Meter PlugIn");
    // The count is still 1, so the second load asked the format to create nothing.
    EXPECT_EQ (elasticFormat->created.size(), 1);
}

TEST_F (SessionRules, BusIndexesAreBoundedAndRefusedLayoutsLeaveNoExtraBuses)
{
    const auto layout = [] (const juce::String& inputs, const juce::String& outputs = {})
    {
        return "<LAYOUT><INPUTS>" + inputs + "</INPUTS><OUTPUTS>" + outputs + "</OUTPUTS></LAYOUT>";
    };
    const auto bus = [] (const juce::String& index, const juce::String& set = "L R")
    {
        return "<BUS index=\"" + index + "\" layout=\"" + set + "\"/>";
    };

    struct Case
    {
        const char* what;
        juce::PluginDescription plugin;
        juce::String layoutXml;
        int expectedInputBuses;
    };
    // Bus n means n + 1 input buses, so index 3 gives 4 and index 63 gives 64. An index of 64 or
    // more, a negative one or one that is not a whole number leaves the single bus. The noise gate
    // keeps its 2 after refusing the layout, and the gain fixture cannot add buses.
    const Case cases[] = {
        { "absurd index", ElasticPlugin::describe(), layout (bus ("0") + bus ("2000000000")), 1 },
        { "negative and malformed indexes", ElasticPlugin::describe(), layout (bus ("0") + bus ("-2") + bus ("x1") + bus ("1e3")), 1 },
        { "a few more buses", ElasticPlugin::describe(), layout (bus ("0") + bus ("3")), 4 },
        { "up to the bound", ElasticPlugin::describe(), layout (bus ("63")), 64 },
        { "beyond the bound", ElasticPlugin::describe(), layout (bus ("0") + bus ("64")), 1 },
        { "internal processor refuses the layout", internalDescription ("NoiseGate"), layout (bus ("0") + bus ("1") + bus ("5")), 2 },
        { "hosted plug-in cannot add buses", gainDescription, layout (bus ("0") + bus ("4")), 1 },
    };

    for (const auto& c : cases)
    {
        // Application strip 0 claims uid 10, so the plug-in survives the read.
        const auto text = sessionFile (filter (c.plugin, "uid=\"10\"", c.layoutXml) + "<PRAVEL/><APPLICATION pluginUid0=\"10\"/>");
        ASSERT_TRUE (s.loadText (text, folder.get()).wasOk()) << c.what;
        auto* processor = s.processor (10);
        ASSERT_NE (processor, nullptr) << c.what;
        // The bus count and the layout's input list must agree, so no buses are left over from a
        // refused or partly applied layout.
        EXPECT_EQ (processor->getBusCount (true), c.expectedInputBuses) << c.what;
        EXPECT_EQ (processor->getBusesLayout().inputBuses.size(), c.expectedInputBuses) << c.what;
    }
}

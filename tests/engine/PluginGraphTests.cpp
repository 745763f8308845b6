// The session document: its two I/O nodes, plug-in creation, clear and window rules, files.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "engine/PluginGraph.h"
#include "loudness/LUFSProcessor.h"
#include "sampler/SamplerAudioProcessor.h"
#include "shell/HostStartup.h"
#include "system/HomeFolder.h"

using enginetest::internalDescription;
using Graph = juce::AudioProcessorGraph;

namespace
{
// Fixture that registers the internal and test plug-in formats, builds a PluginGraph on them and
// waits for the document's two I/O nodes to appear.
class SessionGraph : public ::testing::Test
{
protected:
    SessionGraph()
    {
        // AudioPluginFormatManager takes ownership of the formats passed to addFormat, so the raw
        // new is not leaked.
        formatManager.addFormat (new InternalPluginFormat());
        formatManager.addFormat (new enginetest::TestFormat());
        document = std::make_unique<PluginGraph> (formatManager);
        // The I/O nodes only arrive once the message loop runs, so the constructor polls for a
        // count of 2 rather than checking at once.
        waitForNodes (2);
    }

    ~SessionGraph() override
    {
        document.reset();
        // Close any alert a failed creation left.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // The message loop runs briefly so that messages posted by the teardown and the dismissed
        // alerts are handled before the next test starts.
        pravel::test::runMessageLoopFor (20);
    }

    void waitForNodes (int count)
    {
        // A fatal assertion in a helper returns only from the helper, so the calling test goes on
        // after a failure here.
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this, count] { return document->graph.getNumNodes() == count; }));
    }

    // Adds a plug-in and waits for its node; returns its id (0 when none arrived).
    juce::uint32 add (const juce::PluginDescription& description)
    {
        // Starts at 0 so the wait below can tell whether the callback fired; a node id of 0 is
        // treated as "none arrived".
        int id = 0;
        // The position {0.25, 0.5} is what later shows up as the node's "x" and "y" properties.
        document->addPlugin (description, { 0.25, 0.5 }, [&id] (int newId) { id = newId; });
        // The wait gives up after 2000, leaving 0, which the tests then reject with ASSERT_NE.
        pravel::test::runMessageLoopUntil ([&id] { return id != 0; }, 2000);
        return (juce::uint32) id;
    }

    int countNamed (const juce::String& name) const
    {
        int n = 0;
        // Matches on processor name, so two nodes of the same plug-in each add one.
        for (auto* node : document->graph.getNodes())
            if (node->getProcessor()->getName() == name)
                ++n;
        return n;
    }

    bool hasNode (juce::uint32 id) const { return document->graph.getNodeForId (Graph::NodeID (id)) != nullptr; }

    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<PluginGraph> document;
};
} // namespace

TEST_F (SessionGraph, NewDocumentHoldsOneAudioInputAndOneAudioOutput)
{
    // A fresh document counts as unsaved before any edit, has no file and is titled "Unnamed"; its
    // input node sits at (0.7, 0.6) and its output node at (0.7, 0.9).
    EXPECT_EQ (document->graph.getNumNodes(), 2);
    EXPECT_EQ (countNamed ("Audio Input"), 1);
    EXPECT_EQ (countNamed ("Audio Output"), 1);
    EXPECT_EQ (document->getFile(), juce::File());
    EXPECT_EQ (document->getDocumentTitle(), "Unnamed");
    EXPECT_TRUE (document->hasUnsavedChanges);
    EXPECT_EQ (document->documentComponent, nullptr);

    for (auto* node : document->graph.getNodes())
    {
        const bool isInput = node->getProcessor()->getName() == "Audio Input";
        EXPECT_DOUBLE_EQ ((double) node->properties["x"], 0.7);
        EXPECT_DOUBLE_EQ ((double) node->properties["y"], isInput ? 0.6 : 0.9);
    }
}

TEST_F (SessionGraph, ResetsKeepExactlyOneAudioInputAndOneAudioOutput)
{
    const auto user = add (enginetest::TestFormat::describe ("mono"));
    ASSERT_NE (user, 0u);
    // Collects the uids of the AudioGraphIOProcessor nodes in graph order, so the comparison below
    // checks both the order and the identity of the nodes.
    const auto ioIds = [this]
    {
        std::vector<juce::uint32> ids;
        for (auto* node : document->graph.getNodes())
            if (dynamic_cast<Graph::AudioGraphIOProcessor*> (node->getProcessor()) != nullptr)
                ids.push_back (node->nodeID.uid);
        return ids;
    };
    const auto originalIO = ioIds();

    // Resets one at a time, and several before the message loop runs (the shell's reset right
    // after the document's own construction).
    for (int resetsInARow : { 1, 3, 2 })
    {
        SCOPED_TRACE (resetsInARow);
        for (int n = 0; n < resetsInARow; ++n)
            document->newDocument();
        pravel::test::runMessageLoopFor (50);

        EXPECT_EQ (countNamed ("Audio Input"), 1);
        EXPECT_EQ (countNamed ("Audio Output"), 1);
        EXPECT_EQ (document->graph.getNumNodes(), 2);
        // Comparing uids rather than counts catches I/O nodes that were replaced by new ones with
        // the same names.
        EXPECT_EQ (ioIds(), originalIO); // the very nodes the strips are wired to
    }
}

TEST_F (SessionGraph, AddPluginReportsTheNodeAndMarksTheSession)
{
    // Cleared first so that the later true can only come from addPlugin.
    document->hasUnsavedChanges = false;
    const auto id = add (internalDescription ("Kestle Gain PlugIn"));
    ASSERT_NE (id, 0u);
    auto* node = document->graph.getNodeForId (Graph::NodeID (id));
    ASSERT_NE (node, nullptr);
    EXPECT_NE (enginetest::innerOf<KestleGainProcessor> (node->getProcessor()), nullptr);
    EXPECT_DOUBLE_EQ ((double) node->properties["x"], 0.25);
    EXPECT_DOUBLE_EQ ((double) node->properties["y"], 0.5);
    EXPECT_TRUE (document->hasUnsavedChanges);
    // Every bus enabled.
    for (int b = 0; b < node->getProcessor()->getBusCount (false); ++b)
        EXPECT_TRUE (node->getProcessor()->getBus (false, b)->isEnabled());
}

TEST_F (SessionGraph, WideMainInputsAreNarrowedToStereoAndMonoIsKept)
{
    // The "six" test plug-in's main input ends up stereo once added, while "mono" keeps its mono
    // layout.
    const auto six = add (enginetest::TestFormat::describe ("six"));
    const auto mono = add (enginetest::TestFormat::describe ("mono"));
    ASSERT_NE (six, 0u);
    ASSERT_NE (mono, 0u);
    EXPECT_EQ (document->graph.getNodeForId (Graph::NodeID (six))->getProcessor()->getChannelLayoutOfBus (true, 0),
               juce::AudioChannelSet::stereo());
    EXPECT_EQ (document->graph.getNodeForId (Graph::NodeID (mono))->getProcessor()->getChannelLayoutOfBus (true, 0),
               juce::AudioChannelSet::mono());
}

TEST_F (SessionGraph, FailedCreationLeavesTheGraphAlone)
{
    // Neither description can yield a plug-in: the internal one is renamed below, and the test
    // format makes nothing for "none".
    for (auto description : { internalDescription ("Kestle Gain PlugIn"), enginetest::TestFormat::describe ("none") })
    {
        if (description.pluginFormatName == "Internal")
            description.name = "kestle gain plugin";

        bool called = false;
        document->addPlugin (description, {}, [&called] (int) { called = true; });
        // A fixed wait rather than waiting for a condition, since success here is that nothing
        // happens: no callback and no third node.
        pravel::test::runMessageLoopFor (50);
        EXPECT_FALSE (called);
        EXPECT_EQ (document->graph.getNumNodes(), 2);
    }

    juce::PluginDescription unknownFormat;
    unknownFormat.name = "x";
    // A format name that neither registered format has.
    unknownFormat.pluginFormatName = "Nope";
    bool called = false;
    document->addPlugin (unknownFormat, {}, [&called] (int) { called = true; });
    pravel::test::runMessageLoopFor (50);
    EXPECT_FALSE (called);
    EXPECT_EQ (document->graph.getNumNodes(), 2);
}

TEST_F (SessionGraph, ClearKeepsTheStripsOwnNodesAndRemovesTheRest)
{
    const auto kestle = add (internalDescription ("Kestle Gain PlugIn"));
    const auto meter = add (internalDescription ("LUFS Meter PlugIn"));
    const auto sampler = add (internalDescription ("SamplerPlugin"));
    const auto tressel = add (internalDescription ("Voice Tressel"));
    const auto user = add (enginetest::TestFormat::describe ("mono"));
    // Two I/O nodes plus the five added.
    ASSERT_EQ (document->graph.getNumNodes(), 7);

    // Reset so that the true checked after clear comes from clear itself.
    document->hasUnsavedChanges = false;
    document->clear();

    // The Kestle gain and LUFS meter nodes survive clear, while the sampler, Voice Tressel and
    // user nodes go.
    EXPECT_TRUE (hasNode (kestle));
    EXPECT_TRUE (hasNode (meter));
    EXPECT_FALSE (hasNode (sampler));
    EXPECT_FALSE (hasNode (tressel));
    EXPECT_FALSE (hasNode (user));
    EXPECT_EQ (countNamed ("Audio Input"), 1);
    EXPECT_EQ (countNamed ("Audio Output"), 1);
    EXPECT_TRUE (document->hasUnsavedChanges);
}

TEST_F (SessionGraph, ApplicationInternalTest)
{
    using IO = Graph::AudioGraphIOProcessor;
    // Processors built on the stack, outside any graph, so only their type decides the answer.
    IO input (IO::audioInputNode);
    IO midi (IO::midiOutputNode);
    InternalPlugin kestle (std::make_unique<KestleGainProcessor>());
    InternalPlugin meter (std::make_unique<LufsApplication::LUFSProcessor>());
    InternalPlugin sampler (std::make_unique<SamplerAudioProcessor>());
    enginetest::LayoutPlugin user (juce::AudioChannelSet::stereo());

    struct Row
    {
        juce::AudioProcessor* processor;
        bool withoutSampler, withSampler;
    };
    // A null processor and the user plug-in are never internal; I/O nodes (MIDI included), Kestle
    // gain and the LUFS meter always are; the sampler only when the second argument is true.
    const Row rows[] = {
        { nullptr, false, false }, { &input, true, true }, { &midi, true, true }, { &kestle, true, true },
        { &meter, true, true },    { &sampler, false, true }, { &user, false, false },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (isProcessorApplicationInternal (row.processor, false), row.withoutSampler);
        EXPECT_EQ (isProcessorApplicationInternal (row.processor, true), row.withSampler);
    }
}

TEST_F (SessionGraph, ClosingUserWindowsKeepsTheMeterWindowAndRecordsTheClosedOnes)
{
    const auto meter = add (internalDescription ("LUFS Meter PlugIn"));
    const auto tressel = add (internalDescription ("Voice Tressel"));
    auto* meterNode = document->graph.getNodeForId (Graph::NodeID (meter));
    auto* tresselNode = document->graph.getNodeForId (Graph::NodeID (tressel));
    using T = PluginWindow::Type;

    // Each window is built with the same list it is added to.
    document->pluginWindows.add (new PluginWindow (meterNode, T::normal, document->pluginWindows));
    document->pluginWindows.add (new PluginWindow (tresselNode, T::normal, document->pluginWindows));
    // Two windows on one node, of the normal and generic types, each recorded under its own key.
    document->pluginWindows.add (new PluginWindow (tresselNode, T::generic, document->pluginWindows));

    // With false, the meter's window stays open; each closed window leaves a false "uiopen_<type>"
    // property on its node.
    document->closeAnyOpenPluginWindows (false);
    ASSERT_EQ (document->pluginWindows.size(), 1);
    EXPECT_EQ (document->pluginWindows[0]->node.get(), meterNode);
    EXPECT_FALSE (meterNode->properties.contains ("uiopen_Normal"));
    EXPECT_EQ (tresselNode->properties["uiopen_Normal"], juce::var (false));
    EXPECT_EQ (tresselNode->properties["uiopen_Generic"], juce::var (false));

    // With true every window closes, yet the meter node still gets no "uiopen_Normal" entry.
    document->closeAnyOpenPluginWindows (true);
    EXPECT_EQ (document->pluginWindows.size(), 0);
    EXPECT_FALSE (meterNode->properties.contains ("uiopen_Normal"));
}

TEST_F (SessionGraph, RemovingANodeClosesItsWindows)
{
    const auto tressel = add (internalDescription ("Voice Tressel"));
    const auto kestle = add (internalDescription ("Kestle Gain PlugIn"));
    auto* tresselNode = document->graph.getNodeForId (Graph::NodeID (tressel));
    auto* kestleNode = document->graph.getNodeForId (Graph::NodeID (kestle));
    document->pluginWindows.add (new PluginWindow (tresselNode, PluginWindow::Type::normal, document->pluginWindows));
    document->pluginWindows.add (new PluginWindow (kestleNode, PluginWindow::Type::normal, document->pluginWindows));

    // The node is removed from the graph directly, not through the document; its window only
    // closes once the message loop has run.
    document->graph.removeNode (Graph::NodeID (tressel));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return document->pluginWindows.size() == 1; }));
    EXPECT_EQ (document->pluginWindows[0]->node.get(), kestleNode);
}

TEST_F (SessionGraph, CreationStillOnItsWayWhenTheDocumentGoesIsDropped)
{
    // The test format's attempt counter before this test, so that a later rise shows the queued
    // creations have run.
    const auto attempts = enginetest::TestFormat::attempts();
    // Both creations are queued and then the document is destroyed before the loop runs; neither
    // callback may ever fire.
    document->addPlugin (internalDescription ("Kestle Gain PlugIn"), {}, [] (int) { FAIL() << "document is gone"; });
    document->addPlugin (enginetest::TestFormat::describe ("mono"), {}, [] (int) { FAIL() << "document is gone"; });
    document.reset();
    // The creations run from the message loop in the order asked for, each handing its plug-in on
    // at once: once the test format has been asked, both are done.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([attempts] { return enginetest::TestFormat::attempts() > attempts; }));
    // One more pass so that anything posted by those creations is also handled before teardown.
    pravel::test::runMessageLoopFor (0);
}

TEST_F (SessionGraph, LoadingRejectsWhatIsNotASessionAndKeepsTheCurrentOne)
{
    pravel::test::TemporaryFolder folder;
    const auto kestle = add (internalDescription ("Kestle Gain PlugIn"));
    const auto tressel = add (internalDescription ("Voice Tressel"));

    struct Case
    {
        const char* content;
        bool accepted;
    };
    // Plain text, a foreign root and cut-off XML are rejected; an empty FILTERGRAPH or
    // FILTERGRAPH2 root is accepted.
    const Case cases[] = {
        { "just some text", false },
        { "<OTHERROOT/>", false },
        { "<FILTERGRAPH2><FILTER uid=\"3\">", false },
        { "<FILTERGRAPH/>", true },
        { "<FILTERGRAPH2 />", true },
    };

    for (const auto& c : cases)
    {
        // The same file is overwritten for each case.
        const auto file = folder.get().getChildFile ("s.pravel");
        ASSERT_TRUE (file.replaceWithText (c.content));
        const auto result = document->loadDocument (file);
        EXPECT_EQ (result.wasOk(), c.accepted) << c.content;
        if (! c.accepted)
        {
            EXPECT_EQ (result.getErrorMessage(), "Not a valid graph file");
            // Rejected cases all come before accepted ones, so the Voice Tressel node is still
            // there to show the current session survived.
            EXPECT_TRUE (hasNode (tressel));
        }
    }
    // A loaded session replaced the user's plug-ins; the strips' nodes stay.
    EXPECT_FALSE (hasNode (tressel));
    // Loading an empty session removed the user's plug-ins but kept the Kestle gain node.
    EXPECT_TRUE (hasNode (kestle));
}

TEST_F (SessionGraph, SavingWritesASessionAndClearsTheUnsavedMark)
{
    pravel::test::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("mix.pravel");
    ASSERT_TRUE (document->saveDocument (file).wasOk());
    EXPECT_FALSE (document->hasUnsavedChanges);
    // The saved text uses FILTERGRAPH2 as its tag and CRLF line endings.
    EXPECT_TRUE (file.loadFileAsString().contains ("FILTERGRAPH2"));
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    document->hasUnsavedChanges = true;
    // Saving to a folder path cannot produce a file, which gives the error case.
    const auto failed = document->saveDocument (folder.get()); // a folder cannot be written as a file
    EXPECT_FALSE (failed.wasOk());
    EXPECT_EQ (failed.getErrorMessage(), "Couldn't write to the file");
    // A failed save leaves the unsaved mark as it was.
    EXPECT_TRUE (document->hasUnsavedChanges);

    document->setFile (file);
    // The title is the file name without its extension: "mix.pravel" gives "mix".
    EXPECT_EQ (document->getDocumentTitle(), "mix");
}

TEST_F (SessionGraph, RecentSessionListKeepsTenDistinctPathsMostRecentFirst)
{
    pravel::test::TemporaryFolder home;
    // Points the home folder at a temporary one so the settings file lands there; it is reset at
    // the end of the test.
    pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
    {
        PluginHostApp app;
        app.createSettingsStore();
        // The settings reach the session document through the host it is made with.
        document = std::make_unique<PluginGraph> (formatManager, &app);

        // A fresh home holds no recent list, so no last document is reported.
        EXPECT_EQ (document->getLastDocumentOpened(), juce::File());

        const auto sessionFile = [&home] (int i) { return home.get().getChildFile ("s" + juce::String (i) + ".pravel"); };
        document->setLastDocumentOpened (sessionFile (1));
        document->setLastDocumentOpened (sessionFile (2));
        // Opening 1, 2, 1 stores [s1, s2]: a repeated path moves to the front instead of appearing
        // twice.
        document->setLastDocumentOpened (sessionFile (1));
        auto stored = juce::StringArray::fromLines (app.appProperties->getUserSettings()->getValue ("recentFilterGraphFiles"));
        EXPECT_EQ (stored, juce::StringArray (sessionFile (1).getFullPathName(), sessionFile (2).getFullPathName()));

        // From [s1, s2], adding s2 up to s11 gives s11 down to s1, eleven entries; the cap of 10
        // drops the oldest, s1, so the last entry is s2.
        for (int i = 2; i <= 11; ++i)
            document->setLastDocumentOpened (sessionFile (i));
        stored = juce::StringArray::fromLines (app.appProperties->getUserSettings()->getValue ("recentFilterGraphFiles"));
        ASSERT_EQ (stored.size(), 10);
        EXPECT_EQ (stored[0], sessionFile (11).getFullPathName());
        EXPECT_EQ (stored[9], sessionFile (2).getFullPathName());
        EXPECT_FALSE (stored.contains (sessionFile (1).getFullPathName()));
        // The last document opened is the first entry of the stored list.
        EXPECT_EQ (document->getLastDocumentOpened(), sessionFile (11));

        app.appProperties->saveIfNeeded();
        // Settings are written under Library/Preferences of the redirected home.
        EXPECT_TRUE (home.get().getChildFile ("Library/Preferences/PRAVEL.settings").existsAsFile());
        // Both the settings and the document are released while app still exists, since the
        // document was made with a pointer to it.
        app.appProperties.reset();
        document.reset();
    }
    // An empty path ends the home-folder redirection for later tests.
    pravel::platform::setHomeFolderForTesting ({});
}

// The main plug-in panel's slots in the session file, and the editor windows a file reopens.
#include "SessionTestSupport.h"
#include "engine/SessionFile.h"

#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"
#include "system/HomeFolder.h"

using namespace sessiontest;

namespace
{
// Checks how the main plug-in panel's slots are written to and read back from the
// "MAINPLUGINSINFO" element, and how editor windows saved as open are reopened on load. slotName
// resolves a panel slot's node id through the graph to its processor's name. SessionWindows points
// the home folder at a temporary one before it creates the application and its settings store, so
// each test can switch the "allowMultiplePluginWindows" user setting. threeOpenWindows then writes
// a session of three plug-ins marked open at staggered positions and bound to application strip 1.
// The window tests load that text with the mixer shown or hidden, then compare the open windows'
// names, their positions and the pending requests.
juce::String slotName (GraphEditorPanel& panel, int slot)
{
    auto* node = panel.graph->graph.getNodeForId (NodeID (panel.slots[(size_t) slot]->nodeId));
    // When the graph has no node with that id, the name comes back empty, so the comparison fails
    // instead of dereferencing null.
    return node != nullptr ? node->getProcessor()->getName() : juce::String();
}

// Adds nothing to SessionTest; it only gives the panel tests a fixture name of their own.
class SessionPanel : public SessionTest
{
};

// A running application with its settings store under a temporary home.
class SessionWindows : public SessionTest
{
protected:
    // The home folder is redirected before the application creates its settings store, so the
    // settings file is made under the temporary folder.
    SessionWindows()
    {
        pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
        app = std::make_unique<PluginHostApp>();
        app->createSettingsStore();
    }

    // Undoes the constructor in reverse order: the settings store, then the application, and the
    // home override is cleared last.
    ~SessionWindows() override
    {
        app->appProperties.reset();
        app.reset();
        pravel::platform::setHomeFolderForTesting ({});
    }

    // Takes the setting as the text "0" or "1"; every window test sets it before it loads the
    // session text.
    void allowMultipleWindows (const char* value)
    {
        app->appProperties->getUserSettings()->setValue ("allowMultiplePluginWindows", value);
    }

    // Three plug-ins saved with open editor windows, claimed by a strip.
    juce::String threeOpenWindows()
    {
        Session source (formatManager, knownPlugins);
        juce::XmlElement strip ("APPLICATION");
        int j = 0;
        // With j at 0, 1 and 2, the saved positions are (100, 200), (150, 210) and (200, 220), the
        // values the window tests expect back.
        for (auto* name : { "MIDI Logger", "AudioPluginDemo", "NoiseGate" })
        {
            const auto id = source.add (internalDescription (name));
            auto& properties = source.node (id)->properties;
            properties.set ("uiopen_Normal", true);
            properties.set ("uiLastX_Normal", 100 + 50 * j);
            properties.set ("uiLastY_Normal", 200 + 10 * j);
            // Each id goes into slot j of the strip chunk. A plug-in that no slot claims is
            // removed by the reader, as the rules tests show.
            strip.setAttribute (SessionFile::stripSlotAttributeName ("pluginUid", j++), (int) id);
        }
        source.mixer->applications[1].setTrackChunk (&strip);
        return source.sessionText();
    }

    static juce::StringArray openWindowNames (const PluginGraph& document)
    {
        juce::StringArray names;
        for (auto* window : document.pluginWindows)
            names.add (window->getName());
        return names;
    }

    pravel::test::TemporaryFolder home;
    std::unique_ptr<PluginHostApp> app;
};
} // namespace

TEST_F (SessionPanel, MainPanelSlotsAreSavedAndFollowTheirRenumberedPlugins)
{
    Session a (formatManager, knownPlugins);
    auto& panel = a.addMainPanel();
    // addMainPanel leaves slot 5 bound to a node of its own. That node is saved as pluginUid4, and
    // the receiving panel keeps its own value in that slot.
    ASSERT_NE (panel.slots[5]->nodeId, 0u);

    std::vector<juce::uint32> ids;
    for (const auto& d : { internalDescription ("NoiseGate"), internalDescription ("Reverb"), gainDescription, ElasticPlugin::describe() })
        ids.push_back (a.add (d));
    // Slots 1 to 4 take the four plug-ins, so the attribute pluginUidN holds the node of slot N+1.
    for (int j = 0; j < 4; ++j)
        panel.slots[(size_t) j + 1]->setNodeId (ids[(size_t) j]);
    // Component index 1 is written as pluginBypass1 and comes back as the bypass of slot 2.
    panel.setPluginComponentBypassState (1, true);

    const auto xml = a.document->createXml();
    auto* info = xml->getChildByName ("MAINPLUGINSINFO");
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getIntAttribute ("pluginUid0"), (int) ids[0]);
    EXPECT_EQ (info->getIntAttribute ("pluginBypass1"), 1);
    EXPECT_EQ (info->getIntAttribute ("pluginBypass0"), 0);
    EXPECT_EQ (info->getIntAttribute ("pluginUid3"), (int) ids[3]);
    EXPECT_EQ (info->getIntAttribute ("pluginUid4"), (int) panel.slots[5]->nodeId);

    // The other session has one node more, so every saved id is taken and renumbered in turn,
    // and a plug-in of its own in slot 1 that the read replaces.
    Session b (formatManager, knownPlugins);
    auto& otherPanel = b.addMainPanel();
    b.add (internalDescription ("LUFS Meter PlugIn"));
    // Voice Tressel sits in slot 1 so that the read can be seen to replace it and then remove it
    // as unclaimed.
    otherPanel.slots[1]->setNodeId (b.add (internalDescription ("Voice Tressel")));
    // Slot 5's node is kept aside to show that the read leaves that slot as it was.
    const auto ownKestle = otherPanel.slots[5]->nodeId;

    ASSERT_TRUE (b.document->restoreFromXml (*xml).wasOk());
    // The map is not empty, so the saved ids were renumbered. slotName still finds each plug-in,
    // which shows the slots were bound through the map.
    EXPECT_FALSE (b.document->nodeIdMap.empty());
    EXPECT_EQ (slotName (otherPanel, 1), "NoiseGate");
    EXPECT_EQ (slotName (otherPanel, 2), "Reverb");
    EXPECT_EQ (slotName (otherPanel, 3), "Pravel Gain Fixture");
    EXPECT_EQ (slotName (otherPanel, 4), "Elastic");
    EXPECT_EQ (otherPanel.slots[5]->nodeId, ownKestle);
    EXPECT_TRUE (otherPanel.slots[2]->getBypassState());
    EXPECT_FALSE (otherPanel.slots[1]->getBypassState());
    EXPECT_EQ (b.nodeNames().joinIntoString (",").indexOf ("Voice Tressel"), -1);

    // An empty element empties the slots (a file without one does too: see SessionRules).
    xml->removeChildElement (xml->getChildByName ("MAINPLUGINSINFO"), true);
    // An element with no attributes takes the place of the saved one, so every main slot from 1 to
    // 4 reads as empty.
    xml->createNewChildElement ("MAINPLUGINSINFO");
    ASSERT_TRUE (b.document->restoreFromXml (*xml).wasOk());
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_EQ (otherPanel.slots[(size_t) slot]->nodeId, 0u) << slot;
    EXPECT_EQ (otherPanel.slots[5]->nodeId, ownKestle);
    // Nothing claims the restored plug-ins now, so they are gone again.
    EXPECT_EQ (b.document->graph.getNumNodes(), 4);
}

TEST_F (SessionWindows, OneWindowAtATimeLeavesTheLastRestoredOpen)
{
    const auto text = threeOpenWindows();

    Session s (formatManager, knownPlugins, true, app.get());
    // The mixer is shown before the load, so the windows open during the load. In the hidden-mixer
    // test they are queued instead.
    s.show (true);
    allowMultipleWindows ("0");
    ASSERT_TRUE (s.loadText (text, folder.get()).wasOk());

    EXPECT_EQ (openWindowNames (*s.document), juce::StringArray ("NoiseGate"));
    auto* window = s.document->pluginWindows[0];
    // The position of the last plug-in: 100 + 50 * 2 and 200 + 10 * 2.
    EXPECT_EQ (window->getPosition(), juce::Point<int> (200, 220));
    // The windows closed on the way are recorded as closed, so the next save says so.
    const auto saved = s.document->createXml();
    int open = 0;
    // The sum of uiopen_Normal over all FILTER elements is 1 only if the two windows closed on the
    // way were written as closed.
    for (auto* f : saved->getChildWithTagNameIterator ("FILTER"))
        open += f->getIntAttribute ("uiopen_Normal");
    EXPECT_EQ (open, 1);
}

TEST_F (SessionWindows, SeveralWindowsAllowedOpensEveryOneAtItsPlace)
{
    const auto text = threeOpenWindows();

    Session s (formatManager, knownPlugins, true, app.get());
    s.show (true);
    allowMultipleWindows ("1");
    ASSERT_TRUE (s.loadText (text, folder.get()).wasOk());

    EXPECT_EQ (openWindowNames (*s.document), juce::StringArray ("MIDI Logger", "AudioPluginDemo", "NoiseGate"));
    EXPECT_EQ (s.document->pluginWindows[0]->getPosition(), juce::Point<int> (100, 200));
    EXPECT_EQ (s.document->pluginWindows[1]->getPosition(), juce::Point<int> (150, 210));
}

TEST_F (SessionWindows, WindowsAskedForWhileTheMixerIsHiddenOpenOnceItShows)
{
    const auto text = threeOpenWindows();

    Session s (formatManager, knownPlugins, true, app.get());
    allowMultipleWindows ("0");
    ASSERT_TRUE (s.loadText (text, folder.get()).wasOk());
    EXPECT_EQ (s.document->pluginWindows.size(), 0);
    EXPECT_EQ (s.document->getNumPendingWindowRequests(), 3);

    s.show (true);
    // Queued windows open from the message loop after show, so the loop runs until three exist; a
    // false return fails the test here.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&s] { return s.document->pluginWindows.size() == 3; }));
    EXPECT_EQ (s.document->getNumPendingWindowRequests(), 0);
}

TEST_F (SessionWindows, WithoutAListOfItsOwnTheDocumentUsesTheMainWindowsKnownPlugins)
{
    app->mainWindow = std::make_unique<MainHostWindow>();
    app->mainWindow->knownPluginList.addType (gainDescription);

    Session s (formatManager, knownPlugins, true, app.get());
    // With the document's own list cleared, getKnownPluginList falls back to the main window's
    // list.
    s.document->knownPluginList = nullptr;
    EXPECT_EQ (s.document->getKnownPluginList(), &app->mainWindow->knownPluginList);

    juce::XmlElement root ("FILTERGRAPH2");
    auto* filter = root.createNewChildElement ("FILTER");
    filter->setAttribute ("uid", 30);
    filter->addChildElement (gainDescription.createXml().release());
    filter->addChildElement (ElasticPlugin::describe().createXml().release());
    root.createNewChildElement ("PRAVEL");
    // A main panel slot claims uid 30, so the restored node is kept; addMainPanel below gives the
    // element a panel to bind to.
    root.createNewChildElement ("MAINPLUGINSINFO")->setAttribute ("pluginUid0", 30);
    s.addMainPanel();
    ASSERT_TRUE (s.document->restoreFromXml (root).wasOk());
    ASSERT_NE (s.processor (30), nullptr);
    EXPECT_EQ (s.processor (30)->getName(), "Pravel Gain Fixture");

    // The main window is released here, before the fixture's destructor releases the application.
    app->mainWindow.reset();
}

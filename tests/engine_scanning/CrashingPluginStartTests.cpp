// A plug-in that takes PRAVEL down the first times its own code runs outside the scan: created for a
// slot, first prepared, restored by a session. Each crash happens in a child process of the test;
// the next start blacklists the plug-in, loads the session without it, tells so once, and runs.
#include "ScanningTestSupport.h"

#include "PluginFixtures.h"
#include "engine/GraphEditorPanel.h"
#include "engine/PluginGraph.h"
#include "engine/PluginStart.h"
#include "engine/SessionFile.h"
#include "mixer/GraphDocumentComponent.h"
#include "system/AudioComponents.h"
#include "system/HomeFolder.h"
#include "tracks/ApplicationTrack.h"

#include <csignal>

using namespace pravel::test;

namespace
{
constexpr const char* startChildHomeVariable = "PRAVEL_CRASHING_START_HOME";
constexpr const char* childSessionVariable = "PRAVEL_CRASHING_START_SESSION";
constexpr const char* childSlotPluginVariable = "PRAVEL_CRASHING_START_SLOT_PLUGIN";

// The saved node id of the plug-in in the sessions the tests write.
constexpr int savedPluginId = 900;

struct CrashingPlugin
{
    const char* uri;
    const char* name;
    const char* folder;
};

const CrashingPlugin crashingPlugins[] = {
    { crashOnCreationUri, "Pravel Crash On Creation", "creation" },
    { crashOnFirstPrepareUri, "Pravel Crash On First Prepare", "prepare" },
};

GraphEditorPanel::PluginComponent& firstSlotOfTheFirstApplicationStrip (GraphDocumentComponent& document)
{
    return *document.applicationTracks.getFirst()->pluginPanel->slots[1];
}

// The id of the item with the text in the slot's plug-in menu (sub-menus included), 0 when none.
int menuIdOf (GraphEditorPanel::PluginComponent& slot, const juce::String& text)
{
    if (! slot.buildPluginMenu())
        return 0;
    for (juce::PopupMenu::MenuItemIterator items (*slot.menu, true); items.next();)
        if (items.getItem().text == text)
            return items.getItem().itemID;
    return 0;
}

// A start's session with the plug-in in the first slot of application strip 1, written without
// creating the plug-in (that would end this process).
void writeSessionHolding (ApplicationStart& start, const juce::PluginDescription& plugin, const juce::File& file)
{
    auto session = start.session().createXml();
    auto* filter = session->createNewChildElement ("FILTER");
    filter->setAttribute ("uid", savedPluginId);
    filter->addChildElement (plugin.createXml().release());
    for (auto* strip : session->getChildWithTagNameIterator ("APPLICATION"))
        if (strip->getIntAttribute ("index") == 0)
            strip->setAttribute (SessionFile::stripSlotAttributeName ("pluginUid", 0), savedPluginId);
    ASSERT_TRUE (session->writeTo (file));
}

bool anyNodeIs (PluginGraph& session, const juce::String& fileOrIdentifier)
{
    for (auto* node : session.graph.getNodes())
        if (auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor()))
            if (plugin->getPluginDescription().fileOrIdentifier == fileOrIdentifier)
                return true;
    return false;
}
} // namespace

// The child of the tests below: one start in the home it is given, which then loads the session it
// is given, or chooses the plug-in it is given for a slot; the plug-in ends it.
TEST (CrashingPluginStartChild, StartsThePluginItIsGiven)
{
    const char* home = std::getenv (startChildHomeVariable);
    if (home == nullptr)
        GTEST_SKIP() << "runs only as the child process of CrashingPluginStart";

    pravel::platform::setHomeFolderForTesting (home);
    pravel::platform::resetAudioComponentsForTesting();
    ApplicationStart start;

    if (const char* session = std::getenv (childSessionVariable))
    {
        start.session().loadDocument (juce::File (juce::String::fromUTF8 (session)));
    }
    else if (const char* uri = std::getenv (childSlotPluginVariable))
    {
        auto& slot = firstSlotOfTheFirstApplicationStrip (start.document());
        const auto description = start.known().getTypeForFile (uri);
        ASSERT_NE (description, nullptr);
        const auto menuId = menuIdOf (slot, description->name);
        ASSERT_NE (menuId, 0);
        slot.pluginMenuItemChosen (menuId);
        runMessageLoopUntil ([&slot] { return slot.nodeId != 0; }, 10000);
    }

    ADD_FAILURE() << "the plug-in did not crash";
}

class CrashingPluginStart : public ScanningTest
{
protected:
    // A home of its own for each case, with the LV2 fixtures installed.
    juce::File startCase (const CrashingPlugin& plugin)
    {
        const auto caseHome = home().getChildFile (plugin.folder);
        EXPECT_TRUE (caseHome.createDirectory().wasOk());
        EXPECT_TRUE (installLv2Fixtures (caseHome));
        pravel::platform::setHomeFolderForTesting (caseHome.getFullPathName().toStdString());
        pravel::platform::resetAudioComponentsForTesting();
        return caseHome;
    }

    static juce::File crashFileIn (const juce::File& caseHome)
    {
        return caseHome.getChildFile ("Library/Preferences").getChildFile (crashedPluginsFileName);
    }
};

TEST_F (CrashingPluginStart, APluginThatEndsPravelWhileASessionRestoresItIsBlacklistedAndTheSessionLoadsWithoutIt)
{
    for (const auto& plugin : crashingPlugins)
    {
        SCOPED_TRACE (plugin.name);
        const auto caseHome = startCase (plugin);
        const auto sessionFile = caseHome.getChildFile ("Show.pravel");
        {
            // Found by the scan, which does not run it.
            ApplicationStart first;
            const auto description = first.known().getTypeForFile (plugin.uri);
            ASSERT_NE (description, nullptr);
            EXPECT_EQ (description->name, plugin.name);
            writeSessionHolding (first, *description, sessionFile);
        }

        // A start that loads the session dies in the plug-in, which it left in the crash file.
        {
            const ScopedEnvironment childHome (startChildHomeVariable, caseHome.getFullPathName());
            const ScopedEnvironment childSession (childSessionVariable, sessionFile.getFullPathName());
            EXPECT_EQ (runThisProgramDyingOf ("CrashingPluginStartChild.*"), SIGSEGV);
        }
        EXPECT_EQ (readCrashedPluginsFile (crashFileIn (caseHome)), juce::StringArray ({ plugin.uri }));

        // The next start blacklists it before anything runs it, and the session loads without it: the
        // slot is empty and the read's one alert names the plug-in and the session.
        ApplicationStart next;
        EXPECT_TRUE (next.known().getBlacklistedFiles().contains (plugin.uri));
        EXPECT_EQ (next.known().getTypeForFile (plugin.uri), nullptr);
        EXPECT_TRUE (readCrashedPluginsFile (crashFileIn (caseHome)).isEmpty());

        ASSERT_TRUE (next.session().loadDocument (sessionFile).wasOk());
        EXPECT_FALSE (anyNodeIs (next.session(), plugin.uri));
        EXPECT_EQ (firstSlotOfTheFirstApplicationStrip (next.document()).nodeId, 0u);
        const auto warning = next.session().lastReadWarning;
        EXPECT_TRUE (warning.contains (plugin.name)) << warning;
        EXPECT_TRUE (warning.contains (sessionFile.getFullPathName())) << warning;

        // Saved again (as the quit does), the session no longer holds it: the message was the only one.
        ASSERT_TRUE (next.session().saveDocument (sessionFile).wasOk());
        ASSERT_TRUE (next.session().loadDocument (sessionFile).wasOk());
        EXPECT_TRUE (next.session().lastReadWarning.isEmpty()) << next.session().lastReadWarning;
    }
}

TEST_F (CrashingPluginStart, APluginThatEndsPravelWhenChosenForASlotIsBlacklistedAtTheNextStart)
{
    for (const auto& plugin : crashingPlugins)
    {
        SCOPED_TRACE (plugin.name);
        const auto caseHome = startCase (plugin);

        {
            const ScopedEnvironment childHome (startChildHomeVariable, caseHome.getFullPathName());
            const ScopedEnvironment childPlugin (childSlotPluginVariable, plugin.uri);
            EXPECT_EQ (runThisProgramDyingOf ("CrashingPluginStartChild.*"), SIGSEGV);
        }
        EXPECT_EQ (readCrashedPluginsFile (crashFileIn (caseHome)), juce::StringArray ({ plugin.uri }));

        // The next start blacklists it, so no slot offers it again; the rest is listed.
        ApplicationStart next;
        EXPECT_TRUE (next.known().getBlacklistedFiles().contains (plugin.uri));
        auto& slot = firstSlotOfTheFirstApplicationStrip (next.document());
        EXPECT_EQ (menuIdOf (slot, plugin.name), 0);
        EXPECT_NE (menuIdOf (slot, "Pravel Strict Lifecycle"), 0);
        EXPECT_NE (next.known().getTypeForFile ("http://plugin.org.uk/swh-plugins/amp"), nullptr);
    }
}

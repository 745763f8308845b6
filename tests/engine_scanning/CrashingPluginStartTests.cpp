// A plug-in that takes PRAVEL down the first times its own code runs outside the scan: created for a
// slot, first prepared, restored by a session. Each crash happens in a child process of the test;
// the next start blacklists the plug-in, loads the session without it, tells so once, and runs.
#include "ScanningTestSupport.h"

#include "DamagedStates.h"
#include "PluginFixtures.h"
#include "engine/GraphEditorPanel.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "engine/PluginStart.h"
#include "engine/SessionFile.h"
#include "mixer/GraphDocumentComponent.h"
#include "system/AudioComponents.h"
#include "system/HomeFolder.h"
#include "tracks/ApplicationTrack.h"

#include <climits>
#include <csignal>
#include <thread>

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

        // Saved again (as the quit does), the session still holds it in its slot, as the user left
        // it: the next read names it again.
        ASSERT_TRUE (next.session().saveDocument (sessionFile).wasOk());
        const auto saved = juce::parseXML (sessionFile);
        ASSERT_NE (saved, nullptr);
        EXPECT_TRUE (saved->toString().contains (plugin.uri));
        ASSERT_TRUE (next.session().loadDocument (sessionFile).wasOk());
        EXPECT_TRUE (next.session().lastReadWarning.contains (plugin.name)) << next.session().lastReadWarning;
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

namespace
{
constexpr const char* recordCrashFileVariable = "PRAVEL_START_RECORD_CRASH_FILE";
constexpr const char* recordEndVariable = "PRAVEL_START_RECORD_END";
constexpr const char* recordedPlugin = "urn:pravel:test:starting-plugin";

// A real fault, not one the undefined-behaviour sanitizer stops first in a sanitized build.
[[noreturn]] __attribute__ ((no_sanitize ("undefined"))) void faultHere()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

// Deeper calls until the stack runs out (the limit is never reached).
volatile int recursionLimit = INT_MAX;
__attribute__ ((noinline)) int recurse (int depth)
{
    volatile char frame[256];
    frame[0] = (char) depth;
    if (depth == recursionLimit)
        return frame[0];
    return recurse (depth + 1) + frame[0];
}

// The program's own handler, there before any plug-in started: it ends the program in a way of its own.
void endOwnWay (int)
{
    ::signal (SIGUSR2, SIG_DFL);
    ::raise (SIGUSR2);
}
} // namespace

// The child of the test below: a hosted plug-in is starting on its main thread (its record is in
// place) when the process ends in the way it is told.
TEST (StartRecordChild, EndsAsItIsTold)
{
    const char* crashFile = std::getenv (recordCrashFileVariable);
    const char* end = std::getenv (recordEndVariable);
    if (crashFile == nullptr || end == nullptr)
        GTEST_SKIP() << "runs only as the child process of PluginStartRecord";

    juce::PluginDescription plugin;
    plugin.pluginFormatName = "LV2";
    plugin.fileOrIdentifier = recordedPlugin;
    const juce::String how (end);
    if (how == "fault under the program's own handler")
        ::signal (SIGSEGV, endOwnWay);
    const PluginStartRecord record (juce::File (juce::String::fromUTF8 (crashFile)), plugin);

    if (how == "fault" || how == "fault under the program's own handler")
        faultHere();
    if (how == "overflow the stack")
        recurse (0);
    if (how == "abort")
        std::abort();
    if (how == "fault on another thread")
        std::thread (faultHere).join();
    if (how == "wait")
        for (;;)
            juce::Thread::sleep (1000);
    ADD_FAILURE() << "nothing ended it";
}

// Only a plug-in whose own thread crashed while it started is listed for the blacklist; one that was
// starting while another thread crashed, or while PRAVEL was ended from outside, is tried again.
TEST (PluginStartRecord, ListsThePluginOnlyWhenItsOwnThreadCrashes)
{
    TemporaryFolder home;
    const auto crashFile = home.get().getChildFile (crashedPluginsFileName);
    const auto sendAfterAWhile = [] (int signal)
    {
        return [signal] (pid_t child)
        {
            // The child's test has begun (its record is made at once) well before this.
            juce::Thread::sleep (1500);
            ::kill (child, signal);
        };
    };

    const struct
    {
        const char* end;
        std::function<void (pid_t)> fromOutside;
        int diesOf;
        bool listed;
    } rows[] = {
        { "fault", {}, SIGSEGV, true },
        { "abort", {}, SIGABRT, true },
        { "overflow the stack", {}, SIGSEGV, true },
        { "fault under the program's own handler", {}, SIGUSR2, true },
        { "fault on another thread", {}, SIGSEGV, false },
        { "wait", sendAfterAWhile (SIGKILL), SIGKILL, false },
        { "wait", sendAfterAWhile (SIGTERM), SIGTERM, false },
        { "wait", sendAfterAWhile (SIGSEGV), SIGSEGV, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.end + juce::String (row.fromOutside ? ", then a signal from outside" : ""));
        // A line the scan left there stays.
        ASSERT_TRUE (crashFile.replaceWithText ("scanned.lv2\n"));
        const ScopedEnvironment file (recordCrashFileVariable, crashFile.getFullPathName());
        const ScopedEnvironment end (recordEndVariable, row.end);
        EXPECT_EQ (runThisProgramDyingOf ("StartRecordChild.*", row.fromOutside), row.diesOf);

        auto expected = juce::StringArray ("scanned.lv2");
        if (row.listed)
            expected.add (recordedPlugin);
        EXPECT_EQ (readCrashedPluginsFile (crashFile), expected);
    }
}

namespace
{
const juce::XmlElement* filterWithUid (const juce::XmlElement& session, int uid)
{
    for (auto* filter : session.getChildWithTagNameIterator ("FILTER"))
        if (filter->getIntAttribute ("uid") == uid)
            return filter;
    return nullptr;
}

const juce::XmlElement* stripOf (const juce::XmlElement& session, const char* tag)
{
    for (auto* strip : session.getChildWithTagNameIterator (tag))
        if (strip->getIntAttribute ("index") == 0)
            return strip;
    return nullptr;
}

using KeptNodes = CrashingPluginStart;
} // namespace

// Nodes a start cannot create (an unknown plug-in, a soundboard whose name was damaged by one byte, a
// plug-in element that does not read) or whose settings it cannot restore (a state text that is not
// base-64, a block the soundboard or a voice processor refuses) keep the elements they were read from:
// every save writes them back unchanged, with the slots that name them, until the user puts another
// plug-in in the slot or changes the plug-in, whichever thread reports the change.
TEST_F (KeptNodes, ANodeThatIsNotCreatedIsWrittenBackUnchangedUntilItsSlotIsChanged)
{
    using pravel::test::StateDamage;
    const auto caseHome = startCase (crashingPlugins[0]);
    const auto file = caseHome.getChildFile ("Kept.pravel");
    const auto slotName = [] (int position) { return SessionFile::stripSlotAttributeName ("pluginUid", position); };

    // Damaged states of plug-ins that are created: the soundboards stay unclaimed (a soundboard is
    // never removed so), the voice processors sit in application strip 1.
    const StateDamage damages[] = { StateDamage::invalidByte, StateDamage::unknownEntity, StateDamage::deepNesting,
                                    StateDamage::base64CharChanged };
    constexpr int firstDamagedSoundboard = 910, firstDamagedVoice = 920;
    std::vector<int> damagedIds;

    int soundboardId = 0;
    std::unique_ptr<juce::XmlElement> written;
    {
        ApplicationStart first;
        // The soundboard's own node is created as the messages run.
        EXPECT_TRUE (runMessageLoopUntil ([&first] { return first.session().createXml()->toString().contains ("\"SamplerPlugin\""); }, 10000));
        written = first.session().createXml();
        juce::XmlElement* soundboard = nullptr;
        for (auto* filter : written->getChildWithTagNameIterator ("FILTER"))
            if (auto* plugin = filter->getChildByName ("PLUGIN"); plugin != nullptr && plugin->getStringAttribute ("name") == "SamplerPlugin")
                soundboard = filter;
        ASSERT_NE (soundboard, nullptr);

        // The soundboard's state with three sample paths, damaged in each way.
        auto document = documentOfStateText (soundboard->getChildByName ("STATE")->getAllSubText().trim());
        ASSERT_NE (document, nullptr);
        for (int slot = 0; slot < 3; ++slot)
            document->getChildByName ("SAMPLE" + juce::String (slot))->setAttribute ("SamplePath", caseHome.getChildFile ("Sound " + juce::String (slot) + ".wav").getFullPathName());
        const auto state = stateTextOfDocument (*document);
        for (size_t i = 0; i < std::size (damages); ++i)
        {
            auto* damaged = new juce::XmlElement (*soundboard);
            damaged->setAttribute ("uid", firstDamagedSoundboard + (int) i);
            damaged->getChildByName ("STATE")->deleteAllTextElements();
            damaged->getChildByName ("STATE")->addTextElement (damagedStateText (state, damages[i], "SamplePath"));
            damagedIds.push_back (firstDamagedSoundboard + (int) i);
            written->addChildElement (damaged);
        }

        soundboard->getChildByName ("PLUGIN")->setAttribute ("name", "SamplerPlugim");
        soundboardId = soundboard->getIntAttribute ("uid");
        ASSERT_NE (soundboardId, 0);
        ASSERT_EQ (damagedIds.size(), std::size (damages));

        {
            auto voice = InternalPluginFormat().createInstanceFromDescription (internalDescription ("Voice Tressel"), 48000.0, 512);
            ASSERT_NE (voice, nullptr);
            juce::MemoryBlock block;
            voice->getStateInformation (block);
            for (size_t i = 0; i < std::size (damages); ++i)
            {
                auto* damaged = written->createNewChildElement ("FILTER");
                damaged->setAttribute ("uid", firstDamagedVoice + (int) i);
                damaged->addChildElement (voice->getPluginDescription().createXml().release());
                damaged->createNewChildElement ("STATE")->addTextElement (damagedStateText (stateTextOf (block), damages[i], "value"));
                damagedIds.push_back (firstDamagedVoice + (int) i);
                for (auto* strip : written->getChildWithTagNameIterator ("APPLICATION"))
                    if (strip->getIntAttribute ("index") == 1)
                        strip->setAttribute (slotName ((int) i), firstDamagedVoice + (int) i);
            }
        }
        ASSERT_NE (stripOf (*written, "SAMPLER"), nullptr);

        juce::PluginDescription unknown;
        unknown.name = "Gone";
        unknown.pluginFormatName = "LV2";
        unknown.fileOrIdentifier = "urn:pravel:test:not-installed";
        auto* gone = written->createNewChildElement ("FILTER");
        gone->setAttribute ("uid", 900);
        gone->addChildElement (unknown.createXml().release());
        gone->createNewChildElement ("STATE")->addTextElement ("4.AAAAAA");
        // A known plug-in whose saved settings do not read: it starts with its defaults.
        const auto strict = first.known().getTypeForFile (strictLifecycleUri);
        ASSERT_NE (strict, nullptr);
        for (const int uid : { 902, 903 })
        {
            auto* damaged = written->createNewChildElement ("FILTER");
            damaged->setAttribute ("uid", uid);
            damaged->addChildElement (strict->createXml().release());
            damaged->createNewChildElement ("STATE")->addTextElement ("12.not base 64!");
        }
        auto* unreadable = written->createNewChildElement ("FILTER");
        unreadable->setAttribute ("uid", 901);
        unreadable->createNewChildElement ("PLUGIN")->setAttribute ("name", "half a description");
        for (auto* strip : written->getChildWithTagNameIterator ("APPLICATION"))
            if (strip->getIntAttribute ("index") == 0)
            {
                strip->setAttribute (slotName (0), 900);
                strip->setAttribute (SessionFile::stripSlotAttributeName ("pluginBypass", 0), 1);
                strip->setAttribute (slotName (1), 901);
                strip->setAttribute (slotName (2), 902);
                strip->setAttribute (slotName (3), 903);
            }
        ASSERT_TRUE (written->writeTo (file));
    }

    ApplicationStart next;
    ASSERT_TRUE (next.session().loadDocument (file).wasOk());
    EXPECT_TRUE (next.session().lastReadWarning.contains ("Gone")) << next.session().lastReadWarning;
    EXPECT_TRUE (next.session().lastReadWarning.contains ("Voice Tressel")) << next.session().lastReadWarning;
    EXPECT_TRUE (next.session().lastReadWarning.contains ("SamplerPlugin")) << next.session().lastReadWarning;

    // Saved twice, as the quit and the next quit do: the same elements and slots each time.
    for (int save = 0; save < 2; ++save)
    {
        SCOPED_TRACE ("save " + juce::String (save + 1));
        ASSERT_TRUE (next.session().saveDocument (file).wasOk());
        const auto saved = juce::parseXML (file);
        ASSERT_NE (saved, nullptr);
        auto uids = damagedIds;
        uids.insert (uids.end(), { soundboardId, 900, 901, 902, 903 });
        for (const int uid : uids)
        {
            const auto* before = filterWithUid (*written, uid);
            const auto* after = filterWithUid (*saved, uid);
            ASSERT_NE (after, nullptr) << uid;
            EXPECT_TRUE (after->isEquivalentTo (before, false)) << uid << ": " << after->toString().substring (0, 1000);
        }
        const auto* strip = stripOf (*saved, "APPLICATION");
        ASSERT_NE (strip, nullptr);
        EXPECT_EQ (strip->getIntAttribute (slotName (0)), 900);
        EXPECT_EQ (strip->getIntAttribute (SessionFile::stripSlotAttributeName ("pluginBypass", 0)), 1);
        EXPECT_EQ (strip->getIntAttribute (slotName (1)), 901);
        EXPECT_EQ (strip->getIntAttribute (slotName (2)), 902);
        EXPECT_EQ (stripOf (*saved, "SAMPLER")->getIntAttribute (slotName (0)), stripOf (*written, "SAMPLER")->getIntAttribute (slotName (0)));
        if (save == 0)
        {
            ASSERT_TRUE (next.session().loadDocument (file).wasOk());
        }
    }

    // The user puts a plug-in in the first slot: it takes a new id, and the element it replaced goes.
    auto& slot = firstSlotOfTheFirstApplicationStrip (next.document());
    const auto menuId = menuIdOf (slot, "Pravel Strict Lifecycle");
    ASSERT_NE (menuId, 0);
    slot.pluginMenuItemChosen (menuId);
    ASSERT_TRUE (runMessageLoopUntil ([&slot] { return slot.nodeId != 0; }, 10000));
    for (const int uid : { soundboardId, 900, 901 })
        EXPECT_NE (slot.nodeId, (juce::uint32) uid);

    ASSERT_TRUE (next.session().saveDocument (file).wasOk());
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (filterWithUid (*saved, 900), nullptr);
    EXPECT_NE (filterWithUid (*saved, 901), nullptr);
    EXPECT_EQ (stripOf (*saved, "APPLICATION")->getIntAttribute (slotName (0)), (int) slot.nodeId);
    EXPECT_NE (filterWithUid (*saved, (int) slot.nodeId), nullptr);
    // The soundboard the start made while the session was read does not take the kept one's place.
    EXPECT_EQ (stripOf (*saved, "SAMPLER")->getIntAttribute (slotName (0)), soundboardId);
    ASSERT_NE (filterWithUid (*saved, soundboardId), nullptr);
    EXPECT_TRUE (filterWithUid (*saved, soundboardId)->isEquivalentTo (filterWithUid (*written, soundboardId), false));
    for (auto* filter : saved->getChildWithTagNameIterator ("FILTER"))
    {
        const auto uid = filter->getIntAttribute ("uid");
        if (auto* plugin = filter->getChildByName ("PLUGIN"); plugin != nullptr && (uid < firstDamagedSoundboard || uid >= firstDamagedVoice))
        {
            EXPECT_NE (plugin->getStringAttribute ("name"), "SamplerPlugin") << uid;
        }
    }

    // A change of a plug-in that started with its defaults is the user's: from then on its own state
    // is saved. The strict plug-in has no parameters; it reports the change of its state, as a
    // plug-in does when the user edits it in its window, or from its processing (the framework's LV2
    // host reports a plug-in's new state from the audio thread). The soundboards report theirs; the
    // voice processors' parameters move.
    enum class Change
    {
        stateHere,
        stateElsewhere,
        parameterElsewhere
    };
    std::vector<std::pair<int, Change>> changes { { 902, Change::stateHere }, { 903, Change::stateElsewhere } };
    for (size_t i = 0; i < std::size (damages); ++i)
    {
        changes.push_back ({ firstDamagedSoundboard + (int) i, i % 2 == 0 ? Change::stateElsewhere : Change::stateHere });
        changes.push_back ({ firstDamagedVoice + (int) i, Change::parameterElsewhere });
    }
    for (const auto& [uid, change] : changes)
    {
        SCOPED_TRACE (uid);
        auto* node = next.session().graph.getNodeForId (juce::AudioProcessorGraph::NodeID ((juce::uint32) uid));
        ASSERT_NE (node, nullptr);
        auto* processor = node->getProcessor();
        if (auto* internal = dynamic_cast<InternalPlugin*> (processor))
            processor = internal->getInnerProcessor();
        if (uid == 902 || uid == 903)
        {
            ASSERT_TRUE (processor->getParameters().isEmpty());
        }
        const auto report = [processor, change = change]
        {
            if (change == Change::parameterElsewhere)
                processor->getParameters()[0]->setValueNotifyingHost (processor->getParameters()[0]->getValue() > 0.5f ? 0.1f : 0.9f);
            else
                processor->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
        };
        if (change == Change::stateHere)
            report();
        else
            std::thread (report).join();
    }
    runMessageLoopFor (300);
    ASSERT_TRUE (next.session().saveDocument (file).wasOk());
    const auto changed = juce::parseXML (file);
    ASSERT_NE (changed, nullptr);
    for (const auto& [uid, change] : changes)
    {
        SCOPED_TRACE (uid);
        ASSERT_NE (filterWithUid (*changed, uid), nullptr);
        EXPECT_FALSE (filterWithUid (*changed, uid)->isEquivalentTo (filterWithUid (*written, uid), false));
        EXPECT_NE (filterWithUid (*changed, uid)->getChildByName ("LAYOUT"), nullptr);
    }
}

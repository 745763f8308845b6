// The engine used without the application: a session graph with plug-ins is saved to a file and read
// back with no application object, first with no host at all, then with a host and a mixer of the
// test's own that stand for what the shell and the mixer document hand in.
#include "TestSupport.h"
#include "PluginFixtures.h"
#include "engine/EngineHost.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "engine/SessionDocument.h"
#include "engine/SessionFile.h"

#include <gtest/gtest.h>

namespace
{
// The application's part, kept by the test: a settings store in a temporary folder, no main window.
class AloneHost final : public EngineHost
{
public:
    explicit AloneHost (const juce::File& folder)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "EngineAlone";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("EngineAlone.settings"), options);
    }

    juce::PropertiesFile* getUserSettings() override { return settings.get(); }
    PluginMenuSource* getPluginMenuSource() override { return nullptr; }
    bool isDarkModeOn() const override { return false; }
    void addDarkModeListener (DarkModeInternalListener*) override {}
    void removeDarkModeListener (DarkModeInternalListener*) override {}

    std::unique_ptr<juce::PropertiesFile> settings;
};

// The mixer's part: one element of its own, and every restored plug-in claimed, as strips claim theirs.
class AloneMixer final : public SessionDocument
{
public:
    bool isMixerShowing() const override { return true; }

    void writeMixer (juce::XmlElement& root) override
    {
        root.createNewChildElement ("PRAVEL")->setAttribute ("bufferSize", 256);
        ++writes;
    }

    void restoreMixer (PluginGraph& session, const juce::XmlElement& root, const SessionFile::MixerContent& content) override
    {
        hadMixerElement = content.pravel != nullptr;
        restoredBufferSize = content.mixer.bufferSize;
        for (auto* filter : SessionFile::childrenTagged (root, "FILTER"))
            session.claimRestoredNode ((juce::uint32) filter->getIntAttribute ("uid"));
    }

    void sessionFileLoaded() override { ++loads; }

    int writes = 0, loads = 0, restoredBufferSize = -1;
    bool hadMixerElement = false;
};

juce::StringArray pluginNamesOf (const PluginGraph& session)
{
    juce::StringArray names;
    for (auto* node : session.graph.getNodes())
        if (isWrittenToSessionFile (node->getProcessor()))
            names.add (node->getProcessor()->getName());
    names.sort (false);
    return names;
}

// Waits for the graph's own input and output nodes, which arrive on a later turn of the message loop.
bool waitForIONodes (PluginGraph& session)
{
    return pravel::test::runMessageLoopUntil ([&session] { return session.graph.getNumNodes() >= 2; });
}

void addAndWait (PluginGraph& session, const juce::String& name)
{
    int id = 0;
    session.addPlugin (pravel::test::internalDescription (name), { 0.5, 0.5 }, [&id] (int newId) { id = newId; });
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&id] { return id != 0; })) << name.toStdString();
}
} // namespace

TEST (EngineAlone, SavesAndLoadsASessionWithoutTheApplication)
{
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr);

    pravel::test::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("alone.pravel");

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new InternalPluginFormat());

    struct Case
    {
        const char* what;
        bool withHostAndMixer;
    };
    for (const auto& c : { Case { "no host, no mixer", false }, Case { "a host and a mixer of the test's own", true } })
    {
        SCOPED_TRACE (c.what);
        file.deleteFile();
        AloneHost host (folder.get());
        AloneMixer mixer;
        auto* givenHost = c.withHostAndMixer ? &host : nullptr;

        {
            PluginGraph session (formats, givenHost);
            ASSERT_TRUE (waitForIONodes (session));
            if (c.withHostAndMixer)
                session.documentComponent = &mixer;
            addAndWait (session, "NoiseGate");
            addAndWait (session, "MIDI Logger");
            ASSERT_EQ (session.saveAs (file, false, false, false), juce::FileBasedDocument::savedOk);
            EXPECT_EQ (mixer.writes, c.withHostAndMixer ? 1 : 0);
            session.documentComponent = nullptr;
        }

        PluginGraph restored (formats, givenHost);
        ASSERT_TRUE (waitForIONodes (restored));
        if (c.withHostAndMixer)
            restored.documentComponent = &mixer;
        ASSERT_TRUE (restored.loadFrom (file, false).wasOk());

        EXPECT_EQ (pluginNamesOf (restored), juce::StringArray ("MIDI Logger", "NoiseGate"));
        EXPECT_TRUE (restored.lastReadWarning.isEmpty()) << restored.lastReadWarning;
        EXPECT_EQ (mixer.loads, c.withHostAndMixer ? 1 : 0);
        EXPECT_EQ (mixer.hadMixerElement, c.withHostAndMixer);
        EXPECT_EQ (mixer.restoredBufferSize, c.withHostAndMixer ? 256 : -1);
        // The recent sessions are the host's settings; without a host there are none.
        EXPECT_EQ (restored.getLastDocumentOpened(), c.withHostAndMixer ? file : juce::File());
        restored.documentComponent = nullptr;
    }

    EXPECT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr);
}

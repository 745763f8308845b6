// Plug-ins nobody here wrote, as a user meets them: found by the main window's start-up scan,
// offered by a slot's menu and its quick search, run in a strip's chain, and kept by a session file.
#include "PanelTestSupport.h"

#include "TestSupport.h"
#include "engine/PopupMenuQuickSearch.h"
#include "engine/VelmorPluginListComponent.h"
#include "system/AudioComponents.h"
#include "system/HomeFolder.h"

#include <cmath>
#include <optional>

using namespace paneltest;

namespace
{
const char* const lv2AmpUri = "http://plugin.org.uk/swh-plugins/amp";

// A temporary home folder with the VST3 gain plug-in installed in its VST3 folder; set up before
// the application and its main window, taken down after them.
struct TemporaryHome
{
    TemporaryHome()
    {
        pravel::platform::setHomeFolderForTesting (folder.get().getFullPathName().toStdString());
        pravel::platform::resetAudioComponentsForTesting();
        const auto target = installedFixture();
        EXPECT_TRUE (target.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (pravel::test::gainFixtureBundle().copyDirectoryTo (target));
    }

    ~TemporaryHome()
    {
        pravel::platform::resetAudioComponentsForTesting();
        pravel::platform::setHomeFolderForTesting ("");
    }

    juce::File installedFixture() const { return folder.get().getChildFile (".vst3/Pravel Gain Fixture.vst3"); }

    pravel::test::TemporaryFolder folder;
};

class ThirdPartyPlugins : protected TemporaryHome, public PanelSession
{
protected:
    ThirdPartyPlugins() : PanelSession ([] (PluginHostApp& a) { a.createSettingsStore(); }) {}

    void SetUp() override
    {
        panel = makePanel (GraphEditorPanel::applicationPanel);
        panel->setBounds (0, 0, 70, 69);
        in = inputId();
        out = outputId();
        auto left = entry (in, 2), right = entry (in, 3), outLeft = entry (out, 0), outRight = entry (out, 1);
        panel->addInputNode (left);
        panel->addInputNode (right);
        panel->addPluginPanelOutputNode (outLeft);
        panel->addPluginPanelOutputNode (outRight);

        // Running, as under the player: plug-ins added now are prepared as they arrive. (A hosted
        // LV2 plug-in takes a parameter into its ports, and so into its saved state, when it runs.)
        graph().prepareToPlay (48000.0, 256);
    }

    void TearDown() override
    {
        panel.reset();
        if (document != nullptr)
            graph().releaseResources();
    }

    std::optional<juce::PluginDescription> known (const juce::String& format, const juce::String& fileOrIdentifier)
    {
        for (const auto& d : mainWindow().knownPluginList.getTypes())
            if (d.pluginFormatName == format && d.fileOrIdentifier == fileOrIdentifier)
                return d;
        return std::nullopt;
    }

    // What slot 1's menu offers under a name, and what its quick search puts first for a query.
    int menuIdFor (const juce::String& name, const juce::String& query, juce::String& bestQuickSearchMatch)
    {
        auto& slot = *panel->slots[1];
        if (! slot.buildPluginMenu())
            return 0;

        PopupMenuQuickSearch::MenuTree root;
        const auto items = PopupMenuQuickSearch::readPopupMenuItems (root, *slot.menu, {});
        const auto ranked = PopupMenuQuickSearch::rankItems (items, query);
        bestQuickSearchMatch = ranked.empty() ? juce::String() : items[(size_t) ranked[0]].text;

        for (const auto& item : items)
            if (item.text == name)
                return item.itemID;
        return 0;
    }

    // Runs a constant 0.25 (left) and -0.5 (right) through device inputs 2 and 3; what reaches
    // device outputs 0 and 1 at the end of the block.
    std::pair<float, float> runThroughTheStrip()
    {
        juce::AudioBuffer<float> buffer (numGraphOutputs, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 4; ++block)
        {
            buffer.clear();
            for (int i = 0; i < 256; ++i)
            {
                buffer.setSample (2, i, 0.25f);
                buffer.setSample (3, i, -0.5f);
            }
            graph().processBlock (buffer, midi);
        }
        return { buffer.getSample (0, 255), buffer.getSample (1, 255) };
    }

    static juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
    {
        for (auto* p : processor.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    std::unique_ptr<GraphEditorPanel> panel;
    juce::uint32 in = 0, out = 0;
};
} // namespace

TEST_F (ThirdPartyPlugins, StartUpScanListsThePlatformsPluginsAndStoresTheListAtOnce)
{
    juce::StringArray formats;
    for (auto* f : mainWindow().formatManager.getFormats())
        formats.add (f->getName());
    EXPECT_EQ (formats, juce::StringArray ({ "AudioUnit", "VST3", "LV2", "Internal" }));

    const auto vst3 = known ("VST3", installedFixture().getFullPathName());
    ASSERT_TRUE (vst3.has_value()) << "the gain plug-in in the home's VST3 folder was not found";
    EXPECT_EQ (vst3->name, "Pravel Gain Fixture");
    const auto lv2 = known ("LV2", lv2AmpUri);
    ASSERT_TRUE (lv2.has_value()) << "swh-lv2's amplifier was not found";
    EXPECT_EQ (lv2->name, "Simple amplifier");
    EXPECT_TRUE (mainWindow().knownPluginList.getBlacklistedFiles().isEmpty());

    // Stored and saved while the scan ran: a fresh read of the settings file holds the same list.
    auto* settings = app->appProperties->getUserSettings();
    juce::PropertiesFile reread (settings->getFile(), juce::PropertiesFile::Options());
    juce::KnownPluginList stored;
    auto xml = reread.getXmlValue ("pluginList");
    ASSERT_NE (xml, nullptr);
    stored.recreateFromXml (*xml);
    EXPECT_EQ (stored.getNumTypes(), mainWindow().knownPluginList.getNumTypes());
    EXPECT_NE (stored.getTypeForFile (installedFixture().getFullPathName()), nullptr);
    EXPECT_NE (stored.getTypeForFile (lv2AmpUri), nullptr);

    // Each format's folders are kept under its own key; the user's VST3 folder is the test home's.
    EXPECT_TRUE (juce::FileSearchPath (reread.getValue ("lastPluginScanPath_VST3")).isFileInPath (installedFixture(), false));
    EXPECT_TRUE (juce::FileSearchPath (reread.getValue ("lastPluginScanPath_LV2")).isFileInPath (juce::File ("/usr/lib/lv2/amp-swh.lv2"), false));
    EXPECT_FALSE (reread.containsKey ("lastPluginScanPath_AudioUnit"));

    // The next start restores the stored list first: an entry the scan does not visit and a
    // blacklisting come back.
    juce::PluginDescription elsewhere = *vst3;
    elsewhere.fileOrIdentifier = "/nowhere/Gone.vst3";
    elsewhere.name = "Gone";
    auto list = mainWindow().knownPluginList.createXml();
    list->addChildElement (elsewhere.createXml().release());
    list->createNewChildElement ("BLACKLISTED")->setAttribute ("id", "/nowhere/Crashed.vst3");
    panel.reset();
    document.reset();
    app->mainWindow.reset();
    settings->setValue ("pluginList", list.get());
    app->mainWindow = std::make_unique<MainHostWindow>();

    EXPECT_NE (mainWindow().knownPluginList.getTypeForFile ("/nowhere/Gone.vst3"), nullptr);
    EXPECT_TRUE (known ("VST3", installedFixture().getFullPathName()).has_value());
    EXPECT_EQ (mainWindow().knownPluginList.getBlacklistedFiles(), juce::StringArray ({ "/nowhere/Crashed.vst3" }));
}

TEST_F (ThirdPartyPlugins, FoundPluginsRunInAStripsChainAndComeBackFromASessionFile)
{
    struct Case
    {
        const char* format;
        juce::String fileOrIdentifier;
        const char* menuName;
        const char* query;
        const char* parameter;
        const char* parameterText; // the setting, as the plug-in's own text
        float gain;                // what the setting does to the audio
        bool stereo;
    };
    const Case cases[] = {
        { "VST3", installedFixture().getFullPathName(), "Pravel Gain Fixture", "gain fixture", "Gain", "1.5", 1.5f, true },
        { "LV2", lv2AmpUri, "Simple amplifier", "simple amp", "Amps gain (dB)", "-6", std::pow (10.0f, -6.0f / 20.0f), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menuName);
        ASSERT_TRUE (known (c.format, c.fileOrIdentifier).has_value());

        // Offered by the slot's menu and first in its quick search.
        juce::String bestMatch;
        const auto menuId = menuIdFor (c.menuName, c.query, bestMatch);
        ASSERT_NE (menuId, 0);
        EXPECT_EQ (bestMatch, c.menuName);

        // Chosen: the strip's chain runs through it.
        auto& slot = *panel->slots[1];
        const auto before = slot.nodeId;
        slot.pluginMenuItemChosen (menuId);
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return slot.nodeId != before && slot.nodeId != 0; }, 10000));
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        document->closeAnyOpenPluginWindows (true);
        auto* node = nodeFor (slot.nodeId);
        ASSERT_NE (node, nullptr);
        EXPECT_EQ (node->getProcessor()->getName(), c.menuName);

        auto* parameter = parameterNamed (*node->getProcessor(), c.parameter);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->getValueForText (c.parameterText));
        const auto setting = parameter->getValue();

        chainOf (*panel);
        // The chain offers both input channels; a mono plug-in takes only the left one.
        EXPECT_EQ (applyConnections(), c.stereo);
        const auto [left, right] = runThroughTheStrip();
        EXPECT_NEAR (left, 0.25f * c.gain, 1.0e-3f);
        EXPECT_NEAR (right, (c.stereo ? -0.5f : 0.25f) * c.gain, 1.0e-3f); // a mono plug-in feeds both sides

        // Saved, then read into a fresh session: the plug-in comes back with its setting.
        const auto file = folder.get().getChildFile (juce::String (c.format) + ".pravel");
        ASSERT_TRUE (document->saveDocument (file).wasOk());
        PluginGraph restored (mainWindow().formatManager);
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return restored.graph.getNumNodes() == 2; }));
        ASSERT_TRUE (restored.loadDocument (file).wasOk());

        juce::AudioProcessor* again = nullptr;
        for (auto* n : restored.graph.getNodes())
            if (n->getProcessor()->getName() == c.menuName)
                again = n->getProcessor();
        ASSERT_NE (again, nullptr);
        auto* restoredParameter = parameterNamed (*again, c.parameter);
        ASSERT_NE (restoredParameter, nullptr);
        EXPECT_NEAR (restoredParameter->getValue(), setting, 1.0e-4f);

        // And it sounds the same on its own.
        again->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (juce::jmax (again->getTotalNumInputChannels(), again->getTotalNumOutputChannels()), 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 2; ++block)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 256);
            again->processBlock (buffer, midi);
        }
        again->releaseResources();
        EXPECT_NEAR (buffer.getSample (0, 255), 0.25f * c.gain, 1.0e-3f);

        // The slot goes empty for the next case.
        slot.pluginMenuItemChosen (-1);
        pravel::test::runMessageLoopUntil ([&] { return slot.nodeId == 0; });
    }
}

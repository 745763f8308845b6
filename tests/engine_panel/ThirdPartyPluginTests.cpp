// Plug-ins nobody here wrote, as a user meets them: found by the main window's start-up scan,
// offered by a slot's menu and its quick search, run in a strip's chain, and kept by a session file.
#include "PanelTestSupport.h"

#include "TestSupport.h"
#include "engine/PluginStart.h"
#include "engine/PluginTexts.h"
#include "engine/PopupMenuQuickSearch.h"
#include "engine/VelmorPluginListComponent.h"
#include "system/AudioComponents.h"
#include "system/HomeFolder.h"

#include <cmath>
#include <algorithm>
#include <optional>

using namespace paneltest;

namespace
{
const char* const lv2AmpUri = "http://plugin.org.uk/swh-plugins/amp";

// A temporary home folder with the VST3 gain plug-in installed in its VST3 folder and the LV2
// fixtures in its LV2 folder; set up before the application and its main window, taken down after them.
struct TemporaryHome
{
    TemporaryHome()
    {
        pravel::platform::setHomeFolderForTesting (folder.get().getFullPathName().toStdString());
        pravel::platform::resetAudioComponentsForTesting();
        const auto target = installedFixture();
        EXPECT_TRUE (target.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (pravel::test::gainFixtureBundle().copyDirectoryTo (target));
        EXPECT_TRUE (pravel::test::installLv2Fixtures (folder.get()));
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

    // Runs the signal (by sample index) into device input 2, the strip's left input, for the given
    // number of blocks; what reached device output 0.
    std::vector<float> runThroughTheStrip (const std::function<float (int)>& signal, int numBlocks)
    {
        constexpr int blockSize = 256;
        std::vector<float> output;
        juce::AudioBuffer<float> buffer (numGraphOutputs, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < numBlocks; ++block)
        {
            buffer.clear();
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (2, i, signal (block * blockSize + i));
            graph().processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        return output;
    }

    // Runs the signal through the processor alone, prepared and released around it; its first output.
    static std::vector<float> runThrough (juce::AudioProcessor& processor, const std::function<float (int)>& signal, int numBlocks)
    {
        constexpr int blockSize = 256;
        processor.prepareToPlay (48000.0, blockSize);
        std::vector<float> output;
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < numBlocks; ++block)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, signal (block * blockSize + i));
            processor.processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        processor.releaseResources();
        return output;
    }

    // Chooses the plug-in by its menu text in slot 1's menu and waits until the slot holds it.
    Graph::Node* chooseForSlot1 (const juce::String& menuName, const juce::String& query = {})
    {
        juce::String bestMatch;
        const auto menuId = menuIdFor (menuName, query.isNotEmpty() ? query : menuName, bestMatch);
        if (menuId == 0)
            return nullptr;
        if (query.isNotEmpty())
        {
            EXPECT_EQ (bestMatch, menuName);
        }

        auto& slot = *panel->slots[1];
        const auto before = slot.nodeId;
        slot.pluginMenuItemChosen (menuId);
        if (! pravel::test::runMessageLoopUntil ([&] { return slot.nodeId != before && slot.nodeId != 0; }, 10000))
            return nullptr;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        document->closeAnyOpenPluginWindows (true);
        return nodeFor (slot.nodeId);
    }

    // Empties slot 1, its plug-in leaving the graph.
    void emptySlot1()
    {
        auto& slot = *panel->slots[1];
        slot.pluginMenuItemChosen (-1);
        pravel::test::runMessageLoopUntil ([&] { return slot.nodeId == 0; });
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

// A stored LV2 description whose texts the framework read one byte per character (lists stored by
// earlier versions) is described again at the next start, and the start stores the corrected list:
// the start after finds it up to date.
TEST_F (ThirdPartyPlugins, AStartStoresTheDescriptionsItsScanMadeAgain)
{
    const auto name = juce::String (juce::CharPointer_UTF8 ("\xce\xbc-Law Compressor"));
    const juce::String uri ("http://plugin.org.uk/swh-plugins/ulaw");
    const auto oneByteReading = juce::String (juce::CharPointer_UTF8 ("\xc3\x8e\xc2\xbc-Law Compressor"));

    auto list = mainWindow().knownPluginList.createXml();
    for (auto* child : list->getChildIterator())
        if (child->getStringAttribute ("file") == uri)
            child->setAttribute ("name", oneByteReading);
    auto* settings = app->appProperties->getUserSettings();
    settings->setValue ("pluginList", list.get());
    ASSERT_TRUE (settings->saveIfNeeded());

    panel.reset();
    document.reset();
    app->mainWindow.reset();
    app->mainWindow = std::make_unique<MainHostWindow>();

    const auto listed = known ("LV2", uri);
    ASSERT_TRUE (listed.has_value());
    EXPECT_EQ (listed->name, name);

    juce::PropertiesFile reread (settings->getFile(), juce::PropertiesFile::Options());
    juce::KnownPluginList stored;
    auto xml = reread.getXmlValue ("pluginList");
    ASSERT_NE (xml, nullptr);
    stored.recreateFromXml (*xml);
    const auto storedType = stored.getTypeForFile (uri);
    ASSERT_NE (storedType, nullptr);
    EXPECT_EQ (storedType->name, name);
    EXPECT_EQ (storedType->lastInfoUpdateTime, listed->lastInfoUpdateTime);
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

        // Offered by the slot's menu and first in its quick search; chosen, the strip's chain runs
        // through it.
        auto* node = chooseForSlot1 (c.menuName, c.query);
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
        PluginGraph restored (mainWindow().formatManager, app.get());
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
        emptySlot1();
    }
}

namespace
{
constexpr int delaySamples = 480; // 0.01 s at 48 kHz

float tone (int sample, double hz)
{
    return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * sample / 48000.0);
}

float rms (const std::vector<float>& samples, size_t from)
{
    double sum = 0.0;
    for (auto i = from; i < samples.size(); ++i)
        sum += (double) samples[i] * samples[i];
    return (float) std::sqrt (sum / (double) (samples.size() - from));
}

// The lag (0 to 1000 samples) at which the second half of the output matches the input best, and how
// far it is from the input there at most.
std::pair<int, float> matchingDelay (const std::vector<float>& output, const std::function<float (int)>& input)
{
    std::pair<int, float> best { -1, std::numeric_limits<float>::max() };
    for (int lag = 0; lag <= 1000; ++lag)
    {
        float worst = 0.0f;
        for (int i = (int) output.size() / 2; i < (int) output.size(); ++i)
            worst = juce::jmax (worst, std::abs (output[(size_t) i] - (i >= lag ? input (i - lag) : 0.0f)));
        if (worst < best.second)
            best = { lag, worst };
    }
    return best;
}
} // namespace

// Plug-ins whose cleanup frees what only their activate allocated (swh's IIR filters and delay lines)
// crash a host that frees an instance it never activated, which the framework's LV2 host does with
// the first instance of every plug-in; the lifecycle fixture aborts at any break of the LV2 order.
TEST_F (ThirdPartyPlugins, PluginsThatNeedActivationBeforeCleanupInsertRunAndComeBack)
{
    struct Case
    {
        const char* menuName;
        const char* parameter;
        const char* parameterText;
        std::function<float (int)> input;
        std::function<void (const std::vector<float>&)> expectOutput;
    };

    const auto kiloHertz = [] (int i) { return tone (i, 1000.0); };
    const auto passedByTheLowpass = [] (const std::vector<float>& out)
    {
        // Its cutoff starts at its default, about 16 kHz at 48 kHz: the tone passes (within 1 dB).
        EXPECT_NEAR (rms (out, out.size() / 2), 0.5f / std::sqrt (2.0f), 0.04f);
        for (auto v : out)
            ASSERT_TRUE (std::isfinite (v));
    };
    // Noise, so that only the true lag matches.
    std::vector<float> noiseSamples (8 * 256);
    juce::Random random (57);
    for (auto& v : noiseSamples)
        v = random.nextFloat() - 0.5f;
    const auto noise = [&noiseSamples] (int i) { return noiseSamples[(size_t) i]; };
    const auto delayed = [noise] (const std::vector<float>& out)
    {
        // 0.01 s; the interpolating lines read one sample later.
        const auto [lag, error] = matchingDelay (out, noise);
        EXPECT_NEAR (lag, delaySamples, 1);
        EXPECT_LT (error, 1.0e-4f);
    };
    const auto unchanged = [kiloHertz] (const std::vector<float>& out)
    {
        const auto [lag, error] = matchingDelay (out, kiloHertz);
        EXPECT_EQ (lag, 0);
        EXPECT_LT (error, 1.0e-6f);
    };

    const Case cases[] = {
        { "Glame Lowpass Filter", "Stages(2 poles per stage)", "3", kiloHertz, passedByTheLowpass },
        { "Simple delay line, noninterpolating", "Delay Time (s)", "0.01", noise, delayed },
        { "Simple delay line, linear interpolation", "Delay Time (s)", "0.01", noise, delayed },
        { "Simple delay line, cubic spline interpolation", "Delay Time (s)", "0.01", noise, delayed },
        { "Pravel Strict Lifecycle", nullptr, nullptr, kiloHertz, unchanged },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menuName);
        auto* node = chooseForSlot1 (c.menuName);
        ASSERT_NE (node, nullptr) << "not offered or not created";
        EXPECT_EQ (pluginNameOf (*node->getProcessor()), c.menuName);

        float setting = 0.0f;
        if (c.parameter != nullptr)
        {
            auto* parameter = parameterNamed (*node->getProcessor(), c.parameter);
            ASSERT_NE (parameter, nullptr);
            parameter->setValueNotifyingHost (parameter->getValueForText (c.parameterText));
            setting = parameter->getValue();
            EXPECT_EQ (parameter->getText (setting, 100).getFloatValue(), juce::String (c.parameterText).getFloatValue());
        }

        // A tone through the strip's chain, the plug-in taking the left input.
        chainOf (*panel);
        applyConnections();
        c.expectOutput (runThroughTheStrip (c.input, 8));

        // Started without a crash: the crash file no longer lists it.
        EXPECT_TRUE (readCrashedPluginsFile (crashedPluginsFileOfUser (app.get())).isEmpty());

        // Saved and read into a fresh, running session: it comes back with its setting and sounds the same.
        const auto file = folder.get().getChildFile ("lifecycle.pravel");
        ASSERT_TRUE (document->saveDocument (file).wasOk());
        {
            PluginGraph restored (mainWindow().formatManager, app.get());
            ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return restored.graph.getNumNodes() == 2; }));
            restored.graph.prepareToPlay (48000.0, 256);
            ASSERT_TRUE (restored.loadDocument (file).wasOk());
            // A synchronous rebuild, in which the graph prepares the restored node.
            restored.graph.removeIllegalConnections (juce::AudioProcessorGraph::UpdateKind::sync);
            restored.graph.releaseResources();
            EXPECT_TRUE (restored.lastReadWarning.isEmpty()) << restored.lastReadWarning;

            juce::AudioProcessor* again = nullptr;
            for (auto* n : restored.graph.getNodes())
                if (pluginNameOf (*n->getProcessor()) == c.menuName)
                    again = n->getProcessor();
            ASSERT_NE (again, nullptr);
            if (c.parameter != nullptr)
            {
                auto* restoredParameter = parameterNamed (*again, c.parameter);
                ASSERT_NE (restoredParameter, nullptr);
                EXPECT_NEAR (restoredParameter->getValue(), setting, 1.0e-4f);
            }
            c.expectOutput (runThrough (*again, c.input, 8));
            EXPECT_TRUE (readCrashedPluginsFile (crashedPluginsFileOfUser (app.get())).isEmpty());
        }

        // Taken out of the slot again, and the next one goes in.
        emptySlot1();
    }
}

namespace
{
// The texts of the labels inside the component.
juce::StringArray labelsInside (juce::Component& component)
{
    juce::StringArray texts;
    if (auto* label = dynamic_cast<juce::Label*> (&component))
        texts.add (label->getText());
    for (auto* child : component.getChildren())
        texts.addArray (labelsInside (*child));
    return texts;
}

const juce::XmlElement* savedFilterOf (const juce::XmlElement& session, const juce::String& fileOrIdentifier)
{
    for (auto* filter : session.getChildWithTagNameIterator ("FILTER"))
        if (auto* plugin = filter->getChildByName ("PLUGIN"); plugin != nullptr && plugin->getStringAttribute ("file") == fileOrIdentifier)
            return filter;
    return nullptr;
}
} // namespace

// An LV2 control port in Hz gives its bounds and default as multiples of the sample rate: the
// parameter spans and starts in Hz at the rate the plug-in is created at, the plug-in hears Hz, and a
// session keeps the Hz, read at another rate too.
TEST_F (ThirdPartyPlugins, AControlInHzStartsAtItsDefaultInHzAndTheFilterPassesALowTone)
{
    struct Case
    {
        double createdAt;
        double laterAt; // the rate the graph runs at afterwards, and a session is read at
    };
    const Case cases[] = { { 48000.0, 48000.0 }, { 44100.0, 44100.0 }, { 48000.0, 44100.0 } };

    // The lowpass's cutoff: at least 0.0001, at most 0.45 and by default 0.337525 of the rate.
    const auto cutoffText = [] (juce::AudioProcessorParameter& cutoff, float normalised)
    { return cutoff.getText (normalised, 100).getFloatValue(); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.createdAt) + " then " + juce::String (c.laterAt));
        graph().prepareToPlay (c.createdAt, 256);
        auto* node = chooseForSlot1 ("Glame Lowpass Filter");
        ASSERT_NE (node, nullptr);
        auto* cutoff = parameterNamed (*node->getProcessor(), "Cutoff Frequency");
        ASSERT_NE (cutoff, nullptr);

        const auto defaultHz = (float) (0.337525 * c.createdAt);
        EXPECT_NEAR (cutoffText (*cutoff, cutoff->getValue()), defaultHz, 0.5f);
        EXPECT_NEAR (cutoffText (*cutoff, cutoff->getDefaultValue()), defaultHz, 0.5f);
        EXPECT_NEAR (cutoffText (*cutoff, 0.0f), (float) (0.0001 * c.createdAt), 0.01f);
        EXPECT_NEAR (cutoffText (*cutoff, 1.0f), (float) (0.45 * c.createdAt), 0.5f);

        // Its generic editor shows the Hz.
        auto& slot = *panel->slots[1];
        slot.showPluginWindow (PluginWindow::Type::normal);
        ASSERT_EQ (document->pluginWindows.size(), 1);
        auto* editor = dynamic_cast<juce::GenericAudioProcessorEditor*> (document->pluginWindows[0]->getContentComponent());
        ASSERT_NE (editor, nullptr);
        const auto texts = labelsInside (*editor);
        EXPECT_TRUE (std::any_of (texts.begin(), texts.end(), [&] (const juce::String& t)
                                  { return t.containsAnyOf ("0123456789") && std::abs (t.getFloatValue() - defaultHz) < 0.5f; }))
            << texts.joinIntoString (" | ");
        document->closeAnyOpenPluginWindows (true);

        // A 200 Hz tone through the strip at the rate it now runs at passes (within 1 dB).
        if (c.laterAt != c.createdAt)
            graph().prepareToPlay (c.laterAt, 256);
        const auto low = [rate = c.laterAt] (int i)
        { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 200.0 * i / rate); };
        chainOf (*panel);
        applyConnections();
        const auto out = runThroughTheStrip (low, 40);
        EXPECT_NEAR (rms (out, out.size() / 2), 0.5f / std::sqrt (2.0f), 0.04f);
        EXPECT_NEAR (cutoffText (*cutoff, cutoff->getValue()), defaultHz, 0.5f);

        // Saved, and read into a session running at the later rate: the cutoff keeps its Hz.
        const auto file = folder.get().getChildFile ("cutoff.pravel");
        ASSERT_TRUE (document->saveDocument (file).wasOk());
        {
            PluginGraph restored (mainWindow().formatManager, app.get());
            ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return restored.graph.getNumNodes() == 2; }));
            restored.graph.prepareToPlay (c.laterAt, 256);
            ASSERT_TRUE (restored.loadDocument (file).wasOk());
            restored.graph.removeIllegalConnections (juce::AudioProcessorGraph::UpdateKind::sync);
            restored.graph.releaseResources();

            juce::AudioProcessor* again = nullptr;
            for (auto* n : restored.graph.getNodes())
                if (pluginNameOf (*n->getProcessor()) == "Glame Lowpass Filter")
                    again = n->getProcessor();
            ASSERT_NE (again, nullptr);
            auto* restoredCutoff = parameterNamed (*again, "Cutoff Frequency");
            ASSERT_NE (restoredCutoff, nullptr);
            EXPECT_NEAR (cutoffText (*restoredCutoff, restoredCutoff->getValue()), defaultHz, 0.5f);
            EXPECT_NEAR (cutoffText (*restoredCutoff, 1.0f), (float) (0.45 * c.laterAt), 0.5f);
        }

        emptySlot1();
        graph().prepareToPlay (48000.0, 256);
    }
}

// Most LV2 plug-ins bring no editor of their own: their Normal window shows the framework's generic
// editor, their parameters as controls, not an empty window; the session records it as a Normal window.
TEST_F (ThirdPartyPlugins, APluginWithoutAnEditorShowsItsParametersInItsNormalWindow)
{
    auto* node = chooseForSlot1 ("Simple amplifier");
    ASSERT_NE (node, nullptr);
    EXPECT_FALSE (node->getProcessor()->hasEditor());

    auto& slot = *panel->slots[1];
    slot.showPluginWindow (PluginWindow::Type::normal);
    ASSERT_EQ (document->pluginWindows.size(), 1);
    auto* window = document->pluginWindows[0];
    EXPECT_EQ (window->type, PluginWindow::Type::normal);
    auto* editor = dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (labelsInside (*editor).contains ("Amps gain (dB)")) << labelsInside (*editor).joinIntoString (" | ");
    EXPECT_GT (editor->getWidth(), 128);
    EXPECT_GT (editor->getHeight(), 0);

    const auto saved = document->createXml();
    const auto* filter = savedFilterOf (*saved, lv2AmpUri);
    ASSERT_NE (filter, nullptr);
    EXPECT_EQ (filter->getStringAttribute ("uiopen_Normal"), "1");
    EXPECT_FALSE (filter->hasAttribute ("uiopen_Generic"));

    // Its window goes with it.
    emptySlot1();
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return document->pluginWindows.isEmpty(); }));
}

// The framework reads an LV2 plug-in's name one byte per character; it reads as written everywhere.
TEST_F (ThirdPartyPlugins, AUtf8NameReadsAsWrittenInTheListTheSlotMenuTheSlotAndTheSessionFile)
{
    const auto name = juce::String (juce::CharPointer_UTF8 ("\xce\xbc-Law Compressor"));
    const juce::String uri ("http://plugin.org.uk/swh-plugins/ulaw");

    const auto listed = known ("LV2", uri);
    ASSERT_TRUE (listed.has_value());
    EXPECT_EQ (listed->name, name);

    // Offered under its name, found by the quick search, and shown so in the filled slot.
    auto* node = chooseForSlot1 (name, "law compressor");
    ASSERT_NE (node, nullptr);
    auto& slot = *panel->slots[1];
    EXPECT_EQ (slot.pluginName, name);
    EXPECT_EQ (slot.selectButton->getTooltip(), name);
    ASSERT_TRUE (slot.buildPluginMenu());
    {
        juce::PopupMenu::MenuItemIterator items (*slot.menu);
        ASSERT_TRUE (items.next());
        EXPECT_EQ (items.getItem().text, name); // the heading that names the slot's plug-in
    }

    slot.showPluginWindow (PluginWindow::Type::normal);
    ASSERT_EQ (document->pluginWindows.size(), 1);
    EXPECT_TRUE (document->pluginWindows[0]->getName().endsWith (name));

    const auto saved = document->createXml();
    const auto* filter = savedFilterOf (*saved, uri);
    ASSERT_NE (filter, nullptr);
    EXPECT_EQ (filter->getChildByName ("PLUGIN")->getStringAttribute ("name"), name);

    emptySlot1();
}

namespace
{
// A window on the display around the panel: what each of its paints found.
class PaintRecordingWindow final : public juce::Component
{
public:
    struct Paint
    {
        bool slotFilled;
        bool pluginWindowOpen;
        double atMs;
    };

    PaintRecordingWindow (juce::Component& content, std::function<Paint()> observe) : look (std::move (observe))
    {
        setBounds (content.getBounds().withPosition (40, 40));
        addAndMakeVisible (content);
        addToDesktop (0);
        setVisible (true);
    }

    ~PaintRecordingWindow() override { removeAllChildren(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::grey);
        paints.push_back (look());
    }

    std::function<Paint()> look;
    std::vector<Paint> paints;
};
} // namespace

// Creating a plug-in and opening its window hold the message thread; the main window is not left
// showing what it showed before the choice meanwhile: it is painted before the creation starts, and
// the filled slot is painted before the plug-in's window opens.
TEST_F (ThirdPartyPlugins, TheWindowIsPaintedAsTheChosenPluginArrivesBeforeItsWindowOpens)
{
    juce::String bestMatch;
    const auto menuId = menuIdFor ("Simple amplifier", "simple amp", bestMatch);
    ASSERT_NE (menuId, 0);
    auto& slot = *panel->slots[1];
    const auto chosenAtMs = juce::Time::getMillisecondCounterHiRes();

    PaintRecordingWindow window (*panel, [&]
    {
        return PaintRecordingWindow::Paint { slot.nodeId != 0, ! document->pluginWindows.isEmpty(),
                                             juce::Time::getMillisecondCounterHiRes() - chosenAtMs };
    });
    ASSERT_NE (window.getPeer(), nullptr);
    window.getPeer()->performAnyPendingRepaintsNow();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! window.paints.empty(); }));
    window.paints.clear();

    slot.pluginMenuItemChosen (menuId);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return slot.nodeId != 0 && ! document->pluginWindows.isEmpty(); }, 10000));

    const auto& paints = window.paints;
    ASSERT_FALSE (paints.empty()) << "not painted at all";
    EXPECT_FALSE (paints.front().slotFilled) << "not painted before the creation";
    const auto filled = std::find_if (paints.begin(), paints.end(), [] (const auto& p) { return p.slotFilled; });
    ASSERT_NE (filled, paints.end()) << "the filled slot was not painted";
    EXPECT_FALSE (filled->pluginWindowOpen) << "the filled slot was painted only after the plug-in's window opened";
    // A ceiling far above a creation's time here, which a stall of seconds exceeds.
    EXPECT_LT (filled->atMs, 1000.0);

    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    document->closeAnyOpenPluginWindows (true);
    emptySlot1();
}

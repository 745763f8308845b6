// The strip's session element: the writer's attributes in order, the reader's defaults, the meter
// kinds and meter window of a monitor strip, and a writer-to-reader round trip under the session
// document's load tables.
#include "TestStrip.h"

#include "TestSupport.h"
#include "engine/PluginWindow.h"
#include "engine/SessionFile.h"
#include "loudness/LUFSProcessor.h"
#include "sampler/SamplerAudioProcessor.h"

using namespace trackstest;
using LufsApplication::LUFSProcessor;
using paneltest::gainFixtureDescription;
using paneltest::internalDescription;

namespace
{
using Attributes = std::vector<std::pair<juce::String, juce::String>>;

// The pairs keep the element's own attribute order, so comparisons check order and repeats, which
// a map would hide.
Attributes attributesOf (const juce::XmlElement& e)
{
    Attributes result;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        result.emplace_back (e.getAttributeName (i), e.getAttributeValue (i));
    return result;
}

// Node ids become signed decimal text, the form the expected lists compare with the written plugin
// uid attributes.
juce::String text (juce::uint32 id)
{
    return juce::String ((int) id);
}

// The processor's switches each time its listeners are told, as (loudness, peak).
struct SwitchRecorder : LufsApplication::LufsMeterEnablementsListener
{
    // The recorder adds itself to the processor's listeners and removes itself on destruction, so
    // it must not outlive the processor.
    explicit SwitchRecorder (LUFSProcessor& p) : lufs (p) { lufs.listeners.add (this); }
    ~SwitchRecorder() override { lufs.listeners.remove (this); }
    // Records the processor's two switches on every enablement notice; the other callbacks do
    // nothing.
    void lufsMeterEnablementsChanged() override { seen.emplace_back (lufs.lufsMeterIsOn.load(), lufs.peakMeterIsOn.load()); }
    void lufsPlatformChanged() override {}
    void resetPeakMeterTriggered() override {}
    int getRequiredMeterMode() override { return 0; }
    void resetProcessor() override {}
    LUFSProcessor& lufs;
    std::vector<std::pair<bool, bool>> seen;
};

class TrackSession : public StripSession
{
protected:
    // A monitor strip with index 1, the id text "Mon B" and its meter processor set, so the meter
    // lookups work.
    std::unique_ptr<TestStrip> makeMonitor()
    {
        auto strip = makeStrip (eTrackTypeMonitor, 1);
        strip->trackIdText = "Mon B";
        strip->setLufsProcessor();
        return strip;
    }

    // Every member the element covers away from its default.
    static void moveAwayFromDefaults (Track& strip)
    {
        // Each value differs from what the reader gives an empty element; for example, the five
        // buttons go off where the reader turns them on, and record arm goes on.
        strip.outputVolume.setValue (-20.0, juce::dontSendNotification);
        strip.trackPan.setValue (-0.5, juce::dontSendNotification);
        strip.stream1Volume.setValue (-30.0, juce::dontSendNotification);
        strip.stream2Volume.setValue (-40.0, juce::dontSendNotification);
        for (auto* button : { &strip.globalMute, &strip.muteMonitorA, &strip.muteMonitorB, &strip.muteMonitorC, &strip.streamVolumesLink })
            button->setToggleState (false, juce::dontSendNotification);
        strip.recordArm.setToggleState (true, juce::dontSendNotification);
        strip.trackIsVisible = true;
        strip.trackX = 500;
        strip.trackNameLabel.setText ("Old", juce::dontSendNotification);
        strip.trackColour = juce::Colour (0xff336699);
        strip.viewState = 1;
        strip.viewStateButton.setToggleState (true, juce::dontSendNotification);
    }
};
} // namespace

TEST_F (TrackSession, WriterGivesTheBaseAttributesThenTheOccupiedSlotsWithGrowingNames)
{
    auto strip = makeStrip (eTrackTypeApplication, 2);
    // The gain fixture goes into slot 2 and the reverb into slot 4; slot 5 already holds the
    // strip's own gain processor.
    const auto gain = load (*strip->pluginPanel, 2, gainFixtureDescription());
    const auto reverb = load (*strip->pluginPanel, 4, internalDescription ("Reverb"));
    ASSERT_NE (gain, 0u);
    ASSERT_NE (reverb, 0u);
    // Judging by the expected list, this bypass makes the first written plugin entry carry 1.
    strip->pluginPanel->setPluginComponentBypassState (1, true);
    const auto kestle = strip->pluginPanel->slots[5]->nodeId;

    strip->trackNameLabel.setText ("Guitar", juce::dontSendNotification);
    strip->outputVolume.setValue (-12.5, juce::dontSendNotification);
    strip->trackPan.setValue (0.25, juce::dontSendNotification);
    strip->stream1Volume.setValue (-6.0, juce::dontSendNotification);
    strip->stream2Volume.setValue (-9.0, juce::dontSendNotification);
    strip->recordArm.setToggleState (true, juce::dontSendNotification);
    strip->trackX = 238;
    strip->muteMonitorA.setToggleState (false, juce::dontSendNotification);
    strip->muteMonitorB.setToggleState (true, juce::dontSendNotification);
    strip->trackColour = juce::Colour (0xff00ff00);
    strip->viewState = 1;

    // Each occupied slot writes a uid and a bypass attribute whose suffix is the digits from 0 up
    // to one below the slot: slot 2 gives 01, slot 4 gives 0123, and slot 5 gives 01234.
    juce::XmlElement e ("APPLICATION");
    strip->getTrackChunk (&e);

    // 0xff00ff00 read as a signed 32-bit value is 4278255360 - 4294967296 = -16711936; the volumes
    // are written with one decimal, as -6.0 and -9.0.
    const Attributes expected = {
        { "index", "2" }, { "trackName", "Guitar" }, { "volume", "-12.5" }, { "pan", "0.25" }, { "stream1Volume", "-6.0" },
        { "stream2Volume", "-9.0" }, { "stemFormat", "-1" }, { "recordArm", "1" }, { "isVisible", "1" }, { "positionX", "238" },
        { "mute", "1" }, { "monitor1Mute", "0" }, { "monitor2Mute", "1" }, { "monitor3Mute", "0" }, { "link", "1" },
        { "color", "-16711936" }, { "view", "1" }, { "direct", "0" },
        { "pluginUid01", text (gain) }, { "pluginBypass01", "1" }, { "pluginUid0123", text (reverb) }, { "pluginBypass0123", "0" },
        { "pluginUid01234", text (kestle) }, { "pluginBypass01234", "0" },
    };
    // The compare takes in order, so an attribute moved elsewhere fails as well.
    EXPECT_EQ (attributesOf (e), expected);
}

TEST_F (TrackSession, AMonitorStripWritesItsMeterAndItsOpenedWindowAfterDirect)
{
    auto strip = makeMonitor();
    auto* lufs = strip->getLufsInternalPlugProcessor();
    ASSERT_NE (lufs, nullptr);
    // Each meter setting is moved away from the reader's defaults, so the written values show it.
    strip->meterDropDown.setSelectedId (10, juce::dontSendNotification);
    lufs->setPlatform (LUFSProcessor::netflix);
    lufs->lufsMeterIsOn = true;
    lufs->peakMeterIsOn = false;
    // The meter and the gain processor sit in the slots the panel names as lufsSlot and
    // kestleSlot.
    const auto meter = strip->pluginPanel->slots[(size_t) strip->pluginPanel->lufsSlot]->nodeId;
    const auto kestle = strip->pluginPanel->slots[(size_t) strip->pluginPanel->kestleSlot]->nodeId;

    // No window yet: no window attributes.
    juce::XmlElement before ("MONITOR");
    strip->getTrackChunk (&before);
    // With no window properties on the node, the writer adds no window attributes.
    EXPECT_FALSE (before.hasAttribute ("uiopen_Normal"));
    EXPECT_FALSE (before.hasAttribute ("uiLastX_Normal"));

    // No width is set, so the writer puts out an empty uiWidth_Normal.
    auto& properties = strip->getLufsNode()->properties;
    properties.set ("uiopen_Normal", true);
    properties.set ("uiLastX_Normal", 120);
    properties.set ("uiLastY_Normal", 80);
    properties.set ("uiHeight_Normal", 368);

    juce::XmlElement e ("MONITOR");
    strip->getTrackChunk (&e);
    auto written = attributesOf (e);
    // 18 base attributes, from index to direct, plus 4 meter, 5 window and 4 plugin attributes
    // make 31; dropping the first 17 leaves the list starting at direct.
    ASSERT_EQ (written.size(), 18u + 4u + 5u + 4u);
    written.erase (written.begin(), written.begin() + 17);

    const Attributes expected = {
        { "direct", "0" }, { "lufsSingleText", "10" }, { "lufsPlatform", "7" }, { "lufsMeterIsOn", "1" }, { "peakMeterIsOn", "0" },
        { "uiLastX_Normal", "120" }, { "uiLastY_Normal", "80" }, { "uiWidth_Normal", "" }, { "uiHeight_Normal", "368" },
        { "uiopen_Normal", "1" },
        // Monitor panels hold their gain processor in slot 4 and the meter in slot 5.
        { "pluginUid0123", text (kestle) }, { "pluginBypass0123", "0" }, { "pluginUid01234", text (meter) }, { "pluginBypass01234", "0" },
    };
    EXPECT_EQ (written, expected);
}

TEST_F (TrackSession, AnEmptyElementGivesEveryDefault)
{
    auto application = makeStrip (eTrackTypeApplication, 0);
    auto monitor = makeMonitor();
    auto* lufs = monitor->getLufsInternalPlugProcessor();
    // The processor starts away from the reader's defaults, so the empty read has to change it.
    lufs->setPlatform (LUFSProcessor::ebuR128);
    lufs->lufsMeterIsOn = true;
    lufs->peakMeterIsOn = false;

    for (Track* strip : std::initializer_list<Track*> { application.get(), monitor.get() })
    {
        SCOPED_TRACE (strip->getName());
        moveAwayFromDefaults (*strip);
        juce::XmlElement empty ("ELEMENT");
        // Every attribute is missing from the element, so each value the reader sets is its
        // default.
        strip->setTrackChunk (&empty);

        EXPECT_EQ (strip->outputVolume.getValue(), 0.0);
        EXPECT_EQ (strip->trackPan.getValue(), 0.0);
        EXPECT_EQ (strip->stream1Volume.getValue(), 0.0);
        EXPECT_EQ (strip->stream2Volume.getValue(), 0.0);
        for (auto* button : { &strip->globalMute, &strip->muteMonitorA, &strip->muteMonitorB, &strip->muteMonitorC, &strip->streamVolumesLink })
            EXPECT_TRUE (button->getToggleState()) << button->getComponentID();
        EXPECT_FALSE (strip->recordArm.getToggleState());
        EXPECT_FALSE (strip->trackIsVisible);
        EXPECT_FALSE (strip->isVisible());
        EXPECT_EQ (strip->trackX, 0);
        EXPECT_EQ (strip->trackNameLabel.getText(), "");
        EXPECT_EQ (strip->trackColour, juce::Colour (0xff000000));
        EXPECT_EQ (strip->viewState, 0);
        EXPECT_FALSE (strip->viewStateButton.getToggleState());
        EXPECT_FALSE (strip->directOutButton.getToggleState());
    }

    // The reader's defaults for a monitor strip: dropdown 8, peak on, loudness off, and spotify;
    // no window property is written and no window opens.
    EXPECT_EQ (monitor->meterDropDown.getSelectedId(), 8);
    EXPECT_FALSE (lufs->lufsMeterIsOn.load());
    EXPECT_TRUE (lufs->peakMeterIsOn.load());
    EXPECT_EQ (monitor->getLufsPlatform(), (int) LUFSProcessor::spotify);
    EXPECT_FALSE (monitor->getLufsNode()->properties.contains ("uiopen_Normal"));
    EXPECT_EQ (document->pluginWindows.size(), 0);
}

TEST_F (TrackSession, MeterKindsSetTheSwitchesBeforeTheirOwnAttributesDecide)
{
    struct Case
    {
        const char* kind; // null: absent
        const char* lufsOn;
        const char* peakOn;
        std::vector<std::pair<bool, bool>> seen; // (loudness, peak) at each notice
        int shownId;                             // 0: not checked
        bool windowOpens;
    };
    // The kind's switches are applied first and each switch attribute then decides on its own:
    // kind 8 with 1 and 0 stays at (true, false); kind 16 is shown as 20; the text "true" leaves
    // loudness off; kind 1000 opens a window.
    const Case cases[] = {
        { nullptr, nullptr, nullptr, { { true, false }, { false, false }, { false, true } }, 8, false },
        { "8", "1", "0", { { true, false }, { true, false }, { true, false } }, 8, false },
        { "13", nullptr, nullptr, { { true, false }, { false, false }, { false, true } }, 13, false },
        { "10", "true", "0", { { true, false }, { false, false }, { false, false } }, 10, false },
        { "16", "1", "1", { { false, false }, { false, false }, { true, false }, { true, true } }, 20, false },
        { "16", nullptr, "0", { { false, false }, { false, false }, { false, false }, { false, false } }, 20, false },
        { "20", "0", nullptr, { { false, true }, { false, true }, { false, true } }, 20, false },
        { "14", nullptr, nullptr, { { false, false }, { false, true } }, 14, false },
        { "1000", nullptr, nullptr, { { false, false }, { false, true } }, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind != nullptr ? c.kind : "absent");
        auto strip = makeMonitor();
        auto* lufs = strip->getLufsInternalPlugProcessor();
        // Both switches start off, so each recorded pair shows what the read changed.
        lufs->lufsMeterIsOn = false;
        lufs->peakMeterIsOn = false;
        // The recorder is declared after the strip, so it detaches before the strip and its
        // processor are destroyed.
        SwitchRecorder recorder (*lufs);

        juce::XmlElement e ("MONITOR");
        if (c.kind != nullptr) e.setAttribute ("lufsSingleText", c.kind);
        if (c.lufsOn != nullptr) e.setAttribute ("lufsMeterIsOn", c.lufsOn);
        if (c.peakOn != nullptr) e.setAttribute ("peakMeterIsOn", c.peakOn);
        strip->setTrackChunk (&e);

        EXPECT_EQ (recorder.seen, c.seen);
        if (c.shownId != 0)
        {
            EXPECT_EQ (strip->meterDropDown.getSelectedId(), c.shownId);
        }
        EXPECT_EQ (document->pluginWindows.size(), c.windowOpens ? 1 : 0);
        // The windows are cleared so the next case counts from zero.
        document->pluginWindows.clear();
    }
}

TEST_F (TrackSession, TheMeterWindowReopensWhereItWasAndDamagedValuesStayOnTheScreen)
{
    // The expected values of damaged windows are worked out from this area.
    const auto screen = SessionFile::getScreenArea();
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> attributes;
        bool opens;
        int x, y, width, height; // the node's properties afterwards (unchecked when there is no window attribute)
        int platform;
    };
    // Damaged values are clamped into the screen: x -99999999 becomes screen.getX(), y 1e12
    // becomes bottom - 1, the largest width becomes the screen width, and height -5 becomes 0;
    // text that is not a number reads as 0 before clamping, and platforms 18, 0 and -3 all give 2.
    const Case cases[] = {
        { "open, as saved", { { "uiLastX_Normal", "120" }, { "uiLastY_Normal", "90" }, { "uiWidth_Normal", "340" },
                              { "uiHeight_Normal", "368" }, { "uiopen_Normal", "1" }, { "lufsPlatform", "4" } },
          true, 120, 90, 340, 368, 4 },
        { "closed, far off the screen and huge", { { "uiLastX_Normal", "-99999999" }, { "uiLastY_Normal", "1e12" }, { "uiWidth_Normal", "2147483647" },
                                                   { "uiHeight_Normal", "-5" }, { "uiopen_Normal", "0" }, { "lufsPlatform", "18" } },
          false, screen.getX(), screen.getBottom() - 1, screen.getWidth(), 0, 2 },
        { "closed, not numbers", { { "uiLastX_Normal", "abc" }, { "uiWidth_Normal", "nan" }, { "uiopen_Normal", "0" }, { "lufsPlatform", "0" } },
          false, juce::jlimit (screen.getX(), screen.getRight() - 1, 0), juce::jlimit (screen.getY(), screen.getBottom() - 1, 0), 0, 0, 2 },
        { "no window attributes", { { "lufsPlatform", "-3" } }, false, -1, -1, -1, -1, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto strip = makeMonitor();
        auto* lufs = strip->getLufsInternalPlugProcessor();
        // Every case starts from the same platform, so the platform check shows what the read
        // chose.
        lufs->setPlatform (LUFSProcessor::youTube);
        // A target the views do not show yet: a closed window refreshes them from the processor.
        LUFSProcessor::assignParameter (*lufs->maxIntegratedParameter, -20.0f);

        juce::XmlElement e ("MONITOR");
        for (const auto& [name, value] : c.attributes)
            e.setAttribute (name, value);
        strip->setTrackChunk (&e);

        EXPECT_EQ (strip->getLufsPlatform(), c.platform);
        EXPECT_EQ (document->pluginWindows.size(), c.opens ? 1 : 0);
        const auto& properties = strip->getLufsNode()->properties;
        // An x of -1 marks the case with no window attribute, where nothing is written to the
        // node.
        if (c.x == -1)
        {
            EXPECT_FALSE (properties.contains ("uiopen_Normal"));
            continue;
        }
        EXPECT_EQ ((int) properties["uiLastX_Normal"], c.x);
        EXPECT_EQ ((int) properties["uiLastY_Normal"], c.y);
        // An opened window stands at the saved point and the meter has an editor; its size is not
        // checked here.
        if (c.opens)
        {
            auto* window = document->pluginWindows[0];
            EXPECT_EQ (window->getPosition(), juce::Point<int> (c.x, c.y));
            EXPECT_NE (strip->lufsMeterL->editor, nullptr);
            document->pluginWindows.clear();
            continue;
        }
        // A closed window keeps the clamped size, and both meter views took the processor's -20
        // target.
        EXPECT_EQ ((int) properties["uiWidth_Normal"], c.width);
        EXPECT_EQ ((int) properties["uiHeight_Normal"], c.height);
        EXPECT_FLOAT_EQ (strip->lufsMeterTextComponent->maxIntegrated, -20.0f);
        EXPECT_FLOAT_EQ (strip->lufsMeterTickMarksComponent->maxIntegrated, -20.0f);
    }
}

TEST_F (TrackSession, WriterToReaderUnderTheLoadTablesRestoresSlotsAndClaimsRenumberedNodes)
{
    auto source = makeStrip (eTrackTypeApplication, 0);
    const auto gain = load (*source->pluginPanel, 1, gainFixtureDescription());
    const auto reverb = load (*source->pluginPanel, 3, internalDescription ("Reverb"));
    // Bypass index 0 shows up later as the bypass of slot 1.
    source->pluginPanel->setPluginComponentBypassState (0, true);
    moveAwayFromDefaults (*source);
    source->outputVolume.setValue (-12.3, juce::dontSendNotification);
    juce::XmlElement written ("APPLICATION");
    // The written element names the gain, the reverb and the source's own gain processor by their
    // original ids.
    source->getTrackChunk (&written);

    // As a file read leaves them: the gain plug-in came back under a new id, the reverb under its own.
    auto holder = makeStrip (eTrackTypeApplication, 5);
    // The new id exists only in the holder strip; nodeIdMap sends the stored gain id to it, while
    // the reverb has no entry and keeps its own id.
    const auto restoredGain = load (*holder->pluginPanel, 1, gainFixtureDescription());
    document->nodeIdMap = { { (juce::uint32) gain, (juce::uint32) restoredGain } };
    document->restoredNodesInUse = { { (juce::uint32) gain, false }, { (juce::uint32) reverb, false } };

    auto target = makeStrip (eTrackTypeApplication, 1);
    // The target's own gain processor and a noise gate in slot 2 are in place before the read; the
    // element does not name slot 2.
    const auto ownKestle = target->pluginPanel->slots[5]->nodeId;
    const auto stray = load (*target->pluginPanel, 2, internalDescription ("NoiseGate"));
    target->setTrackChunk (&written);

    auto& slots = target->pluginPanel->slots;
    EXPECT_EQ (slots[1]->nodeId, restoredGain);
    EXPECT_TRUE (slots[1]->getBypassState());
    EXPECT_EQ (slots[2]->nodeId, 0u); // cleared, the node left in the graph
    EXPECT_NE (nodeFor (stray), nullptr);
    EXPECT_EQ (slots[3]->nodeId, reverb);
    EXPECT_EQ (slots[5]->nodeId, ownKestle); // the stored id names the source's gain processor
    // The stored id and the id it maps to are both marked in use.
    EXPECT_TRUE (document->restoredNodesInUse[gain]);
    EXPECT_TRUE (document->restoredNodesInUse[restoredGain]);
    EXPECT_TRUE (document->restoredNodesInUse[reverb]);

    // Everything else comes back as written; the fader as the single-precision value.
    EXPECT_EQ (target->outputVolume.getValue(), (double) -12.3f);
    juce::XmlElement again ("APPLICATION");
    target->getTrackChunk (&again);
    for (const auto& name : { "trackName", "pan", "stream1Volume", "stream2Volume", "recordArm", "isVisible", "positionX",
                              "mute", "monitor1Mute", "monitor2Mute", "monitor3Mute", "link", "color", "view", "direct" })
        EXPECT_EQ (again.getStringAttribute (name), written.getStringAttribute (name)) << name;
    // The check is done in float, because the written text of the double converted from -12.3f is
    // not "-12.3".
    EXPECT_EQ ((float) again.getDoubleAttribute ("volume"), -12.3f);
    EXPECT_NE (again.getStringAttribute ("volume"), "-12.3");
}

TEST_F (TrackSession, TheSoundboardElementClaimsAndKeepsTheExistingSoundboardNode)
{
    auto sampler = makeStrip (eTrackTypeSampler, 0);
    // Creation finishes on the message loop, so the test waits until the slot has a node id.
    sampler->pluginPanel->createInternalSamplerPlugin();
    const auto slot = sampler->pluginPanel->samplerSlot;
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return sampler->pluginPanel->slots[(size_t) slot]->nodeId != 0; }));
    const auto soundboard = sampler->pluginPanel->slots[(size_t) slot]->nodeId;

    // 4321 is an arbitrary stored id that the tables map to the existing soundboard.
    const juce::uint32 storedId = 4321;
    document->nodeIdMap = { { storedId, soundboard } };
    document->restoredNodesInUse = { { storedId, false } };

    // With or without a uid attribute, the slot keeps the same node and the node stays in the
    // graph.
    for (const bool named : { true, false })
    {
        SCOPED_TRACE (named);
        juce::XmlElement e ("SAMPLER");
        if (named)
            e.setAttribute ("pluginUid0", (int) storedId);
        sampler->setTrackChunk (&e);

        EXPECT_EQ (sampler->pluginPanel->slots[(size_t) slot]->nodeId, soundboard);
        EXPECT_NE (nodeFor (soundboard), nullptr);
    }
    // Only the read that names the id marks it as claimed.
    EXPECT_TRUE (document->restoredNodesInUse[storedId]);
}

// A read gives the soundboard slot the session's soundboard, whatever id it took: the one the element
// names, else the one the session holds, else a new one, made once.
TEST_F (TrackSession, TheSoundboardSlotTakesTheSessionsSoundboard)
{
    auto sampler = makeStrip (eTrackTypeSampler, 0);
    auto& panel = *sampler->pluginPanel;
    auto& slot = *panel.slots[(size_t) panel.samplerSlot];
    // Collects the ids of every graph node whose internal plugin wraps a SamplerAudioProcessor.
    const auto soundboards = [this]
    {
        std::vector<juce::uint32> ids;
        for (auto* node : graph().getNodes())
            if (auto* internal = dynamic_cast<InternalPlugin*> (node->getProcessor());
                internal != nullptr && dynamic_cast<SamplerAudioProcessor*> (internal->getInnerProcessor()) != nullptr)
                ids.push_back (node->nodeID.uid);
        return ids;
    };
    // A read from an element that names the given id, or names no node when the id is 0.
    const auto read = [&sampler] (int named)
    {
        juce::XmlElement e ("SAMPLER");
        if (named != 0)
            e.setAttribute ("pluginUid0", named);
        sampler->setTrackChunk (&e);
    };

    panel.createInternalSamplerPlugin();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&slot] { return slot.nodeId != 0; }));
    const auto made = slot.nodeId;

    // The session's soundboard under another id than the one the strip made.
    juce::String error;
    // A second soundboard is made directly and added under made + 50, so its id differs from the
    // strip's.
    auto instance = document->getPluginFormatManager().createPluginInstance (internalDescription ("SamplerPlugin"), 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    const auto sessions = graph().addNode (std::move (instance), juce::AudioProcessorGraph::NodeID (made + 50))->nodeID.uid;
    read ((int) sessions);
    EXPECT_EQ (slot.nodeId, sessions);
    EXPECT_NE (nodeFor (made), nullptr); // unbound only: the read removes the nodes it replaces
    // The read only unbinds the replaced node, so the test removes it itself.
    graph().removeNode (juce::AudioProcessorGraph::NodeID (made));

    // An element naming a node that is no soundboard, or nothing: the session's soundboard.
    for (const auto named : { (int) panel.slots[(size_t) panel.kestleSlot]->nodeId, 0 })
    {
        SCOPED_TRACE (named);
        read (named);
        EXPECT_EQ (slot.nodeId, sessions);
    }
    // Emptying the plugin slots leaves the soundboard slot bound.
    sampler->emptyPluginSlots();
    EXPECT_EQ (slot.nodeId, sessions);

    // A session without one: a new one, once, even with another creation under way.
    graph().removeNode (juce::AudioProcessorGraph::NodeID (sessions));
    // A creation is started and the read comes before it finishes, so the slot is still 0 right
    // after the read.
    panel.createInternalSamplerPlugin();
    read (0);
    EXPECT_EQ (slot.nodeId, 0u);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&slot] { return slot.nodeId != 0; }));
    // The extra 100 ms gives any second creation time to show up, and the graph must still hold
    // exactly one soundboard.
    pravel::test::runMessageLoopFor (100);
    EXPECT_EQ (soundboards(), std::vector<juce::uint32> { slot.nodeId });
}

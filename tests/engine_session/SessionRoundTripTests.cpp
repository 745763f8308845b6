// Writing a session and reading it back: every kind of node, their state, layout and window
// properties, the strips' elements and the mixer's settings.
#include "SessionTestSupport.h"

#include "engine/SessionFile.h"

using namespace sessiontest;

namespace
{
// Saves sessions and reads them back, checking that user plug-ins, their state, node positions,
// editor window properties, strip elements and mixer settings survive. The main test fills session
// a with nine user plug-ins and moves their parameters. It binds the plug-ins into strip chunks,
// sets mixer values, saves to a file and loads the file into session b. It then compares the text,
// the node names and each processor's state block. stateOf gives an empty block for a missing
// processor, and stripElement builds a strip chunk with one bypassed slot and an extra child.
// Further tests cover bus layouts, files written without a mixer, and which "SESSION" version
// numbers count as newer.
juce::MemoryBlock stateOf (juce::AudioProcessor* processor)
{
    juce::MemoryBlock block;
    if (processor != nullptr)
        processor->getStateInformation (block);
    return block;
}

// Moves every parameter away from its default, differently per processor.
void perturbParameters (juce::AudioProcessor* processor, float value)
{
    // Parameter values are normalised; for the nine plug-ins, 0.1 + 0.07 * i runs from 0.1 to
    // 0.66.
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (value);
}

juce::XmlElement stripElement (const char* tag, std::initializer_list<juce::uint32> ids, const char* volume)
{
    juce::XmlElement e (tag);
    e.setAttribute ("volume", volume);
    e.setAttribute ("isVisible", 1);
    int j = 0;
    for (auto id : ids)
    {
        e.setAttribute (SessionFile::stripSlotAttributeName ("pluginUid", j), (int) id);
        // Only slot 1 is written as bypassed, and the applications[7] checks after the load read
        // exactly that pattern back.
        e.setAttribute (SessionFile::stripSlotAttributeName ("pluginBypass", j), j == 1 ? 1 : 0);
        ++j;
    }
    // An element the reader does not use, to show that a strip's unknown children come back on the
    // next save.
    e.createNewChildElement ("EXTRA")->setAttribute ("keep", "me");
    return e;
}

class SessionRoundTrip : public SessionTest
{
protected:
    // The strips' own nodes, which every running session has and no file carries.
    static void addStripNodes (Session& s)
    {
        s.add (internalDescription ("Kestle Gain PlugIn"));
        s.add (internalDescription ("LUFS Meter PlugIn"));
    }
};
} // namespace

TEST_F (SessionRoundTrip, EveryKindOfNodeAndStripElementSurvivesSaveAndLoad)
{
    // An empty name means the hosted gain fixture was not found, and the hosted case would go
    // untested.
    ASSERT_TRUE (gainDescription.name.isNotEmpty());

    Session a (formatManager, knownPlugins);
    addStripNodes (a);

    const char* internalNames[] = { "NoiseGate", "Reverb", "Sine Wave Synth", "AudioPluginDemo", "MIDI Logger",
                                    "SamplerPlugin", "Voice Tressel" };
    std::vector<juce::uint32> user;
    for (auto* name : internalNames)
    {
        const auto d = internalDescription (name);
        ASSERT_TRUE (d.name.isNotEmpty()) << name;
        // x is 0.1 times the plug-in's index and y is 0.3, so the gate, added first, sits at x
        // 0.0.
        user.push_back (a.add (d, 0.1 * (double) user.size(), 0.3));
        ASSERT_NE (user.back(), 0u) << name;
    }
    user.push_back (a.add (gainDescription, 0.9, 0.1));
    ASSERT_NE (user.back(), 0u);
    user.push_back (a.add (ElasticPlugin::describe()));
    ASSERT_NE (user.back(), 0u);

    for (size_t i = 0; i < user.size(); ++i)
        perturbParameters (a.processor (user[i]), 0.1f + 0.07f * (float) i);
    // Eight bytes, the first three of them non-printing, so Elastic's state must come back as raw
    // binary.
    dynamic_cast<ElasticPlugin*> (a.processor (user.back()))->stateBytes.append ("\0\1\2state", 8);

    auto* gate = a.node (user[0]);
    gate->properties.set ("uiLastX_Normal", 120);
    gate->properties.set ("uiLastY_Normal", 340);
    gate->properties.set ("uiopen_Normal", false);
    // Generic window properties sit beside the Normal ones. No Programs ones are set, and none may
    // appear after the read.
    gate->properties.set ("uiopen_Generic", false);
    gate->properties.set ("uiLastX_Generic", 7);
    gate->properties.set ("uiLastY_Generic", 8);

    auto& mixer = *a.mixer;
    auto e = stripElement ("APPLICATION", { user[0], user[1] }, "0.5");
    mixer.applications[0].setTrackChunk (&e);
    // user[7] is the gain fixture, placed in slot 2 of input strip 2.
    e = stripElement ("MICROPHONEINPUT", { user[3], user[4], user[7] }, "0.25");
    mixer.inputs[2].setTrackChunk (&e);
    e = stripElement ("MONITOR", { user[2] }, "1");
    mixer.monitors[1].setTrackChunk (&e);
    e = stripElement ("SAMPLER", { user[5] }, "0.75");
    mixer.sampler.setTrackChunk (&e);
    // user[6] is Voice Tressel and user[8] is Elastic; slot 1 is bypassed, as in every chunk
    // stripElement builds.
    e = stripElement ("APPLICATION", { user[6], user[8] }, "0.125");
    mixer.applications[7].setTrackChunk (&e);

    mixer.setBufferSize (256);
    mixer.updateSampleRate (48000.0, true);
    mixer.setApplicationScale (125.0f);
    mixer.monitors[1].listenTo = true;

    const auto file = folder.get().getChildFile ("full.pravel");
    ASSERT_TRUE (a.document->saveDocument (file).wasOk());

    // One "FILTER" per user plug-in (the soundboard included), none for the I/O or the strips' nodes.
    auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "FILTERGRAPH2");
    EXPECT_EQ (saved->getChildByName ("SESSION")->getStringAttribute ("Version"), "131847");
    juce::StringArray written;
    for (auto* f : saved->getChildWithTagNameIterator ("FILTER"))
        written.add (f->getChildByName ("PLUGIN")->getStringAttribute ("name"));
    EXPECT_EQ (written.size(), (int) user.size());
    EXPECT_FALSE (written.contains ("Kestle Gain PlugIn"));
    EXPECT_FALSE (written.contains ("LUFS Meter PlugIn"));
    EXPECT_FALSE (written.contains ("Audio Input"));
    EXPECT_TRUE (written.contains ("SamplerPlugin"));
    // With nine user plug-ins, the expected number of children comes to 31.
    EXPECT_EQ (saved->getNumChildElements(), 1 + (int) user.size() + 1 + 4 + 8 + 6 + 1 + 1);

    // Read into another running session with its own strips' nodes.
    Session b (formatManager, knownPlugins);
    addStripNodes (b);
    // These bounds differ from the saved ones, so the later bounds check shows that the file set
    // them.
    b.window.setBounds (0, 0, 10, 10);
    ASSERT_TRUE (b.document->loadDocument (file).wasOk());

    // Equal text covers every node and strip at once; the checks after it single out the parts
    // that matter.
    EXPECT_EQ (b.sessionText(), a.sessionText());
    EXPECT_EQ (b.nodeNames(), a.nodeNames());
    for (auto id : user)
        EXPECT_EQ (stateOf (b.processor (id)), stateOf (a.processor (id))) << a.processor (id)->getName();

    auto* restoredGate = b.node (user[0]);
    EXPECT_DOUBLE_EQ ((double) restoredGate->properties["x"], 0.0);
    EXPECT_DOUBLE_EQ ((double) restoredGate->properties["y"], 0.3);
    EXPECT_EQ ((int) restoredGate->properties["uiLastX_Normal"], 120);
    EXPECT_EQ ((int) restoredGate->properties["uiLastY_Normal"], 340);
    EXPECT_EQ ((int) restoredGate->properties["uiopen_Normal"], 0);
    EXPECT_EQ ((int) restoredGate->properties["uiLastX_Generic"], 7);
    EXPECT_FALSE (restoredGate->properties.contains ("uiopen_Programs"));

    EXPECT_EQ (b.mixer->bufferSize, 256);
    EXPECT_DOUBLE_EQ (b.mixer->deviceSettingsPanel->getMasterClockSampleRate(), 48000.0);
    EXPECT_FLOAT_EQ (b.mixer->applicationScale, 125.0f);
    EXPECT_TRUE (b.mixer->monitors[1].listenTo);
    EXPECT_FALSE (b.mixer->monitors[0].listenTo);
    EXPECT_EQ (b.window.getBounds(), juce::Rectangle<int> (40, 30, 900, 500));
    EXPECT_EQ (b.mixer->inputs[2].pluginUid[2], user[7]);
    EXPECT_TRUE (b.mixer->applications[7].pluginBypass[1]);
    EXPECT_FALSE (b.mixer->applications[7].pluginBypass[0]);
    // The map is empty because the ids line up; see addStripNodes.
    EXPECT_TRUE (b.document->nodeIdMap.empty());

    // The strips' own attributes and children come back as they were.
    auto reread = b.document->createXml();
    auto* sampler = reread->getChildByName ("SAMPLER");
    ASSERT_NE (sampler, nullptr);
    EXPECT_EQ (sampler->getStringAttribute ("volume"), "0.75");
    // The EXTRA child written by stripElement is still there after the load and save.
    EXPECT_EQ (sampler->getChildByName ("EXTRA")->getStringAttribute ("keep"), "me");
}

TEST_F (SessionRoundTrip, BusLayoutsAreWrittenAndRestored)
{
    Session a (formatManager, knownPlugins);
    const auto elastic = a.add (ElasticPlugin::describe());
    auto* processor = a.processor (elastic);
    // Adding one input bus gives two, so the layout can set one of them to disabled.
    ASSERT_TRUE (processor->addBus (true));
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    ASSERT_TRUE (processor->setBusesLayout (layout));
    // A strip slot claims the plug-in, so the read in b keeps it.
    a.mixer->applications[0].pluginUid[0] = elastic;

    const auto xml = a.document->createXml();
    auto* inputs = xml->getChildByName ("FILTER")->getChildByName ("LAYOUT")->getChildByName ("INPUTS");
    ASSERT_EQ (inputs->getNumChildElements(), 2);
    // The second input bus is written with the layout text "disabled".
    EXPECT_EQ (inputs->getChildElement (1)->getStringAttribute ("layout"), "disabled");

    Session b (formatManager, knownPlugins);
    ASSERT_TRUE (b.document->restoreFromXml (*xml).wasOk());
    auto* restored = b.processor (elastic);
    ASSERT_NE (restored, nullptr);
    // The restored processor is found under the saved id and carries the whole layout, the 5.1
    // output included.
    EXPECT_EQ (restored->getBusesLayout(), layout);
}

TEST_F (SessionRoundTrip, WithoutTheMixerAFileHoldsTheSessionAndTheFiltersOnly)
{
    // With false as the third argument the session has no mixer, as the two-child check below
    // shows.
    Session a (formatManager, knownPlugins, false);
    a.add (internalDescription ("Reverb"));
    const auto xml = a.document->createXml();
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "SESSION");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "FILTER");

    // Read without a mixer, a plug-in that no slot claims stays.
    Session b (formatManager, knownPlugins, false);
    ASSERT_TRUE (b.document->restoreFromXml (*xml).wasOk());
    EXPECT_EQ (b.nodeNames(), a.nodeNames());
}

TEST (SessionVersion, OnlyALaterWholeVersionNumberIsNewer)
{
    struct Case
    {
        const char* version; // null: no "SESSION" element
        bool newer;
    };
    // Versions compare as whole integers. Surrounding spaces are accepted, while empty, signed,
    // suffixed or overflowing text counts as not newer.
    const Case cases[] = {
        { "131847", false },               // 2.3.7, this program
        { "131846", false },               // 2.3.6
        { "131848", true },                // 2.3.8
        { "197120", true },                // 3.1.0
        { " 197120 ", true },
        { "", false }, { "abc", false }, { "-197120", false }, { "197120x", false },
        { "99999999999999999999", false }, // no version of anything
        { nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version != nullptr ? c.version : "no SESSION");
        juce::XmlElement root ("FILTERGRAPH2");
        if (c.version != nullptr)
            root.createNewChildElement ("session")->setAttribute ("Version", c.version);
        EXPECT_EQ (SessionFile::isFromNewerVersion (root), c.newer);
    }
}

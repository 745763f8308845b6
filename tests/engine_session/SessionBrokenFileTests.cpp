// Files that are not sound sessions: each is refused with a message and the running session stays
// exactly as it was; a bad setting inside a sound one costs only itself; a bounded fuzz run over mutations of a valid file never crashes the reader.
#include "SessionTestSupport.h"
#include "engine/SessionFile.h"
#include "DamagedStates.h"

#include <functional>
#include <random>
#include <regex>
#include <thread>

using namespace sessiontest;

namespace
{
// The first match of the pattern's group 1 replaced by the text.
std::string replaceFirstGroup (const std::string& text, const std::string& pattern, const std::string& with)
{
    // Returns an empty string when the pattern does not match, which the tests below treat as the
    // base file lacking the target. For example, with text uid="12", pattern uid="(\d+)" and
    // "abc", group 1 starts at 5 with length 2, so the result is uid="abc".
    std::smatch match;
    if (! std::regex_search (text, match, std::regex (pattern)))
        return {};
    return text.substr (0, (size_t) match.position (1)) + with + text.substr ((size_t) (match.position (1) + match.length (1)));
}

// Holds two sessions. One is built only to produce validText and is dropped at the end of the
// constructor. The other, running, is the session each test reads into and takes snapshots of.
class BrokenSessionFiles : public SessionTest
{
protected:
    BrokenSessionFiles()
    {
        // The file: a different session from the running one, with every kind of element.
        Session source (formatManager, knownPlugins);
        // The source session carries one of each element the reader handles (main panel slots,
        // application, sampler and monitor strips, node window properties, buffer size, listen
        // flag), so the damage cases below have something to change.
        auto& sourcePanel = source.addMainPanel();
        std::vector<juce::uint32> ids;
        for (auto* name : { "NoiseGate", "Reverb", "AudioPluginDemo", "MIDI Logger", "SamplerPlugin" })
            ids.push_back (source.add (internalDescription (name)));
        ids.push_back (source.add (gainDescription));
        ids.push_back (source.add (ElasticPlugin::describe()));
        // These window properties on the NoiseGate node are what the window cases later replace
        // with nan, far-off or non-boolean values.
        source.node (ids[0])->properties.set ("uiopen_Normal", false);
        source.node (ids[0])->properties.set ("uiLastX_Normal", 10);
        source.node (ids[0])->properties.set ("uiLastY_Normal", 20);

        juce::XmlElement strip ("APPLICATION");
        // Application strip 2 binds slots 0 to 3 to ids[0] through ids[3].
        for (int j = 0; j < 4; ++j)
            strip.setAttribute (SessionFile::stripSlotAttributeName ("pluginUid", j), (int) ids[(size_t) j]);
        source.mixer->applications[2].setTrackChunk (&strip);
        juce::XmlElement sampler ("SAMPLER");
        sampler.setAttribute ("pluginUid0", (int) ids[4]);
        source.mixer->sampler.setTrackChunk (&sampler);
        // Monitor strip 3 binds two slots; the loader check at the "rest of the file" step expects
        // its second binding to survive every damage case.
        juce::XmlElement monitor ("MONITOR");
        monitor.setAttribute ("pluginUid0", (int) ids[5]);
        monitor.setAttribute ("pluginUid01", (int) ids[6]);
        source.mixer->monitors[3].setTrackChunk (&monitor);
        sourcePanel.slots[1]->setNodeId (source.add (internalDescription ("Sine Wave Synth")));
        sourcePanel.slots[4]->setNodeId (source.add (internalDescription ("Voice Tressel")));
        // The buffer size of 512 differs from the running session's 128, so TheValidFileLoads can
        // tell the file's value replaced the running one.
        source.mixer->setBufferSize (512);
        source.mixer->monitors[0].listenTo = true;

        validText = source.sessionText().toStdString();

        // The running session.
        running.addMainPanel().slots[2]->setNodeId (running.add (internalDescription ("Voice Lumace")));
        // The running session is built to differ from the file: a Voice Lumace panel slot,
        // microphone input 4 with reverb and a bypassed gain, a buffer of 128 and a scale of 150.
        // A refused read that touched any of these would show in the snapshot.
        const auto reverb = running.add (internalDescription ("Reverb"));
        const auto gain = running.add (gainDescription);
        juce::XmlElement input ("MICROPHONEINPUT");
        input.setAttribute ("pluginUid0", (int) reverb);
        input.setAttribute ("pluginUid01", (int) gain);
        input.setAttribute ("pluginBypass01", 1);
        running.mixer->inputs[4].setTrackChunk (&input);
        running.mixer->setBufferSize (128);
        running.mixer->setApplicationScale (150.0f);
        // The id maps are non-empty so that a refused read that cleared or rewrote them would
        // change the snapshot.
        running.document->nodeIdMap = { { 40, 41 } };
        running.document->restoredNodesInUse = { { 40, true } };
    }

    // This is everything a refused read must leave as it was. The operator== compares all five
    // fields, so any difference fails the comparison.
    struct Snapshot
    {
        juce::String text, nodes;
        std::map<juce::uint32, juce::uint32> idMap;
        std::map<juce::uint32, bool> inUse;
        juce::Rectangle<int> bounds;

        bool operator== (const Snapshot& o) const
        {
            return text == o.text && nodes == o.nodes && idMap == o.idMap && inUse == o.inUse && bounds == o.bounds;
        }
    };

    Snapshot snapshot() const
    {
        return { running.sessionText(), running.nodeNames().joinIntoString (", "), running.document->nodeIdMap,
                 running.document->restoredNodesInUse, running.window.getBounds() };
    }

    // Passes the string's byte count explicitly, decodes it as UTF-8, and reads with the test
    // folder.
    juce::Result load (const std::string& text)
    {
        return running.loadText (juce::String::fromUTF8 (text.data(), (int) text.size()), folder.get());
    }

    std::string validText;
    Session running { formatManager, knownPlugins };
};
} // namespace

// MIDI Logger and the buffer size of 512 exist only in the file, so both checks show the file's
// content replaced the running session.
TEST_F (BrokenSessionFiles, TheValidFileLoads)
{
    ASSERT_TRUE (load (validText).wasOk());
    EXPECT_TRUE (running.nodeNames().joinIntoString (",").contains ("MIDI Logger"));
    EXPECT_EQ (running.mixer->bufferSize, 512);
}

TEST_F (BrokenSessionFiles, AreRefusedWithTheirReasonAndTheSessionIsUntouched)
{
    const auto& v = validText;
    // The wrong-root case swaps FILTERGRAPH2 (12 characters) for SESSIONS (8), which moves the
    // closing tag 4 characters earlier. That is why its 15 characters are replaced at rootEnd - 4.
    const auto rootEnd = v.rfind ("</FILTERGRAPH2>");
    ASSERT_NE (rootEnd, std::string::npos);
    // The "<FILTERGRAPH2>" tag is 14 characters long, so cutting at firstTag + 13 drops only its
    // '>'. Likewise rootEnd + 14 keeps all of the 15-character closing tag except its '>'.
    const auto firstTag = v.find ("<FILTERGRAPH2>");
    // Plug-in elements that create nothing, beyond the nodes a session may hold.
    std::string manyNodes;
    // Each empty FILTER creates no node, but together the maxNodes of them, added to the nodes the
    // file already has, exceed the limit. So the refusal comes from the count alone.
    for (int uid = 5000; uid < 5000 + SessionFile::maxNodes; ++uid)
        manyNodes += "<FILTER uid=\"" + std::to_string (uid) + "\"/>";

    struct Case
    {
        const char* what;
        std::string text;
        const char* reason; // in the message after "Not a valid graph file"
    };
    const Case cases[] = {
        { "empty file", "", "" },
        { "plain text", "just some text", "" },
        { "binary", std::string ("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "" },
        { "wrong root", replaceFirstGroup (v, "<(FILTERGRAPH2)>", "SESSIONS").replace (rootEnd - 4, 15, "</SESSIONS>"), "" },
        { "cut inside the first tag", v.substr (0, firstTag + 13), "" },
        { "cut in the middle", v.substr (0, v.size() / 2), "" },
        { "cut before the closing tag", v.substr (0, rootEnd), "" },
        { "cut inside the closing tag", v.substr (0, rootEnd + 14), "" },
        { "closed by another tag", v.substr (0, rootEnd) + "</OTHER>", "" },
        { "junk after the root", v + "junk", "" },
        { "uid not a number", replaceFirstGroup (v, "uid=\"(\\d+)\"", "abc"), "\"uid\"" },
        { "negative uid", replaceFirstGroup (v, "uid=\"(\\d+)\"", "-1"), "\"uid\"" },
        { "uid past node ids", replaceFirstGroup (v, "uid=\"(\\d+)\"", "4294967295"), "\"uid\"" },
        { "strip binding", replaceFirstGroup (v, "pluginUid0=\"(\\d+)\"", "0x10"), "pluginUid0" },
        { "strip binding of a later slot", replaceFirstGroup (v, "pluginUid012=\"(\\d+)\"", "-7"), "pluginUid012" },
        { "main panel binding", replaceFirstGroup (v, "(<MAINPLUGINSINFO)", "<MAINPLUGINSINFO pluginUid3=\"1.5\""), "pluginUid3" },
        { "more plug-in nodes than a session holds", v.substr (0, rootEnd) + manyNodes + v.substr (rootEnd), "plug-in nodes" },
    };

    const auto before = snapshot();

    for (const auto& c : cases)
    {
        // A case whose text came out empty, other than the deliberate empty file, means
        // replaceFirstGroup found nothing. Testing an accidental empty file under another case's
        // name would prove nothing.
        ASSERT_FALSE (c.text.empty() && std::string (c.what) != "empty file") << c.what << ": the base file lacks its target";

        const auto result = load (c.text);
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Not a valid graph file")) << c.what << ": " << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << c.what << ": " << result.getErrorMessage();
        // Every case is compared with the single snapshot taken before the loop. A refused read
        // that changed anything therefore also fails every later case.
        EXPECT_TRUE (snapshot() == before) << c.what;
    }

    // Refusals are reported only through the result, so afterwards skippedPluginsAlert must return
    // null.
    EXPECT_EQ (skippedPluginsAlert(), nullptr);
}

TEST_F (BrokenSessionFiles, ABadSettingCostsOnlyItselfAndTheRestLoads)
{
    const auto& v = validText;
    // The clamping expectations below are computed from the total display bounds, so the test
    // needs a non-empty screen.
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    ASSERT_FALSE (screen.isEmpty());

    const auto gate = [this]() -> juce::AudioProcessorGraph::Node*
    {
        for (auto* n : running.document->graph.getNodes())
            if (n->getProcessor()->getName() == "NoiseGate")
                return n;
        return nullptr;
    };
    // Returns the read's warning only while a modal AlertWindow with that title is showing, and an
    // empty string otherwise. The contains checks therefore also require the alert to be up.
    const auto damagedStateAlert = [this]() -> juce::String
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
                if (alert->getName() == "Couldn't restore plugin settings")
                    return running.document->lastReadWarning;
        return {};
    };

    struct Case
    {
        const char* what;
        std::string text;
        std::function<void()> check;
    };
    // The gate must still be created and named in the warning. Reverb must not be named, since its
    // own state is intact. The gain fixture must load too, showing that reading went on past the
    // damaged state.
    const auto stateIsDefaultAndReported = [&]
    {
        // The first plug-in's state is the noise gate's: it is created with its defaults and named.
        ASSERT_NE (gate(), nullptr);
        EXPECT_TRUE (damagedStateAlert().contains ("NoiseGate")) << damagedStateAlert();
        EXPECT_FALSE (damagedStateAlert().contains ("Reverb"));
        EXPECT_TRUE (running.nodeNames().joinIntoString (",").contains ("Pravel Gain Fixture"));
    };
    // The STATE patterns target the count before the dot at the start of the first state text. For
    // example, a count of 100000 claims more bytes than the text holds, while -5 and 4000000000
    // fall outside any valid count.
    const Case cases[] = {
        { "state with a foreign character", replaceFirstGroup (v, "<STATE>\\d+\\.(.)", "#"), stateIsDefaultAndReported },
        { "state longer than its text", replaceFirstGroup (v, "<STATE>(\\d+)\\.", "100000"), stateIsDefaultAndReported },
        { "state with a negative count", replaceFirstGroup (v, "<STATE>(\\d+)\\.", "-5"), stateIsDefaultAndReported },
        { "state with a huge count", replaceFirstGroup (v, "<STATE>(\\d+)\\.", "4000000000"), stateIsDefaultAndReported },
        { "state without a count", replaceFirstGroup (v, "<STATE>(\\d+\\.)", ""), stateIsDefaultAndReported },
        { "position not a number", replaceFirstGroup (v, " x=\"([^\"]*)\"", "nan"), [&] { EXPECT_EQ ((double) gate()->properties["x"], 0.0); } },
        { "window far off", replaceFirstGroup (v, "uiLastX_Normal=\"([^\"]*)\"", "1000000"),
          [&] { EXPECT_EQ ((int) gate()->properties["uiLastX_Normal"], screen.getRight() - 1); } },
        { "window far above", replaceFirstGroup (v, "uiLastY_Normal=\"([^\"]*)\"", "-99999"),
          [&] { EXPECT_EQ ((int) gate()->properties["uiLastY_Normal"], screen.getY()); } },
        { "window open flag", replaceFirstGroup (v, "uiopen_Normal=\"([^\"]*)\"", "perhaps"),
          [&] { EXPECT_EQ ((int) gate()->properties["uiopen_Normal"], 0); } },
        { "absurd window width", replaceFirstGroup (v, "applicationWidth=\"([^\"]*)\"", "2000000000"),
          [&] { EXPECT_EQ (running.window.getWidth(), screen.getWidth()); EXPECT_EQ (running.window.getX(), screen.getX()); } },
        { "window off the right edge", replaceFirstGroup (v, "applicationX=\"([^\"]*)\"", "30000"),
          [&] { EXPECT_EQ (running.window.getRight(), screen.getRight()); } },
        { "negative buffer size", replaceFirstGroup (v, "bufferSize=\"([^\"]*)\"", "-64"), [&] { EXPECT_EQ (running.mixer->bufferSize, 0); } },
        { "zero scale", replaceFirstGroup (v, "scale=\"([^\"]*)\"", "0"), [&] { EXPECT_EQ (running.mixer->applicationScale, 100.0f); } },
        { "infinite sample rate", replaceFirstGroup (v, "sampleRate=\"([^\"]*)\"", "inf"),
          [&] { EXPECT_EQ (running.mixer->deviceSettingsPanel->getMasterClockSampleRate(), 96000.0); } },
        { "listen flag", replaceFirstGroup (v, "listenToMonitorA=\"([^\"]*)\"", "A"), [&] { EXPECT_FALSE (running.mixer->monitors[0].listenTo); } },
        // The element of application strip 2 belongs to no strip: strip 0 is not taken for it.
        { "strip index", replaceFirstGroup (v, "<APPLICATION index=\"(2)\"", "two"),
          [&] { EXPECT_EQ (running.mixer->applications[2].pluginUid[0], 0u); EXPECT_EQ (running.mixer->applications[0].pluginUid[0], 0u); } },
        { "strip bypass", replaceFirstGroup (v, "(<SAMPLER)", "<SAMPLER pluginBypass0=\"-\""),
          [&] { EXPECT_FALSE (running.mixer->sampler.pluginBypass[0]); EXPECT_NE (running.mixer->sampler.pluginUid[0], 0u); } },
    };

    // In the expectations below, an out-of-range window coordinate is clamped onto the screen: an
    // x of 1000000 becomes the screen's right minus 1, and a y of -99999 becomes the screen's top.
    // A bad buffer size becomes 0, a zero scale becomes 100, and an infinite rate leaves the rate
    // set before the read.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_FALSE (c.text.empty()) << "the base file lacks its target";
        // Setting 96000 before each read is what lets the infinite-sample-rate case check that the
        // running rate was kept.
        running.mixer->updateSampleRate (96000.0, true);
        const auto result = load (c.text);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        // The rest of the file is there.
        EXPECT_TRUE (running.nodeNames().joinIntoString (",").contains ("Sine Wave Synth"));
        // Monitor 3's second slot comes from the file's pluginUid01 binding and must be bound
        // after every case.
        EXPECT_EQ (running.mixer->monitors[3].pluginUid[1] != 0, true);
        c.check();
        // Closes this case's alert and lets the message loop run, so the next case's
        // damagedStateAlert cannot see a stale window.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pravel::test::runMessageLoopFor (5);
    }
}

// A plug-in whose saved settings do not read (a text that is not base-64, or a block our own
// processors refuse: the soundboard, a voice processor) starts with its defaults, is named in the
// read's alert and is written back as it was read, until it changes: one of its parameters moves or
// it reports a new state, on the message thread or on another one (the audio thread).
TEST_F (BrokenSessionFiles, ADamagedStateIsWrittenBackAsReadUntilThePluginChanges)
{
    using pravel::test::StateDamage;
    // Parameter changes move the first parameter, while state changes report a non-parameter state
    // change. Here means the message thread; Elsewhere means a separate thread that is joined
    // before checking.
    enum class Change
    {
        parameterHere,
        parameterElsewhere,
        stateHere,
        stateElsewhere
    };
    const struct
    {
        const char* plugin;
        StateDamage damage;
        Change change;
    } rows[] = {
        { "NoiseGate", StateDamage::notBase64, Change::parameterHere },
        { "NoiseGate", StateDamage::notBase64, Change::stateElsewhere },
        { "SamplerPlugin", StateDamage::invalidByte, Change::stateElsewhere },
        { "SamplerPlugin", StateDamage::unknownEntity, Change::stateHere },
        { "SamplerPlugin", StateDamage::deepNesting, Change::stateElsewhere },
        { "SamplerPlugin", StateDamage::base64CharChanged, Change::stateHere },
        { "Voice Tressel", StateDamage::invalidByte, Change::parameterElsewhere },
        { "Voice Tressel", StateDamage::unknownEntity, Change::stateElsewhere },
        { "Voice Tressel", StateDamage::deepNesting, Change::parameterHere },
        { "Voice Tressel", StateDamage::base64CharChanged, Change::stateElsewhere },
    };

    // Finds the first FILTER whose PLUGIN child carries the name, or null if there is none.
    const auto filterOf = [] (const juce::XmlElement& session, const juce::String& plugin) -> juce::XmlElement*
    {
        for (auto* filter : session.getChildWithTagNameIterator ("FILTER"))
            if (auto* description = filter->getChildByName ("PLUGIN"); description != nullptr && description->getStringAttribute ("name") == plugin)
                return filter;
        return nullptr;
    };
    const auto restoredSettingsAlert = []
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
                if (alert->getName() == "Couldn't restore plugin settings")
                    return true;
        return false;
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.plugin) + ", " + describe (row.damage));
        // The file's state of the plug-in, the soundboard's with three sample paths, damaged.
        const auto file = juce::parseXML (juce::String (validText));
        ASSERT_NE (file, nullptr);
        auto* filter = filterOf (*file, row.plugin);
        ASSERT_NE (filter, nullptr);
        auto* stateText = filter->getChildByName ("STATE");
        ASSERT_NE (stateText, nullptr);
        auto state = stateText->getAllSubText().trim();
        // The soundboard's first three slots get paths in the test folder, giving the
        // SamplePath-targeted damage attributes to hit. Other plug-ins are damaged at a "value"
        // attribute instead.
        if (juce::String (row.plugin) == "SamplerPlugin")
        {
            auto document = pravel::test::documentOfStateText (state);
            ASSERT_NE (document, nullptr);
            for (int slot = 0; slot < 3; ++slot)
                document->getChildByName ("SAMPLE" + juce::String (slot))->setAttribute ("SamplePath", folder.get().getChildFile ("Sound " + juce::String (slot) + ".wav").getFullPathName());
            state = pravel::test::stateTextOfDocument (*document);
        }
        state = pravel::test::damagedStateText (state, row.damage, juce::String (row.plugin) == "SamplerPlugin" ? "SamplePath" : "value");
        // An empty result means the damage found nothing to apply to, and the row would test an
        // undamaged file.
        ASSERT_TRUE (state.isNotEmpty());
        stateText->deleteAllTextElements();
        stateText->addTextElement (state);
        const auto text = file->toString();

        ASSERT_TRUE (load (text.toStdString()).wasOk());
        EXPECT_TRUE (restoredSettingsAlert());
        EXPECT_TRUE (running.document->lastReadWarning.contains (row.plugin)) << running.document->lastReadWarning;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // Parses the exact text that was loaded. Its FILTER element is the reference that every
        // later save is compared against.
        const auto read = juce::parseXML (text);
        const auto* asRead = filterOf (*read, row.plugin);

        // The loop does not stop early, so if several processors share the name, the last one is
        // used.
        juce::AudioProcessorGraph::Node* node = nullptr;
        for (auto* n : running.document->graph.getNodes())
            if (n->getProcessor()->getName() == row.plugin)
                node = n;
        ASSERT_NE (node, nullptr);
        auto* internal = dynamic_cast<InternalPlugin*> (node->getProcessor());
        ASSERT_NE (internal, nullptr);
        auto& processor = *internal->getInnerProcessor();

        // The first pass saves without any change and must reproduce the FILTER as read. The
        // second pass changes the plug-in first, after which the written FILTER must differ.
        for (const bool changed : { false, true })
        {
            SCOPED_TRACE (changed ? "after it changed" : "as read");
            if (changed)
            {
                const auto change = [&]
                {
                    if (row.change == Change::parameterHere || row.change == Change::parameterElsewhere)
                    {
                        auto* parameter = processor.getParameters()[0];
                        // Flipping across 0.5 always changes the value: 0.3 becomes 0.9, and 0.7
                        // becomes 0.1.
                        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.1f : 0.9f);
                    }
                    else
                    {
                        // A state change with no parameter involved, reported through
                        // updateHostDisplay.
                        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
                    }
                };
                // The change runs on its own thread and is joined, so the report arrives off the
                // message thread. The message loop then runs long enough for the document to pick
                // it up.
                if (row.change == Change::parameterElsewhere || row.change == Change::stateElsewhere)
                    std::thread (change).join();
                else
                    change();
                pravel::test::runMessageLoopFor (300);
            }
            const auto saved = running.document->createXml();
            const auto* written = filterOf (*saved, row.plugin);
            ASSERT_NE (written, nullptr);
            // Passing false makes attribute order count, so "as read" means the same attributes in
            // the same order. Only the first 2000 characters are printed on failure.
            EXPECT_EQ (written->isEquivalentTo (asRead, false), ! changed) << written->toString().substring (0, 2000);
        }
    }
}

TEST_F (BrokenSessionFiles, MutatedFilesNeverCrashTheReader)
{
    // A fixed seed gives the same mutations on every run, so a failure reported by round number
    // reproduces.
    std::mt19937 random (20240611u);
    // A range of 0 to n - 1 would wrap for an unsigned n of 0, so an empty range yields 0 instead.
    const auto pick = [&random] (size_t n) { return n == 0 ? size_t (0) : std::uniform_int_distribution<size_t> (0, n - 1) (random); };

    // The palette holds characters that matter to XML markup, entities and numbers. The extremes
    // include values at or past the int and unsigned limits, non-finite text and an empty value.
    const std::string palette = "<>/=\"' .-+0123456789abcdefxyzABCDEFXYZ\r\n\t&;#!?";
    const char* extremes[] = { "-1", "0", "4294967296", "2147483647", "99999999999999999999", "1e308", "nan", "-0", "" };

    int loaded = 0, refused = 0;
    constexpr int rounds = 240;

    for (int round = 0; round < rounds; ++round)
    {
        auto text = validText;
        // Each round applies 1 to 3 mutations to a fresh copy of the valid text.
        const auto numMutations = 1 + pick (3);

        for (size_t m = 0; m < numMutations && ! text.empty(); ++m)
        {
            const auto at = pick (text.size());
            // There are six mutation kinds: replace one character, erase 1 to 24 characters, copy
            // 1 to 64 characters from elsewhere in the text, truncate, turn a digit run into an
            // extreme, or alter the letter after a '<'.
            switch (pick (6))
            {
                case 0: text[at] = palette[pick (palette.size())]; break;
                case 1: text.erase (at, 1 + pick (24)); break;
                case 2: { const auto from = pick (text.size()); text.insert (at, text.substr (from, 1 + pick (64))); break; }
                case 3: text.resize (at); break;
                case 4:
                {
                    // A run of digits becomes an extreme value.
                    const auto start = text.find_first_of ("0123456789", at);
                    if (start == std::string::npos)
                        break;
                    const auto end = text.find_first_not_of ("0123456789", start);
                    // When the digit run reaches the end of the text, the replacement covers
                    // everything from start to the end.
                    text.replace (start, (end == std::string::npos ? text.size() : end) - start, extremes[pick (std::size (extremes))]);
                    break;
                }
                default:
                {
                    // An element's tag in another case or an unknown one.
                    const auto lt = text.find ('<', at);
                    // This needs at least two characters after the '<'. For example, "<FILTER"
                    // becomes "<fILTER" or "<QILTER", while a "</" is left as it is by tolower.
                    if (lt != std::string::npos && lt + 2 < text.size())
                        text[lt + 1] = (char) (pick (2) == 0 ? std::tolower (text[lt + 1]) : 'Q');
                    break;
                }
            }
        }

        // Only refused reads must leave the session as it was. A loaded round may change the
        // running session, so each round takes its own snapshot.
        const auto before = snapshot();
        const auto result = load (text);

        if (result.wasOk())
            ++loaded;
        else
        {
            ++refused;
            ASSERT_TRUE (snapshot() == before) << "round " << round << ": " << result.getErrorMessage();
        }

        // Alerts from a loaded round are closed each time, and every 20th round, starting at round
        // 0, also lets the message loop run briefly.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        if (round % 20 == 0)
            pravel::test::runMessageLoopFor (1);
    }

    // Both outcomes were exercised.
    EXPECT_GT (loaded, 0);
    // If every round had loaded, or every round had been refused, the fuzz run would have
    // exercised only one path of the reader.
    EXPECT_GT (refused, 0);
}

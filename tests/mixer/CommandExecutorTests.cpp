// The mixer document's command executor and value queries over real application strips on the session
// graph; echoes are read from the remote-control object's value provider.

#include "ApplicationStrips.h"

#include "engine/KestleGainProcessor.h"
#include "engine/PluginGraph.h"
#include "base/Commands.h"
#include "mixer/MIDIMappingDialog.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"
#include "devices/VelmorAggregatedDevice.h"

#include <array>
#include <limits>

namespace
{
using trackstest::ApplicationStrips;

// The float preset that means "no float given"; perform and getValue callers pass it in the float
// argument.
constexpr float lowest = std::numeric_limits<float>::lowest();

// The main section's four names are looked up in the local table first and the rest in the command
// vocabulary. A -1 from the vocabulary marks a missing name and fails the test.
int idOf (const char* name)
{
    // The main section's ids, as the main window's menus hold them.
    const std::pair<const char*, int> mainSection[] = { { "main_listenToA", 0x50000 }, { "main_listenToB", 0x50001 },
                                                        { "main_listenToC", 0x50002 }, { "main_mute", 0x4000a } };
    for (const auto& [mainName, mainId] : mainSection)
        if (juce::String (name) == mainName)
            return mainId;
    const auto id = Commands::getCommandIdFromComponentId (name);
    EXPECT_NE (id, -1) << name;
    return id;
}

juce::ApplicationCommandTarget::InvocationInfo invocation (int id) { return juce::ApplicationCommandTarget::InvocationInfo (id); }

class CommandExecutor : public ApplicationStrips
{
protected:
    // Three application strips, so applicationA to applicationC commands have strip (0) to strip
    // (2) to act on.
    CommandExecutor() { addStrips (3); }

    // Arguments in the executor's order: the integer value (-1 for none), whether it is a relative
    // tick, whether the float carries the value, then the float and any text.
    bool perform (const char* name, int v, bool relative = false, bool isFloat = false, float f = lowest, juce::String text = {})
    {
        return mixer->perform (invocation (idOf (name)), v, relative, isFloat, f, text);
    }
    // A bare command: integer -1 or the given value, with no float and no text.
    bool perform (int id, int v = -1) { return mixer->perform (invocation (id), v, false, false, lowest, {}); }

    // Monitor strips as the document builds them, for the pool-size rules.
    void addMonitorStrips (int count)
    {
        // Starts at the number already built, so a later call with a larger count adds only the
        // missing strips.
        for (int i = mixer->monitorTracks.size(); i < count; ++i)
        {
            auto* strip = mixer->monitorTracks.add (new MonitorTrack ("Monitor" + juce::String (i), (eDevicesClients) (eDevicesClientsMonitorTrack0 + i),
                                                                         i, *mixer, *mixer->deviceSettingsPanel, mixer->graphPlayer, *document));
            // The gain plugin appears on a later turn of the message loop, so each new strip is
            // waited for until it has one.
            EXPECT_TRUE (pravel::test::runMessageLoopUntil (
                [strip] { return strip->pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin) != nullptr; }));
        }
    }
};

TEST_F (CommandExecutor, VolumeRuleFromMidiRemoteIntegersFloatsAndTicks)
{
    struct Case
    {
        const char* name;
        double start;
        int v;
        bool relative, isFloat;
        float f;
        double expected;
    };
    // A MIDI value v becomes v × 0.5039 - 64 dB: 64 gives -31.7504, 127 gives -0.0047 and 0 gives
    // the -64 floor. An integer tick moves 2 dB per step (-10 + 2 × 2 = -6, -30 - 3 × 2 = -36).
    const Case cases[] = {
        { "applicationA_Volume", -20.0, 0, false, false, lowest, -64.0 },
        { "applicationA_Volume", -20.0, 64, false, false, lowest, -31.7504 },
        { "applicationA_Volume", -20.0, 127, false, false, lowest, -0.0047 },
        { "applicationA_Volume", -20.0, -1, false, false, lowest, -20.0 },  // the fader's own value again
        { "applicationA_Volume", -20.0, -1, false, true, -7.5f, -7.5 },     // a remote float is the level
        { "applicationA_StreamAVolume", -10.0, -1, true, true, 1.5f, -8.5 }, // a float tick adds itself
        { "applicationA_StreamAVolume", -10.0, 2, true, false, lowest, -6.0 }, // an integer tick is 2 dB
        { "applicationA_StreamCVolume", -30.0, -3, true, false, lowest, -36.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " v=" + juce::String (c.v) + " rel=" + juce::String ((int) c.relative)
                      + " float=" + juce::String ((int) c.isFloat));
        const juce::String name (c.name);
        // Names ending in _Volume drive outputVolume, StreamA names drive stream1Volume, and the
        // other stream names drive stream2Volume.
        auto& fader = name.endsWith ("_Volume") ? strip (0).outputVolume
                    : name.contains ("StreamA") ? strip (0).stream1Volume
                                                : strip (0).stream2Volume;
        // The starting value is set silently, so only the command moves the fader.
        fader.setValue (c.start, juce::dontSendNotification);
        EXPECT_TRUE (perform (c.name, c.v, c.relative, c.isFloat, c.f));
        EXPECT_NEAR (fader.getValue(), c.expected, 1.0e-4);
    }
}

TEST_F (CommandExecutor, PanRuleHandsTheStripItsPanUnrounded)
{
    struct Case
    {
        int v;
        bool relative, isFloat;
        float f;
        double expected;
    };
    // A MIDI value v sets the pan to -1 + v × 0.0157: 64 gives 0.0048 and 127 gives 0.9939.
    const Case cases[] = {
        { 0, false, false, lowest, -1.0 },
        { 64, false, false, lowest, 0.0048 },
        { 127, false, false, lowest, 0.9939 },
        { -1, true, true, 0.3f, 0.3 }, // a tick with a float sets, it does not add
        { -1, false, false, lowest, 0.3 },
    };
    auto& b = strip (1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.v);
        // The last row keeps the 0.3 set by the row before and checks that a bare -1 leaves it in
        // place.
        if (c.v != -1 || c.isFloat)
            b.trackPan.setValue (0.5, juce::dontSendNotification);
        EXPECT_TRUE (perform ("applicationB_Pan", c.v, c.relative, c.isFloat, c.f));
        // The fader rounds to 0.01; the value the strip hands its panel does not. The parameter holds the
        // position in its -100 to 100 range.
        EXPECT_NEAR (parameter (b, KestleGainProcessor::panIndex), (c.expected + 1.0) / 2.0, 1.0e-4);
        // The parameter holds (pan + 1) / 2, so a pan of 0.3 is stored as 0.65 and its text reads
        // 100 × 0.3 = 30.
        EXPECT_NEAR (kestleOf (b).getParameters()[KestleGainProcessor::panIndex]->getCurrentValueAsText().getFloatValue(),
                     100.0 * c.expected, 0.01);
        // 0.006 allows for the fader's 0.01 rounding, for example 0.0048 held as 0.00.
        EXPECT_NEAR (b.trackPan.getValue(), c.expected, 0.006);
    }
}

TEST_F (CommandExecutor, SwitchFamiliesToggleOnMinusOneAndSetOtherwise)
{
    auto& c = strip (2);
    struct Family
    {
        const char* name;
        juce::Button& button;
    };
    const Family families[] = {
        { "applicationC_Mute", c.globalMute },          { "applicationC_MuteA", c.muteMonitorA },
        { "applicationC_MuteB", c.muteMonitorB },       { "applicationC_MuteC", c.muteMonitorC },
        { "applicationC_Link", c.streamVolumesLink },   { "applicationC_RecordArm", c.recordArm },
    };
    for (const auto& family : families)
    {
        SCOPED_TRACE (family.name);
        for (const auto start : { false, true })
        {
            // -1 toggles, 0 switches off, and any other value (127 or 1) switches on; the final -1
            // toggles the on state back off.
            const std::pair<int, bool> steps[] = { { -1, ! start }, { 0, false }, { 127, true }, { 1, true }, { -1, false } };
            family.button.setToggleState (start, juce::dontSendNotification);
            for (const auto& [v, expected] : steps)
            {
                EXPECT_TRUE (perform (family.name, v));
                EXPECT_EQ (family.button.getToggleState(), expected) << "v=" << v;
            }
        }
    }
}

TEST_F (CommandExecutor, ResultsOfNamesWithoutAnActionAndOfUnknownIds)
{
    // Each expected result holds for the strips built here: four monitor strips, three application
    // strips and no input strip.
    const std::pair<const char*, bool> cases[] = {
        { "main_Volume", true },       { "main_volumeRef2", true }, { "main_volumeRef3Settings", true },
        { "main_flipLR", false },      { "main_volumeRef1_Name", false },
        { "monitorE_VolumePlus", false }, { "monitorE_Pan", false }, { "monitorE_Mute", false },
        { "inputA_Layout", false },    // no input strip built: nothing to change
        { "applicationH_Volume", false }, // only three application strips built
    };
    addMonitorStrips (4);
    for (const auto& [name, expected] : cases)
    {
        const auto id = Commands::getCommandIdFromComponentId (name);
        if (id == -1)
            continue; // a name of the main section not yet in the vocabulary
        EXPECT_EQ (perform (id), expected) << name;
    }
    // Ids outside the vocabulary report false; 0x50279 + 1 is one past the sample-rate command
    // used below.
    EXPECT_FALSE (perform (0x30000));
    EXPECT_FALSE (perform (0x5012a));
    EXPECT_FALSE (perform (0x50279 + 1));
}

TEST_F (CommandExecutor, NameCommandsSetTheLabelWithoutNotification)
{
    // The text argument becomes the label as it stands, and an empty text empties the label.
    EXPECT_TRUE (perform ("applicationC_Name", -1, false, false, -1.0f, "Guest"));
    EXPECT_EQ (strip (2).trackNameLabel.getText(), "Guest");
    EXPECT_TRUE (perform ("applicationC_Name", -1, false, false, -1.0f, {}));
    EXPECT_TRUE (strip (2).trackNameLabel.getText().isEmpty());
}

TEST_F (CommandExecutor, TheFirstCommandAfterASaveMarksTheSessionOnceAndNeverDuringLaunchOrOnQuit)
{
    auto& session = strip (0).pluginGraph;
    // Cleared so that each check sees only what the command just before it marks.
    session.setChangedFlag (false);

    // While isLaunched is false, a command does not mark the session.
    mixer->isLaunched = false;
    perform ("applicationA_MuteA", -1);
    EXPECT_FALSE (session.hasChangedSinceSaved());

    mixer->isLaunched = true;
    // quit does not mark it either, even after launch.
    perform (juce::StandardApplicationCommandIDs::quit);
    EXPECT_FALSE (session.hasChangedSinceSaved());

    perform (0x5025c); // a query marks it like any command
    EXPECT_TRUE (session.hasChangedSinceSaved());
}

TEST_F (CommandExecutor, MainPanStepsGrowOnlyForTheSameCommandWithinAHundredMilliseconds)
{
    // A fake clock: each step advances now by its gap, so repeat timing does not depend on the
    // machine.
    juce::int64 now = 1'000'000;
    mixer->currentTimeMillis = [&now] { return now; };

    struct Step
    {
        int id;
        juce::int64 after;
        double move;
    };
    // From -0.2, a first Plus gives -0.1, and a second Plus within 100 ms moves 0.55, to 0.45. A
    // Minus right after restarts at -0.1, giving 0.35, and a second Minus moves -0.4545, so 0.35 -
    // 0.4545 = -0.1045 rounds to -0.10. A Minus 150 ms later steps back to -0.2.
    const Step steps[] = {
        { 0x5011e, 0, 0.1 },     // Plus, first press
        { 0x5011e, 50, 0.55 },   // Plus again within 100 ms
        { 0x5011f, 50, -0.1 },   // Minus right after a Plus is a first press
        { 0x5011f, 50, -0.5 / 1.1 },
        { 0x5011f, 150, -0.1 },  // too late
    };
    mixer->mainPanSlider.setValue (-0.2, juce::dontSendNotification);
    for (const auto& s : steps)
    {
        now += s.after;
        const auto before = mixer->mainPanSlider.getValue();
        EXPECT_TRUE (perform (s.id));
        // The slider keeps the strips' pan interval of 0.01 from its minimum of -1.
        const auto expected = -1.0 + 0.01 * std::floor ((before + s.move + 1.0) / 0.01 + 0.5);
        EXPECT_NEAR (mixer->mainPanSlider.getValue(), expected, 1.0e-6) << s.move;
    }
}

TEST_F (CommandExecutor, MainMuteTogglesAndRaisesThePlayersRequests)
{
    auto& player = mixer->graphPlayer;
    // -1 toggles main mute on and raises the player's starting request; exchange clears the
    // request for the next check.
    EXPECT_TRUE (perform (0x4000a, -1));
    EXPECT_TRUE (mixer->mainMuteOn);
    EXPECT_TRUE (player.mainMuteOn.load());
    EXPECT_TRUE (player.mainMuteStarting.exchange (false));

    EXPECT_TRUE (perform (0x4000a, -1));
    EXPECT_FALSE (mixer->mainMuteOn);
    EXPECT_TRUE (player.mainMuteEnding.exchange (false));

    // Already off: stays off and the release is asked again.
    EXPECT_TRUE (perform (0x4000a, 0));
    EXPECT_FALSE (mixer->mainMuteOn);
    EXPECT_TRUE (player.mainMuteEnding.exchange (false));

    int value = -1;
    float f = lowest;
    juce::String text;
    // The query answers the off state as 0 in the integer output.
    EXPECT_TRUE (mixer->getValue (invocation (0x4000a), value, f, text));
    EXPECT_EQ (value, 0);
}

TEST_F (CommandExecutor, MonitorMutesNeedTheFullPoolAndEchoTheOtherThree)
{
    addMonitorStrips (3);
    // With three monitor strips the mute is refused; it needs all four built.
    EXPECT_FALSE (perform ("monitorB_Mute", 1));
    addMonitorStrips (4);

    echoes.clear();
    EXPECT_TRUE (perform ("monitorB_Mute", 1));
    EXPECT_TRUE (mixer->monitorTracks[1]->getOutputMuteState());
    // Muting B echoes the three other ids listed here, and -1 then toggles B back off.
    EXPECT_EQ (echoes, (std::vector<int> { 0x40005, 0x40007, 0x40008 }));
    EXPECT_TRUE (perform ("monitorB_Mute", -1));
    EXPECT_FALSE (mixer->monitorTracks[1]->getOutputMuteState());
}

TEST_F (CommandExecutor, ExecutorsOwnEchoes)
{
    addMonitorStrips (4);
    // Volume steps on monitors A and C echo that monitor's volume id; monitor B's step and an
    // application volume echo nothing.
    const std::pair<const char*, std::vector<int>> cases[] = {
        { "monitorA_VolumePlus", { idOf ("monitorA_Volume") } },
        { "monitorA_VolumeMinus", { idOf ("monitorA_Volume") } },
        { "monitorC_VolumePlus", { idOf ("monitorC_Volume") } },
        { "monitorB_VolumePlus", {} },
        { "applicationA_Volume", {} },
    };
    for (const auto& [name, expected] : cases)
    {
        echoes.clear();
        perform (name, -1);
        EXPECT_EQ (echoes, expected) << name;
    }
    // "monitorC_Volume" re-applies its fader, echoes itself and reports false.
    echoes.clear();
    EXPECT_FALSE (perform ("monitorC_Volume", -1));
    EXPECT_EQ (echoes, (std::vector<int> { idOf ("monitorC_Volume") }));
}

TEST_F (CommandExecutor, QueriesOfPlatformsAndLayoutsAnswerOnlyKnownKeys)
{
    addMonitorStrips (4);
    // Each row gives a query id, the integer key it receives and whether that key is answered.
    const std::tuple<int, int, bool> cases[] = {
        { 0x5025d, 2, true },     { 0x5025d, 99, false }, { 0x5025e, 1, true }, { 0x5025f, -1, false },
        { 0x50276, 1, true },     { 0x50277, 9, true },   { 0x50278, 4242, false },
    };
    for (const auto& [id, v, expected] : cases)
        EXPECT_EQ (perform (id, v), expected) << std::hex << id << " " << std::dec << v;

    // A platform key outside the table changes nothing and is not reported as applied.
    EXPECT_FALSE (perform ("monitorA_LufsPlatform", 4242));

    // A rate given as a float is applied; an integer message carries -1.0 and is refused.
    EXPECT_FALSE (mixer->perform (invocation (0x50279), 96000, false, false, -1.0f, {}));
}

//==============================================================================
// Values that are not finite numbers, from any caller: refused before anything changes.
class NonFiniteValues : public CommandExecutor
{
protected:
    // All four monitor strips exist, so commands that need the full set get as far as their value
    // check.
    NonFiniteValues() { addMonitorStrips (4); }

    // Every control's value as the value queries read it, and every Kestle parameter of every strip.
    std::string snapshot()
    {
        std::string text;
        // Every named command is queried with the same presets. Its answered flag, integer, float
        // and text all go into the snapshot text.
        for (const auto& [name, id] : Commands::stringToCommandIdMap)
        {
            int i = -1;
            float f = lowest;
            juce::String t;
            const auto answered = mixer->getValue (invocation (id), i, f, t);
            text += (name + "=" + juce::String ((int) answered) + "/" + juce::String (i) + "/" + juce::String (f) + "/" + t + " ").toStdString();
        }
        // Then every gain parameter of every application and monitor strip, followed by the main
        // pan.
        const auto parametersOf = [&] (Track& s)
        {
            for (int index = 0; index < KestleGainProcessor::numParameters; ++index)
                text += std::to_string (parameter (s, index)) + " ";
        };
        for (auto* s : mixer->applicationTracks)
            parametersOf (*s);
        for (auto* s : mixer->monitorTracks)
            parametersOf (*s);
        return text + "main pan " + std::to_string (mixer->mainPanSlider.getValue());
    }

    // NaN and both infinities.
    static constexpr float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity() };
};

TEST_F (NonFiniteValues, EveryCommandRefusesThemChangesNothingEchoesNothingAndLeavesTheSessionUnchanged)
{
    auto& session = strip (0).pluginGraph;
    // Launched, so any command that did run would mark the session and be caught below.
    mixer->isLaunched = true;

    std::vector<int> ids;
    for (const auto& [name, id] : Commands::stringToCommandIdMap)
        ids.push_back (id);
    // Six consecutive ids from each of two starting ids, none of them named in the vocabulary.
    for (int n = 0; n < 6; ++n)
        for (const auto first : { 0x50156, 0x5015c }) // the input strips' unnamed pan steps
            ids.push_back (first + n);

    const auto before = snapshot();
    for (const auto id : ids)
        for (const auto value : nonFinite)
            for (const auto relative : { false, true })
            {
                SCOPED_TRACE (Commands::getComponentIdFromCommandId (id) + " " + juce::String::toHexString (id) + " "
                              + juce::String (value) + (relative ? " ticks" : ""));
                session.setChangedFlag (false);
                echoes.clear();
                // As a remote float brings it, and in the value argument of a caller without a float.
                EXPECT_FALSE (mixer->perform (invocation (id), -1, relative, true, value, {}));
                // 64 in the integer argument with isFloat false: the non-finite float must be
                // refused on this path too.
                EXPECT_FALSE (mixer->perform (invocation (id), 64, relative, false, value, {}));
                EXPECT_TRUE (echoes.empty());
                EXPECT_FALSE (session.hasChangedSinceSaved());
            }
    // The whole snapshot must match the one taken before, so no command changed any control,
    // parameter or the main pan.
    EXPECT_EQ (snapshot(), before);
}

TEST_F (NonFiniteValues, AFadersChangeNoticeRunsItsCommandOnceAndNeverFeedsBackIntoItself)
{
    // The document listens to the strip's faders: a notice runs the command, which sets the same
    // fader to the value it holds, so no second notice follows. (A NaN handed to a fader is what never
    // settled: the framework's slider finds it unequal to itself at every turn.)
    struct Counter : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++notices; }
        int notices = 0;
    };
    // Out-of-range values are clamped by the slider to its range before any notice goes out.
    auto& fader = strip (0).outputVolume;
    for (const auto value : { -12.0, -1000.0, 1000.0 }) // within the range, and beyond it at both ends
    {
        SCOPED_TRACE (value);
        Counter counter;
        fader.addListener (&counter);
        fader.setValue (value, juce::sendNotificationAsync);
        // Whatever the notices posted runs before a message posted after them.
        bool drained = false;
        // Two drain rounds: the first runs the queued notice and the command it starts, and any
        // second notice would be queued behind that first marker, so the second round would run
        // it.
        juce::MessageManager::callAsync ([&drained] { drained = true; });
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&drained] { return drained; }));
        drained = false;
        juce::MessageManager::callAsync ([&drained] { drained = true; });
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&drained] { return drained; }));
        fader.removeListener (&counter);
        // Exactly one notice: the command setting the fader to the value it already holds raised
        // none.
        EXPECT_EQ (counter.notices, 1);
    }
    fader.setValue (-12.0, juce::dontSendNotification);
}

TEST_F (NonFiniteValues, TheSampleRateRefusesThemAndEveryRateOutsideItsRange)
{
    // Rates from 44100 to 192000 pass; one below or one above the range, and every non-finite
    // value, are refused.
    const std::pair<float, bool> cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), false }, { std::numeric_limits<float>::infinity(), false },
        { -std::numeric_limits<float>::infinity(), false }, { 44099.0f, false }, { 192001.0f, false },
        // Rates within the range pass both ways: the command sets the master clock device's rate.
        { 44100.0f, true }, { 48000.0f, true },
    };
    for (const auto& [rate, expected] : cases)
    {
        // Checked both through updateSampleRate directly and through the command with the rate as
        // a remote float.
        EXPECT_EQ (mixer->updateSampleRate (rate, false), expected) << rate;
        EXPECT_EQ (mixer->perform (invocation (0x50279), -1, false, true, rate, {}), expected) << rate;
    }
    EXPECT_TRUE (mixer->updateSampleRate (48000.0, false));
}

//==============================================================================
class ValueQueries : public CommandExecutor
{
protected:
    // The query with the presets a remote controller passes; the number of outputs it wrote.
    int ask (int id, bool& answered, int& i, float& f, juce::String& t)
    {
        // Presets -1, lowest and empty; an output counts as written only if it moved off its
        // preset.
        i = -1;
        f = lowest;
        t = {};
        answered = mixer->getValue (invocation (id), i, f, t);
        return (i != -1 ? 1 : 0) + (f != lowest ? 1 : 0) + (t.isNotEmpty() ? 1 : 0);
    }
};

TEST_F (ValueQueries, EveryAnsweredNameWritesOneOutputAndOthersNone)
{
    addMonitorStrips (4);
    strip (0).trackNameLabel.setText ("Host", juce::dontSendNotification);
    int answeredCount = 0;
    for (const auto& [name, id] : Commands::stringToCommandIdMap)
    {
        bool answered = false;
        int i;
        float f;
        juce::String t;
        const auto written = ask (id, answered, i, f, t);
        // A toggle answered as 0 or a level of exactly the preset is still one output: count by kind.
        if (answered)
        {
            ++answeredCount;
            EXPECT_LE (written, 1) << name;
        }
        else
        {
            EXPECT_EQ (written, 0) << name;
        }
        // Step commands, loudness resets, and monitorE's mute and pan must all report unanswered.
        const auto isStep = name.endsWith ("Plus") || name.endsWith ("Minus");
        if (isStep || name.endsWith ("LufsReset") || name == "monitorE_Mute" || name == "monitorE_Pan")
        {
            EXPECT_FALSE (answered) << name;
        }
    }
    // At least one name must answer, so the loop cannot pass when every query refuses.
    EXPECT_GT (answeredCount, 0);
}

TEST_F (ValueQueries, StripValuesAndCounts)
{
    addMonitorStrips (4);
    // Silent setup: a toggle on, a centred pan, -12.5 dB on stream2Volume and an empty name.
    strip (0).muteMonitorA.setToggleState (true, juce::dontSendNotification);
    strip (2).trackPan.setValue (0.0, juce::dontSendNotification);
    strip (1).stream2Volume.setValue (-12.5, juce::dontSendNotification);
    strip (1).trackNameLabel.setText ({}, juce::dontSendNotification);

    bool answered = false;
    int i;
    float f;
    juce::String t;
    ask (idOf ("applicationA_MuteA"), answered, i, f, t);
    EXPECT_TRUE (answered);
    EXPECT_EQ (i, 1);
    ask (idOf ("applicationC_Pan"), answered, i, f, t);
    EXPECT_TRUE (answered);
    // A pan answers in the float and leaves the integer at its -1 preset.
    EXPECT_EQ (f, 0.0f);
    EXPECT_EQ (i, -1);
    // stream2Volume is what the StreamCVolume query reads.
    ask (idOf ("applicationB_StreamCVolume"), answered, i, f, t);
    EXPECT_FLOAT_EQ (f, -12.5f);
    ask (idOf ("applicationB_Name"), answered, i, f, t);
    // An empty label answers with the strip's initial name.
    EXPECT_EQ (t, strip (1).getTrackInitialName());
    // This query answers 17; the next one answers the mixer's sampleRate as a float.
    ask (0x5025c, answered, i, f, t);
    EXPECT_EQ (i, 17);
    ask (0x50279, answered, i, f, t);
    EXPECT_FLOAT_EQ (f, (float) mixer->sampleRate);
    ask (0x5006c, answered, i, f, t);
    EXPECT_TRUE (answered);
    EXPECT_EQ (i, 0);
    // A step command answers false and leaves all three presets untouched.
    ask (idOf ("applicationA_StreamAVolumePlus"), answered, i, f, t);
    EXPECT_FALSE (answered);
    EXPECT_EQ (i, -1);
    EXPECT_EQ (f, lowest);
    EXPECT_TRUE (t.isEmpty());
}

TEST_F (ValueQueries, LayoutIndexCountsTheFlatTableAndNumLayoutsItsLength)
{
    // Mono (1), stereo (1), then the three 3-channel layouts: "3.0 ITU" is the fifth, "5.0 FILM" the seventh.
    const std::pair<int, int> cases[] = { { -1, 0 }, { 1, 1 }, { 4, 4 }, { 6, 6 }, { 4242, -1 } };
    // 4242 is no known format and maps to -1, while -1 maps to index 0.
    for (const auto& [format, index] : cases)
        EXPECT_EQ (mixer->getLayoutIndex (format), index) << format;

    size_t total = 0;
    // The layout-count query must equal the sum of the format lists over every channel count.
    for (const auto& [channels, data] : mixer->deviceSettingsPanel->channelFormats)
        total += data.formats.size();
    bool answered = false;
    int i;
    float f;
    juce::String t;
    ask (0x50275, answered, i, f, t);
    EXPECT_TRUE (answered);
    EXPECT_EQ (i, (int) total);
}

//==============================================================================
class ListenTo : public CommandExecutor
{
protected:
    ListenTo()
    {
        // All four monitor strips exist, but only A to C get a device name; the listen commands
        // act on those three.
        addMonitorStrips (4);
        for (int i = 0; i < 3; ++i)
            monitor (i).mainDropDownLabel.setText ("Built-in Output", juce::dontSendNotification);
    }
    MonitorTrack& monitor (int i) { return *mixer->monitorTracks[i]; }
    // The listening feed is the gain plugin's second mute bus, and a value above 0.5 means closed.
    bool feedClosed (int i) { return parameter (monitor (i), KestleGainProcessor::isMute2OnIndex) > 0.5f; }
    // For each of monitors A to C, "L" or "-" for its listen button, then "x" or "o" for a closed
    // or open feed.
    std::string state()
    {
        std::string text;
        for (int i = 0; i < 3; ++i)
            text += std::string (monitor (i).getListenToState() ? "L" : "-") + (feedClosed (i) ? "x" : "o") + " ";
        return text;
    }
};

TEST_F (ListenTo, ChoiceOpensOneFeedUnlessMutedOrWithoutDevice)
{
    struct Case
    {
        const char* command;
        int mutedMonitor;      // -1: none
        int deviceLessMonitor; // -1: none
        const char* expected;  // per monitor A, B, C: listened (L) and feed closed (x) or open (o)
    };
    const Case cases[] = {
        { "main_listenToA", -1, -1, "Lo -x -x " },
        { "main_listenToB", -1, -1, "-x Lo -x " },
        { "main_listenToC", -1, -1, "-x -x Lo " },
        { "main_listenToA", 0, -1, "Lx -x -x " }, // muted: the button is on but the feed stays closed
        { "main_listenToA", -1, 0, "Lx -x -x " }, // "<< none >>" counts as muted
        { "main_listenToC", 2, -1, "-x -x Lo " }, // C follows its button alone
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.command) + " muted " + juce::String (c.mutedMonitor) + " no device " + juce::String (c.deviceLessMonitor));
        for (int i = 0; i < 3; ++i)
        {
            // B's listen button starts on unless B is the one chosen, so a choice must also switch
            // another monitor off.
            monitor (i).listenButton.setToggleState (i == 1 && juce::String (c.command) != "main_listenToB", juce::dontSendNotification);
            monitor (i).setOutputMuteState (i == c.mutedMonitor);
            // getNoDeviceString marks a monitor without a device, which counts as muted.
            monitor (i).mainDropDownLabel.setText (i == c.deviceLessMonitor ? getNoDeviceString() : juce::String ("Built-in Output"),
                                                  juce::dontSendNotification);
        }
        // A controller's 0 still toggles.
        EXPECT_TRUE (perform (c.command, 0));
        EXPECT_EQ (state(), c.expected);
        int value = -1;
        float f = lowest;
        juce::String t;
        // The chosen monitor's query then answers 1.
        EXPECT_TRUE (mixer->getValue (invocation (idOf (c.command)), value, f, t));
        EXPECT_EQ (value, 1);
    }
}

TEST_F (ListenTo, PressingTheListenedMonitorAgainLeavesNoFeedOpen)
{
    perform ("main_listenToA", -1);
    EXPECT_EQ (state(), "Lo -x -x ");
    // 127 on the listened monitor switches it off, so no feed stays open.
    perform ("main_listenToA", 127);
    EXPECT_EQ (state(), "-x -x -x ");
}

TEST_F (ListenTo, UnmutingAMonitorThatIsNotListenedKeepsItsFeedClosed)
{
    perform ("main_listenToA", -1);
    // Mute and unmute B: its three buses follow the button, its listening feed stays closed.
    EXPECT_TRUE (perform ("monitorB_Mute", 1));
    // B's mute closes all three mute buses. Unmuting reopens buses 1 and 3 but leaves bus 2, the
    // listening feed, closed, since A is the one listened to.
    for (int bus : { KestleGainProcessor::isMuteOnIndex, KestleGainProcessor::isMute2OnIndex, KestleGainProcessor::isMute3OnIndex })
        EXPECT_GT (parameter (monitor (1), bus), 0.5f);
    EXPECT_TRUE (perform ("monitorB_Mute", 0));
    EXPECT_LT (parameter (monitor (1), KestleGainProcessor::isMuteOnIndex), 0.5f);
    EXPECT_LT (parameter (monitor (1), KestleGainProcessor::isMute3OnIndex), 0.5f);
    EXPECT_EQ (state(), "Lo -x -x ");

    // The same through the routine a monitor strip's removal and the setup reset call.
    monitor (2).setOutputMuteState (false);
    // applyOutputMute with -1 must likewise leave A's feed the only one open.
    mixer->applyOutputMute (-1);
    EXPECT_EQ (state(), "Lo -x -x ");
}

TEST_F (ListenTo, MainMuteDrivesTheGlobalMuteOfAllFourMonitors)
{
    // Main mute reaches the global-mute parameter of all four monitor strips, not only the three
    // with a device.
    perform (0x4000a, -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT (parameter (monitor (i), KestleGainProcessor::isGlobalMuteOnIndex), 0.5f) << i;
    perform (0x4000a, -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_LT (parameter (monitor (i), KestleGainProcessor::isGlobalMuteOnIndex), 0.5f) << i;
}

TEST_F (ListenTo, LoudnessSwitchesOfMonitorBAlsoDriveMonitorC)
{
    // Built strips carry their loudness processor once the panel has it.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return monitor (1).getLufsInternalPlugProcessor() != nullptr
                                                                    && monitor (2).getLufsInternalPlugProcessor() != nullptr; }));
    for (const auto v : { 1, 0, -1 })
    {
        EXPECT_TRUE (perform ("monitorB_LufsOnOff", v));
        // 1 switches on and 0 switches off; the following -1 toggles the off state back on, and
        // monitor C follows B each time.
        const auto expected = v == -1 ? true : v != 0;
        EXPECT_EQ (monitor (1).getLufsMeterIsOn(), expected) << v;
        EXPECT_EQ (monitor (2).getLufsMeterIsOn(), expected) << v;
    }
    EXPECT_TRUE (perform ("monitorB_LufsPlatform", 5));
    EXPECT_EQ (monitor (1).getLufsPlatform(), 5);
    EXPECT_EQ (monitor (2).getLufsPlatform(), 5);
    // -1 gives platform 2; 4242 is outside the table, so it is refused and changes nothing.
    EXPECT_TRUE (perform ("monitorB_LufsPlatform", -1));
    EXPECT_EQ (monitor (2).getLufsPlatform(), 2);
    EXPECT_FALSE (perform ("monitorB_LufsPlatform", 4242));
    EXPECT_EQ (monitor (2).getLufsPlatform(), 2);
}

//==============================================================================
class MidiMapping : public CommandExecutor
{
protected:
    // Time stamps as MIDI inputs give them: seconds of the hi-res millisecond counter.
    void send (juce::MidiMessage message)
    {
        // MIDI inputs stamp messages in seconds, so the hi-res millisecond counter is scaled by
        // 0.001.
        message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        // Each test calls handleMidi afterwards to run what arrived.
        mixer->handleIncomingMidiMessage (nullptr, message);
    }
    // One note or controller number can hold several targets, each a command id with its MIDI
    // channel.
    void map (bool controller, int number, const char* name, int channel)
    {
        (controller ? mixer->controllerMidiMappings : mixer->noteOnMidiMappings)[number].push_back ({ idOf (name), channel });
    }
};

TEST_F (MidiMapping, OnlyNoteOnsWithVelocityAndControllersOtherThanResetsRunOnTheirChannel)
{
    auto& a = strip (0);
    map (false, 60, "applicationA_MuteA", 3);
    map (true, 7, "applicationA_Volume", 3);
    map (true, 121, "applicationA_MuteC", 3);
    map (true, 123, "applicationA_MuteC", 3);
    a.outputVolume.setValue (-20.0, juce::dontSendNotification);

    struct Case
    {
        juce::MidiMessage message;
        bool monitorA;
        double volume;
    };
    // Ignored: a note-off, a note-on with velocity 0, controllers 121 and 123, and channel 4.
    // Controller 7 at 100 sets 100 × 0.5039 - 64 = -13.61 dB, and a note-on with velocity switches
    // MuteA on.
    const Case cases[] = {
        { juce::MidiMessage::noteOff (3, 60), false, -20.0 },
        { juce::MidiMessage::noteOn (3, 60, (juce::uint8) 0), false, -20.0 },
        { juce::MidiMessage::controllerEvent (3, 121, 0), false, -20.0 },
        { juce::MidiMessage::controllerEvent (3, 123, 0), false, -20.0 },
        { juce::MidiMessage::noteOn (4, 60, (juce::uint8) 100), false, -20.0 }, // other channel
        { juce::MidiMessage::controllerEvent (3, 7, 100), false, 100 * 0.5039 - 64.0 },
        { juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), true, 100 * 0.5039 - 64.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message.getDescription());
        echoes.clear();
        send (c.message);
        mixer->handleMidi();
        EXPECT_EQ (a.getMonitorAState(), c.monitorA);
        EXPECT_NEAR (a.outputVolume.getValue(), c.volume, 1.0e-4);
        // MuteC is mapped only to controllers 121 and 123, so it must never switch.
        EXPECT_FALSE (a.getMonitorCState());
    }
    EXPECT_FALSE (echoes.empty()); // the last one ran and was echoed with force
}

TEST_F (MidiMapping, DuplicatesRunTwiceInOrderAndOneClearRemovesOne)
{
    map (false, 40, "applicationB_Link", 1);
    map (false, 40, "applicationB_Link", 1);
    // Two identical mappings and a third one on note 40 run in insertion order, and each is
    // echoed.
    map (false, 40, "applicationB_MuteB", 1);
    strip (1).streamVolumesLink.setToggleState (false, juce::dontSendNotification);
    const auto startB = strip (1).getMonitorBState();

    echoes.clear();
    send (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90));
    mixer->handleMidi();
    // Link toggled twice ends where it began, off.
    EXPECT_FALSE (strip (1).getStreamVolumesLink()); // toggled twice
    EXPECT_NE (strip (1).getMonitorBState(), startB);
    EXPECT_EQ (echoes, (std::vector<int> { idOf ("applicationB_Link"), idOf ("applicationB_Link"), idOf ("applicationB_MuteB") }));

    // Clear takes the note-on target first, one at a time; the last one removes the entry.
    map (true, 9, "applicationB_Link", 1);
    // A clear takes note-on targets before controller ones. After the first clear, note 40 keeps
    // two entries; the second clear takes its other Link, and the third takes controller 9 and
    // removes that entry.
    mixer->clearNoteOnMidiAttachment (idOf ("applicationB_Link"));
    EXPECT_EQ (mixer->noteOnMidiMappings[40].size(), 2u);
    mixer->clearNoteOnMidiAttachment (idOf ("applicationB_Link"));
    mixer->clearNoteOnMidiAttachment (idOf ("applicationB_Link"));
    EXPECT_EQ (mixer->controllerMidiMappings.count (9), 0u);
    mixer->clearNoteOnMidiAttachment (idOf ("applicationB_MuteB"));
    // Removing the last target removes the note's entry, not only the contents of its list.
    EXPECT_EQ (mixer->noteOnMidiMappings.count (40), 0u);
}

TEST_F (MidiMapping, LearnCompletesIntoTheCallbackAndNeverStoresAControlWithoutCommand)
{
    std::vector<std::array<int, 3>> learnt;
    auto callback = [&learnt] (int channel, int note, int controller) { learnt.push_back ({ channel, note, controller }); };

    // The soundboard's hook arms without a popup and reports to its callback.
    mixer->handleSamplerMidiLearn (&strip (0).muteMonitorC, 1, callback);
    EXPECT_TRUE (mixer->isMidiLearning);
    send (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 0)); // no velocity: ignored while armed too
    // Controller 11 on channel 5 completes the learn. The mapping is stored, the callback gets
    // channel 5, no note (-1) and controller 11, and learning disarms.
    send (juce::MidiMessage::controllerEvent (5, 11, 64));
    mixer->handleMidi();
    EXPECT_FALSE (mixer->isMidiLearning);
    ASSERT_EQ (mixer->controllerMidiMappings.count (11), 1u);
    EXPECT_EQ (mixer->controllerMidiMappings[11][0].commandId, idOf ("applicationA_MuteC"));
    EXPECT_EQ (mixer->controllerMidiMappings[11][0].channel, 5);
    EXPECT_EQ (learnt, (std::vector<std::array<int, 3>> { { 5, -1, 11 } }));
    EXPECT_FALSE (strip (0).getMonitorCState()); // the learning message is not executed

    // Armed, then a control without a command: disarmed, and nothing is stored.
    mixer->handleSamplerMidiLearn (&strip (0).muteMonitorC, 1, callback);
    EXPECT_TRUE (mixer->isMidiLearning);
    juce::Label plain;
    // A control without a command disarms learning, so the next note-on maps nothing.
    mixer->handleMidiLearn (&plain);
    EXPECT_FALSE (mixer->isMidiLearning);
    send (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90));
    mixer->handleMidi();
    EXPECT_EQ (mixer->noteOnMidiMappings.count (61), 0u);
}
//==============================================================================
class MidiLearn : public MidiMapping
{
protected:
    // Opens the popup for the control and runs `whileShown` inside its modal loop, then dismisses it.
    // When no popup opens, `whileShown` never runs (not even on a later turn of the loop).
    void withPopup (juce::Component& control, std::function<void()> whileShown)
    {
        // Shared so that the flag outlives this call; a task that runs only after handleMidiLearn
        // has returned sees false and does nothing.
        auto pending = std::make_shared<bool> (true);
        // Posted before handleMidiLearn, because that call runs the popup's modal loop, and that
        // loop is what runs this task.
        juce::MessageManager::callAsync ([this, whileShown, pending]
        {
            if (! *pending)
                return;
            whileShown();
            dismissPopup();
        });
        // Never hangs a run: the popup goes after a few seconds whatever happens. The timer ends with
        // this call, so none is left pending (and lost) when the program exits.
        struct Bailout : juce::Timer
        {
            explicit Bailout (MidiLearn& t) : test (t) { startTimer (5000); }
            void timerCallback() override
            {
                stopTimer();
                // Dismissing the popup ends the modal loop, so handleMidiLearn returns.
                test.dismissPopup();
            }
            MidiLearn& test;
        } bailout { *this };
        mixer->handleMidiLearn (&control);
        *pending = false;
    }
    void dismissPopup()
    {
        // exitModalState ends the loop that handleMidiLearn is running; when no box exists there
        // is nothing to end.
        if (mixer->midiLearnCallout != nullptr)
            mixer->midiLearnCallout->exitModalState (0);
    }
    MIDIMappingDialog& dialog() { return *mixer->midiMappingDialog; }
    // Bounds at scale k, with each coordinate rounded on its own.
    static juce::Rectangle<int> scaled (float k, int x, int y, int w, int h)
    {
        return { juce::roundToInt (x * k), juce::roundToInt (y * k), juce::roundToInt (w * k), juce::roundToInt (h * k) };
    }
    // Runs the loop for 10 ms so the click's handlers finish before the checks.
    void click (juce::Button& button) { button.triggerClick(); pravel::test::runMessageLoopFor (10); }
};

TEST_F (MidiLearn, PopupShowsTheMappingAtEveryScaleAndClearTakesTheNoteFirst)
{
    const auto command = idOf ("applicationA_MuteA");
    // A note-on mapping and a controller mapping for the same command.
    mixer->noteOnMidiMappings[60].push_back ({ command, 2 });
    mixer->controllerMidiMappings[7].push_back ({ command, 9 });

    for (const auto scale : { 100.0f, 150.0f })
    {
        SCOPED_TRACE (scale);
        mixer->applicationScale = scale;
        // Armed first to show that opening a popup on a mapped control disarms learning.
        mixer->isMidiLearning = true; // an existing mapping disarms it
        bool shown = false;
        withPopup (strip (0).muteMonitorA, [&]
        {
            shown = true;
            EXPECT_FALSE (mixer->isMidiLearning);
            EXPECT_EQ (mixer->midiLearnCommandId, -1);
            EXPECT_EQ (dialog().getName(), "midiMappingDialog");
            // The id label shows the note-on mapping, but the channel label shows the controller's
            // channel, 9.
            EXPECT_EQ (dialog().midiIdLabel.getText(), "Note On: C3");
            EXPECT_EQ (dialog().midiChannelLabel.getText(), "Midi Channel: 9"); // the controller's channel
            EXPECT_EQ (dialog().learnButton.getButtonText(), "Clear");
            const auto k = scale / 100.0f;
            // At 150 the 230 × 130 dialog becomes 345 × 195.
            EXPECT_EQ (dialog().getBounds().getWidth(), juce::roundToInt (230 * k));
            EXPECT_EQ (dialog().getBounds().getHeight(), juce::roundToInt (130 * k));
            EXPECT_EQ (dialog().learnButton.getBounds(), scaled (k, 75, 90, 80, 30));
            EXPECT_EQ (dialog().midiChannelLabel.getBounds(), scaled (k, 10, 60, 220, 20));
            EXPECT_TRUE (mixer->midiLearnCallout->isCurrentlyModal());
        });
        EXPECT_TRUE (shown);
    }

    // Clear: the labels empty, the note-on target goes first, the button offers a learn again.
    withPopup (strip (0).muteMonitorA, [&]
    {
        click (dialog().learnButton);
        EXPECT_EQ (dialog().midiIdLabel.getText(), "");
        EXPECT_EQ (dialog().midiChannelLabel.getText(), "");
        EXPECT_EQ (dialog().learnButton.getButtonText(), "MIDI Learn");
    });
    // Clear removed the note-on mapping and left the one on controller 7.
    EXPECT_EQ (mixer->noteOnMidiMappings.count (60), 0u);
    EXPECT_EQ (mixer->controllerMidiMappings.count (7), 1u);
    // The dialog stays after its box is dismissed.
    EXPECT_NE (mixer->midiMappingDialog, nullptr);
}

TEST_F (MidiLearn, ALearnCompletesInTheOpenPopupAndMapsTheLastControlWithoutMapping)
{
    // Learn armed on control A and left armed; a popup on control B (no mapping) keeps it armed for B.
    withPopup (strip (0).muteMonitorC, [&]
    {
        // Control A has no mapping, so the button offers MIDI Learn; pressing it arms learning and
        // the button then offers Cancel Learn.
        EXPECT_EQ (dialog().learnButton.getButtonText(), "MIDI Learn");
        EXPECT_EQ (dialog().midiIdLabel.getText(), "");
        click (dialog().learnButton);
        EXPECT_TRUE (mixer->isMidiLearning);
        EXPECT_EQ (dialog().learnButton.getButtonText(), "Cancel Learn");
    });
    withPopup (strip (1).muteMonitorC, [&]
    {
        // The popup on another unmapped control shows learning still armed, and controller 7 then
        // maps to this control, B's MuteC.
        EXPECT_EQ (dialog().learnButton.getButtonText(), "Cancel Learn");
        send (juce::MidiMessage::controllerEvent (5, 7, 64));
        mixer->handleMidi();
        EXPECT_EQ (dialog().midiIdLabel.getText(), "Midi controller: Volume (coarse)");
        EXPECT_EQ (dialog().midiChannelLabel.getText(), "Midi Channel: 5");
        EXPECT_EQ (dialog().learnButton.getButtonText(), "Clear");
    });
    ASSERT_EQ (mixer->controllerMidiMappings[7].size(), 1u);
    EXPECT_EQ (mixer->controllerMidiMappings[7][0].commandId, idOf ("applicationB_MuteC"));
    EXPECT_FALSE (mixer->isMidiLearning);

    // Cancel Learn disarms; a learn with a popup that remains reports to it, not to the callback.
    int callbackCalls = 0;
    // Set so that the end of the test can show a learn completed into the dialog never reaches the
    // callback.
    mixer->midiLearnCallback = [&callbackCalls] (int, int, int) { ++callbackCalls; };
    withPopup (strip (2).muteMonitorC, [&]
    {
        // Two clicks arm and then cancel; the third arms again before the popup closes.
        click (dialog().learnButton);
        click (dialog().learnButton);
        EXPECT_FALSE (mixer->isMidiLearning);
        EXPECT_EQ (mixer->midiLearnCommandId, -1);
        EXPECT_EQ (dialog().learnButton.getButtonText(), "MIDI Learn");
        click (dialog().learnButton);
    });
    // Note 61 completes the learn into the dialog left behind, shown as C#3 under JUCE's default
    // octave numbering.
    send (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100));
    mixer->handleMidi();
    EXPECT_EQ (dialog().midiIdLabel.getText(), "Note On: C#3");
    EXPECT_EQ (callbackCalls, 0);
}

TEST_F (MidiLearn, ARightClickOnASecondControlWhileAPopupRunsReplacesIt)
{
    juce::Component::SafePointer<juce::CallOutBox> first;
    bool innerShown = false;
    withPopup (strip (0).muteMonitorA, [&]
    {
        // A safe pointer, so that the first box's deletion shows up as null.
        first = mixer->midiLearnCallout.get();
        // The second popup opens from inside the first one's loop.
        withPopup (strip (1).muteMonitorA, [&]
        {
            innerShown = true;
            EXPECT_EQ (first.getComponent(), nullptr); // the first box is gone
            EXPECT_EQ (dialog().commandId, idOf ("applicationB_MuteA"));
            EXPECT_EQ (dialog().getParentComponent(), mixer->midiLearnCallout.get());
        });
    });
    // After both popups close, exactly one call-out box is left on the desktop.
    EXPECT_TRUE (innerShown);
    EXPECT_EQ (dialog().commandId, idOf ("applicationB_MuteA"));
    int boxes = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        boxes += dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
    EXPECT_EQ (boxes, 1);
}

TEST_F (MidiLearn, AVolumeReferencePopupCarriesTheLevelEditorThatStoresAtOnce)
{
    juce::TextButton reference;
    // A volume-reference component id gives the popup the level-editor form.
    reference.setComponentID ("main_volumeRef2");
    mixer->addAndMakeVisible (reference);
    mixer->applicationScale = 150.0f;
    withPopup (reference, [&]
    {
        EXPECT_TRUE (dialog().isVolumeReference);
        EXPECT_EQ (dialog().getHeight(), 255);
        ASSERT_NE (mixer->refVolumeEditor, nullptr);
        auto& editor = *mixer->refVolumeEditor;
        EXPECT_EQ (editor.getParentComponent(), &dialog());
        // The editor sits at 0, 10 with size 230 × 40 before scaling, and the learn button moves
        // below it to y 130.
        EXPECT_EQ (editor.getBounds(), scaled (1.5f, 0, 10, 230, 40));
        EXPECT_EQ (dialog().learnButton.getBounds(), scaled (1.5f, 75, 130, 80, 30)); // below the editor
        // Lets the editor's slider take the stored -9 dB before it is checked.
        pravel::test::runMessageLoopFor (20);
        EXPECT_DOUBLE_EQ (editor.volumeSlider.getValue(), -9.0);
        EXPECT_EQ (editor.volumeSlider.getTextValueSuffix(), " dB");
        // A synchronous change stores the level at once in slot 1, the second reference.
        editor.volumeSlider.setValue (-20.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (mixer->volumeRefLevels[1], -20.0f);

        // Set Current goes back to the stored level.
        editor.volumeSlider.setValue (-30.0, juce::dontSendNotification);
        click (editor.setCurrentButton);
        EXPECT_DOUBLE_EQ (editor.volumeSlider.getValue(), -20.0);

        // Renders the dialog over a dark fill into a PNG in the artefact folder; the stream is
        // truncated so that an older, larger file leaves no trailing bytes.
        const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
        folder.createDirectory();
        auto picture = juce::Image (juce::Image::ARGB, dialog().getWidth(), dialog().getHeight(), true);
        {
            juce::Graphics g (picture);
            g.fillAll (juce::Colour (0xff2b2f33));
            dialog().paintEntireComponent (g, false);
        }
        juce::FileOutputStream out (folder.getChildFile ("midi-learn-popup-150.png"));
        out.setPosition (0);
        out.truncate();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    });
    // The other two references keep -6 and -12.
    EXPECT_FLOAT_EQ (mixer->volumeRefLevels[0], -6.0f);
    EXPECT_FLOAT_EQ (mixer->volumeRefLevels[2], -12.0f);
}

TEST_F (MidiLearn, TheTitleIsTheWindowsShortNameOfTheCommand)
{
    // A minimal command target whose only role is to give each command a short name built from its
    // component id.
    struct CommandWindow : juce::DocumentWindow, juce::ApplicationCommandTarget
    {
        CommandWindow() : juce::DocumentWindow ("commands", juce::Colours::black, 0) {}
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>&) override {}
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            info.shortName = "Short " + Commands::getComponentIdFromCommandId (id);
        }
        bool perform (const InvocationInfo&) override { return false; }
    };
    CommandWindow window;
    // Not owned, so clearing the content at the end leaves the mixer to the fixture.
    window.setContentNonOwned (mixer.get(), false);
    window.setBounds (0, 0, 600, 400);
    window.setVisible (true);
    bool shown = false;
    withPopup (strip (0).muteMonitorA, [&]
    {
        shown = true;
        EXPECT_EQ (dialog().nameLabel.getText(), "Short applicationA_MuteA");
    });
    EXPECT_TRUE (shown);
    window.clearContentComponent();
}

TEST_F (MidiLearn, TheSoundboardHookArmsCancelsOrRemovesAndClosesThePopup)
{
    auto& control = strip (0).muteMonitorC;
    const auto command = idOf ("applicationA_MuteC");
    // An empty popup, run only to leave a dialog behind.
    withPopup (strip (1).muteMonitorC, [] {});
    ASSERT_NE (mixer->midiMappingDialog, nullptr);

    std::vector<std::array<int, 3>> learnt;
    auto callback = [&learnt] (int channel, int note, int controller) { learnt.push_back ({ channel, note, controller }); };
    // Arming through the soundboard hook deletes the open dialog and its call-out box.
    mixer->handleSamplerMidiLearn (&control, 1, callback);
    EXPECT_EQ (mixer->midiMappingDialog, nullptr);
    EXPECT_EQ (mixer->midiLearnCallout, nullptr);
    send (juce::MidiMessage::noteOn (3, 48, (juce::uint8) 70));
    mixer->handleMidi();
    // Note 48 on channel 3 with velocity completes the learn: channel 3, note 48 and no
    // controller.
    EXPECT_EQ (learnt, (std::vector<std::array<int, 3>> { { 3, 48, -1 } }));

    // 2 cancels an armed learn; 3 removes one mapping of the button's command.
    mixer->handleSamplerMidiLearn (&control, 1, callback);
    // Mode 2 cancels the armed learn.
    mixer->handleSamplerMidiLearn (&control, 2, callback);
    EXPECT_FALSE (mixer->isMidiLearning);
    EXPECT_EQ (mixer->midiLearnCommandId, -1);
    mixer->noteOnMidiMappings[49].push_back ({ command, 3 });
    // Mode 3 removed the learnt note-48 mapping and left the one added by hand on note 49.
    mixer->handleSamplerMidiLearn (&control, 3, callback);
    EXPECT_EQ (mixer->noteOnMidiMappings.count (48), 0u);
    EXPECT_EQ (mixer->noteOnMidiMappings[49].size(), 1u);
}

} // namespace

// The soundboard's models: slot properties reaching their listeners, loop fitting, MPE settings.
#include "SamplerTestSupport.h"

#include "sampler/DataModel.h"
#include "sampler/MPESettingsDataModel.h"

using namespace samplertest;

namespace
{
// Records every notification as "operation slot value".
struct SlotLog final : DataModel::Listener
{
    // Each entry reads "operation slot value", so a whole test run can be compared with one
    // expected string array.
    juce::StringArray calls;
    // Only whether a factory arrived is logged, as "set" or "none", since the factory itself has
    // no readable form.
    void sampleReaderChanged (int s, std::shared_ptr<AudioFormatReaderFactory> f) override { add ("sampleReader", s, f != nullptr ? "set" : "none"); }
    void centreFrequencyHzChanged (int s, double v) override { add ("centreFrequencyHz", s, v); }
    void volumeChanged (int s, float v) override { add ("volume", s, v); }
    void sampleNameChanged (int s, juce::String v) override { add ("sampleName", s, v); }
    void samplePathChanged (int s, juce::String v) override { add ("samplePath", s, v); }
    // The colour goes through a signed int before hex conversion, and the first test expects
    // "ff5e8798" for a value with the top bit set.
    void sampleColourChanged (int s, unsigned int v) override { add ("sampleColour", s, juce::String::toHexString ((int) v)); }
    void loopModeChanged (int s, LoopMode v) override { add ("loopMode", s, (int) v); }
    void playModeChanged (int s, PlayMode v) override { add ("playMode", s, (int) v); }
    void playChanged (int s, bool v) override { add ("play", s, v ? "true" : "false"); }
    // The range is written as "start..end", and the expected logs show whole seconds printed
    // without a decimal part, for example "1..3".
    void loopPointsSecondsChanged (int s, juce::Range<double> v) override { add ("loopPointsSeconds", s, juce::String (v.getStart()) + ".." + juce::String (v.getEnd())); }
    void midiLearnChanged (int s, int v) override { add ("midiLearn", s, v); }

    // Routing every value through juce::var gives ints, floats and strings one formatting path.
    // The expected logs show a float volume printed as "0.0" or "1.5".
    void add (const char* op, int slot, const juce::var& value) { calls.add (juce::String (op) + " " + juce::String (slot) + " " + value.toString()); }
};

struct SettingsLog final : MPESettingsDataModel::Listener
{
    juce::StringArray calls;
    void synthVoicesChanged (int v) override { calls.add ("synthVoices " + juce::String (v)); }
    void voiceStealingEnabledChanged (bool v) override { calls.add ("voiceStealing " + juce::String ((int) v)); }
    void legacyModeEnabledChanged (bool v) override { calls.add ("legacyMode " + juce::String ((int) v)); }
    // Only the lower zone's member channel count is logged, which is enough to tell layouts apart
    // in these tests.
    void mpeZoneLayoutChanged (const juce::MPEZoneLayout& l) override { calls.add ("zoneLayout " + juce::String (l.getLowerZone().numMemberChannels)); }
    void legacyFirstChannelChanged (int v) override { calls.add ("first " + juce::String (v)); }
    void legacyLastChannelChanged (int v) override { calls.add ("last " + juce::String (v)); }
    void legacyPitchbendRangeChanged (int v) override { calls.add ("pitchbend " + juce::String (v)); }
};

class ModelTest : public SamplerTest
{
protected:
    // The listener is added here and removed in the destructor, so the model never holds a pointer
    // to a destroyed log.
    ModelTest() { model.addListener (&log); }
    ~ModelTest() override { model.removeListener (&log); }

    // The tree is declared before the model so that it exists when the model is built from it.
    juce::ValueTree tree { IDs::DATA_MODEL };
    DataModel model { tree };
    SlotLog log;
};
} // namespace

TEST_F (ModelTest, EachPropertyReachesItsOwnOperationWithItsSlotOnEveryModelOfTheTree)
{
    // A second model over the same tree shows that notifications come from the tree rather than
    // from the model that was written.
    DataModel other (tree);
    SlotLog otherLog;
    other.addListener (&otherLog);

    model.play[3].setValue (true, nullptr);
    model.playMode[3].setValue (PlayMode::oneShot, nullptr);
    other.volume[12].setValue (1.5f, nullptr);
    // The colour is stored through an int cast, and the check further down expects the property to
    // read back negative.
    model.sampleColour[19].setValue ((int) 0xFF5E8798u, nullptr);
    model.midiLearn[0].setValue (2, nullptr);
    // Writing the tree directly under "sampleName7" is heard as slot 7, so property names are a
    // base name followed by the slot index.
    tree.setProperty ("sampleName7", "Seven", nullptr);

    const juce::StringArray expected { "play 3 true", "playMode 3 2", "volume 12 1.5", "sampleColour 19 ff5e8798",
                                       "midiLearn 0 2", "sampleName 7 Seven" };
    EXPECT_EQ (log.calls, expected);
    EXPECT_EQ (otherLog.calls, expected);

    // Both models' cached values follow.
    EXPECT_TRUE (other.play[3].get());
    EXPECT_EQ (model.volume[12].get(), 1.5f);
    EXPECT_EQ (other.sampleName[7].get(), "Seven");
    EXPECT_LT ((int) tree["sampleColour19"], 0); // held as a signed integer

    other.removeListener (&otherLog);
}

TEST_F (ModelTest, TheFirstWriteAlwaysNotifiesAndAnEqualOneNever)
{
    // The first write is logged even though it equals the default, because the property was absent
    // before. The second, equal write is silent.
    model.volume[2].setValue (0.0f, nullptr); // equal to the default, but the property is absent
    model.volume[2].setValue (0.0f, nullptr);
    model.loopMode[2].setValue (LoopMode::none, nullptr);
    model.loopMode[2].setValue (LoopMode::forward, nullptr);
    model.loopMode[2].setValue (LoopMode::forward, nullptr);

    EXPECT_EQ (log.calls, juce::StringArray ({ "volume 2 0.0", "loopMode 2 0", "loopMode 2 1" }));
}

TEST_F (ModelTest, LoopPointsAreFittedToTheSlotsSourceAndFollowANewOne)
{
    // In each row, a source length of 0 means no reader is set. The rows expect a range longer
    // than the limit to become the whole limit, and a range that sticks out to be shifted inside
    // it with its length kept. With no source the limit is 0..1, so 0.5..3.0 becomes 0..1.
    const struct
    {
        double sourceSeconds; // 0: no source
        juce::Range<double> asked, stored;
    } rows[] = {
        { 0, { 0.5, 3.0 }, { 0.0, 1.0 } },
        { 0, { -0.25, 0.25 }, { 0.0, 0.5 } },
        { 4, { 1.0, 9.0 }, { 0.0, 4.0 } },
        { 4, { 3.5, 4.5 }, { 3.0, 4.0 } },
        { 4, { -1.0, 1.0 }, { 0.0, 2.0 } },
        { 4, { 1.0, 2.0 }, { 1.0, 2.0 } },
    };

    for (const auto& row : rows)
    {
        // A fresh tree and model for each row keep slot 1 free of any earlier source or loop.
        juce::ValueTree t (IDs::DATA_MODEL);
        DataModel m (t);
        // The sample count is seconds times 100, paired with 100.0, so a 4-second row builds 400
        // samples. The check on slot 5 below confirms that 300 samples give 3.0 seconds.
        if (row.sourceSeconds > 0)
            m.setSampleReader (1, factoryFor (constant ((int) (row.sourceSeconds * 100), 0.1f), 100.0), nullptr);

        m.setLoopPointsSeconds (1, row.asked, nullptr);
        // The source length and start are streamed so that a failing row can be identified.
        EXPECT_EQ (m.loopPointsSeconds[1].get(), row.stored) << row.sourceSeconds << ": " << row.asked.getStart();
    }

    // A new, shorter source: the reader first, then the loop moved inside it.
    model.setSampleReader (5, factoryFor (constant (400, 0.1f), 100.0), nullptr);
    model.setLoopPointsSeconds (5, { 2.0, 4.0 }, nullptr);
    // Clearing the log leaves only what the replacement reader causes.
    log.calls.clear();
    // The 2..4 loop does not fit in 3 seconds, so it is shifted to 1..3 and keeps its length of 2.
    // The reader is notified before the loop.
    model.setSampleReader (5, factoryFor (constant (300, 0.1f), 100.0), nullptr);
    EXPECT_EQ (log.calls, juce::StringArray ({ "sampleReader 5 set", "loopPointsSeconds 5 1..3" }));
    EXPECT_EQ (model.getSampleLengthSeconds (5), 3.0);

    // The same range after a source as long again notifies only the reader.
    log.calls.clear();
    // The loop already fits a source of the same length, so only the reader notification appears.
    model.setSampleReader (5, factoryFor (constant (300, 0.1f), 100.0), nullptr);
    EXPECT_EQ (log.calls, juce::StringArray ({ "sampleReader 5 set" }));
}

TEST_F (ModelTest, MpeSettingsKeepTheirLimitsAndNeverReachTheSlotListeners)
{
    // The settings are built on the fixture's tree, and the check after the listener is added
    // expects them to live in a child of that tree.
    MPESettingsDataModel settings (tree);
    SettingsLog settingsLog;
    settings.addListener (&settingsLog);
    ASSERT_TRUE (settings.getValueTree().getParent() == tree);

    // The defaults are 15 voices with legacy mode on.
    EXPECT_EQ (settings.synthVoices.get(), 15);
    EXPECT_TRUE (settings.legacyModeEnabled.get());

    const struct
    {
        // The lambdas capture the settings by reference, so each read sees the value left by its
        // own write.
        std::function<void()> write;
        std::function<int()> read;
        int stored;
    } rows[] = {
        { [&] { settings.setSynthVoices (0, nullptr); }, [&] { return settings.synthVoices.get(); }, 1 },
        { [&] { settings.setSynthVoices (64, nullptr); }, [&] { return settings.synthVoices.get(); }, 20 },
        { [&] { settings.setLegacyLastChannel (16, nullptr); }, [&] { return settings.legacyLastChannel.get(); }, 15 },
        { [&] { settings.setLegacyFirstChannel (0, nullptr); }, [&] { return settings.legacyFirstChannel.get(); }, 1 },
        { [&] { settings.setLegacyFirstChannel (20, nullptr); }, [&] { return settings.legacyFirstChannel.get(); }, 15 },
        { [&] { settings.setLegacyLastChannel (3, nullptr); }, [&] { return settings.legacyLastChannel.get(); }, 15 },
        { [&] { settings.setLegacyPitchbendRange (96, nullptr); }, [&] { return settings.legacyPitchbendRange.get(); }, 95 },
        { [&] { settings.setLegacyPitchbendRange (-2, nullptr); }, [&] { return settings.legacyPitchbendRange.get(); }, 0 },
    };
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        rows[i].write();
        EXPECT_EQ (rows[i].read(), rows[i].stored) << i;
    }

    juce::MPEZoneLayout layout;
    layout.setLowerZone (7);
    settings.mpeZoneLayout.setValue (layout, nullptr);
    // The equal layout is not notified, so "zoneLayout 7" appears only once.
    settings.mpeZoneLayout.setValue (layout, nullptr); // equal: nobody hears
    settings.voiceStealingEnabled.setValue (true, nullptr);

    EXPECT_EQ (settingsLog.calls, juce::StringArray ({ "synthVoices 1", "synthVoices 20", "last 15", "first 1", "first 15",
                                                       "pitchbend 95", "pitchbend 0", "zoneLayout 7", "voiceStealing 1" }));
    // Settings changes share the tree with the slots, yet none of them reach the slot log.
    EXPECT_TRUE (log.calls.isEmpty());

    // And slot changes never reach the settings' listeners.
    model.volume[0].setValue (1.0f, nullptr);
    // The count stays at 9, the number of entries listed above.
    EXPECT_EQ (settingsLog.calls.size(), 9);
    // The listener is removed before the local log goes out of scope.
    settings.removeListener (&settingsLog);
}

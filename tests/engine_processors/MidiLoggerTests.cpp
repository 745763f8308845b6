// The MIDI logger: what reaches its list, how the list is bounded, the table's texts, the editor.
#include "ProcessorTestHelpers.h"
#include "TestSupport.h"
#include "engine/MidiLoggerEditor.h"
#include "engine/MidiLoggerPluginDemoProcessor.h"
#include "engine/MidiTable.h"

#include <gtest/gtest.h>

namespace
{
// Stops the logger's timer in `SetUp` so the list changes only when a test calls `timerCallback`
// itself. Each pushed message's time stamp equals its value before masking, so the stamps identify
// which messages were kept.
struct LoggerFixture : ::testing::Test
{
    void SetUp() override
    {
        // Ticks are driven by hand.
        logger.stopTimer();
    }

    // One block carrying controller messages whose value and time stamp tell them apart.
    void pushBlock (int firstValue, int count)
    {
        // A zero-channel buffer: the logger has no audio buses.
        juce::AudioBuffer<float> audio (0, 64);
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (firstValue + i) & 0x7f), firstValue + i);
        logger.processBlock (audio, midi);
    }

    // The model holds the oldest entry at index 0.
    int stampAt (size_t index) { return (int) logger.getMidiListModel()[index].getTimeStamp(); }

    MidiLoggerPluginDemoProcessor logger;
};

juce::String cell (const juce::MidiMessage& message, int column)
{
    return MidiTable::getCellText (message, column);
}
} // namespace

TEST_F (LoggerFixture, BlockIsSilencedMidiPassesAndTheTickShowsNewestOnTop)
{
    juce::AudioBuffer<float> audio (2, 64);
    for (int i = 0; i < 64; ++i)
        audio.setSample (0, i, 0.5f), audio.setSample (1, i, -0.5f);

    juce::MidiBuffer midi;
    for (int position : { 0, 10, 20 })
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + position, (juce::uint8) 100), position);

    logger.processBlock (audio, midi);
    // The audio is cleared, the three MIDI events stay in the buffer, and they are only queued
    // until the tick.
    EXPECT_EQ (audio.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 3);
    EXPECT_EQ (logger.getMidiListModel().size(), 0u) << "nothing shows before the tick";

    logger.timerCallback();
    ASSERT_EQ (logger.getMidiListModel().size(), 3u);

    MidiTable table (logger.getMidiListModel());
    auto* model = table.getListBox().getModel();
    ASSERT_EQ (model->getNumRows(), 3);

    // The table shows the model in reverse order: row 0 is the newest message, stamped 20.
    const char* expectedTimes[] = { "20", "10", "0" };
    for (int row = 0; row < 3; ++row)
    {
        // With no existing component passed in, a new Label is made, and the caller owns it.
        std::unique_ptr<juce::Component> label (model->refreshComponentForCell (row, MidiTable::timeColumn, false, nullptr));
        auto* asLabel = dynamic_cast<juce::Label*> (label.get());
        ASSERT_NE (asLabel, nullptr);
        EXPECT_EQ (asLabel->getText(), expectedTimes[row]) << "row " << row;
    }

    // Double-precision blocks log the same way.
    juce::AudioBuffer<double> doubles (2, 8);
    doubles.setSample (0, 0, 1.0);
    logger.processBlock (doubles, midi);
    EXPECT_EQ (doubles.getMagnitude (0, 8), 0.0);
    logger.timerCallback();
    EXPECT_EQ (logger.getMidiListModel().size(), 6u);
}

TEST_F (LoggerFixture, ListKeepsTheLatestThousand)
{
    struct Case
    {
        const char* what;
        int before, batch;
        int expectedFirstStamp, expectedSize;
    };

    // Time stamps count up across everything pushed, so the first entry tells what was kept.
    const Case cases[] = {
        { "1500 at once into an empty list keep the last 1000", 0, 1500, 500, 1000 },
        { "800 then 300 drop the 100 oldest", 800, 300, 100, 1000 },
        { "800 then 100 keep all", 800, 100, 0, 900 },
    };

    for (const auto& c : cases)
    {
        MidiLoggerPluginDemoProcessor fresh;
        fresh.stopTimer();
        int calls = 0;
        // The callback runs once for each tick that changed the list.
        fresh.getMidiListModel().onListChanged = [&] { ++calls; };

        auto push = [&] (int first, int count)
        {
            juce::AudioBuffer<float> audio (0, 64);
            juce::MidiBuffer midi;
            for (int i = 0; i < count; ++i)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), first + i);
            fresh.processBlock (audio, midi);
            fresh.timerCallback();
        };

        if (c.before > 0)
            push (0, c.before);
        push (c.before, c.batch);

        auto& model = fresh.getMidiListModel();
        ASSERT_EQ ((int) model.size(), c.expectedSize) << c.what;
        EXPECT_EQ ((int) model[0].getTimeStamp(), c.expectedFirstStamp) << c.what;
        EXPECT_EQ ((int) model[model.size() - 1].getTimeStamp(), c.before + c.batch - 1) << c.what;
        // Each push ends with a tick that adds entries, so this counts one call per push.
        EXPECT_EQ (calls, c.before > 0 ? 2 : 1) << c.what;

        // An empty tick changes nothing and tells nobody.
        fresh.timerCallback();
        EXPECT_EQ (calls, c.before > 0 ? 2 : 1) << c.what;
    }
}

TEST_F (LoggerFixture, FullQueueDropsUntilTheNextTick)
{
    // The ring holds 16383 waiting messages; the rest of this block and the next are dropped.
    pushBlock (0, MidiQueue::queueSize + 9);
    pushBlock (MidiQueue::queueSize + 9, 5);
    logger.timerCallback();

    auto& model = logger.getMidiListModel();
    ASSERT_EQ (model.size(), 1000u);
    // The list keeps the newest 1000 of the queueSize − 1 queued messages, stamped queueSize −
    // 1001 through queueSize − 2.
    EXPECT_EQ (stampAt (0), MidiQueue::queueSize - 1 - 1000);
    EXPECT_EQ (stampAt (999), MidiQueue::queueSize - 2);

    // After the tick there is room again.
    pushBlock (100000, 2);
    logger.timerCallback();
    // Stamps 100000 and 100001 were accepted, so the queue had room again.
    EXPECT_EQ (stampAt (999), 100001);
}

TEST (MidiTableText, EveryKindOfMessage)
{
    struct Case
    {
        std::vector<juce::uint8> bytes;
        const char* message;
        const char* channel;
        const char* data;
    };

    // Note on with velocity 0 reads as "Note off", and note 60 is C3. The pitch wheel joins two
    // 7-bit bytes low byte first: 0x7f, 0x7f gives 127 + 127·128 = 16383, and 0x00, 0x40 gives
    // 64·128 = 8192. Sysex and system bytes print as hex with channel 0.
    const Case cases[] = {
        { { 0x90, 60, 100 }, "Note on", "1", "C3 Velocity 100" },
        { { 0x9f, 61, 0 }, "Note off", "16", "C#3 Velocity 0" },
        { { 0x83, 69, 64 }, "Note off", "4", "A3 Velocity 64" },
        { { 0xc1, 42 }, "Program change", "2", "42" },
        { { 0xe0, 0x7f, 0x7f }, "Pitch wheel", "1", "16383" },
        { { 0xe0, 0x00, 0x40 }, "Pitch wheel", "1", "8192" },
        { { 0xa2, 60, 33 }, "Aftertouch", "3", "C3: 33" },
        { { 0xd5, 77 }, "Channel pressure", "6", "77" },
        { { 0xb0, 123, 0 }, "All notes off", "1", "0" },
        { { 0xb0, 120, 0 }, "All sound off", "1", "0" },
        { { 0xff, 0x2f, 0x00 }, "Meta event", "0", "" },
        { { 0xb0, 7, 90 }, "Controller Volume (coarse)", "1", "90" },
        { { 0xb9, 3, 5 }, "Controller 3", "10", "5" },
        { { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 }, "f0 7e 7f 09 01 f7", "0", "" },
        { { 0xf8 }, "f8", "0", "" },
        // A message cut short by its sender reads its missing bytes as 0, never past its end.
        { { 0x90 }, "Note off", "1", "C-2 Velocity 0" },
    };

    for (const auto& c : cases)
    {
        // Every message carries time stamp 7.0, which the time column prints as "7".
        const juce::MidiMessage message (c.bytes.data(), (int) c.bytes.size(), 7.0);
        const auto what = juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (cell (message, MidiTable::messageColumn), c.message) << what;
        EXPECT_EQ (cell (message, MidiTable::channelColumn), c.channel) << what;
        EXPECT_EQ (cell (message, MidiTable::dataColumn), c.data) << what;
        EXPECT_EQ (cell (message, MidiTable::timeColumn), "7") << what;
    }
}

TEST (MidiTableText, ColumnsOfTheHeader)
{
    MidiListModel model;
    MidiTable table (model);
    auto& header = table.getListBox().getHeader();
    // Four columns with ids 1 to 4, in the order Message, Time, Channel, Data. A sort column id of
    // 0 means none is selected.
    ASSERT_EQ (header.getNumColumns (true), 4);

    const char* names[] = { "Message", "Time", "Channel", "Data" };
    const int widths[] = { 200, 100, 100, 200 };
    for (int id = 1; id <= 4; ++id)
    {
        EXPECT_EQ (header.getColumnName (id), names[id - 1]);
        EXPECT_EQ (header.getColumnWidth (id), widths[id - 1]);
    }
    EXPECT_EQ (header.getSortColumnId(), 0);

    // Building the table installs the model's change callback.
    EXPECT_TRUE (static_cast<bool> (model.onListChanged));
}

TEST_F (LoggerFixture, EditorShowsTheLogAndClearEmptiesIt)
{
    pushBlock (0, 3);
    logger.timerCallback();

    std::unique_ptr<juce::AudioProcessorEditor> editor (logger.createEditor());
    auto* loggerEditor = dynamic_cast<MidiLoggerPluginDemoProcessor::Editor*> (editor.get());
    ASSERT_NE (loggerEditor, nullptr);
    EXPECT_EQ (loggerEditor->getTable().getListBox().getModel()->getNumRows(), 3) << "gathered before the editor opened";

    // The clear takes effect through the message loop, hence the polling.
    loggerEditor->getClearButton().triggerClick();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return logger.getMidiListModel().size() == 0; }));

    pushBlock (10, 2);
    logger.timerCallback();
    EXPECT_EQ (logger.getMidiListModel().size(), 2u);

    // Once the editor is gone the ticks no longer reach its table.
    editor.reset();
    // Destroying the editor removes the model's change callback. The logger keeps gathering
    // anyway: 2 + 2 = 4.
    EXPECT_FALSE (static_cast<bool> (logger.getMidiListModel().onListChanged));
    pushBlock (20, 2);
    logger.timerCallback();
    EXPECT_EQ (logger.getMidiListModel().size(), 4u);
}

TEST (MidiLoggerState, EditorSizeIsSavedAndRestored)
{
    MidiLoggerPluginDemoProcessor logger;

    juce::MemoryBlock state;
    logger.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("state"));
    auto* uiState = xml->getChildByName ("uiState");
    ASSERT_NE (uiState, nullptr);
    // The logger's editor opens at 600×300 by default, and its size is saved as the demo's is.
    EXPECT_EQ (uiState->getIntAttribute ("width"), 600);
    EXPECT_EQ (uiState->getIntAttribute ("height"), 300);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (logger.createEditor());
        EXPECT_EQ (editor->getWidth(), 600);
        EXPECT_EQ (editor->getHeight(), 300);
        editor->setSize (800, 400);
    }

    logger.getStateInformation (state);

    MidiLoggerPluginDemoProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    std::unique_ptr<juce::AudioProcessorEditor> editor (restored.createEditor());
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 400);

    // A blob that is not XML changes nothing.
    const char junk[] = "not a state at all";
    MidiLoggerPluginDemoProcessor untouched;
    untouched.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_TRUE (untouched.lastStateBlockRefused());
    untouched.setStateInformation (nullptr, 0);
    EXPECT_FALSE (untouched.lastStateBlockRefused());
    juce::MemoryBlock after;
    untouched.getStateInformation (after);
    MidiLoggerPluginDemoProcessor pristine;
    juce::MemoryBlock expected;
    pristine.getStateInformation (expected);
    // After the refused blob and the empty call, the state matches a fresh logger's byte for byte.
    EXPECT_EQ (after, expected);
}

TEST (MidiLoggerBasics, FixedProperties)
{
    MidiLoggerPluginDemoProcessor logger;
    EXPECT_EQ (logger.getName(), "MIDI Logger");
    // No audio buses in either direction.
    EXPECT_EQ (logger.getBusCount (true), 0);
    EXPECT_EQ (logger.getBusCount (false), 0);
    EXPECT_TRUE (logger.isMidiEffect());
    EXPECT_TRUE (logger.acceptsMidi());
    EXPECT_TRUE (logger.producesMidi());
    EXPECT_EQ (logger.getNumPrograms(), 0);
    EXPECT_EQ (logger.getProgramName (0), "None");
    // The timer runs from construction, which is why the fixture stops it.
    EXPECT_TRUE (logger.isTimerRunning());
}

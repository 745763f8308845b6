// The demo processor: synth into input, delay, gain; its state, editor and transport line.
#include "ProcessorTestHelpers.h"
#include "TestSupport.h"
#include "engine/JuceDemoPluginAudioProcessor.h"
#include "engine/JuceDemoPluginAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using pravel::test::runBlocks;
using DemoEditor = JuceDemoPluginAudioProcessor::JuceDemoPluginAudioProcessorEditor;

namespace
{
// Runs the processor over `total` samples in blocks of `blockSize` and gives back one stereo
// buffer holding every processed block. `fill` writes each block's input audio and MIDI, given the
// index of the block's first sample. The second callback copies both channels of each finished
// block into `all` at that same index. Only two channels are copied, so the processor must give at
// least two.
juce::AudioBuffer<float> render (juce::AudioProcessor& processor, int total, int blockSize,
                                 const std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&, int)>& fill)
{
    // Sized to the whole run, so each block's copy at `first` must end at or before `total`.
    juce::AudioBuffer<float> all (2, total);
    runBlocks (processor, 2, total, blockSize, fill,
               [&] (const auto& block, const auto&, int first)
               {
                   for (int c = 0; c < 2; ++c)
                       all.copyFrom (c, first, block, c, 0, block.getNumSamples());
               });
    return all;
}

// `setValueNotifyingHost` takes the normalised 0..1 value, not the value in the parameter's own
// range. The id must name a parameter of the processor's state, since `getParameter` gives nullptr
// for an unknown id.
void setParameter (JuceDemoPluginAudioProcessor& demo, const char* id, float value)
{
    demo.getParameterState().getParameter (id)->setValueNotifyingHost (value);
}

// Reads back the normalised value, on the same 0..1 scale that `setParameter` writes.
float parameter (JuceDemoPluginAudioProcessor& demo, const char* id)
{
    return demo.getParameterState().getParameter (id)->getValue();
}

// A play head that hands the processor whatever `position` holds. An empty `position` stands for a
// host that reports no position at all.
struct FixedPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};
} // namespace

// The echo lands 12000 samples after the impulse at both 44.1 kHz and 96 kHz, so the delay is a
// fixed count of samples, not a fixed time. The impulse goes only into channel 0 of the first
// block.
TEST (AudioPluginDemo, ImpulseEchoesEvery12000SamplesAtAnyRate)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        JuceDemoPluginAudioProcessor demo;
        pravel::test::prepare (demo, rate, 512);

        const auto out = render (demo, 30000, 512, [] (auto& buffer, auto&, int first)
                                 {
                                     if (first == 0)
                                         buffer.setSample (0, 0, 1.0f);
                                 });

        // Gain 0.9, feedback 0.5: 0.9, then 0.45, then 0.225, nothing in between.
        EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.9f) << rate;
        EXPECT_FLOAT_EQ (out.getSample (0, 12000), 0.45f) << rate;
        EXPECT_FLOAT_EQ (out.getSample (0, 24000), 0.225f) << rate;
        // A span starting at sample 1 and 11999 samples long covers every sample between the
        // impulse and the first echo. A span starting at 12001 and 11999 samples long runs up to,
        // but not including, the second echo at 24000.
        EXPECT_EQ (out.getMagnitude (0, 1, 11999), 0.0f) << rate;
        EXPECT_EQ (out.getMagnitude (0, 12001, 11999), 0.0f) << rate;
        // Channel 1 got no input, so any sound on it would mean the two channels share one delay
        // line.
        EXPECT_EQ (out.getMagnitude (1, 0, 30000), 0.0f) << "each channel has its own line, " << rate;
    }
}

// Normalised gain 0.5 and feedback 0 give a plain scaling with no echo.
TEST (AudioPluginDemo, GainAndFeedbackFollowTheParameters)
{
    JuceDemoPluginAudioProcessor demo;
    pravel::test::prepare (demo, 48000.0, 1000);
    setParameter (demo, "gain", 0.5f);
    setParameter (demo, "delay", 0.0f);

    const auto out = render (demo, 13000, 1000, [] (auto& buffer, auto&, int first)
                             {
                                 if (first == 0)
                                     buffer.setSample (1, 3, 0.8f);
                             });
    // 0.8 × 0.5 = 0.4, at the same sample index, so the gain adds no latency.
    EXPECT_FLOAT_EQ (out.getSample (1, 3), 0.4f);
    // The checked span reaches sample 13000, past sample 12003 where an echo of the input would
    // land.
    EXPECT_EQ (out.getMagnitude (1, 4, 13000 - 4), 0.0f) << "no feedback, no echo";
}

TEST (AudioPluginDemo, NoteOnSilentInputIsScaledSinePlusEchoes)
{
    constexpr double rate = 48000.0;
    JuceDemoPluginAudioProcessor demo;
    pravel::test::prepare (demo, rate, 480);

    // 30 blocks of 480 samples make 14400, which is 2400 samples past the first echo.
    const auto out = render (demo, 14400, 480, [] (auto&, auto& midi, int first)
                             {
                                 if (first == 0)
                                     midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
                             });

    // MIDI note 69 is 440 Hz. The expected wave starts at phase 0 on sample 0, so the synth must
    // sound the note from the event's own sample with no attack.
    auto note = [&] (int i) { return std::sin (juce::MathConstants<double>::twoPi * 440.0 / rate * i); };

    // Before the first echo: 0.15 × 0.9; after it, the sound of 12000 samples earlier at half.
    for (int i = 0; i < 14400; ++i)
    {
        const auto dry = 0.135 * note (i);
        // For example, at sample 12100 the expected value is 0.135·sin(θ·12100) +
        // 0.0675·sin(θ·100), where θ = 2π·440/48000. The echo is half of the output, with no
        // second factor of the gain.
        const auto expected = i < 12000 ? dry : dry + 0.5 * 0.135 * note (i - 12000);
        ASSERT_NEAR (out.getSample (0, i), expected, 1e-4) << i;
        ASSERT_NEAR (out.getSample (1, i), expected, 1e-4) << i;
    }
}

TEST (AudioPluginDemo, OnScreenKeyboardNotesJoinTheMidi)
{
    JuceDemoPluginAudioProcessor demo;
    pravel::test::prepare (demo, 48000.0, 256);
    // The key is pressed on the keyboard state, not sent in the block's MIDI. `processBlock` must
    // merge it into the MIDI buffer that was handed in empty.
    demo.getKeyboardState().noteOn (1, 72, 1.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    demo.processBlock (buffer, midi);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).getMessage().getNoteNumber(), 72);
    // A level above 0.1 shows the merged note already sounds in this same block.
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.1f);

    // A new preparation lets every key go without sending anything.
    pravel::test::prepare (demo, 48000.0, 256);
    EXPECT_FALSE (demo.getKeyboardState().isNoteOn (1, 72));
}

TEST (AudioPluginDemo, UnpreparedBlockPassesWithoutDelayLine)
{
    // Before any preparation there is no delay line yet: the block is only scaled.
    JuceDemoPluginAudioProcessor demo;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    demo.processBlock (buffer, midi);
    // 1.0 × the default gain of 0.9.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.9f);

    // Prepared for single precision, a double block runs on the one-sample line without overrun.
    pravel::test::prepare (demo, 48000.0, 64);
    // This 100-sample float block is longer than the 64 samples given to `prepare`, and it runs
    // before the double block.
    juce::AudioBuffer<float> warm (2, 100);
    warm.clear();
    demo.processBlock (warm, midi);
    juce::AudioBuffer<double> doubles (2, 64);
    doubles.clear();
    doubles.setSample (0, 0, 1.0);
    demo.processBlock (doubles, midi);
    // Sample 0 of the double block is just 1.0 × 0.9 within 1e-6, so nothing held from earlier
    // blocks is mixed into it.
    EXPECT_NEAR (doubles.getSample (0, 0), 0.9, 1e-6);
}

// Each case has one input bus and one output bus. Per the table, matching mono or stereo pairs are
// accepted, and so is no input with stereo out or with no output. Mono out from stereo is refused,
// as is any quadraphonic bus.
TEST (AudioPluginDemo, Layouts)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* what;
        Set in, out;
        bool supported;
    };

    const Case cases[] = {
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "no input, stereo out", Set::disabled(), Set::stereo(), true },
        { "no input, no output", Set::disabled(), Set::disabled(), true },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "quad out", Set::disabled(), Set::quadraphonic(), false },
        { "quad to quad", Set::quadraphonic(), Set::quadraphonic(), false },
    };

    JuceDemoPluginAudioProcessor demo;
    for (const auto& c : cases)
    {
        // The layout is only queried, never applied, so one processor serves every case.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (demo.isBusesLayoutSupported (layout), c.supported) << c.what;
    }
}

TEST (AudioPluginDemo, StateRoundTripAndBadBlobs)
{
    JuceDemoPluginAudioProcessor demo;
    setParameter (demo, "gain", 0.25f);
    setParameter (demo, "delay", 0.75f);

    juce::MemoryBlock state;
    demo.getStateInformation (state);
    // `getXmlFromBinary` undoes JUCE's binary wrapping of XML. The tree is a `state` element with
    // a `uiState` child holding the editor's size (400×200 by default) and `PARAM` children keyed
    // by `id`.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("state"));
    ASSERT_NE (xml->getChildByName ("uiState"), nullptr);
    EXPECT_EQ (xml->getChildByName ("uiState")->getIntAttribute ("width"), 400);
    EXPECT_EQ (xml->getChildByName ("uiState")->getIntAttribute ("height"), 200);

    std::map<juce::String, double> values;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    EXPECT_DOUBLE_EQ (values["gain"], 0.25);
    EXPECT_DOUBLE_EQ (values["delay"], 0.75);

    JuceDemoPluginAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (parameter (restored, "gain"), 0.25f);
    EXPECT_FLOAT_EQ (parameter (restored, "delay"), 0.75f);

    // `sizeof` counts the trailing null, so 19 bytes are offered.
    const char junk[] = "definitely not xml";
    EXPECT_FALSE (restored.lastStateBlockRefused());
    restored.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_TRUE (restored.lastStateBlockRefused());
    // The first 6 bytes of a valid blob make a truncated one, and it is refused too.
    restored.setStateInformation (state.getData(), 6);
    EXPECT_TRUE (restored.lastStateBlockRefused());
    // An empty call is not counted as a refusal, and neither it nor the two refused blobs changed
    // the parameters.
    restored.setStateInformation (nullptr, 0);
    EXPECT_FALSE (restored.lastStateBlockRefused());
    EXPECT_FLOAT_EQ (parameter (restored, "gain"), 0.25f);
    EXPECT_FLOAT_EQ (parameter (restored, "delay"), 0.75f);
}

// The editor opens at 400×200 and is held between 400×200 and 1024×700. Its last size goes into
// the processor's state, so a processor restored from that state opens its editor at the same
// size.
TEST (AudioPluginDemoEditor, SizeLimitsAndRestoredSize)
{
    JuceDemoPluginAudioProcessor demo;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (demo.createEditor());
        EXPECT_EQ (editor->getWidth(), 400);
        EXPECT_EQ (editor->getHeight(), 200);
        EXPECT_TRUE (editor->isResizable());

        // Too small: both sides are clamped up to the minimum.
        editor->setBoundsConstrained ({ 0, 0, 100, 50 });
        EXPECT_EQ (editor->getWidth(), 400);
        EXPECT_EQ (editor->getHeight(), 200);
        editor->setBoundsConstrained ({ 0, 0, 5000, 5000 });
        EXPECT_EQ (editor->getWidth(), 1024);
        EXPECT_EQ (editor->getHeight(), 700);

        // 600×300 lies within the limits. The editor is destroyed at the end of this scope, and
        // the state is read afterwards, so the size must outlive the editor.
        editor->setBoundsConstrained ({ 0, 0, 600, 300 });
    }

    juce::MemoryBlock state;
    demo.getStateInformation (state);
    JuceDemoPluginAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    std::unique_ptr<juce::AudioProcessorEditor> editor (restored.createEditor());
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 300);
}

TEST (AudioPluginDemoEditor, ControlsKeyboardAndTrackColour)
{
    JuceDemoPluginAudioProcessor demo;
    // As the editor window opens it: the processor's active editor.
    std::unique_ptr<juce::AudioProcessorEditor> base (demo.createEditorIfNeeded());
    auto* editor = dynamic_cast<DemoEditor*> (base.get());
    ASSERT_NE (editor, nullptr);

    // The two sliders map to parameter indices 0 (gain) and 1 (delay). The keyboard gives -1,
    // meaning no parameter.
    EXPECT_EQ (editor->getControlParameterIndex (editor->getGainSlider()), 0);
    EXPECT_EQ (editor->getControlParameterIndex (editor->getDelaySlider()), 1);
    EXPECT_EQ (editor->getControlParameterIndex (editor->getKeyboard()), -1);

    // The sliders drive the parameters.
    editor->getGainSlider().setValue (0.3, juce::sendNotificationSync);
    EXPECT_NEAR (parameter (demo, "gain"), 0.3f, 1e-6f);

    // While the host reports a MIDI controller, the on-screen keyboard is hidden, and it comes
    // back when the host reports none.
    editor->hostMIDIControllerIsAvailable (true);
    EXPECT_FALSE (editor->getKeyboard().isVisible());
    editor->hostMIDIControllerIsAvailable (false);
    EXPECT_TRUE (editor->getKeyboard().isVisible());

    EXPECT_EQ (editor->getBackgroundColour(), editor->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    juce::AudioProcessor::TrackProperties track;
    track.name = "Vocals";
    track.colour = juce::Colour (0x80ff0000);
    // The new colour reaches the editor only through the message loop, hence the polling below.
    demo.updateTrackProperties (track);
    const auto before = editor->getBackgroundColour();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return editor->getBackgroundColour() != before; }));
    // The track colour 0x80ff0000 is half-transparent red. The background keeps a red hue, but its
    // alpha is 255 and its brightness lands near 0.266 rather than taking the colour as given.
    EXPECT_EQ (editor->getBackgroundColour().getAlpha(), 255);
    const auto background = editor->getBackgroundColour();
    EXPECT_NEAR (background.getBrightness(), 0.266f, 0.01f);
    EXPECT_NEAR (background.getHue(), 0.0f, 0.01f);
}

TEST (AudioPluginDemoEditor, PostedTrackUpdateOutlivedByNothing)
{
    // The call posted by a track update finds its processor gone and does nothing. The processor
    // lives in storage of the test's own, overwritten once it is destroyed: a call that reached it
    // would find no object there (and crash on the pattern) instead of a stale one.
    struct alignas (JuceDemoPluginAudioProcessor) Storage
    {
        unsigned char bytes[sizeof (JuceDemoPluginAudioProcessor)];
    };
    auto storage = std::make_unique<Storage>();
    // The processor is built in place inside `storage`. It is destroyed by an explicit destructor
    // call, and `storage` frees the bytes afterwards.
    auto* demo = new (storage->bytes) JuceDemoPluginAudioProcessor();
    std::unique_ptr<juce::AudioProcessorEditor> editor (demo->createEditorIfNeeded());
    juce::AudioProcessor::TrackProperties track;
    track.colour = juce::Colours::blue;
    // This posts the asynchronous call. The editor and then the processor are destroyed before the
    // message loop ever runs.
    demo->updateTrackProperties (track);
    // The editor goes before its processor.
    editor.reset();
    demo->~JuceDemoPluginAudioProcessor();
    constexpr unsigned char pattern = 0xA5;
    std::memset (storage->bytes, pattern, sizeof (storage->bytes));

    bool drained = false;
    // The marker is posted after the track update's call, so once `drained` is true the earlier
    // call has been delivered.
    juce::MessageManager::callAsync ([&] { drained = true; });
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return drained; }));
    // Nothing wrote where the processor was.
    EXPECT_TRUE (std::all_of (std::begin (storage->bytes), std::end (storage->bytes), [] (unsigned char b) { return b == pattern; }));
}

// The line reads: "[" + JUCE version + "]   ", then bpm to two decimals, the time signature, an
// hh:mm:ss.mmm timecode, and bar|beat|tick. A "(playing)" or "(recording)" suffix follows when the
// transport is moving. An empty position shows 120 bpm, 4/4 and zero time.
TEST (AudioPluginDemoTransport, DisplayLine)
{
    using Position = juce::AudioPlayHead::PositionInfo;
    const auto version = "[" + juce::SystemStats::getJUCEVersion() + "]   ";

    EXPECT_EQ (DemoEditor::getTimecodeDisplayText ({}), version + "120.00 bpm, 4/4  -  00:00:00.000  -  1|1|000");

    Position moving;
    moving.setBpm (98.765);
    moving.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    moving.setTimeInSeconds (3723.004);
    moving.setPpqPosition (7.5);
    moving.setIsPlaying (true);
    // 98.765 rounds to 98.77, and 3723.004 s is 1 h 2 min 3.004 s. In 6/8 a bar is 3 quarter
    // notes, so 7.5 is 1.5 quarter notes into bar 3. That is 3 eighths, so the beat is 4 with 0
    // ticks.
    EXPECT_EQ (DemoEditor::getTimecodeDisplayText (moving), version + "98.77 bpm, 6/8  -  01:02:03.004  -  3|4|000  (playing)");

    moving.setIsRecording (true);
    EXPECT_TRUE (DemoEditor::getTimecodeDisplayText (moving).endsWith ("  (recording)"));
}

TEST (AudioPluginDemoTransport, TimecodeAndBarTexts)
{
    struct TimeCase
    {
        double seconds;
        const char* text;
    };

    // A negative time shows its absolute value. 59.9996 s rounds to whole milliseconds, and the
    // carry moves into the minutes field.
    const TimeCase times[] = {
        { 0.0, "00:00:00.000" },
        { -1.5, "00:00:01.500" },
        { 3723.004, "01:02:03.004" },
        { 59.9996, "00:01:00.000" },
    };

    for (const auto& t : times)
        EXPECT_EQ (DemoEditor::timeToTimecodeString (t.seconds), t.text) << t.seconds;

    struct BarCase
    {
        double quarterNotes;
        int numerator, denominator;
        const char* text;
    };

    // In 4/4, 5.25 quarter notes is 1.25 into bar 2. That gives beat 2, and the 0.25 beat left
    // over shows as 240 ticks, so a quarter note counts 960 ticks. A zero numerator or denominator
    // falls back to 1|1|000.
    const BarCase bars[] = {
        { 0.0, 4, 4, "1|1|000" },
        { 5.25, 4, 4, "2|2|240" },
        { 7.5, 6, 8, "3|4|000" },
        { 7.5, 0, 4, "1|1|000" },
        { 7.5, 4, 0, "1|1|000" },
        // Bars shorter than a quarter note have no whole quarter notes to divide by.
        { 7.5, 1, 8, "1|1|000" },
        { 7.5, 3, 16, "1|1|000" },
    };

    for (const auto& b : bars)
        EXPECT_EQ (DemoEditor::quarterNotePositionToBarsBeatsString (b.quarterNotes, { b.numerator, b.denominator }), b.text)
            << b.numerator << "/" << b.denominator << " at " << b.quarterNotes;
}

TEST (AudioPluginDemoTransport, BlocksStoreTheHostPositionForTheEditor)
{
    JuceDemoPluginAudioProcessor demo;
    pravel::test::prepare (demo, 48000.0, 64);

    FixedPlayHead playHead;
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (140.0);
    position.setIsPlaying (true);
    playHead.position = position;
    // `processBlock` asks this play head for the position and keeps what it returns for the
    // editor.
    demo.setPlayHead (&playHead);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    demo.processBlock (buffer, midi);
    EXPECT_EQ (demo.getLastPosition().getBpm().orFallback (0.0), 140.0);
    EXPECT_TRUE (demo.getLastPosition().getIsPlaying());

    std::unique_ptr<juce::AudioProcessorEditor> base (demo.createEditor());
    auto* editor = dynamic_cast<DemoEditor*> (base.get());
    ASSERT_NE (editor, nullptr);
    // The editor shows the stored position only after the message loop has run.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return editor->getTimecodeText().contains ("140.00 bpm"); }));
    EXPECT_TRUE (editor->getTimecodeText().endsWith ("  (playing)"));

    // A play head with no position, or none at all, gives the empty position.
    playHead.position = {};
    demo.processBlock (buffer, midi);
    EXPECT_FALSE (demo.getLastPosition().getBpm().hasValue());
    // With no play head the stored position is cleared to empty, not left at 140 bpm and playing.
    demo.setPlayHead (nullptr);
    demo.processBlock (buffer, midi);
    EXPECT_FALSE (demo.getLastPosition().getIsPlaying());
}

TEST (AudioPluginDemoBasics, FixedProperties)
{
    JuceDemoPluginAudioProcessor demo;
    EXPECT_EQ (demo.getName(), "AudioPluginDemo");
    // Two channels in and two out; the default values 0.9 and 0.5 below are the gain and feedback
    // used by the echo tests above.
    EXPECT_EQ (demo.getTotalNumInputChannels(), 2);
    EXPECT_EQ (demo.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (demo.acceptsMidi());
    EXPECT_TRUE (demo.producesMidi());
    EXPECT_EQ (demo.getNumPrograms(), 0);
    // There are no programs, yet index 0 still has the name "None".
    EXPECT_EQ (demo.getProgramName (0), "None");
    ASSERT_EQ (demo.getParameters().size(), 2);
    EXPECT_EQ (demo.getParameters()[0]->getName (32), "Gain");
    EXPECT_EQ (demo.getParameters()[1]->getName (32), "Delay Feedback");
    EXPECT_FLOAT_EQ (demo.getParameters()[0]->getValue(), 0.9f);
    EXPECT_FLOAT_EQ (demo.getParameters()[1]->getValue(), 0.5f);
}

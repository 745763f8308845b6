// The reverb's tail and channel handling, and the sine synthesiser's voices and release.
#include "ProcessorTestHelpers.h"
#include "engine/ReverbPlugin.h"
#include "engine/SineWaveSynth.h"

#include <gtest/gtest.h>

#include <cmath>

using pravel::test::runBlocks;

using pravel::test::rate;

namespace
{

// Root mean square of `count` samples of one channel from `start`, summed in double precision so
// that a long, quiet tail does not lose accuracy.
double rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int count)
{
    double sum = 0.0;
    for (int i = start; i < start + count; ++i)
        sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
    return std::sqrt (sum / count);
}

// Renders a whole run into one buffer so it can be inspected afterwards.
juce::AudioBuffer<float> render (juce::AudioProcessor& processor, int channels, int total, int blockSize,
                                 const std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&, int)>& fill)
{
    // `all` spans the whole run; each processed block is copied in at its run offset `first`, so
    // later checks can index by run sample instead of by block.
    juce::AudioBuffer<float> all (channels, total);
    runBlocks (processor, channels, total, blockSize, fill,
               [&] (const auto& block, const auto&, int first)
               {
                   for (int c = 0; c < channels; ++c)
                       all.copyFrom (c, first, block, c, 0, block.getNumSamples());
               });
    return all;
}
} // namespace

TEST (ReverbPlugin, ImpulseLeavesADecayingTailAndResetClearsIt)
{
    ReverbPlugin reverb;
    pravel::test::prepare (reverb, rate, 256);

    // The impulse is written only at sample 0 of the first block; runBlocks clears every block
    // before fill, so all later input is silence.
    const auto out = render (reverb, 2, 48000, 256, [] (auto& buffer, auto&, int first)
                             {
                                 if (first == 0)
                                     buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
                             });

    // The dry part at the impulse, then a tail long after the input went silent, fading out.
    EXPECT_NEAR (out.getSample (0, 0), 0.8f, 1e-6f);
    // At 48 kHz these windows cover 50–150 ms and 800–900 ms after the impulse.
    const auto early = rms (out, 0, 2400, 4800);
    const auto late = rms (out, 0, 38400, 4800);
    EXPECT_GT (early, 1e-3);
    EXPECT_GT (late, 0.0);
    EXPECT_LT (late, early);
    EXPECT_GT (rms (out, 1, 2400, 4800), 1e-3);

    // The tail lives in the reverb's buffers: reset empties them.
    reverb.reset();
    // With a null fill, runBlocks skips the callback and the cleared input stays silent, so any
    // output would have to come from a leftover tail.
    const auto silent = render (reverb, 2, 4800, 256, nullptr);
    // This overload measures all channels over the 4800 samples, so both channels must be exactly
    // zero.
    EXPECT_EQ (silent.getMagnitude (0, 4800), 0.0f);
}

TEST (ReverbPlugin, MonoPathAndExtraChannelsAndNoChannels)
{
    ReverbPlugin reverb;
    pravel::test::prepare (reverb, rate, 256);

    // One channel: the mono path still gives a tail.
    const auto mono = render (reverb, 1, 9600, 256, [] (auto& buffer, auto&, int first)
                              {
                                  if (first == 0)
                                      buffer.setSample (0, 0, 1.0f);
                              });
    EXPECT_GT (rms (mono, 0, 2400, 4800), 1e-3);

    // Four channels: 2 and 3 come out silent whatever they carried.
    reverb.reset();
    // Every channel carries 0.5 in every block, so silence on channels 2 and 3 can only come from
    // the reverb clearing them.
    const auto wide = render (reverb, 4, 2048, 256, [] (auto& buffer, auto&, int)
                              {
                                  for (int c = 0; c < 4; ++c)
                                      for (int i = 0; i < buffer.getNumSamples(); ++i)
                                          buffer.setSample (c, i, 0.5f);
                              });
    EXPECT_GT (wide.getMagnitude (0, 0, 2048), 0.0f);
    EXPECT_EQ (wide.getMagnitude (2, 0, 2048), 0.0f);
    EXPECT_EQ (wide.getMagnitude (3, 0, 2048), 0.0f);

    // No channels at all: nothing to do, nothing touched.
    juce::AudioBuffer<float> none (0, 256);
    juce::MidiBuffer midi;
    // A zero-channel buffer must be handled without changing its shape.
    reverb.processBlock (none, midi);
    EXPECT_EQ (none.getNumChannels(), 0);
}

namespace
{
// Both helpers use MIDI channel 1; velocity is a float from 0 to 1.
juce::MidiMessage noteOn (int note, float velocity) { return juce::MidiMessage::noteOn (1, note, velocity); }
juce::MidiMessage noteOff (int note) { return juce::MidiMessage::noteOff (1, note); }

double sine (double frequency, int sample)
{
    // The phase starts at 0 on sample 0, matching notes that start at sample 0 of the run.
    return std::sin (juce::MathConstants<double>::twoPi * frequency / rate * sample);
}
} // namespace

TEST (SineWaveSynth, NotesPlayScaledSinesOnBothChannels)
{
    // One voice per note; each note is 0.15 × velocity, times the output factor 0.8.
    const std::vector<std::vector<int>> chords = { { 69 }, { 60 }, { 69, 81 }, { 60, 64, 67, 72, 76, 79, 84, 88 } };

    // Chords range from one note to eight. The expected value is a plain sum, so voices are not
    // scaled down by their count: eight notes can reach 8 × 0.12 = 0.96.
    for (const auto& chord : chords)
    {
        // A fresh synth per chord, so no voice from the previous chord is still sounding.
        SineWaveSynth synth;
        pravel::test::prepare (synth, rate, 512);

        const auto out = render (synth, 2, 2048, 512, [&] (auto&, auto& midi, int first)
                                 {
                                     if (first == 0)
                                         for (auto note : chord)
                                             midi.addEvent (noteOn (note, 1.0f), 0);
                                 });

        for (int i = 0; i < 2048; ++i)
        {
            double expected = 0.0;
            for (auto note : chord)
                expected += 0.12 * sine (440.0 * std::pow (2.0, (note - 69) / 12.0), i);

            ASSERT_NEAR (out.getSample (0, i), expected, 1e-4) << "chord of " << chord.size() << ", sample " << i;
            // The right channel must equal the left exactly, not just approximately.
            ASSERT_EQ (out.getSample (1, i), out.getSample (0, i));
        }
    }
}

TEST (SineWaveSynth, NoteOffFadesOverFiveHundredTwentyEightSamples)
{
    SineWaveSynth synth;
    // With 500-sample blocks the note-off at run sample 1000 lands at offset 0 of the third block.
    pravel::test::prepare (synth, rate, 500);

    const auto out = render (synth, 2, 3000, 500, [] (auto&, auto& midi, int first)
                             {
                                 if (first == 0)
                                     midi.addEvent (noteOn (69, 1.0f), 0);
                                 if (first == 1000)
                                     midi.addEvent (noteOff (69), 0);
                             });

    // Each released sample is scaled by 0.99^k; the 528th is the last one.
    for (int k = 0; k < 528; ++k)
        ASSERT_NEAR (out.getSample (0, 1000 + k), 0.12 * sine (440.0, 1000 + k) * std::pow (0.99, k), 1e-5) << k;

    // From 1528 = 1000 + 528 onward, both channels must be exactly zero for the remaining 1472
    // samples.
    EXPECT_EQ (out.getMagnitude (0, 1528, 3000 - 1528), 0.0f);
    EXPECT_EQ (out.getMagnitude (1, 1528, 3000 - 1528), 0.0f);
}

TEST (SineWaveSynth, SilentWithoutMidiAndPassesMidiOn)
{
    SineWaveSynth synth;
    pravel::test::prepare (synth, rate, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.7f), buffer.setSample (1, i, -0.7f);
    juce::MidiBuffer midi;
    synth.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    // No MIDI in means no MIDI out; nothing is generated.
    EXPECT_TRUE (midi.isEmpty());

    midi.addEvent (noteOn (64, 0.5f), 17);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 40);
    // A note-on at 17 and a channel-2 volume controller at 40 both come back, in order and at
    // their original sample positions.
    synth.processBlock (buffer, midi);
    ASSERT_EQ (midi.getNumEvents(), 2);
    auto it = midi.begin();
    EXPECT_EQ ((*it).samplePosition, 17);
    EXPECT_TRUE ((*it).getMessage().isNoteOn());
    ++it;
    EXPECT_EQ ((*it).samplePosition, 40);
    EXPECT_TRUE ((*it).getMessage().isControllerOfType (7));
}

TEST (SmallProcessors, FixedProperties)
{
    ReverbPlugin reverb;
    SineWaveSynth synth;

    EXPECT_EQ (reverb.getName(), "Reverb");
    EXPECT_EQ (reverb.getTotalNumInputChannels(), 2);
    EXPECT_FALSE (reverb.acceptsMidi());
    EXPECT_FALSE (reverb.hasEditor());

    EXPECT_EQ (synth.getName(), "Sine Wave Synth");
    // The synth has no inputs and two outputs.
    EXPECT_EQ (synth.getTotalNumInputChannels(), 0);
    EXPECT_EQ (synth.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (synth.acceptsMidi());
    EXPECT_TRUE (synth.producesMidi());
    EXPECT_FALSE (synth.supportsDoublePrecisionProcessing());

    // Neither keeps any state.
    juce::MemoryBlock state;
    reverb.getStateInformation (state);
    synth.getStateInformation (state);
    // The same block is passed to both calls and ends up empty.
    EXPECT_EQ (state.getSize(), 0u);
}

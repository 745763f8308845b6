// The strip's gain processor: parameters, per-block gain decisions, pan, meters and recording hook.
#include <gtest/gtest.h>

#include "engine/KestleGainProcessor.h"
#include "recorder/AudioRecorder.h"

#include <functional>
#include <limits>
#include <vector>

namespace
{
// Block length shared by every test here. rampAt also divides by it, so a ramp is measured across
// exactly one block.
constexpr int blockSize = 64;

// A ramp across one block as the framework's gain ramp applies it; from == to is a constant.
struct Ramp
{
    float from, to;
};

// Linear gain from 'from' at sample 0, reaching 'to' only at i = blockSize, one past the last
// sample. For example, {1, 0.5} gives 0.75 at i = 32 and 1 − 0.5·63/64 ≈ 0.508 at i = 63.
float rampAt (Ramp r, int i) { return r.from + (r.to - r.from) * (float) i / (float) blockSize; }

// One processor lives for the whole test, so ramps, glides and meter state carry over from one
// block to the next.
class Kestle : public ::testing::Test
{
protected:
    KestleGainProcessor proc;
    juce::MidiBuffer midi;

    // setValue changes the value without notifying listeners. The pan tests below use
    // notifications instead, because the pan moves only through them.
    void set (int index, float value) { proc.getParameters()[index]->setValue (value); }

    // Runs one block whose input is a constant 1 on the left and 0.5 on the right.
    juce::AudioBuffer<float> runBlock (float left = 1.0f, float right = 0.5f)
    {
        // Six channels are three stereo buses. Only bus 0 holds input; the others get 9 so any bus
        // the processor fails to overwrite is caught.
        juce::AudioBuffer<float> buffer (6, blockSize);
        buffer.clear();
        for (int i = 0; i < blockSize; ++i)
        {
            buffer.setSample (0, i, left);
            buffer.setSample (1, i, right);
            // What the graph leaves in the send channels must not leak through.
            for (int ch = 2; ch < 6; ++ch)
                buffer.setSample (ch, i, 9.0f);
        }
        proc.processBlock (buffer, midi);
        return buffer;
    }

    // Assumes runBlock's default inputs of 1 on the left and 0.5 on the right. Each sample of the
    // bus must equal that input times the ramp at that sample, within 1e-6.
    static void expectBus (const juce::AudioBuffer<float>& b, int bus, Ramp r, const std::string& where)
    {
        for (int ch = bus * 2; ch < bus * 2 + 2; ++ch)
        {
            const float input = (ch % 2 == 0) ? 1.0f : 0.5f;
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NEAR (b.getSample (ch, i), input * rampAt (r, i), 1.0e-6f)
                    << where << ", bus " << bus << ", channel " << ch << ", sample " << i;
        }
    }
};
} // namespace

TEST_F (Kestle, BusesNameAndThirteenParametersInOrder)
{
    EXPECT_EQ (proc.getName(), "Kestle Gain PlugIn");
    EXPECT_EQ (proc.getTotalNumInputChannels(), 2);
    EXPECT_EQ (proc.getTotalNumOutputChannels(), 6);
    EXPECT_EQ (proc.getBusCount (true), 1);
    EXPECT_EQ (proc.getBusCount (false), 3);
    // All three output buses share the name "Output".
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (proc.getBus (false, b)->getName(), "Output");
    EXPECT_FALSE (proc.acceptsMidi());
    EXPECT_TRUE (proc.hasEditor());

    struct Expected
    {
        const char* id;
        const char* name;
        bool isBool;
        float min, max, interval, def;
    };
    const Expected table[] = {
        { "gain1", "Gain1", false, 0, 1, 0.01f, 1 },
        { "gain2", "Gain2", false, 0, 1, 0.01f, 1 },
        { "gain3", "Gain3", false, 0, 1, 0.01f, 1 },
        { "dimVolume", "Dim Volume", false, 0, 1, 0, 0.12f },
        { "isDimOn", "Is Dim On", true, 0, 1, 0, 0 },
        { "mainVolume", "Main Volume", false, 0, 1, 0, 1 },
        { "isGlobalMuteOn", "Is Global Mute On", true, 0, 1, 0, 0 },
        { "isMuteOn", "Mute", true, 0, 1, 0, 0 },
        { "isMute2On", "Is Mute 2 On", true, 0, 1, 0, 0 },
        { "isMute3On", "Is Mute 3 On", true, 0, 1, 0, 0 },
        { "isMeterOn", "Is Meter On", true, 0, 1, 0, 0 },
        { "isCueOn", "Is Cue On", true, 0, 1, 0, 0 },
        { "pan", "Pan", false, -100, 100, 0.01f, 0 },
    };

    const auto& params = proc.getParameters();
    ASSERT_EQ (params.size(), 13);
    // The parameters' order fixes the Index constants used below. For example, index 0 is gain1, 3
    // is dim volume and 5 is main volume, as the next test relies on. Names are fetched with a
    // 100-character limit, so none is cut short.
    for (int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE (table[i].id);
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), table[i].id);
        EXPECT_EQ (withId->getVersionHint(), 0);
        EXPECT_EQ (params[i]->getName (100), table[i].name);
        if (table[i].isBool)
        {
            auto* b = dynamic_cast<juce::AudioParameterBool*> (params[i]);
            ASSERT_NE (b, nullptr);
            EXPECT_EQ (b->get(), table[i].def != 0);
        }
        else
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
            ASSERT_NE (f, nullptr);
            EXPECT_FLOAT_EQ (f->range.start, table[i].min);
            EXPECT_FLOAT_EQ (f->range.end, table[i].max);
            EXPECT_FLOAT_EQ (f->range.interval, table[i].interval);
            EXPECT_FLOAT_EQ (f->get(), table[i].def);
        }
    }
}

TEST_F (Kestle, StepParametersSnapAndVolumesStayContinuous)
{
    // Only gain1 has an interval of 0.01, so 0.574 snaps to 0.57. Main and dim volume have
    // interval 0 and keep the exact value.
    set (KestleGainProcessor::gain1Index, 0.574f);
    set (KestleGainProcessor::mainVolumeIndex, 0.574f);
    set (KestleGainProcessor::dimVolumeIndex, 0.333f);
    EXPECT_FLOAT_EQ (dynamic_cast<juce::AudioParameterFloat*> (proc.getParameters()[0])->get(), 0.57f);
    EXPECT_FLOAT_EQ (dynamic_cast<juce::AudioParameterFloat*> (proc.getParameters()[5])->get(), 0.574f);
    EXPECT_FLOAT_EQ (dynamic_cast<juce::AudioParameterFloat*> (proc.getParameters()[3])->get(), 0.333f);
}

TEST_F (Kestle, DefaultsLeaveEveryBusBitIdenticalToTheInput)
{
    juce::AudioBuffer<float> buffer (6, blockSize);
    juce::Random random (7);
    for (int i = 0; i < blockSize; ++i)
    {
        buffer.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
        buffer.setSample (1, i, random.nextFloat() * 2.0f - 1.0f);
    }
    juce::AudioBuffer<float> input;
    input.makeCopyOf (buffer);

    // Three blocks pass with no ramp from the defaults. Every output channel ch equals input
    // channel ch % 2, so each bus is an exact copy of the stereo input.
    for (int block = 0; block < 3; ++block)
    {
        juce::AudioBuffer<float> b;
        b.makeCopyOf (input);
        proc.processBlock (b, midi);
        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (b.getSample (ch, i), input.getSample (ch % 2, i)) << "channel " << ch;
    }
}

// Each case is a list of blocks: the parameter changes made before the block, then the gains
// expected on buses 0, 1 and 2 across it.
struct GainStep
{
    // Parameter changes are made before the block. The three ramps are the gains expected across
    // that block on buses 0, 1 and 2.
    std::vector<std::pair<int, float>> changes;
    Ramp bus0, bus1, bus2;
};

struct GainCase
{
    const char* name;
    std::vector<GainStep> steps;
};

TEST_F (Kestle, GainDecisionsPerBlock)
{
    using K = KestleGainProcessor;
    // The ramp {1, 1} means the gain holds at 1; {0, 0} means silence for the whole block.
    const Ramp one { 1, 1 }, zero { 0, 0 };

    // A change usually ramps across one block and then holds, and products compose. For example,
    // main volume 0.5 with gain1 0.5 ramps bus 0 from 1 to 0.25. Dim multiplies by the default dim
    // volume of 0.12, so 0.5 dimmed is 0.06 and becomes 0.15 once dim volume is 0.3. Plain mute
    // cuts with no ramp, while global mute and mutes 2 and 3 fade.
    const std::vector<GainCase> cases = {
        { "gain1 ramps once then holds",
          { { { { K::gain1Index, 0.5f } }, { 1, 0.5f }, one, one }, { {}, { 0.5f, 0.5f }, one, one } } },
        { "main volume times gain1",
          { { { { K::mainVolumeIndex, 0.5f }, { K::gain1Index, 0.5f } }, { 1, 0.25f }, one, one },
            { {}, { 0.25f, 0.25f }, one, one } } },
        { "global mute fades out, holds, fades back in; sends untouched",
          { { { { K::isGlobalMuteOnIndex, 1 } }, { 1, 0 }, one, one },
            { {}, zero, one, one },
            { { { K::isGlobalMuteOnIndex, 0 } }, { 0, 1 }, one, one },
            { {}, one, one, one } } },
        { "plain mute cuts and restores without a fade",
          { { { { K::gain1Index, 0.5f } }, { 1, 0.5f }, one, one },
            { { { K::isMuteOnIndex, 1 } }, zero, one, one },
            { {}, zero, one, one },
            { { { K::isMuteOnIndex, 0 } }, { 0.5f, 0.5f }, one, one } } },
        { "mute 2 fades bus 1 out and back to gain2",
          { { { { K::gain2Index, 0.5f } }, one, { 1, 0.5f }, one },
            { { { K::isMute2OnIndex, 1 } }, one, { 0.5f, 0 }, one },
            { {}, one, zero, one },
            { { { K::isMute2OnIndex, 0 } }, one, { 0, 0.5f }, one },
            { {}, one, { 0.5f, 0.5f }, one } } },
        { "mute 3 fades bus 2 only",
          { { { { K::isMute3OnIndex, 1 } }, one, one, { 1, 0 } },
            { {}, one, one, zero },
            { { { K::isMute3OnIndex, 0 } }, one, one, { 0, 1 } } } },
        { "gain of zero clears a send",
          { { { { K::gain3Index, 0 } }, one, one, { 1, 0 } }, { {}, one, one, zero } } },
        { "dim fades down to the dim volume and holds",
          { { { { K::isDimOnIndex, 1 } }, { 1, 0.12f }, one, one },
            { {}, { 0.12f, 0.12f }, one, one } } },
        { "dim with gain1: fades between the dimmed and undimmed levels",
          { { { { K::gain1Index, 0.5f }, { K::isDimOnIndex, 1 } }, { 0.5f, 0.06f }, one, one },
            { {}, { 0.06f, 0.06f }, one, one },
            { { { K::dimVolumeIndex, 0.3f } }, { 0.06f, 0.15f }, one, one },
            { { { K::isDimOnIndex, 0 } }, { 0.15f, 0.5f }, one, one },
            { {}, { 0.5f, 0.5f }, one, one } } },
        { "dim volume of exactly 1 holds the level",
          { { { { K::dimVolumeIndex, 1 }, { K::isDimOnIndex, 1 } }, one, one, one }, { {}, one, one, one } } },
        { "global mute on an already muted bus stays silent",
          { { { { K::isMuteOnIndex, 1 } }, zero, one, one },
            { { { K::isGlobalMuteOnIndex, 1 } }, zero, one, one },
            { {}, zero, one, one },
            { { { K::isGlobalMuteOnIndex, 0 } }, zero, one, one },
            { { { K::isMuteOnIndex, 0 } }, { 0, 1 }, one, one } } },
        { "releasing the global mute while dimmed fades in from silence",
          { { { { K::isDimOnIndex, 1 } }, { 1, 0.12f }, one, one },
            { { { K::isGlobalMuteOnIndex, 1 } }, { 0.12f, 0 }, one, one },
            { { { K::isGlobalMuteOnIndex, 0 } }, { 0, 0.12f }, one, one },
            { {}, { 0.12f, 0.12f }, one, one } } },
        // Dim switched in the block that unmutes, or while muted: the bus comes back dimmed.
        { "global unmute and dim in one block fade in to the dimmed level",
          { { { { K::isGlobalMuteOnIndex, 1 } }, { 1, 0 }, one, one },
            { { { K::isGlobalMuteOnIndex, 0 }, { K::isDimOnIndex, 1 } }, { 0, 0.12f }, one, one },
            { {}, { 0.12f, 0.12f }, one, one } } },
        { "dim pressed while globally muted: the release fades in to the dimmed level",
          { { { { K::isGlobalMuteOnIndex, 1 } }, { 1, 0 }, one, one },
            { { { K::isDimOnIndex, 1 } }, zero, one, one },
            { { { K::isGlobalMuteOnIndex, 0 } }, { 0, 0.12f }, one, one },
            { {}, { 0.12f, 0.12f }, one, one } } },
        { "dim released while globally muted: the release fades in to the full level",
          { { { { K::isDimOnIndex, 1 } }, { 1, 0.12f }, one, one },
            { { { K::isGlobalMuteOnIndex, 1 } }, { 0.12f, 0 }, one, one },
            { { { K::isDimOnIndex, 0 }, { K::isGlobalMuteOnIndex, 0 } }, { 0, 1 }, one, one },
            { {}, one, one, one } } },
        { "plain unmute and dim in one block restore the dimmed level without a fade",
          { { { { K::isMuteOnIndex, 1 } }, zero, one, one },
            { { { K::isMuteOnIndex, 0 }, { K::isDimOnIndex, 1 } }, { 0.12f, 0.12f }, one, one },
            { {}, { 0.12f, 0.12f }, one, one } } },
        { "dim pressed while plainly muted: the unmute restores the dimmed level",
          { { { { K::isMuteOnIndex, 1 } }, zero, one, one },
            { { { K::isDimOnIndex, 1 } }, zero, one, one },
            { { { K::isMuteOnIndex, 0 } }, { 0.12f, 0.12f }, one, one } } },
        { "cue switch changes nothing audible",
          { { { { K::isCueOnIndex, 1 } }, one, one, one } } },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case keeps each case's ramps and mute state from leaking into the
        // next.
        KestleGainProcessor fresh;
        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            const auto& step = c.steps[s];
            for (auto [index, value] : step.changes)
                fresh.getParameters()[index]->setValue (value);

            // Filled exactly as runBlock fills its buffer, so expectBus's fixed inputs of 1 and
            // 0.5 hold here too.
            juce::AudioBuffer<float> b (6, blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                b.setSample (0, i, 1.0f);
                b.setSample (1, i, 0.5f);
                for (int ch = 2; ch < 6; ++ch)
                    b.setSample (ch, i, 9.0f);
            }
            fresh.processBlock (b, midi);

            const auto where = std::string (c.name) + ", block " + std::to_string (s);
            expectBus (b, 0, step.bus0, where);
            expectBus (b, 1, step.bus1, where);
            expectBus (b, 2, step.bus2, where);
        }
    }
}

TEST_F (Kestle, PanGlidesToHardLeftOnAllBusesAndClamps)
{
    // The pan reaches the processor only through its value-change notification.
    proc.getParameters()[KestleGainProcessor::panIndex]->setValueNotifyingHost (-5.0f);

    // 0.05 s at the panner's own 44.1 kHz: 2205 samples of glide.
    const int glide = 2205;
    int processed = 0;
    // The loop runs while fewer than glide + blockSize = 2269 samples are done, so it ends after
    // 36 blocks, or 2304 samples. Only the last block passes the check for a finished glide.
    while (processed < glide + blockSize)
    {
        auto b = runBlock (1.0f, 1.0f);
        processed += blockSize;
        if (processed > glide + blockSize - 1)
        {
            for (int bus = 0; bus < 3; ++bus)
            {
                // At hard left an input of 1 gives 2 on the left and 0 on the right, on every bus.
                EXPECT_NEAR (b.getSample (bus * 2, blockSize - 1), 2.0f, 1.0e-4f) << "bus " << bus;
                EXPECT_NEAR (b.getSample (bus * 2 + 1, blockSize - 1), 0.0f, 1.0e-4f) << "bus " << bus;
            }
        }
        else if (processed == blockSize)
        {
            // Still gliding after the first block.
            EXPECT_LT (b.getSample (0, blockSize - 1), 1.1f);
            EXPECT_GT (b.getSample (0, blockSize - 1), 1.0f);
        }
    }

    // Hard right: left 0, right 2.
    proc.getParameters()[KestleGainProcessor::panIndex]->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> last;
    // Goes from hard left to hard right. (2·2205)/64 + 2 = 70 blocks, or 4480 samples, which is
    // more than a full-range glide of 4410 samples.
    for (int n = 0; n < (2 * glide) / blockSize + 2; ++n)
        last = runBlock (1.0f, 1.0f);
    EXPECT_NEAR (last.getSample (2, blockSize - 1), 0.0f, 1.0e-4f);
    EXPECT_NEAR (last.getSample (3, blockSize - 1), 2.0f, 1.0e-4f);
}

TEST_F (Kestle, EditorPansAcrossItsWholeRangeAndStripsStillSendPositions)
{
    // The processor's own editor: its one pan slider, the last slider it shows.
    std::unique_ptr<juce::AudioProcessorEditor> editor (proc.createEditor());
    std::vector<juce::Slider*> sliders;
    // Collects the sliders depth-first across the editor's component tree, so the pan slider is
    // the last one found.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
            sliders.push_back (slider);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (*editor);
    ASSERT_EQ (sliders.size(), 6u); // three gains, dim volume, main volume, pan
    auto& panSlider = *sliders.back();

    // Input 1 on both sides: left gain 1 - p, right gain 1 + p once the glide is over.
    const auto settledPan = [this]
    {
        juce::AudioBuffer<float> b;
        for (int n = 0; n < 2 * 2205 / blockSize + 2; ++n)
            b = runBlock (1.0f, 1.0f);
        return (b.getSample (1, blockSize - 1) - b.getSample (0, blockSize - 1)) / 2.0f;
    };

    struct Case
    {
        bool fromEditor;
        double value; // the slider's position, or the position a strip announces
        float expectedPan;
    };
    // The editor maps slider positions 0 to 1 onto a pan of −1 to 1, so 0.25 gives −0.5. A strip's
    // announced position is used as it is and clamped, so 3.0 settles at 1.0.
    const Case cases[] = {
        { true, 0.0, -1.0f }, { true, 0.25, -0.5f }, { true, 0.5, 0.0f }, { true, 1.0, 1.0f },
        { false, -0.5, -0.5f }, { false, 0.25, 0.25f }, { false, 3.0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.fromEditor ? "editor " : "strip ") + std::to_string (c.value));
        if (c.fromEditor)
        {
            panSlider.setValue (c.value, juce::sendNotificationSync);
        }
        else
        {
            auto* parameter = proc.getParameters()[KestleGainProcessor::panIndex];
            parameter->setValue ((float) c.value);
            // The pan takes its value from the notification, not from setValue alone.
            parameter->sendValueChangedMessageToListeners ((float) c.value);
        }
        EXPECT_NEAR (settledPan(), c.expectedPan, 1.0e-4f);
    }
}

TEST_F (Kestle, MetersFeedOnlyWhenOnAndHeldByAView)
{
    set (KestleGainProcessor::gain1Index, 0.5f);
    // The gain1 change ramps in this block. Later blocks therefore carry a steady 0.5 gain.
    runBlock(); // ramp block
    // Metering off: untouched even with a view.
    KestleGainProcessor::LevelMeter::Ptr left = proc.levelMeterLeft;
    runBlock();
    // Holding a pointer to the meter is not enough: with metering off, it is not fed.
    EXPECT_EQ (left->peak.load(), 0.0f);

    set (KestleGainProcessor::isMeterOnIndex, 1);
    KestleGainProcessor::LevelMeter::Ptr stereo = proc.levelMeterStereo;
    runBlock (0.8f, 0.4f);
    // Left has a view, right has none.
    EXPECT_FLOAT_EQ (left->peak.exchange (0.0f), 0.4f);
    EXPECT_FLOAT_EQ (left->peakHold.load(), 0.4f);
    // The right meter is not fed because no pointer to it is held. The stereo meter is held but is
    // not fed by these blocks either.
    EXPECT_EQ (proc.levelMeterRight->peak.load(), 0.0f);
    EXPECT_EQ (stereo->peak.load(), 0.0f);

    // After the read-and-clear, a quieter block sets the peak; the hold keeps the loudest.
    runBlock (0.2f, 0.1f);
    // This block gives 0.2 × 0.5 = 0.1, while the hold keeps 0.4 from the earlier block.
    EXPECT_FLOAT_EQ (left->peak.exchange (0.0f), 0.1f);
    EXPECT_FLOAT_EQ (left->peakHold.load(), 0.4f);

    KestleGainProcessor::LevelMeter::Ptr right = proc.levelMeterRight;
    runBlock (1.0f, -0.6f);
    // −0.6 × 0.5 gives a magnitude of 0.3 once a pointer to the right meter is held.
    EXPECT_FLOAT_EQ (right->peak.load(), 0.3f);
    EXPECT_EQ (stereo->peak.load(), 0.0f);
}

TEST_F (Kestle, LayoutSupportFollowsTheFirstOutputBus)
{
    // The processor's own layout is accepted. A 5.1 first output bus is refused.
    auto layout = proc.getBusesLayout();
    EXPECT_TRUE (proc.checkBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (proc.checkBusesLayoutSupported (layout));
}

namespace
{
// One after-plug-ins writer of the recorder, writing 32-bit float WAV into memory.
struct RecordedStem
{
    juce::MemoryBlock data;

    std::unique_ptr<AudioRecorder::ThreadedWriter> makeWriter (AudioRecorder& recorder)
    {
        juce::WavAudioFormat wav;
        // The WAV writer streams into data through a memory stream. It is wrapped in a
        // ThreadedWriter on the recorder's first writer thread with the recorder's FIFO size.
        auto* writer = wav.createWriterFor (new juce::MemoryOutputStream (data, false), 48000.0, 2, 32, {}, 0);
        return std::make_unique<AudioRecorder::ThreadedWriter> (writer, *recorder.writerThreads[0], AudioRecorder::fifoSamples);
    }

    // Parses the WAV held in data back into a buffer. An unreadable header gives an empty buffer,
    // which fails the channel-count check.
    juce::AudioBuffer<float> read() const
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (data, false), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> out ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&out, 0, (int) reader->lengthInSamples, 0, true, true);
        return out;
    }
};
} // namespace

TEST_F (Kestle, RecorderHookWritesBusZeroOnlyWhileRecordingForAKnownClient)
{
    AudioRecorder recorder;
    RecordedStem stem;
    // Client 3 is registered with a two-channel writer, matching the recorderClient set on the
    // processor below.
    ASSERT_TRUE (recorder.addTrackWriter (static_cast<eDevicesClients> (3), stem.makeWriter (recorder), 2));

    proc.recorderClient = 3;
    proc.audioRecorder = &recorder;
    set (KestleGainProcessor::gain1Index, 0.5f);
    set (KestleGainProcessor::gain2Index, 0.25f);

    // Runs before start, so this block contributes nothing to the file.
    runBlock(); // idle: nothing written
    ASSERT_TRUE (recorder.start());
    auto first = runBlock();
    auto second = runBlock();

    // Another strip without a writer of its own writes nothing.
    KestleGainProcessor other;
    other.recorderClient = 5;
    other.audioRecorder = &recorder;
    juce::AudioBuffer<float> otherBlock (6, blockSize);
    otherBlock.clear();
    other.processBlock (otherBlock, midi);

    recorder.stop();
    // The processor is detached from the recorder after stop.
    proc.audioRecorder = nullptr;

    const auto written = stem.read();
    ASSERT_EQ (written.getNumChannels(), 2);
    ASSERT_EQ (written.getNumSamples(), 2 * blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
        {
            // The file equals bus 0 of the processor's output, so the recording is taken after the
            // processor's gain: gain1's ramp to 0.5 shows, and gain2 does not.
            ASSERT_EQ (written.getSample (ch, i), first.getSample (ch, i));
            ASSERT_EQ (written.getSample (ch, blockSize + i), second.getSample (ch, i));
        }
}

TEST_F (Kestle, ABlockWithANonFiniteSampleGoesOnAsSilenceToEveryBusTheMetersAndTheRecorderAndTheNextCleanBlockPlays)
{
    AudioRecorder recorder;
    RecordedStem stem;
    ASSERT_TRUE (recorder.addTrackWriter (static_cast<eDevicesClients> (3), stem.makeWriter (recorder), 2));
    proc.recorderClient = 3;
    proc.audioRecorder = &recorder;
    set (KestleGainProcessor::isMeterOnIndex, 1);
    KestleGainProcessor::LevelMeter::Ptr left = proc.levelMeterLeft, right = proc.levelMeterRight;
    ASSERT_TRUE (recorder.start());

    struct Case
    {
        float value;
        int channel, sample;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The cases cover both channels at the first, middle and last samples, with quiet NaN, both
    // infinities, negated NaN and signalling NaN.
    const Case cases[] = {
        { nan, 0, 0 }, { nan, 1, blockSize - 1 }, { inf, 0, blockSize / 2 }, { -inf, 1, 0 },
        { -nan, 0, blockSize - 1 }, { std::numeric_limits<float>::signaling_NaN(), 1, 7 },
    };
    int blocks = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " in channel " + juce::String (c.channel) + " at " + juce::String (c.sample));
        juce::AudioBuffer<float> buffer (6, blockSize);
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 6; ++ch)
                buffer.setSample (ch, i, ch == 0 ? 1.0f : ch == 1 ? 0.5f : 9.0f);
        buffer.setSample (c.channel, c.sample, c.value);
        proc.processBlock (buffer, midi);
        ++blocks;
        // One non-finite sample in either input channel turns all six output channels to zero, and
        // both meters read zero for that block.
        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << "channel " << ch << ", sample " << i;
        EXPECT_EQ (left->peak.exchange (0.0f), 0.0f);
        EXPECT_EQ (right->peak.exchange (0.0f), 0.0f);

        // The following clean block plays at full gain with no fade back in, and the meters read 1
        // and 0.5.
        expectBus (runBlock(), 0, { 1.0f, 1.0f }, "the clean block after it");
        ++blocks;
        EXPECT_FLOAT_EQ (left->peak.exchange (0.0f), 1.0f);
        EXPECT_FLOAT_EQ (right->peak.exchange (0.0f), 0.5f);
    }
    recorder.stop();
    proc.audioRecorder = nullptr;

    // The recording holds silence for each broken block and the input for each clean one.
    const auto written = stem.read();
    // Broken and clean blocks alternate, so even blocks are recorded as silence and odd blocks as
    // the input of 1. Sample 3 of each block is checked.
    ASSERT_EQ (written.getNumSamples(), blocks * blockSize);
    for (int block = 0; block < blocks; ++block)
        EXPECT_EQ (written.getSample (0, block * blockSize + 3), block % 2 == 0 ? 0.0f : 1.0f) << "block " << block;
    // A magnitude of at most 1 over the whole file means no non-finite or amplified sample was
    // written.
    EXPECT_LE (written.getMagnitude (0, written.getNumSamples()), 1.0f);
}

TEST_F (Kestle, APanPositionThatIsNotAFiniteNumberIsIgnored)
{
    auto* parameter = proc.getParameters()[KestleGainProcessor::panIndex];
    // setValue alone does not move the pan. The notification of −0.5 does, and the following
    // notifications with non-finite values are ignored.
    parameter->setValue (0.75f);
    parameter->sendValueChangedMessageToListeners (-0.5f);
    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
        parameter->sendValueChangedMessageToListeners (value);

    // Settled at -0.5: left 1.5, right 0.5 of an input of 1 on both sides.
    juce::AudioBuffer<float> b;
    for (int n = 0; n < 2 * 2205 / blockSize + 2; ++n)
        b = runBlock (1.0f, 1.0f);
    EXPECT_NEAR (b.getSample (0, blockSize - 1), 1.5f, 1.0e-4f);
    EXPECT_NEAR (b.getSample (1, blockSize - 1), 0.5f, 1.0e-4f);
}

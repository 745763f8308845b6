// The soundboard's message-thread changes of its voices (a restore, a new rate) and its samples (loads,
// taken by the blocks or run by a restore) while another thread renders blocks with MIDI and pads: each
// waits until no block is inside, and the blocks meanwhile give silence or whole sound, never a voice
// or sound half changed.
#include "SamplerTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace samplertest;

namespace
{
class SamplerAcrossThreads : public SamplerTest
{
protected:
    // A restore of every even slot from a file of its own, of a length of its own.
    juce::MemoryBlock stateFromFiles()
    {
        juce::XmlElement xml ("SAMPLERPLUGIN");
        xml.setAttribute ("version", "1.0");
        for (int slot = 0; slot < SamplerAudioProcessor::numSlots; slot += 2)
        {
            const auto file = folder.get().getChildFile ("slot " + juce::String (slot) + ".wav");
            const auto bytes = wavBytes (constant (lengthOf (slot), 0.25f, 2), 48000.0);
            file.replaceWithData (bytes.getData(), bytes.getSize());
            auto* e = xml.createNewChildElement ("SAMPLE" + juce::String (slot));
            e->setAttribute ("SampleName", "Slot " + juce::String (slot));
            e->setAttribute ("SamplePath", file.getFullPathName());
            e->setAttribute ("SampleVolume", 1.0);
            e->setAttribute ("LoopMode", (int) LoopMode::forward);
        }
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    static int lengthOf (int slot) { return 24000 + 100 * slot; }

    pravel::test::TemporaryFolder folder;
};
} // namespace

TEST_F (SamplerAcrossThreads, RestoresFromFilesAndRateChangesWhileBlocksRenderMidiAndPads)
{
    proc.loadFailureAlert = [] (const juce::String& title, const juce::String&) { ADD_FAILURE() << title; };
    prepare (48000.0);
    withVoices();
    const auto state = stateFromFiles();

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<int> unsound { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer on, off;
        on.addEvent (juce::MidiMessage::noteOn (2, 69, (juce::uint8) 127), 17);
        off.addEvent (juce::MidiMessage::noteOff (2, 69), 33);
        for (int b = 0; running.load(); ++b)
        {
            auto midi = b % 2 == 0 ? on : off;
            proc.processBlock (out, midi);
            // Every voice's sound is at most full scale, and twenty of them at once add up to 20.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    if (const auto v = out.getSample (ch, i); ! std::isfinite (v) || std::abs (v) > 20.0f)
                        ++unsound;
            ++blocks;
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        // An odd slot's sample, handed to it again and again as an editor does (its frames shared, so
        // each is quick): each load is taken by a block, or replaced by the next while it waits.
        const auto oddSlot = 1 + 2 * (round % 10);
        load (oddSlot, constant (2400 + round, 0.25f, 2), 48000.0);
        for (int n = 0; n < 200; ++n)
        {
            auto again = std::make_unique<MemoryAudioFormatReaderFactory> (sources.back()->getData(), sources.back()->getSize());
            proc.setSample (oddSlot, std::move (again), formats);
        }
        proc.setNumberOfVoices (20);
        for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
            proc.setSlotPlaying (slot, true);
        const auto seen = blocks.load();
        while (blocks.load() < seen + 4)
            std::this_thread::yield();
        if (round % 2 == 0)
            proc.setStateInformation (state.getData(), (int) state.getSize());
        else
            proc.prepareToPlay (round % 4 == 1 ? 44100.0 : 48000.0, 256);
    }
    running = false;
    audio.join();

    EXPECT_EQ (unsound.load(), 0);
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; slot += 2)
    {
        ASSERT_NE (proc.getSound (slot).getSample(), nullptr) << slot;
        EXPECT_EQ (proc.getSound (slot).getSample()->getLength(), lengthOf (slot)) << slot;
        EXPECT_EQ (proc.getSampleName (slot), "Slot " + juce::String (slot));
        EXPECT_EQ (proc.getSound (slot).getLoopMode(), LoopMode::forward) << slot;
    }
    for (int round = 10; round < 12; ++round)
    {
        const auto* sample = proc.getSound (1 + 2 * (round % 10)).getSample();
        ASSERT_NE (sample, nullptr) << round;
        EXPECT_EQ (sample->getLength(), 2400 + round);
    }

    // Afterwards the soundboard plays as before.
    prepare (48000.0);
    withVoices();
    start (2);
    EXPECT_GT (nextPeak(), 0.2f);
}

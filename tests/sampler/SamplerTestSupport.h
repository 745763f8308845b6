#pragma once

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "sampler/SamplerAudioProcessor.h"

#include <memory>
#include <vector>

namespace juce
{
inline void PrintTo (const StringArray& a, std::ostream* os) { *os << "{ " << a.joinIntoString (" | ") << " }"; }
} // namespace juce

namespace samplertest
{
// The bytes of a 32-bit float WAV file of the signal, so values survive exactly.
inline juce::MemoryBlock wavBytes (const juce::AudioBuffer<float>& signal, double rate)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), rate, (unsigned int) signal.getNumChannels(), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    }
    return block;
}

// Files that hold no sound a pad can play, as users have dropped them: 200,000 random bytes named as
// an MP3 (the decoder finds a first frame in them and fails at once), and a WAV header without
// frames (44 bytes, data size 0).
inline juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock bytes (size);
    juce::Random (seed).fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}

inline juce::MemoryBlock headerOnlyWav()
{
    juce::MemoryOutputStream out;
    const auto chunk = [&out] (const char* id) { out.write (id, 4); };
    chunk ("RIFF");
    out.writeInt (36);
    chunk ("WAVE");
    chunk ("fmt ");
    out.writeInt (16);
    out.writeShort (1);          // PCM
    out.writeShort (2);          // channels
    out.writeInt (44100);
    out.writeInt (44100 * 4);    // bytes a second
    out.writeShort (4);          // bytes a frame
    out.writeShort (16);         // bits
    chunk ("data");
    out.writeInt (0);
    return out.getMemoryBlock();
}

// A mono signal whose sample n holds n / length: the output shows where the voice reads.
inline juce::AudioBuffer<float> ramp (int length)
{
    juce::AudioBuffer<float> b (1, length);
    for (int n = 0; n < length; ++n)
        b.setSample (0, n, (float) n / (float) length);
    return b;
}

inline juce::AudioBuffer<float> constant (int length, float value, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);
    return b;
}

using pravel::test::AddressSpaceLeft;

// A processor with its own in-memory sources, rendered block by block on the test thread.
class SamplerTest : public ::testing::Test
{
protected:
    SamplerTest()
    {
        formats.registerBasicFormats();
        proc.loadFailureAlert = [this] (const juce::String& title, const juce::String& message) { alerts.add (title + " | " + message); };
    }

    void prepare (double rate, int blockSize = 256)
    {
        deviceRate = rate;
        block = blockSize;
        proc.setRateAndBufferSizeDetails (rate, blockSize);
        proc.prepareToPlay (rate, blockSize);
    }

    // One block of the given length (the prepared block size by default).
    juce::AudioBuffer<float> render (int numSamples = -1, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> out (2, numSamples < 0 ? block : numSamples);
        proc.processBlock (out, midi);
        return out;
    }

    // Renders total samples in blocks and returns them joined.
    juce::AudioBuffer<float> renderJoined (int total)
    {
        juce::AudioBuffer<float> all (2, total);
        for (int done = 0; done < total;)
        {
            const auto n = juce::jmin (block, total - done);
            auto out = render (n);
            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, done, out, c, 0, n);
            done += n;
        }
        return all;
    }

    // Queues the voice set and runs it.
    void withVoices()
    {
        proc.setNumberOfVoices (20);
        render();
    }

    std::unique_ptr<AudioFormatReaderFactory> factoryFor (const juce::AudioBuffer<float>& signal, double rate)
    {
        sources.push_back (std::make_unique<juce::MemoryBlock> (wavBytes (signal, rate)));
        return std::make_unique<MemoryAudioFormatReaderFactory> (sources.back()->getData(), sources.back()->getSize());
    }

    // Queues a slot's new sound.
    void load (int slot, const juce::AudioBuffer<float>& signal, double rate)
    {
        proc.setSample (slot, factoryFor (signal, rate), formats);
    }

    MPESamplerVoice* voice (int slot)
    {
        return dynamic_cast<MPESamplerVoice*> (proc.getSynthesiser().getVoice (slot));
    }

    // Starts or stops a slot's voice the way the soundboard's pads do: note 69, full velocity.
    void start (int slot)
    {
        const juce::ScopedLock sl (proc.getSynthesiser().getVoicesLock());
        auto* v = voice (slot);
        ASSERT_NE (v, nullptr);
        juce::MPENote note (1, 69, juce::MPEValue::maxValue(), juce::MPEValue::centreValue(), juce::MPEValue::minValue(),
                            juce::MPEValue::centreValue());
        note.totalPitchbendInSemitones = 0.0; // the framework's constructor leaves it unset
        v->setCurrentlyPlayingNote (note);
        v->noteStarted();
    }

    void stop (int slot, bool allowTailOff)
    {
        const juce::ScopedLock sl (proc.getSynthesiser().getVoicesLock());
        if (auto* v = voice (slot))
            v->noteStopped (allowTailOff);
    }

    bool isActive (int slot)
    {
        auto* v = voice (slot);
        return v != nullptr && v->isActive();
    }

    static float peak (const juce::AudioBuffer<float>& b) { return b.getMagnitude (0, b.getNumSamples()); }

    // The peak of the next tenth of a second or so: a built-in sound starts after the decoder's delay.
    float nextPeak() { return peak (renderJoined (4096)); }

    SamplerAudioProcessor proc;
    juce::StringArray alerts; // the processor's load failure alerts: title | message
    juce::AudioFormatManager formats;
    std::vector<std::unique_ptr<juce::MemoryBlock>> sources;
    double deviceRate = 0.0;
    int block = 256;
};
} // namespace samplertest

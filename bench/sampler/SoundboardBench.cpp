// One soundboard block with all 20 voices sounding (each slot looping its built-in sound) at
// 48 kHz and 256 frames, as a fraction of the block's real-time budget, and against a reference
// timed in the same run: the framework's plain synthesiser with 20 sampler voices on the same
// sounds (retriggered when one ends, so all 20 keep sounding). And the reader a slot's file gives
// for a minute of stereo FLAC: the first one, which decodes the file to count its frames, and a
// later one (every loop-point change asks for one), which takes the count kept. And the first reader
// of a FLAC from outside that holds far more than its bytes, at 1x, 2x and 4x its frames. And a WAV
// with metadata decoded whole, by the framework's reader and by a slot's.
#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "BinaryData.h"
#include "HostileSamples.h"
#include "sampler/AudioFormatReaderFactory.h"
#include "sampler/SamplerAudioProcessor.h"

#include <chrono>
#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int voices = 20;
constexpr int firstNote = 40;

struct Soundboard
{
    Soundboard()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.setNumberOfVoices (voices);
        for (int slot = 0; slot < voices; ++slot)
            processor.setLoopMode (slot, LoopMode::forward);
        step();

        const juce::ScopedLock sl (processor.getSynthesiser().getVoicesLock());
        for (int slot = 0; slot < voices; ++slot)
        {
            auto* voice = dynamic_cast<MPESamplerVoice*> (processor.getSynthesiser().getVoice (slot));
            voice->setCurrentlyPlayingNote (juce::MPENote (1, 69, juce::MPEValue::maxValue(), juce::MPEValue::centreValue(),
                                                           juce::MPEValue::minValue(), juce::MPEValue::centreValue()));
            voice->noteStarted();
        }
    }

    void step() { processor.processBlock (buffer, midi); }

    int sounding()
    {
        int n = 0;
        for (int slot = 0; slot < processor.getSynthesiser().getNumVoices(); ++slot)
            n += processor.getSynthesiser().getVoice (slot)->isActive() ? 1 : 0;
        return n;
    }

    SamplerAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

struct FrameworkSynthesiser
{
    FrameworkSynthesiser()
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        synth.setCurrentPlaybackSampleRate (sampleRate);

        int note = firstNote;
        for (int i = 0; i < BinaryData::namedResourceListSize && note < firstNote + voices; ++i)
        {
            const juce::String name (BinaryData::namedResourceList[i]);
            if (! name.endsWith ("_mp3"))
                continue;

            int size = 0;
            const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
            std::unique_ptr<juce::AudioFormatReader> reader (
                formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, (size_t) size, false)));
            if (reader == nullptr)
                continue;

            juce::BigInteger notes;
            notes.setBit (note);
            synth.addSound (new juce::SamplerSound (name, *reader, notes, note, 0.0, 0.0, 10.0));
            synth.addVoice (new juce::SamplerVoice());
            ++note;
        }
        lastNote = note;
        retrigger();
    }

    void retrigger()
    {
        bool playing[128] = {};
        for (int v = 0; v < synth.getNumVoices(); ++v)
            if (auto* voice = synth.getVoice (v); voice->isVoiceActive())
                playing[voice->getCurrentlyPlayingNote()] = true;

        for (int note = firstNote; note < lastNote; ++note)
            if (! playing[note])
                synth.noteOn (1, note, 1.0f);
    }

    void step()
    {
        retrigger();
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, blockSize);
    }

    juce::Synthesiser synth;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    int lastNote = firstNote;
};

void SoundboardBlock20Voices (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Soundboard soundboard;
    FrameworkSynthesiser reference;

    if (soundboard.sounding() != voices || reference.synth.getNumSounds() != voices)
    {
        state.SkipWithError ("not every voice sounds");
        return;
    }

    // The two alternate block by block, so both see the same machine load.
    using Clock = std::chrono::steady_clock;
    Clock::duration own {}, framework {};
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        soundboard.step();
        auto t1 = Clock::now();
        reference.step();
        auto t2 = Clock::now();
        own += t1 - t0;
        framework += t2 - t1;
        benchmark::DoNotOptimize (soundboard.buffer.getReadPointer (0));
        benchmark::DoNotOptimize (reference.buffer.getReadPointer (0));
    }

    const double budgetSeconds = blockSize / sampleRate;
    const auto perBlock = [&] (Clock::duration d) { return std::chrono::duration<double> (d).count() / (double) state.iterations(); };
    state.counters["budget_fraction"] = perBlock (own) / budgetSeconds;
    state.counters["reference_budget_fraction"] = perBlock (framework) / budgetSeconds;
    state.counters["ratio_to_reference"] = perBlock (own) / perBlock (framework);
    state.counters["sounding"] = soundboard.sounding();
    state.counters["output_peak"] = soundboard.buffer.getMagnitude (0, blockSize);
}

// Argument 0: a new factory each time (the first reader of a file); 1: the same one (a later reader).
void SampleFileReader (benchmark::State& state)
{
    constexpr int seconds = 60, rate = 44100;
    const auto file = juce::File::createTempFile (".flac");
    {
        juce::AudioBuffer<float> tone (2, rate);
        for (int n = 0; n < rate; ++n)
            for (int c = 0; c < 2; ++c)
                tone.setSample (c, n, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 441.0f * (float) n / (float) rate));
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
        for (int s = 0; s < seconds; ++s)
            writer->writeFromAudioSampleBuffer (tone, 0, rate);
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const FileAudioFormatReaderFactory kept (file);
    juce::int64 frames = 0;
    for (auto _ : state)
    {
        const auto reader = state.range (0) == 0 ? FileAudioFormatReaderFactory (file).make (formats) : kept.make (formats);
        frames = reader != nullptr ? reader->lengthInSamples : 0;
        benchmark::DoNotOptimize (frames);
    }
    file.deleteFile();
    if (frames != (juce::int64) seconds * rate)
        state.SkipWithError ("the reader does not hold the file's frames");
}
// 1,024, 2,048 and 4,096 constant blocks of 65,535 frames: 15, 30 and 59 KB, the last just under a
// source's bound of 2^28 values. The first reader counts the frames by decoding them: its time grows
// with the frames held, not with the bytes.
void ConstantFlacFirstReader (benchmark::State& state)
{
    constexpr unsigned blockFrames = 65535;
    const auto blocks = 1024 * (int) state.range (0);
    const auto file = juce::File::createTempFile (".flac");
    if (! hostile::writeConstantFlac (file, blocks, blockFrames))
    {
        state.SkipWithError ("the FLAC was not written");
        return;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::int64 frames = 0;
    for (auto _ : state)
    {
        const auto reader = FileAudioFormatReaderFactory (file).make (formats);
        frames = reader != nullptr ? reader->lengthInSamples : 0;
        benchmark::DoNotOptimize (frames);
    }
    state.SetLabel ((juce::String (file.getSize() / 1024) + " KB").toStdString());
    file.deleteFile();
    if (frames != (juce::int64) blocks * blockFrames)
        state.SkipWithError ("the reader does not hold the file's frames");
}
// A minute of 16-bit mono at 48 kHz behind 2,000 cue points and an iXML chunk of 20,000 elements
// (0.5 MB), decoded whole: by the framework's reader, which parses them (0), and by a slot's factory,
// which reads the format and the sound alone (1).
void WavWithMetadataDecoded (benchmark::State& state)
{
    constexpr int frames = 60 * 48000;
    const auto file = juce::File::createTempFile (".wav");
    const auto xml = "<BWFXML>" + juce::String::repeatedString ("<NOTE>take</NOTE>", 20000) + "</BWFXML>";
    if (! hostile::wavWith (frames, { hostile::cuePoints (2000), { "iXML", hostile::textBlock (xml) } }).writeTo (file))
    {
        state.SkipWithError ("the WAV was not written");
        return;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioBuffer<float> sound (1, frames);
    juce::int64 read = 0;
    for (auto _ : state)
    {
        const auto reader = state.range (0) == 0 ? std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file))
                                                 : FileAudioFormatReaderFactory (file).make (formats);
        read = reader != nullptr && reader->read (&sound, 0, frames, 0, true, false) ? reader->lengthInSamples : 0;
        benchmark::DoNotOptimize (read);
    }
    file.deleteFile();
    if (read != frames)
        state.SkipWithError ("the reader does not hold the file's frames");
}
} // namespace

BENCHMARK (SoundboardBlock20Voices)->Unit (benchmark::kMicrosecond);
BENCHMARK (SampleFileReader)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (ConstantFlacFirstReader)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond);
BENCHMARK (WavWithMetadataDecoded)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

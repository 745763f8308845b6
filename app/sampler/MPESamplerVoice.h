#pragma once

#include "sampler/SamplerTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// One decoded sound: at most two channels, with four silent samples past its end so the voice
// can interpolate without bounds checks. Immutable once built; a copy shares the decoded samples.
class Sample
{
public:
    // Reads up to maximumSeconds from the start of the source, and ends where a damaged source stops
    // decoding. The source's length must be what it holds (a factory's reader): the frames are
    // allocated for it before they are decoded. Throws std::runtime_error ("Unable to load sample")
    // when that gives no samples, and std::bad_alloc when its frames do not fit in memory.
    Sample (juce::AudioFormatReader& source, double maximumSeconds);

    double getSampleRate() const { return sourceSampleRate; }
    int getLength() const { return length; }
    double getDurationSeconds() const { return juce::jmax (0.0, (double) length / sourceSampleRate); }
    const juce::AudioBuffer<float>& getBuffer() const { return *data; }
    // The values its frames take in memory, over its channels, the four past the end included.
    juce::int64 getValues() const { return (juce::int64) data->getNumChannels() * data->getNumSamples(); }
    // Tells whether its frames still live (in this sample or a copy), for whoever counts them.
    std::weak_ptr<const void> watchFrames() const { return data; }

private:
    double sourceSampleRate;
    int length;
    std::shared_ptr<const juce::AudioBuffer<float>> data;
};

// One slot's sound and its playback settings. Shared by the processor and the slot's voice;
// changed only by commands on the audio thread, or on the message thread while no voice exists.
class MPESamplerSound
{
public:
    // Installs a sample, fits the loop range into it and hands the previous one back.
    std::unique_ptr<Sample> setSample (std::unique_ptr<Sample> newSample);
    const Sample* getSample() const { return sample.get(); }

    // Fitted into the sample when there is one, else kept as it is.
    void setLoopPointsSeconds (juce::Range<double> range);
    juce::Range<double> getLoopPointsSeconds() const { return loopPointsSeconds; }

    // A frequency that is not a positive number is ignored: the voice divides by it.
    void setCentreFrequencyHz (double hz);
    double getCentreFrequencyHz() const { return centreFrequencyHz; }

    void setVolume (float gain) { volume = gain; }
    float getVolume() const { return volume; }

    void setLoopMode (LoopMode mode) { loopMode = mode; }
    LoopMode getLoopMode() const { return loopMode; }

    void setPlayMode (PlayMode mode) { playMode = mode; }
    PlayMode getPlayMode() const { return playMode; }

private:
    std::unique_ptr<Sample> sample;
    double centreFrequencyHz = 440.0;
    float volume = 1.0f;
    juce::Range<double> loopPointsSeconds;
    LoopMode loopMode = LoopMode::none;
    PlayMode playMode = PlayMode::toggle;
};

// Plays one slot's sound: linear interpolation at the note's speed relative to the slot's
// centre frequency, looping between the loop points in the slot's loop mode (never in one-shot
// play mode), scaled by the slot's volume.
class MPESamplerVoice : public juce::MPESynthesiserVoice
{
public:
    explicit MPESamplerVoice (std::shared_ptr<const MPESamplerSound> sound);

    void noteStarted() override;
    void noteStopped (bool allowTailOff) override;
    void notePressureChanged() override;
    void notePitchbendChanged() override;
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}

    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    void renderNextBlock (juce::AudioBuffer<double>& output, int startSample, int numSamples) override;

    // For starting and stopping the voice directly (the soundboard's pads): the note to play,
    // written under the synthesiser's voices lock before noteStarted or noteStopped.
    void setCurrentlyPlayingNote (const juce::MPENote& note) { currentlyPlayingNote = note; }

    double getCurrentSamplePosition() const { return position; }
    const MPESamplerSound& getSound() const { return *sound; }

private:
    enum class Direction
    {
        forward,
        backward
    };

    template <typename FloatType>
    void render (juce::AudioBuffer<FloatType>& output, int startSample, int numSamples);

    void stopNote();
    double noteFrequency() const;

    using Ramp = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    std::shared_ptr<const MPESamplerSound> sound;
    Ramp levelRamp, frequencyRamp, loopStartRamp, loopEndRamp;
    double lastPressure = 0.0;
    double position = 0.0;
    double tailFactor = 0.0;
    Direction direction = Direction::forward;
    static constexpr double rampSeconds = 0.01;
};

// The soundboard's voice engine. The voice array is the audio thread's: voices are added, replaced
// and removed by commands that run on it, and on the message thread only while no block renders
// (the processor pauses its voices for that), so the audio thread renders and reads them without the
// framework's note-state and voices locks. The operations below keep the voice array's storage, so
// the audio thread never grows it, and hand every removed voice back instead of deleting it.
class SamplerMPESynthesiser : public juce::MPESynthesiser
{
public:
    static constexpr int maximumVoices = 20;
    // Sub-blocks between MIDI events: at least 32 samples, the first one may be shorter.
    static constexpr int minimumSubBlockSize = 32;

    SamplerMPESynthesiser();

    const juce::CriticalSection& getVoicesLock() const { return voicesLock; }

    // The framework's renderNextBlock without its locks: the block is split at the MIDI events as
    // the framework splits it, each event goes to the framework's MPE handling (which takes its
    // instrument's lock and the voices lock; the player feeds the graph no MIDI), and every active
    // voice adds its sound. Audio thread.
    template <typename FloatType>
    void renderBlock (juce::AudioBuffer<FloatType>& output, const juce::MidiBuffer& midi, int startSample, int numSamples);

    // The voice at index, or null, without the framework's lock: on the audio thread, or while no
    // block renders.
    juce::MPESynthesiserVoice* voiceAt (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, voices.size()) ? voices.getUnchecked (index) : nullptr;
    }

    // Appends a voice, given the current sample rate. False (the voice stays with the caller)
    // when the array is full. Audio thread.
    bool appendVoice (std::unique_ptr<juce::MPESynthesiserVoice>& voice);

    // Puts a voice in place of the one at index and hands the old one back through the same
    // pointer. When index is not below the voice count nothing changes and the new voice stays
    // with the caller, so voice i keeps playing slot i. Audio thread.
    void replaceVoice (int index, std::unique_ptr<juce::MPESynthesiserVoice>& voice);

    // Removes the voice a new note would take (or the first) and hands it back. Audio thread.
    std::unique_ptr<juce::MPESynthesiserVoice> removeFreeVoice();

    // Deletes every voice, last first. Message thread, while no block renders.
    void deleteAllVoices();

    // The framework's rate change, with its locks in a block's order: the framework's own releases
    // the instrument's notes (the instrument's lock) while it holds the voices lock, where a block's
    // MIDI takes the instrument's lock and then the voices lock. Message thread, while no block renders.
    void setCurrentPlaybackSampleRate (double newRate) override;

private:
    template <typename FloatType>
    void renderVoices (juce::AudioBuffer<FloatType>& output, int startSample, int numSamples);
};

#include "sampler/MPESamplerVoice.h"

#include "sampler/SampleFrames.h"

#include <cmath>
#include <limits>
#include <stdexcept>

//==============================================================================
Sample::Sample (juce::AudioFormatReader& source, double maximumSeconds)
    : sourceSampleRate (source.sampleRate),
      length (0)
{
    if (sourceSampleRate > 0.0 && maximumSeconds > 0.0 && source.numChannels > 0)
    {
        // In doubles: a rate from a header may make the seconds' product too large for an integer.
        const auto most = juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max() - 4, source.lengthInSamples);
        length = (int) juce::jmin ((double) most, maximumSeconds * sourceSampleRate);
    }

    if (length == 0)
        throw std::runtime_error ("Unable to load sample");

    // Decoded straight into the sample: the reader's length is what its source holds (its factory
    // counted it), so the sound is held once, never in pieces and a joined copy.
    auto decodedSamples = std::make_shared<juce::AudioBuffer<float>> (sampleChannelsOf (source), length + 4);
    // Silence where a reader writes nothing (the framework's copy has no case for a sample size it
    // does not know), never what the memory held before.
    decodedSamples->clear();
    const auto decoded = (int) readSourceFrames (source, length, decodedSamples.get());
    if (decoded == 0)
        throw std::runtime_error ("Unable to load sample");

    // Cut short where reading failed, in place.
    length = decoded;
    decodedSamples->setSize (decodedSamples->getNumChannels(), length + 4, true, false, true);
    // The four samples past the end are zero.
    decodedSamples->clear (length, 4);
    data = std::move (decodedSamples);
}

namespace
{
// Written so that NaN passes unchanged: the strip's gain stage silences a block that carries one.
inline float clampToFullScale (float x) noexcept { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); }
} // namespace

//==============================================================================
std::unique_ptr<Sample> MPESamplerSound::setSample (std::unique_ptr<Sample> newSample)
{
    std::swap (sample, newSample);
    setLoopPointsSeconds (loopPointsSeconds);
    return newSample;
}

void MPESamplerSound::setLoopPointsSeconds (juce::Range<double> range)
{
    loopPointsSeconds = sample != nullptr ? fitLoopRange (range, sample->getDurationSeconds()) : range;
}

void MPESamplerSound::setCentreFrequencyHz (double hz)
{
    if (hz > 0.0 && std::isfinite (hz))
        centreFrequencyHz = hz;
}

//==============================================================================
MPESamplerVoice::MPESamplerVoice (std::shared_ptr<const MPESamplerSound> soundToPlay)
    : sound (std::move (soundToPlay))
{
    jassert (sound != nullptr);
}

double MPESamplerVoice::noteFrequency() const
{
    return currentlyPlayingNote.getFrequencyInHertz();
}

void MPESamplerVoice::noteStarted()
{
    const auto* sample = sound->getSample();

    // Nothing to play: the voice stays free and silent.
    if (sample == nullptr)
    {
        stopNote();
        return;
    }

    const auto loop = sound->getLoopPointsSeconds();
    levelRamp.setTargetValue (currentlyPlayingNote.noteOnVelocity.asUnsignedFloat());
    frequencyRamp.setTargetValue (noteFrequency());
    loopStartRamp.setTargetValue (loop.getStart() * sample->getSampleRate());
    loopEndRamp.setTargetValue (loop.getEnd() * sample->getSampleRate());

    // A note starts at its targets; later changes ramp over ten milliseconds.
    for (auto* ramp : { &levelRamp, &frequencyRamp, &loopStartRamp, &loopEndRamp })
        ramp->reset (currentSampleRate, rampSeconds);

    lastPressure = currentlyPlayingNote.pressure.asUnsignedFloat();
    position = 0.0;
    tailFactor = 0.0;
    direction = Direction::forward;
}

void MPESamplerVoice::noteStopped (bool allowTailOff)
{
    if (allowTailOff && tailFactor == 0.0)
    {
        tailFactor = 1.0;
        return;
    }

    stopNote();
}

void MPESamplerVoice::stopNote()
{
    clearCurrentNote();
    position = 0.0;
}

void MPESamplerVoice::notePressureChanged()
{
    const auto pressure = (double) currentlyPlayingNote.pressure.asUnsignedFloat();
    levelRamp.setTargetValue (juce::jlimit (0.0, 1.0, levelRamp.getCurrentValue() + pressure - lastPressure));
    lastPressure = pressure;
}

void MPESamplerVoice::notePitchbendChanged()
{
    frequencyRamp.setTargetValue (noteFrequency());
}

void MPESamplerVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    render (output, startSample, numSamples);
}

void MPESamplerVoice::renderNextBlock (juce::AudioBuffer<double>& output, int startSample, int numSamples)
{
    render (output, startSample, numSamples);
}

template <typename FloatType>
void MPESamplerVoice::render (juce::AudioBuffer<FloatType>& output, int startSample, int numSamples)
{
    const auto* sample = sound->getSample();

    if (sample == nullptr || output.getNumChannels() < 1)
        return;

    const auto loop = sound->getLoopPointsSeconds();
    loopStartRamp.setTargetValue (loop.getStart() * sample->getSampleRate());
    loopEndRamp.setTargetValue (loop.getEnd() * sample->getSampleRate());

    auto* outLeft = output.getWritePointer (0, startSample);
    auto* outRight = output.getNumChannels() > 1 ? output.getWritePointer (1, startSample) : nullptr;
    const auto& source = sample->getBuffer();
    const auto* inLeft = source.getReadPointer (0);
    const auto* inRight = source.getNumChannels() > 1 ? source.getReadPointer (1) : nullptr;

    const auto volume = sound->getVolume();
    const auto centreFrequency = sound->getCentreFrequencyHz();
    const auto loopMode = sound->getLoopMode();
    const auto looping = loopMode != LoopMode::none && sound->getPlayMode() != PlayMode::oneShot;
    const auto length = (double) sample->getLength();

    for (int j = 0; j < numSamples; ++j)
    {
        auto gain = levelRamp.getNextValue();
        const auto frequency = frequencyRamp.getNextValue();
        const auto loopStart = loopStartRamp.getNextValue();
        const auto loopEnd = loopEndRamp.getNextValue();

        if (tailFactor != 0.0)
        {
            const auto previous = tailFactor;
            tailFactor *= 0.9999;

            if (tailFactor < 0.005)
            {
                stopNote();
                break;
            }

            gain *= previous;
        }

        const auto i = (int) position;
        const auto a = (float) (position - i);
        auto left = (float) (gain * (inLeft[i] * (1.0f - a) + inLeft[i + 1] * a));
        auto right = inRight != nullptr ? (float) (gain * (inRight[i] * (1.0f - a) + inRight[i + 1] * a)) : left;
        // A pad never plays beyond full scale (a damaged file may decode far beyond it); after the
        // pad's volume, so a file's small overs on a pad turned down stay as they are.
        left = clampToFullScale (left * volume);
        right = clampToFullScale (right * volume);

        if (outRight != nullptr)
        {
            outLeft[j] += (FloatType) left;
            outRight[j] += (FloatType) right;
        }
        else
        {
            outLeft[j] += (FloatType) ((left + right) * 0.5f);
        }

        const auto ratio = frequency / centreFrequency;

        if (direction == Direction::backward)
        {
            position -= ratio;

            if (loopStart > position)
            {
                position = loopStart;
                direction = Direction::forward;
            }
        }
        else
        {
            position += ratio;
        }

        if (looping && direction == Direction::forward && position > loopEnd && tailFactor == 0.0)
        {
            if (loopMode == LoopMode::forward)
            {
                position = loopStart;
            }
            else if (loopMode == LoopMode::pingPong)
            {
                position = loopEnd;
                direction = Direction::backward;
            }
        }

        if (position > length)
        {
            stopNote();
            break;
        }
    }
}

//==============================================================================
SamplerMPESynthesiser::SamplerMPESynthesiser()
{
    voices.ensureStorageAllocated (maximumVoices);
    setMinimumRenderingSubdivisionSize (minimumSubBlockSize, false);
}

template <typename FloatType>
void SamplerMPESynthesiser::renderBlock (juce::AudioBuffer<FloatType>& output, const juce::MidiBuffer& midi, int startSample,
                                         int numSamples)
{
    auto previous = startSample;
    const auto end = startSample + numSamples;

    for (auto it = midi.findNextSamplePosition (startSample); it != midi.cend(); ++it)
    {
        const auto event = *it;
        if (event.samplePosition >= end)
            break;

        // Only the first sub-block may be shorter than the minimum.
        const auto shortest = previous == startSample ? 1 : minimumSubBlockSize;
        if (event.samplePosition >= previous + shortest)
        {
            renderVoices (output, previous, event.samplePosition - previous);
            previous = event.samplePosition;
        }

        handleMidiEvent (event.getMessage());
    }

    if (previous < end)
        renderVoices (output, previous, end - previous);
}

template void SamplerMPESynthesiser::renderBlock (juce::AudioBuffer<float>&, const juce::MidiBuffer&, int, int);
template void SamplerMPESynthesiser::renderBlock (juce::AudioBuffer<double>&, const juce::MidiBuffer&, int, int);

template <typename FloatType>
void SamplerMPESynthesiser::renderVoices (juce::AudioBuffer<FloatType>& output, int startSample, int numSamples)
{
    for (auto* voice : voices)
        if (voice->isActive())
            voice->renderNextBlock (output, startSample, numSamples);
}

void SamplerMPESynthesiser::setCurrentPlaybackSampleRate (double newRate)
{
    // Releases the instrument's notes when the rate changes (note state, instrument, voices).
    MPESynthesiserBase::setCurrentPlaybackSampleRate (newRate);

    {
        const juce::ScopedLock sl (voicesLock);
        for (auto* voice : voices)
        {
            if (auto* samplerVoice = dynamic_cast<MPESamplerVoice*> (voice))
            {
                auto note = samplerVoice->getCurrentlyPlayingNote();
                note.noteOffVelocity = juce::MPEValue::from7BitInt (64);
                note.keyState = juce::MPENote::off;
                samplerVoice->setCurrentlyPlayingNote (note);
            }
            voice->noteStopped (false);
            voice->setCurrentSampleRate (newRate);
        }
    }

    // Outside the voices lock: the instrument calls back into the voices under its own lock.
    instrument.releaseAllNotes();
}

bool SamplerMPESynthesiser::appendVoice (std::unique_ptr<juce::MPESynthesiserVoice>& voice)
{
    if (voices.size() >= maximumVoices)
        return false;

    voice->setCurrentSampleRate (getSampleRate());
    voices.add (voice.release());
    return true;
}

void SamplerMPESynthesiser::replaceVoice (int index, std::unique_ptr<juce::MPESynthesiserVoice>& voice)
{
    if (! juce::isPositiveAndBelow (index, voices.size()))
        return;

    voice->setCurrentSampleRate (getSampleRate());
    auto* old = voices.getUnchecked (index);
    voices.set (index, voice.release(), false);
    voice.reset (old);
}

std::unique_ptr<juce::MPESynthesiserVoice> SamplerMPESynthesiser::removeFreeVoice()
{
    if (voices.isEmpty())
        return nullptr;

    // The first free voice, as the framework's findFreeVoice picks it; with every voice sounding the
    // first one (the framework's steal heuristics take a lock and may grow their list).
    int index = 0;
    for (int i = 0; i < voices.size(); ++i)
        if (! voices.getUnchecked (i)->isActive())
        {
            index = i;
            break;
        }
    return std::unique_ptr<juce::MPESynthesiserVoice> (voices.removeAndReturn (index));
}

void SamplerMPESynthesiser::deleteAllVoices()
{
    voices.clearQuick (true);
}

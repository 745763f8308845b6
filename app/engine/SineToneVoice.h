/*
 * A sine voice template for juce::Synthesiser. startNote sets the level from velocity and the
 * phase step from the note number. renderNextBlock adds the sine into every output channel, and
 * stopNote either starts a decaying release or cuts the note at once. During the release the gain
 * is multiplied by 0.99 each sample until it reaches 0.005, which takes about 528 samples (about
 * 11 ms at 48 kHz), and then the voice frees itself.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// The sine voice shared by the built-in synthesisers: level from velocity, a fixed exponential
// release, and only the sound class it is made for.
template <typename SoundType>
class SineToneVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override
    {
        // The voice only takes sounds of its template type, so a synthesiser mixing sound classes
        // hands each voice only its own kind.
        return dynamic_cast<SoundType*> (sound) != nullptr;
    }

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int) override
    {
        currentAngle = 0.0;
        tailOff = 0.0;
        // Full velocity 1.0 gives a peak of 0.15, which leaves headroom when several voices sum
        // into the same channels.
        level = velocity * 0.15;

        // This is equal-tempered pitch around note 69 at 440 Hz. Note 81 gives 880 Hz, and at 48
        // kHz note 69 steps 440 / 48000 × 2π ≈ 0.0576 radians per sample.
        const auto cyclesPerSecond = 440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0);
        angleDelta = cyclesPerSecond / getSampleRate() * juce::MathConstants<double>::twoPi;
    }

    void stopNote (float, bool allowTailOff) override
    {
        if (allowTailOff)
        {
            // A release already running carries on from where it is.
            if (tailOff == 0.0)
                tailOff = 1.0;
        }
        else
        {
            // This is a hard stop: the voice is freed at once, and a zero angleDelta makes later
            // renders return before writing anything.
            clearCurrentNote();
            angleDelta = 0.0;
        }
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override
    {
        // A zero step marks a voice with no note, whether idle or hard-stopped, so it adds
        // nothing.
        if (angleDelta == 0.0)
            return;

        // A non-zero tailOff means stopNote asked for a release; zero means the note is still
        // held.
        if (tailOff > 0.0)
        {
            while (--numSamples >= 0)
            {
                const auto value = (float) (std::sin (currentAngle) * level * tailOff);
                addToEveryChannel (output, startSample++, value);
                currentAngle += angleDelta;
                tailOff *= 0.99;

                // Below this gain the tail is inaudible, so the voice frees itself mid-block and
                // leaves the remaining samples untouched.
                if (tailOff <= 0.005)
                {
                    clearCurrentNote();
                    angleDelta = 0.0;
                    break;
                }
            }
        }
        else
        {
            while (--numSamples >= 0)
            {
                const auto value = (float) (std::sin (currentAngle) * level);
                addToEveryChannel (output, startSample++, value);
                currentAngle += angleDelta;
            }
        }
    }

    using juce::SynthesiserVoice::renderNextBlock;

private:
    static void addToEveryChannel (juce::AudioBuffer<float>& output, int sample, float value)
    {
        // Samples are added, not written, so every active voice sums into the same buffer.
        for (int channel = output.getNumChannels(); --channel >= 0;)
            output.addSample (channel, sample, value);
    }

    double currentAngle = 0.0;
    double angleDelta = 0.0;
    double level = 0.0;
    // Zero while the note is held; from 1.0 downward once the release starts.
    double tailOff = 0.0;
};

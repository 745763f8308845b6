#pragma once

#include "TestSupport.h"
#include "voice/MultiEffects1Processor.h"

#include <vector>

namespace tresseltest
{
using Processor = MultiEffects1ProcessorAudioProcessor;

inline juce::RangedAudioParameter& parameter (MultiEffects1Processor& processor, const juce::String& id)
{
    auto* p = processor.getParameterState().getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *p;
}

inline float valueOf (MultiEffects1Processor& processor, const juce::String& id)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

// Sets a parameter as a host would; the chain sees it once the state writes it into its tree.
inline void setValue (MultiEffects1Processor& processor, const juce::String& id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Runs the message loop until the parameter state has written every change into its tree.
inline bool flushToTree (MultiEffects1Processor& processor)
{
    auto& state = processor.getParameterState();
    return pravel::test::runMessageLoopUntil ([&]
    {
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            auto tree = state.state.getChildWithProperty ("id", ranged->paramID);
            const auto inTree = (float) tree.getProperty ("value");
            if (std::abs (inTree - ranged->convertFrom0to1 (ranged->getValue())) > 1.0e-5f)
                return false;
        }
        return true;
    });
}

// The chain set to pass its input unchanged: every switch off, the four gains at 0 dB, pan centred.
inline void setTransparent (MultiEffects1Processor& processor)
{
    for (auto* id : { "noiseGateEnabled", "multiBand1Enabled", "multiBand2Enabled", "compressorEnabled", "limiterEnabled" })
        setValue (processor, id, 0.0f);
    for (auto* id : { "noiseMakeupGain", "inputGain", "compMakeupGain", "outputGain", "pan" })
        setValue (processor, id, 0.0f);
}

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Processes a stereo signal in blocks; returns the output.
inline juce::AudioBuffer<float> process (MultiEffects1Processor& processor, const juce::AudioBuffer<float>& input,
                                         int block = blockSize)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += block)
    {
        const auto n = juce::jmin (block, output.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, n);
        processor.processBlock (view, midi);
    }
    return output;
}

inline juce::AudioBuffer<float> noise (int samples, float amplitude = 0.25f, juce::int64 seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

inline juce::AudioBuffer<float> constant (int samples, float left, float right)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, samples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, samples);
    return buffer;
}

// The largest difference between two buffers of the same shape.
inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

// The gains fade in from silence after the first prepare; this lets them settle.
inline void settle (MultiEffects1Processor& processor)
{
    juce::AudioBuffer<float> silence (2, (int) (0.1 * sampleRate));
    silence.clear();
    process (processor, silence);
}
} // namespace tresseltest

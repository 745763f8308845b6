#pragma once

#include "ReferenceData.h"
#include "TestSupport.h"
#include "voice/rnnoiseProcessor.h"

#include <string>
#include <vector>

namespace lumacetest
{
// A stand-in for the suppressor library that hands every frame back unchanged and logs each call. A
// frame whose first sample is 1e20 or more (at the 16-bit scale) comes back as NaN.
struct Call
{
    enum Kind
    {
        create,
        destroy,
        setParam,
        processFrame,
        reset
    };
    Kind kind;
    int state; // index of the fake state, in creation order
    int id = 0;
    float value = 0.0f;
    const RNNModel* model = nullptr;
    float firstSample = 0.0f; // of a processed frame
};

class RecordingLibrary
{
public:
    static const RnnoiseFunctions functions;

    // Forgets the log and the fake states; call before making a processor.
    static void reset();
    static const std::vector<Call>& calls();
    static std::vector<Call> callsOf (Call::Kind);
};

inline juce::RangedAudioParameter& parameter (rnnoiseProcessor& processor, const juce::String& id)
{
    auto* p = processor.getParameterState().getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *p;
}

inline float valueOf (rnnoiseProcessor& processor, const juce::String& id)
{
    return processor.getParameterState().getRawParameterValue (id)->load();
}

// Sets a parameter as a host would.
inline void setValue (rnnoiseProcessor& processor, const juce::String& id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Raw float32 samples from the suppressor library's reference data.
using rnnoisetest::readFloats;
} // namespace lumacetest

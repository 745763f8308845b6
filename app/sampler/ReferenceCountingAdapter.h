#pragma once

#include <juce_core/juce_core.h>

// Holds a value that a juce::var cannot, so it can be stored as a value-tree property. Such
// properties cannot be serialised.
template <typename T>
class ReferenceCountingAdapter : public juce::ReferenceCountedObject
{
public:
    explicit ReferenceCountingAdapter (T v) : value (std::move (v)) {}

    const T& get() const { return value; }

    static juce::var toVar (const T& v) { return juce::var (new ReferenceCountingAdapter (v)); }

    // The held value, or the fallback when the var holds no adapter of this type.
    static T fromVar (const juce::var& v, T fallback = {})
    {
        if (auto* adapter = dynamic_cast<ReferenceCountingAdapter*> (v.getObject()))
            return adapter->get();

        return fallback;
    }

private:
    T value;
};

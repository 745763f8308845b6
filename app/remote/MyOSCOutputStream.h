#pragma once

#include <juce_core/juce_core.h>
#include <juce_osc/juce_osc.h>

// Encodes one OSC 1.0 message into memory: the padded address, the padded type tags, then the
// arguments big-endian. An argument of an unknown type or a failed write ends the encoding; what
// was written so far stays in the buffer.
class MyOSCOutputStream : public juce::MemoryOutputStream
{
public:
    bool writeMessage (const juce::OSCMessage& message);

private:
    bool writePaddedString (const juce::String& text);
    bool writeArgument (const juce::OSCArgument& argument);
    bool padToFour();
};

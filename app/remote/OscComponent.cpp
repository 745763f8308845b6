#include "remote/OscComponent.h"

#include <limits>

void OscComponent::send (const juce::String& componentId, const std::function<void (juce::OSCMessage&)>& addArgument)
{
    juce::OSCMessage message { juce::OSCAddressPattern ("/PRAVEL") };
    try
    {
        message.setAddressPattern (juce::OSCAddressPattern ("/PRAVEL/" + componentId));
    }
    catch (const juce::OSCFormatError&)
    {
        return;
    }

    addArgument (message);
    oscSender1.send (message);
    oscSender2.send (message);
}

void OscComponent::sendOsc (int commandId, juce::String componentId, bool force)
{
    int intValue = -1;
    float floatValue = std::numeric_limits<float>::lowest();
    juce::String text;

    const juce::ApplicationCommandTarget::InvocationInfo invocation (commandId);
    const auto answered = valueProvider && valueProvider (invocation, intValue, floatValue, text);
    if (! answered && ! force)
        return;

    send (componentId, [&] (juce::OSCMessage& message)
    {
        if (intValue != -1)
            message.addInt32 (intValue);
        else if (floatValue > std::numeric_limits<float>::lowest())
            message.addFloat32 (floatValue);
        else
            message.addString (text);
    });
}

void OscComponent::sendOscFloat (const juce::String& componentId, float value, int)
{
    send (componentId, [value] (juce::OSCMessage& message) { message.addFloat32 (value); });
}

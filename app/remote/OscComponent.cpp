#include "remote/OscComponent.h"

#include "shell/HostStartup.h"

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

void OscComponent::sendOscString (const juce::String& componentId, const juce::String& text, int)
{
    send (componentId, [&text] (juce::OSCMessage& message) { message.addString (text); });
}

void OscComponent::initOscControllers()
{
    auto* settings = getUserSettingsIfAvailable();
    auto read = [settings] (const char* key, const char* fallback) {
        return settings != nullptr ? settings->getValue (key, fallback) : juce::String (fallback);
    };
    oscControlReceiverPort = read ("oscControlReceiverPort", "9002").getIntValue();
    oscControlSenderPort = read ("oscControlSenderPort", "9001").getIntValue();
    oscConnectOnApplicationLaunch = read ("oscConnectOnApplicationLaunch", "1").getIntValue() != 0;
    oscEnable = read ("oscEnable", "0").getIntValue() != 0;
    streamDeckWebSocketEnable = read ("streamDeckWebSocketEnable", "0").getIntValue() != 0;

    // Replies go to this machine only; the receiver and the Stream Deck server come with remote control.
    if (oscConnectOnApplicationLaunch && oscEnable && oscControlSenderPort > 0 && oscControlSenderPort < 65536)
        oscSender1.connect ("127.0.0.1", oscControlSenderPort);
}

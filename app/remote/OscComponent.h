#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_osc/juce_osc.h>

#include <functional>

// The remote-control object of the mixer document: mirrors the mixer's controls to OSC controllers,
// a control's value going out under the address "/PRAVEL/" + its component id on both OSC channels.
// So far it offers the sends that the strips and device routing use; the channels' settings come
// with remote control.
class OscComponent
{
public:
    using ValueProvider = std::function<bool (const juce::ApplicationCommandTarget::InvocationInfo&, int&, float&, juce::String&)>;

    OscComponent() = default;

    // Asks the value provider for the control's value; sends it when the provider answered or
    // when forced. A channel sends the int unless it is -1, else the float unless it is the lowest
    // float, else the text.
    void sendOsc (int commandId, juce::String componentId, bool force);

    // Sends a value under a control's component id on both channels.
    void sendOscFloat (const juce::String& componentId, float value, int);
    // Sends a text under a control's component id on both channels.
    void sendOscString (const juce::String& componentId, const juce::String& text, int);

    // Fills the control channel from the user settings and connects it when both of its switches are on.
    void initOscControllers();

    ValueProvider valueProvider;
    int oscControlReceiverPort = 9002;
    int oscControlSenderPort = 9001;
    bool oscConnectOnApplicationLaunch = true;
    bool oscEnable = false;
    bool streamDeckWebSocketEnable = false;
    // The two channels; a channel that is not connected sends nothing.
    juce::OSCSender oscSender1, oscSender2;

private:
    // A component id with characters that OSC addresses cannot hold is not sent.
    void send (const juce::String& componentId, const std::function<void (juce::OSCMessage&)>& addArgument);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscComponent)
};

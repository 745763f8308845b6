#pragma once

// One remote-control channel: an OSC receiver and sender on UDP ports the user chooses, with the
// small panel that switches the channel on, edits the two ports and shows their state. The channel
// knows nothing of the mixer: what it receives goes to its message provider, and what it is asked
// to send goes to the send hook of the message's shape when one is installed, else to its sender.

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_osc/juce_osc.h>

#include "remote/OscDatagramReceiver.h"

#include <functional>
#include <memory>

// Lets through a piece of typed or pasted text that holds at least one digit; drops any other.
class OscInputFilter : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override;
};

// A port field: shows its caret again whenever it takes the focus.
class OscTextEditor : public juce::TextEditor
{
public:
    OscTextEditor();
    void focusGained (FocusChangeType cause) override;
};

// The framework's switch with its text and tick box grown by the panel's scale.
class ScaledToggleLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit ScaledToggleLookAndFeel (const float& scaleToUse) : scale (scaleToUse) {}
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    const float& scale;
};

class OSCMonitor : public juce::Component,
                   public juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>,
                   public juce::TextEditor::Listener
{
public:
    OSCMonitor();
    ~OSCMonitor() override;

    void resized() override;

    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override {}
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void oscMessageReceived (const juce::OSCMessage& message) override;

    // Listens on the receiver field's port; an invalid port or one that cannot be opened is told
    // in an alert and leaves the receiver disconnected.
    void receiverConnect();
    // Points the sender at the sender field's port on 127.0.0.1.
    void senderConnect();
    void receiverDisconnect();
    void senderDisconnect();
    void updateReceiverConnectionStatusLabel();
    void updateSenderConnectionStatusLabel();
    void handleInvalidPortNumberEntered();
    void handleConnectError (int port);

    // The one send rule: the shape's hook when installed (the sender is then never used), else the
    // sender while it is connected, else nothing. Results say whether the message went out.
    bool sendOsc (juce::String address, float value);
    void sendOsc (juce::String address, juce::String text);
    bool sendOscInt (juce::String address, int value);
    bool sendOscBool (juce::String address, bool state); // as int32 0 or 1
    bool sendOscFloatIndex (juce::String address, float value, int index);
    bool sendOscStringIndex (juce::String address, juce::String text, int index);
    bool sendOscNoArgument (juce::String address);

    // The leading decimal integer of a text (0 when it does not start with a digit or a sign and
    // digit); the magnitude is capped, so a long run of digits reads as an invalid port.
    static int leadingInteger (const juce::String& text);
    static bool isValidPort (int port) { return port >= 1 && port <= 65535; }

    // The socket the receiver reads, while it is connected.
    juce::DatagramSocket* getReceiverSocket() const noexcept { return receiverSocket.get(); }

    float scale = 1.0f;
    ScaledToggleLookAndFeel toggleLookAndFeel { scale }; // outlives the switches that use it
    // Off: the receiver listens on 127.0.0.1 only. On: on every local address. Read on each connect.
    bool receiveFromNetwork = false;

    OscInputFilter digitFilter; // shared by both port fields, so it outlives them

    juce::ToggleButton enableButton { "Enable" };
    juce::ToggleButton connectOnLaunchButton { "Connect On Application Launch" };
    juce::Label receiverPortLabel { {}, "Receiver Port: " };
    OscTextEditor receiverPortNumberField;
    juce::TextButton receiverButton { "Connect" };
    juce::Label senderPortLabel { {}, "Sender Port: " };
    OscTextEditor senderPortNumberField;
    juce::TextButton senderButton { "Connect" };
    juce::Label receiverStatusLabel;
    juce::Label senderStatusLabel;

    OscDatagramReceiver receiver;
    juce::OSCSender sender;
    int currentReceiverPort = -1;
    int currentSenderPort = -1;

    std::function<void (const juce::OSCMessage&)> oscMessageProvider;
    std::function<void (bool)> oscEnableProvider;

    std::function<bool (juce::String&, bool)> sendBoolProvider;
    std::function<bool (juce::String&, int)> sendIntProvider;
    std::function<bool (juce::String&, float)> sendFloatProvider;
    std::function<bool (juce::String&, float, int)> sendFloatIndexProvider;
    std::function<bool (juce::String&, juce::String&)> sendStringProvider;
    std::function<bool (juce::String&, juce::String&, int)> sendStringIndexProvider;
    std::function<bool (juce::String&)> sendNoArgumentProvider;

private:
    void enableClicked();
    void updateStatusLabel (juce::Label& label, int port);
    bool sendThroughSender (const juce::String& address, const std::function<void (juce::OSCMessage&)>& addArguments);

    // The receiver reads this socket but does not own it: it lives until the receiver lets it go.
    std::unique_ptr<juce::DatagramSocket> receiverSocket;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCMonitor)
};

// The panel that the OSC and Stream Deck settings dialogs show; its monitor fills it.
class VelmorOsc : public juce::Component
{
public:
    VelmorOsc();

    void resized() override;

    void setOscEnableProvider (std::function<void (bool)> provider);
    void setOscMessageProvider (std::function<void (const juce::OSCMessage&)> provider);

    // A message without arguments, by the monitor's send rule.
    bool sendOsc (juce::String address);

    // The dialogs set the interface zoom / 100 before showing the panel.
    void setScale (float newScale);
    float getScale() const { return monitor.scale; }

    OSCMonitor monitor;
    std::function<void (bool)> oscEnableProvider;
    std::function<void (const juce::OSCMessage&)> oscMessageProvider;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorOsc)
};

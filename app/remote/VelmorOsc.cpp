/*
 * An OSC settings panel: an enable toggle unlocks the port rows, the receiver row binds a UDP
 * socket and hands each received message to oscMessageProvider, and the sender row connects to
 * 127.0.0.1. A port of -1 marks either side as disconnected and decides its button text and its
 * status label. Each sendOsc form goes to its provider when one is set, and otherwise through the
 * connected sender. VelmorOsc hosts the panel and passes its providers and scale on to it.
 */
#include "remote/VelmorOsc.h"

#include <limits>

juce::String OscInputFilter::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    // The whole insertion is kept when it holds at least one digit and dropped otherwise, so
    // pasting "abc" inserts nothing while typing "7" goes through.
    return newInput.containsAnyOf ("0123456789") ? newInput : juce::String();
}

//==============================================================================
OscTextEditor::OscTextEditor() : juce::TextEditor ({}, 0) {}

void OscTextEditor::focusGained (FocusChangeType cause)
{
    // Return hides the caret in textEditorReturnKeyPressed, so gaining focus brings it back.
    setCaretVisible (true);
    juce::TextEditor::focusGained (cause);
}

//==============================================================================
void ScaledToggleLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // The font follows the scale but never exceeds three quarters of the button height. At scale 2
    // on a 25-pixel button this gives min(30, 18.75) = 18.75 and a tick box 20.6 wide, centred
    // vertically, with the text starting tickWidth plus 10*scale from the left.
    const auto fontSize = juce::jmin (15.0f * scale, (float) button.getHeight() * 0.75f);
    const auto tickWidth = fontSize * 1.1f;
    drawTickBox (g, button, 4.0f * scale, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), highlighted, down);
    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth + 10.0f * scale)).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

//==============================================================================
OSCMonitor::OSCMonitor()
{
    enableButton.setLookAndFeel (&toggleLookAndFeel);
    connectOnLaunchButton.setLookAndFeel (&toggleLookAndFeel);
    addAndMakeVisible (enableButton);
    enableButton.onClick = [this] { enableClicked(); };

    addAndMakeVisible (connectOnLaunchButton);
    addAndMakeVisible (receiverPortLabel);
    addAndMakeVisible (senderPortLabel);

    // The field's name is how textEditorReturnKeyPressed tells the two fields apart.
    const auto setUpField = [this] (OscTextEditor& field, const char* name, const char* port) {
        field.setName (name);
        field.setText (port, false);
        field.setJustification (juce::Justification::centred);
        field.setInputFilter (&digitFilter, false);
        field.addListener (this);
        addAndMakeVisible (field);
    };
    setUpField (receiverPortNumberField, "receiverPortNumberField", "9002");
    setUpField (senderPortNumberField, "senderPortNumberField", "9001");

    addAndMakeVisible (receiverButton);
    receiverButton.onClick = [this] {
        // -1 means disconnected, so this one button either connects or disconnects.
        if (currentReceiverPort == -1)
            receiverConnect();
        else
            receiverDisconnect();
        updateReceiverConnectionStatusLabel();
    };
    addAndMakeVisible (senderButton);
    senderButton.onClick = [this] {
        if (currentSenderPort == -1)
            senderConnect();
        else
            senderDisconnect();
        updateSenderConnectionStatusLabel();
    };

    addAndMakeVisible (receiverStatusLabel);
    addAndMakeVisible (senderStatusLabel);

    // Every control except the enable toggle starts disabled; enableClicked turns them on.
    for (auto* control : std::initializer_list<juce::Component*> { &connectOnLaunchButton, &receiverPortLabel, &receiverPortNumberField,
                                                                    &receiverButton, &senderPortLabel, &senderPortNumberField,
                                                                    &senderButton, &receiverStatusLabel, &senderStatusLabel })
        control->setEnabled (false);

    receiver.addListener (this);
    // A socket that fails under the reading thread leaves the receiver as a failed connection
    // does: disconnected, said so, and ready to connect again.
    receiver.onSocketError = [this]
    {
        // The port is saved before receiverDisconnect sets it to -1, so the alert names the port
        // that failed.
        const auto port = currentReceiverPort;
        receiverDisconnect();
        handleConnectError (port);
    };
    updateReceiverConnectionStatusLabel();
    updateSenderConnectionStatusLabel();
}

OSCMonitor::~OSCMonitor()
{
    // The buttons stop using toggleLookAndFeel before the panel's members are destroyed.
    enableButton.setLookAndFeel (nullptr);
    connectOnLaunchButton.setLookAndFeel (nullptr);
    // Children losing the focus while they go must not reconnect anything.
    receiverPortNumberField.removeListener (this);
    senderPortNumberField.removeListener (this);
    receiver.removeListener (this);
    receiverDisconnect();
    senderDisconnect();
}

void OSCMonitor::resized()
{
    const auto place = [this] (juce::Component& c, int x, int y, int w, int h) {
        c.setBounds (juce::roundToInt ((float) x * scale), juce::roundToInt ((float) y * scale),
                     juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale));
    };
    // These are coordinates at scale 1. At scale 1.5 the sender row lands at y 60, and each row is
    // 37.5 high, rounded to 38.
    place (receiverPortLabel, 10, 10, 100, 25);
    place (receiverPortNumberField, 110, 10, 50, 25);
    place (receiverButton, 170, 10, 100, 25);
    place (receiverStatusLabel, 270, 10, 240, 25);
    place (senderPortLabel, 10, 40, 100, 25);
    place (senderPortNumberField, 110, 40, 50, 25);
    place (senderButton, 170, 40, 100, 25);
    place (senderStatusLabel, 270, 40, 240, 25);
    place (connectOnLaunchButton, 10, 65, 250, 25);
    place (enableButton, 10, 160, 250, 25);
    // The status labels are restyled as well, because their font size depends on the scale.
    updateReceiverConnectionStatusLabel();
    updateSenderConnectionStatusLabel();
}

int OSCMonitor::leadingInteger (const juce::String& text)
{
    // Reads an optional sign and the digits after it, stopping at the first other character:
    // "9002x" gives 9002, "" or "abc" gives 0, and "99999999" gives the cap.
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;

    // Anything past this is no port, and the cap keeps the sum from overflowing.
    constexpr int cap = 1000000;
    int value = 0;
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
        value = juce::jmin (cap, value * 10 + (int) (*p - '0'));

    return negative ? -value : value;
}

//==============================================================================
void OSCMonitor::receiverConnect()
{
    const auto port = leadingInteger (receiverPortNumberField.getText());
    // An invalid port shows the alert and returns before anything is disconnected, so an open
    // socket stays as it was.
    if (! isValidPort (port))
    {
        handleInvalidPortNumberEntered();
        return;
    }

    // The old socket is released first, so the same port can be bound again.
    receiverDisconnect();

    // Address reuse off: a port another socket holds, even one that allows sharing, fails here
    // instead of splitting the controller's messages between two listeners.
    auto socket = std::make_unique<juce::DatagramSocket> (false);
    socket->setEnablePortReuse (false);
    // An empty address binds every interface when receiveFromNetwork is set; otherwise only
    // loopback listens. On failure the new socket is destroyed with this scope, and the receiver
    // stays disconnected with -1 as its port.
    if (socket->bindToPort (port, receiveFromNetwork ? juce::String() : juce::String ("127.0.0.1"))
        && receiver.connectToSocket (*socket))
    {
        receiverSocket = std::move (socket);
        currentReceiverPort = port;
        receiverButton.setButtonText ("Disconnect");
    }
    else
    {
        handleConnectError (port);
    }
    updateReceiverConnectionStatusLabel();
}

void OSCMonitor::senderConnect()
{
    const auto port = leadingInteger (senderPortNumberField.getText());
    if (! isValidPort (port))
    {
        handleInvalidPortNumberEntered();
        return;
    }

    senderDisconnect();
    // The sender always targets the local machine; only the port comes from the field.
    if (sender.connect ("127.0.0.1", port))
    {
        currentSenderPort = port;
        senderButton.setButtonText ("Disconnect");
    }
    else
    {
        handleConnectError (port);
    }
    updateSenderConnectionStatusLabel();
}

void OSCMonitor::receiverDisconnect()
{
    // The socket is closed first, so the receiver's thread sees it go at once, as it does with
    // sockets of its own; the socket itself is freed only after the receiver let it go.
    if (receiverSocket != nullptr)
        receiverSocket->shutdown();
    receiver.disconnect();
    receiverSocket.reset();
    currentReceiverPort = -1;
    receiverButton.setButtonText ("Connect");
    updateReceiverConnectionStatusLabel();
}

void OSCMonitor::senderDisconnect()
{
    sender.disconnect();
    currentSenderPort = -1;
    senderButton.setButtonText ("Connect");
    updateSenderConnectionStatusLabel();
}

void OSCMonitor::updateStatusLabel (juce::Label& label, int port)
{
    // Shows green text with the port when connected and red "Disconnected" otherwise; the font
    // size follows the scale.
    const bool connected = port != -1;
    label.setText ("Status: " + (connected ? "Connected to UDP port " + juce::String (port) : juce::String ("Disconnected")),
                   juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, connected ? juce::Colours::green : juce::Colours::red);
    label.setFont (juce::Font (15.0f * scale, juce::Font::bold));
    label.setJustificationType (juce::Justification::left);
}

void OSCMonitor::updateReceiverConnectionStatusLabel() { updateStatusLabel (receiverStatusLabel, currentReceiverPort); }
void OSCMonitor::updateSenderConnectionStatusLabel() { updateStatusLabel (senderStatusLabel, currentSenderPort); }

void OSCMonitor::handleInvalidPortNumberEntered()
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Invalid port number",
                                            "Error: you have entered an invalid UDP port number.", "OK");
}

void OSCMonitor::handleConnectError (int port)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "OSC Connection error",
                                            "Error: could not connect to port " + juce::String (port), "OK");
}

//==============================================================================
void OSCMonitor::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    editor.setCaretVisible (false);
    // New text takes effect at once only for a side that is connected, which is then reconnected
    // on the new port; a disconnected side keeps the text until its button is pressed. If the new
    // port is rejected, the side stays disconnected, because the disconnect has already run.
    if (editor.getName() == "receiverPortNumberField")
    {
        if (currentReceiverPort != -1)
        {
            receiverDisconnect();
            receiverConnect();
        }
        updateReceiverConnectionStatusLabel();
    }
    else if (editor.getName() == "senderPortNumberField")
    {
        if (currentSenderPort != -1)
        {
            senderDisconnect();
            senderConnect();
        }
        updateSenderConnectionStatusLabel();
    }
}

void OSCMonitor::textEditorFocusLost (juce::TextEditor& editor)
{
    // Leaving a field applies its text just as Return does.
    textEditorReturnKeyPressed (editor);
}

void OSCMonitor::oscMessageReceived (const juce::OSCMessage& message)
{
    // With no provider set, received messages are dropped.
    if (oscMessageProvider)
        oscMessageProvider (message);
}

void OSCMonitor::enableClicked()
{
    // The toggle's new state enables or disables the nine port controls together and is then
    // passed to oscEnableProvider.
    const bool on = enableButton.getToggleState();
    for (auto* control : std::initializer_list<juce::Component*> { &connectOnLaunchButton, &receiverPortLabel, &senderPortLabel,
                                                                    &receiverPortNumberField, &senderPortNumberField, &receiverButton,
                                                                    &senderButton, &receiverStatusLabel, &senderStatusLabel })
        control->setEnabled (on);

    if (oscEnableProvider)
        oscEnableProvider (on);
}

//==============================================================================
bool OSCMonitor::sendThroughSender (const juce::String& address, const std::function<void (juce::OSCMessage&)>& addArguments)
{
    // Nothing is sent while the sender is disconnected, and the answer is false.
    if (currentSenderPort == -1)
        return false;

    try
    {
        juce::OSCMessage message { juce::OSCAddressPattern (address) };
        // The caller's callback adds the arguments, so every sendOsc form shares this connection
        // check and this exception handling.
        addArguments (message);
        return sender.send (message);
    }
    catch (const juce::OSCException&)
    {
        return false; // an address OSC cannot carry
    }
}

bool OSCMonitor::sendOsc (juce::String address, float value)
{
    // When a provider is set, it takes the message instead of the sender.
    if (sendFloatProvider)
        return sendFloatProvider (address, value);
    return sendThroughSender (address, [value] (juce::OSCMessage& m) { m.addFloat32 (value); });
}

void OSCMonitor::sendOsc (juce::String address, juce::String text)
{
    if (sendStringProvider)
        sendStringProvider (address, text);
    else
        sendThroughSender (address, [&text] (juce::OSCMessage& m) { m.addString (text); });
}

bool OSCMonitor::sendOscInt (juce::String address, int value)
{
    if (sendIntProvider)
        return sendIntProvider (address, value);
    return sendThroughSender (address, [value] (juce::OSCMessage& m) { m.addInt32 (value); });
}

bool OSCMonitor::sendOscBool (juce::String address, bool state)
{
    if (sendBoolProvider)
        return sendBoolProvider (address, state);
    // true is sent as the int32 1 and false as 0.
    return sendThroughSender (address, [state] (juce::OSCMessage& m) { m.addInt32 (state ? 1 : 0); });
}

bool OSCMonitor::sendOscFloatIndex (juce::String address, float value, int index)
{
    if (sendFloatIndexProvider)
        return sendFloatIndexProvider (address, value, index);
    // The float comes before the index in the message.
    return sendThroughSender (address, [value, index] (juce::OSCMessage& m) {
        m.addFloat32 (value);
        m.addInt32 (index);
    });
}

bool OSCMonitor::sendOscStringIndex (juce::String address, juce::String text, int index)
{
    if (sendStringIndexProvider)
        return sendStringIndexProvider (address, text, index);
    // text is captured by reference because the callback runs inside sendThroughSender, before
    // this call returns.
    return sendThroughSender (address, [&text, index] (juce::OSCMessage& m) {
        m.addString (text);
        m.addInt32 (index);
    });
}

bool OSCMonitor::sendOscNoArgument (juce::String address)
{
    if (sendNoArgumentProvider)
        return sendNoArgumentProvider (address);
    return sendThroughSender (address, [] (juce::OSCMessage&) {});
}

//==============================================================================
VelmorOsc::VelmorOsc()
{
    addAndMakeVisible (monitor);
}

void VelmorOsc::resized()
{
    monitor.setBounds (getLocalBounds());
}

void VelmorOsc::setOscEnableProvider (std::function<void (bool)> provider)
{
    // The provider is copied before it is moved into the panel, so this member keeps a usable
    // copy.
    oscEnableProvider = provider;
    monitor.oscEnableProvider = std::move (provider);
}

void VelmorOsc::setOscMessageProvider (std::function<void (const juce::OSCMessage&)> provider)
{
    oscMessageProvider = provider;
    monitor.oscMessageProvider = std::move (provider);
}

bool VelmorOsc::sendOsc (juce::String address)
{
    return monitor.sendOscNoArgument (std::move (address));
}

void VelmorOsc::setScale (float newScale)
{
    monitor.scale = newScale;
    // resized lays the panel out again and restyles its labels at the new scale.
    monitor.resized();
}

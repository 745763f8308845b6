#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_osc/juce_osc.h>

#include <functional>
#include <memory>

class CMyOscServer;
class UserSettingsProvider;
class VelmorOsc;

// The remote-control object of the mixer document. It mirrors every control change to the remote
// controllers as one OSC message under "/PRAVEL/" + the control's component id, on the OSC channel
// and then on the Stream Deck channel (a missing or switched-off channel drops it); it runs incoming
// "/PRAVEL" messages through the document's command executor; and it keeps both channels' ports and
// switches in the user settings. The Stream Deck channel's switch starts and stops the WebSocket server.
class OscComponent
{
public:
    using ValueProvider = std::function<bool (const juce::ApplicationCommandTarget::InvocationInfo&, int&, float&, juce::String&)>;
    using CommandPerformer = std::function<bool (const juce::ApplicationCommandTarget::InvocationInfo&, int value, bool relative,
                                                 bool floatFlag, float floatValue, juce::String text)>;

    // The no-value sentinels of the value exchange.
    static constexpr int noInt = -1;
    static constexpr float noFloat = -3.4028235e38f;
    static constexpr int webSocketServerPort = 3598;

    // The settings store keeps both channels' ports and switches; without one they take their defaults
    // and are not kept.
    explicit OscComponent (UserSettingsProvider* settings = nullptr);
    // Writes the channels' settings, disconnects them, then lets the channels and the server go.
    ~OscComponent();

    // Builds both channels from the user settings; connects the OSC channel when its Enable and
    // launch switches are on, and starts the WebSocket server when the Stream Deck switch is on.
    void initOscControllers();

    // Asks the value provider for the command's value and sends it (a message without arguments
    // only when forced and there is no value). Nothing without a provider, even when forced.
    void sendOsc (int commandId, juce::String componentId, bool force);
    // With an index of 0 or more the index follows the value.
    void sendOscFloat (const juce::String& componentId, float value, int index);
    void sendOscString (const juce::String& componentId, const juce::String& text, int index);
    // The button's toggle state as int32 0 or 1 under its component id.
    void sendOscButton (juce::Button* button);
    // The same on one channel, skipped when it is missing or switched off.
    void sendOscButton (VelmorOsc* channel, juce::Button* button);
    // The slider's value as float32 under its component id.
    void sliderValueChanged (juce::Slider* slider);
    // Every entry of the command map, in its order, once a channel exists.
    void sendAllParametersValues();

    // What the OSC channel received: "/PRAVEL[/get|/ticks|/...]/<component id>" runs or queries the
    // command; anything else is dropped ("/PRAVEL_CONNECT..." is logged).
    void handleIncomingMessage (const juce::OSCMessage& message);

    std::unique_ptr<VelmorOsc> streamDeckController;
    std::unique_ptr<CMyOscServer> oscServer;
    std::unique_ptr<VelmorOsc> oscController;
    ValueProvider valueProvider;
    CommandPerformer commandPerformer;

    // "/PRAVEL/Meters" with 18 and 9 and a blob of 18 records of nine lowest floats and a uint16 0;
    // prepared at construction, sent by nothing.
    juce::OSCMessage metersMessage { juce::OSCAddressPattern ("/PRAVEL/Meters") };
    // The packet the Stream Deck hooks encoded last; the server is never handed these.
    juce::MemoryBlock lastStreamDeckPacket;
    // Starts the server as a real-time thread; true when it started. Without real-time rights it
    // fails and the server starts as a normal thread. Tests replace it.
    std::function<bool (juce::Thread&)> startRealtimeProvider;
    // The WebSocket server's port; tests choose a free one.
    int serverPort = webSocketServerPort;

private:
    UserSettingsProvider* const settingsProvider;

    void startServer();
    void installStreamDeckHooks (VelmorOsc& channel);
    bool encodeForStreamDeck (const juce::OSCMessage& message);
    template <typename Send>
    void forEachSwitchedOnChannel (Send&& send);
    void perform (int commandId, const juce::OSCArgument* argument, bool relative);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscComponent)
};

/*
 * Connects the application's commands to two OSC channels: the general OSC controller and a Stream
 * Deck channel. The Stream Deck channel's sends are encoded into lastStreamDeckPacket, and the
 * result reports whether an OSC server exists. initOscControllers creates both channels from user
 * settings, and the destructor writes their ports and switches back and disconnects them. Outgoing
 * values go to each channel that exists and is switched on, under "/PRAVEL/<componentId>".
 * Messages arriving at the OSC controller are parsed by handleIncomingMessage and passed to
 * commandPerformer.
 */
#include "remote/OscComponent.h"

#include "base/Commands.h"
#include "base/UserSettingsProvider.h"
#include "remote/MyOSCOutputStream.h"
#include "remote/OscServer.h"
#include "remote/VelmorOsc.h"

#include <cstdio>
#include <limits>

// sendOsc treats any float above noFloat as a real value, so noFloat must be the lowest float:
// then every other float counts.
static_assert (OscComponent::noFloat == std::numeric_limits<float>::lowest());

namespace
{
const juce::String addressOf (const juce::String& componentId)
{
    // handleIncomingMessage expects this same first element, "PRAVEL", on incoming addresses.
    return "/PRAVEL/" + componentId;
}

juce::PropertiesFile* settingsOf (UserSettingsProvider* provider)
{
    return provider != nullptr ? provider->getUserSettings() : nullptr;
}

juce::String readSetting (UserSettingsProvider* provider, const char* key, const char* fallback)
{
    auto* settings = settingsOf (provider);
    // With no provider or no settings file, the fallback text is returned.
    return settings != nullptr ? settings->getValue (key, fallback) : juce::String (fallback);
}

bool switchedOn (const VelmorOsc* channel)
{
    // A channel not yet created counts as switched off, so senders may run before
    // initOscControllers.
    return channel != nullptr && channel->monitor.enableButton.getToggleState();
}

// A stored port; a negative one falls back to the default, text without digits reads as 0.
int storedPort (UserSettingsProvider* provider, const char* key, int fallback)
{
    const auto port = OSCMonitor::leadingInteger (readSetting (provider, key, juce::String (fallback).toRawUTF8()));
    return port < 0 ? fallback : port;
}

// The settings keys under which the destructor saves one channel.
struct ChannelKeys
{
    const char* receiverPort;
    const char* senderPort;
    const char* connectOnLaunch;
    const char* enable;
};
} // namespace

OscComponent::OscComponent (UserSettingsProvider* settings)
    : settingsProvider (settings)
{
    // Starts a server thread with realtime options; when this returns false, startServer starts a
    // plain thread instead.
    startRealtimeProvider = [] (juce::Thread& thread) {
        juce::Thread::RealtimeOptions options;
        options.priority = 5;
        options.workDurationMs = 0;
        return thread.startRealtimeThread (options);
    };

    // Initial meters message: two counts, then a blob of 18 records, each nine noFloat floats and
    // a zero short, giving 18 × (9×4 + 2) = 684 bytes.
    constexpr int records = 18, valuesPerRecord = 9;
    juce::MemoryOutputStream blob;
    for (int r = 0; r < records; ++r)
    {
        for (int v = 0; v < valuesPerRecord; ++v)
            blob.writeFloat (noFloat);
        blob.writeShort (0);
    }
    metersMessage.addInt32 (records);
    metersMessage.addInt32 (valuesPerRecord);
    metersMessage.addBlob (blob.getMemoryBlock());
}

OscComponent::~OscComponent()
{
    // Pairs each channel with its keys, so one loop saves and disconnects both.
    const std::pair<VelmorOsc*, ChannelKeys> channels[] = {
        { oscController.get(), { "oscControlReceiverPort", "oscControlSenderPort", "oscConnectOnApplicationLaunch", "oscEnable" } },
        { streamDeckController.get(),
          { "streamDeckWebSocketControlReceiverPort", "streamDeckWebSocketControlSenderPort",
            "streamDeckWebSocketConnectOnApplicationLaunch", "streamDeckWebSocketEnable" } },
    };

    auto* settings = settingsOf (settingsProvider);
    for (const auto& [channel, keys] : channels)
    {
        if (channel == nullptr)
            continue;
        auto& monitor = channel->monitor;
        if (settings != nullptr)
        {
            // A negative current port is not written, which leaves the stored port in place.
            if (monitor.currentReceiverPort >= 0)
                settings->setValue (keys.receiverPort, monitor.currentReceiverPort);
            if (monitor.currentSenderPort >= 0)
                settings->setValue (keys.senderPort, monitor.currentSenderPort);
            settings->setValue (keys.connectOnLaunch, monitor.connectOnLaunchButton.getToggleState());
            settings->setValue (keys.enable, monitor.enableButton.getToggleState());
        }
        // Both sides are disconnected even when no settings could be saved.
        monitor.receiverDisconnect();
        monitor.senderDisconnect();
    }
}

//==============================================================================
void OscComponent::initOscControllers()
{
    // The OSC controller is built only once and keeps its settings; later calls only reinstall its
    // enable hook. The Stream Deck channel is rebuilt on every call.
    if (oscController == nullptr)
    {
        oscController = std::make_unique<VelmorOsc>();
        auto& monitor = oscController->monitor;
        monitor.currentReceiverPort = -1;
        monitor.receiverPortNumberField.setText (juce::String (storedPort (settingsProvider, "oscControlReceiverPort", 9002)), false);
        monitor.currentSenderPort = -1;
        monitor.senderPortNumberField.setText (juce::String (storedPort (settingsProvider, "oscControlSenderPort", 9001)), false);
        monitor.receiveFromNetwork = readSetting (settingsProvider, "oscReceiveFromNetwork", "0").getIntValue() != 0;
        monitor.connectOnLaunchButton.setToggleState (readSetting (settingsProvider, "oscConnectOnApplicationLaunch", "1").getIntValue() != 0,
                                                      juce::dontSendNotification);
        // On the first call the enable hook below is not yet installed, so connecting at launch is
        // done directly here.
        monitor.enableButton.setToggleState (readSetting (settingsProvider, "oscEnable", "0").getIntValue() != 0, juce::sendNotificationSync);
        if (monitor.enableButton.getToggleState() && monitor.connectOnLaunchButton.getToggleState())
        {
            monitor.receiverConnect();
            monitor.senderConnect();
        }
        oscController->setOscMessageProvider ([this] (const juce::OSCMessage& message) { handleIncomingMessage (message); });
    }

    oscController->setOscEnableProvider ([this] (bool on) {
        auto& monitor = oscController->monitor;
        if (on)
        {
            monitor.receiverConnect();
            monitor.senderConnect();
        }
        else
        {
            monitor.receiverDisconnect();
            monitor.senderDisconnect();
        }
    });

    // Resetting first destroys the old channel before the new one is built.
    streamDeckController.reset();
    streamDeckController = std::make_unique<VelmorOsc>();
    auto& deck = streamDeckController->monitor;
    deck.enableButton.setToggleState (readSetting (settingsProvider, "streamDeckWebSocketEnable", "0").getIntValue() != 0, juce::sendNotificationSync);
    if (deck.enableButton.getToggleState())
        startServer();

    // The Stream Deck channel is driven only by its enable button: its ports, connect buttons and
    // status labels are hidden.
    for (auto* control : std::initializer_list<juce::Component*> { &deck.receiverPortLabel, &deck.senderPortLabel,
                                                                    &deck.receiverPortNumberField, &deck.senderPortNumberField,
                                                                    &deck.receiverButton, &deck.senderButton, &deck.receiverStatusLabel,
                                                                    &deck.senderStatusLabel, &deck.connectOnLaunchButton })
        control->setVisible (false);

    installStreamDeckHooks (*streamDeckController);
    // For this channel, switching on creates the OSC server and switching off destroys it.
    streamDeckController->setOscEnableProvider ([this] (bool on) {
        if (on)
            startServer();
        else
            oscServer.reset();
    });
}

void OscComponent::startServer()
{
    // The old server is destroyed before its replacement is created, so two never exist together.
    oscServer.reset();
    oscServer = std::make_unique<CMyOscServer>();
    oscServer->port = (uint16_t) serverPort;
    // When the realtime provider is empty or fails, a normal thread is started instead.
    if (! (startRealtimeProvider && startRealtimeProvider (*oscServer)))
        oscServer->startThread();
}

bool OscComponent::encodeForStreamDeck (const juce::OSCMessage& message)
{
    // The packet is kept even when encoding stopped part way. The return value says only whether a
    // server exists.
    MyOSCOutputStream stream;
    stream.writeMessage (message);
    lastStreamDeckPacket = stream.getMemoryBlock();
    return oscServer != nullptr;
}

void OscComponent::installStreamDeckHooks (VelmorOsc& channel)
{
    auto& m = channel.monitor;
    // Each hook builds its message; an address OSC cannot carry is encoded as nothing.
    const auto encode = [this] (const juce::String& address, const std::function<void (juce::OSCMessage&)>& addArguments) {
        try
        {
            juce::OSCMessage message { juce::OSCAddressPattern (address) };
            addArguments (message);
            return encodeForStreamDeck (message);
        }
        catch (const juce::OSCException&)
        {
            // An address that OSCAddressPattern rejects clears the previous packet, so no stale
            // bytes stay behind.
            lastStreamDeckPacket.reset();
            return oscServer != nullptr;
        }
    };

    m.sendBoolProvider = [encode] (juce::String& a, bool state) { return encode (a, [state] (auto& msg) { msg.addInt32 (state ? 1 : 0); }); };
    m.sendIntProvider = [encode] (juce::String& a, int value) { return encode (a, [value] (auto& msg) { msg.addInt32 (value); }); };
    m.sendFloatProvider = [encode] (juce::String& a, float value) { return encode (a, [value] (auto& msg) { msg.addFloat32 (value); }); };
    m.sendFloatIndexProvider = [encode] (juce::String& a, float value, int index) {
        return encode (a, [value, index] (auto& msg) {
            msg.addFloat32 (value);
            msg.addInt32 (index);
        });
    };
    // The text is captured by reference; this is valid because encode uses it before returning.
    m.sendStringProvider = [encode] (juce::String& a, juce::String& text) { return encode (a, [&text] (auto& msg) { msg.addString (text); }); };
    m.sendStringIndexProvider = [encode] (juce::String& a, juce::String& text, int index) {
        return encode (a, [&text, index] (auto& msg) {
            msg.addString (text);
            msg.addInt32 (index);
        });
    };
    m.sendNoArgumentProvider = [encode] (juce::String& a) { return encode (a, [] (auto&) {}); };
}

//==============================================================================
template <typename Send>
void OscComponent::forEachSwitchedOnChannel (Send&& send)
{
    // The OSC controller is always served before the Stream Deck channel.
    for (auto* channel : { oscController.get(), streamDeckController.get() })
        if (switchedOn (channel))
            send (channel->monitor);
}

// valueProvider fills the int, the float or the text, and the first that differs from its no-value
// marker is sent, int first. If the provider returns false, nothing is sent unless force is set.
// With force and no value, an argument-less message goes out. For example, intValue left at noInt
// and floatValue 0.5 sends the float.
void OscComponent::sendOsc (int commandId, juce::String componentId, bool force)
{
    const auto address = addressOf (componentId);
    int intValue = noInt;
    float floatValue = noFloat;
    juce::String text;

    // Without a provider nothing is sent, even when forced.
    if (! valueProvider)
        return;
    if (! valueProvider (juce::ApplicationCommandTarget::InvocationInfo (commandId), intValue, floatValue, text) && ! force)
        return;

    forEachSwitchedOnChannel ([&] (OSCMonitor& monitor) {
        if (intValue != noInt)
            monitor.sendOscInt (address, intValue);
        else if (floatValue > noFloat)
            monitor.sendOsc (address, floatValue);
        else if (text.isNotEmpty())
            monitor.sendOsc (address, text);
        else if (force)
            monitor.sendOscNoArgument (address);
    });
}

void OscComponent::sendOscFloat (const juce::String& componentId, float value, int index)
{
    const auto address = addressOf (componentId);
    forEachSwitchedOnChannel ([&] (OSCMonitor& monitor) {
        if (index < 0)
            monitor.sendOsc (address, value);
        else
            monitor.sendOscFloatIndex (address, value, index);
    });
}

void OscComponent::sendOscString (const juce::String& componentId, const juce::String& text, int index)
{
    const auto address = addressOf (componentId);
    forEachSwitchedOnChannel ([&] (OSCMonitor& monitor) {
        if (index < 0)
            monitor.sendOsc (address, text);
        else
            monitor.sendOscStringIndex (address, text, index);
    });
}

void OscComponent::sendOscButton (juce::Button* button)
{
    sendOscButton (oscController.get(), button);
    sendOscButton (streamDeckController.get(), button);
}

void OscComponent::sendOscButton (VelmorOsc* channel, juce::Button* button)
{
    // A null button or a channel that is off or not created sends nothing.
    if (button != nullptr && switchedOn (channel))
        channel->monitor.sendOscBool (addressOf (button->getComponentID()), button->getToggleState());
}

void OscComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == nullptr)
        return;
    const auto address = addressOf (slider->getComponentID());
    // The slider's double value is narrowed to float for OSC.
    const auto value = (float) slider->getValue();
    forEachSwitchedOnChannel ([&] (OSCMonitor& monitor) { monitor.sendOsc (address, value); });
}

void OscComponent::sendAllParametersValues()
{
    // With no channel at all, this return saves asking valueProvider about every command.
    if (oscController == nullptr && streamDeckController == nullptr)
        return;
    // Without force, commands whose provider reports no value are skipped.
    for (const auto& [componentId, commandId] : Commands::stringToCommandIdMap)
        sendOsc (commandId, componentId, false);
}

//==============================================================================
void OscComponent::handleIncomingMessage (const juce::OSCMessage& message)
{
    // For "/PRAVEL/get/volume": elements is "PRAVEL/get/volume", first is "PRAVEL", second is
    // "get", and componentId is "volume". In "/PRAVEL/volume", second and componentId are both
    // "volume".
    const auto address = message.getAddressPattern().toString();
    const auto elements = address.fromFirstOccurrenceOf ("/", false, false);
    const auto first = elements.upToFirstOccurrenceOf ("/", false, false);
    if (first != "PRAVEL")
    {
        // "PRAVEL_CONNECT" messages are only printed; any other first element is ignored silently.
        if (first == "PRAVEL_CONNECT")
        {
            std::printf ("got this message: %s", address.toRawUTF8());
            std::fflush (stdout);
        }
        return;
    }

    const auto second = elements.fromFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("/", false, false);
    const bool query = second == "get";
    const bool relative = second == "ticks";
    const auto componentId = address.fromLastOccurrenceOf ("/", false, false);
    const auto commandId = Commands::getCommandIdFromComponentId (componentId);
    // A componentId with no matching command is ignored.
    if (commandId == -1)
        return;

    // A query with no arguments replies with the current value. A query with arguments performs
    // its first argument, never as a relative change.
    if (query)
    {
        if (message.isEmpty())
            sendOsc (commandId, componentId, false);
        else
            perform (commandId, &message[0], false);
        return;
    }

    // Only a message with exactly one argument passes it on; none, or several, perform the command
    // with no argument.
    perform (commandId, message.size() == 1 ? &message[0] : nullptr, relative);
}

void OscComponent::perform (int commandId, const juce::OSCArgument* argument, bool relative)
{
    if (! commandPerformer)
        return;

    const juce::ApplicationCommandTarget::InvocationInfo invocation (commandId);
    // -1 and -1.0f mark an absent int or float. The fourth argument is true when the value is a
    // float or a string. Blob and colour arguments perform nothing.
    if (argument == nullptr)
        commandPerformer (invocation, -1, false, false, -1.0f, {});
    else if (argument->isInt32())
        commandPerformer (invocation, argument->getInt32(), relative, false, -1.0f, {});
    else if (argument->isFloat32())
        commandPerformer (invocation, -1, relative, true, argument->getFloat32(), {});
    else if (argument->isString())
        commandPerformer (invocation, -1, relative, true, -1.0f, argument->getString());
}

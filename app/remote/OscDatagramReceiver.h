#pragma once

// Receives OSC messages from a UDP socket that it reads but does not own: its thread ("JUCE OSC
// server") decodes each datagram and hands every message to the listeners on the message thread,
// in arrival order. A datagram is decoded strictly by hand before any framework string is built
// from it: the address must be printable ASCII and every text well-formed UTF-8, because the
// framework's strings overrun their buffers on malformed UTF-8. Bundles and anything malformed are
// dropped without a word.

#include <juce_events/juce_events.h>
#include <juce_osc/juce_osc.h>

#include <atomic>
#include <functional>
#include <optional>

class OscDatagramReceiver : private juce::Thread,
                            private juce::MessageListener
{
public:
    using Listener = juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>;

    OscDatagramReceiver();
    ~OscDatagramReceiver() override;

    // Starts reading the bound socket, after stopping any earlier one. The socket must outlive the
    // connection: close it, then disconnect, then free it.
    bool connectToSocket (juce::DatagramSocket& socketToRead);
    void disconnect();

    // Told on the message thread when the socket fails while the receiver reads it (its thread has
    // then stopped), so the owner can show it; not when the owner disconnects.
    std::function<void()> onSocketError;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // One datagram as one OSC 1.0 message with int32, float32, string, blob or colour arguments;
    // nothing for a bundle or anything malformed.
    static std::optional<juce::OSCMessage> decode (const void* data, size_t size);
    static bool isWellFormedUtf8 (const char* text, size_t size);

    // At most this many messages wait for the message thread; what arrives while they wait is
    // dropped and counted, so a flood costs bounded memory and never holds back a quit for long.
    static constexpr int maxWaitingMessages = 256;
    juce::uint64 getNumDroppedMessages() const noexcept { return dropped.load(); }

private:
    void run() override;
    void handleMessage (const juce::Message& message) override;

    juce::DatagramSocket* socket = nullptr; // set only while the thread is stopped
    // Counts connections and disconnections (message thread): a failure the thread reported for a
    // socket since let go of is not told.
    int connection = 0;
    juce::ListenerList<Listener> listeners;
    std::atomic<int> waiting { 0 };
    std::atomic<juce::uint64> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscDatagramReceiver)
};

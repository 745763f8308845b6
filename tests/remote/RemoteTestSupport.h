#pragma once

// A controller on this machine (what it receives on a loopback port), raw datagrams, a stand-in
// mixer document that records what the bridge asks of it, and the channels' alerts.

#include "remote/OscComponent.h"
#include "remote/VelmorOsc.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_osc/juce_osc.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace remotetest
{
// A UDP port that was free a moment ago (the system's choice on 127.0.0.1).
int freeUdpPort();

// One datagram to host:port from a fresh socket.
void sendDatagram (const juce::String& host, int port, const void* data, size_t size);
void sendDatagram (const juce::String& host, int port, const juce::MemoryBlock& bytes);

// An OSC 1.0 message built by hand: address and tags as given (no checks), then the argument bytes.
juce::MemoryBlock packet (const juce::String& address, const juce::String& tags, const std::vector<uint8_t>& argumentBytes = {});
std::vector<uint8_t> int32Bytes (int32_t value);
std::vector<uint8_t> float32Bytes (float value);
std::vector<uint8_t> stringBytes (const juce::String& text);
std::vector<uint8_t> concat (std::initializer_list<std::vector<uint8_t>> parts);

// What a controller listening on 127.0.0.1 receives, decoded by the framework, in arrival order.
class Controller : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    Controller();
    ~Controller() override;

    int port() const { return boundPort; }
    std::vector<juce::OSCMessage> received();
    // Waits (running the message loop) until at least count messages arrived.
    bool waitForCount (size_t count, int timeoutMs = 3000);
    // Waits (running the message loop) until everything sent to it before the call has arrived: a
    // marker sent now from another socket comes after it, since datagrams to one loopback port queue
    // in the order they are sent. The marker is not kept.
    bool settle (int timeoutMs = 3000);

private:
    void oscMessageReceived (const juce::OSCMessage& message) override;

    juce::DatagramSocket socket;
    juce::OSCReceiver receiver;
    int boundPort = -1;
    std::mutex lock;
    std::vector<juce::OSCMessage> messages;
    int markersSent = 0, markersReceived = 0;
};

// Every datagram a socket on 127.0.0.1 receives, byte for byte.
class RawListener
{
public:
    RawListener();
    int port() const { return socket.getBoundPort(); }
    std::optional<juce::MemoryBlock> next (int timeoutMs = 2000);

private:
    juce::DatagramSocket socket;
};

// One call of the command executor.
struct Call
{
    int commandId;
    int value;
    bool relative;
    bool floatFlag;
    float floatValue;
    juce::String text;

    bool operator== (const Call& other) const;
};
std::ostream& operator<< (std::ostream& out, const Call& call);

// Stands in for the mixer document: records every executor call and answers value queries from a
// table of command id to (integer, float, text); a command not in the table has no value.
struct StandInDocument
{
    struct Value
    {
        int integer = OscComponent::noInt;
        float floatValue = OscComponent::noFloat;
        juce::String text;
    };

    void install (OscComponent& osc);

    std::vector<Call> performed;
    std::vector<int> asked;
    std::map<int, Value> values;
};

// The messages from `first` on, one line each: the address, then per argument its type tag and its
// value (an int in full, a float with one decimal, nothing for other types).
juce::StringArray describeMessages (const std::vector<juce::OSCMessage>& messages, size_t first = 0);

// The alert with this title among the modal components, or null.
juce::AlertWindow* findAlert (const juce::String& title);
// Closes every alert, letting the message loop run.
void dismissAlerts();
} // namespace remotetest

namespace juce
{
inline void PrintTo (const StringArray& lines, std::ostream* out)
{
    *out << "[" << lines.joinIntoString (" | ") << "]";
}
} // namespace juce

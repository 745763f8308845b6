/*
 * These are loopback helpers for the remote tests. OSC 1.0 messages are assembled by hand as
 * big-endian bytes with zero-padded strings. Controller binds a loopback socket and lets the
 * framework's OSCReceiver decode into a mutex-guarded list. settle() sends a numbered marker
 * behind earlier traffic and waits for it to arrive. RawListener reads single datagrams unparsed.
 * StandInDocument plugs lambdas into OscComponent's valueProvider and commandPerformer that record
 * every call, and the alert helpers walk the modal component list.
 */
#include "RemoteTestSupport.h"

#include "TestSupport.h"

#include <cstring>
#include <ostream>

namespace remotetest
{
int freeUdpPort()
{
    juce::DatagramSocket probe (false);
    // Port 0 lets the system choose. The probe is destroyed on return, so the port is free again,
    // though another socket may take it first.
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}

void sendDatagram (const juce::String& host, int port, const void* data, size_t size)
{
    juce::DatagramSocket socket (false);
    socket.bindToPort (0, "127.0.0.1");
    socket.write (host, port, data, (int) size);
}

void sendDatagram (const juce::String& host, int port, const juce::MemoryBlock& bytes)
{
    sendDatagram (host, port, bytes.getData(), bytes.getSize());
}

std::vector<uint8_t> int32Bytes (int32_t value)
{
    // Big-endian through the unsigned bit pattern: 1 gives 00 00 00 01, and -1 gives FF FF FF FF.
    const auto u = (uint32_t) value;
    return { (uint8_t) (u >> 24), (uint8_t) (u >> 16), (uint8_t) (u >> 8), (uint8_t) u };
}

std::vector<uint8_t> float32Bytes (float value)
{
    int32_t bits;
    // memcpy copies the float's bits into an int without an aliasing cast; -1.0f becomes BF 80 00
    // 00.
    std::memcpy (&bits, &value, 4);
    return int32Bytes (bits);
}

std::vector<uint8_t> stringBytes (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    // strlen stops at the first zero byte, so text after an embedded zero is dropped.
    std::vector<uint8_t> bytes (utf8, utf8 + std::strlen (utf8));
    bytes.push_back (0);
    // The terminator is always added before padding. "Twitch" is 6 bytes plus 1 zero, padded to 8.
    // "," is 2, padded to 4. A 4-character string takes 8 bytes.
    while (bytes.size() % 4 != 0)
        bytes.push_back (0);
    return bytes;
}

std::vector<uint8_t> concat (std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

juce::MemoryBlock packet (const juce::String& address, const juce::String& tags, const std::vector<uint8_t>& argumentBytes)
{
    // Tags are not checked, so callers pass the leading comma themselves.
    const auto bytes = concat ({ stringBytes (address), stringBytes (tags), argumentBytes });
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

//==============================================================================
Controller::Controller()
{
    // The socket is bound first so port() is known, and the listener is added before the receiver
    // takes over the socket.
    socket.bindToPort (0, "127.0.0.1");
    boundPort = socket.getBoundPort();
    receiver.addListener (this);
    receiver.connectToSocket (socket);
}

Controller::~Controller()
{
    // The listener is removed before the socket and receiver are taken down, so no callback
    // arrives while members are being destroyed.
    receiver.removeListener (this);
    socket.shutdown();
    receiver.disconnect();
}

namespace
{
// Markers with this address are counted, never stored, so received() does not see them.
const char* const settleMarker = "/test/settled";
} // namespace

void Controller::oscMessageReceived (const juce::OSCMessage& message)
{
    // RealtimeCallback delivers messages on the receiver's own thread, so every access to the list
    // and counters takes the lock.
    const std::lock_guard<std::mutex> guard (lock);
    if (message.getAddressPattern().toString() == settleMarker)
        ++markersReceived;
    else
        messages.push_back (message);
}

bool Controller::settle (int timeoutMs)
{
    int marker = 0;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Each call takes a new number, so a marker from an earlier call cannot end a later wait.
        // A second call waits for markersReceived ≥ 2.
        marker = ++markersSent;
    }
    sendDatagram ("127.0.0.1", boundPort, packet (settleMarker, ","));
    return pravel::test::runMessageLoopUntil ([this, marker]
                                              {
                                                  const std::lock_guard<std::mutex> guard (lock);
                                                  return markersReceived >= marker;
                                              },
                                              timeoutMs);
}

std::vector<juce::OSCMessage> Controller::received()
{
    const std::lock_guard<std::mutex> guard (lock);
    // A copy is returned under the lock, so callers can read it while new messages keep arriving.
    return messages;
}

bool Controller::waitForCount (size_t count, int timeoutMs)
{
    // Each poll copies the whole list through received().
    return pravel::test::runMessageLoopUntil ([&] { return received().size() >= count; }, timeoutMs);
}

//==============================================================================
RawListener::RawListener()
{
    socket.bindToPort (0, "127.0.0.1");
}

std::optional<juce::MemoryBlock> RawListener::next (int timeoutMs)
{
    // waitUntilReady returns 1 when readable; a timeout (0) or an error (-1) both give nullopt.
    if (socket.waitUntilReady (true, timeoutMs) != 1)
        return std::nullopt;
    // 65536 bytes is more than any UDP datagram can carry, so one read never truncates.
    juce::MemoryBlock block (65536);
    const auto size = socket.read (block.getData(), (int) block.getSize(), false);
    if (size < 0)
        return std::nullopt;
    // The block is trimmed to the bytes actually read.
    block.setSize ((size_t) size);
    return block;
}

//==============================================================================
bool Call::operator== (const Call& other) const
{
    return commandId == other.commandId && value == other.value && relative == other.relative && floatFlag == other.floatFlag
           && std::memcmp (&floatValue, &other.floatValue, sizeof (float)) == 0 && text == other.text;
}

std::ostream& operator<< (std::ostream& out, const Call& c)
{
    // gtest uses this to print a Call in failure messages.
    return out << "{ 0x" << juce::String::toHexString (c.commandId) << ", " << c.value << ", " << c.relative << ", " << c.floatFlag
               << ", " << c.floatValue << ", \"" << c.text << "\" }";
}

void StandInDocument::install (OscComponent& osc)
{
    // Both lambdas capture this, so the StandInDocument must outlive any use of the hooks.
    osc.valueProvider = [this] (const juce::ApplicationCommandTarget::InvocationInfo& info, int& integer, float& floatValue, juce::String& text)
    {
        // Every query is recorded, including ones that find nothing. An unknown id returns false
        // and leaves the outputs untouched.
        asked.push_back (info.commandID);
        const auto found = values.find (info.commandID);
        if (found == values.end())
            return false;
        integer = found->second.integer;
        floatValue = found->second.floatValue;
        text = found->second.text;
        return true;
    };
    osc.commandPerformer = [this] (const juce::ApplicationCommandTarget::InvocationInfo& info, int value, bool relative, bool floatFlag,
                                   float floatValue, juce::String text)
    {
        // Every call is recorded and reported as performed.
        performed.push_back ({ info.commandID, value, relative, floatFlag, floatValue, text });
        return true;
    };
}

//==============================================================================
juce::AlertWindow* findAlert (const juce::String& title)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    // Returns the first alert whose name equals the title.
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            if (alert->getName() == title)
                return alert;
    return nullptr;
}

void dismissAlerts()
{
    // At most 10 rounds. Each round first runs the loop for 5 ms, so closing alerts can finish or
    // newly raised ones can appear. A round that finds no alert returns early.
    for (int round = 0; round < 10; ++round)
    {
        pravel::test::runMessageLoopFor (5);
        bool any = false;
        auto& modal = *juce::ModalComponentManager::getInstance();
        // The loop walks backwards, since exitModalState may take an entry out of the list being
        // walked.
        for (int i = modal.getNumModalComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            {
                alert->exitModalState (0);
                any = true;
            }
        if (! any)
            return;
    }
}
juce::StringArray describeMessages (const std::vector<juce::OSCMessage>& messages, size_t first)
{
    juce::StringArray lines;
    for (auto i = first; i < messages.size(); ++i)
    {
        auto line = messages[i].getAddressPattern().toString();
        // Each argument adds " " plus its type character. For example, int 5 and float 0.5 give
        // "/a i5 f0.5", and a string adds just " s".
        for (const auto& a : messages[i])
        {
            line << " " << juce::String::charToString ((juce::juce_wchar) a.getType());
            if (a.isInt32())
                line << a.getInt32();
            else if (a.isFloat32())
                line << juce::String (a.getFloat32(), 1);
        }
        lines.add (line);
    }
    return lines;
}

} // namespace remotetest

/*
 * Decodes UDP datagrams into OSC messages on a reading thread and delivers them on the message
 * thread. run waits on the socket in 100 ms slices, reads each datagram whole and posts every
 * decoded message as an Arrived message. handleMessage, on the message thread, lowers the waiting
 * count and calls the listeners. Reader and isPrintableAscii let decode check every byte before
 * any framework string is built. The connection counter, raised by each disconnect, lets
 * handleMessage ignore a SocketFailed posted for a connection already let go of.
 */
#include "remote/OscDatagramReceiver.h"

#include <cstring>

namespace
{
// Carries one decoded message to the message thread; handleMessage lowers the waiting count for
// each one it takes.
struct Arrived : public juce::Message
{
    explicit Arrived (juce::OSCMessage m) : message (std::move (m)) {}
    juce::OSCMessage message;
};

// The reading thread stopped on a socket error.
struct SocketFailed : public juce::Message
{
    explicit SocketFailed (int c) : connection (c) {}
    const int connection;
};

// Reads the parts of one datagram; every read checks the bounds first.
class Reader
{
public:
    Reader (const void* d, size_t s) : data (static_cast<const uint8_t*> (d)), size (s) {}

    bool atEnd() const { return pos == size; }

    // Reads a big-endian int32, as OSC stores numbers: bytes 00 00 01 02 give 258.
    bool int32 (juce::int32& out)
    {
        // pos never passes size, so the remainder cannot underflow, and comparing the remainder
        // avoids the overflow that pos + 4 could cause.
        if (size - pos < 4)
            return false;
        out = (juce::int32) (((uint32_t) data[pos] << 24) | ((uint32_t) data[pos + 1] << 16) | ((uint32_t) data[pos + 2] << 8) | data[pos + 3]);
        pos += 4;
        return true;
    }

    // A zero-terminated run of bytes and its zero padding to a multiple of four.
    bool paddedBytes (const char*& start, size_t& length)
    {
        // Searches only the unread bytes, so a run with no zero before the end of the datagram
        // fails instead of reading past it.
        const auto* zero = static_cast<const uint8_t*> (std::memchr (data + pos, 0, size - pos));
        if (zero == nullptr)
            return false;
        start = reinterpret_cast<const char*> (data + pos);
        length = (size_t) (zero - (data + pos));
        // The + 1 counts the terminator: "/ab" takes 4 bytes with no padding, while "/abcd" takes
        // 5 and is padded to 8.
        return skipPadded (length + 1);
    }

    bool blob (juce::MemoryBlock& out)
    {
        juce::int32 length = 0;
        // A negative length, or one longer than what is left, fails before any byte is copied.
        if (! int32 (length) || length < 0 || (size_t) length > size - pos)
            return false;
        out.replaceAll (data + pos, (size_t) length);
        // Blob data has no terminator, so only its length is padded: a 5-byte blob consumes 8.
        return skipPadded ((size_t) length);
    }

    bool bytes4 (uint8_t (&out)[4])
    {
        if (size - pos < 4)
            return false;
        std::memcpy (out, data + pos, 4);
        pos += 4;
        return true;
    }

private:
    // Skips length bytes and then the zeros up to the next multiple of four, which must be zeros.
    bool skipPadded (size_t length)
    {
        // Rounds up to a multiple of four: 5 becomes 8, and 4 stays 4.
        const auto padded = (length + 3) & ~(size_t) 3;
        if (padded > size - pos)
            return false;
        for (auto i = pos + length; i < pos + padded; ++i)
            if (data[i] != 0)
                return false;
        pos += padded;
        return true;
    }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// Where char is signed, bytes of 0x80 and above are negative and fail the first test, so only 0x20
// to 0x7e pass either way.
bool isPrintableAscii (const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] < 0x20 || text[i] > 0x7e)
            return false;
    return true;
}
} // namespace

OscDatagramReceiver::OscDatagramReceiver() : juce::Thread ("JUCE OSC server") {}

OscDatagramReceiver::~OscDatagramReceiver()
{
    disconnect();
}

bool OscDatagramReceiver::connectToSocket (juce::DatagramSocket& socketToRead)
{
    // The earlier thread is stopped before the socket pointer is written, so a running thread
    // never sees it change.
    disconnect();
    socket = &socketToRead;
    if (startThread())
        return true;
    socket = nullptr;
    return false;
}

void OscDatagramReceiver::disconnect()
{
    // run checks for exit after each wait of at most 100 ms, so the stop is seen well within this
    // time-out.
    stopThread (4000);
    socket = nullptr;
    // Makes any SocketFailed that the stopped thread already posted stale, so handleMessage drops
    // it.
    ++connection;
}

void OscDatagramReceiver::run()
{
    // Written before the thread started, and not again until it has stopped.
    const auto ownConnection = connection;
    // Reports only a stop that nobody asked for, so a disconnect is never reported as a socket
    // error.
    const auto failed = [this, ownConnection]
    {
        if (! threadShouldExit())
            postMessage (new SocketFailed (ownConnection));
    };

    // 65536 bytes hold any datagram up to the largest IPv4 UDP payload, so reads are never cut
    // short.
    juce::HeapBlock<char> buffer (65536);
    while (! threadShouldExit())
    {
        // A negative result is a socket error, and zero is a time-out that loops back to check for
        // exit.
        const auto ready = socket->waitUntilReady (true, 100);
        if (threadShouldExit())
            return;
        if (ready < 0)
            return failed();
        if (ready == 0)
            continue;

        const auto bytesRead = socket->read (buffer.get(), 65536, false);
        if (bytesRead < 0)
            return failed();
        if (bytesRead <= 0)
            continue;
        // Checked before decoding, so a flood while the message thread lags costs no decoding and
        // no queue memory; only this thread raises the count.
        if (waiting.load() >= maxWaitingMessages)
        {
            dropped.fetch_add (1);
            continue;
        }
        // Bundles and malformed datagrams give nothing and are dropped without being counted.
        if (auto message = decode (buffer.get(), (size_t) bytesRead))
        {
            waiting.fetch_add (1);
            postMessage (new Arrived (std::move (*message)));
        }
    }
}

void OscDatagramReceiver::handleMessage (const juce::Message& message)
{
    if (auto* arrived = dynamic_cast<const Arrived*> (&message))
    {
        waiting.fetch_sub (1);
        listeners.call ([arrived] (Listener& l) { l.oscMessageReceived (arrived->message); });
    }
    else if (auto* failure = dynamic_cast<const SocketFailed*> (&message))
        if (failure->connection == connection && onSocketError)
            onSocketError();
}

//==============================================================================
bool OscDatagramReceiver::isWellFormedUtf8 (const char* text, size_t size)
{
    // Walks one code point at a time: the lead byte gives the number of continuation bytes and the
    // smallest code point that length may encode.
    const auto* p = reinterpret_cast<const uint8_t*> (text);
    const auto* end = p + size;
    while (p < end)
    {
        const auto lead = *p++;
        if (lead < 0x80)
            continue;
        int extra;
        uint32_t codePoint, minimum;
        // For example, 0xc3 0xa9 gives (0x03 << 6) | 0x29 = 0xe9, which is at least 0x80 and
        // passes, while 0xc0 0x80 gives 0, an overlong form that is refused; stray continuation
        // bytes and leads from 0xf8 up fall to the final else.
        if ((lead & 0xe0) == 0xc0)
            extra = 1, codePoint = lead & 0x1fu, minimum = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, codePoint = lead & 0x0fu, minimum = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, codePoint = lead & 0x07u, minimum = 0x10000;
        else
            return false;
        // All continuation bytes must be present before any is read.
        if (end - p < extra)
            return false;
        for (; extra > 0; --extra, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (*p & 0x3fu);
        }
        // Refuses overlong forms, values past U+10FFFF and the UTF-16 surrogates U+D800 to U+DFFF.
        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
    }
    return true;
}

std::optional<juce::OSCMessage> OscDatagramReceiver::decode (const void* data, size_t size)
{
    // Four bytes is the smallest padded address, and only a leading '/' marks a message.
    if (data == nullptr || size < 4 || static_cast<const char*> (data)[0] != '/')
        return std::nullopt; // bundles start with '#'

    Reader in (data, size);
    const char* address = nullptr;
    const char* tags = nullptr;
    size_t addressLength = 0, tagsLength = 0;
    // The type tag string must start with a comma, and each tag after it names one argument, in
    // order.
    if (! in.paddedBytes (address, addressLength) || ! isPrintableAscii (address, addressLength)
        || ! in.paddedBytes (tags, tagsLength) || tagsLength == 0 || tags[0] != ',')
        return std::nullopt;

    try
    {
        juce::OSCMessage message { juce::OSCAddressPattern (juce::String (address, addressLength)) };
        // An unknown tag ends decoding with nothing, because its size cannot be known.
        for (size_t t = 1; t < tagsLength; ++t)
        {
            switch (tags[t])
            {
                case 'i':
                {
                    juce::int32 value;
                    if (! in.int32 (value))
                        return std::nullopt;
                    message.addInt32 (value);
                    break;
                }
                case 'f':
                {
                    juce::int32 bits;
                    if (! in.int32 (bits))
                        return std::nullopt;
                    float value;
                    // Copying the bits reinterprets them as a float without breaking aliasing
                    // rules.
                    std::memcpy (&value, &bits, 4);
                    message.addFloat32 (value);
                    break;
                }
                case 's':
                {
                    const char* text = nullptr;
                    size_t length = 0;
                    if (! in.paddedBytes (text, length) || ! isWellFormedUtf8 (text, length))
                        return std::nullopt;
                    message.addString (juce::String::fromUTF8 (text, (int) length));
                    break;
                }
                case 'b':
                {
                    juce::MemoryBlock blob;
                    if (! in.blob (blob))
                        return std::nullopt;
                    message.addBlob (std::move (blob));
                    break;
                }
                case 'r':
                {
                    uint8_t rgba[4];
                    if (! in.bytes4 (rgba))
                        return std::nullopt;
                    // The four bytes are taken as red, green, blue and alpha, in that order.
                    message.addColour ({ rgba[0], rgba[1], rgba[2], rgba[3] });
                    break;
                }
                default: return std::nullopt;
            }
        }
        // Bytes left after the last argument make the datagram malformed.
        if (! in.atEnd())
            return std::nullopt;
        return message;
    }
    catch (const juce::OSCException&)
    {
        return std::nullopt; // an address the framework refuses
    }
}

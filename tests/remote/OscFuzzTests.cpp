// Random and mutated datagrams to the OSC channel's receiver: nothing crashes, and the executor
// runs only for datagrams that decode, here in the test, to a "/PRAVEL" message with a known id.
#include "RemoteTestSupport.h"

#include "TestSupport.h"
#include "base/Commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace remotetest;

namespace
{
// An OSC 1.0 message read loosely: where the framework rejects a packet this may still find a
// call, which only makes the check below weaker, never wrong.
bool wellFormedUtf8 (const std::string& text)
{
    // Decoded by hand: the framework's strings overrun their buffers on malformed UTF-8.
    for (size_t i = 0; i < text.size();)
    {
        // A byte below 0x80 is plain ASCII and needs no more checks.
        const auto lead = (uint8_t) text[i++];
        if (lead < 0x80)
            continue;
        // The lead byte gives the number of continuation bytes. A stray continuation byte (0x80 to
        // 0xbf) or a lead of 0xf8 or more gives -1 and fails. So does a sequence that runs past
        // the end.
        const int extra = lead >= 0xf0 && lead < 0xf8 ? 3 : lead >= 0xe0 && lead < 0xf0 ? 2 : lead >= 0xc0 && lead < 0xe0 ? 1 : -1;
        if (extra < 0 || i + (size_t) extra > text.size())
            return false;
        // The mask keeps the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for
        // four.
        uint32_t code = lead & (0x3fu >> extra);
        for (int k = 0; k < extra; ++k, ++i)
        {
            if (((uint8_t) text[i] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | ((uint8_t) text[i] & 0x3fu);
        }
        const uint32_t minimum[] = { 0, 0x80, 0x800, 0x10000 };
        // The text fails on an overlong form, on anything beyond U+10FFFF, and on a surrogate. For
        // example, 0xc1 0x81 decodes to 0x41, which is below 0x80, and 0xed 0xa0 0x80 decodes to
        // 0xd800.
        if (code < minimum[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

std::vector<std::string> split (const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The text is split at each slash, so "PRAVEL/get/x" gives "PRAVEL", "get" and "x". Text
    // without a slash gives one element.
    for (size_t slash; (slash = text.find ('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back (text.substr (start, slash - start));
    parts.push_back (text.substr (start));
    return parts;
}

// An OSC 1.0 message read loosely: where the framework rejects a packet this may still find a
// call, which only makes the check below weaker, never wrong.
std::optional<Call> expectedCall (const juce::MemoryBlock& datagram)
{
    const auto* data = static_cast<const uint8_t*> (datagram.getData());
    const size_t size = datagram.getSize();
    size_t pos = 0;
    // A string must end in a zero inside the datagram. The position then moves past the terminator
    // to the next multiple of four: "ab" read from 0 ends at 2 and moves to 4.
    const auto readString = [&] (std::string& out) {
        size_t end = pos;
        while (end < size && data[end] != 0)
            ++end;
        if (end >= size)
            return false;
        out.assign ((const char*) data + pos, end - pos);
        pos = (end + 4) & ~(size_t) 3;
        return true;
    };
    // Reads a big-endian int32 and fails if fewer than four bytes remain.
    const auto readInt = [&] (int32_t& out) {
        if (pos + 4 > size)
            return false;
        out = (int32_t) (((uint32_t) data[pos] << 24) | ((uint32_t) data[pos + 1] << 16) | ((uint32_t) data[pos + 2] << 8) | data[pos + 3]);
        pos += 4;
        return true;
    };

    std::string address, tags;
    // The datagram must start with a slash, hold an address and a tag string, and the tags must
    // start with a comma. A "#bundle" datagram fails here.
    if (size < 4 || data[0] != '/' || ! readString (address) || ! readString (tags) || tags.empty() || tags[0] != ',')
        return std::nullopt;
    // Only printable ASCII is allowed in the address.
    for (auto c : address)
        if (c < 0x20 || c > 0x7e)
            return std::nullopt;
    // Trailing slashes are removed, so the last element split off is never empty for them.
    while (! address.empty() && address.back() == '/')
        address.pop_back();

    struct Argument
    {
        char type;
        int32_t i = 0;
        float f = 0;
        std::string s;
    };
    std::vector<Argument> arguments;
    for (size_t k = 1; k < tags.size(); ++k)
    {
        Argument a { tags[k], 0, 0.0f, {} };
        int32_t n = 0;
        if (a.type == 'i' || a.type == 'f' || a.type == 'r')
        {
            if (! readInt (a.i))
                return std::nullopt;
            // For 'f' and 'r', the same four bytes are also read as a float by copying their bits.
            std::memcpy (&a.f, &a.i, 4);
        }
        else if (a.type == 's')
        {
            if (! readString (a.s))
                return std::nullopt;
        }
        else if (a.type == 'b')
        {
            if (! readInt (n))
                return std::nullopt;
            // A blob's data is skipped, and a negative size counts as zero. A size past the end
            // leaves the position beyond the datagram, so any later read fails.
            pos += (size_t) juce::jmax (0, n);
        }
        else
        {
            return std::nullopt;
        }
        arguments.push_back (a);
    }

    const auto elements = split (address.substr (1));
    // split always returns at least one element, so checking the first element before the size is
    // within range.
    if (elements[0] != "PRAVEL" || elements.size() < 2)
        return std::nullopt;
    const auto id = Commands::getCommandIdFromComponentId (juce::String (elements.back()));
    if (id == -1)
        return std::nullopt;
    // "get" as the second element makes a query. "ticks" there makes a relative change. Any other
    // second element makes a plain set.
    const bool query = elements[1] == "get";
    const bool relative = ! query && elements[1] == "ticks";
    if (query && arguments.empty())
        return std::nullopt;
    // A set or ticks message without exactly one argument is expected to run as this call without
    // a value. A query with arguments falls through and uses its first.
    if (! query && arguments.size() != 1)
        return Call { id, -1, false, false, -1.0f, {} };
    const auto& a = arguments[0];
    switch (a.type)
    {
        case 'i': return Call { id, a.i, relative, false, -1.0f, {} };
        case 'f': return Call { id, -1, relative, true, a.f, {} };
        case 's':
            if (! wellFormedUtf8 (a.s))
                return std::nullopt;
            return Call { id, -1, relative, true, -1.0f, juce::String::fromUTF8 (a.s.data(), (int) a.s.size()) };
        default: return std::nullopt;
    }
}

juce::MemoryBlock mutate (juce::Random& random, juce::MemoryBlock block)
{
    auto* bytes = static_cast<uint8_t*> (block.getData());
    // Each of the eight choices is equally likely, so about one datagram in eight goes out
    // unchanged.
    switch (random.nextInt (8))
    {
        case 6: // as it was
            break;
        case 7: // another argument value
            // This flips one bit in the last four bytes, which usually hold the last argument's
            // value.
            if (block.getSize() >= 4)
                bytes[block.getSize() - 1 - (size_t) random.nextInt (4)] ^= (uint8_t) (1 << random.nextInt (8));
            break;
        case 0: // flip a few bits
            for (int n = 1 + random.nextInt (4); --n >= 0 && block.getSize() > 0;)
                bytes[random.nextInt ((int) block.getSize())] ^= (uint8_t) (1 << random.nextInt (8));
            break;
        case 1: // cut short
            // The new size is anywhere from 0 up to the full size.
            block.setSize ((size_t) random.nextInt ((int) block.getSize() + 1));
            break;
        case 2: // trailing bytes
            for (int n = 1 + random.nextInt (12); --n >= 0;)
            {
                const auto byte = (uint8_t) random.nextInt (256);
                block.append (&byte, 1);
            }
            break;
        case 3: // a random word, often a length
            if (block.getSize() >= 4)
            {
                // The offset is a multiple of four within the block, so the four bytes written
                // always fit.
                const auto at = (size_t) random.nextInt ((int) block.getSize() / 4) * 4;
                const int32_t words[] = { -1, 0x7fffffff, (int32_t) 0x80000000, 65536, random.nextInt() };
                const auto w = int32Bytes (words[random.nextInt (5)]);
                std::memcpy (bytes + at, w.data(), 4);
            }
            break;
        case 4: // another type tag
        {
            // sizeof counts both the written zero and the terminator. A zero can therefore be
            // picked, which ends the tags right after the comma.
            const char tagsToTry[] = "ifsbrTFNIhdtcm[]\0";
            // Only the tag just after the first comma is replaced.
            for (size_t k = 0; k + 1 < block.getSize(); ++k)
                if (bytes[k] == ',')
                {
                    bytes[k + 1] = (uint8_t) tagsToTry[random.nextInt ((int) sizeof (tagsToTry))];
                    break;
                }
            break;
        }
        case 5: // any bytes at all
        {
            block.setSize ((size_t) random.nextInt (160));
            for (size_t k = 0; k < block.getSize(); ++k)
                static_cast<uint8_t*> (block.getData())[k] = (uint8_t) random.nextInt (256);
            break;
        }
        default: break;
    }
    return block;
}

std::vector<juce::MemoryBlock> seeds()
{
    const auto withBundle = [] (const juce::MemoryBlock& inner) {
        // Wraps a datagram in a bundle: "#bundle" padded to 8, an 8-byte time tag of 1, then the
        // element's int32 size and the element itself.
        auto bytes = concat ({ stringBytes ("#bundle"), { 0, 0, 0, 0, 0, 0, 0, 1 }, int32Bytes ((int32_t) inner.getSize()) });
        bytes.insert (bytes.end(), (const uint8_t*) inner.getData(), (const uint8_t*) inner.getData() + inner.getSize());
        return juce::MemoryBlock (bytes.data(), bytes.size());
    };
    std::vector<juce::MemoryBlock> all {
        packet ("/PRAVEL/monitorA_Mute", ","),
        packet ("/PRAVEL/monitorA_Mute", ",i", int32Bytes (1)),
        packet ("/PRAVEL/ticks/applicationA_StreamAVolume", ",f", float32Bytes (1.5f)),
        packet ("/PRAVEL/get/inputB_Name", ",s", stringBytes ("Guest")),
        packet ("/PRAVEL/get/monitorB_Mute", ","),
        packet ("/PRAVEL/x/y/z/applicationC_Pan", ",ii", concat ({ int32Bytes (3), int32Bytes (4) })),
        packet ("/PRAVEL/applicationB_Mute", ",b", concat ({ int32Bytes (3), { 1, 2, 3, 0 } })),
        packet ("/PRAVEL/applicationB_Mute", ",r", { 1, 2, 3, 4 }),
        packet ("/PRAVEL_CONNECT/hello", ",s", stringBytes ("there")),
        packet ("/PRAVEL/inputA_Name", ",s", stringBytes (juce::CharPointer_UTF8 ("Gast \xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa4"))),
    };
    // The bundle seeds wrap the one-int message once and the ticks message twice.
    all.push_back (withBundle (all[1]));
    all.push_back (withBundle (withBundle (all[2])));
    return all;
}
} // namespace

class OscFuzz : public ::testing::Test
{
protected:
    void SetUp() override
    {
        document.install (osc);
        osc.initOscControllers();
        auto& m = osc.oscController->monitor;
        port = freeUdpPort();
        // The port is set before the switch is turned on. The test expects the receiver to listen
        // on it once the switch is on.
        m.receiverPortNumberField.setText (juce::String (port));
        m.enableButton.setToggleState (true, juce::sendNotificationSync);
        ASSERT_EQ (m.currentReceiverPort, port);
    }

    void TearDown() override { dismissAlerts(); }

    // Once the marker ran, every datagram sent before it was handled (or dropped).
    void waitForMarker()
    {
        // The marker is a record-button call with value 424242, which is unlikely to come from a
        // mutated datagram.
        const Call marker { markerId, 424242, false, false, -1.0f, {} };
        sendDatagram ("127.0.0.1", port, packet ("/PRAVEL/main_recordButton", ",i", int32Bytes (424242)));
        // Loopback delivers the datagrams in order, so when the marker is performed the earlier
        // ones are done. It is then popped so it is left out of the comparison below.
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! document.performed.empty() && document.performed.back() == marker; }));
        document.performed.pop_back();
    }

    // The id is looked up once from the component id the marker's address names.
    const int markerId = Commands::getCommandIdFromComponentId ("main_recordButton");
    StandInDocument document;
    OscComponent osc;
    int port = -1;
};

TEST_F (OscFuzz, RandomAndMutatedDatagramsCrashNothingAndRunOnlyWhatDecodes)
{
    // A fixed seed makes each run send the same datagrams.
    juce::Random random (20261214);
    const auto base = seeds();
    std::vector<Call> expected;
    int sent = 0;

    for (int round = 0; round < 3000; ++round)
    {
        // A random seed is picked and mutated. The call it should cause, if any, is computed
        // before sending.
        const auto datagram = mutate (random, base[(size_t) random.nextInt ((int) base.size())]);
        if (auto call = expectedCall (datagram))
            expected.push_back (*call);
        sendDatagram ("127.0.0.1", port, datagram);
        // Waiting for the marker every 25 datagrams keeps them from piling up faster than the
        // message loop handles them.
        if (++sent % 25 == 0)
            waitForMarker();
    }

    // A bundle nested as deep as one datagram allows.
    juce::MemoryBlock deep (packet ("/PRAVEL/monitorA_Mute", ",i", int32Bytes (1)));
    // Each wrap adds 20 bytes: 8 for "#bundle", 8 for the time tag and 4 for the size. Wrapping
    // stops before the datagram would pass 65000 bytes.
    while (deep.getSize() + 20 <= 65000)
    {
        auto bytes = concat ({ stringBytes ("#bundle"), { 0, 0, 0, 0, 0, 0, 0, 1 }, int32Bytes ((int32_t) deep.getSize()) });
        bytes.insert (bytes.end(), (const uint8_t*) deep.getData(), (const uint8_t*) deep.getData() + deep.getSize());
        deep = juce::MemoryBlock (bytes.data(), bytes.size());
    }
    sendDatagram ("127.0.0.1", port, deep);
    waitForMarker();

    // Every call the executor saw, in order, is one the test expected, in order.
    size_t next = 0;
    // The performed calls must form an ordered subsequence of the expected ones. expectedCall is
    // looser than the receiver, so skipped expected entries are allowed, but an unexpected call is
    // not.
    for (const auto& call : document.performed)
    {
        while (next < expected.size() && ! (expected[next] == call))
            ++next;
        ASSERT_LT (next, expected.size()) << "unexpected call " << call;
        ++next;
    }
    // The mutations leave enough valid messages for the check to mean something.
    EXPECT_GT (document.performed.size(), 200u);
    // Every performed call matched a distinct expected entry, so there can be no fewer expected
    // calls than performed ones.
    EXPECT_GE (expected.size(), document.performed.size());
}

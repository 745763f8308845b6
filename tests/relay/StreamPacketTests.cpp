// Stream packets: which byte strings are packets, what taking them over does, and building one.
#include "remote/StreamPacket.h"

#include <gtest/gtest.h>

namespace
{
// Builds a byte string of `size` bytes, all 0xAB, then overwrites the first five with version,
// header length, stream type, kind and flag. When `size` is under five, only that many fields are
// written, so header (1, 1, 3, 1, 1, 2) gives { 1, 1 }.
std::vector<uint8_t> header (uint8_t version, uint8_t headerLength, uint8_t type, uint8_t kind, uint8_t flag, size_t size)
{
    std::vector<uint8_t> bytes (size, 0xAB);
    const uint8_t fields[] = { version, headerLength, type, kind, flag };
    for (size_t i = 0; i < 5 && i < size; ++i)
        bytes[i] = fields[i];
    return bytes;
}
} // namespace

TEST (StreamPacket, ValidityAndTakingOver)
{
    // `takenOver` says whether Apply is expected to move the bytes into the packet and leave the
    // caller's vector empty. `valid` is what Apply and IsValid are expected to return. A case can
    // be taken over and still be invalid.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool takenOver, valid;
    };
    // Byte 1 is the header length, and it must stay below the packet size: 23 in a 24-byte packet
    // is accepted, while 24 is refused without the bytes being taken over. Version 2 and inputs
    // under two bytes are also refused. A bad kind, a stream type of 0 or a flag of 0 still lets
    // Apply take the bytes.
    const Case cases[] = {
        { "a 24-byte packet", header (1, 24 - 1, 3, 1, 1, 24), true, true },
        { "kind 2", header (1, 4, 3, 2, 9, 30), true, true },
        { "empty", {}, false, false },
        { "one byte", { 1 }, false, false },
        { "version 2", header (2, 4, 3, 1, 1, 30), false, false },
        { "a header as long as the packet", header (1, 24, 3, 1, 1, 24), false, false },
        { "kind 3", header (1, 4, 3, 3, 1, 30), true, false },
        { "kind 0", header (1, 4, 3, 0, 1, 30), true, false },
        { "stream type 0", header (1, 4, 0, 1, 1, 30), true, false },
        { "flag 0", header (1, 4, 3, 1, 0, 30), true, false },
        { "four bytes", header (1, 3, 3, 1, 1, 4), true, false },
        { "two bytes", header (1, 1, 3, 1, 1, 2), true, false },
    };
    for (const auto& c : cases)
    {
        CStreamPacket packet;
        // Apply works on a copy, so `c.bytes` is still there to compare against after a takeover
        // empties `bytes`.
        auto bytes = c.bytes;
        const bool valid = packet.Apply (bytes);
        EXPECT_EQ (valid, c.valid) << c.what;
        EXPECT_EQ (packet.IsValid(), c.valid) << c.what;
        // Empty input is empty afterwards whether or not it was taken over.
        EXPECT_EQ (bytes.empty(), c.takenOver || c.bytes.empty()) << c.what;
        EXPECT_EQ (packet.GetData(), c.takenOver ? c.bytes : std::vector<uint8_t>()) << c.what;

        // Stamping a frame in place does what taking it over and setting the index do.
        auto frame = c.bytes;
        // StampSenderIndex works on a raw buffer. It is expected to succeed exactly when taking
        // over plus SetSenderIndex succeeds, and to leave the frame byte for byte as the packet's
        // data would be.
        const bool stamped = CStreamPacket::StampSenderIndex (frame.data(), frame.size(), 0x0A0B0C0D);
        // The `&&` calls SetSenderIndex only on a packet that holds the bytes.
        const bool indexed = c.takenOver && packet.SetSenderIndex (0x0A0B0C0D);
        EXPECT_EQ (stamped, indexed) << c.what;
        EXPECT_EQ (frame, indexed ? packet.GetData() : c.bytes) << c.what;

        if (c.takenOver)
        {
            // The type is byte 2, or 0 when there are only two bytes, as in the "two bytes" case.
            EXPECT_EQ (packet.GetStreamType(), (EStreamType) (c.bytes.size() > 2 ? c.bytes[2] : 0)) << c.what;
            EXPECT_EQ (packet.GetPayloadOffset(), c.bytes[1]) << c.what;
            // The payload is everything after the header. For "kind 2", byte 1 is 4 and the packet
            // has 30 bytes, so the payload offset is 4 and the payload size is 26.
            EXPECT_EQ (packet.GetPayloadSize(), c.bytes.size() - c.bytes[1]) << c.what;
        }
    }
}

TEST (StreamPacket, CreateBuildsAValidHeaderAndTheSenderIndexIsLittleEndian)
{
    CStreamPacket packet;
    packet.SetStreamType ((EStreamType) 7);
    packet.Create (10);
    // Create (10) is expected to lay out a 24-byte header in front of the 10 payload bytes: 24 +
    // 10 = 34.
    ASSERT_EQ (packet.GetData().size(), 34u);
    EXPECT_EQ (packet.GetData()[0], 1);
    EXPECT_EQ (packet.GetData()[1], 24);
    EXPECT_EQ (packet.GetData()[2], 7);
    EXPECT_EQ (packet.GetPayloadSize(), 10u);
    EXPECT_EQ (packet.GetPayloadData(), packet.GetData().data() + 24);

    ASSERT_TRUE (packet.SetSenderIndex (0x01020304));
    // The sender index sits in header bytes 20 to 23, lowest byte first, so 0x01020304 is stored
    // as 4, 3, 2, 1.
    EXPECT_EQ (std::vector<uint8_t> (packet.GetData().begin() + 20, packet.GetData().begin() + 24),
               (std::vector<uint8_t> { 4, 3, 2, 1 }));

    CStreamPacket shortOne;
    // A header length of 4 lets Apply take these 23 bytes. The index needs bytes 20 to 23, so
    // SetSenderIndex must fail and change nothing.
    auto bytes = header (1, 4, 3, 1, 1, 23);
    shortOne.Apply (bytes);
    EXPECT_FALSE (shortOne.SetSenderIndex (3)) << "23 bytes hold no index";
    EXPECT_EQ (shortOne.GetData(), header (1, 4, 3, 1, 1, 23));
}

#include "remote/TraceText.h"

TEST (TraceText, MasksPasswordsAndEscapesControlCharacters)
{
    // Each pair is an input and its expected traced text. Control characters become a backslash,
    // an 'x' and two lowercase hex digits: a newline gives \x0a, ESC gives \x1b and a tab gives
    // \x09. A password value with unbalanced brackets or an unclosed quote is masked to the end of
    // the text.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"password":"hunter2","id":"s"})", R"({"password":"***","id":"s"})" },
        { R"({"password" : "a\"b","x":1})", R"({"password":"***","x":1})" },
        // A password of any type is hidden, up to its value's end.
        { R"({"password":12})", R"({"password":"***"})" },
        { R"({"password": ["secret"], "id":"s"})", R"({"password":"***", "id":"s"})" },
        { R"({"password":{"a":["x]",{"b":"}"}]},"id":1})", R"({"password":"***","id":1})" },
        { R"({"password":true,"password":null})", R"({"password":"***","password":"***"})" },
        { R"(["password","id"])", R"(["password","id"])" }, // a value, not a key
        { R"({"password":[[[1)", R"({"password":"***")" },
        { "line\nbreak\x1b[31m", "line\\x0abreak\\x1b[31m" },
        { R"({"password":"unterminated)", R"({"password":"***")" },
        { "plain", "plain" },
        { "a\tb{\"password\":\"x\"}\x01", "a\\x09b{\"password\":\"***\"}\\x01" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (traceText (in), out) << in;

    // A message line is the format's, byte for byte.
    std::FILE* file = std::tmpfile();
    ASSERT_NE (file, nullptr);
    // The prefix and the suffix go out raw, and only the message passes through traceText. The ESC
    // in the prefix therefore stays a real control byte, while the BEL in the message is escaped.
    printTraceLine ("\x1b[32m>>>", 0x0a1b2c3d, "{\"password\":\"x\"}\x07", "\x1b[37m", file);
    printTraceLine ("<<<", 0xf00d, "", "", file);
    std::rewind (file);
    // The buffer is zeroed and the read is capped one byte short of its size.
    char written[128] = {};
    const size_t size = std::fread (written, 1, sizeof (written) - 1, file);
    std::fclose (file);
    char expected[128];
    // The id is printed as eight zero-padded hex digits. The second line, with empty text and
    // suffix, comes out as "<<< [0000f00d]: " followed by a newline.
    const int expectedSize = std::snprintf (expected, sizeof (expected), "%s>>> [%08x]: %s%s\n%s [%08x]: %s\n", "\x1b[32m", 0x0a1b2c3du,
                                            traceText ("{\"password\":\"x\"}\x07").c_str(), "\x1b[37m", "<<<", 0xf00du, "");
    EXPECT_EQ (std::string (written, size), std::string (expected, (size_t) expectedSize));
}

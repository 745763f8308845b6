#pragma once

// Binary stream packets of the relay hub: a header (version 1, header length, stream type, kind, a flag
// and the sender's session index at bytes 20 to 23, little-endian) and a payload the hub never reads.

#include <cstddef>
#include <cstdint>
#include <vector>

enum EStreamType : uint32_t
{
    EStreamType_None = 0
};

class CPacket
{
public:
    virtual ~CPacket() = default;

    virtual bool IsValid() const = 0;
    // Takes the bytes over, leaving the argument empty.
    virtual bool Apply (std::vector<uint8_t>& bytes);
    virtual const std::vector<uint8_t>& GetData() const { return data; }
    virtual void SetStreamType (EStreamType type) { streamType = type; }
    // Sizes the packet for a payload; bytes already there stay, new ones are zero.
    virtual void Create (size_t payloadSize);
    virtual size_t GetPayloadOffset() const = 0;
    virtual uint8_t* GetPayloadData() = 0;
    virtual const uint8_t* GetPayloadData() const = 0;
    virtual size_t GetPayloadSize() const = 0;
    virtual EStreamType GetStreamType() const { return streamType; }

protected:
    std::vector<uint8_t> data;
    EStreamType streamType = EStreamType_None;
};

class CStreamPacket : public CPacket
{
public:
    static constexpr size_t kHeaderSize = 24;
    static constexpr size_t kSenderIndexOffset = 20;

    bool IsValid() const override;
    // Takes the bytes over only when they start a packet (version 1, a header shorter than the bytes).
    bool Apply (std::vector<uint8_t>& bytes) override;
    void SetStreamType (EStreamType type) override;
    void Create (size_t payloadSize) override;
    size_t GetPayloadOffset() const override;
    uint8_t* GetPayloadData() override { return data.data() + GetPayloadOffset(); }
    const uint8_t* GetPayloadData() const override { return data.data() + GetPayloadOffset(); }
    size_t GetPayloadSize() const override { return data.size() - GetPayloadOffset(); }
    EStreamType GetStreamType() const override;

    // Writes the sender's session index into a packet of a whole header; false for a shorter one.
    bool SetSenderIndex (uint32_t index);
    // The same on a frame in place: stamps it when it starts a packet (as `Apply` takes it) with a whole
    // header; false, and the frame unchanged, otherwise.
    static bool StampSenderIndex (uint8_t* frame, size_t size, uint32_t index);

private:
    static bool startsAPacket (const uint8_t* bytes, size_t size);
    // Little-endian, into a whole header.
    static void writeSenderIndex (uint8_t* header, uint32_t index);
};

/*
 * Holds a stream packet as one byte vector whose header fields are read and written in place:
 * version at byte 0, header length at 1, stream type at 2, kind at 3, flag at 4 and the sender
 * index at 20 to 23.
 */
#include "remote/StreamPacket.h"

bool CPacket::Apply (std::vector<uint8_t>& bytes)
{
    data = std::move (bytes);
    bytes.clear();
    return true;
}

void CPacket::Create (size_t payloadSize)
{
    data.resize (payloadSize + GetPayloadOffset(), 0);
}

bool CStreamPacket::startsAPacket (const uint8_t* bytes, size_t size)
{
    // With 30 bytes and a header length of 24 this passes; with 24 bytes and a header length of 24
    // it fails.
    return size >= 2 && bytes[0] == 1 && bytes[1] < size;
}

bool CStreamPacket::IsValid() const
{
    // Also requires kind 1 or 2, a nonzero stream type and a nonzero flag.
    return startsAPacket (data.data(), data.size()) && data.size() >= 4 && (data[3] == 1 || data[3] == 2) && GetStreamType() != EStreamType_None
        && data.size() >= 5 && data[4] != 0;
}

bool CStreamPacket::Apply (std::vector<uint8_t>& bytes)
{
    if (! startsAPacket (bytes.data(), bytes.size()))
        return false;
    CPacket::Apply (bytes);
    streamType = GetStreamType();
    return IsValid();
}

void CStreamPacket::SetStreamType (EStreamType type)
{
    streamType = type;
    if (data.size() > 2)
        data[2] = (uint8_t) type;
}

void CStreamPacket::Create (size_t payloadSize)
{
    data.resize (payloadSize + kHeaderSize, 0);
    data[0] = 1;
    if (data.size() > 1)
        data[1] = (uint8_t) kHeaderSize;
    // Byte 2 is written again from the stored streamType, because the resize may have only just
    // created it.
    SetStreamType (streamType);
}

size_t CStreamPacket::GetPayloadOffset() const
{
    return data.size() < 2 ? 0 : data[1];
}

EStreamType CStreamPacket::GetStreamType() const
{
    return data.size() < 3 ? EStreamType_None : (EStreamType) data[2];
}

bool CStreamPacket::SetSenderIndex (uint32_t index)
{
    if (data.size() < kHeaderSize)
        return false;
    writeSenderIndex (data.data(), index);
    return true;
}

bool CStreamPacket::StampSenderIndex (uint8_t* frame, size_t size, uint32_t index)
{
    if (! startsAPacket (frame, size) || size < kHeaderSize)
        return false;
    writeSenderIndex (frame, index);
    return true;
}

void CStreamPacket::writeSenderIndex (uint8_t* header, uint32_t index)
{
    // Lowest byte first, so index 0x01020304 lands as 04 03 02 01 at bytes 20 to 23.
    for (size_t b = 0; b < 4; ++b)
        header[kSenderIndexOffset + b] = (uint8_t) (index >> (8 * b));
}

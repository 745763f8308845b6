#pragma once

// How the session hub and the WebSocket server meet: the hub drives the server through
// CMyWebSocketHandler and hears of the server's connections through CMyWebSocketInterface. A peer is
// known by the server's 64-bit connection id.

#include <cstddef>
#include <cstdint>
#include <string_view>

class CMyWebSocketHandler
{
public:
    // Each sends one frame and answers true when the send reported an error.
    virtual bool SendMessage (uint64_t id, std::string_view text) = 0;
    virtual bool SendMessage (uint64_t id, const uint8_t* data, size_t size) = 0;
    virtual void Disconnect (uint64_t id) = 0;
    virtual void Restart() = 0;
    virtual void GetVersion (uint32_t& major, uint32_t& minor, uint32_t& subminor) = 0;

protected:
    ~CMyWebSocketHandler() = default; // never deleted through this interface
};

class CMyWebSocketInterface
{
public:
    virtual ~CMyWebSocketInterface() = default;
    virtual void OnConnect (uint64_t id) = 0;
    virtual void OnDisconnect (uint64_t id) = 0;
    virtual void OnMessage (uint64_t id, std::string_view text) = 0;
    virtual void OnMessage (uint64_t id, const uint8_t* data, size_t size) = 0;
};

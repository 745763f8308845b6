/*
 * Declares the system object under its fixed well-known id. It queries the audio server for
 * devices, defaults and plug-ins.
 */
#pragma once

#include "hal/HalObject.h"

namespace pravel::hal
{
// Object 1: the device list, UID lookups and the default devices.
class SystemObject : public Simulated<HalObject>
{
public:
    explicit SystemObject (AudioServer& owner) : Simulated<HalObject> (kAudioObjectSystemObject), server (owner) {}

    AudioClassID classID() const override { return kAudioSystemObjectClassID; }

protected:
    OSStatus read (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                   PropertyReply& reply) override;
    bool settable (const AudioObjectPropertyAddress& address) override;
    OSStatus write (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                    UInt32 size, const void* data) override;

private:
    // Held by reference, so the server must outlive this object.
    AudioServer& server;
};
} // namespace pravel::hal

#pragma once

#include "hal/AudioServer.h"

#include <map>
#include <mutex>

namespace pravel::hal
{
// A simulated hardware device: name, UID, channels per side, rates and buffer size, and on the
// output side the volume and mute controls its description gives it.
class HardwareDevice : public Simulated<DeviceObject>
{
public:
    HardwareDevice (AudioServer& owner, AudioObjectID id, const HardwareDeviceDescription& description);

    AudioClassID classID() const override { return kAudioDeviceClassID; }

    std::string deviceUID() override;
    std::string deviceName() override;
    bool isHidden() override;
    UInt32 channelCount (bool input) override;
    bool canBeDefault (bool input) override;

    HardwareDeviceDescription description();
    Float64 nominalSampleRate();
    UInt32 bufferFrameSize();

    // Changes made from outside (test hooks, the world), each announced to listeners.
    void rename (const std::string& newName);
    void setChannelCounts (UInt32 inputs, UInt32 outputs);

protected:
    OSStatus read (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                   PropertyReply& reply) override;
    bool settable (const AudioObjectPropertyAddress& address) override;
    OSStatus write (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                    UInt32 size, const void* data) override;

    // The rate or buffer size changed (running IO follows it).
    virtual void formatChanged() {}

    AudioServer& server;
    std::mutex lock;
    HardwareDeviceDescription desc;

private:
    OSStatus readScoped (const AudioObjectPropertyAddress& address, PropertyReply& reply);
    OSStatus readVolume (const AudioObjectPropertyAddress& address, PropertyReply& reply);
    bool isVolumeSelector (AudioObjectPropertySelector selector) const;
    // The element a volume or mute address reaches (the wildcard picks the first), or none.
    bool volumeElement (const AudioObjectPropertyAddress& address, AudioObjectPropertyElement& element);
    bool hasVirtualMainVolume();
    float scalarToDecibels (float scalar) const;
    float decibelsToScalar (float decibels) const;
    OSStatus writeVolume (const AudioObjectPropertyAddress& address, UInt32 size, const void* data);

    std::map<AudioObjectPropertyElement, float> volumes; // output scope
    std::map<AudioObjectPropertyElement, bool> mutes;
};
} // namespace pravel::hal

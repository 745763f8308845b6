#pragma once

// Aggregate devices: one device made of others (its sub-devices, listed by UID in 'grup'). Its
// channels on each side are those of its present sub-devices, in 'grup' order; it runs on the clock
// of its main sub-device ('amst', else the first present one) and moves every member's audio in the
// same cycle. Each sub-device is also an object of its own (class 'asub', owned by the aggregate)
// carrying the drift-compensation switch.
//
// Choices of this simulation: the simulated clocks never drift, so drift compensation is kept but
// changes nothing audible; a member with another nominal rate is read and written frame for frame at
// the clock's rate; a stacked aggregate is laid out like a plain one.

#include "hal/AudioServer.h"
#include "hal/IOEngine.h"

#include <mutex>

namespace pravel::hal
{
class SubDevice : public Simulated<HalObject>
{
public:
    SubDevice (AudioServer& server, AudioObjectID id, AudioObjectID aggregate, std::string uid);

    AudioClassID classID() const override { return kAudioSubDeviceClassID; }
    const std::string& memberUID() const { return uid; }
    bool driftCompensation() const { return drift != 0; }

protected:
    OSStatus read (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                   PropertyReply& reply) override;
    bool settable (const AudioObjectPropertyAddress& address) override;
    OSStatus write (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                    UInt32 size, const void* data) override;

private:
    AudioServer& server;
    const AudioObjectID owner;
    const std::string uid;
    std::atomic<UInt32> drift { 0 }, quality { 0x7F };
};

class AggregateDevice : public Simulated<DeviceObject>
{
public:
    AggregateDevice (AudioServer& server, AudioObjectID id, std::string uid, std::string name, bool stacked, bool isPrivate);

    AudioClassID classID() const override { return kAudioAggregateDeviceClassID; }
    bool isAggregate() const override { return true; }
    std::string deviceUID() override { return uid; }
    std::string deviceName() override { return name; }
    bool isHidden() override { return false; }
    bool isPublished() override { return published; }
    UInt32 channelCount (bool input) override;
    bool canBeDefault (bool input) override;
    void deviceRemoved() override;
    void devicesChanged() override;
    IOEngine* ioEngine() override { return engine.get(); }

    // Makes the aggregate listed and found by UID, and announces it.
    void publish();
    std::vector<std::shared_ptr<SubDevice>> subDevices();

protected:
    OSStatus read (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                   PropertyReply& reply) override;
    bool settable (const AudioObjectPropertyAddress& address) override;
    OSStatus write (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                    UInt32 size, const void* data) override;

private:
    struct Member
    {
        std::string uid;
        std::shared_ptr<DeviceObject> device;
    };

    std::vector<Member> presentMembers(); // in 'grup' order
    IOLayout layout();
    void setSubDeviceList (std::vector<std::string> uids);
    std::shared_ptr<DeviceObject> clockDevice();

    AudioServer& server;
    const std::string uid, name;
    const bool stacked, isPrivate;
    std::atomic<bool> published { false };
    std::atomic<UInt32> bufferFrames { 512 };

    std::mutex lock;
    std::vector<std::string> fullList;
    std::string mainUID;
    std::vector<std::shared_ptr<SubDevice>> subs;
    std::vector<AudioObjectID> lastPresent;

    std::unique_ptr<IOEngine> engine;
};

// How long a newly created aggregate stays unlisted (host ticks); 0 publishes it at once.
void setAggregatePublicationDelay (UInt64 ticks);
UInt64 aggregatePublicationDelay();
// Created aggregates whose delayed listing is still to come.
void aggregatePublicationScheduled();
void aggregatePublicationDone();
int aggregatePublicationsPending();
} // namespace pravel::hal

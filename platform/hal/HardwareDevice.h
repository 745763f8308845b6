#pragma once

#include "hal/AudioServer.h"
#include "hal/IOEngine.h"
#include "hal/OutputTap.h"
#include "hal/SignalSource.h"

#include <map>
#include <mutex>

namespace pravel::hal
{
// A simulated hardware device: name, UID, channels per side, rates and buffer size, and on the
// output side the volume and mute controls its description gives it.
class HardwareDevice : public Simulated<DeviceObject>, public IOEndpoint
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
    void setInputSignal (UInt32 channel, const TestSignal& signal);
    // The device's clock is another's, which runs at `rate`: the device takes that rate and offers no
    // other (a write of another rate is refused) until this is called with 0.
    void clockedAt (Float64 rate);

    // Keeps what reaches the outputs from now on (the last `frames` frames), for tests to read.
    void tapOutputs (UInt32 frames);
    std::shared_ptr<const OutputTap> outputTap() const { return std::atomic_load (&tap); }

    void deviceRemoved() override;
    IOEndpoint* ioEndpoint() override { return this; }
    IOEngine* ioEngine() override { return engine.get(); }

    // IO endpoint
    Float64 ioSampleRate() override { return nominalSampleRate(); }
    std::vector<UInt32> ioStreams (bool input) override;
    OSStatus beginIO (UInt32) override;
    void endIO (UInt32) override {}
    Float64 sampleTimeAt (UInt64 hostTime) override;
    void readInput (const IOCycle& cycle, float* const* streams) override;
    void writeOutput (const IOCycle& cycle, float* const* streams) override;

protected:
    OSStatus read (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                   PropertyReply& reply) override;
    bool settable (const AudioObjectPropertyAddress& address) override;
    OSStatus write (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                    UInt32 size, const void* data) override;

    AudioServer& server;
    std::mutex lock;
    HardwareDeviceDescription desc;
    std::unique_ptr<IOEngine> engine;
    // Read by the IO thread; changed only while no engine runs the device.
    std::vector<SignalSource> signals;
    std::atomic<Float64> ioRate { 48000.0 };
    std::shared_ptr<OutputTap> tap;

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
    void buildSignals();

    Float64 clockRate = 0; // the only rate while another clock sets it, else 0
    std::map<AudioObjectPropertyElement, float> volumes; // output scope
    std::map<AudioObjectPropertyElement, bool> mutes;
};
} // namespace pravel::hal

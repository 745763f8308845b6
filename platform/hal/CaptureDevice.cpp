#include "hal/CaptureDevice.h"

#include "hal/HardwareDevice.h"

namespace pravel::hal
{
std::shared_ptr<DeviceObject> makeCaptureDevice (AudioServer& server, AudioObjectID id,
                                                 const CaptureDeviceDescription& description,
                                                 const std::vector<ApplicationDescription>&)
{
    HardwareDeviceDescription d;
    d.name = description.name;
    d.uid = description.uid;
    d.transportType = kAudioDeviceTransportTypeVirtual;
    d.inputChannels = description.inputChannels;
    d.outputChannels = description.outputChannels;
    d.sampleRates = description.sampleRates;
    d.nominalSampleRate = description.nominalSampleRate;
    d.bufferFrameSize = description.bufferFrameSize;
    d.outputVolume = description.outputVolume;
    return std::make_shared<HardwareDevice> (server, id, d);
}
} // namespace pravel::hal

/*
 * Fills in the world the server starts with when none is given. Hardware is listed in the order it
 * is pushed: microphone, built-in output, then the USB interface, all ahead of the capture device.
 * The defaults are chosen by UID from the first two devices, and every application's clients play
 * distinct signals.
 */
#include "hal/World.h"

namespace pravel::hal
{
WorldDescription defaultWorld()
{
    WorldDescription world;

    HardwareDeviceDescription microphone;
    microphone.name = "Built-in Microphone";
    microphone.uid = "BuiltInMicrophoneDevice";
    microphone.inputChannels = 2;
    microphone.sampleRates = { 44100.0, 48000.0, 96000.0 };
    microphone.inputSignals = { TestSignal::noise (0.05f, 11), TestSignal::noise (0.05f, 12) };
    world.devices.push_back (microphone);

    HardwareDeviceDescription speakers;
    speakers.name = "Built-in Output";
    speakers.uid = "BuiltInSpeakerDevice";
    speakers.outputChannels = 2;
    speakers.sampleRates = { 44100.0, 48000.0, 96000.0 };
    VolumeControlDescription mainVolume;
    // The decibel value is linear from minDecibels to maxDecibels, which is 0 by default. So 0.75
    // gives -63.5 + 0.75 × 63.5 = -15.875 dB.
    mainVolume.scalar = 0.75f;
    mainVolume.minDecibels = -63.5f;
    speakers.outputVolume = mainVolume;
    world.devices.push_back (speakers);

    // A typical interface: volume only per channel, on the first two outputs.
    HardwareDeviceDescription interface;
    interface.name = "USB Audio Interface";
    interface.uid = "USBAudioInterface_UID";
    interface.manufacturer = "Simulated Audio";
    interface.transportType = kAudioDeviceTransportTypeUSB;
    interface.inputChannels = 8;
    interface.outputChannels = 8;
    interface.sampleRates = { 44100.0, 48000.0, 88200.0, 96000.0 };
    // Channel c plays 220 × (c + 1) Hz, from 220 Hz on the first input to 1760 Hz on the eighth,
    // so no two channels share a frequency.
    for (UInt32 c = 0; c < interface.inputChannels; ++c)
        interface.inputSignals.push_back (TestSignal::sine (220.0 * (c + 1), 0.1f));
    VolumeControlDescription channelVolumes;
    // This replaces the default main element. The interface therefore has volume on elements 1 and
    // 2 only, and none on element 0.
    channelVolumes.elements = { 1, 2 };
    channelVolumes.minDecibels = -96.0f;
    interface.outputVolume = channelVolumes;
    world.devices.push_back (interface);

    world.captureDevice = CaptureDeviceDescription {};

    world.applications.push_back ({ "Music Player", "com.example.musicplayer", 4101,
                                    { { 101, true, TestSignal::sine (440.0, 0.25f) } } });
    // Client 103 is the only one in this world that starts without doing IO.
    world.applications.push_back ({ "Web Browser", "com.example.webbrowser", 4102,
                                    { { 102, true, TestSignal::sine (1000.0, 0.2f) },
                                      { 103, false, TestSignal::sine (660.0, 0.2f) } } });
    world.applications.push_back ({ "Video Call", "com.example.videocall", 4103,
                                    { { 104, true, TestSignal::noise (0.1f, 7) } } });

    world.driversBesideExecutable = true;
    world.defaultInputUID = microphone.uid;
    world.defaultOutputUID = speakers.uid;
    return world;
}
} // namespace pravel::hal

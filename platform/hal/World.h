#pragma once

// The simulated audio world: what hardware, capture device, applications and driver bundles the
// in-process audio server starts with. Plain data, so a world can be built in code (tests) or read
// from a file by a loader.

#include <CoreAudio/AudioHardware.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pravel::hal
{
// What a simulated input or an application's audio client plays.
struct TestSignal
{
    enum class Kind
    {
        silence,
        sine,
        noise,
        file
    };

    Kind kind = Kind::silence;
    double frequency = 440.0;  // sine
    float amplitude = 0.25f;   // peak of a sine, maximum of noise, gain of a file
    uint32_t seed = 1;         // noise
    std::string filePath;      // file: a WAV file, played in a loop (first channel)

    static TestSignal silent() { return {}; }
    static TestSignal sine (double hz, float peak)
    {
        TestSignal s;
        s.kind = Kind::sine;
        s.frequency = hz;
        s.amplitude = peak;
        return s;
    }
    static TestSignal noise (float peak, uint32_t seed = 1)
    {
        TestSignal s;
        s.kind = Kind::noise;
        s.amplitude = peak;
        s.seed = seed;
        return s;
    }
    static TestSignal file (std::string path, float gain = 1.0f)
    {
        TestSignal s;
        s.kind = Kind::file;
        s.filePath = std::move (path);
        s.amplitude = gain;
        return s;
    }
};

// Output volume and mute of a device. Some devices carry them on the main element (0), others only
// per channel (elements 1 and 2).
struct VolumeControlDescription
{
    std::vector<AudioObjectPropertyElement> elements { kAudioObjectPropertyElementMain };
    float scalar = 1.0f;           // 0 ... 1; the decibel value is linear over the range below
    float minDecibels = -64.0f;
    float maxDecibels = 0.0f;
    bool hasMute = true;
    bool muted = false;
    bool settable = true;
};

struct HardwareDeviceDescription
{
    std::string name;
    std::string uid;
    std::string manufacturer = "Simulated Audio";
    std::string modelUID;
    UInt32 transportType = kAudioDeviceTransportTypeBuiltIn;
    UInt32 inputChannels = 0;
    UInt32 outputChannels = 0;
    std::vector<Float64> sampleRates { 44100.0, 48000.0 };
    Float64 nominalSampleRate = 48000.0;
    UInt32 bufferFrameSize = 512;
    std::vector<TestSignal> inputSignals; // per input channel; missing channels are silent
    std::optional<VolumeControlDescription> outputVolume;
    bool canBeDefault = true;
    bool hidden = false;
};

// One audio client of a running application: a connection that plays into the capture device.
struct AudioClientDescription
{
    UInt32 clientID = 0;
    bool doingIO = true;
    TestSignal signal; // played on both channels of the pair it is routed to
    bool throughJack = false; // a program of the host's JACK server: its audio arrives through JACK
};

struct ApplicationDescription
{
    std::string name;
    std::string bundleID;
    pid_t processID = 0;
    std::vector<AudioClientDescription> audioClients;
    bool withoutIcon = false; // the workspace shows it with no icon (not a generated one)
};

// The application-capture device: every application plays into it, and it sorts each client's audio
// onto a channel pair of its input.
struct CaptureDeviceDescription
{
    std::string name = "PRAVEL";
    std::string uid = "ZOrbrookDevice_UID20";
    UInt32 inputChannels = 20;
    UInt32 outputChannels = 2;
    std::vector<Float64> sampleRates { 44100.0, 48000.0, 88200.0, 96000.0 };
    Float64 nominalSampleRate = 48000.0;
    UInt32 bufferFrameSize = 512;
    VolumeControlDescription outputVolume;
};

// Joining the host's JACK server (JackHost.h): its devices, and the driver's devices published to it.
struct JackSettings
{
    bool use = false;   // join a server when one answers; one is never started
    std::string server; // its name; empty: the one JACK_DEFAULT_SERVER names, else the default one
    // Where the host writes, while it runs, the frames its real-time threads were held back
    // (audioclock::HeldFrames), for tests of the built program; empty: nowhere.
    std::string heldFramesFile;
};

struct WorldDescription
{
    std::vector<HardwareDeviceDescription> devices; // in the system's device order
    std::optional<CaptureDeviceDescription> captureDevice; // listed after the hardware devices
    std::vector<ApplicationDescription> applications;
    std::vector<std::string> driverBundles; // bundle folders ("X.driver") loaded at start
    bool driversBesideExecutable = false;    // also every "*.driver" folder beside the executable
    std::string defaultInputUID;             // empty: the first device with inputs
    std::string defaultOutputUID;            // empty: the first device with outputs
    JackSettings jack;                       // off unless asked for: worlds built in code stay simulated
    bool simulatedHardware = true;           // false: `devices` are left out (the host's devices replace them)
};

// The world the server starts with when nobody gave it another: built-in microphone and output,
// a multichannel USB interface, the capture device, three applications playing test tones and the
// driver bundles beside the executable.
WorldDescription defaultWorld();
} // namespace pravel::hal

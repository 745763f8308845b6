#pragma once

#include "hal/TestHooks.h"

#include <CoreAudio/AudioHardware.h>
#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pravel::hal::testing
{
inline AudioObjectPropertyAddress address (AudioObjectPropertySelector selector,
                                           AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                                           AudioObjectPropertyElement element = kAudioObjectPropertyElementMain)
{
    return { selector, scope, element };
}

template <typename T>
OSStatus getValue (AudioObjectID object, const AudioObjectPropertyAddress& a, T& value)
{
    UInt32 size = sizeof (T);
    return AudioObjectGetPropertyData (object, &a, 0, nullptr, &size, &value);
}

template <typename T>
OSStatus setValue (AudioObjectID object, const AudioObjectPropertyAddress& a, const T& value)
{
    return AudioObjectSetPropertyData (object, &a, 0, nullptr, sizeof (T), &value);
}

std::vector<AudioObjectID> systemDevices();
std::string cfText (CFStringRef text);             // "" for null
std::string stringProperty (AudioObjectID object, AudioObjectPropertySelector selector); // releases it
std::string cName (AudioObjectID object);          // the C-string name
AudioObjectID deviceWithUID (const std::string& uid); // through 'duid'
UInt32 channels (AudioObjectID device, bool input); // from 'slay'
CFArrayRef makeArrayOfDictionaries (const std::vector<std::vector<std::pair<std::string, std::string>>>& dictionaries);

// One message of the driver protocol ('newd', 'rnam', 'uncl' ...) to the driver's control device, as the
// application sends them: one dictionary with the device's name, uid, channel count and 48 kHz.
OSStatus sendDriverMessage (AudioObjectID control, AudioObjectPropertySelector selector, const std::string& name,
                            const std::string& uid, int channels);

// A world without plug-ins: a microphone, speakers with main volume, a four-output interface with
// per-channel volume only, and the capture device.
WorldDescription basicWorld();

// Records what listeners were told, and on which thread.
class ListenerProbe
{
public:
    struct Call
    {
        AudioObjectID object;
        std::vector<AudioObjectPropertyAddress> addresses;
        std::thread::id thread;
    };

    static OSStatus callback (AudioObjectID object, UInt32 count, const AudioObjectPropertyAddress* addresses, void* data);

    std::vector<Call> calls();
    size_t count (AudioObjectPropertySelector selector);
    void clear();

private:
    std::mutex lock;
    std::vector<Call> received;
};

// A client of a device's IO: its proc runs `onCycle` and remembers on which threads it ran.
class IOClient
{
public:
    using Cycle = std::function<void (const AudioTimeStamp& now, const AudioBufferList& input, const AudioTimeStamp& inputTime,
                                      AudioBufferList& output, const AudioTimeStamp& outputTime)>;

    IOClient (AudioObjectID device, Cycle onCycle);
    ~IOClient();

    OSStatus start();
    OSStatus stop();
    // Switches the proc's input (or output) streams on or off ('suse').
    OSStatus useStreams (bool input, const std::vector<UInt32>& on);

    AudioObjectID device;
    AudioDeviceIOProcID id = nullptr;
    OSStatus created = 0;
    std::vector<std::thread::id> threads;
    std::vector<Float64> sampleTimes;

private:
    static OSStatus proc (AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                          AudioBufferList*, const AudioTimeStamp*, void*);
    Cycle cycle;
    std::mutex lock;
};

// Channel `channel` of buffer `buffer` of a list, as a vector.
std::vector<float> channelOf (const AudioBufferList& list, UInt32 buffer, UInt32 channel);
AudioObjectID createAggregate (const std::string& uid, const std::string& name, OSStatus* status = nullptr);
AudioObjectID makeAggregate (const std::string& uid, const std::vector<std::string>& members);
OSStatus setSubDevices (AudioObjectID aggregate, const std::vector<std::string>& uids);

// Starts every test with a fresh server, its storage in a temporary folder, no faults and no journal.
class HalTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    void start (const WorldDescription& world);

    std::string folder;
};
} // namespace pravel::hal::testing

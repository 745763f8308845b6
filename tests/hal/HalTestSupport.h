#pragma once

#include "hal/TestHooks.h"

#include <CoreAudio/AudioHardware.h>
#include <gtest/gtest.h>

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

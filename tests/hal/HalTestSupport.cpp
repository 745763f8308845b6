#include "HalTestSupport.h"

#include <cstdlib>
#include <filesystem>

namespace pravel::hal::testing
{
std::vector<AudioObjectID> systemDevices()
{
    const auto a = address (kAudioHardwarePropertyDevices);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize (kAudioObjectSystemObject, &a, 0, nullptr, &size) != 0)
        return {};
    std::vector<AudioObjectID> ids (size / sizeof (AudioObjectID));
    if (ids.empty() || AudioObjectGetPropertyData (kAudioObjectSystemObject, &a, 0, nullptr, &size, ids.data()) != 0)
        return {};
    ids.resize (size / sizeof (AudioObjectID));
    return ids;
}

std::string cfText (CFStringRef text)
{
    char buffer[1024] = {};
    if (text == nullptr || ! CFStringGetCString (text, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return {};
    return buffer;
}

std::string stringProperty (AudioObjectID object, AudioObjectPropertySelector selector)
{
    CFStringRef text = nullptr;
    if (getValue (object, address (selector), text) != 0)
        return "<error>";
    std::string result = cfText (text);
    if (text != nullptr)
        CFRelease (text);
    return result;
}

std::string cName (AudioObjectID object)
{
    char buffer[1024] = {};
    UInt32 size = sizeof buffer;
    const auto a = address (kAudioDevicePropertyDeviceName, kAudioObjectPropertyScopeWildcard);
    if (AudioObjectGetPropertyData (object, &a, 0, nullptr, &size, buffer) != 0)
        return "<error>";
    return buffer;
}

AudioObjectID deviceWithUID (const std::string& uid)
{
    CFStringRef text = CFStringCreateWithCString (nullptr, uid.c_str(), kCFStringEncodingUTF8);
    AudioObjectID device = 12345;
    AudioValueTranslation translation { &text, sizeof text, &device, sizeof device };
    UInt32 size = sizeof translation;
    const auto a = address (kAudioHardwarePropertyDeviceForUID);
    const OSStatus status = AudioObjectGetPropertyData (kAudioObjectSystemObject, &a, 0, nullptr, &size, &translation);
    CFRelease (text);
    return status == 0 ? device : 99999;
}

UInt32 channels (AudioObjectID device, bool input)
{
    const auto a = address (kAudioDevicePropertyStreamConfiguration,
                            input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize (device, &a, 0, nullptr, &size) != 0)
        return 0;
    std::vector<unsigned char> storage (std::max<size_t> (size, sizeof (AudioBufferList)));
    if (AudioObjectGetPropertyData (device, &a, 0, nullptr, &size, storage.data()) != 0)
        return 0;
    const auto* list = reinterpret_cast<const AudioBufferList*> (storage.data());
    UInt32 total = 0;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
        total += list->mBuffers[i].mNumberChannels;
    return total;
}

CFArrayRef makeArrayOfDictionaries (const std::vector<std::vector<std::pair<std::string, std::string>>>& dictionaries)
{
    CFMutableArrayRef array = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    for (auto& entries : dictionaries)
    {
        CFMutableDictionaryRef d = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
        for (auto& [key, value] : entries)
        {
            CFStringRef k = CFStringCreateWithCString (nullptr, key.c_str(), kCFStringEncodingUTF8);
            CFTypeRef v = nullptr;
            if (value == "true" || value == "false")
                v = CFRetain (value == "true" ? kCFBooleanTrue : kCFBooleanFalse);
            else if (! value.empty() && value.find_first_not_of ("0123456789") == std::string::npos)
            {
                SInt32 n = std::atoi (value.c_str());
                v = CFNumberCreate (nullptr, kCFNumberSInt32Type, &n);
            }
            else
                v = CFStringCreateWithCString (nullptr, value.c_str(), kCFStringEncodingUTF8);
            CFDictionarySetValue (d, k, v);
            CFRelease (k);
            CFRelease (v);
        }
        CFArrayAppendValue (array, d);
        CFRelease (d);
    }
    return array;
}

WorldDescription basicWorld()
{
    WorldDescription world;

    HardwareDeviceDescription mic;
    mic.name = "Microphone";
    mic.uid = "MIC_UID";
    mic.inputChannels = 1;
    world.devices.push_back (mic);

    HardwareDeviceDescription speakers;
    speakers.name = "Speakers";
    speakers.uid = "SPEAKERS_UID";
    speakers.outputChannels = 2;
    VolumeControlDescription main;
    main.scalar = 0.5f;
    main.minDecibels = -60.0f;
    main.maxDecibels = 0.0f;
    speakers.outputVolume = main;
    world.devices.push_back (speakers);

    HardwareDeviceDescription interface;
    interface.name = "Interface";
    interface.uid = "INTERFACE_UID";
    interface.inputChannels = 4;
    interface.outputChannels = 4;
    interface.sampleRates = { 44100.0, 48000.0, 96000.0 };
    VolumeControlDescription perChannel;
    perChannel.elements = { 1, 2 };
    perChannel.hasMute = true;
    perChannel.minDecibels = -90.0f;
    interface.outputVolume = perChannel;
    world.devices.push_back (interface);

    world.captureDevice = CaptureDeviceDescription {};
    return world;
}

//==================================================================================================

OSStatus ListenerProbe::callback (AudioObjectID object, UInt32 count, const AudioObjectPropertyAddress* addresses, void* data)
{
    auto* probe = static_cast<ListenerProbe*> (data);
    std::lock_guard<std::mutex> guard (probe->lock);
    probe->received.push_back ({ object, std::vector<AudioObjectPropertyAddress> (addresses, addresses + count),
                                 std::this_thread::get_id() });
    return 0;
}

std::vector<ListenerProbe::Call> ListenerProbe::calls()
{
    std::lock_guard<std::mutex> guard (lock);
    return received;
}

size_t ListenerProbe::count (AudioObjectPropertySelector selector)
{
    std::lock_guard<std::mutex> guard (lock);
    size_t n = 0;
    for (auto& c : received)
        for (auto& a : c.addresses)
            if (a.mSelector == selector)
                ++n;
    return n;
}

void ListenerProbe::clear()
{
    std::lock_guard<std::mutex> guard (lock);
    received.clear();
}

//==================================================================================================

void HalTest::SetUp()
{
    char pattern[] = "/tmp/pravel-hal-test-XXXXXX";
    folder = mkdtemp (pattern);
    test::setDataFolder (folder);
}

void HalTest::TearDown()
{
    test::clearFaults();
    test::recordCalls (false);
    test::clearRecordedCalls();
    test::stopServer();
    test::setDataFolder ({});
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

void HalTest::start (const WorldDescription& world)
{
    test::startWorld (world);
}
} // namespace pravel::hal::testing

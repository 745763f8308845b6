/*
 * Shared test helpers turn HAL properties into plain C++ values and build the Core Foundation
 * messages the devices take. ListenerProbe records every listener call under a mutex, so a test
 * can count selectors after settle. IOClient registers an IO proc on a device, records each
 * cycle's thread and sample time, and forwards the buffers to a test callback. HalTest gives each
 * test its own temporary data folder in SetUp, which must run before start builds the world.
 * TearDown resets the test hooks, stops the server and deletes the folder.
 */
#include "HalTestSupport.h"

#include <cstdlib>
#include <cstddef>
#include <filesystem>

namespace pravel::hal::testing
{
// Asks for the size first, then the data. It trims to the bytes actually returned, and gives an
// empty vector on any failure or when there are no devices.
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

// Returns an empty string for a null string or one whose UTF-8 form does not fit in 1023 bytes.
std::string cfText (CFStringRef text)
{
    char buffer[1024] = {};
    if (text == nullptr || ! CFStringGetCString (text, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return {};
    return buffer;
}

// The getter hands over a reference, released here after copying. "<error>" marks a failed read,
// while a null string gives an empty result.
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

// Reads the name as a C string, wildcard scope, into a 1024-byte buffer; "<error>" on failure.
std::string cName (AudioObjectID object)
{
    char buffer[1024] = {};
    UInt32 size = sizeof buffer;
    const auto a = address (kAudioDevicePropertyDeviceName, kAudioObjectPropertyScopeWildcard);
    if (AudioObjectGetPropertyData (object, &a, 0, nullptr, &size, buffer) != 0)
        return "<error>";
    return buffer;
}

// Translates a UID to an ID through the system object. It returns 99999 when the translation call
// fails, and otherwise whatever the HAL wrote into device.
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

// Sums the channel counts of every buffer in the stream configuration, for example one stereo and
// one four-channel stream give 6. Storage is at least one AudioBufferList so mNumberBuffers is
// always readable; any failure gives 0.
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

// Each inner vector becomes one dictionary. The values "true" and "false" become booleans, and
// all-digit strings become SInt32 numbers, so "11" is the number 11. Anything else, such as "0.5",
// "-1" or "", stays a string.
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
            // The dictionary retains key and value, so both are released here; the booleans were
            // retained above so this release balances.
            CFDictionarySetValue (d, k, v);
            CFRelease (k);
            CFRelease (v);
        }
        CFArrayAppendValue (array, d);
        CFRelease (d);
    }
    return array;
}

// Microphone: one input. Speakers: two outputs with a master volume at 0.5 over -60…0 dB.
// Interface: four in, four out, three rates, and volume on elements 1 and 2 with mute. The capture
// device uses default settings.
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
    // Copies the addresses, since the array is only valid during the call. Also records the
    // calling thread; the lock guards against the HAL calling from other threads.
    auto* probe = static_cast<ListenerProbe*> (data);
    std::lock_guard<std::mutex> guard (probe->lock);
    probe->received.push_back ({ object, std::vector<AudioObjectPropertyAddress> (addresses, addresses + count),
                                 std::this_thread::get_id() });
    return 0;
}

std::vector<ListenerProbe::Call> ListenerProbe::calls()
{
    std::lock_guard<std::mutex> guard (lock);
    // Returns a copy, so callers can inspect it while calls keep arriving.
    return received;
}

// Counts addresses, not calls: one call carrying the selector twice adds 2.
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

IOClient::IOClient (AudioObjectID d, Cycle onCycle) : device (d), cycle (std::move (onCycle))
{
    // The HAL keeps this as client data, so the IOClient must stay at its address until destroyed.
    // The creation status is kept in created.
    created = AudioDeviceCreateIOProcID (device, proc, this, &id);
}

IOClient::~IOClient()
{
    // Stopping before destroying the proc ID keeps the proc from running on a half-destroyed
    // object.
    if (id != nullptr)
    {
        AudioDeviceStop (device, id);
        AudioDeviceDestroyIOProcID (device, id);
    }
}

OSStatus IOClient::start()
{
    return AudioDeviceStart (device, id);
}

OSStatus IOClient::stop()
{
    return AudioDeviceStop (device, id);
}

OSStatus IOClient::useStreams (bool input, const std::vector<UInt32>& on)
{
    // Sized to the header up to mStreamIsOn plus one UInt32 per stream, so two streams take the
    // header plus 8 bytes.
    std::vector<unsigned char> storage (offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn) + on.size() * sizeof (UInt32));
    auto* usage = reinterpret_cast<AudioHardwareIOProcStreamUsage*> (storage.data());
    usage->mIOProc = reinterpret_cast<void*> (id);
    usage->mNumberStreams = (UInt32) on.size();
    for (size_t i = 0; i < on.size(); ++i)
        usage->mStreamIsOn[i] = on[i];
    const auto a = address (kAudioDevicePropertyIOProcStreamUsage,
                            input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput);
    return AudioObjectSetPropertyData (device, &a, 0, nullptr, (UInt32) storage.size(), storage.data());
}

// Records the thread and sample time under the lock, then runs the test callback outside it,
// dereferencing every buffer and time stamp it passes on.
OSStatus IOClient::proc (AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* input, const AudioTimeStamp* inputTime,
                         AudioBufferList* output, const AudioTimeStamp* outputTime, void* data)
{
    auto* self = static_cast<IOClient*> (data);
    {
        std::lock_guard<std::mutex> guard (self->lock);
        self->threads.push_back (std::this_thread::get_id());
        self->sampleTimes.push_back (now->mSampleTime);
    }
    if (self->cycle)
        self->cycle (*now, *input, *inputTime, *output, *outputTime);
    return 0;
}

// Reads one channel out of an interleaved buffer, giving an empty vector for a buffer or channel
// out of range. With 20 channels and 40960 bytes there are 512 frames, and frame f is at index f ×
// 20 + channel.
std::vector<float> channelOf (const AudioBufferList& list, UInt32 buffer, UInt32 channel)
{
    std::vector<float> samples;
    if (buffer >= list.mNumberBuffers)
        return samples;
    const AudioBuffer& b = list.mBuffers[buffer];
    if (channel >= b.mNumberChannels)
        return samples;
    const auto* data = static_cast<const float*> (b.mData);
    const UInt32 frames = b.mDataByteSize / (b.mNumberChannels * sizeof (float));
    for (UInt32 f = 0; f < frames; ++f)
        samples.push_back (data[f * b.mNumberChannels + channel]);
    return samples;
}

// Creates a private, non-stacked aggregate. The values are released only after the create call
// because the dictionary does not retain them. Returns 0 on failure, with the status written only
// if a pointer is given.
AudioObjectID createAggregate (const std::string& uid, const std::string& name, OSStatus* status)
{
    // A dictionary without callbacks, as the mixer makes it: it holds its values without retaining them.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable (nullptr, 10, nullptr, nullptr);
    CFStringRef u = CFStringCreateWithCString (nullptr, uid.c_str(), kCFStringEncodingUTF8);
    CFStringRef n = CFStringCreateWithCString (nullptr, name.c_str(), kCFStringEncodingUTF8);
    char stacked = 0;
    SInt32 isPrivate = 1;
    CFNumberRef s = CFNumberCreate (nullptr, kCFNumberCharType, &stacked);
    CFNumberRef p = CFNumberCreate (nullptr, kCFNumberSInt32Type, &isPrivate);
    CFDictionaryAddValue (d, CFSTR (kAudioAggregateDeviceUIDKey), u);
    CFDictionaryAddValue (d, CFSTR (kAudioAggregateDeviceNameKey), n);
    CFDictionaryAddValue (d, CFSTR (kAudioAggregateDeviceIsStackedKey), s);
    CFDictionaryAddValue (d, CFSTR (kAudioAggregateDeviceIsPrivateKey), p);
    AudioObjectID id = 0;
    const OSStatus result = AudioHardwareCreateAggregateDevice (d, &id);
    for (CFTypeRef v : { (CFTypeRef) d, (CFTypeRef) u, (CFTypeRef) n, (CFTypeRef) s, (CFTypeRef) p })
        CFRelease (v);
    if (status != nullptr)
        *status = result;
    return result == 0 ? id : 0;
}

// Sets the aggregate's full sub-device list from the UIDs, in the order given.
OSStatus setSubDevices (AudioObjectID aggregate, const std::vector<std::string>& uids)
{
    CFMutableArrayRef list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    for (auto& u : uids)
    {
        CFStringRef text = CFStringCreateWithCString (nullptr, u.c_str(), kCFStringEncodingUTF8);
        CFArrayAppendValue (list, text);
        CFRelease (text);
    }
    const auto a = address (kAudioAggregateDevicePropertyFullSubDeviceList);
    const OSStatus status = AudioObjectSetPropertyData (aggregate, &a, 0, nullptr, sizeof list, &list);
    CFRelease (list);
    return status;
}

// The name is the UID with " name" appended. The status of setting the members is not checked, so
// a nonzero ID does not prove they were set.
AudioObjectID makeAggregate (const std::string& uid, const std::vector<std::string>& members)
{
    const AudioObjectID id = createAggregate (uid, uid + " name");
    if (id != 0)
        setSubDevices (id, members);
    return id;
}

//==================================================================================================

OSStatus sendDriverMessage (AudioObjectID control, AudioObjectPropertySelector selector, const std::string& name,
                            const std::string& uid, int channels)
{
    // One dictionary with name, UID, channel count and a rate fixed at 48000, wrapped in a
    // one-element array and set on the control object.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                          &kCFTypeDictionaryValueCallBacks);
    CFStringRef n = CFStringCreateWithCString (nullptr, name.c_str(), kCFStringEncodingUTF8);
    CFStringRef u = CFStringCreateWithCString (nullptr, uid.c_str(), kCFStringEncodingUTF8);
    const SInt32 count = channels;
    const Float64 rate = 48000.0;
    CFNumberRef nch = CFNumberCreate (nullptr, kCFNumberSInt32Type, &count);
    CFNumberRef smrt = CFNumberCreate (nullptr, kCFNumberFloat64Type, &rate);
    CFDictionarySetValue (d, CFSTR ("nam"), n);
    CFDictionarySetValue (d, CFSTR ("uid"), u);
    CFDictionarySetValue (d, CFSTR ("nch"), nch);
    CFDictionarySetValue (d, CFSTR ("smrt"), smrt);
    CFArrayRef list = CFArrayCreate (nullptr, (const void**) &d, 1, &kCFTypeArrayCallBacks);
    const auto a = address (selector);
    const OSStatus status = AudioObjectSetPropertyData (control, &a, 0, nullptr, sizeof list, &list);
    for (CFTypeRef v : { (CFTypeRef) list, (CFTypeRef) d, (CFTypeRef) n, (CFTypeRef) u, (CFTypeRef) nch, (CFTypeRef) smrt })
        CFRelease (v);
    return status;
}

// mkdtemp replaces the X's in place with a new unique directory, which becomes the data folder
// before the world starts.
void HalTest::SetUp()
{
    char pattern[] = "/tmp/pravel-hal-test-XXXXXX";
    folder = mkdtemp (pattern);
    test::setDataFolder (folder);
}

// Resets every test hook before stopping the server, so the next test starts from defaults. Errors
// deleting the folder are ignored.
void HalTest::TearDown()
{
    test::setSteppedIO (false);
    test::setAggregatePublicationDelay (0);
    test::clearFaults();
    test::recordCalls (false);
    test::clearRecordedCalls();
    test::removeAllListeners(); // those a failed test left behind
    test::stopServer();
    test::setDataFolder ({});
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

// Subclasses call this after HalTest::SetUp, once the data folder is in place.
void HalTest::start (const WorldDescription& world)
{
    test::startWorld (world);
}
} // namespace pravel::hal::testing

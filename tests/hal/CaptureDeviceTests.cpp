// The application-capture device: its clients, their volume and routing, and what it announces.

#include "HalTestSupport.h"

#include "hal/SignalSource.h"

#include <CoreFoundation/CFTestHooks.h>

namespace pravel::hal::testing
{
namespace
{
// Selectors on the capture device: clientList is read and listened to, volumes, routing and
// clearBuffers are set as messages, and clientRemoved, startedIO and stoppedIO are only listened
// to.
constexpr AudioObjectPropertySelector clientList = 'clad', clientRemoved = 'clrm', startedIO = 'csio', stoppedIO = 'csti',
                                      volumes = 'apsv', routing = 'rout', clearBuffers = 'clrb';

// Fixture: a basic world with two applications and the capture device, looked up by its UID.
class CaptureDeviceTest : public HalTest
{
protected:
    // Player (pid 501) has client 11, doing IO with a 1 kHz sine, and client 12, not doing IO.
    // Caller (pid 502) has client 21, doing IO with noise.
    void SetUp() override
    {
        HalTest::SetUp();
        auto world = basicWorld();
        world.applications = {
            { "Player", "com.example.player", 501, { { 11, true, TestSignal::sine (1000.0, 0.5f) }, { 12, false, TestSignal::sine (300.0, 0.5f) } } },
            { "Caller", "com.example.caller", 502, { { 21, true, TestSignal::noise (0.2f, 5) } } },
        };
        start (world);
        capture = test::deviceForUID ("ZOrbrookDevice_UID20");
    }

    // Builds an array of dictionaries with makeArrayOfDictionaries and sets it as the selector's
    // value. The HAL gets the address of the CFArrayRef, with the size of a pointer. The array is
    // released after the call and the status is returned.
    OSStatus send (AudioObjectPropertySelector selector, const std::vector<std::vector<std::pair<std::string, std::string>>>& elements)
    {
        CFArrayRef list = makeArrayOfDictionaries (elements);
        const auto a = address (selector);
        const OSStatus status = AudioObjectSetPropertyData (capture, &a, 0, nullptr, sizeof list, &list);
        CFRelease (list);
        return status;
    }

    // Stays 0 until SetUp finds the device.
    AudioObjectID capture = 0;
};

// The name is read as a C string through cName. Input and output channel counts are summed over
// the device's stream configuration.
TEST_F (CaptureDeviceTest, ItIsAnInputOfTwentyChannelsAndAStereoOutputWithVolume)
{
    EXPECT_EQ (cName (capture), "PRAVEL");
    EXPECT_EQ (channels (capture, true), 20u);
    EXPECT_EQ (channels (capture, false), 2u);
    const auto volume = address (kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput);
    const auto mute = address (kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput);
    EXPECT_TRUE (AudioObjectHasProperty (capture, &volume));
    EXPECT_TRUE (AudioObjectHasProperty (capture, &mute));
    // Only the selectors that are read or set are checked here; the announcement-only ones are
    // checked by listening in the last test.
    for (auto s : { clientList, volumes, routing, clearBuffers })
    {
        const auto a = address (s);
        EXPECT_TRUE (AudioObjectHasProperty (capture, &a)) << test::fourCC (s);
    }
}

// The list returned by the getter belongs to the caller, and after one CFRelease no Core
// Foundation object remains.
TEST_F (CaptureDeviceTest, TheClientListIsHandedToTheCallerToRelease)
{
    // A first read lets any one-time allocation happen before the live-object count is taken, so
    // the comparison at the end sees only this read.
    CFArrayRef warmUp = nullptr;
    ASSERT_EQ (getValue (capture, address (clientList), warmUp), 0);
    CFRelease (warmUp);

    const long before = platform::cfLiveObjectCount();
    CFArrayRef list = nullptr;
    ASSERT_EQ (getValue (capture, address (clientList), list), 0);
    ASSERT_NE (list, nullptr);
    // A count of 1 means the caller holds the only reference, so its CFRelease at the end frees
    // the list.
    EXPECT_EQ (CFGetRetainCount (list), 1);
    // One element per client in world order: 11, 12, then 21.
    ASSERT_EQ (CFArrayGetCount (list), 3);

    auto number = [] (CFDictionaryRef d, const char* key) {
        CFStringRef k = CFStringCreateWithCString (nullptr, key, kCFStringEncodingUTF8);
        // Stays -99 if the value cannot be read as a number.
        SInt32 value = -99;
        CFNumberGetValue ((CFNumberRef) CFDictionaryGetValue (d, k), kCFNumberSInt32Type, &value);
        CFRelease (k);
        return value;
    };
    auto first = (CFDictionaryRef) CFArrayGetValueAtIndex (list, 0);
    EXPECT_EQ (number (first, "cid"), 11);
    EXPECT_EQ (number (first, "pid"), 501);
    EXPECT_EQ (cfText ((CFStringRef) CFDictionaryGetValue (first, CFSTR ("bid"))), "com.example.player");
    EXPECT_EQ (CFDictionaryGetValue (first, CFSTR ("sio")), kCFBooleanTrue);
    auto second = (CFDictionaryRef) CFArrayGetValueAtIndex (list, 1);
    EXPECT_EQ (number (second, "cid"), 12);
    EXPECT_EQ (CFDictionaryGetValue (second, CFSTR ("sio")), kCFBooleanFalse);
    CFRelease (list);
    EXPECT_EQ (platform::cfLiveObjectCount(), before);
}

TEST_F (CaptureDeviceTest, EachClientIsMixedAtItsVolumeIntoItsPair)
{
    // Stepped IO makes the device advance only as runIOCycles drives it, so exactly the cycles
    // asked for are recorded.
    test::setSteppedIO (true);
    std::vector<std::pair<Float64, std::vector<std::vector<float>>>> cycles;
    // Each cycle stores its input sample time and the 20 channels of buffer 0, de-interleaved by
    // channelOf.
    IOClient reader (capture, [&] (const AudioTimeStamp&, const AudioBufferList& in, const AudioTimeStamp& inTime, AudioBufferList&,
                                   const AudioTimeStamp&) {
        std::vector<std::vector<float>> perChannel;
        for (UInt32 c = 0; c < 20; ++c)
            perChannel.push_back (channelOf (in, 0, c));
        cycles.emplace_back (inTime.mSampleTime, perChannel);
    });

    // New clients play into the last pair, 18 and 19.
    for (auto& c : test::audioClients())
    {
        // Before any routing message, every client is on pair 18/19 at full volume.
        EXPECT_EQ (c.firstChannel, 18);
        EXPECT_EQ (c.secondChannel, 19);
        EXPECT_EQ (c.volume, 1.0f);
    }

    // Sends client 11 to channels 2 and 3. All-digit strings become SInt32 numbers in
    // makeArrayOfDictionaries.
    ASSERT_EQ (send (routing, { { { "cid", "11" }, { "rt1", "2" }, { "rt2", "3" } } }), 0);
    ASSERT_EQ (send (volumes, { { { "cid", "11" }, { "vol", "0.5" } } }), 0); // a string: not a number, ignored
    // makeArrayOfDictionaries can only make SInt32 numbers, booleans and strings, so the Float32
    // volume message is built by hand.
    CFMutableArrayRef list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    CFMutableDictionaryRef element = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    SInt32 cid = 11;
    Float32 volume = 0.5f;
    CFNumberRef cidNumber = CFNumberCreate (nullptr, kCFNumberSInt32Type, &cid);
    CFNumberRef volumeNumber = CFNumberCreate (nullptr, kCFNumberFloat32Type, &volume);
    CFDictionarySetValue (element, CFSTR ("cid"), cidNumber);
    CFDictionarySetValue (element, CFSTR ("vol"), volumeNumber);
    CFArrayAppendValue (list, element);
    const auto volumeAddress = address (volumes);
    ASSERT_EQ (AudioObjectSetPropertyData (capture, &volumeAddress, 0, nullptr, sizeof list, &list), 0);
    // Each of the four objects was created here once, and the array already holds its own
    // reference to the element, so one release each balances them.
    for (CFTypeRef v : { (CFTypeRef) list, (CFTypeRef) element, (CFTypeRef) cidNumber, (CFTypeRef) volumeNumber })
        CFRelease (v);

    // Unknown clients (the placeholder -1 too) and incomplete elements change nothing.
    EXPECT_EQ (send (routing, { { { "cid", "999" }, { "rt1", "4" }, { "rt2", "5" } }, { { "cid", "21" }, { "rt1", "6" } } }), 0);
    // An empty clearBuffers list is still accepted with status 0.
    EXPECT_EQ (send (clearBuffers, {}), 0);

    // Starting the reader and running two cycles fills cycles with two entries.
    ASSERT_EQ (reader.start(), 0);
    ASSERT_TRUE (test::runIOCycles (capture, 2));

    const SignalSource tone (TestSignal::sine (1000.0, 0.5f));
    for (auto& [time, channel] : cycles)
        for (UInt32 f = 0; f < 512; f += 41)
        {
            // Samples 0, 41, 82 … 492 of each cycle. The 0.5 amplitude sine, scaled by client 11's
            // volume of 0.5, is expected on channels 2 and 3.
            const float expected = 0.5f * tone.sample ((SInt64) time + f, 48000.0);
            EXPECT_FLOAT_EQ (channel[2][f], expected);
            EXPECT_FLOAT_EQ (channel[3][f], expected);
            // Channels 4 and 6 stay silent: client 999 is unknown and client 21's element lacks
            // rt2, so neither route took effect.
            EXPECT_EQ (channel[4][f], 0.0f);
            EXPECT_EQ (channel[6][f], 0.0f);
            EXPECT_EQ (channel[0][f], 0.0f);
        }
    // Client 21 (noise) still plays into 18 and 19; client 12 is not doing IO.
    EXPECT_NE (cycles[0].second[18][7], 0.0f);
    // Client 21's single signal lands identically on both channels of its pair.
    EXPECT_EQ (cycles[0].second[18], cycles[0].second[19]);

    const auto states = test::audioClients();
    // Index 0 is client 11, whose volume the Float32 message set. Index 2 is client 21, whose
    // first channel stayed 18.
    EXPECT_EQ (states[0].volume, 0.5f);
    EXPECT_EQ (states[2].firstChannel, 18);
}

// A value that is not an array, or a null array, is an illegal operation. A value smaller than a
// pointer is a bad size.
TEST_F (CaptureDeviceTest, MessagesThatAreNotListsAreRefused)
{
    const auto a = address (routing);
    CFStringRef notAList = CFSTR ("x");
    EXPECT_EQ (AudioObjectSetPropertyData (capture, &a, 0, nullptr, sizeof notAList, &notAList), kAudioHardwareIllegalOperationError);
    CFArrayRef nothing = nullptr;
    EXPECT_EQ (AudioObjectSetPropertyData (capture, &a, 0, nullptr, sizeof nothing, &nothing), kAudioHardwareIllegalOperationError);
    UInt32 small = 0;
    EXPECT_EQ (AudioObjectSetPropertyData (capture, &a, 0, nullptr, sizeof small, &small), kAudioHardwareBadPropertySizeError);
}

TEST_F (CaptureDeviceTest, ClientsThatComeGoStartAndStopAreAnnounced)
{
    // Listens to the four client selectors plus the output volume and mute, so addresses[4] and
    // addresses[5] are volume and mute.
    ListenerProbe probe;
    std::vector<AudioObjectPropertyAddress> addresses;
    for (auto s : { clientList, clientRemoved, startedIO, stoppedIO })
        addresses.push_back (address (s));
    addresses.push_back (address (kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput));
    addresses.push_back (address (kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput));
    for (auto& a : addresses)
        ASSERT_EQ (AudioObjectAddPropertyListener (capture, &a, ListenerProbe::callback, &probe), 0);

    // Client 22 joins pid 502, starts and stops IO, and leaves. Then pid 503 arrives with client
    // 31, and pid 501 leaves with clients 11 and 12.
    ASSERT_TRUE (test::addAudioClient (502, { 22, false, TestSignal::sine (200.0, 0.1f) }));
    ASSERT_TRUE (test::setAudioClientDoingIO (22, true));
    ASSERT_TRUE (test::setAudioClientDoingIO (22, false));
    ASSERT_TRUE (test::removeAudioClient (22));
    ASSERT_TRUE (test::addApplication ({ "Recorder", "com.example.recorder", 503, { { 31, true, {} } } }));
    ASSERT_TRUE (test::removeApplication (501)); // its two clients go
    // Each control is set once, so each is expected to be announced once.
    ASSERT_EQ (setValue (capture, addresses[4], 0.3f), 0);
    ASSERT_EQ (setValue<UInt32> (capture, addresses[5], 1), 0);
    // Listener calls can come after the changes return, so counts are read only after settle.
    ASSERT_TRUE (test::settle());

    // The expected counts: clientList for clients 22 and 31; clientRemoved for 22, 11 and 12;
    // startedIO twice; stoppedIO once.
    EXPECT_EQ (probe.count (clientList), 2u);
    EXPECT_EQ (probe.count (clientRemoved), 3u);
    EXPECT_EQ (probe.count (startedIO), 2u);
    EXPECT_EQ (probe.count (stoppedIO), 1u);
    EXPECT_EQ (probe.count (kAudioDevicePropertyVolumeScalar), 1u);
    EXPECT_EQ (probe.count (kAudioDevicePropertyMute), 1u);

    std::vector<UInt32> ids;
    for (auto& c : test::audioClients())
        ids.push_back (c.clientID);
    // Only client 21 of the first world and the newcomer 31 remain.
    EXPECT_EQ (ids, (std::vector<UInt32> { 21, 31 }));
    // Listeners are removed here; TearDown removes any a failed assertion left registered.
    for (auto& a : addresses)
        AudioObjectRemovePropertyListener (capture, &a, ListenerProbe::callback, &probe);
}
} // namespace
} // namespace pravel::hal::testing

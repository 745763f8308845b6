// The driver protocol end to end: each selector, bad messages, notifications and what is stored.
#include "DriverHarness.h"

#include <CoreAudio/AudioHardware.h>
#include <dispatch/dispatch_test.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace orbrook::test;

namespace
{
using Listed = Driver::ListedDevice;

// The UIDs stored under "devices", in order.
std::vector<std::string> storedUIDs (Storage& storage)
{
    // Returns an empty vector when nothing is stored under "devices" or the stored value is not a
    // CFArray, so a comparison against an expected list fails instead of crashing.
    std::vector<std::string> result;
    CFHolder stored (storage.copy ("devices"));
    if (stored == nullptr || CFGetTypeID (stored.get()) != CFArrayGetTypeID())
        return result;
    auto array = (CFArrayRef) stored.get();
    for (CFIndex i = 0; i < CFArrayGetCount (array); ++i)
    {
        // Each element is read as a dictionary holding a "uid" string. The key comes from cfString
        // and is released at the end of each pass, because the caller owns what cfString returns.
        auto dict = (CFDictionaryRef) CFArrayGetValueAtIndex (array, i);
        CFStringRef key = cfString ("uid");
        result.push_back (stdString ((CFStringRef) CFDictionaryGetValue (dict, key)));
        CFRelease (key);
    }
    return result;
}

// Builds a string of `bytes` copies of 'n'. The tests use 255 bytes as a length that is refused
// and 254 as the longest that is accepted.
std::string longText (size_t bytes)
{
    return std::string (bytes, 'n');
}

// The array retains each value through kCFTypeArrayCallBacks, and the CFRelease drops the caller's
// reference, so the array ends up as the only owner. The caller owns the returned array, which the
// tests hand to a CFHolder.
CFArrayRef arrayOf (std::initializer_list<CFTypeRef> values) // consumes the values
{
    CFMutableArrayRef array = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (CFTypeRef v : values)
    {
        CFArrayAppendValue (array, v);
        CFRelease (v);
    }
    return array;
}

// A device dictionary with chosen keys: each pair is key and value (consumed).
CFMutableDictionaryRef dictionaryOf (std::initializer_list<std::pair<const char*, CFTypeRef>> entries)
{
    // Leaving keys out of `entries` is how the bad-message table builds device messages that lack
    // a name, UID, channel count or rate.
    CFMutableDictionaryRef dict = cfDictionary();
    for (const auto& [key, value] : entries)
        cfSet (dict, key, value);
    return dict;
}
} // namespace

//==============================================================================
TEST (DriverProtocol, CreateListsTheNewDeviceAfterTheDefaultDevice)
{
    // Pending dispatch work from an earlier test is run out first, so it cannot reach this
    // driver's host or its counts.
    pravel::platform::drainDispatchQueues();
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    // Clears the notifications from startup, so the count checked at 81 covers only the creation.
    d->host().clearChanges();
    EXPECT_FALSE (d->storage()->contains ("devices")) << "the default device is stored with the first change";

    // The message is an array with one device: name, UID, channel count and sample rate.
    CFHolder message (deviceMessage ({ { "Podcast Out", "Orbrook_Pravel_UID_1700000000000", 2, 48000.0 } }));
    ASSERT_EQ (d->send ('newd', message.get()), 0);

    EXPECT_EQ (d->deviceForUID ("Orbrook_Pravel_UID_1700000000000"), 21u);
    EXPECT_EQ (d->f64 (21, kAudioDevicePropertyNominalSampleRate), 48000.0);
    EXPECT_EQ (d->format (22).mChannelsPerFrame, 2u);
    EXPECT_EQ (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList), (std::vector<AudioObjectID> { 3, 12, 21 }));
    // One creation gives exactly one device-list notification on the plug-in.
    EXPECT_EQ (d->host().changeCount (kPlugIn, kAudioPlugInPropertyDeviceList), 1);

    // list() includes the default device at index 0, with its own name and UID, even though no
    // message created it.
    const auto list = d->list();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].name, "PRAVEL Stream Mix 1");
    EXPECT_EQ (list[0].uid, "OrbrookDriverA_UID2");
    EXPECT_EQ (list[0].channels, 2);
    // The default device has all six creation fields at zero. The new device carries a real
    // creation time, checked only by lower bounds so the test passes on any date.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (list[0].created[k], 0) << k;
    EXPECT_EQ (list[1].name, "Podcast Out");
    EXPECT_TRUE (list[1].alive);
    EXPECT_FALSE (list[1].hidden);
    EXPECT_GE (list[1].created[5], 120) << "years since 1900 of the creation time";
    EXPECT_GE (list[1].created[3], 1);

    EXPECT_EQ (storedUIDs (*d->storage()),
               (std::vector<std::string> { "OrbrookDriverA_UID2", "Orbrook_Pravel_UID_1700000000000" }));

    // 'drvl' carries data only on the control device; the clients' properties carry none.
    CFArrayRef none = nullptr;
    // `written` starts at 99, so a get that writes nothing must set it to 0 itself for the check
    // to pass.
    UInt32 written = 99;
    // On device 12, 'drvl' succeeds with zero bytes and leaves the output reference null.
    EXPECT_EQ (d->get (12, address ('drvl'), sizeof (none), written, &none), 0);
    EXPECT_EQ (written, 0u);
    EXPECT_EQ (none, nullptr);
    // On object 3 each of these selectors reads back zero bytes, yet a 4-byte buffer is still
    // refused, and size reports 8, the size of one CF reference. Device 12 also has each of them.
    for (UInt32 selector : { 'clad', 'clrm', 'csio', 'csti', 'newd', 'rnam' })
    {
        written = 99;
        EXPECT_EQ (d->get (3, address (selector), sizeof (none), written, &none), 0) << fourCC (selector);
        EXPECT_EQ (written, 0u) << fourCC (selector);
        EXPECT_EQ (d->get (3, address (selector), 4, written, &none), kAudioHardwareBadPropertySizeError);
        EXPECT_EQ (d->size (3, address (selector), written), 0);
        EXPECT_EQ (written, 8u);
        EXPECT_TRUE (d->has (12, address (selector)));
    }
    // 'drvl' on object 3 likewise needs a buffer the size of a full reference.
    EXPECT_EQ (d->get (3, address ('drvl'), 4, written, &none), kAudioHardwareBadPropertySizeError);
}

TEST (DriverProtocol, RenameSwitchHideAndDelete)
{
    pravel::platform::drainDispatchQueues();
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    CFHolder created (deviceMessage ({ { "Calls", "uid-calls", 2, 44100.0 } }));
    ASSERT_EQ (d->send ('newd', created.get()), 0);
    d->host().clearChanges();

    // Rename: the list shows the new name at once, the device's name after the 'lnam' notice.
    CFHolder renamed (deviceMessage ({ { "Calls and Chat", "uid-calls", 2, 44100.0 } }));
    // The rename finds the device by its UID "uid-calls" and takes the name field as the new name.
    ASSERT_EQ (d->send ('rnam', renamed.get()), 0);
    EXPECT_EQ (d->list()[1].name, "Calls and Chat");
    EXPECT_EQ (d->host().changeCount (21, kAudioObjectPropertyName), 1);
    EXPECT_EQ (d->string (21, kAudioObjectPropertyName), "Calls and Chat");

    // Switch off twice: the second asks for the state the device has.
    CFHolder device (deviceMessage ({ { "Calls and Chat", "uid-calls", 2, 44100.0 } }));
    ASSERT_EQ (d->send ('doff', device.get()), 0);
    EXPECT_EQ (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList), (std::vector<AudioObjectID> { 3, 12 }));
    // A second switch-off asks for the state already in effect and gets BadObject. The device
    // stays off and listed as not alive.
    EXPECT_EQ (d->send ('doff', device.get()), kAudioHardwareBadObjectError);
    EXPECT_FALSE (d->list()[1].alive);
    EXPECT_EQ (d->u32 (21, kAudioObjectPropertyClass), kAudioDeviceClassID) << "a switched-off device still answers";
    // Switching on puts 21 back at the end of the device list.
    ASSERT_EQ (d->send ('don ', device.get()), 0);
    EXPECT_EQ (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList), (std::vector<AudioObjectID> { 3, 12, 21 }));

    // Hide: the device stays listed; only its hidden flag changes.
    ASSERT_EQ (d->send ('hddn', device.get()), 0);
    EXPECT_EQ (d->u32 (21, kAudioDevicePropertyIsHidden), 1u);
    EXPECT_EQ (d->ids (kPlugIn, kAudioPlugInPropertyDeviceList), (std::vector<AudioObjectID> { 3, 12, 21 }));
    EXPECT_TRUE (d->list()[1].hidden);
    // Hiding an already hidden device is refused in the same way as the repeated switch-off.
    EXPECT_EQ (d->send ('hddn', device.get()), kAudioHardwareBadObjectError);
    ASSERT_EQ (d->send ('vsbl', device.get()), 0);
    EXPECT_EQ (d->u32 (21, kAudioDevicePropertyIsHidden), 0u);

    // A two-element message whose second element asks for the state its device has: the first still counts.
    ASSERT_EQ (d->send ('doff', device.get()), 0);
    CFHolder twoOn (deviceMessage ({ { "Calls and Chat", "uid-calls", 2, 44100.0 },
                                     { "PRAVEL Stream Mix 1", "OrbrookDriverA_UID2", 2, 44100.0 } }));
    // The write count is taken here to show that a send which partly fails is still stored, and
    // stored once.
    const int writes = d->storage()->writeCount ("devices");
    // The first element switches "uid-calls" on. The second names the default device, which is
    // already on, so the send answers BadObject, yet the first change stays and one write covers
    // the send.
    EXPECT_EQ (d->send ('don ', twoOn.get()), kAudioHardwareBadObjectError);
    EXPECT_TRUE (d->list()[1].alive);
    EXPECT_TRUE (d->list()[0].alive);
    EXPECT_EQ (d->storage()->writeCount ("devices"), writes + 1);

    // Delete: gone from every list; an unknown UID still announces and stores.
    ASSERT_EQ (d->send ('deld', device.get()), 0);
    EXPECT_EQ (uids (d->list()), (std::vector<std::string> { "OrbrookDriverA_UID2" }));
    EXPECT_EQ (storedUIDs (*d->storage()), (std::vector<std::string> { "OrbrookDriverA_UID2" }));
    d->host().clearChanges();
    const int before = d->storage()->writeCount ("devices");
    CFHolder unknown (deviceMessage ({ { "Nobody", "uid-nobody", 2, 44100.0 } }));
    EXPECT_EQ (d->send ('deld', unknown.get()), 0);
    EXPECT_EQ (d->host().changeCount (kPlugIn, kAudioPlugInPropertyDeviceList), 1);
    EXPECT_EQ (d->storage()->writeCount ("devices"), before + 1);
    // Renaming or switching on that unknown UID also answers 0.
    EXPECT_EQ (d->send ('rnam', unknown.get()), 0);
    EXPECT_EQ (d->send ('don ', unknown.get()), 0);
}

TEST (DriverProtocol, ChannelCountChangeAnnouncesTheNewFormatsWhenTheHostPerformsIt)
{
    pravel::platform::drainDispatchQueues();
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    d->host().clearChanges();

    CFHolder same (deviceMessage ({ { "PRAVEL Stream Mix 1", "OrbrookDriverA_UID2", 2, 44100.0 } }));
    // A channel change to the count already in effect makes no request, so
    // performConfigurationChanges has nothing to run.
    ASSERT_EQ (d->send ('uncl', same.get()), 0);
    EXPECT_TRUE (d->performConfigurationChanges().empty()) << "the count in effect asks for nothing";

    const int saves = d->storage()->writeCount ("devices");
    CFHolder eight (deviceMessage ({ { "PRAVEL Stream Mix 1", "OrbrookDriverA_UID2", 8, 44100.0 } }));
    // A real change is not applied here. It becomes a host configuration request, which is queued
    // on dispatch, hence the drain at 191 before the requests are read.
    ASSERT_EQ (d->send ('uncl', eight.get()), 0);
    pravel::platform::drainDispatchQueues();
    // The request names device 12 and has 'uncl' as its action.
    EXPECT_EQ (d->host().configurationRequests(), (std::vector<std::pair<AudioObjectID, UInt64>> { { 12, 'uncl' } }));
    // Until the host performs the change, the stream format, the listed count, the notifications
    // and the stored devices all stay as they were.
    EXPECT_EQ (d->format (13).mChannelsPerFrame, 2u) << "the count waits for the host";
    EXPECT_EQ (d->list()[0].channels, 2);
    EXPECT_TRUE (d->host().changes().empty());
    EXPECT_EQ (d->storage()->writeCount ("devices"), saves);

    // performConfigurationChanges returns one status for each request it runs: here a single 0.
    // Only then do the format, the list and the storage change.
    EXPECT_EQ (d->performConfigurationChanges(), (std::vector<OSStatus> { 0 }));
    EXPECT_EQ (d->format (13).mChannelsPerFrame, 8u);
    EXPECT_EQ (d->list()[0].channels, 8);
    EXPECT_EQ (d->storage()->writeCount ("devices"), saves + 1);

    // Expected addresses: six selectors in each of the input and output scopes, then six more with
    // the default scope of address(), 18 in all and compared in this order.
    std::vector<AudioObjectPropertyAddress> expected;
    for (AudioObjectPropertyScope scope : { kAudioObjectPropertyScopeInput, kAudioObjectPropertyScopeOutput })
        for (AudioObjectPropertySelector selector : { 'sfm#', 'slay', 'sfma', 'pft ', 'pfta', 'sfmt' })
            expected.push_back (address (selector, scope));
    for (AudioObjectPropertySelector selector : { 'srnd', 'sfm#', 'slay', 'diff', 'ctrl', 'ownd' })
        expected.push_back (address (selector));

    const auto changes = d->host().changes();
    // One notification each for objects 12, 13 and 17, in that order, each carrying the same 18
    // addresses with element 0.
    ASSERT_EQ (changes.size(), 3u);
    const AudioObjectID objects[3] = { 12, 13, 17 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (changes[i].object, objects[i]);
        ASSERT_EQ (changes[i].addresses.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_TRUE (changes[i].addresses[k].mSelector == expected[k].mSelector
                         && changes[i].addresses[k].mScope == expected[k].mScope
                         && changes[i].addresses[k].mElement == 0)
                << "object " << objects[i] << ", address " << k << ": " << fourCC (changes[i].addresses[k].mSelector);
    }
}

// Every way a channel change can end before the host performs it, and what is in effect afterwards.
TEST (DriverProtocol, AChannelChangeTakesEffectOnlyAsTheHostPerformsIt)
{
    using Steps = std::function<void (Driver&)>;
    auto uncl = [] (SInt32 channels) {
        return [channels] (Driver& d) {
            CFHolder message (deviceMessage ({ { "Dev", "uid-dev", channels, 44100.0 } }));
            EXPECT_EQ (d.send ('uncl', message.get()), 0) << channels;
        };
    };
    // The statuses are not checked here, because how many requests are pending differs from case
    // to case.
    auto perform = [] (Driver& d) { d.performConfigurationChanges(); };
    // Aborting must find exactly one pending request and end it with status 0.
    auto abort = [] (Driver& d) { EXPECT_EQ (d.abortConfigurationChanges(), (std::vector<OSStatus> { 0 })); };
    // This sets how the host answers requests made after it, which is why the refused case puts it
    // before uncl(8).
    auto refuse = [] (Driver& d) { d.host().answerConfigurationRequests (kAudioHardwareIllegalOperationError); };
    // A host that performs a request it was never asked for, or one it refused, finds nothing to do.
    auto performAnyway = [] (Driver& d) {
        pravel::platform::drainDispatchQueues();
        // Performs 'uncl' on 21 with null change info. It answers 0, and the case's expected
        // values show that nothing changes.
        EXPECT_EQ (d.vt().PerformDeviceConfigurationChange (d.ref(), 21, 'uncl', nullptr), 0);
    };
    // The host aborts the older of two requests and performs the newer. They may reach the host in either
    // order; the driver's change info tells them apart (it grows with every request).
    auto abortFirstPerformSecond = [] (Driver& d) {
        pravel::platform::drainDispatchQueues();
        auto requests = d.host().takeConfigurationRequests();
        ASSERT_EQ (requests.size(), 2u);
        // Sorts by the change info's pointer value, so requests[0] is the older request even if
        // the host received it second.
        if ((uintptr_t) requests[0].info > (uintptr_t) requests[1].info)
            std::swap (requests[0], requests[1]);
        EXPECT_EQ (d.vt().AbortDeviceConfigurationChange (d.ref(), 21, requests[0].action, requests[0].info), 0);
        EXPECT_EQ (d.vt().PerformDeviceConfigurationChange (d.ref(), 21, requests[1].action, requests[1].info), 0);
    };
    // Copies the initializer_list into a vector, because the list's backing array would not
    // outlive the returned lambda.
    auto then = [] (std::initializer_list<Steps> steps) {
        return [steps = std::vector<Steps> (steps)] (Driver& d) {
            for (const auto& step : steps)
                step (d);
        };
    };

    struct Case
    {
        const char* what;
        Steps steps;
        SInt32 channels;  // in effect, listed and stored at the end
        bool announced;   // the formats were announced
    };
    // "Back to the count in effect" shows that a later request for the current count cancels the
    // earlier one: the count ends at 2 and nothing is announced.
    const Case cases[] = {
        { "performed", then ({ uncl (8), perform }), 8, true },
        { "never performed", uncl (8), 2, false },
        { "refused by the host", then ({ refuse, uncl (8), performAnyway }), 2, false },
        { "aborted", then ({ uncl (8), abort, performAnyway }), 2, false },
        { "the last of two wins", then ({ uncl (8), uncl (16), perform }), 16, true },
        { "back to the count in effect", then ({ uncl (8), uncl (2), perform }), 2, false },
        { "an older request aborted", then ({ uncl (8), uncl (16), abortFirstPerformSecond }), 16, true },
    };

    // Each case starts its own driver from the same creation, so the steps of one case cannot leak
    // into the next.
    for (const auto& c : cases)
    {
        pravel::platform::drainDispatchQueues();
        auto d = Driver::start();
        ASSERT_NE (d, nullptr);
        CFHolder created (deviceMessage ({ { "Dev", "uid-dev", 2, 44100.0 } }));
        ASSERT_EQ (d->send ('newd', created.get()), 0);
        d->host().clearChanges();

        c.steps (*d);
        // Drains again so any request queued by the steps has reached the host before the checks.
        pravel::platform::drainDispatchQueues();

        EXPECT_EQ (d->format (22).mChannelsPerFrame, (UInt32) c.channels) << c.what;
        EXPECT_EQ (d->list()[1].channels, c.channels) << c.what;
        // A change that takes effect is announced exactly once, with
        // kAudioDevicePropertyDeviceHasChanged on device 21.
        EXPECT_EQ (d->host().changeCount (21, kAudioDevicePropertyDeviceHasChanged), c.announced ? 1 : 0) << c.what;
        // A second driver started on the same storage must list the same count, so only a
        // performed change is stored.
        EXPECT_EQ (Driver::start (d->storage())->list()[1].channels, c.channels) << c.what << ", after a restart";
    }
}

TEST (DriverProtocol, ADeviceDeletedBeforeItsChannelChangeIsLeftAlone)
{
    pravel::platform::drainDispatchQueues();
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    CFHolder created (deviceMessage ({ { "Dev", "uid-dev", 2, 44100.0 } }));
    ASSERT_EQ (d->send ('newd', created.get()), 0);
    CFHolder wider (deviceMessage ({ { "Dev", "uid-dev", 8, 44100.0 } }));
    // The channel change is requested, and its device is then deleted before the host acts on the
    // request.
    ASSERT_EQ (d->send ('uncl', wider.get()), 0);
    ASSERT_EQ (d->send ('deld', created.get()), 0);
    const auto before = d->list();
    pravel::platform::drainDispatchQueues();
    // The request still reaches the host after the deletion.
    const auto requests = d->host().takeConfigurationRequests();
    ASSERT_EQ (requests.size(), 1u);
    d->host().clearChanges();

    // Both performing and aborting a request for a deleted device answer BadObject and leave the
    // list, the notifications and the default device's stream untouched.
    EXPECT_EQ (d->vt().PerformDeviceConfigurationChange (d->ref(), 21, requests[0].action, requests[0].info),
               kAudioHardwareBadObjectError);
    EXPECT_EQ (d->vt().AbortDeviceConfigurationChange (d->ref(), 21, requests[0].action, requests[0].info),
               kAudioHardwareBadObjectError);
    EXPECT_TRUE (sameList (d->list(), before));
    EXPECT_EQ (uids (d->list()), (std::vector<std::string> { "OrbrookDriverA_UID2" }));
    EXPECT_TRUE (d->host().changes().empty());
    EXPECT_EQ (d->format (13).mChannelsPerFrame, 2u) << "the default device keeps its count";
}

//==============================================================================
// A table of bad messages: each answers its status and changes nothing.
TEST (DriverProtocol, BadMessagesAnswerTheirStatusAndChangeNothing)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    CFHolder existing (deviceMessage ({ { "Existing", "uid-existing", 2, 44100.0 } }));
    ASSERT_EQ (d->send ('newd', existing.get()), 0);
    // Snapshots of the live list and the stored UIDs, which every case below must leave unchanged.
    const auto before = d->list();
    const auto storedBefore = storedUIDs (*d->storage());

    const std::string tooLong = longText (255), longest = longText (254);
    struct Case
    {
        const char* what;
        AudioObjectPropertySelector selector;
        std::function<CFTypeRef()> message;
        OSStatus expected;
    };
    // Each case holds a factory rather than a message, so every run builds a fresh message, which
    // the CFHolder at 407 then owns.
    auto device = [] (std::string name, std::string uid, SInt32 channels, Float64 rate) {
        return [=] { return (CFTypeRef) deviceMessage ({ { name, uid, channels, rate } }); };
    };
    const Case cases[] = {
        { "a string", 'newd', [] { return (CFTypeRef) cfString ("devices"); }, kAudioHardwareIllegalOperationError },
        { "a dictionary", 'deld', [] { return (CFTypeRef) cfDictionary(); }, kAudioHardwareIllegalOperationError },
        { "no channels", 'newd',
          [] { return (CFTypeRef) arrayOf ({ dictionaryOf ({ { "nam", cfString ("A") }, { "uid", cfString ("a") },
                                                            { "smrt", cfDouble (44100) } }) }); },
          kAudioHardwareIllegalOperationError },
        { "no rate", 'newd',
          [] { return (CFTypeRef) arrayOf ({ dictionaryOf ({ { "nam", cfString ("A") }, { "uid", cfString ("a") },
                                                            { "nch", cfInt (2) } }) }); },
          kAudioHardwareIllegalOperationError },
        { "channels as text", 'newd',
          [] { return (CFTypeRef) arrayOf ({ dictionaryOf ({ { "nam", cfString ("A") }, { "uid", cfString ("a") },
                                                            { "nch", cfString ("2") }, { "smrt", cfDouble (44100) } }) }); },
          kAudioHardwareIllegalOperationError },
        { "fractional channels", 'uncl',
          [] { return (CFTypeRef) arrayOf ({ dictionaryOf ({ { "nam", cfString ("E") }, { "uid", cfString ("uid-existing") },
                                                            { "nch", cfDouble (2.5) } }) }); },
          kAudioHardwareIllegalOperationError },
        { "0 channels", 'newd', device ("A", "a", 0, 44100), kAudioHardwareIllegalOperationError },
        { "65 channels", 'newd', device ("A", "a", 65, 44100), kAudioHardwareIllegalOperationError },
        { "-2 channels", 'newd', device ("A", "a", -2, 44100), kAudioHardwareIllegalOperationError },
        { "22,050 Hz", 'newd', device ("A", "a", 2, 22050), kAudioHardwareIllegalOperationError },
        { "0 Hz", 'newd', device ("A", "a", 2, 0), kAudioHardwareIllegalOperationError },
        { "0 channels re-channel", 'uncl', device ("Existing", "uid-existing", 0, 44100), kAudioHardwareIllegalOperationError },
        { "a good re-channel beside a bad one", 'uncl',
          [] { return (CFTypeRef) deviceMessage ({ { "Existing", "uid-existing", 8, 44100 }, { "Existing", "uid-existing", 65, 44100 } }); },
          kAudioHardwareIllegalOperationError },
        { "a re-channel without a UID", 'uncl',
          [] { return (CFTypeRef) arrayOf ({ dictionaryOf ({ { "nam", cfString ("E") }, { "nch", cfInt (8) } }) }); },
          kAudioHardwareBadObjectError },
        { "100 channels re-channel", 'uncl', device ("Existing", "uid-existing", 100, 44100),
          kAudioHardwareIllegalOperationError },
        { "a 255-byte name", 'newd', device (tooLong, "a", 2, 44100), kAudioHardwareBadObjectError },
        { "a 255-byte UID", 'newd', device ("A", tooLong, 2, 44100), kAudioHardwareBadObjectError },
        { "a UID in use", 'newd', device ("Again", "uid-existing", 2, 44100), kAudioHardwareBadObjectError },
        { "the control device's UID", 'newd', device ("Control", "OrbrookPravelDynamicDriver_UID", 2, 44100),
          kAudioHardwareBadObjectError },
        { "the default device's UID", 'newd', device ("Default", "OrbrookDriverA_UID2", 2, 44100),
          kAudioHardwareBadObjectError },
        { "no name", 'newd',
          [] { return (CFTypeRef) arrayOf ({ dictionaryOf ({ { "uid", cfString ("a") }, { "nch", cfInt (2) },
                                                            { "smrt", cfDouble (44100) } }) }); },
          kAudioHardwareBadObjectError },
        { "a rename to 255 bytes", 'rnam', device (tooLong, "uid-existing", 2, 44100), kAudioHardwareIllegalOperationError },
        { "a rename without UID", 'rnam',
          [] { return (CFTypeRef) arrayOf ({ dictionaryOf ({ { "nam", cfString ("X") } }) }); },
          kAudioHardwareIllegalOperationError },
        { "switching on what is on", 'don ', device ("Existing", "uid-existing", 2, 44100), kAudioHardwareBadObjectError },
        { "showing what is shown", 'vsbl', device ("Existing", "uid-existing", 2, 44100), kAudioHardwareBadObjectError },
        { "hiding without a name", 'hddn',
          [] { return (CFTypeRef) arrayOf ({ dictionaryOf ({ { "uid", cfString ("uid-existing") } }) }); },
          kAudioHardwareBadObjectError },
        { "deleting with a name that is a number", 'deld',
          [] { return (CFTypeRef) arrayOf ({ dictionaryOf ({ { "nam", cfInt (3) }, { "uid", cfString ("uid-existing") } }) }); },
          kAudioHardwareBadObjectError },
        { "an unknown selector", 'clrb', device ("Existing", "uid-existing", 2, 44100), kAudioHardwareUnknownPropertyError },
        { "a get-only selector", 'drvl', device ("Existing", "uid-existing", 2, 44100), kAudioHardwareUnknownPropertyError },
    };

    for (const auto& c : cases)
    {
        // The CFHolder takes ownership of the factory's message and releases it at the end of each
        // pass.
        CFHolder message (c.message());
        EXPECT_EQ (d->send (c.selector, message.get()), c.expected) << c.what;
        EXPECT_TRUE (sameList (d->list(), before)) << c.what;
        EXPECT_EQ (storedUIDs (*d->storage()), storedBefore) << c.what;
        // No case may leave a configuration request pending; the empty result of
        // performConfigurationChanges shows this.
        EXPECT_TRUE (d->performConfigurationChanges().empty()) << c.what << ": no configuration change is asked for";
    }

    // A null reference, a short data size, and an object that is not a device.
    CFTypeRef null = nullptr;
    // A null reference in a buffer of the right size answers IllegalOperation.
    EXPECT_EQ (d->set (3, address ('newd'), sizeof (null), &null), kAudioHardwareIllegalOperationError);
    CFHolder fine (deviceMessage ({ { "Fine", "uid-fine", 2, 44100.0 } }));
    CFTypeRef ref = fine.get();
    // A valid message with a 4-byte data size answers BadPropertySize before the message is looked
    // at.
    EXPECT_EQ (d->set (3, address ('newd'), 4, &ref), kAudioHardwareBadPropertySizeError);
    // send's third argument picks the target object. Object 13 exists but answers UnknownProperty
    // for 'newd', while 40 answers BadObject.
    EXPECT_EQ (d->send ('newd', fine.get(), 13), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ (d->send ('newd', fine.get(), 40), kAudioHardwareBadObjectError);
    EXPECT_TRUE (sameList (d->list(), before));

    // The longest name that fits is accepted whole, not cut.
    CFHolder longestName (deviceMessage ({ { longest, "uid-longest", 2, 44100.0 } }));
    ASSERT_EQ (d->send ('newd', longestName.get()), 0);
    EXPECT_EQ (d->list().back().name, longest);

    // Elements that are not dictionaries are passed over.
    CFHolder mixed (arrayOf ({ cfString ("not a device"), dictionaryOf ({ { "nam", cfString ("Mixed") },
                                                                          { "uid", cfString ("uid-mixed") },
                                                                          { "nch", cfInt (1) },
                                                                          { "smrt", cfDouble (96000) } }) }));
    ASSERT_EQ (d->send ('newd', mixed.get()), 0);
    EXPECT_EQ (d->list().back().uid, "uid-mixed");
}

TEST (DriverProtocol, AFailingElementKeepsAndStoresWhatTheEarlierElementsDid)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    // Both elements use "uid-one". The first creates its device; the second fails as a UID in use,
    // yet the first device stays listed and stored.
    CFHolder message (deviceMessage ({ { "One", "uid-one", 2, 44100.0 }, { "Two", "uid-one", 2, 44100.0 } }));
    EXPECT_EQ (d->send ('newd', message.get()), kAudioHardwareBadObjectError);
    EXPECT_EQ (uids (d->list()), (std::vector<std::string> { "OrbrookDriverA_UID2", "uid-one" }));
    EXPECT_EQ (storedUIDs (*d->storage()), (std::vector<std::string> { "OrbrookDriverA_UID2", "uid-one" }));
}

// The host may call straight back into the driver from PropertiesChanged: no driver lock may be held then.
TEST (DriverProtocol, NotificationsArriveWithNoDriverLockHeld)
{
    pravel::platform::drainDispatchQueues();
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    // `callbacks` counts notifications, and `stuck` counts read-backs that did not finish within
    // the timeout.
    std::atomic<int> callbacks { 0 }, stuck { 0 };
    Driver* driver = d.get();
    // Runs on the thread that delivers each notification. It starts a reader thread that calls
    // list() and a sample-rate get on device 12, then waits for it, so a driver lock still held
    // during the notification would block that reader.
    d->host().onPropertiesChanged ([&, driver] (AudioObjectID) {
        // Read back from another thread, as a host's notification thread would; a held lock shows as a wait.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        // The thread is detached, and the promise is shared through a shared_ptr, so the promise
        // outlives this callback if the wait times out.
        std::thread ([driver, done] {
            driver->list();
            UInt32 written = 0;
            Float64 rate = 0;
            driver->get (12, address (kAudioDevicePropertyNominalSampleRate), 8, written, &rate);
            done->set_value();
        }).detach();
        // The 20-second limit records a blocked reader as stuck instead of hanging the test.
        if (finished.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
            ++stuck;
        ++callbacks;
    });

    CFHolder created (deviceMessage ({ { "Hook", "uid-hook", 2, 44100.0 } }));
    // The same message drives create, rename, off, on, hide, show and delete of "uid-hook" in
    // order, each valid after the step before it.
    for (UInt32 selector : { 'newd', 'rnam', 'doff', 'don ', 'hddn', 'vsbl', 'deld' })
        EXPECT_EQ (d->send (selector, created.get()), 0) << fourCC (selector);
    CFHolder wider (deviceMessage ({ { "PRAVEL Stream Mix 1", "OrbrookDriverA_UID2", 4, 44100.0 } }));
    // A channel change on the default device, performed at 477, adds the notifications sent after
    // a configuration change.
    EXPECT_EQ (d->send ('uncl', wider.get()), 0);
    EXPECT_EQ (d->performConfigurationChanges(), (std::vector<OSStatus> { 0 }));

    // The eight sends and the perform must produce at least 10 notifications, and no read-back may
    // have been stuck.
    EXPECT_GE (callbacks.load(), 10);
    EXPECT_EQ (stuck.load(), 0);
    // Clears the callback, because it captures `callbacks` and `stuck` by reference, and both end
    // with this test.
    d->host().onPropertiesChanged (nullptr);
}

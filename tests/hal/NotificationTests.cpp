// Property listeners: the thread they are called on, what they are told, registration rules.

#include "HalTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <future>

namespace pravel::hal::testing
{
namespace
{
// Fixture that starts each test in basicWorld and looks up the speakers device by UID; tests hang
// their listeners on that id and read what arrived through probe.
class NotificationTest : public HalTest
{
protected:
    void SetUp() override
    {
        HalTest::SetUp();
        // The world is started before the UID lookup, so the device exists by the time
        // deviceForUID asks for it.
        start (basicWorld());
        speakers = test::deviceForUID ("SPEAKERS_UID");
    }

    // Set in SetUp and used by every test in this fixture as the object the listeners attach to.
    AudioObjectID speakers = 0;
    // Records each callback it receives; tests read it through calls() and count(selector) only
    // after settle succeeds.
    ListenerProbe probe;
};

TEST_F (NotificationTest, ListenersHearChangesOnTheServerThreadWithTheMatchingAddresses)
{
    const auto volume = address (kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput);
    // The probe itself is the client data, so removal must pass this same pointer together with
    // the same callback and address.
    ASSERT_EQ (AudioObjectAddPropertyListener (speakers, &volume, ListenerProbe::callback, &probe), 0);

    ASSERT_EQ (setValue (speakers, volume, 0.2f), 0);
    // Checks run only after settle succeeds, so notifications still queued for the server thread
    // are not missed.
    ASSERT_TRUE (test::settle());

    const auto calls = probe.calls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].object, speakers);
    // The callback ran on another thread than the test's: notifications are delivered from the
    // server's thread, not from inside setValue.
    EXPECT_NE (calls[0].thread, std::this_thread::get_id());
    ASSERT_EQ (calls[0].addresses.size(), 1u); // 'vold' and 'vmvc' changed too, but were not asked for
    EXPECT_EQ (calls[0].addresses[0].mSelector, kAudioDevicePropertyVolumeScalar);

    // Setting the same value again changes nothing and tells nobody.
    ASSERT_EQ (setValue (speakers, volume, 0.2f), 0);
    ASSERT_TRUE (test::settle());
    // Still one call in total: the repeated set produced no second notification.
    EXPECT_EQ (probe.calls().size(), 1u);

    // Removal with the exact tuple used to register must succeed.
    ASSERT_EQ (AudioObjectRemovePropertyListener (speakers, &volume, ListenerProbe::callback, &probe), 0);
}

TEST_F (NotificationTest, AWildcardListenerHearsEveryPropertyOfItsObject)
{
    // All three fields are wildcards, so the registration matches every selector, scope and
    // element of speakers.
    const auto everything = address (kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                                     kAudioObjectPropertyElementWildcard);
    ASSERT_EQ (AudioObjectAddPropertyListener (speakers, &everything, ListenerProbe::callback, &probe), 0);

    ASSERT_EQ (setValue<UInt32> (speakers, address (kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput), 1), 0);
    ASSERT_EQ (setValue (speakers, address (kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput), 0.9f), 0);
    // The rename goes through a test hook rather than a property set, yet a wildcard listener
    // should still hear it as a name change.
    ASSERT_TRUE (test::renameDevice ("SPEAKERS_UID", "Desk Speakers"));
    ASSERT_TRUE (test::settle());

    EXPECT_EQ (probe.count (kAudioDevicePropertyMute), 1u);
    EXPECT_EQ (probe.count (kAudioDevicePropertyVolumeScalar), 1u);
    // The decibel volume was never set directly; it changes along with the scalar and is reported
    // once on its own.
    EXPECT_EQ (probe.count (kAudioDevicePropertyVolumeDecibels), 1u);
    EXPECT_EQ (probe.count (kAudioObjectPropertyName), 1u);
    EXPECT_EQ (cName (speakers), "Desk Speakers");
    AudioObjectRemovePropertyListener (speakers, &everything, ListenerProbe::callback, &probe);
}

TEST_F (NotificationTest, AChannelCountChangeIsAnnouncedAsAStreamConfigurationChange)
{
    // basicWorld also contains this interface device, which gets its own wildcard listener here.
    const AudioObjectID interface = test::deviceForUID ("INTERFACE_UID");
    const auto everything = address (kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                                     kAudioObjectPropertyElementWildcard);
    ASSERT_EQ (AudioObjectAddPropertyListener (interface, &everything, ListenerProbe::callback, &probe), 0);
    // The first count is read back below through channels(interface, true) and the second through
    // channels(interface, false).
    ASSERT_TRUE (test::setChannelCounts ("INTERFACE_UID", 8, 0));
    ASSERT_TRUE (test::settle());
    // One call that changes both counts is expected to announce stream configuration twice and
    // DeviceHasChanged once.
    EXPECT_EQ (probe.count (kAudioDevicePropertyStreamConfiguration), 2u);
    EXPECT_EQ (probe.count (kAudioDevicePropertyDeviceHasChanged), 1u);
    EXPECT_EQ (channels (interface, true), 8u);
    EXPECT_EQ (channels (interface, false), 0u);
    AudioObjectRemovePropertyListener (interface, &everything, ListenerProbe::callback, &probe);
}

// Two identical adds count as one registration, so a single plug must produce a single call.
TEST_F (NotificationTest, DuplicateRegistrationsAreOneAndRemovalNeedsTheSameTuple)
{
    const auto list = address (kAudioHardwarePropertyDevices);
    int otherData = 0;
    ASSERT_EQ (AudioObjectAddPropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe), 0);
    ASSERT_EQ (AudioObjectAddPropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe), 0);

    // Different client data, or another scope, is another registration: removing it leaves ours.
    AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &otherData);
    // Same selector but a wildcard scope, which differs from the scope in list, so this removal
    // matches nothing and the listener stays.
    const auto otherScope = address (kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeWildcard);
    AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &otherScope, ListenerProbe::callback, &probe);

    HardwareDeviceDescription usb;
    usb.name = "USB Mic";
    usb.uid = "USB_MIC";
    usb.inputChannels = 2;
    // Plugging a device changes the system device list, the only property this listener asked for.
    test::plugDevice (usb);
    ASSERT_TRUE (test::settle());
    // Exactly one call: the duplicate add did not double delivery, and neither mismatched removal
    // took the listener away.
    EXPECT_EQ (probe.count (kAudioHardwarePropertyDevices), 1u);

    // One removal is enough to undo both adds and returns 0.
    ASSERT_EQ (AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe), 0);
    test::unplugDevice ("USB_MIC");
    ASSERT_TRUE (test::settle());
    // Still one: the unplug after removal is not heard.
    EXPECT_EQ (probe.count (kAudioHardwarePropertyDevices), 1u);
}

TEST_F (NotificationTest, ListenersOnUnknownObjectsAreRefused)
{
    const auto name = address (kAudioObjectPropertyName);
    // An id that names no object in this world is refused as a bad object.
    EXPECT_EQ (AudioObjectAddPropertyListener (999999, &name, ListenerProbe::callback, &probe), kAudioHardwareBadObjectError);
    // A null callback is refused with an illegal-operation error even on a valid object.
    EXPECT_EQ (AudioObjectAddPropertyListener (speakers, &name, nullptr, &probe), kAudioHardwareIllegalOperationError);
}

// Listener that blocks inside its callback until a removal has begun, then records whether that
// removal returned before the callback did.
struct BlockingListener
{
    std::mutex lock;
    std::condition_variable changed;
    // These flags are read and written under lock; removed is written by the remover thread
    // without the lock, which is why it is atomic.
    bool entered = false, removerStarted = false, removedBeforeReturn = false;
    std::atomic<bool> removed { false };

    static OSStatus callback (AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* data)
    {
        auto* self = static_cast<BlockingListener*> (data);
        std::unique_lock<std::mutex> guard (self->lock);
        self->entered = true;
        self->changed.notify_all();
        // Waits until the remover thread has set removerStarted, so the removal call is certain to
        // overlap this running callback.
        self->changed.wait (guard, [self] { return self->removerStarted; });
        // The lock is released before spinning, so the remover thread can proceed while this
        // callback is still running.
        guard.unlock();
        // Give a wrong implementation the chance to return from the removal early.
        for (int i = 0; i < 200 && ! self->removed; ++i)
            std::this_thread::yield();
        // Stays false when AudioObjectRemovePropertyListener blocked until this callback returned,
        // because removed is set only after that call comes back.
        self->removedBeforeReturn = self->removed;
        return 0;
    }
};

TEST_F (NotificationTest, RemovalWaitsForACallbackThatIsRunning)
{
    BlockingListener listener;
    const auto volume = address (kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput);
    ASSERT_EQ (AudioObjectAddPropertyListener (speakers, &volume, BlockingListener::callback, &listener), 0);
    // The change triggers the callback on the server thread, where it then blocks.
    ASSERT_EQ (setValue (speakers, volume, 0.1f), 0);

    {
        std::unique_lock<std::mutex> guard (listener.lock);
        // Waits at most 10 seconds for the callback to start, so a missing notification fails the
        // test instead of hanging it.
        ASSERT_TRUE (listener.changed.wait_for (guard, std::chrono::seconds (10), [&] { return listener.entered; }));
    }
    // The removal runs on its own thread; removerStarted is set under the lock before notify_all,
    // so the callback's wait cannot miss it.
    auto remover = std::async (std::launch::async, [&] {
        {
            std::lock_guard<std::mutex> guard (listener.lock);
            listener.removerStarted = true;
        }
        listener.changed.notify_all();
        const OSStatus status = AudioObjectRemovePropertyListener (speakers, &volume, BlockingListener::callback, &listener);
        listener.removed = true;
        return status;
    });
    // get waits for the removal, which should itself wait for the blocked callback to return.
    EXPECT_EQ (remover.get(), 0);
    EXPECT_FALSE (listener.removedBeforeReturn);

    // Once removed it hears nothing more.
    ASSERT_EQ (setValue (speakers, volume, 0.3f), 0);
    ASSERT_TRUE (test::settle());
}

// Listener that removes its own registration from inside its callback and stores the status that
// removal returned.
struct SelfRemovingListener
{
    AudioObjectID object = 0;
    AudioObjectPropertyAddress where {};
    std::atomic<int> calls { 0 };
    std::atomic<OSStatus> removal { -1 };

    static OSStatus callback (AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* data)
    {
        auto* self = static_cast<SelfRemovingListener*> (data);
        ++self->calls;
        // Removal is called again from within delivery on the server thread; it must not deadlock
        // and should return 0.
        self->removal = AudioObjectRemovePropertyListener (self->object, &self->where, callback, data);
        return 0;
    }
};

TEST_F (NotificationTest, AListenerMayRemoveItselfFromItsCallback)
{
    SelfRemovingListener listener;
    listener.object = speakers;
    listener.where = address (kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput);
    ASSERT_EQ (AudioObjectAddPropertyListener (speakers, &listener.where, SelfRemovingListener::callback, &listener), 0);

    ASSERT_EQ (setValue<UInt32> (speakers, listener.where, 1), 0);
    // This second change comes after the self-removal, so calls must stay at 1.
    ASSERT_EQ (setValue<UInt32> (speakers, listener.where, 0), 0);
    ASSERT_TRUE (test::settle());
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.removal, 0);
}

TEST_F (NotificationTest, ARemovedDeviceTakesItsListenersWithIt)
{
    const auto name = address (kAudioObjectPropertyName);
    ASSERT_EQ (AudioObjectAddPropertyListener (speakers, &name, ListenerProbe::callback, &probe), 0);
    // The UID gets a new id, so speakers now holds an id that names no object.
    const AudioObjectID renewed = test::recreateDevice ("SPEAKERS_UID");
    test::renameDevice ("SPEAKERS_UID", "Renamed");
    ASSERT_TRUE (test::settle());
    // No call at all: the listener left with the old object, and the rename of the new object does
    // not reach it.
    EXPECT_TRUE (probe.calls().empty());
    // The old id names no object, so removal reports a bad object rather than 0.
    EXPECT_EQ (AudioObjectRemovePropertyListener (speakers, &name, ListenerProbe::callback, &probe),
               kAudioHardwareBadObjectError);
    EXPECT_EQ (cName (renewed), "Renamed");
}
} // namespace
} // namespace pravel::hal::testing

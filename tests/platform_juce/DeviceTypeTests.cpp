/*
 * Checks the CoreAudio device type and device manager against a simulated HAL. Each test starts
 * the fixture's four-device world, scans, and compares what the type and its devices report with
 * that description. Some tests read or write HAL properties directly, to show both sides agree.
 * Changes made through the HAL after a scan, such as new defaults, plugged devices, renames or
 * channel changes, must show in later calls. Some of them appear only once the message loop has
 * run.
 */
#include "juce/AudioWorkgroup.h"
#include "juce/CoreAudioDeviceManager.h"
#include "juce/CoreAudioDeviceType.h"

#include "DeviceTypeSupport.h"

#include <CoreAudio/AudioHardware.h>
#include <CoreFoundation/CoreFoundation.h>

using namespace pravel::platform;
using namespace pravel::platform::testing;
namespace hal = pravel::hal;

namespace
{
// Reads a device's name straight from the HAL so it can be set against the type's numbered names;
// a failed read or a null name gives an empty string.
std::string halName (AudioObjectID id)
{
    const AudioObjectPropertyAddress a { kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    CFStringRef name = nullptr;
    UInt32 size = sizeof (name);
    if (AudioObjectGetPropertyData (id, &a, 0, nullptr, &size, &name) != 0 || name == nullptr)
        return {};
    char buffer[256] = {};
    CFStringGetCString (name, buffer, sizeof buffer, kCFStringEncodingUTF8);
    // The name comes back from the property call as a new reference, so it is released once copied
    // into the buffer.
    CFRelease (name);
    return buffer;
}

// Changes a system default by writing to the system object and returns the HAL's status, so tests
// can assert 0 for success.
OSStatus setDefault (AudioObjectPropertySelector which, AudioObjectID device)
{
    const AudioObjectPropertyAddress a { which, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    return AudioObjectSetPropertyData (kAudioObjectSystemObject, &a, 0, nullptr, sizeof (device), &device);
}

// Builds expected lists in the given order, since StringArray equality compares element by
// element.
juce::StringArray strings (std::initializer_list<const char*> list)
{
    juce::StringArray result;
    for (auto* s : list)
        result.add (s);
    return result;
}

class DeviceTypeTest : public SimulatedAudioTest
{
protected:
    // The system's order: two devices share a name, one has inputs only, one outputs only.
    hal::WorldDescription world()
    {
        hal::WorldDescription w;
        // Each device is (name, UID, input channels, output channels). Their order here is the
        // system order, which decides which "Interface" becomes "(1)" and which "(2)". MIC appears
        // only in the input list and SPK only in the output list.
        w.devices.push_back (device ("Microphone", "MIC", 1, 0));
        w.devices.push_back (device ("Interface", "IF_A", 4, 4));
        w.devices.push_back (device ("Speakers", "SPK", 0, 2));
        w.devices.push_back (device ("Interface", "IF_B", 2, 2));
        // Only IF_B gets its own rate list; the rates test reads it back through "Interface (2)".
        w.devices.back().sampleRates = { 44100.0, 48000.0, 96000.0 };
        w.defaultInputUID = "MIC";
        w.defaultOutputUID = "SPK";
        return w;
    }
};
} // namespace

TEST_F (DeviceTypeTest, NamesFollowTheSystemOrderWithDuplicatesNumberedFromOne)
{
    start (world());
    auto type = createCoreAudioDeviceType();
    EXPECT_EQ (type->getTypeName(), "CoreAudio");
    type->scanForDevices();

    // Duplicates are numbered over the whole system order, not per direction. IF_A is "Interface
    // (1)" in both lists, even though the input list starts with the microphone.
    EXPECT_EQ (type->getDeviceNames (true), strings ({ "Microphone", "Interface (1)", "Interface (2)" }));
    EXPECT_EQ (type->getDeviceNames (false), strings ({ "Interface (1)", "Speakers", "Interface (2)" }));
    EXPECT_TRUE (type->hasSeparateInputsAndOutputs());

    // The unnumbered names are the HAL's own.
    EXPECT_EQ (halName (hal::test::deviceForUID ("MIC")), "Microphone");
    EXPECT_EQ (halName (hal::test::deviceForUID ("IF_B")), "Interface");
}

TEST_F (DeviceTypeTest, DefaultIndicesFollowTheSystemDefaults)
{
    start (world());
    auto type = createCoreAudioDeviceType();
    type->scanForDevices();
    // Indices are positions within each direction's list: MIC is input 0, and SPK is output 1,
    // after "Interface (1)".
    EXPECT_EQ (type->getDefaultDeviceIndex (true), 0);
    EXPECT_EQ (type->getDefaultDeviceIndex (false), 1);

    // Defaults changed after the scan are seen without a rescan: IF_B becomes output index 2 and
    // IF_A input index 1.
    ASSERT_EQ (setDefault (kAudioHardwarePropertyDefaultOutputDevice, hal::test::deviceForUID ("IF_B")), 0);
    ASSERT_EQ (setDefault (kAudioHardwarePropertyDefaultInputDevice, hal::test::deviceForUID ("IF_A")), 0);
    EXPECT_EQ (type->getDefaultDeviceIndex (false), 2);
    EXPECT_EQ (type->getDefaultDeviceIndex (true), 1);
}

TEST_F (DeviceTypeTest, DeviceListChangesReachTheTypeAndTheDeviceManager)
{
    start (world());
    CoreAudioDeviceManager manager;
    manager.initialise (0, 2, nullptr, false);
    auto* type = manager.getCurrentDeviceTypeObject();
    ASSERT_NE (type, nullptr);

    // Counts the manager's change broadcasts, so the test can wait until a plug has reached the
    // manager and not just the type.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    manager.addChangeListener (&counter);

    hal::test::plugDevice (device ("USB Headset", "HEADSET", 1, 2));
    // The type's list updates only as the message loop runs, so the test pumps it until the new
    // name appears instead of checking at once.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return type->getDeviceNames (false).contains ("USB Headset"); }));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return counter.count > 0; }));
    // The headset has one input and two outputs, so once the output list has it, the input list
    // must have it too.
    EXPECT_TRUE (type->getDeviceNames (true).contains ("USB Headset"));

    // A rename and a change of channels do not change the list of ids, but they change the names.
    hal::test::renameDevice ("SPK", "Studio Speakers");
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return type->getDeviceNames (false).contains ("Studio Speakers"); }));
    // SPK had no inputs, so giving it two puts it in the input list for the first time, under its
    // new name.
    hal::test::setChannelCounts ("SPK", 2, 2);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return type->getDeviceNames (true).contains ("Studio Speakers"); }));

    hal::test::unplugDevice ("HEADSET");
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! type->getDeviceNames (false).contains ("USB Headset"); }));
    // The counter is a local declared after the manager, so it is unregistered before it is
    // destroyed.
    manager.removeChangeListener (&counter);
}

TEST_F (DeviceTypeTest, DevicesOfferTheirChannelNamesRatesAndBufferSizes)
{
    start (world());
    auto type = createCoreAudioDeviceType();
    type->scanForDevices();

    // createDevice takes (output name, input name); an empty input name gives an output-only
    // device.
    std::unique_ptr<juce::AudioIODevice> out (type->createDevice ("Interface (2)", {}));
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->getName(), "Interface (2)");
    EXPECT_EQ (out->getTypeName(), "CoreAudio");
    EXPECT_EQ (out->getOutputChannelNames(), strings ({ "Output 1", "Output 2" }));
    EXPECT_TRUE (out->getInputChannelNames().isEmpty());
    // These are exactly the rates given to IF_B in the world.
    EXPECT_EQ (out->getAvailableSampleRates(), juce::Array<double> ({ 44100.0, 48000.0, 96000.0 }));
    const auto sizes = out->getAvailableBufferSizes();
    ASSERT_FALSE (sizes.isEmpty());
    EXPECT_EQ (sizes.getFirst(), 16);
    EXPECT_TRUE (sizes.contains (32) && sizes.contains (512) && sizes.contains (2048));
    EXPECT_EQ (out->getDefaultBufferSize(), 512);
    // The index is the device's position in the output list, where "Interface (2)" is third.
    EXPECT_EQ (type->getIndexOfDevice (out.get(), false), 2);

    std::unique_ptr<juce::AudioIODevice> in (type->createDevice ({}, "Interface (1)"));
    ASSERT_NE (in, nullptr);
    EXPECT_EQ (in->getInputChannelNames(), strings ({ "Input 1", "Input 2", "Input 3", "Input 4" }));
    EXPECT_TRUE (in->getOutputChannelNames().isEmpty());

    // Names that match no scanned device give no object at all, rather than a device that later
    // fails to open.
    EXPECT_EQ (type->createDevice ("No Such Device", "Nor This"), nullptr);
}

TEST_F (DeviceTypeTest, OpeningSetsTheDeviceRateAndBufferSizeAndKeepsOnlyChannelsItHas)
{
    start (world());
    auto type = createCoreAudioDeviceType();
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("Interface (2)", "Interface (2)"));
    ASSERT_NE (device, nullptr);

    juce::BigInteger ins, outs;
    ins.setRange (0, 8, true); // more than the device has
    outs.setBit (1);
    EXPECT_EQ (device->open (ins, outs, 96000.0, 256), "");
    EXPECT_TRUE (device->isOpen());
    EXPECT_EQ (device->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    // Requested inputs beyond the device's two are dropped, so only bits 0 and 1 stay set; output
    // bit 1 is kept as asked.
    EXPECT_EQ (device->getActiveInputChannels().toInteger(), 0b11);
    EXPECT_EQ (device->getActiveOutputChannels().toInteger(), 0b10);

    // Reads the rate and buffer size back from the HAL, to show that open changed the device
    // itself and not only the object's view of it.
    const auto id = hal::test::deviceForUID ("IF_B");
    Float64 rate = 0;
    UInt32 frames = 0, size = sizeof (rate);
    AudioObjectPropertyAddress a { kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    ASSERT_EQ (AudioObjectGetPropertyData (id, &a, 0, nullptr, &size, &rate), 0);
    // The same address is reused with a new selector; size is reset because the get call
    // overwrites it with the bytes it wrote.
    a.mSelector = kAudioDevicePropertyBufferFrameSize;
    size = sizeof (frames);
    ASSERT_EQ (AudioObjectGetPropertyData (id, &a, 0, nullptr, &size, &frames), 0);
    EXPECT_EQ (rate, 96000.0);
    EXPECT_EQ (frames, 256u);

    // 22050 is not among IF_B's rates, so reopening fails with this message and leaves the device
    // closed.
    EXPECT_EQ (device->open ({}, outs, 22050.0, 256), "Couldn't change sample rate");
    EXPECT_FALSE (device->isOpen());
    device->close();
}

TEST_F (DeviceTypeTest, EveryDeviceManagerOffersTheCoreAudioTypeOnly)
{
    start (world());
    // Two managers are made so that the single-type rule is shown for each, and both see the same
    // scanned output list.
    for (auto& manager : { createAudioDeviceManager(), createAudioDeviceManager() })
    {
        const auto& types = manager->getAvailableDeviceTypes();
        ASSERT_EQ (types.size(), 1);
        EXPECT_EQ (types[0]->getTypeName(), "CoreAudio");
        EXPECT_EQ (types[0]->getDeviceNames (false), strings ({ "Interface (1)", "Speakers", "Interface (2)" }));
    }
}

TEST_F (DeviceTypeTest, ADeviceHasTheWorkgroupOfItsIOThread)
{
    start (world());
    auto type = createCoreAudioDeviceType();
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("Speakers", {}));
    const auto workgroup = getWorkgroup (device.get());
    ASSERT_TRUE (workgroup.isValid());
    EXPECT_FALSE (getWorkgroup (nullptr).isValid());

    {
        // The token is joined inside a block, so it leaves the workgroup on destruction, after the
        // device object is already gone.
        WorkgroupToken token;
        workgroup.join (token);
        EXPECT_TRUE (token.isValid());
        device.reset(); // the device object goes; the IO thread's workgroup stays
    }
    // A second join after both the device and the first token are gone shows the workgroup
    // outlives its device and is still joinable.
    WorkgroupToken again;
    workgroup.join (again);
    EXPECT_TRUE (again.isValid()) << "the first token left the workgroup when it went";
}

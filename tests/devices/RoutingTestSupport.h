#pragma once

#include <gtest/gtest.h>

#include "devices/RoutingWaits.h"
#include "devices/VelmorAggregatedDevice.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "hal/TestHooks.h"
#include "juce/CoreAudioDeviceType.h"
#include "juce/MessageLoopRunLoop.h"
#include "mixer/GraphDocumentComponent.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

#include "SimulatedDevices.h"
#include "TestSupport.h"

#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace routingtest
{
namespace hal = pravel::hal;

using pravel::test::device;

// The audio-system calls this thread made (the device type's notices make their own meanwhile).
inline std::vector<hal::test::CallRecord> callsFromThisThread()
{
    std::vector<hal::test::CallRecord> calls;
    for (const auto& call : hal::test::recordedCalls())
        if (call.thread == std::this_thread::get_id())
            calls.push_back (call);
    return calls;
}

// A private aggregate of the given sub-devices, made as the application makes its own; its id, 0
// when the audio server refused it.
inline AudioObjectID makeAggregate (const char* uid, const char* name, std::initializer_list<const char*> members)
{
    auto description = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    auto uidString = CFStringCreateWithCString (nullptr, uid, kCFStringEncodingUTF8);
    auto nameString = CFStringCreateWithCString (nullptr, name, kCFStringEncodingUTF8);
    CFDictionarySetValue (description, CFSTR ("uid"), uidString);
    CFDictionarySetValue (description, CFSTR ("name"), nameString);
    AudioObjectID aggregate = 0;
    const auto created = AudioHardwareCreateAggregateDevice (description, &aggregate);
    CFRelease (description);
    CFRelease (uidString);
    CFRelease (nameString);
    if (created != 0)
        return 0;

    auto list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    for (auto* member : members)
    {
        auto memberUID = CFStringCreateWithCString (nullptr, member, kCFStringEncodingUTF8);
        CFArrayAppendValue (list, memberUID);
        CFRelease (memberUID);
    }
    const AudioObjectPropertyAddress grup { kAudioAggregateDevicePropertyFullSubDeviceList, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    const auto status = AudioObjectSetPropertyData (aggregate, &grup, 0, nullptr, sizeof (list), &list);
    CFRelease (list);
    hal::test::settle();
    return status == 0 ? aggregate : 0;
}

// Fills the document's application, input and monitor strip pools, as the document builds its strips.
inline void buildStripPools (GraphDocumentComponent& document, PluginGraph& graph)
{
    for (int i = 0; i < GraphDocumentComponent::numApplicationTracks; ++i)
        document.applicationTracks.add (new ApplicationTrack (i, document, graph));
    for (int i = 0; i < GraphDocumentComponent::numInputTracks; ++i)
        document.inputTracks.add (new InputTrack (i, document, graph));
    for (int i = 0; i < GraphDocumentComponent::numMonitorTracks; ++i)
        document.monitorTracks.add (new MonitorTrack ("Monitor" + juce::String (i), (eDevicesClients) (eDevicesClientsMonitorTrack0 + i), i, document, *document.deviceSettingsPanel, document.graphPlayer, graph));
}

// The UIDs of every device the audio system lists now.
inline juce::StringArray systemDeviceUIDs()
{
    const AudioObjectPropertyAddress list { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    UInt32 size = 0;
    juce::StringArray uids;
    if (AudioObjectGetPropertyDataSize (kAudioObjectSystemObject, &list, 0, nullptr, &size) != 0)
        return uids;
    std::vector<AudioObjectID> ids (size / sizeof (AudioObjectID));
    if (ids.empty() || AudioObjectGetPropertyData (kAudioObjectSystemObject, &list, 0, nullptr, &size, ids.data()) != 0)
        return uids;
    for (const auto id : ids)
    {
        const AudioObjectPropertyAddress uidAddress { kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal,
                                                      kAudioObjectPropertyElementMain };
        CFStringRef uid = nullptr;
        UInt32 uidSize = sizeof (uid);
        if (AudioObjectGetPropertyData (id, &uidAddress, 0, nullptr, &uidSize, &uid) != 0 || uid == nullptr)
            continue;
        char buffer[512] = {};
        CFStringGetCString (uid, buffer, sizeof (buffer), kCFStringEncodingUTF8);
        CFRelease (uid);
        uids.add (buffer);
    }
    return uids;
}

// Hardware, the capture device "PRAVEL" and, when asked, the driver with its stream-mix device.
inline hal::WorldDescription routingWorld (bool withDriver = true)
{
    hal::WorldDescription w;
    w.devices.push_back (device ("Microphone", "MIC", 2, 0));
    w.devices.push_back (device ("Speakers", "SPK", 0, 2));
    w.devices.push_back (device ("Interface", "IF", 4, 4));
    w.captureDevice = hal::CaptureDeviceDescription();
    if (withDriver)
        w.driverBundles.push_back (PRAVEL_DRIVER_BUNDLE);
    w.defaultOutputUID = "SPK";
    w.defaultInputUID = "MIC";
    return w;
}

// The routing world with a 600 Hz tone at 0.5 on the interface's fourth input.
inline hal::WorldDescription routingWorldWithInterfaceTone()
{
    auto w = routingWorld();
    w.devices[2].inputSignals = { hal::TestSignal::silent(), hal::TestSignal::silent(), hal::TestSignal::silent(),
                                  hal::TestSignal::sine (600.0, 0.5f) };
    return w;
}

// One reading of the driver's device list, after the server has settled.
struct DriverListing
{
    explicit DriverListing (GraphDocumentComponent& document)
    {
        hal::test::settle();
        document.getDriverNamesAndUIDsAndNumChannelsAndIsAlive (names, uids, numChannels, isAlive, isHidden, created);
    }

    juce::StringArray names, uids;
    juce::Array<int> numChannels;
    juce::Array<bool> isAlive, isHidden;
    juce::Array<juce::Time> created;
};

// Opens the menu under an anchor inside a window of its own, writes a picture of the window to the
// test artifacts and closes the menu; the bounds of the menu's windows, for checks.
inline std::vector<juce::Rectangle<int>> saveMenuPicture (juce::PopupMenu& menu, juce::Rectangle<int> anchorBounds,
                                                          juce::Rectangle<int> windowBounds, const char* fileName)
{
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    juce::Component window, anchor;
    window.setBounds (windowBounds);
    anchor.setBounds (anchorBounds);
    window.addAndMakeVisible (anchor);
    window.setOpaque (true);
    window.addToDesktop (0);
    window.setVisible (true);

    // A menu closes itself while another process on the shared test display holds the focus, also
    // just after it showed: shown again then, until it stays.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (window.getNumChildComponents() < 2)
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&anchor).withParentComponent (&window));
        pravel::test::runMessageLoopUntil ([&] { return window.getNumChildComponents() > 1; }, 2000);
        pravel::test::runMessageLoopFor (50);
        if (window.getNumChildComponents() > 1)
            break;
    }
    std::vector<juce::Rectangle<int>> shown;
    for (auto* child : window.getChildren())
        if (child != &anchor)
            shown.push_back (child->getBounds());

    juce::PNGImageFormat png;
    juce::FileOutputStream stream (folder.getChildFile (fileName));
    stream.setPosition (0);
    stream.truncate();
    png.writeImageToStream (window.createComponentSnapshot (window.getLocalBounds()), stream);
    juce::PopupMenu::dismissAllActiveMenus();
    pravel::test::runMessageLoopFor (50);
    window.removeFromDesktop();
    return shown;
}

// A fresh simulated server per test with the run-loop waits shortened, and a mixer document whose
// routing service is under test.
class RoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hal::test::setDataFolder (folder.get().getFullPathName().toStdString());
        previousScale = RoutingWaits::getScale();
        RoutingWaits::setScale (0.0);
        hal::test::clearRecordedCalls();
    }

    void TearDown() override
    {
        document.reset();
        hal::test::clearFaults();
        hal::test::recordCalls (false);
        hal::test::clearRecordedCalls();
        hal::test::settle();
        pravel::test::runMessageLoopFor (0);
        hal::test::stopServer();
        hal::test::setDataFolder ({});
        RoutingWaits::setScale (previousScale);
    }

    void start (const hal::WorldDescription& world)
    {
        hal::test::startWorld (world);
        hal::test::settle();
        document = std::make_unique<GraphDocumentComponent>();
    }

    VelmorAudioDeviceSettingsPanel& routing() { return *document->deviceSettingsPanel; }

    // Stops the document's audio before the processors a test gave its player go, and the stepped clock.
    void closeDocumentAudio()
    {
        if (document != nullptr)
        {
            document->deviceManager->closeAudioDevice();
            document->graphPlayer.setProcessor (nullptr);
        }
        hal::test::setSteppedIO (false);
    }

    // Construction scanned both sides and assigned the fixed endpoints; these tests start from the
    // devices alone.
    void registerDevices() { routing().assignNewSession(); }

    pravel::platform::ScopedMessageLoopRunLoopHook runLoopHook;
    pravel::test::TemporaryFolder folder;
    double previousScale = 1.0;
    std::unique_ptr<GraphDocumentComponent> document;
};
} // namespace routingtest

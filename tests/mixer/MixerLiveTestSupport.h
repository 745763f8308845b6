/*
 * Launches a whole mixer document on the simulated server and gives tests ways to drive and
 * observe it. DeviceReader hooks an IO proc onto one device and collects its input frames under a
 * mutex until take() hands them over. routeClient writes one client's channel pair into the
 * capture device's 'rout' property. MixerLive's buildAndLaunch starts the world, gives every strip
 * its chain, waits for the chains and only then turns on stepped IO and launches. The other
 * helpers reach the document through doc(), so buildAndLaunch must run first.
 */
#pragma once

// A whole mixer document on the simulated audio server with the real driver bundle, launched: strips,
// graph, routing and audio running on the stepped IO clock.
#include "MixerChains.h"
#include "MixerDocumentTest.h"

#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "tracks/SamplerTrack.h"
#include "shell/HostStartup.h"
#include "system/HomeFolder.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

#include <mutex>

namespace mixertest
{
namespace hal = pravel::hal;
using Graph = juce::AudioProcessorGraph;

// Records both channels of a device's input on its IO thread.
struct DeviceReader
{
    // Runs on the device's IO thread and reads only the first buffer, taking its samples as
    // interleaved floats.
    static OSStatus proc (AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                          AudioBufferList*, const AudioTimeStamp*, void* context)
    {
        auto& self = *static_cast<DeviceReader*> (context);
        const std::lock_guard<std::mutex> guard (self.lock);
        // The lock is taken before the empty-input check, so a take() never sees a half-appended
        // frame.
        if (in == nullptr || in->mNumberBuffers == 0)
            return 0;
        const auto& buffer = in->mBuffers[0];
        const auto* samples = static_cast<const float*> (buffer.mData);
        const auto channels = buffer.mNumberChannels;
        // The frame count comes from the byte size: 2048 bytes over 2 channels of 4 bytes gives
        // 256 frames. A mono buffer fills right with zeros.
        for (UInt32 f = 0; f < buffer.mDataByteSize / (channels * sizeof (float)); ++f)
        {
            self.left.push_back (samples[f * channels]);
            self.right.push_back (channels > 1 ? samples[f * channels + 1] : 0.0f);
        }
        return 0;
    }

    bool start (AudioObjectID id)
    {
        device = id;
        // The start is tried only if the proc was created; if the start fails, procId is still set
        // and stop() removes it.
        return AudioDeviceCreateIOProcID (device, proc, this, &procId) == 0 && AudioDeviceStart (device, procId) == 0;
    }

    void stop()
    {
        // Without a registered proc this does nothing, so calling stop() and then the destructor
        // is harmless.
        if (procId == nullptr)
            return;
        AudioDeviceStop (device, procId);
        AudioDeviceDestroyIOProcID (device, procId);
        procId = nullptr;
    }

    // Takes what was read so far.
    std::pair<std::vector<float>, std::vector<float>> take()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The moved-from vectors are cleared so the IO thread's next appends start a fresh run.
        auto result = std::make_pair (std::move (left), std::move (right));
        left.clear();
        right.clear();
        return result;
    }

    ~DeviceReader() { stop(); }

    AudioObjectID device = 0;
    AudioDeviceIOProcID procId = nullptr;
    std::mutex lock;
    std::vector<float> left, right;
};

using mixerchains::withPlayer;

// Sends one client to a pair of the capture device's channels, as the routing's 'rout' does.
inline bool routeClient (AudioObjectID captureDevice, UInt32 clientID, int first, int second)
{
    // One dictionary of SInt32 numbers under "cid", "rt1" and "rt2", wrapped in a one-entry array.
    auto entry = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const SInt32 values[] = { (SInt32) clientID, first, second };
    const char* keys[] = { "cid", "rt1", "rt2" };
    for (int i = 0; i < 3; ++i)
    {
        auto key = CFStringCreateWithCString (nullptr, keys[i], kCFStringEncodingUTF8);
        auto number = CFNumberCreate (nullptr, kCFNumberSInt32Type, &values[i]);
        // The dictionary retains its key and value, so both are released straight after.
        CFDictionarySetValue (entry, key, number);
        CFRelease (key);
        CFRelease (number);
    }
    auto list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue (list, entry);
    const AudioObjectPropertyAddress address { 'rout', kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    // The size passed is that of the array reference, which is what the property data holds.
    const auto status = AudioObjectSetPropertyData (captureDevice, &address, 0, nullptr, sizeof (list), &list);
    CFRelease (list);
    CFRelease (entry);
    return status == 0;
}

class MixerLive : public MixerDocumentTest
{
protected:
    // The graph player is detached and the device closed before the base teardown resets the
    // document, so no audio callback reaches a destroyed document.
    void TearDown() override
    {
        if (document != nullptr)
        {
            document->deviceManager->removeAudioCallback (&document->graphPlayer);
            document->deviceManager->closeAudioDevice();
        }
        hal::test::setSteppedIO (false);
        MixerDocumentTest::TearDown();
    }

    // The world with one application ("Player", client 77, a 440 Hz tone at 0.3).
    static hal::WorldDescription worldWithPlayer() { return withPlayer (routingtest::routingWorld()); }

    // Builds the document, waits for every strip's processors and launches it.
    void buildAndLaunch (const hal::WorldDescription& world = worldWithPlayer())
    {
        // The world is started and settled before the document exists, so its constructor finds
        // the devices.
        hal::test::startWorld (world);
        hal::test::settle();
        document = std::make_unique<GraphDocumentComponent> (formats, knownPlugins);
        givePanels();
        // On a timeout the assertion returns from this method, and the launch never happens.
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return allChainsReady(); }));
        // Stepped IO goes on only once every chain is ready, just before the launch sets up the
        // device.
        hal::test::setSteppedIO (true);
        document->updateAudioDeviceSetupOnApplicationLaunch();
        pravel::test::runMessageLoopFor (5);
    }

    void givePanels() { mixerchains::givePanels (*document); }
    bool allChainsReady() const { return mixerchains::allChainsReady (*document); }
    juce::Array<Track*> allStrips() const { return mixerchains::allStrips (*document); }

    GraphDocumentComponent& doc() { return *document; }
    Graph& sessionGraph() { return doc().graph->graph; }

    // The graph's audio connections, in the graph's order.
    std::vector<Graph::Connection> audioConnections()
    {
        std::vector<Graph::Connection> result;
        // MIDI connections are skipped by their source channel index.
        for (const auto& c : sessionGraph().getConnections())
            if (c.source.channelIndex != Graph::midiChannelIndex)
                result.push_back (c);
        return result;
    }

    std::vector<int> channelsOf (int endpoint, bool isInput)
    {
        std::vector<int> channels, ordinals;
        ChannelsAssignment a, b;
        // The two channel assignments are filled in and discarded; only the absolute channels are
        // returned.
        routing().getClientAbsoluteChannels ((eDevicesClients) endpoint, channels, ordinals, a, b, isInput);
        return channels;
    }

    // The device change notice the document waits for after a re-wire.
    void deliverDeviceNotice()
    {
        // The device manager is passed as the source, as if it had broadcast a change itself.
        doc().changeListenerCallback (doc().deviceManager.get());
        pravel::test::runMessageLoopFor (5);
    }

    // Puts the application on a strip the way the strip's drop-down does.
    void chooseApplication (int stripIndex, const juce::String& name)
    {
        auto& strip = *doc().applicationTracks[stripIndex];
        const auto boxName = "clientDropDown" + juce::String (strip.trackIndex);
        // The box is found by its name, "clientDropDown" plus the strip's index, and set without
        // notification. The update call then applies the choice, and settle lets the server catch
        // up.
        for (auto* child : strip.getChildren())
            if (child->getName() == boxName)
                if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                    box->setText (name, juce::dontSendNotification);
        doc().updateSelectedApplication (stripIndex);
        hal::test::settle();
    }
};
} // namespace mixertest

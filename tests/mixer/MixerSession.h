#pragma once

// The launched mixer of a benchmark or a real-time test: 19 strips (8 application, 6 input, the
// soundboard, 4 monitors) on the simulated audio server with the real driver bundle, launched as the
// application launches it, its player then taken off the simulated device and driven block by block
// at 48 kHz / 256 frames. Needs PRAVEL_DRIVER_BUNDLE and a display.
#include "AllocationCounter.h"
#include "ComboBoxMenus.h"
#include "FakeAudioDevice.h"
#include "MixerChains.h"
#include "SimulatedDevices.h"
#include "devices/RoutingWaits.h"
#include "engine/GraphEditorPanel.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "hal/TestHooks.h"
#include "loudness/LUFSProcessor.h"
#include "mixer/GraphDocumentComponent.h"
#include "sampler/SamplerAudioProcessorEditor.h"
#include "tracks/SamplerTrack.h"
#include "shell/HostStartup.h"
#include "system/HomeFolder.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"
#include "voice/rnnoiseProcessor.h"

#include <X11/Xlib.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

namespace mixersession
{
namespace hal = pravel::hal;
using Graph = juce::AudioProcessorGraph;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// The framework installs its forgiving X error handler only in a standalone application; the status
// item asks for window-manager atoms a bare virtual display lacks.
inline int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

inline bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

inline void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    while (juce::Time::getMillisecondCounter() < end);
}

// The launched mixer, its player taken off the simulated device and driven block by block instead.
class MixerSession
{
public:
    MixerSession()
    {
        XSetErrorHandler (ignoreXError);
        home = juce::File::createTempFile ("mixer_bench");
        home.createDirectory();
        pravel::platform::setHomeFolderForTesting (home.getFullPathName().toStdString());
        hal::test::setDataFolder (home.getChildFile ("hal").getFullPathName().toStdString());
        RoutingWaits::setScale (0.0);
        app = std::make_unique<PluginHostApp>();
        app->createSettingsStore();
        formats.addFormat (new InternalPluginFormat());

        hal::WorldDescription world;
        world.devices.push_back (pravel::test::device ("Microphone", "MIC", 2, 0));
        world.devices.push_back (pravel::test::device ("Speakers", "SPK", 0, 2));
        world.devices.push_back (pravel::test::device ("Interface", "IF", 8, 8));
        world.captureDevice = hal::CaptureDeviceDescription();
        world.driverBundles.push_back (PRAVEL_DRIVER_BUNDLE);
        world.defaultOutputUID = "SPK";
        world.defaultInputUID = "MIC";
        hal::test::startWorld (mixerchains::withPlayer (world));
        hal::test::settle();

        document = std::make_unique<GraphDocumentComponent> (formats, knownPlugins);
        mixerchains::givePanels (*document);
        if (! runMessageLoopUntil ([this] { return mixerchains::allStrips (*document).size() == 19
                                                   && mixerchains::allChainsReady (*document); }))
            return;
        // Every input strip on a device, chosen from its menu: the microphone and the interface's four
        // pairs, the microphone again for the sixth (the application strips capture their pairs).
        const juce::StringArray devices[] = {
            { "Microphone", "Stereo", "Inputs 1 + 2" }, { "Interface", "Stereo", "Inputs 1 + 2" },
            { "Interface", "Stereo", "Inputs 3 + 4" },  { "Interface", "Stereo", "Inputs 5 + 6" },
            { "Interface", "Stereo", "Inputs 7 + 8" },  { "Microphone", "Stereo", "Inputs 1 + 2" },
        };
        for (int i = 0; i < document->inputTracks.size() && i < (int) std::size (devices); ++i)
        {
            auto& strip = *document->inputTracks[i];
            const auto id = pravel::test::idAt (strip.inputDropDown, devices[i]);
            if (id <= 0)
                return;
            strip.inputDropDown.setSelectedId (id, juce::dontSendNotification);
            strip.comboBoxChanged (&strip.inputDropDown);
        }
        hal::test::setSteppedIO (true);
        document->updateAudioDeviceSetupOnApplicationLaunch();
        runMessageLoopFor (20);

        auto* device = document->deviceManager->getCurrentAudioDevice();
        if (device == nullptr)
            return;
        numInputs = device->getActiveInputChannels().countNumberOfSetBits();
        numOutputs = device->getActiveOutputChannels().countNumberOfSetBits();

        // From here the bench is the device: the same player, the same graph, 48 kHz / 256.
        document->deviceManager->removeAudioCallback (&document->graphPlayer);
        fakeDevice = std::make_unique<pravel::test::FakeDevice> (numInputs, numOutputs, sampleRate, blockSize);
        document->graphPlayer.audioDeviceAboutToStart (fakeDevice.get());
        runMessageLoopFor (20);

        inputs.setSize (juce::jmax (1, numInputs), blockSize);
        outputs.setSize (juce::jmax (1, numOutputs), blockSize);
        juce::Random random (1);
        for (int ch = 0; ch < inputs.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                inputs.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        // Every source strip sends to all three mixes; the monitors meter and measure.
        for (auto* strip : sourceStrips())
        {
            strip->pluginPanel->setInternalPluginParameterContinuous (0, 0.7f, strip->pluginPanel->kestleSlot, false);
            strip->pluginPanel->setInternalPluginParameterContinuous (1, 0.5f, strip->pluginPanel->kestleSlot, false);
            strip->pluginPanel->setInternalPluginParameterContinuous (2, 0.6f, strip->pluginPanel->kestleSlot, false);
        }
        // The soundboard plays its first pad, looping, once its voices are in place.
        for (int i = 0; i < 4; ++i)
            step();
        if (auto* editor = document->samplerTrack != nullptr ? document->samplerTrack->samplerEditor.getComponent() : nullptr)
        {
            editor->getDataModel().loopMode[0].setValue (LoopMode::forward, nullptr);
            step();
            editor->getSlotView (0).play (false, false, 1);
        }
        // A monitor without an output device measures nothing (the cue mix here): all four measure.
        for (auto* lufs : loudnessProcessors())
        {
            lufs->lufsMeterIsOn = true;
            if (lufs->numChannels.load() < 2)
            {
                lufs->numChannels = 2;
                lufs->resetEBUR128();
            }
        }
        ready = true;
    }

    ~MixerSession()
    {
        if (document != nullptr)
        {
            document->graphPlayer.audioDeviceStopped();
            document->deviceManager->closeAudioDevice();
        }
        hal::test::setSteppedIO (false);
        document.reset();
        runMessageLoopFor (20);
        app.reset();
        hal::test::settle();
        hal::test::stopServer();
        hal::test::setDataFolder ({});
        pravel::platform::setHomeFolderForTesting ({});
        home.deleteRecursively();
    }

    // Two of the system's own processors in the free slots in front of every source strip's Kestle gain,
    // wired again the way every chain change is.
    bool addVoiceChains()
    {
        for (auto* strip : sourceStrips())
        {
            auto& panel = *strip->pluginPanel;
            const int first = panel.panelType == GraphEditorPanel::samplerPanel ? panel.samplerSlot + 1 : 1;
            for (const auto* name : { "Voice Lumace", "Voice Tressel" })
            {
                juce::PluginDescription description;
                description.name = name;
                description.pluginFormatName = "Internal";
                const int slot = first + (juce::String (name) == "Voice Lumace" ? 0 : 1);
                panel.createPlugin (description, (unsigned) slot);
                if (panel.getSlotNode (slot) == nullptr)
                    return false;
            }
        }
        rewire();
        return true;
    }

    // The noise suppressor of every source strip bypassed (or back), to show what it takes of the whole.
    void bypassNoiseSuppressors (bool bypassed)
    {
        for (auto* strip : sourceStrips())
        {
            auto& panel = *strip->pluginPanel;
            const int slot = panel.panelType == GraphEditorPanel::samplerPanel ? panel.samplerSlot + 1 : 1;
            panel.setPluginComponentBypassState ((unsigned) (slot - 1), bypassed);
        }
    }

    // The slot a source strip's voice processor of this kind sits in (Voice Lumace first, then Voice Tressel).
    static int voiceSlot (const GraphEditorPanel& panel, bool suppressor)
    {
        const int first = panel.panelType == GraphEditorPanel::samplerPanel ? panel.samplerSlot + 1 : 1;
        return suppressor ? first : first + 1;
    }

    // Each source strip's name and the frames its noise suppressor took the whole way so far.
    std::vector<std::pair<juce::String, long long>> suppressorFramesInFull() const
    {
        std::vector<std::pair<juce::String, long long>> frames;
        for (auto* strip : sourceStrips())
        {
            auto* node = strip->pluginPanel->getSlotNode (voiceSlot (*strip->pluginPanel, true));
            auto* internal = node != nullptr ? dynamic_cast<InternalPlugin*> (node->getProcessor()) : nullptr;
            auto* suppressor = internal != nullptr ? dynamic_cast<rnnoiseProcessor*> (internal->getInnerProcessor()) : nullptr;
            frames.emplace_back (strip->getName(), suppressor != nullptr ? suppressor->getFramesInFull() : -1);
        }
        return frames;
    }

    void rewire()
    {
        document->clearAllGraphConnectionsAndCaches();
        document->refreshAllPravelInputConnections();
        document->refreshAllPravelOutputConnections();
        document->changeListenerCallback (document->deviceManager.get());
        runMessageLoopFor (20);
    }

    void step()
    {
        document->graphPlayer.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), numInputs,
                                                                outputs.getArrayOfWritePointers(), numOutputs,
                                                                blockSize, {});
    }

    static constexpr int warmUpBlocks = 200;

    struct Timing
    {
        double wall = 0.0; // seconds per callback
        double cpu = 0.0;  // the calling thread's processor time per callback
        long allocations = 0;
    };

    // Per callback over `blocks` callbacks, after a warm-up. The processor time is the figure that
    // holds on a busy machine; the wall time is what a device would see with this machine's load.
    Timing measure (int blocks)
    {
        for (int i = 0; i < warmUpBlocks; ++i)
            step();
        Timing timing;
        const auto cpuStart = threadSeconds();
        const auto start = std::chrono::steady_clock::now();
        {
            pravel::test::ScopedAllocationCounter allocations;
            for (int i = 0; i < blocks; ++i)
                step();
            timing.allocations = allocations.count();
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        timing.wall = elapsed.count() / blocks;
        timing.cpu = (threadSeconds() - cpuStart) / blocks;
        return timing;
    }

    static double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    }

    bool graphRuns() const
    {
        auto* processor = document->graphPlayer.getCurrentProcessor();
        return processor != nullptr && ! processor->isSuspended();
    }

    int measuringLoudness()
    {
        int n = 0;
        for (auto* lufs : loudnessProcessors())
            n += lufs->lufsMeterIsOn.load() && lufs->ebur128State.load() != nullptr && lufs->isThreadRunning() ? 1 : 0;
        return n;
    }

    int nodes() const { return document->graph->graph.getNumNodes(); }

    float outputPeak() const
    {
        float peak = 0.0f;
        for (int ch = 0; ch < numOutputs; ++ch)
            peak = juce::jmax (peak, outputs.getMagnitude (ch, 0, blockSize));
        return peak;
    }

    GraphDocumentComponent& getDocument() { return *document; }
    const juce::File& getHome() const { return home; }

    bool ready = false;
    int numInputs = 0, numOutputs = 0;

private:
    juce::Array<Track*> sourceStrips() const
    {
        juce::Array<Track*> strips;
        for (auto* s : document->applicationTracks)
            strips.add (s);
        for (auto* s : document->inputTracks)
            strips.add (s);
        if (document->samplerTrack != nullptr)
            strips.add (document->samplerTrack.get());
        return strips;
    }

    std::vector<LufsApplication::LUFSProcessor*> loudnessProcessors() const
    {
        std::vector<LufsApplication::LUFSProcessor*> result;
        for (auto* strip : document->monitorTracks)
            if (auto* lufs = strip->getLufsInternalPlugProcessor())
                result.push_back (lufs);
        return result;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::File home;
    std::unique_ptr<PluginHostApp> app;
    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList knownPlugins;
    std::unique_ptr<GraphDocumentComponent> document;
    std::unique_ptr<pravel::test::FakeDevice> fakeDevice;
    juce::AudioBuffer<float> inputs, outputs;
};
} // namespace mixersession

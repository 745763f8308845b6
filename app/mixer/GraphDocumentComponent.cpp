/*
 * Builds and tears down the mixer document: the audio player and its graph, the device manager and
 * the device settings panel, the strips' containers, the status bars and the remote control hooks.
 * Two public constructors delegate to one taking pointers. A null format manager gives a document
 * without window parts, which builds the recorder panel instead of the graph, title bar, tray
 * icon, viewport and bars. The constructor readies the capture device, checks the driver, attaches
 * to the device manager and only then creates the settings panel, which the aggregate device
 * singleton is pointed at. The remote component is wired last, to perform and getValue. The
 * destructor stops audio and listeners first, frees the strips before the aggregates and the
 * device manager, and frees the graph last.
 */
#include "mixer/GraphDocumentComponent.h"

#include "BinaryData.h"
#include "devices/VelmorAggregatedDevice.h"
#include "engine/GraphEditorPanel.h"
#include "juce/CoreAudioDeviceManager.h"
#include "engine/PluginGraph.h"
#include "base/Commands.h"
#include "recorder/AudioRecorder.h"
#include "mixer/TitleBarComponent.h"
#include "mixer/TracksOptionsComponent.h"
#include "recorder/AudioRecorderComponent.h"
#include "remote/OscComponent.h"
#include "shell/HostStartup.h"
#include "shell/OutputsBarComponent.h"
#include "shell/SampleRateBarComponent.h"
#include "shell/ToolbarComponent.h"
#include "tracks/SamplerTrack.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

namespace
{
// Off when user settings are unavailable or lack the key.
bool doublePrecisionSetting()
{
    auto* settings = getUserSettingsIfAvailable();
    return settings != nullptr && settings->getBoolValue ("doublePrecisionProcessing", false);
}

// The fallback is returned both when settings are missing and when the key is absent.
juce::String textSetting (const char* key, const char* fallback)
{
    auto* settings = getUserSettingsIfAvailable();
    return settings != nullptr ? settings->getValue (key, fallback) : juce::String (fallback);
}

// True for any text that reads as a nonzero integer. "1" gives true, while "0" or non-numeric text
// gives false.
bool numericSetting (const char* key, const char* fallback)
{
    return textSetting (key, fallback).getIntValue() != 0;
}

// The status item's picture, drawn once from the embedded artwork at its full 1024 × 1024.
juce::Image statusIconImage()
{
    // The image is looked up in the image cache under a fixed hash code, so every later call
    // returns the same cached image.
    auto image = juce::ImageCache::getFromHashCode (0x5072a7e1);
    if (image.isValid())
        return image;

    image = juce::Image (juce::Image::ARGB, 1024, 1024, true);
    // If the artwork cannot be parsed, the blank transparent image is still cached and used as the
    // icon.
    if (auto drawable = juce::Drawable::createFromImageData (BinaryData::status_icon_svg, (size_t) BinaryData::status_icon_svgSize))
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    juce::ImageCache::addImageToCache (image, 0x5072a7e1);
    return image;
}
} // namespace

// A format manager reference makes the document with window parts.
GraphDocumentComponent::GraphDocumentComponent (juce::AudioPluginFormatManager& formatManager, juce::KnownPluginList& knownPlugins)
    : GraphDocumentComponent (&formatManager, &knownPlugins)
{
}

// Passing nulls gives the document without window parts. Such a document never creates graph, so
// the destructor's graph steps are skipped.
GraphDocumentComponent::GraphDocumentComponent()
    : GraphDocumentComponent (nullptr, nullptr)
{
}

GraphDocumentComponent::GraphDocumentComponent (juce::AudioPluginFormatManager* formatManager, juce::KnownPluginList* knownPlugins)
    : graphPlayer (doublePrecisionSetting()),
      deviceManager (pravel::platform::createAudioDeviceManager()),
      knownPluginList (knownPlugins),
      defaultLookAndFeel (&juce::LookAndFeel::getDefaultLookAndFeel())
{
    // The capture device's id is assigned and registered before its buffers are cleared.
    assignMyCAHALAudioDeviceDeviceID();
    registerMyCAHALAudioDeviceDeviceID();
    clearCaptureDeviceBuffers();

    // Six strips are the default for numScroll. The two switches default to taking over the system
    // output and leaving the input.
    numScroll = textSetting ("numScroll", "6").getIntValue();
    setDefaultOutputAudioDevice = numericSetting ("setDefaultOutputAudioDevice", "1");
    setDefaultInputAudioDevice = numericSetting ("setDefaultInputAudioDevice", "0");

    const bool withWindowParts = formatManager != nullptr;
    if (withWindowParts)
    {
        titleBarComponent = std::make_unique<TitleBarComponent> (this);
        titleBarComponent->setWantsKeyboardFocus (false);
        titleBarComponent->setLookAndFeel (defaultLookAndFeel);
        // The title bar is as wide as the parent is at construction time and 25 high.
        titleBarComponent->layoutBounds = { 0, 0, getParentWidth(), 25 };
        titleBarComponent->setName ("titleBarComponent");
        addAndMakeVisible (*titleBarComponent);

        trayIcon = std::make_unique<CustomSystemTrayIconComponent> (*this);
        trayIconImage = statusIconImage();
        trayIcon->setIconImage (trayIconImage);
    }

    bool answered = false;
    // Only an answered lookup of zero shows the missing-driver message and quits. An unanswered
    // lookup leaves driverControlDeviceId as it was.
    const auto driver = findDriverControlDevice (answered);
    if (answered)
    {
        if (driver == 0)
            showDriversNotInstalledMessageAndQuit();
        driverControlDeviceId = driver;
    }

    if (withWindowParts)
    {
        graph = std::make_unique<PluginGraph> (*formatManager, getAppIfAvailable());
        graph->addChangeListener (this);

        juce::String panelName ("mainPluginPanel");
        // The panel's hooks call back into this document, so the panel must be freed before the
        // document is. The destructor does this with mainPluginPanel.reset.
        mainPluginPanel = std::make_unique<GraphEditorPanel> (panelName, GraphEditorPanel::mainPanel, graph.get(), false, false);
        mainPluginPanel->clearConnections = [this] { clearAllGraphConnectionsAndCaches(); };
        mainPluginPanel->refreshConnections = [this]
        {
            refreshAllPravelInputConnections();
            refreshAllPravelOutputConnections();
        };
        mainPluginPanel->updateMute = [this] (GraphEditorPanel* panel) { updateMute (panel); };
        mainPluginPanel->getScale = [this] { return applicationScale / 100.0f; };
        addAndMakeVisible (*mainPluginPanel);
        // Only the windowed document gives the player a graph to run.
        graphPlayer.setProcessor (&graph->graph);
        graph->documentComponent = this;
    }

    attachToDeviceManager();
    // The MIDI collector is reset with the sampleRate held after attaching to the device manager.
    midiCollector.reset (sampleRate);

    if (withWindowParts)
    {
        topComponent = std::make_unique<juce::GroupComponent> ("topComponent", juce::String());
        topComponent->setLookAndFeel (defaultLookAndFeel);
        addAndMakeVisible (*topComponent);
        dynamicTracksComponent = std::make_unique<juce::GroupComponent> ("dynamicTracksComponent");
        dynamicTracksComponent->setLookAndFeel (defaultLookAndFeel);
        // The groups only hold the strips; the plates behind them are the document's own painting.
        for (auto* group : { topComponent.get(), dynamicTracksComponent.get() })
            group->setColour (juce::GroupComponent::outlineColourId, juce::Colours::transparentBlack);

        // The status button appears only when the setting is exactly "1".
        debugShowAudioEngineAndDrops = textSetting ("kDebugShowAudioEngineAndDrops", "0") == "1";
        if (debugShowAudioEngineAndDrops)
        {
            audioEngineStatusButton = std::make_unique<juce::TextButton> (juce::String());
            topComponent->addAndMakeVisible (*audioEngineStatusButton);
            audioEngineStatusButton->setWantsKeyboardFocus (false);
            audioEngineStatusButton->setLookAndFeel (defaultLookAndFeel);
            audioEngineStatusButton->setToggleState (false, juce::dontSendNotification);
            audioEngineStatusButton->addListener (this);
        }
    }

    {
        // The device types are requested before the setup is read, and the settings panel is
        // created under the same message manager lock.
        const juce::MessageManagerLock lock;
        deviceManager->getAvailableDeviceTypes();
        audioDeviceSetup = deviceManager->getAudioDeviceSetup();
        deviceSettingsPanel = std::make_unique<VelmorAudioDeviceSettingsPanel> (*this);
    }
    // The settings panel sits in the top group when there is one, and otherwise on the document
    // itself.
    if (topComponent != nullptr)
        topComponent->addAndMakeVisible (*deviceSettingsPanel);
    else
        addAndMakeVisible (*deviceSettingsPanel);
    // The panel's controls are filled once it is placed.
    deviceSettingsPanel->updateAllControls (false);

    sleepWakeupListener.registerForSystemPower (this);

    if (withWindowParts)
    {
        outputsBar = std::make_unique<OutputsBarComponent> (this);
        sampleRateBar = std::make_unique<SampleRateBarComponent> (this);
        for (auto* bar : { (juce::Component*) outputsBar.get(), (juce::Component*) sampleRateBar.get() })
        {
            bar->setWantsKeyboardFocus (false);
            bar->setLookAndFeel (defaultLookAndFeel);
        }
        outputsBar->baseBounds = { 200, 0, 240, 26 };
        sampleRateBar->baseBounds = { 0, 476, 251, 21 };
        addAndMakeVisible (*outputsBar);
        addAndMakeVisible (*sampleRateBar);
    }

    auto& aggregates = VelmorAggregatedDevice::getInstance();
    // The two pending flags are set from the aggregate singleton. The destructor clears these
    // callbacks, but only while settingsPanel still points at this document's panel.
    aggregates.onDriftPending = [this] (bool pending) { driftRetryPending = pending; };
    aggregates.onMasterClockPending = [this] (bool pending) { masterClockRetryPending = pending; };
    aggregates.settingsPanel = deviceSettingsPanel.get();

    // The recorder panel is built only in the document without window parts.
    if (withWindowParts)
        initOrbrookPravelParameters();
    else
        buildRecorderPanel();

    fillApplicationsList();

    if (withWindowParts)
    {
        // Timer 1 ticks every 100 ms and is stopped by id in the destructor.
        startTimer (1, 100);
        if (auto* app = getAppIfAvailable())
            app->darkModeListeners.add (this);

        // The strips past numScroll are reached sideways; the row never scrolls up or down.
        tracksViewport.setScrollBarsShown (false, true);
        tracksViewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
        tracksViewport.setViewedComponent (dynamicTracksComponent.get(), false);
        addAndMakeVisible (tracksViewport);
    }

    // The sample rate label is added hidden.
    addChildComponent (sampleRateLabel);

    // The main pan has the strips' pan range, and its value reaches the main panel's pan through the
    // "main_Pan" command, as a strip fader reaches its strip through its own command.
    mainPanSlider.setRange (-1.0, 1.0, 0.01);
    mainPanSlider.setValue (0.0, juce::dontSendNotification);
    mainPanSlider.setComponentID ("main_Pan");
    mainPanSlider.addListener (this);

    // Remote reads and writes both go to this document's getValue and perform, so they follow the
    // same command ids as the on-screen controls.
    oscComponent = std::make_unique<OscComponent> (getAppIfAvailable());
    oscComponent->valueProvider = [this] (const juce::ApplicationCommandTarget::InvocationInfo& info, int& integer, float& floatValue,
                                          juce::String& text) { return getValue (info, integer, floatValue, text); };
    oscComponent->commandPerformer = [this] (const juce::ApplicationCommandTarget::InvocationInfo& info, int value, bool relative,
                                             bool isFloat, float floatValue, juce::String text) {
        return perform (info, value, relative, isFloat, floatValue, std::move (text));
    };
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    // An open overload dialog goes first; as the document is going it restarts nothing.
    tearingDown = true;
    // The dialog is held by a safe pointer, so one already closed is not deleted twice.
    if (overloadDialogWindow != nullptr)
        delete overloadDialogWindow.getComponent();
    // The quit flow detaches the player; when it did not, no block may run the graph while it goes.
    if (deviceManager != nullptr)
    {
        // The player is removed from the device before the device closes, so no further block
        // calls it.
        deviceManager->removeAudioCallback (&graphPlayer);
        deviceManager->closeAudioDevice();
        // The teardown's own device changes and waits must not start a rewiring of a going document.
        deviceManager->removeChangeListener (this);
    }
    if (graph != nullptr)
        graph->removeChangeListener (this);
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.remove (this);
    stopTimer (1);
    // Captured applications back to the parking pair, the system's own default devices back, and
    // then no more notices from the capture device.
    routeChosenApplicationsToParking();
    // System defaults are handed back only if device setup was not deferred, and only for the
    // sides this document took over.
    if (! deviceSetupDeferred && deviceSettingsPanel != nullptr)
    {
        if (setDefaultOutputAudioDevice)
            deviceSettingsPanel->unsetDefaultAudioDevice (false);
        if (setDefaultInputAudioDevice)
            deviceSettingsPanel->unsetDefaultAudioDevice (true);
    }
    removeCaptureDeviceListeners();
    cancelPendingUpdate();
    // The strips use the routing service and the player; they go before the graph and the aggregates.
    rawInputMeters.fill (nullptr);
    tracksViewport.setViewedComponent (nullptr, false);
    monitorTracks.clear();
    inputTracks.clear();
    applicationTracks.clear();
    samplerTrack.reset();

    // The last message the capture device hears from this document.
    clearCaptureDeviceBuffers();

    auto& aggregates = VelmorAggregatedDevice::getInstance();
    // Only the document whose panel the singleton still points at destroys the aggregates. A newer
    // document that has installed its own panel keeps them.
    if (aggregates.settingsPanel == deviceSettingsPanel.get())
    {
        aggregates.destroyAggregateDevice (aggregates.inputAggregateNames, true);
        aggregates.destroyAggregateDevice (aggregates.outputAggregateNames, false);
        // Gone with this document: a later document lists only the aggregates it creates.
        aggregates.inputAggregateNames.clear();
        aggregates.outputAggregateNames.clear();
        // The callbacks point at this document; a newer document installs its own.
        aggregates.onDriftPending = nullptr;
        aggregates.onMasterClockPending = nullptr;
    }

    if (deviceManager != nullptr)
    {
        // The device is closed again after the aggregates are destroyed, then the document
        // detaches from the device manager.
        deviceManager->closeAudioDevice();
        detachFromDeviceManager();
    }

    // The graph and the recorder go once nothing runs or shows them.
    graphPlayer.setChainedCallback (nullptr);
    // The main panel goes before the graph it edits.
    mainPluginPanel.reset();
    if (graph != nullptr)
    {
        // The player stops pointing at the graph and the graph stops pointing at this document
        // before the graph is freed.
        graphPlayer.setProcessor (nullptr);
        graph->removeChangeListener (this);
        graph->documentComponent = nullptr;
        graph.reset();
    }
}

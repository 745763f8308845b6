#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <CoreFoundation/CoreFoundation.h>

#include "devices/DriverProtocol.h"
#include "devices/SleepWakeupListener.h"
#include "devices/VelmorRunningApplications.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "engine/VelmorAudioProcessorPlayer.h"
#include "mixer/StripSessionChunk.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ApplicationTrack;
class AudioRecorderComponent;
class InputTrack;
class TracksOptionsComponent;
class MonitorTrack;
class SamplerTrack;
class VelmorSimpleDeviceManagerLevelMeter;
class GraphEditorPanel;
class OscComponent;
class PluginGraph;
namespace LufsApplication
{
class LUFSProcessor;
}

// The mixer document: owns the engine objects and the strips and wires the session graph from the
// device routing. So far it holds only what the session document and the plug-in panels ask of it.
class GraphDocumentComponent : public juce::Component,
                               public juce::DragAndDropContainer,
                               public juce::ChangeListener,
                               private juce::AsyncUpdater
{
public:
    static constexpr int numMonitorTracks = 4;
    static constexpr int numApplicationTracks = 8;
    static constexpr int numInputTracks = 6;

    GraphDocumentComponent();
    ~GraphDocumentComponent() override;

    // Applies a setup (the stored one, normally), retrying while a new aggregate is not yet published;
    // true when the open device carries the setup's device names.
    bool updateAudioDeviceSetup (juce::AudioDeviceManager::AudioDeviceSetup& setup);
    // One attempt: builds the aggregates a setup without device names lacks, replaces the device
    // manager and applies the setup; the manager's error text.
    juce::String internalUpdateAudioDeviceSetup (juce::AudioDeviceManager::AudioDeviceSetup& setup);

    // Suspends the graph's processing and empties every panel's connection lists.
    void clearAllGraphConnectionsAndCaches();
    // Refill the panels' connection lists from the device routing.
    void refreshAllPravelInputConnections();
    void refreshAllPravelOutputConnections();

    // Stores the buffer size (0: the device's default) and, after the launch, applies it.
    void setBufferSize (int size);
    // Takes a rate from 44100 to 192000 (for the master-clock device too when asked) and shows it;
    // false for others, or when the device refused it.
    bool updateSampleRate (double rate, bool applyToDevice);

    // Device notices --------------------------------------------------------------------------------

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // Marks the mixer suspended and has the graph's processing follow the mark.
    void setSuspend (bool shouldSuspend);
    // Stops the monitor strips' loudness-meter threads before device and rate changes.
    void signalMeterThreadToExit();
    // Tells the user the drivers are missing; start-up goes on.
    void showDriversNotInstalledMessageAndQuit();
    // Outside the application (engine parts used alone, tests of other parts) the warning goes to
    // standard error only, unless this asks for the box.
    static inline bool showDriverWarningOutsideApplication = false;
    // The driver's control device, or 0; `found` tells whether the audio system answered at all.
    static AudioObjectID findDriverControlDevice (bool& found);
    // Sends the capture device its buffer clear.
    void clearCaptureDeviceBuffers();
    void matchDeviceVolume();
    void audioDevicesChanged();
    // The launch's device work: both united aggregates, remote control, then the stored setup is applied,
    // the graph wired and audio started.
    void updateAudioDeviceSetupOnApplicationLaunch();
    // Finds the capture device "PRAVEL" in the system's device list (kept when it is not there).
    void assignMyCAHALAudioDeviceDeviceID();
    // Listens to the capture device, first dropping the listeners registered before.
    void registerMyCAHALAudioDeviceDeviceID();
    void removeCaptureDeviceListeners();
    // The capture device's listeners; they run on the audio system's notification thread and only post.
    static OSStatus onClientChange (AudioObjectID id, UInt32 count, const AudioObjectPropertyAddress* addresses, void* document);
    static OSStatus onVolumeChange (AudioObjectID id, UInt32 count, const AudioObjectPropertyAddress* addresses, void* document);
    // Application routing ---------------------------------------------------------------------------

    // Rebuilds the list of applications the application strips offer: running applications, the known
    // applications' placeholders and the capture device's clients; then every strip's volume and drop-down.
    void fillApplicationsList();
    // Sends the strip's fader level as the gain of every client of its application.
    void updateDriverVolume (int stripIndex);
    // Applies the strip's drop-down choice: channel moves, the strip that had the application, routing.
    void updateSelectedApplication (int stripIndex);
    // Reads one 'clad' answer; elements without an integer "cid" and "pid", a string "bid" and a
    // boolean "sio" are passed over.
    static void readCaptureClientList (CFArrayRef list, std::vector<VelmorClient>& clients);
    // One message to the capture device; a failure is printed, its status not examined.
    void sendCaptureDeviceMessage (AudioObjectPropertySelector selector, CFArrayRef elements);
    // The document's last routing: every chosen application's clients back to the parking pair.
    void routeChosenApplicationsToParking();

    // The applications the strips offer; observes the running applications from construction on.
    VelmorRunningApplicationsBridge runningApplicationsBridge { *this };
    // Per application strip: its first channel on the capture device and the application last routed to it.
    struct ApplicationRouting
    {
        int firstChannel = 0;
        juce::String lastRoutedApplication;
    };
    std::array<ApplicationRouting, numApplicationTracks> routedApplicationNames { { { 2 }, { 4 }, { 6 }, { 8 }, { 10 }, { 12 }, { 14 }, { 16 } } };

    // Virtual devices --------------------------------------------------------------------------------

    // Appends the driver's devices, in its order, to the six lists.
    void getDriverNamesAndUIDsAndNumChannelsAndIsAlive (juce::StringArray& names, juce::StringArray& uids,
                                                        juce::Array<int>& numChannels, juce::Array<bool>& isAlive,
                                                        juce::Array<bool>& isHidden, juce::Array<juce::Time>& creationTimes);
    // Reads one 'drvl' answer; elements that lack a name, UID, channel count or alive flag of the right
    // type are passed over.
    static void appendDriverListEntries (CFArrayRef list, juce::StringArray& names, juce::StringArray& uids,
                                         juce::Array<int>& numChannels, juce::Array<bool>& isAlive,
                                         juce::Array<bool>& isHidden, juce::Array<juce::Time>& creationTimes);
    // Sends one action; a rate of 0 or less stands for the master clock's. The driver's status.
    OSStatus performDriverAction (const juce::String& name, const juce::String& uid, int& numChannels,
                                  eDriverActions action, double sampleRate);
    void removeAllDynamicDriversCreatedInVirtualDriversDialog (bool alsoDirectOuts);
    void deleteDriverForDirectOut (const juce::String& name, bool nameIsStripName);
    void renameDriverForDirectOut (const juce::String& currentDeviceName, const juce::String& newStripName);
    void assignAllDriversForDirectOut();
    // Stores the user-interface scale in percent.
    void setApplicationScale (float percent);
    // Recomputes the window size from the visible strips and the scale.
    void updateWindowSize (bool);
    // Applies the owning strip's mute to the panel's Kestle gain processor (input and application strips).
    void updateMute (GraphEditorPanel* panel);
    // Kestle gain parameters 7, 8 and 9 of monitor strip `index` take its mute switch; -1 does all four.
    void applyOutputMute (int index);

    // Starts MIDI learn for a control: the command of its component id becomes the one to learn
    // (-1 for a control without a command).
    void handleMidiLearn (juce::Component* control);

    // The how-to page of an application in its own window, unless the main window's option is off.
    void showExplainerDialog (const juce::String& url);
    // The main window's option to show the how-to pages; on without a main window.
    bool isExplainerDialogOptionOn();

    // Strip device selection ----------------------------------------------------------------------

    // Applies the choice in input strip index's device drop-down (fromMenu: channels from the item,
    // else the strip's own assignment).
    void updateMicIn (int index, bool fromMenu);
    // Applies the choice in an output-side drop-down (monitor outputs, direct outs) for the endpoint;
    // channels is the strip's assignment, updated in place; isMono receives the item's single-channel flag.
    void updateOutputCombobox (juce::ComboBox* box, juce::Label* label, ChannelsAssignment& channels, bool fromMenu,
                               eDevicesClients endpoint, bool isInput, bool& isMono);
    // Selects a monitor strip's saved device, layout and channels and applies them.
    void updateOutputComboboxFromPresetLoad (juce::ComboBox* box, juce::Label* label, eDevicesClients endpoint,
                                             juce::String& deviceName, ChannelsAssignment& channels,
                                             MultiChannelFormats format);
    // Locks (true) or unlocks every strip's device drop-downs, shown or not.
    void disableAllAudioDeviceMenus (bool disable);

    // Raised before a re-wire; the processor player skips its raw device-input metering while it is
    // set, and the document lowers it when the audio device has changed.
    std::atomic<bool> inputMeterHold { false };
    // Opens the virtual devices dialog (the main window's); the "Add" item of every device drop-down.
    std::function<void()> showVirtualDriversSetup;

    // Moves an endpoint in the routing records and, unless held, rebuilds the side's aggregate.
    void moveEndpoint (const juce::String& device, const juce::String& previous, eDevicesClients endpoint,
                       ChannelsAssignment& channels, ChannelsAssignment& layoutChannels, bool isInput);
    // Applies the stored setup and, when it took, wires the graph again.
    bool applyAndRewire();

    // The strip pools, in pool order; filled when the strips are built.
    juce::OwnedArray<ApplicationTrack> applicationTrackPool;
    juce::OwnedArray<InputTrack> inputTrackPool;
    juce::OwnedArray<MonitorTrack> monitorTrackPool;
    // The soundboard strip, once built (one at most).
    juce::OwnedArray<SamplerTrack> samplerTrackPool;

    // While true, device-setup changes are only recorded, not applied: from construction until the
    // launch-time device setup has run.
    bool deviceSetupDeferred = true;

    // The options to make "PRAVEL" the system default output and "PRAVEL Stream Mix 1" the default input
    // while the mixer runs.
    bool setDefaultOutputAudioDevice = true;
    bool setDefaultInputAudioDevice = false;

    // User-interface scale in percent.
    float applicationScale = 100.0f;
    // Check for updates at start-up; the quit writes it as "automaticallyCheckForUpdates".
    bool automaticallyCheckForUpdates = true;
    void setAutomaticallyCheckForUpdates (bool enabled) { automaticallyCheckForUpdates = enabled; }
    // The option that keeps the main window above others (the toolbar's pin shows it).
    bool alwaysOnTop = false;
    // The audio device callback that runs the graph.
    VelmorAudioProcessorPlayer graphPlayer;
    int bufferSize = 0;
    double sampleRate = 48000.0;
    juce::AudioDeviceManager::AudioDeviceSetup audioDeviceSetup;
    AudioObjectID captureDeviceId = 0;
    // The copy of captureDeviceId the listeners are registered on.
    AudioObjectID listenerCaptureDeviceId = 0;
    // Set once, at the end of the launch-time device setup.
    std::atomic<bool> isLaunched { false };
    AudioObjectID driverControlDeviceId = 0;
    // Raised by the aggregate helper's callbacks; serviced at the next device-manager notice.
    bool driftRetryPending = false;
    bool masterClockRetryPending = false;
    // The document's suspended mark.
    bool isSuspended = false;
    juce::MidiMessageCollector midiCollector;
    // Shows "Sample Rate: <rate> Hz".
    juce::Label sampleRateLabel;
    std::unique_ptr<OscComponent> oscComponent;
    // The audio and MIDI device manager; not initialised here.
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    // The device-routing service.
    std::unique_ptr<VelmorAudioDeviceSettingsPanel> deviceSettingsPanel;
    // Sleep and wake; deregistered before the members it reaches are destroyed.
    SleepWakeupListener sleepWakeupListener;
    // The main plug-in chain; the session file records its slots 1 to 5.
    std::unique_ptr<GraphEditorPanel> mainPluginPanel;

    // The recorder panel.
    std::unique_ptr<AudioRecorderComponent> audioRecorderComponent;
    // The panel with the add buttons; it knows whether a hidden strip of each kind can be shown.
    std::unique_ptr<TracksOptionsComponent> tracksOptionsComponent;
    // MIDI learn state.
    bool isMidiLearning = false;
    int midiLearnCommandId = -1;

    // The input strips' raw device-input meters, one slot per strip; the launch fills them.
    std::array<VelmorSimpleDeviceManagerLevelMeter*, numInputTracks> rawInputMeters {};

    // The strips' session elements, kept until the strip pools exist.
    std::array<StripSessionChunk, numMonitorTracks> monitorTracks;
    std::array<StripSessionChunk, numApplicationTracks> applicationTracks;
    std::array<StripSessionChunk, numInputTracks> inputTracks;
    StripSessionChunk samplerTrack;

protected:
    // Runs the application-list refresh the capture device's client notices asked for.
    void handleAsyncUpdate() override;

private:
    // The session graph the strips play in; null before the strips exist.
    PluginGraph* sessionGraph() const;
    // An application strip's move on the capture device, to the pair starting at firstChannel; with the
    // parking exchange the parking endpoint takes the channels the strip leaves.
    void moveApplicationStrip (int stripIndex, int firstChannel, bool withParkingExchange, bool& parkingMoved, bool& stripMoved);
    bool applicationEndpointHoldsPair (int endpoint, int firstChannel) const;
    void assignApplicationEndpoint (int endpoint, int first, int second);
    // The capture device's volume and mute, carried over to the monitor output that follows it.
    void applyCaptureDeviceVolume();
    void applyCaptureDeviceMute();
    // The device the listeners were last registered on, and whether they are.
    AudioObjectID registeredListenerDeviceId = 0;
    bool captureListenersRegistered = false;
    // Handed to work the listeners post; copied on the notification thread while the document lives.
    juce::Component::SafePointer<GraphDocumentComponent> safeThis { this };

    // The monitor strips' loudness processors, which keep the device manager and a meter thread.
    std::vector<LufsApplication::LUFSProcessor*> loudnessProcessors() const;
    void attachToDeviceManager();
    void detachFromDeviceManager();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <CoreFoundation/CoreFoundation.h>

#include "base/DarkModeInternalListener.h"
#include "devices/DriverProtocol.h"
#include "devices/SleepWakeupListener.h"
#include "devices/VelmorRunningApplications.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "engine/SessionDocument.h"
#include "engine/VelmorAudioProcessorPlayer.h"
#include "mixer/MIDIMappingDialog.h"
#include "shell/MidiMappingsXml.h"
#include "shell/AudioEngineOverloadDialog.h"
#include "shell/VelmorSystemTrayIconComponent.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

class ApplicationTrack;
class AudioRecorderComponent;
class OutputsBarComponent;
class SampleRateBarComponent;
class TitleBarComponent;
class ToolbarComponent;
class Track;
class TracksOptionsComponent;
class InputTrack;
class MonitorTrack;
class SamplerTrack;
class SessionStrip;
class VelmorSimpleDeviceManagerLevelMeter;
class GraphEditorPanel;
class OscComponent;
class PluginGraph;
namespace LufsApplication
{
class LUFSProcessor;
}

// The mixer document: the main window's content. It owns the engine objects, the strip pools and the
// window's bands and panels, lays the strip row out at any interface scale, and wires the session graph
// from the device routing.
class GraphDocumentComponent : public juce::Component,
                               public juce::Button::Listener,
                               public juce::DragAndDropTarget,
                               public juce::DragAndDropContainer,
                               public juce::ChangeListener,
                               private juce::AsyncUpdater,
                               public juce::Slider::Listener,
                               public juce::MultiTimer,
                               public juce::MidiInputCallback,
                               public DarkModeInternalListener,
                               public SessionDocument
{
public:
    static constexpr int numMonitorTracks = 4;
    static constexpr int numApplicationTracks = 8;
    static constexpr int numInputTracks = 6;
    // The content's height in design units (one unit is one pixel at 100 %).
    static constexpr int baseHeight = 499;
    // Printed when a call to the driver or the capture device throws; the document carries on.
    static constexpr const char* driverExceptionLine = "Caught an exception while trying to send a message to the driver";

    // The mixer as the main window shows it: session graph, main panel, bands, strip pools, recorder and
    // remote control.
    GraphDocumentComponent (juce::AudioPluginFormatManager& formatManager, juce::KnownPluginList& knownPlugins);
    // The routing and engine objects alone, without session graph, window parts or strips: for tools and
    // tests that bring their own graph and strips.
    GraphDocumentComponent();
    ~GraphDocumentComponent() override;

    // The status item: the base keeps its icon; clicks come with the shell's status item.
    class CustomSystemTrayIconComponent : public VelmorSystemTrayIconComponent
    {
    public:
        explicit CustomSystemTrayIconComponent (GraphDocumentComponent& owner) : document (owner) {}
        // A click brings the application and its main window to the front, unless it is active already.
        void mouseUp (const juce::MouseEvent&) override;
        GraphDocumentComponent& document;
    };

    // Window, layout and strip row ------------------------------------------------------------------

    void paint (juce::Graphics&) override;
    void resized() override;
    // The mixer's own controls: a click or a fader move runs the control's command and is echoed to the
    // remote controllers (a button always, a fader when the command took); a right press learns MIDI.
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    // Timer 1, every 100 ms: the meters and the overload watch.
    void timerCallback (int timerID) override;
    void darkModeInternalChanged (bool isDark) override;

    // Builds the strip pools, the tracks options panel, the toolbar and the recorder panel, once.
    void initOrbrookPravelParameters();
    // Shows the next hidden strip of the kind (1 application, 2 input), hands it name and value, and
    // widens the window; clears the tracks options' flag when none of the kind is left hidden.
    void addTrack (int kind, juce::String name, int value);
    // Places the row's neighbours from the shown strips and recomputes baseWidth; with true the
    // window is resized too.
    void updateWindowSize (bool resizeWindow);
    // Resizes the top-level window to baseWidth × 499 at the scale (per cent).
    void setApplicationScale (float percent);
    // Places the movable strips and the scrolling area.
    void updateDynamicBounds();
    // numScroll as the layout uses it: at least one strip.
    int getNumScrollForLayout() const noexcept { return std::max (1, numScroll); }

    // Strip reordering by drag and drop.
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;
    // The strip next to which the dragged strip would go, or null; sets the drop marker.
    Track* getTargetTrackDropComponent (const SourceDetails&);
    // The same rule for a mouse position in design units of the window.
    Track* getTargetTrackDropComponent (juce::Component* source, juce::Point<float> mouse);
    // Moves the dragged strip to the target's place and closes the row up.
    void dropTrack (Track& dragged, Track& target);

    // Applies a setup (the stored one, normally), retrying while a new aggregate is not yet published;
    // true when the open device carries the setup's device names.
    bool updateAudioDeviceSetup (juce::AudioDeviceManager::AudioDeviceSetup& setup);
    // One attempt: builds the aggregates a setup without device names lacks, replaces the device
    // manager and applies the setup; the manager's error text.
    juce::String internalUpdateAudioDeviceSetup (juce::AudioDeviceManager::AudioDeviceSetup& setup);

    // True from the first step of the teardown: posted work and notices then leave the devices alone.
    bool isTearingDown() const noexcept { return tearingDown; }
    // Suspends the graph's processing and empties every panel's connection lists.
    void clearAllGraphConnectionsAndCaches();
    // Refill the panels' connection lists from the device routing.
    void refreshAllPravelInputConnections();
    void refreshAllPravelOutputConnections();
    // Meters and overload watch ----------------------------------------------------------------------

    // Each tick while the main window is shown: the strips' meters (the listening monitor's excepted),
    // then the overload watch and the engine readout.
    void updateMeters();
    // More underruns than this between two checks is an overload: the device blocks in 100 ms.
    static int overloadThreshold (double rate, int blockSize);
    // The readout: the load with one decimal padded to five characters, then the underruns.
    static juce::String audioEngineStatusText (double cpuProportion, int underruns);
    void setShouldShowAudioEngineOverloadDialog (bool show);
    // The buffer size the device runs with (or last ran with), whatever the stored value.
    int runningBufferSize() const;
    // The watch's clock, in milliseconds; tests step their own.
    static juce::int64 (*overloadClock)();
    // The device manager's underrun count (the open device's and the load measurer's); tests count their own.
    static int (*underrunCount) (juce::AudioDeviceManager&);
    int lastXRunCount = 0;
    juce::int64 lastXRunCheckTime = 0;
    bool overloadDialogIsShowing = false;
    bool shouldShowAudioEngineOverloadDialog = true;
    // Set while the watch did not run (window hidden, option off, before the first tick).
    bool overloadBaselinePending = true;
    // Stands for the main window's shown flag when the document has no main window.
    bool shownWithoutMainWindow = false;
    // The open overload dialog's window, owned by itself.
    juce::Component::SafePointer<juce::DialogWindow> overloadDialogWindow;

    // Every strip's mutes again: inputs, applications, then each mix monitor followed by the soundboard.
    void updateAllPravelMutes();
    // Makes every panel rebuild its connections and the graph follow them; resumes the graph unless the
    // device setup is deferred. False when an aggregate build further up the stack comes first.
    bool refreshPanelsAndGraph();
    // Removes the graph's audio connections that are not wanted and adds the wanted ones it can make,
    // with one synchronous rebuild at the end; the number of changes.
    static int reconcileGraph (juce::AudioProcessorGraph& target, const std::vector<juce::AudioProcessorGraph::Connection>& wanted);
    // Each input strip's channels in the united input aggregate: slot 0 the first, slot 1 the second
    // (or the first again), the rest empty. The strip's own assignment keeps its device channels.
    std::array<ChannelsAssignment, numInputTracks> inputAggregateChannels;
    // Raised by the wiring clear, lowered once the panels' lists are live in the graph.
    bool wiringPending = false;
    // A device notice that came during an aggregate build waits for it on a timer.
    bool deviceNoticeRetryPending = false;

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
    // Tells the user the drivers are missing, once per start; start-up goes on.
    void showDriversNotInstalledMessageAndQuit();
    // The warning is a box in the program (its main turns this on) and where a test asks for it;
    // elsewhere (engine parts used alone, tests of other parts) it goes to standard error only.
    static inline bool showDriverWarningBox = false;
    bool driversNotInstalledShown = false; // the box, this start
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
    std::array<ApplicationRouting, numApplicationTracks> routedApplicationNames { { { 2, {} }, { 4, {} }, { 6, {} }, { 8, {} }, { 10, {} }, { 12, {} }, { 14, {} }, { 16, {} } } };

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
    // Applies the owning strip's mute to the panel's Kestle gain processor (input and application strips).
    void updateMute (GraphEditorPanel* panel);
    // Kestle gain parameters 7, 8 and 9 of monitor strip `index` take its mute switch; -1 does all four.
    void applyOutputMute (int index);

    // Starts MIDI learn for a control: the command of its component id becomes the one to learn; a
    // control without a command disarms any learn.
    void handleMidiLearn (juce::Component* control);

    // MIDI mapping --------------------------------------------------------------------------------------

    // MIDI thread: only queues the message.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override;
    // Message thread, every timer tick: completes a learn or runs the mapped commands of what was queued.
    void handleMidi();
    // Removes the first note-on target of the command, else its first controller target.
    void clearNoteOnMidiAttachment (int commandId);
    // Where a completed learn goes when no popup shows it: channel, note number, controller number (-1: none).
    std::function<void (int, int, int)> midiLearnCallback;
    // The soundboard slot buttons' learn hook: action 1 arms a learn for the button's command, 2 cancels it,
    // 3 removes one of its mappings; each then reports to the callback instead of a popup, which is closed.
    void handleSamplerMidiLearn (juce::Component* button, int action, std::function<void (int, int, int)> callback);
    // The last learn popup, its reference-level editor and its call-out box; they stay until the next
    // popup, so a learn armed in one still shows in it. Destroyed box first, then dialog, then editor.
    struct MidiMappingDialogDeleter
    {
        void operator() (MIDIMappingDialog*) const;
    };
    std::unique_ptr<customRefVolumeEditorComponent> refVolumeEditor;
    std::unique_ptr<MIDIMappingDialog, MidiMappingDialogDeleter> midiMappingDialog;
    std::unique_ptr<juce::CallOutBox> midiLearnCallout;
    // The reference level the last volume-reference popup edits.
    float* editedRefVolume = nullptr;
    // Closes the learn popup: its call-out box, then its dialog.
    void closeMidiLearnPopup();
    // Change listeners of the device manager that stay on it when a device setup replaces the manager.
    void addDeviceManagerListener (juce::ChangeListener* listener);
    void removeDeviceManagerListener (juce::ChangeListener* listener);
    juce::Array<juce::ChangeListener*> deviceManagerListeners;
    juce::MidiBuffer midiBuffer;

    // The current name of application strip n (0 to 7), input strip n (0 to 5) or monitor strip n
    // (0 to 3): its name, or its initial name while that is empty; empty for a strip not built.
    juce::String getApplicationTrackName (int n);
    juce::String getInputTrackName (int n);
    juce::String getOutputTrackName (int n);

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
    juce::OwnedArray<ApplicationTrack> applicationTracks;
    juce::OwnedArray<InputTrack> inputTracks;
    juce::OwnedArray<MonitorTrack> monitorTracks;
    // The soundboard strip; null until the pools are built.
    std::unique_ptr<SamplerTrack> samplerTrack;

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
    // The option setters store the option and have the main window's menus show it.
    void setAutomaticallyCheckForUpdates (bool enabled);
    // The option that keeps the main window above others (the toolbar's pin shows it).
    bool alwaysOnTop = false;
    // The shell's options the start-up applies and the quit writes back (least form: kept, not yet acted on).
    bool dimWhenTalkBackIsEngaged = true;
    void setLaunchOnSystemStartup (bool on);
    // Also shows the option on the toolbar's pin; the window's level is the shell's.
    void setAlwaysOnTop (bool on);
    void setDimWhenTalkBackIsEngaged (bool on);
    // MIDI note-on and controller number -> the commands they trigger ("midiMappings").
    MidiMappingMap noteOnMidiMappings, controllerMidiMappings;
    // The audio device callback that runs the graph.
    VelmorAudioProcessorPlayer graphPlayer;
    // The device buffer size the setup asks for; 0 leaves it to the device.
    int bufferSize = 1024;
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

    // The session document with the one processor graph (none in a document without window parts).
    std::unique_ptr<PluginGraph> graph;
    juce::KnownPluginList* knownPluginList = nullptr;

    // Option the shell sets and saves.
    bool launchOnSystemStartup = false;

    // The window's parts.
    std::unique_ptr<CustomSystemTrayIconComponent> trayIcon;
    juce::Image trayIconImage;
    std::unique_ptr<TitleBarComponent> titleBarComponent;
    std::unique_ptr<OutputsBarComponent> outputsBar;
    std::unique_ptr<SampleRateBarComponent> sampleRateBar;
    // The fixed part of the strip row (with the tracks options panel and the routing service), and the
    // scrolling part's content.
    std::unique_ptr<juce::GroupComponent> topComponent;
    std::unique_ptr<juce::GroupComponent> dynamicTracksComponent;
    std::unique_ptr<ToolbarComponent> toolbarComponent;
    std::unique_ptr<TracksOptionsComponent> tracksOptionsComponent;
    // Debug readout of the engine's load and drops (setting "kDebugShowAudioEngineAndDrops" "1").
    std::unique_ptr<juce::TextButton> audioEngineStatusButton;
    bool debugShowAudioEngineAndDrops = false;
    // The three volume references in dB.
    std::array<float, 3> volumeRefLevels { -6.0f, -9.0f, -12.0f };
    juce::LookAndFeel* defaultLookAndFeel = nullptr;
    juce::TooltipWindow tooltipWindow;

    // Layout, in design units.
    int baseWidth = 1150;
    int titleBarWidth = 100;
    // Strips shown side by side before the row scrolls; the setting as read.
    int numScroll = 6;
    int minDynamicTrackX = 0;
    // The drop marker's x while a strip is dragged over the row, else 0.
    int dropMarkerX = 0;
    juce::Colour panelColour { 0xffb8bcbc };
    juce::Colour accentColour { 0xffd79107 };
    juce::Viewport tracksViewport;

    // The recorder panel.
    std::unique_ptr<AudioRecorderComponent> audioRecorderComponent;
    // MIDI learn state.
    bool isMidiLearning = false;
    int midiLearnCommandId = -1;
    // The pressed button whose learn popup was just dismissed: the strip and the document both hear a
    // right press, and the press gets one popup. Cleared by the next message.
    juce::Component::SafePointer<juce::Component> learnedPressButton;

    // The input strips' raw device-input meters, one slot per strip; the launch fills them.
    std::array<VelmorSimpleDeviceManagerLevelMeter*, numInputTracks> rawInputMeters {};

    // The strips the session file writes and reads, by element kind in pool order.
    struct SessionStrips
    {
        std::vector<SessionStrip*> monitors, applications, inputs;
        SessionStrip* sampler = nullptr;
    };
    virtual SessionStrips getSessionStrips();

    // The session file's mixer part (GraphDocumentSession.cpp).
    bool isMixerShowing() const override;
    void writeMixer (juce::XmlElement& root) override;
    void restoreMixer (PluginGraph& session, const juce::XmlElement& root, const SessionFile::MixerContent&) override;
    void sessionFileLoaded() override;

    // Commands and value queries -----------------------------------------------------------------------

    // Stands for "no float value" in the executor's arguments and in a query's float preset.
    static constexpr float noFloatValue = std::numeric_limits<float>::lowest();
    // Applies one command id with one value (-1: toggle, or take the control's own value); false when the
    // command is not one this executor applies. Echoes only what the caller cannot (see the callers).
    bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info, int value, bool relative = false,
                  bool isFloat = false, float floatValue = noFloatValue, juce::String stringValue = {});
    // The control's present value in exactly one of the three outputs; false (nothing written) when the
    // command has no readable value.
    bool getValue (const juce::ApplicationCommandTarget::InvocationInfo& info, int& intValue, float& floatValue,
                   juce::String& textValue);
    // The position of a format in the routing's flat layout list, or -1.
    int getLayoutIndex (int format) const;
    // After monitor A's, B's or C's listen-to button changed: opens the chosen monitor's feed to the
    // listening output (A and B only while unmuted and with a device) and closes the other two.
    void updateListenToMonitorA();
    void updateListenToMonitorB();
    void updateListenToMonitorC();
    // Bus 0 of input strip index: closed by its monitor-A button or while the strip is muted.
    void applyInputMute (int index);
    // The main mute: monitor strips' global mute and the player's mute requests.
    void updateMute (bool state, bool toggle);
    bool mainMuteOn = false;
    // The main section's pan, -1 to 1.
    juce::Slider mainPanSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    // Wall-clock milliseconds for the main pan steps; tests step it by hand.
    std::function<juce::int64()> currentTimeMillis = [] { return juce::Time::currentTimeMillis(); };
    int previousPanStepCommandId = 0;
    juce::int64 previousPanStepTime = 0;

protected:
    // Runs the application-list refresh the capture device's client notices asked for.
    void handleAsyncUpdate() override;

private:
    // The constructors' common part; the format manager is null for a document without window parts.
    GraphDocumentComponent (juce::AudioPluginFormatManager* formatManager, juce::KnownPluginList* knownPlugins);
    // The recorder panel, chained after the processor player.
    void buildRecorderPanel();
    // Shown application strips 1 to 7, then shown input strips: the strips that can be reordered.
    juce::Array<Track*> getShownMovableTracks() const;
    // s of the layout: the scale as a factor.
    float getLayoutScale() const noexcept { return applicationScale / 100.0f; }

    // What the overload dialog asks of the document.
    struct OverloadDialogHost : AudioEngineOverloadDialog::Document
    {
        explicit OverloadDialogHost (GraphDocumentComponent& d) : document (d) {}
        float getApplicationScale() const override;
        int getBufferSize() const override;
        void setBufferSize (int size) override;
        void setShouldShowAudioEngineOverloadDialog (bool show) override;
        void clearOverloadDialogOpen() override;
        void restartLastAudioDevice() override;
        void clearMeterPause() override;
        GraphDocumentComponent& document;
    };
    std::unique_ptr<OverloadDialogHost> overloadDialogHost;
    int overloadBufferSize = 0;
    int lastRunningBufferSize = 0;
    bool tearingDown = false;
    bool isMainWindowShown();
    void watchForOverload();
    void openOverloadDialog();
    void updateAudioEngineStatus();

    // The nodes and connections the last wiring pass left; a graph notice that finds them unchanged
    // is the echo of that pass and changes nothing.
    struct GraphState
    {
        std::vector<juce::uint32> nodes;
        std::vector<juce::AudioProcessorGraph::Connection> connections;
        bool operator== (const GraphState& other) const { return nodes == other.nodes && connections == other.connections; }
    };
    GraphState captureGraphState() const;
    GraphState lastWiredState;
    bool hasWiredState = false;
    juce::Array<GraphEditorPanel*> panelsInRebuildOrder() const;
    std::vector<int> absoluteChannels (int endpoint, bool isInput) const;
    GraphEditorPanel* ioNodePanel() const;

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

    // The executor's parts.
    bool performMonitorCVolume (Track& strip, int value, bool relative, bool isFloat, float floatValue);
    bool performListenTo (int monitorIndex);
    void updateListenToMonitor (int monitorIndex);
    bool performSamplerSlot (int slotIndex, int value);
    bool getListenToValue (int monitorIndex, int& intValue);
    void switchLoudnessMeter (Track& strip, bool peakMeter, int value);
    // The id of the device monitor strip D names (monitor C's output), or 0.
    AudioObjectID monitorOutputDeviceId();
    // The monitor strips' loudness processors, which keep the device manager and a meter thread.
    std::vector<LufsApplication::LUFSProcessor*> loudnessProcessors() const;
    void attachToDeviceManager();
    void detachFromDeviceManager();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};

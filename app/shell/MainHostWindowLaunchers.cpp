#include "shell/MainHostWindow.h"

#include "devices/VirtualDriversDialog.h"
#include "mixer/GraphDocumentComponent.h"
#include "recorder/RecordSettingsDialog.h"
#include "remote/OscComponent.h"
#include "remote/VelmorOsc.h"
#include "shell/ChannelPanelDialog.h"
#include "shell/HostStartup.h"
#include "mixer/VelmorKeyMappings.h"
#include "mixer/MidiDeviceSelectorComponent.h"
#include "engine/PluginGraph.h"
#include "tracks/Track.h"

namespace
{
// Launches asynchronously with the content at the size it was given: the framework's window sizes
// itself around the content before it takes the native title bar, which then hands the content the
// whole window.
void launchAtContentSize (juce::DialogWindow::LaunchOptions& options, juce::ModalComponentManager::Callback* onDismissed = nullptr)
{
    const auto width = options.content->getWidth();
    const auto height = options.content->getHeight();
    auto* window = options.create();
    window->setContentComponentSize (width, height);
    if (options.componentToCentreAround != nullptr)
        window->centreAroundComponent (options.componentToCentreAround, window->getWidth(), window->getHeight());
    window->enterModalState (true, onDismissed, true);
}

// Keeps the MIDI part of the device manager's chosen settings: the audio device belongs to the routing.
void storeMidiDeviceState (juce::AudioDeviceManager* manager)
{
    auto* settings = getUserSettingsIfAvailable();
    if (manager == nullptr || settings == nullptr)
        return;
    auto state = manager->createStateXml();
    if (state != nullptr)
        for (const auto* attribute : { "deviceType", "audioOutputDeviceName", "audioInputDeviceName", "audioDeviceRate",
                                       "audioDeviceBufferSize", "audioDeviceInChans", "audioDeviceOutChans" })
            state->removeAttribute (attribute);
    if (state != nullptr)
        settings->setValue ("midiDeviceState", state.get());
    else
        settings->setValue ("midiDeviceState", juce::var());
    settings->saveIfNeeded();
}

template <typename Dialog>
void launchChannelDialog (MainHostWindow& window, std::unique_ptr<VelmorOsc>& channel, const char* title)
{
    const auto scale = window.graphHolder->applicationScale / 100.0f;
    if (channel != nullptr)
        channel->setScale (scale);

    juce::String name (title);
    auto dialog = std::make_unique<Dialog> (channel, name, juce::Colour (0xff101010));
    dialog->setSize (juce::roundToIntAccurate (500.0 * scale), juce::roundToIntAccurate (200.0 * scale));
    dialog->setTitleBarHeight (0);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = name;
    options.content.setOwned (dialog.release());
    options.componentToCentreAround = &window;
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;
    launchAtContentSize (options);
}
} // namespace

void MainHostWindow::showRecordSettingsDialog()
{
    if (recordSettingsDialogOpen || graphHolder == nullptr)
        return;
    recordSettingsDialogOpen = true;
    // Runs until the call-out is dismissed; the dialog's destructor applies it and clears the flag.
    RecordSettingsDialog::showModal (*graphHolder);
}

// No guard: a second window takes the panel over, as the first still shows its frame.
void MainHostWindow::showOscSettingsDialog()
{
    if (graphHolder == nullptr || graphHolder->oscComponent == nullptr)
        return;
    launchChannelDialog<OscSetttingsDialog> (*this, graphHolder->oscComponent->oscController, "OSC Settings");
}

void MainHostWindow::showStreamDeckWebSocketSettingsDialog()
{
    if (graphHolder == nullptr || graphHolder->oscComponent == nullptr)
        return;
    launchChannelDialog<StreamDeckSetttingsDialog> (*this, graphHolder->oscComponent->streamDeckController, "Stream Deck Settings");
}

void MainHostWindow::restoreKeyMappings()
{
    auto* app = getAppIfAvailable();
    auto* settings = getUserSettingsIfAvailable();
    if (app == nullptr || app->commandManager == nullptr || settings == nullptr)
        return;
    // A value that is not XML leaves the mappings as they are.
    if (auto keys = settings->getXmlValue ("keyMappings"))
        app->commandManager->getKeyMappings()->restoreFromXml (*keys);
}

void MainHostWindow::showVirtualDriversSetup()
{
    if (auto* box = Track::trackSettingsCallOutBox.getComponent())
        box->dismiss();
    Track::trackSettingsCallOutBox = nullptr;

    if (virtualDriversDialogIsOpen || graphHolder == nullptr)
        return;
    virtualDriversDialogIsOpen = true;

    juce::String title ("Virtual Drivers Setup");
    juce::Colour background (0xffeeeded);
    auto* dialog = new VirtualDriversDialog (graphHolder.get(), title, background, graphHolder->applicationScale / 100.0f);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Orbrook Audio Bridge Devices";
    options.dialogBackgroundColour = background;
    options.content.setOwned (dialog);
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;

    // The routing leaves the driver's device list alone while the dialog changes it.
    if (graphHolder->deviceSettingsPanel != nullptr)
        graphHolder->deviceSettingsPanel->holdDeviceUpdates (true);
    launchAtContentSize (options);
}

void MainHostWindow::showKeyMappingsDialog()
{
    auto* app = getAppIfAvailable();
    if (keyMappingsDialogOpen || app == nullptr || app->commandManager == nullptr)
        return;
    auto& commands = *app->commandManager;

    // What the user changed so far is kept before the commands are registered again.
    if (auto* settings = getUserSettingsIfAvailable())
    {
        if (auto keys = commands.getKeyMappings()->createXml (true))
            settings->setValue ("keyMappings", keys.get());
        settings->saveIfNeeded();
    }

    // Registered again so that the names follow the strips' names; clearing drops the keys, which
    // the restore puts back.
    commands.clearCommands();
    commands.registerAllCommandsForTarget (this);
    restoreKeyMappings();

    keyMappingsDialogOpen = true;
    juce::Component::SafePointer<MainHostWindow> safeThis (this);
    auto content = std::make_unique<VelmorKeyMappings> (*commands.getKeyMappings(), [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->keyMappingsDialogOpen = false;
    });
    content->setSize (500, 500);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Hot Keys";
    options.content.setOwned (content.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;
    launchAtContentSize (options);
}

void MainHostWindow::showMidiSettings()
{
    if (midiSettingsDialogOpen || graphHolder == nullptr)
        return;
    midiSettingsDialogOpen = true;

    juce::Component::SafePointer<MainHostWindow> safeThis (this);
    auto content = std::make_unique<MidiDeviceSelectorComponent> (MidiDeviceAccess::forDocument (*graphHolder), [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->midiSettingsDialogOpen = false;
    });
    content->setSize (500, 450);
    content->startTimer (1000);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "MIDI Setup";
    options.dialogBackgroundColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.content.setOwned (content.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;

    // The document replaces its device manager whenever the routing applies a setup: the callback
    // finds the one in use when the dialog closes.
    juce::Component::SafePointer<GraphDocumentComponent> document (graphHolder.get());
    launchAtContentSize (options, juce::ModalCallbackFunction::create ([safeThis, document] (int)
    {
        storeMidiDeviceState (document != nullptr ? document->deviceManager.get() : nullptr);
        if (safeThis != nullptr && document != nullptr)
            if (auto* graph = document->graph.get())
                graph->graph.removeIllegalConnections();
    }));
}

#include "shell/MainHostWindow.h"

#include "devices/VirtualDriversDialog.h"
#include "mixer/GraphDocumentComponent.h"
#include "recorder/RecordSettingsDialog.h"
#include "remote/OscComponent.h"
#include "remote/VelmorOsc.h"
#include "shell/ChannelPanelDialog.h"
#include "shell/HostStartup.h"
#include "tracks/Track.h"

namespace
{
// Launches asynchronously with the content at the size it was given: the framework's window sizes
// itself around the content before it takes the native title bar, which then hands the content the
// whole window.
void launchAtContentSize (juce::DialogWindow::LaunchOptions& options)
{
    const auto width = options.content->getWidth();
    const auto height = options.content->getHeight();
    auto* window = options.create();
    window->setContentComponentSize (width, height);
    if (options.componentToCentreAround != nullptr)
        window->centreAroundComponent (options.componentToCentreAround, window->getWidth(), window->getHeight());
    window->enterModalState (true, nullptr, true);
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

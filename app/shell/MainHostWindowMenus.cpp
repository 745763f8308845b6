/*
 * Builds the main window's two menus, Settings and Windows, afresh each time the bar asks, so the
 * ticks show the current state of the graph document and of this window. Each entry is made by the
 * local item helper from a label, a tick and a callback. Choosing an entry changes the document
 * (through graphHolder or a captured field) or one of this window's flags, and in most cases then
 * calls menuItemsChanged so the bar redraws. When there is no graph document the Settings menu
 * comes back empty, so its callbacks only exist while a document does.
 */
#include "shell/MainHostWindow.h"

#include "engine/GraphEditorPanel.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/DesktopOpening.h"
#include "shell/ExplainerDialog.h"
#include "shell/HostStartup.h"
#include "shell/ToolbarComponent.h"
#include "updater/jucer_AutoUpdater.h"

namespace
{
// Packs a label, a tick state and a callback into one menu entry, so that each addItem call below
// stays a single expression; the callback runs when the entry is chosen.
juce::PopupMenu::Item item (const juce::String& text, bool ticked, std::function<void()> action)
{
    juce::PopupMenu::Item result (text);
    result.setTicked (ticked);
    result.setAction (std::move (action));
    return result;
}
} // namespace

// The order of these names sets the indexes that getMenuForIndex expects: 0 is Settings and 1 is
// Windows.
juce::StringArray MainHostWindow::getMenuBarNames()
{
    return { "Settings", "Windows" };
}

juce::PopupMenu MainHostWindow::getMenuForIndex (int index, const juce::String&)
{
    if (index == 0)
        return getMenuForSettings();
    if (index == 1)
        return getMenuForWindows();
    // Any index past the two names gets an empty menu.
    return {};
}

juce::String MainHostWindow::supportPageAddress()
{
    // The Help entry builds this address only when it is chosen.
    return juce::String (ExplainerDialog::documentationHost) + "/support";
}

juce::PopupMenu MainHostWindow::getMenuForWindows()
{
    juce::PopupMenu menu;
    menu.addItem (item ("About...", false, [this] { showAboutWindow(); }));
    menu.addItem (item ("Help...", false, [] { DesktopOpening::open (supportPageAddress()); }));
    // The forwarding command is added only while the application and its command manager both
    // exist; otherwise the menu has just About and Help.
    if (auto* app = getAppIfAvailable(); app != nullptr && app->commandManager != nullptr)
        menu.addCommandItem (app->commandManager.get(), allWindowsForwardCommand);
    return menu;
}

juce::PopupMenu MainHostWindow::getMenuForSettings()
{
    juce::PopupMenu menu;
    auto* document = graphHolder.get();
    // With no graph document there is nothing to show or change, so the Settings menu is returned
    // empty.
    if (document == nullptr)
        return menu;

    // Every action below runs while this window exists: the menu is only shown from its bar.
    auto changed = [this] { menuItemsChanged(); };

    juce::PopupMenu scaling;
    // The scale is stored as a float percentage. Rounding lets 124.6 tick the 125% entry, while a
    // value with no matching entry, such as 110, ticks none.
    const auto scale = juce::roundToIntAccurate ((double) document->applicationScale);
    for (const int percent : { 50, 75, 100, 125, 150, 200 })
        scaling.addItem (item (juce::String (percent) + "%", scale == percent,
                               [this, percent] { graphHolder->setApplicationScale ((float) percent); }));
    menu.addSubMenu ("Scaling", scaling);

    juce::PopupMenu tracks;
    // A count of 100 is labelled Unlimited instead of "100 Tracks"; the entry equal to numScroll
    // is ticked.
    for (const int count : { 3, 4, 5, 6, 7, 100 })
        tracks.addItem (item (count == 100 ? juce::String ("Unlimited") : juce::String (count) + " Tracks",
                              document->numScroll == count,
                              [this, count]
                              {
                                  graphHolder->numScroll = count;
                                  // The new track count resizes the window, and the top-level
                                  // component, if it is a menu bar model, is told so that its
                                  // ticks refresh.
                                  graphHolder->updateWindowSize (true);
                                  if (auto* model = dynamic_cast<juce::MenuBarModel*> (graphHolder->getTopLevelComponent()))
                                      model->menuItemsChanged();
                              }));
    menu.addSubMenu ("Number Of Visible Tracks", tracks);

    juce::PopupMenu latency;
    // Buffer sizes in samples, with their labels; the entry whose size equals the document's
    // bufferSize is ticked.
    const std::pair<const char*, int> latencies[] = { { "Ultra Low", 64 }, { "Very Low", 128 },      { "Low", 256 },
                                                      { "Mid", 512 },      { "High (Default)", 1024 }, { "Very High", 2048 } };
    for (const auto& [text, size] : latencies)
        latency.addItem (item (text, document->bufferSize == size, [this, size = size] { graphHolder->setBufferSize (size); }));
    menu.addSubMenu ("Latency", latency);

    juce::PopupMenu rates;
    // Without a device settings panel, 44100 is taken as the clock rate, so that entry shows as
    // ticked.
    const auto clockRate = document->deviceSettingsPanel != nullptr ? document->deviceSettingsPanel->getMasterClockSampleRate() : 44100.0;
    // The rate is compared exactly, so a clock reporting 47999.9 ticks no entry.
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        rates.addItem (item (juce::String ((int) rate), clockRate == rate,
                             [this, rate] { graphHolder->updateSampleRate (rate, true); }));
    menu.addSubMenu ("Sample Rate", rates);

    juce::PopupMenu controllers;
    controllers.addItem (item ("Stream Deck Settings...", false, [this] { showStreamDeckWebSocketSettingsDialog(); }));
    controllers.addItem (item ("OSC Settings...", false, [this] { showOscSettingsDialog(); }));
    menu.addSubMenu ("Controllers", controllers);

    menu.addItem (item ("Orbrook Audio Devices...", false, [this] { showVirtualDriversSetup(); }));
    menu.addItem (item ("Recording Settings...", false, [this] { showRecordSettingsDialog(); }));
    menu.addItem (item ("MIDI Setup...", false, [this] { showMidiSettings(); }));
    menu.addItem (item ("Hot Keys...", false, [this] { showKeyMappingsDialog(); }));
    menu.addItem (item ("Check for Updates...", false, [] { LatestVersionCheckerAndUpdater::startCheck (false); }));
    menu.addItem (item ("Delete all Orbrook devices...", false, [this] { confirmAndDeleteAllUserDevices(); }));

    // A plain option: flipped here, applied where it is read.
    auto flip = [changed] (bool& flag) { return [&flag, changed] { flag = ! flag; changed(); }; };
    // flip returns a callback that holds a reference to the given flag, which lives in the
    // document or in this window. Choosing the entry inverts the flag and refreshes the bar, and
    // nothing else.
    juce::PopupMenu preferences;
    preferences.addItem (item ("Set PRAVEL as deault system audio device on launch", document->setDefaultOutputAudioDevice,
                               flip (document->setDefaultOutputAudioDevice)));
    preferences.addItem (item ("Set PRAVEL Stream Mix 1 as deault system audio input device on launch",
                               document->setDefaultInputAudioDevice, flip (document->setDefaultInputAudioDevice)));
    preferences.addItem (item ("Launch on System Startup", document->launchOnSystemStartup, flip (document->launchOnSystemStartup)));
    // Always on Top goes through toggleAlwaysOnTop, because the toolbar pin and the window must
    // follow the flag.
    preferences.addItem (item ("Always on Top", document->alwaysOnTop, [this] { toggleAlwaysOnTop(); }));
    preferences.addItem (item ("Automatically Check for Updates", document->automaticallyCheckForUpdates,
                               flip (document->automaticallyCheckForUpdates)));
    preferences.addItem (item ("Show Warning Before Quitting", quitFlow.state.showQuitMessage, flip (quitFlow.state.showQuitMessage)));
    preferences.addItem (item ("Show Explainer Dialog When Adding Applications", showExplainerDialog, flip (showExplainerDialog)));
    preferences.addItem (item ("Show Audio Engine Overload Message", document->shouldShowAudioEngineOverloadDialog,
                               flip (document->shouldShowAudioEngineOverloadDialog)));
    // The tick shows the inverse of multiplePluginWindows. The flag only changes while the
    // document has a main plug-in panel, but the bar is refreshed either way.
    preferences.addItem (item ("One Plug-in Editor Window at a Time", ! GraphEditorPanel::multiplePluginWindows,
                               [this, changed]
                               {
                                   if (graphHolder->mainPluginPanel != nullptr)
                                       GraphEditorPanel::multiplePluginWindows = ! GraphEditorPanel::multiplePluginWindows;
                                   changed();
                               }));
    // Input monitoring also goes through a method, because the event tap has to be made again for
    // the new state.
    preferences.addItem (item ("Enable Keyboard Input Monitoring", enableInputMonitoring, [this] { toggleInputMonitoring(); }));
    menu.addSubMenu ("Preferences", preferences);
    return menu;
}

void MainHostWindow::toggleAlwaysOnTop()
{
    // Needs a graph document; it is only reached from a Settings menu that was built with one.
    auto& document = *graphHolder;
    document.alwaysOnTop = ! document.alwaysOnTop;
    // The mixer's own title bar has no pin; the toolbar's shows the option.
    if (document.toolbarComponent != nullptr)
        document.toolbarComponent->pinButton.setToggleState (document.alwaysOnTop, juce::dontSendNotification);
    // The application's main window takes the setting when there is one; otherwise this window
    // applies it to itself.
    if (auto* app = getAppIfAvailable(); app != nullptr && app->mainWindow != nullptr)
        app->mainWindow->setAlwaysOnTop (document.alwaysOnTop);
    else
        setAlwaysOnTop (document.alwaysOnTop);
    menuItemsChanged();
}

void MainHostWindow::toggleInputMonitoring()
{
    // The flag is flipped before createEventTap so that the tap is made for the new state.
    enableInputMonitoring = ! enableInputMonitoring;
    createEventTap();
    menuItemsChanged();
}

void MainHostWindow::confirmAndDeleteAllUserDevices()
{
    // With no callback given, the box returns the user's choice directly. The empty button texts
    // leave the framework's own labels.
    const auto confirmed = juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::WarningIcon, "Delete All Orbrook Devices",
        "Are you sure you want to proceed with deleting all your Orbrook dynamic devices?\nThis cannot be undone.", {}, {},
        nullptr, nullptr);
    // Devices are deleted only on OK, and only if a document is still held once the box has
    // closed.
    if (confirmed && graphHolder != nullptr)
        graphHolder->removeAllDynamicDriversCreatedInVirtualDriversDialog (true);
}

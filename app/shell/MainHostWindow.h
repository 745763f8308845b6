#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "shell/CustomComponentBoundsConstrainer.h"
#include "shell/DialogDimLayer.h"
#include "shell/QuitDialog.h"
#include "shell/QuitFlow.h"

#include <memory>
#include <optional>

class GraphDocumentComponent;
class VelmorPluginListComponent;

// The application's top-level window. So far it holds the plug-in hosting side: the plug-in
// formats, the known plug-in list (restored from the settings, filled by the start-up scan and
// stored on every change), the system's own menu plug-ins, the descriptions behind the last
// plug-in menu, the menu's sort order, and the mixer document it shows.
class MainHostWindow : public juce::DocumentWindow,
                       public juce::MenuBarModel,
                       public juce::ChangeListener,
                       public CustomComponentBoundsConstrainer::Listener,
                       private QuitFlow::Target,
                       private QuitDialog::Host
{
public:
    // The framework's first menu id of a known-plug-in menu.
    static constexpr int knownPluginMenuIdBase = 0x324503f4;
    // The stored number of the setting "pluginSortMethod" when there is none.
    static constexpr auto defaultPluginSortMethod = (juce::KnownPluginList::SortMethod) 3;
    // The settings key of the known plug-in list, and the crash file beside the settings file.
    static constexpr const char* pluginListKey = "pluginList";
    static constexpr const char* crashedPluginsFileName = "OrbrookRecentlyCrashedPluginsList";

    MainHostWindow();
    ~MainHostWindow() override;

    // The description behind a plug-in menu id: 1..n the system's own plug-ins, from the known-plug-in
    // base the last menu's descriptions; anything else gives an empty description.
    juce::PluginDescription getChosenType (int menuId) const;

    // Stores the known plug-in list under "pluginList" and saves the settings at once.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The hidden window that owns the plug-in list component and its last scan.
    class PluginSplashListWindow;
    PluginSplashListWindow* getPluginListWindow() const noexcept { return pluginListWindow.get(); }

    // Rebuilds the menu bar after device and sample-rate changes.
    void updateMenu() override;

    // Every quit request; force: the quit is already confirmed (the updater after it opened an installer).
    void tryToQuitApplication (bool force);
    // The quit's last step before the loop stops: meters' threads, the audio device, the player's
    // callback, the main panel and the application, input and soundboard strips' panels, the graph.
    void tearDownMixerAudio();
    // The start-up's session: the quit keeps a file this run could not load from being overwritten.
    void sessionLoadedAtStart (const juce::File& file, bool loaded);

    // Options read at construction and written by the quit ("enableInputMonitoring", "showQuitMessage").
    bool enableInputMonitoring = true;
    // Global hot keys: makes the keyboard tap once (a failure is retried by the next call) and
    // switches it with enableInputMonitoring. Message thread.
    void createEventTap();
    // The tap's port and its run-loop source: null until made, then kept.
    struct __CFMachPort* eventTap = nullptr;
    struct __CFRunLoopSource* eventTapSource = nullptr;
    // Show the how-to page when an application strip is added ("showExplainerDialog").
    bool showExplainerDialog = true;
    bool showQuitMessage() const noexcept { return quitFlow.state.showQuitMessage; }
    QuitFlow quitFlow { *this };
    DialogDimLayer dimLayer { false };

    // The menus come with the shell's command table; until then the bar is empty.
    juce::StringArray getMenuBarNames() override { return {}; }
    juce::PopupMenu getMenuForIndex (int, const juce::String&) override { return {}; }
    void menuItemSelected (int, int) override {}

    // Size limits and aspect ratio from the mixer's baseWidth, then the mixer's scale from the window's
    // width against the width the mixer had (per cent, rounded).
    void updateWindowSize (int oldBaseWidth);

    // Closing hides the window (the process keeps running); both clear isWindowShown.
    void closeButtonPressed() override;
    void minimiseButtonPressed() override;
    // Becoming the active window sets isWindowShown.
    void activeWindowStatusChanged() override;
    // True while the window is shown to the user; the mixer's meters run only then.
    bool isWindowShown = false;

    // The resizer corner follows the mixer's scale.
    void resized() override;
    // After an interactive resize the menus and the toolbar show the new scale.
    void resizeStart() override {}
    void resizeEnd() override;
    CustomComponentBoundsConstrainer constrainer;

    // Opens the virtual devices dialog, one at a time; the dialog clears the flag when it goes.
    void showVirtualDriversSetup();
    bool virtualDriversDialogIsOpen = false;
    // The hot-key and MIDI setup dialogs (the toolbar's buttons); they come with the dialog launchers.
    void showKeyMappingsDialog();
    void showMidiSettings();


    std::unique_ptr<GraphDocumentComponent> graphHolder;
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;
    juce::Array<juce::PluginDescription> internalTypes;
    juce::Array<juce::PluginDescription> pluginDescriptions;
    juce::KnownPluginList::SortMethod pluginSortMethod = defaultPluginSortMethod;

private:
    // The quit's view of the window and its document.
    bool hasSessionDocument() const override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File&) override;
    void writeSettings() override;
    int closePluginWindows() override;
    juce::Result saveSession (const juce::File&) override;
    void tearDownAudio() override;
    void stopMessageLoop() override;
    void showQuitDialog (std::function<void()> onQuit) override;
    void showSaveFailed (const juce::File&, const juce::String& reason, std::function<void (bool)> onChoice) override;

    std::optional<float> getApplicationScale() const override;
    void setQuitDialogShowing (bool showing) override { quitFlow.state.quitDialogShowing = showing; }
    void setShowQuitMessage (bool show) override { quitFlow.state.showQuitMessage = show; }

    // The default stream-mix device exists in the driver, carries its name and is on.
    void ensureDefaultStreamMixDevice();
    // Size rules, the resizer and dragging by the mixer's title, outputs and sample-rate bars.
    void setUpFrame();
    // The window's last words to the settings: device options, key and MIDI mappings, launch agent,
    // visible strips.
    void storeSettingsOnClose (juce::PropertiesFile&);
    juce::Array<juce::Component*> dragHandles() const;
    void restoreKnownPluginList (juce::PropertiesFile&);
    void scanForPlugins (juce::PropertiesFile&);

    std::unique_ptr<PluginSplashListWindow> pluginListWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainHostWindow)
};

// Titled "Available Plugins"; on the desktop but never shown. It owns the list component.
class MainHostWindow::PluginSplashListWindow final : public juce::DocumentWindow
{
public:
    PluginSplashListWindow (MainHostWindow& owner, std::unique_ptr<VelmorPluginListComponent> content);
    ~PluginSplashListWindow() override;

    VelmorPluginListComponent& getListComponent() const;

private:
    MainHostWindow& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSplashListWindow)
};

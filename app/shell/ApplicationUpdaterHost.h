#pragma once

#include "updater/UpdaterHost.h"

class PluginHostApp;

// The application's answers to the updater, from its main window's mixer document and its settings
// store; the application object installs it while it lives and lets it go as it ends, after which a
// handle still held gives the answers without an application.
class ApplicationUpdaterHost final : public UpdaterHost
{
public:
    explicit ApplicationUpdaterHost (PluginHostApp& application);

    // The mixer document's scale and monitor; without a main window the answers without an application.
    float getInterfaceScale() override;
    juce::Rectangle<int> getMonitorUserArea() override;
    // PluginHostApp::setAutomaticVersionCheckingEnabled.
    void setAutomaticVersionCheckingEnabled (bool enabled) override;
    // The main window's quit flow, already confirmed; without a main window the message loop stops.
    void quitApplication() override;
    juce::PropertiesFile* getUserSettings() override;

    // On the message thread, as the application ends: from here the answers without an application.
    void applicationEnds() { app = nullptr; }

private:
    PluginHostApp* app;
};

#pragma once

#include "RoutingTestSupport.h"

#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace commandstest
{
// The running application as start-up leaves it, on the simulated server with the real driver:
// the settings store in a temporary home, the main window with its mixer, and the command manager
// holding the application's and the window's commands. The settings store comes after the window,
// so the window's start-up plug-in scan does not run.
class ShellTest : public routingtest::RoutingTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    MainHostWindow& window() { return *app->mainWindow; }
    GraphDocumentComponent& mixer() { return *app->mainWindow->graphHolder; }
    juce::ApplicationCommandManager& commands() { return *app->commandManager; }
    juce::PropertiesFile& settings() { return *app->appProperties->getUserSettings(); }

    // The window on the desktop, shown.
    void showWindow();

    pravel::test::TemporaryFolder home;
    std::unique_ptr<PluginHostApp> app;
};

// The windows on the desktop whose title or name is `title`.
int countWindows (const juce::String& title);
// The first dialog window titled `title`, or null.
juce::DialogWindow* findDialog (const juce::String& title);
// Closes every dialog window titled `title` as its close button does, and lets the deletion run.
void closeDialogs (const juce::String& title);

// Runs `answer` on the first alert window that comes up inside `during` (a modal loop), then
// returns whether one came up.
bool answerAlert (const std::function<void (juce::AlertWindow&)>& answer, const std::function<void()>& during);

// Writes a picture of the component to the test artifacts.
void writeArtifact (juce::Component& component, const juce::String& name);
} // namespace commandstest

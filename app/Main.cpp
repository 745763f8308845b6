// The application's entry point: the framework creates PluginHostApp and runs it.
#include "juce/WindowManagerProtocols.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"

#include <csignal>
#include <cstring>

JUCE_CREATE_APPLICATION_DEFINE (PluginHostApp)

int main (int argc, char* argv[])
{
    // The framework's web view runs its page in a child started as this program with this switch.
    const bool pageHelper = argc > 1 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0;

    // A pipe whose reader died (the web view's page helper) answers a write with an error to check,
    // not with the end of the program and the user's unsaved work. The helper keeps the default.
    std::signal (SIGPIPE, pageHelper ? SIG_DFL : SIG_IGN);

    std::unique_ptr<pravel::platform::WindowManagerProtocols> protocols;
    if (! pageHelper)
        protocols = std::make_unique<pravel::platform::WindowManagerProtocols>();

    GraphDocumentComponent::showDriverWarningBox = true;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}

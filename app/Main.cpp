// The application's entry point: the framework creates PluginHostApp and runs it.
#include "shell/HostStartup.h"

START_JUCE_APPLICATION (PluginHostApp)

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class UserSettingsProvider;

// The first moments a hosted plug-in's own code runs: being scanned, being created and being prepared
// for the first time. A plug-in that crashes PRAVEL there is listed in the crash file
// ("OrbrookRecentlyCrashedPluginsList" beside the user settings, one file or identifier per line, as
// the framework's scanner writes it), so it is found in it at the next start and blacklisted before
// anything loads it again (VelmorPluginListComponent). A plug-in that crashes later, while it
// processes audio, ends PRAVEL: it runs inside the process. Message thread.

inline constexpr const char* crashedPluginsFileName = "OrbrookRecentlyCrashedPluginsList";

// The crash file beside the settings file.
juce::File crashedPluginsFileBeside (const juce::PropertiesFile& settings);

// The user's crash file; none without a settings store (engine parts used alone), and then nothing
// is recorded.
juce::File crashedPluginsFileOfUser (UserSettingsProvider*);

// The crash file's lines, as the framework's scanner reads them (empty lines dropped).
juce::StringArray readCrashedPluginsFile (const juce::File&);

// A plug-in of another maker: of any format but the system's own internal one.
bool isHostedPlugin (const juce::PluginDescription&);

// While it exists, a fatal signal of the thread that made it (a segmentation fault, bus error,
// illegal instruction, floating-point exception or abort) lists the plug-in in the crash file, as
// one more line, before the signal goes on to the handler that was there before. PRAVEL ended from
// outside, or by a crash of another thread, lists nothing: the plug-in is tried again at the next
// start. Nothing for a plug-in that is not hosted or without a crash file. While one exists its
// thread has an alternate signal stack (its own, else one the record sets up and takes away again),
// so a plug-in that overflows the stack is listed too (one ended on another thread leaves its
// thread the stack).
class PluginStartRecord
{
public:
    PluginStartRecord (const juce::File& crashFile, const juce::PluginDescription&);
    ~PluginStartRecord();

private:
    int slot = -1;
    int thread = 0; // the thread that made it (its kernel id)

    JUCE_DECLARE_NON_COPYABLE (PluginStartRecord)
};

// The sample rate and block size a plug-in is created and first prepared at: the graph's while it is
// prepared, else 48 kHz and 1024 samples (the mixer's defaults), never 0.
struct PluginStartSettings
{
    double sampleRate = 48000.0;
    int blockSize = 1024;
};
PluginStartSettings pluginStartSettingsFor (const juce::AudioProcessorGraph&);

// The plug-in's first prepare, done before it joins the graph (under the caller's record), then
// released again: the graph prepares it for the run. The framework's LV2 host makes a new instance in
// every prepare; an instance it replaces or frees is activated and deactivated first
// (platform/juce/LV2InstanceLifecycle.cpp).
void prepareForTheFirstTime (juce::AudioPluginInstance&, const PluginStartSettings&);

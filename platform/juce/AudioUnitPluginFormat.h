#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <AudioToolbox/AudioComponent.h>

#if JUCE_PLUGINHOST_AU && (JUCE_MAC || JUCE_IOS)
 #error "the framework brings its own Audio Unit format on this platform"
#endif

namespace juce
{
// The framework's "AudioUnit" plug-in format, which it offers only on macOS. Components are
// found in the audio component registry and named by identifiers of the form
// "AudioUnit:Effects/aufx,Abcd,Mnfr"; their code cannot be loaded here, so instances are never
// created and the base class cannot describe a component (a subclass may, from registry data).
class AudioUnitPluginFormat : public AudioPluginFormat
{
public:
    AudioUnitPluginFormat() = default;
    ~AudioUnitPluginFormat() override = default;

    static String getFormatName() { return "AudioUnit"; }
    String getName() const override { return getFormatName(); }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }

    void findAllTypesForFile (OwnedArray<PluginDescription>&, const String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const String& fileOrIdentifier) override;
    String getNameOfPluginFromIdentifier (const String& fileOrIdentifier) override;
    bool pluginNeedsRescanning (const PluginDescription&) override;
    StringArray searchPathsForPlugins (const FileSearchPath&, bool recursive, bool allowAsync) override;
    bool doesPluginStillExist (const PluginDescription&) override;
    FileSearchPath getDefaultLocationsToSearch() override;

    // "AudioUnit:" + the folder of the component's type + its three codes, e.g.
    // "AudioUnit:Synths/aumu,Abcd,Mnfr"; types without a folder get none.
    static String createPluginIdentifier (const AudioComponentDescription&);
    static String osTypeToString (OSType);

    // The text given when an instance is asked for.
    static String cannotLoadMessage();

private:
    void createPluginInstance (const PluginDescription&, double initialSampleRate, int initialBufferSize,
                               PluginCreationCallback) override;
    bool requiresUnblockedMessageThreadDuringCreation (const PluginDescription&) const override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioUnitPluginFormat)
};
} // namespace juce

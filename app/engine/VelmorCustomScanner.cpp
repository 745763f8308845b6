#include "engine/VelmorCustomScanner.h"

#include "engine/VelmorAudioUnitPluginFormat.h"

bool VelmorCustomScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (format.getName() != VelmorAudioUnitPluginFormat::getFormatName())
        return false;

    VelmorAudioUnitPluginFormat describer;
    describer.findAllTypesForFile (result, fileOrIdentifier);
    return ! result.isEmpty();
}

#include "engine/VelmorCustomScanner.h"

#include "engine/VelmorAudioUnitPluginFormat.h"

namespace
{
// The formats this platform hosts.
bool isDescribedByItsFormat (const juce::String& formatName)
{
    return formatName == "VST3" || formatName == "LV2";
}
} // namespace

bool VelmorCustomScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    const auto formatName = format.getName();

    if (formatName == VelmorAudioUnitPluginFormat::getFormatName())
    {
        VelmorAudioUnitPluginFormat describer;
        describer.findAllTypesForFile (result, fileOrIdentifier);
        return ! result.isEmpty();
    }

    // This platform's own plug-ins are described by their format, as the framework's scan does;
    // a file that describes nothing today is not blacklisted, only one that crashes the scan.
    if (isDescribedByItsFormat (formatName))
    {
        format.findAllTypesForFile (result, fileOrIdentifier);
        return true;
    }

    return false;
}

/*
 * Restores the UTF-8 texts of LV2 plug-ins. readBytesAsUtf8 rebuilds the bytes from a text whose
 * characters are all below 256 and decodes them when they form valid UTF-8. The other functions
 * apply it only to LV2 descriptions and instances and leave other formats as they are.
 */
#include "engine/PluginTexts.h"

namespace
{
bool isLV2 (const juce::PluginDescription& description)
{
    return description.pluginFormatName == "LV2";
}
} // namespace

juce::String readBytesAsUtf8 (const juce::String& text)
{
    juce::MemoryBlock bytes;
    bool anyAbove127 = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // A character above 255 cannot stand for one byte, so the text is already decoded and is
        // returned as it is.
        if (c > 255)
            return text;
        anyAbove127 = anyAbove127 || c > 127;
        const auto byte = (char) (unsigned char) c;
        bytes.append (&byte, 1);
    }

    // Plain ASCII reads the same either way, so it is returned unchanged.
    if (! anyAbove127)
        return text;

    const auto* data = static_cast<const char*> (bytes.getData());
    // One-byte text that is not valid UTF-8 stays as it was; a lone 0xE9 byte is one such case.
    if (! juce::CharPointer_UTF8::isValidString (data, (int) bytes.getSize()))
        return text;

    return juce::String::fromUTF8 (data, (int) bytes.getSize());
}

juce::PluginDescription withPluginTextsAsUtf8 (juce::PluginDescription description)
{
    if (! isLV2 (description))
        return description;

    for (auto* text : { &description.name, &description.descriptiveName, &description.manufacturerName,
                        &description.category, &description.version })
        *text = readBytesAsUtf8 (*text);
    return description;
}

juce::String pluginNameOf (const juce::AudioProcessor& processor)
{
    if (auto* plugin = dynamic_cast<const juce::AudioPluginInstance*> (&processor))
        if (isLV2 (plugin->getPluginDescription()))
            return readBytesAsUtf8 (processor.getName());

    return processor.getName();
}

juce::PluginDescription pluginDescriptionOf (const juce::AudioPluginInstance& instance)
{
    return withPluginTextsAsUtf8 (instance.getPluginDescription());
}

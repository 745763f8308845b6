#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Plug-in names and texts as the user reads them. The framework's LV2 host takes a plug-in's name,
// maker and category from lilv's UTF-8 strings one byte per character ("Î¼-Law Compressor" for
// "μ-Law Compressor"); these give them back as UTF-8. Message thread or any thread; they allocate.

// The text whose characters are all below 256 and whose bytes, taken as UTF-8, are valid and hold a
// character of two bytes or more, decoded as UTF-8; any other text unchanged.
juce::String readBytesAsUtf8 (const juce::String& readOneBytePerCharacter);

// An LV2 description with its texts read as UTF-8; descriptions of other formats are unchanged.
juce::PluginDescription withPluginTextsAsUtf8 (juce::PluginDescription);

// The processor's name, an LV2 plug-in's read as UTF-8.
juce::String pluginNameOf (const juce::AudioProcessor&);

// The description the instance reports, an LV2 plug-in's texts read as UTF-8.
juce::PluginDescription pluginDescriptionOf (const juce::AudioPluginInstance&);

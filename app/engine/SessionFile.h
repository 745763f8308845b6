#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace SessionFile
{
static constexpr const char* rootTag = "FILTERGRAPH2";
static constexpr const char* legacyRootTag = "FILTERGRAPH";
static constexpr const char* notAValidGraphFile = "Not a valid graph file";

// The session tree of a file's text: null unless the text is one complete XML document whose
// root is "FILTERGRAPH2" or "FILTERGRAPH" (in any case). Nothing outside the text is read.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
std::unique_ptr<juce::XmlElement> parse (const juce::File& file);
} // namespace SessionFile

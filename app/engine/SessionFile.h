#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>
#include <optional>

namespace SessionFile
{
static constexpr const char* rootTag = "FILTERGRAPH2";
static constexpr const char* legacyRootTag = "FILTERGRAPH";
static constexpr const char* notAValidGraphFile = "Not a valid graph file";

// The largest session file read (far above any session with its icons and plug-in states).
static constexpr juce::int64 maxFileBytes = 64ll * 1024 * 1024;
// The most plug-in nodes ("FILTER" elements) a session file may hold: the program's own sessions hold
// about a hundred, and every node costs memory (an internal reverb about 100 KB) before any check of
// its own.
static constexpr int maxNodes = 1024;

// The session tree of a file's text: null unless the text is one complete XML document within the
// outside-text bounds (juce/OutsideText.h) whose root is "FILTERGRAPH2" or "FILTERGRAPH" (in any
// case). The problem is set when the text or file passes those bounds (or cannot be read), and
// empty otherwise. Nothing outside the text is read.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String* problem = nullptr);
std::unique_ptr<juce::XmlElement> parse (const juce::File& file, juce::String* problem = nullptr);

// A strip element's slot attribute: the base name followed by the digits 0 up to the slot position
// ("pluginUid0", "pluginUid01", ... "pluginUid01234"). The main panel's element uses single digits.
juce::String stripSlotAttributeName (const juce::String& baseName, int position);

// Where saved windows may be placed: the displays' user area, or the display server's 16-bit
// coordinates when there is no display.
juce::Rectangle<int> getScreenArea();

// Bytes of the framework's base-64 text form (the byte count, '.', then the characters those bytes
// need), decoded only when the text has exactly that many characters: the framework's own decoder
// allocates whatever count the text states. Empty text gives no bytes.
bool decodeBase64Text (const juce::String& text, juce::MemoryBlock& block);

// A whole number (read as a number, rounded) brought into [min, max]; an absent attribute or text
// that is no finite number gives the fallback.
int readClampedInteger (const juce::XmlElement& element, const juce::String& name, int min, int max, int fallback = 0);

// Whether a session tree's "SESSION" "Version" (major × 65536 + minor × 256 + patch) is later than
// this program's; text that is no number is not.
bool isFromNewerVersion (const juce::XmlElement& root);

// The children of a session element with the tag (in any case), and the first of them or null.
juce::Array<const juce::XmlElement*> childrenTagged (const juce::XmlElement& parent, const char* tag);
const juce::XmlElement* firstChildTagged (const juce::XmlElement& parent, const char* tag);

// A strip element's place in its pool ("index", 0 when absent); nothing when the text is no whole number.
std::optional<juce::int64> readStripIndex (const juce::XmlElement& element);

// The plug-in slots the main panel's element names (positions 0 to 4).
constexpr int numSavedSlots = 5;

struct SlotEntry
{
    juce::uint32 savedId = 0;
    bool bypass = false;
};

// The mixer-level settings as they will be applied: window geometry brought onto the screen,
// other numbers out of their range taken as absent.
struct MixerSettings
{
    juce::Rectangle<int> windowBounds;
    double scale = 100.0;
    int bufferSize = 0;
    double sampleRate = 0.0;
    std::array<bool, 3> listenTo {};
};

// The mixer's part of a checked session tree, which the mixer document applies.
struct MixerContent
{
    const juce::XmlElement* pravel = nullptr; // null: the file has no "PRAVEL" element
    MixerSettings mixer;
    const juce::XmlElement* mainPlugins = nullptr;
    std::array<SlotEntry, numSavedSlots> mainSlots;
};
} // namespace SessionFile

#pragma once

// Bounds for the text the program reads from outside (files, feeds, plug-in states), checked before
// the framework's parsers see it. Those parsers recurse once per nesting level, grow an attribute's
// text one entity at a time (a copy of the whole value each time) and a JSON object's members one
// linear search at a time, and the XML one expands document-type entities (recursively, and from
// files the document names). A text within these bounds parses in time linear in its size.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace pravel::platform::outside
{
constexpr int maxDepth = 256;
// Bytes the framework's XML reader may copy while it grows attribute values entity by entity (counted
// high: input bytes, one copy per append).
constexpr unsigned long long maxEntityCopyBytes = 1ull << 32;
// Elements, attributes and texts of one XML document: the framework allocates each on its own and looks
// every element and attribute name up in its shared string pool under a lock.
constexpr int maxXmlNodes = 1 << 20;
// Members of one JSON object (the framework's object looks each new one up among the earlier ones).
constexpr int maxJsonMembers = 1024;
// Distinct names of one text, XML element and attribute names together, or JSON member names: each new
// one goes into the framework's one sorted string pool, which moves every later entry to make room.
constexpr int maxDistinctNames = 4096;
constexpr juce::int64 maxDocumentBytes = 64ll * 1024 * 1024;

struct XmlCheck
{
    juce::String problem; // empty when the text is within the bounds
    bool complete = false; // the root element is closed and only comments follow it
    bool malformed = false; // the problem is syntax the framework's reader refuses too, not a bound
};

// Checks an XML text: well-formed UTF-8 without NUL, no document type declaration, only the five
// named entities and character references to characters, nesting within maxDepth, at most maxXmlNodes
// elements, attributes and texts, at most maxDistinctNames element and attribute names, and the entity
// copying within its bound. Syntax the framework's reader refuses too is refused here.
XmlCheck checkXml (const char* utf8, size_t size);

// An XML document that passed checkXml and the framework's reader; null with the problem otherwise.
// With requireComplete a text cut off before its root element's end is refused as well.
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String& problem, bool requireComplete = true);

// AudioProcessor::getXmlFromBinary's format read through parseXml.
std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes);

// Checks a JSON text: well-formed UTF-8 without NUL, nesting within maxDepth and objects within
// maxJsonMembers, at most maxDistinctNames member names. The empty problem when it is within them.
juce::String checkJson (const char* utf8, size_t size);

// juce::JSON::parse of a checked text; a text past the bounds fails with the problem.
juce::Result parseJson (const juce::String& text, juce::var& result);

// Reads a whole file of at most maxBytes; false with the problem otherwise ("larger than N MB"...).
bool readFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes, juce::String& problem);

// "64 MB" for a bound in bytes.
juce::String describeBytes (juce::int64 bytes);

} // namespace pravel::platform::outside

#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

// The stored form of the MIDI mappings (settings key "midiMappings"): an element "MIDIMAPPINGS"
// with one child per mapping, "NOTEONMAPPING" or "CONTROLLERMAPPING", whose "midiId", "commandId"
// and "midiChannel" are lower-case hexadecimal.
struct MidiMappingTarget
{
    int commandId = 0;
    int channel = 0;

    bool operator== (const MidiMappingTarget& other) const { return commandId == other.commandId && channel == other.channel; }
};

// MIDI note or controller number -> its targets, in ascending number order.
using MidiMappingMap = std::map<int, std::vector<MidiMappingTarget>>;

namespace MidiMappingsXml
{
// Appends the stored mappings to the maps (nothing is cleared). A null element or another root tag
// (compared ignoring case) adds nothing; unknown children are skipped; a missing attribute is 0.
void restore (const juce::XmlElement* xml, MidiMappingMap& noteOn, MidiMappingMap& controller);

std::unique_ptr<juce::XmlElement> create (const MidiMappingMap& noteOn, const MidiMappingMap& controller);
} // namespace MidiMappingsXml

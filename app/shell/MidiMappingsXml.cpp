/*
 * Converts MIDI mappings between the note-on and controller maps and their XML form. create writes
 * the note-on children first and then the controller ones, with one child per target and every
 * number as hex text. restore sorts the children back into the matching map by tag. Because the
 * keys come out in ascending order and each target list keeps its order, restoring into empty maps
 * gives back the same maps.
 */
#include "shell/MidiMappingsXml.h"

namespace MidiMappingsXml
{
namespace
{
int hexAttribute (const juce::XmlElement& e, const char* name)
{
    // Parses the hex text, so "1f" gives 31.
    return e.getStringAttribute (name).getHexValue32();
}

void add (juce::XmlElement& root, const char* tag, const MidiMappingMap& map)
{
    // A number with three targets gives three children that share the same midiId.
    for (const auto& [midiId, targets] : map)
        for (const auto& target : targets)
        {
            auto* child = root.createNewChildElement (tag);
            child->setAttribute ("midiId", juce::String::toHexString (midiId));
            child->setAttribute ("commandId", juce::String::toHexString (target.commandId));
            child->setAttribute ("midiChannel", juce::String::toHexString (target.channel));
        }
}
} // namespace

void restore (const juce::XmlElement* xml, MidiMappingMap& noteOn, MidiMappingMap& controller)
{
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("MIDIMAPPINGS"))
        return;

    for (auto* child : xml->getChildIterator())
    {
        MidiMappingMap* map = child->hasTagName ("NOTEONMAPPING")       ? &noteOn
                              : child->hasTagName ("CONTROLLERMAPPING") ? &controller
                                                                        : nullptr;
        // Children with any other tag are skipped.
        if (map == nullptr)
            continue;
        (*map)[hexAttribute (*child, "midiId")].push_back ({ hexAttribute (*child, "commandId"), hexAttribute (*child, "midiChannel") });
    }
}

std::unique_ptr<juce::XmlElement> create (const MidiMappingMap& noteOn, const MidiMappingMap& controller)
{
    auto root = std::make_unique<juce::XmlElement> ("MIDIMAPPINGS");
    add (*root, "NOTEONMAPPING", noteOn);
    add (*root, "CONTROLLERMAPPING", controller);
    return root;
}
} // namespace MidiMappingsXml

#pragma once

// Plug-in states as a session file holds them ("STATE": the framework's base-64 text of the block),
// damaged in the ways a file on disk can be: the text itself, or the block it still encodes.
#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace pravel::test
{
enum class StateDamage
{
    notBase64,         // a character the base-64 alphabet does not have
    base64CharChanged, // one character of the text another one: the block's first bytes change
    invalidByte,       // one 0xFF byte in the document
    unknownEntity,     // "&nbsp;", which XML does not define
    deepNesting,       // elements nested 257 deep
};

inline const char* describe (StateDamage damage)
{
    switch (damage)
    {
        case StateDamage::notBase64: return "a text that is not base-64";
        case StateDamage::base64CharChanged: return "one base-64 character changed";
        case StateDamage::invalidByte: return "one byte that is not UTF-8";
        case StateDamage::unknownEntity: return "an unknown entity";
        case StateDamage::deepNesting: return "nesting 257 deep";
    }
    return "";
}

// The state text of a block, as the session file writes it.
inline juce::String stateTextOf (const juce::MemoryBlock& block) { return block.toBase64Encoding(); }

// The document of a state text made by the framework's binary XML form; null when it holds none.
inline std::unique_ptr<juce::XmlElement> documentOfStateText (const juce::String& text)
{
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline juce::String stateTextOfDocument (const juce::XmlElement& document)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (document, block);
    return stateTextOf (block);
}

// The state text with its block damaged. The document's damage goes at the value of the third
// `attribute` (the third sample path, the third parameter's value), or just inside the root's end.
inline juce::String damagedStateText (const juce::String& text, StateDamage damage, const std::string& attribute)
{
    const auto dot = text.indexOfChar ('.');
    if (damage == StateDamage::notBase64)
        return text.substring (0, dot + 1) + "#" + text.substring (dot + 2);
    if (damage == StateDamage::base64CharChanged)
        return text.substring (0, dot + 1) + (text[dot + 1] == 'A' ? "B" : "A") + text.substring (dot + 2);

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text) || block.getSize() < 9)
        return {};
    // The framework's form: a magic number, the text's length, the text, a NUL.
    std::string xml ((const char*) block.getData() + 8, block.getSize() - 9);

    size_t at = 0;
    for (int found = 0; found < 3; ++found)
    {
        at = xml.find (attribute + "=\"", found == 0 ? 0 : at + 1);
        if (at == std::string::npos)
            return {};
    }
    at += attribute.size() + 2;

    if (damage == StateDamage::invalidByte)
        xml.insert (at, "\xff");
    else if (damage == StateDamage::unknownEntity)
        xml.insert (at, "&nbsp;");
    else
    {
        std::string nested;
        for (int i = 0; i < 256; ++i)
            nested += "<d>";
        for (int i = 0; i < 256; ++i)
            nested += "</d>";
        xml.insert (xml.rfind ("</"), nested);
    }

    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return stateTextOf (out.getMemoryBlock());
}
} // namespace pravel::test

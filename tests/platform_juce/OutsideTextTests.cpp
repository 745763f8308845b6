/*
 * Tests the bounded readers for text from outside the program. The check functions walk XML or
 * JSON and return a reason for any text they refuse, such as too deep, too many names or members,
 * entities in values, bad UTF-8 or NUL bytes. The parse functions build framework objects only
 * from texts that pass. The same limits hold for the binary state form and for files read up to a
 * byte bound. A seeded mutation run at the end feeds damaged texts to both parsers.
 */
#include "juce/OutsideText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace pravel::platform;

namespace
{
std::string repeat (const std::string& s, size_t n)
{
    std::string out;
    out.reserve (s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// Gives `levels` nested elements, so nested(256) reaches the deepest allowed level and nested(257)
// goes one past it.
std::string nested (size_t levels)
{
    return repeat ("<a>", levels) + repeat ("</a>", levels);
}

// A root "R" holding `elements` elements named "e0", "e1", ..., the first with `attributes` attributes named
// "a0", "a1", ... on the first element, so the text has 1 + elements + attributes distinct names.
std::string distinctNames (size_t elements, size_t attributes)
{
    // With maxDistinctNames − 1 elements plus the root, the count is exactly maxDistinctNames.
    // distinctNames(2048, 2048) gives 1 + 2048 + 2048 = 4097 names.
    std::string text = "<R>";
    for (size_t i = 0; i < elements; ++i)
    {
        text += "<e" + std::to_string (i);
        for (size_t a = 0; i == 0 && a < attributes; ++a)
            text += " a" + std::to_string (a) + "=\"1\"";
        text += "/>";
    }
    return text + "</R>";
}

struct XmlCase
{
    const char* name;
    std::string text;
    const char* problem; // a part of the refusal, or "" for a text that reads
    // Whether the text is whole. It is compared only for texts with no problem, where false marks
    // a text cut inside a tag, or one with an element after the root, that is still not refused.
    bool complete = true;
};
} // namespace

TEST (OutsideText, XmlTextsAreReadOrRefusedWithTheirReason)
{
    // A million five-byte references make the 5 MB value. The same text is accepted as element
    // content, but refused inside an attribute value.
    const std::string amp = repeat ("&amp;", 1'000'000);
    // A self-closed element counts as a level, so <b/> under 256 open elements is refused like a
    // 257th. A text cut inside a tag is only marked incomplete, while one cut inside a character
    // is refused. Processing instructions are refused inside the root, but comments after the root
    // and a stray character between elements pass.
    const std::vector<XmlCase> cases {
        { "plain", R"(<?xml version="1.0"?><R a="1 &amp; 2 &#233; &#x1F600;"><B>t &lt; x</B><!-- c --></R>)", "" },
        { "byte-order mark", "\xEF\xBB\xBF<R/>", "" },
        { "256 levels", nested (256), "" },
        { "257 levels", nested (257), "nested deeper than 256" },
        { "100,000 levels", nested (100'000), "nested deeper than 256" },
        { "self-closed 257th level", repeat ("<a>", 256) + "<b/>" + repeat ("</a>", 256), "nested deeper than 256" },
        { "5 MB of &amp; in a value", "<R v=\"" + amp + "\"/>", "entities" },
        { "5 MB of &#65; in a value", "<R v=\"" + repeat ("&#65;", 1'000'000) + "\"/>", "entities" },
        { "5 MB of &amp; as text", "<R>" + amp + "</R>", "" },
        { "a document type", "<!DOCTYPE R [<!ENTITY a \"&a;\">]><R>&a;</R>", "document type" },
        { "an unknown entity", "<R v=\"&nbsp;\"/>", "entity other than" },
        { "a reference to NUL", "<R v=\"&#0;\"/>", "no character" },
        { "a reference past Unicode", "<R v=\"&#xFFFFFFFF;\"/>", "no character" },
        { "a surrogate reference", "<R v=\"&#55296;\"/>", "no character" },
        { "a malformed reference", "<R v=\"&#12a;\"/>", "malformed character reference" },
        { "a NUL byte", std::string ("<R>\0</R>", 8), "NUL" },
        { "a stray continuation byte", "<R v=\"\x80\"/>", "not UTF-8" },
        { "a cut character", "<R v=\"\xC3", "cut off" },
        { "an overlong slash", "<R v=\"\xC0\xAF\"/>", "not UTF-8" },
        { "unmatched quotes", "<R v=\"x/>", "unmatched quotes" },
        { "a cut first tag", "<R a=\"1\"", "", false },
        { "a cut closing tag", "<R><B/></R", "", false },
        { "an element after the root", "<R/><S/>", "", false },
        { "comments after the root", "<R/><!-- a --> <!-- b -->\n", "" },
        { "a processing instruction before text", "<R><?p?>text</R>", "processing instruction" },
        { "a processing instruction after a comment", "<R><!-- c --> <?p?><B/></R>", "processing instruction" },
        { "a stray character between elements", "<R><P a=\"1\"/>\n$ <P a=\"2\"/></R>", "" },
        { "element names at their bound", distinctNames (outside::maxDistinctNames - 1, 0), "" },
        { "element names past their bound", distinctNames (outside::maxDistinctNames, 0), "more than 4096 element and attribute names" },
        { "element and attribute names past their bound together", distinctNames (2048, 2048), "more than 4096 element and attribute names" },
    };

    for (const auto& c : cases)
    {
        // The text goes in as a pointer and length, so cases with embedded NUL bytes are checked
        // whole.
        const auto check = outside::checkXml (c.text.data(), c.text.size());
        // An empty expected problem means the text must read, and only then is completeness
        // compared.
        if (*c.problem == 0)
        {
            EXPECT_TRUE (check.problem.isEmpty()) << c.name << ": " << check.problem;
            EXPECT_EQ (check.complete, c.complete) << c.name;
        }
        else
            EXPECT_TRUE (check.problem.contains (c.problem)) << c.name << ": " << check.problem;
    }
}

TEST (OutsideText, ParsedXmlKeepsItsContentAndCutTextsAreRefused)
{
    juce::String problem;
    auto xml = outside::parseXml (R"(<R a="x &amp; &#233;"><B>t</B></R>)", problem);
    ASSERT_NE (xml, nullptr) << problem;
    // Entities are replaced in the parsed value: &amp; becomes & and &#233; becomes é in UTF-8.
    EXPECT_EQ (xml->getStringAttribute ("a"), juce::String (juce::CharPointer_UTF8 ("x & \xc3\xa9")));
    EXPECT_EQ (xml->getChildByName ("B")->getAllSubText(), "t");

    // A cut text is refused with "cut short" by default; passing false as the third argument
    // accepts the partial tree instead.
    EXPECT_EQ (outside::parseXml ("<R a=\"1\"", problem), nullptr);
    EXPECT_EQ (problem, "cut short");
    EXPECT_NE (outside::parseXml ("<R a=\"1\"", problem, false), nullptr);
    EXPECT_EQ (outside::parseXml ("plain text", problem), nullptr);
    // The depth bound applies to parseXml as well as checkXml.
    EXPECT_EQ (outside::parseXml (juce::String (nested (300)), problem), nullptr);
    EXPECT_TRUE (problem.contains ("deeper"));
}

TEST (OutsideText, BinaryXmlOfAProcessorStateIsCheckedToo)
{
    // The framework's binary form of a processor's state: a magic number, the length, the text.
    const auto binary = [] (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        // The length counts the text plus the zero byte written after it.
        out.writeInt ((int) text.size() + 1);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    const auto sound = binary ("<STATE a=\"1\"/>");
    const auto read = outside::xmlFromBinary (sound.getData(), (int) sound.getSize());
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getIntAttribute ("a"), 1);

    const auto deep = binary (nested (100'000));
    // A deep text inside a valid header is refused like the plain text.
    EXPECT_EQ (outside::xmlFromBinary (deep.getData(), (int) deep.getSize()), nullptr);
    // Three bytes cannot hold the two header integers, so nothing is read.
    EXPECT_EQ (outside::xmlFromBinary ("abc", 3), nullptr);
}

TEST (OutsideText, JsonTextsAreReadOrRefusedWithTheirReason)
{
    // Single-quoted keys and brackets inside strings are accepted. 1025 members in one object
    // exceed the bound even with a repeated name, while 10,000 small objects in an array pass.
    const std::vector<std::pair<std::string, const char*>> cases {
        { R"({ "a": [1, 2, { "b": "x]}\"" }], 'c': 1 })", "" },
        { "{\"devices\": " + repeat ("[", 100'000) + repeat ("]", 100'000) + "}", "nested deeper than 256" },
        { repeat ("[", 256) + repeat ("]", 256), "" },
        { repeat ("[", 257) + repeat ("]", 257), "nested deeper than 256" },
        { "{" + repeat ("\"a\":1,", 1024) + "\"a\":1}", "more than 1024 members" },
        { "[" + repeat ("{\"a\":1,\"b\":2},", 10'000) + "{}]", "" },
        { std::string ("{\"a\":\"\0\"}", 9), "NUL" },
        { "{\"a\":\"\xFF\"}", "not UTF-8" },
    };
    for (const auto& [text, problem] : cases)
    {
        const auto found = outside::checkJson (text.data(), text.size());
        if (*problem == 0)
            EXPECT_TRUE (found.isEmpty()) << text.substr (0, 60) << ": " << found;
        else
            EXPECT_TRUE (found.contains (problem)) << text.substr (0, 60) << ": " << found;
    }

    // Spread over small objects, so only the count of distinct names passes its bound.
    std::string spread = "[";
    for (int i = 0; i < 5000; ++i)
        spread += "{\"k" + std::to_string (i) + "\":0},";
    spread += "{}]";
    EXPECT_TRUE (outside::checkJson (spread.data(), spread.size()).contains ("member names"));

    juce::var parsed;
    EXPECT_TRUE (outside::parseJson (R"({"a": [1, 2]})", parsed).wasOk());
    EXPECT_EQ ((int) parsed["a"][1], 2);
    // 1000 unclosed brackets fail parseJson; which limit gives the reason is not asserted.
    EXPECT_TRUE (outside::parseJson (juce::String (repeat ("[", 1000)), parsed).failed());
}

TEST (OutsideText, FilesAreReadUpToTheirBound)
{
    juce::TemporaryFile temporary;
    const auto file = temporary.getFile();
    file.replaceWithText ("12345");
    juce::MemoryBlock bytes;
    juce::String problem;
    // A file exactly at the bound is read; one byte over gives a reason that names the bound.
    EXPECT_TRUE (outside::readFile (file, 5, bytes, problem));
    EXPECT_EQ (bytes.toString(), "12345");
    EXPECT_FALSE (outside::readFile (file, 4, bytes, problem));
    EXPECT_EQ (problem, "larger than 4 bytes");
    // A name with a fresh UUID refers to no file, so reading it fails.
    EXPECT_FALSE (outside::readFile (file.getSiblingFile ("missing-" + juce::Uuid().toString()), 5, bytes, problem));
}

// A bounded, seeded mutation run over a document of every kind of construct: each mutated text is
// read or refused, and one that passes the check is one the framework's reader takes without harm.
TEST (OutsideText, MutatedTextsAreReadOrRefused)
{
    const std::string xml = R"(<?xml version="1.0"?><!-- c --><R a="x &amp; &#233;" b='y'><B c="1">t &lt; <![CDATA[d]]></B><E/></R><?p?>)";
    const std::string json = R"({"a": [1, 2.5, {"b": "x\"y"}], "c": null, "d": true, 'e': "\u00e9"})";
    // A fixed seed makes every run see the same 3000 × 2 mutated texts.
    std::mt19937 random (70);
    // The alphabet mixes markup characters, high bytes and a NUL; sizeof − 1 drops only the
    // literal's terminator, so the embedded NUL stays in.
    static const char letters[] = "<>/&;#x\"'=![]{}:,\\ \x80\xc3\xe9\0a1";
    const std::string alphabet (letters, sizeof (letters) - 1);
    for (int round = 0; round < 3000; ++round)
    {
        for (const auto* original : { &xml, &json })
        {
            auto text = *original;
            // One to three edits per text, each replacing, inserting or deleting one byte at a
            // random position.
            for (int edits = 1 + (int) (random() % 3); --edits >= 0;)
            {
                const auto at = random() % text.size();
                switch (random() % 3)
                {
                    case 0: text[at] = alphabet[random() % alphabet.size()]; break;
                    case 1: text.insert (at, 1, alphabet[random() % alphabet.size()]); break;
                    default: text.erase (at, 1); break;
                }
            }
            if (original == &xml)
            {
                juce::String problem;
                // Results are ignored: the run requires only that each parse returns, and
                // incomplete trees are accepted so that more texts reach the framework's reader.
                outside::parseXml (juce::String::fromUTF8 (text.data(), (int) text.size()), problem, false);
            }
            else
            {
                juce::var result;
                outside::parseJson (juce::String::fromUTF8 (text.data(), (int) text.size()), result);
            }
        }
    }
}

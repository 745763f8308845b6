/*
 * Decides at start-up whether to run in the background, which session file to open, and whether
 * the settings file may be read and later saved. settingsFileProblem checks the file's size, bytes
 * and XML shape before the properties store reads it. When it reports a problem, or when the store
 * finds the file invalid, keepUnreadableSettings renames the file aside and returns a message for
 * the user, along with whether saving is allowed. chooseSessionFile returns only files that exist,
 * trying its sources in a fixed order.
 */
#include "shell/StartupSession.h"

#include "shell/QuitSession.h"

#include "juce/OutsideText.h"

namespace StartupSession
{
bool startsInBackground (const juce::String& wholeCommandLine)
{
    // This is an exact, case-sensitive match on the whole line: the switch followed by anything
    // else, or placed among other parameters, does not count.
    return wholeCommandLine == backgroundSwitch;
}

juce::File chooseSessionFile (const juce::StringArray& parameters, const juce::File& workingFolder,
                              const juce::String& recentSessionsText, const juce::File& defaultSession)
{
    for (const auto& parameter : parameters)
    {
        // An empty parameter would resolve to the working folder itself, so it is skipped.
        if (parameter.isEmpty())
            continue;
        const auto file = workingFolder.getChildFile (parameter);
        if (file.existsAsFile())
            return file;
    }

    juce::RecentlyOpenedFilesList recent;
    recent.restoreFromString (recentSessionsText);
    // Only the most recent entry is tried. If it has gone, the choice falls through to the default
    // session even when older entries still exist.
    if (recent.getNumFiles() > 0)
        if (const auto file = recent.getFile (0); file.existsAsFile())
            return file;

    if (defaultSession.existsAsFile())
        return defaultSession;

    return {};
}

SettingsCheck keepUnreadableSettings (const juce::PropertiesFile& settings)
{
    const auto file = settings.getFile();
    // There is nothing to keep when the store parsed the file or no file exists; the settings then
    // start fresh and may be saved.
    if (settings.isValidFile() || ! file.exists())
        return {};
    return keepUnreadableSettings (file, {});
}

SettingsCheck keepUnreadableSettings (const juce::File& file, const juce::String& problem)
{
    const auto reason = problem.isNotEmpty() ? " (" + problem + ")" : juce::String();
    // For a file named settings.xml this is settings.xml.unreadable, or a numbered sibling when
    // that name is taken, so a copy kept earlier is never replaced.
    const auto keep = file.getSiblingFile (file.getFileName() + ".unreadable").getNonexistentSibling();
    if (file.moveFileTo (keep))
        return { "The settings file " + file.getFullPathName() + " could not be read" + reason + "; it is kept as "
                     + keep.getFullPathName() + " and the settings start from their defaults.",
                 true };

    // Saving is refused because the unreadable file still sits where the store would write.
    return { "The settings file " + file.getFullPathName() + " could not be read" + reason + ", nor kept as "
                 + keep.getFullPathName() + " (" + QuitSession::describeWriteFailure (keep)
                 + "); the settings start from their defaults and are not saved in this run, so as not to write over it.",
             false };
}

namespace
{
// An element whose children mix text with elements, in the tree under `element`; `count` counts the
// tree's elements.
bool mixesTextWithElements (const juce::XmlElement& element, int& count)
{
    bool text = false, elements = false;
    // Counts this element before its children, and never counts text children: an element with two
    // element children counts 3.
    ++count;
    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            text = true;
        else
        {
            elements = true;
            // Stops at the first mixing element found at any depth; the count is then partial, and
            // the caller reports the mix instead.
            if (mixesTextWithElements (*child, count))
                return true;
        }
    }
    return text && elements;
}
} // namespace

juce::String settingsFileProblem (const juce::File& file)
{
    namespace outside = pravel::platform::outside;
    if (! file.exists())
        return {};

    juce::MemoryBlock bytes;
    juce::String problem;
    if (! outside::readFile (file, maxSettingsBytes, bytes, problem))
        return problem;
    // The bounds check runs on the raw bytes, before the framework's parser sees any of the text.
    const auto check = outside::checkXml ((const char*) bytes.getData(), bytes.getSize());
    if (check.problem.isNotEmpty())
        return check.problem;
    juce::XmlDocument document (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
    const auto root = document.getDocumentElement();
    if (root == nullptr)
        return "not XML (" + document.getLastParseError() + ")";
    // Checked after the parse, so a parse error, which says more, is reported first.
    if (! check.complete)
        return "cut short";
    if (! root->hasTagName ("PROPERTIES"))
        return "the root element is " + root->getTagName().quoted();

    // What the store makes of each value, and what reading it as XML again meets.
    int values = 0;
    for (auto* value : root->getChildWithTagNameIterator ("VALUE"))
    {
        // The 513th VALUE element fails the file; none after it are examined.
        if (++values > maxSettingsValues)
            return "more than " + juce::String (maxSettingsValues) + " values";
        const auto name = value->getStringAttribute ("name").quoted();
        juce::String text;
        if (auto* xml = value->getFirstChildElement())
        {
            int elements = 0;
            if (mixesTextWithElements (*xml, elements))
                return "the value " + name + " mixes text with elements";
            if (elements > maxValueElements)
                return "the value " + name + " has more than " + juce::String (maxValueElements) + " elements";
            // Produces the same one-line form the store builds on load, but only after the mix and
            // size checks that this writer needs.
            text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        }
        else
            text = value->getStringAttribute ("val");
        // Only text that starts like XML is checked again; plain values pass as they are.
        if (! text.trimStart().startsWithChar ('<'))
            continue;
        if (const auto inner = outside::checkXml (text.toRawUTF8(), text.getNumBytesAsUTF8()); inner.problem.isNotEmpty())
            return "the value " + name + ": " + inner.problem;
    }
    return {};
}
} // namespace StartupSession

// Start-up decisions: the background switch, the session to open, the stored options and the
// stored MIDI mappings.
#include "TestSupport.h"
#include "shell/MidiMappingsXml.h"
#include "shell/OptionValues.h"
#include "shell/StartupSession.h"

#include <gtest/gtest.h>

TEST (HostStartup, OnlyTheExactSwitchStartsInTheBackground)
{
    struct Case
    {
        const char* commandLine;
        bool background;
    };
    // Only the switch standing alone matches, exactly as spelled here, with no leading space, no
    // argument after it and in this case. A near spelling, the upper-case form, a trailing file
    // name or an empty command line each give false.
    for (const auto& c : { Case { "--run-in-backgroud", true }, Case { "--run-in-background", false }, Case { "--run-in-backgrout", false },
                           Case { " --run-in-backgroud", false }, Case { "--run-in-backgroud /tmp/a.pravel", false },
                           Case { "--RUN-IN-BACKGROUD", false }, Case { "", false } })
    {
        EXPECT_EQ (StartupSession::startsInBackground (c.commandLine), c.background) << c.commandLine;
    }
}

TEST (HostStartup, SessionIsTheFirstExistingFileThenTheMostRecentOneThenTheDefaultOne)
{
    pravel::test::TemporaryFolder temp;
    // Layout: cwd holds a.pravel and a directory named folder.pravel. b and recent sit beside cwd,
    // so b is reached only by its absolute path and a only through the cwd-relative lookup.
    const auto cwd = temp.get().getChildFile ("cwd");
    const auto a = cwd.getChildFile ("a.pravel");
    const auto b = temp.get().getChildFile ("b.pravel");
    const auto recent = temp.get().getChildFile ("recent.pravel");
    const auto folder = cwd.getChildFile ("folder.pravel");
    folder.createDirectory();
    for (const auto& f : { a, b, recent })
        f.replaceWithText ("<FILTERGRAPH2/>");

    // b is added before recent, and addFile puts the newest entry first, so recentText names
    // recent ahead of b. That is why each "most recent" case expects recent and never b.
    juce::RecentlyOpenedFilesList list;
    list.addFile (b);
    list.addFile (recent); // the most recent comes first
    const auto recentText = list.toString();
    // A recent list whose only entry is a directory, to show that a folder is not taken as the
    // most recent session.
    juce::RecentlyOpenedFilesList withAFolder;
    withAFolder.addFile (folder);
    // The default session is a real file with a parent folder made first. defaultFolder below is a
    // directory carrying the same file name.
    const auto defaultSession = temp.get().getChildFile ("Quenby Audio/PRAVEL.pravel");
    defaultSession.getParentDirectory().createDirectory();
    defaultSession.replaceWithText ("<FILTERGRAPH2/>");
    const auto defaultFolder = temp.get().getChildFile ("a folder/PRAVEL.pravel");
    defaultFolder.createDirectory();

    struct Case
    {
        const char* what;
        juce::StringArray parameters;
        juce::String recent;
        juce::File expected;
        // defaultSession defaults to an empty File, so the first nine cases run with no default
        // session and expect an empty File when nothing named or recent qualifies.
        juce::File defaultSession = {};
    };
    // Traced preference: named parameters are tried left to right, relative names against cwd,
    // skipping missing files, directories and the background switch. Then the most recent entry if
    // it is an existing file, then the default session if it is a file, else an empty File. In
    // "first existing of two", missing.pravel fails and a.pravel resolves to cwd/a.pravel, so b is
    // never reached.
    const Case cases[] = {
        { "relative name", { "a.pravel" }, recentText, a },
        { "absolute name", { b.getFullPathName() }, recentText, b },
        { "first existing of two", { "missing.pravel", "a.pravel", b.getFullPathName() }, {}, a },
        { "folder skipped", { "folder.pravel", b.getFullPathName() }, {}, b },
        { "the switch is not a file", { "--run-in-backgroud" }, recentText, recent },
        { "nothing named: most recent", {}, recentText, recent },
        { "most recent gone: defaults", {}, temp.get().getChildFile ("gone.pravel").getFullPathName(), {} },
        { "most recent is a folder: defaults", {}, withAFolder.toString(), {} },
        { "nothing at all: defaults", {}, {}, {} },
        // The quit saves into the default session when nothing else is named: it opens first.
        { "nothing named, no recent list: the default session", {}, {}, defaultSession, defaultSession },
        { "most recent gone: the default session", {}, temp.get().getChildFile ("gone.pravel").getFullPathName(), defaultSession,
          defaultSession },
        { "most recent is a folder: the default session", {}, withAFolder.toString(), defaultSession, defaultSession },
        { "a named file before the default session", { "a.pravel" }, {}, a, defaultSession },
        { "the most recent before the default session", {}, recentText, recent, defaultSession },
        { "the default session is a folder: defaults", {}, {}, {}, defaultFolder },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StartupSession::chooseSessionFile (c.parameters, cwd, c.recent, c.defaultSession), c.expected) << c.what;
}

TEST (SettingsStore, ASettingsFileThatDoesNotReadIsKeptAsideBeforeAnythingIsSavedOverIt)
{
    pravel::test::TemporaryFolder temp;
    const auto file = temp.get().getChildFile ("PRAVEL.settings");
    const auto unreadable = temp.get().getChildFile ("PRAVEL.settings.unreadable");
    const juce::String good ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"numScroll\" val=\"4\"/>\n</PROPERTIES>\n");

    struct Case
    {
        const char* what;
        juce::String text; // empty: no file
        bool kept;
    };
    // Every case expects maySave to be true. kept says whether the old text is copied to
    // PRAVEL.settings.unreadable and a message returned.
    const Case cases[] = {
        { "no file", {}, false },
        { "a good file", good, false },
        { "cut short", good.dropLastCharacters (20), true },
        { "not the settings' format", "<FILTERGRAPH2/>", true },
        { "not XML", "numScroll=4", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Wiping the folder each round stops a copy kept by the previous case from making
        // unreadable exist in this one.
        temp.get().deleteRecursively();
        temp.get().createDirectory();
        if (c.text.isNotEmpty())
            file.replaceWithText (c.text);
        // Read before the store opens the file, so it holds the damaged text as it was on disk. It
        // is empty in the no-file case.
        const auto before = file.loadFileAsString();

        juce::PropertiesFile::Options options;
        // The store reads the file as it is built, with default options. keepUnreadableSettings
        // then inspects what that load produced.
        juce::PropertiesFile settings (file, options);
        const auto check = StartupSession::keepUnreadableSettings (settings);
        EXPECT_TRUE (check.maySave);
        EXPECT_EQ (check.message.isNotEmpty(), c.kept);
        EXPECT_EQ (unreadable.existsAsFile(), c.kept);
        if (! c.kept)
            continue;

        EXPECT_EQ (unreadable.loadFileAsString(), before);
        EXPECT_TRUE (check.message.contains (unreadable.getFullPathName())) << check.message;
        // The store, empty, now writes a file of its own where the damaged one was.
        settings.setValue ("numScroll", 5);
        ASSERT_TRUE (settings.save());
        EXPECT_EQ (unreadable.loadFileAsString(), before);
    }

    // An earlier kept file is not overwritten: a free name is taken.
    const auto earlier = unreadable.loadFileAsString();
    file.replaceWithText ("damaged again");
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (file, options);
    const auto check = StartupSession::keepUnreadableSettings (settings);
    EXPECT_EQ (unreadable.loadFileAsString(), earlier);
    // The pattern only requires a 2 between the base name and the .unreadable suffix, without
    // fixing the exact numbering format. Exactly one such file must appear.
    const auto kept = temp.get().findChildFiles (juce::File::findFiles, false, "PRAVEL.settings*2*.unreadable");
    ASSERT_EQ (kept.size(), 1) << check.message;
    EXPECT_EQ (kept[0].loadFileAsString(), "damaged again");
    EXPECT_TRUE (check.message.contains (kept[0].getFullPathName())) << check.message;
}

// What the store would meet as it loads a file, checked before it is made: past the text bounds,
// a value the framework's one-line writer fails on, or a value whose text read again as XML passes them.
TEST (SettingsStore, AFileIsCheckedBeforeTheStoreReadsIt)
{
    pravel::test::TemporaryFolder temp;
    const auto file = temp.get().getChildFile ("PRAVEL.settings");
    const juce::String plugin ("<PLUGIN name=\"Amp\" format=\"LV2\" category=\"Amplifier\" manufacturer=\"Steve Harris\" "
                               "file=\"http://plugin.org.uk/swh-plugins/amp\" uniqueId=\"1\"/>");
    // Wraps value elements in a PROPERTIES root with an XML declaration, the shape the store
    // reads.
    const auto properties = [] (const juce::String& values) { return "<?xml version=\"1.0\"?>\n<PROPERTIES>" + values + "</PROPERTIES>\n"; };
    // deep(n) gives n nested elements, e.g. deep(2) is "<a><a></a></a>".
    const auto deep = [] (int levels) { return juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels); };
    const juce::String eAcute (juce::CharPointer_UTF8 ("\xc3\xa9"));
    // values(count) gives count VALUE elements whose names are padded to 7 digits (k0000000,
    // k0000001, ...), so no name repeats.
    const auto values = [] (int count)
    {
        juce::String text;
        for (int i = 0; i < count; ++i)
            text << "<VALUE name=\"k" << juce::String (i).paddedLeft ('0', 7) << "\" val=\"v\"/>";
        return text;
    };

    struct Case
    {
        const char* what;
        juce::String text;
        // problem must appear somewhere in the returned text. The file is accepted when the
        // returned text is empty.
        const char* problem; // a part of it, or "" when the file reads
    };
    // Depth traced: PROPERTIES, VALUE and deep(254) make 256 levels and pass, while deep(100000)
    // is refused. The 300 escaped openings inside val are plain text, but read again as XML they
    // nest 300 deep. "cut short" leaves the closing tag as "</PROP".
    const Case cases[] = {
        { "no file", {}, "" },
        { "a plug-in list", properties ("<VALUE name=\"pluginList\"><KNOWNPLUGINS>" + plugin + plugin + "</KNOWNPLUGINS></VALUE>"), "" },
        { "plain values", properties ("<VALUE name=\"numScroll\" val=\"4\"/><VALUE name=\"x\" val=\"&lt;a/&gt;\"/>"), "" },
        { "a stray character between plug-ins",
          properties ("<VALUE name=\"pluginList\"><KNOWNPLUGINS>" + plugin + "\n$     " + plugin + "</KNOWNPLUGINS></VALUE>"), "mixes text" },
        { "nested 100,000 deep", properties ("<VALUE name=\"other\">" + deep (100000) + "</VALUE>"), "deeper than 256" },
        { "nested within the bound", properties ("<VALUE name=\"other\">" + deep (254) + "</VALUE>"), "" },
        { "XML nested 300 deep inside a value's text",
          properties ("<VALUE name=\"other\" val=\"" + juce::String::repeatedString ("&lt;a&gt;", 300) + "\"/>"), "deeper than 256" },
        { "a long run of entities", properties ("<VALUE name=\"other\"><A v=\"" + juce::String::repeatedString ("&amp;", 1000000) + "\"/></VALUE>"),
          "entities" },
        { "a long run of accented letters (written again as entities)",
          properties ("<VALUE name=\"other\"><A v=\"" + juce::String::repeatedString (eAcute, 1000000) + "\"/></VALUE>"), "entities" },
        { "a document type", "<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;\">]>" + properties ("<VALUE name=\"x\" val=\"&a;\"/>"), "document type" },
        { "a plug-in list at its bound", properties ("<VALUE name=\"pluginList\"><KNOWNPLUGINS>" + juce::String::repeatedString (plugin, 4095) + "</KNOWNPLUGINS></VALUE>"), "" },
        { "a plug-in list past its bound", properties ("<VALUE name=\"pluginList\"><KNOWNPLUGINS>" + juce::String::repeatedString (plugin, 4096) + "</KNOWNPLUGINS></VALUE>"),
          "more than 4096 elements" },
        { "values at their bound", properties (values (StartupSession::maxSettingsValues)), "" },
        { "values past their bound", properties (values (StartupSession::maxSettingsValues + 1)), "more than 512 values" },
        { "cut short", properties ("").dropLastCharacters (8), "cut short" },
        { "another root", "<FILTERGRAPH2/>", "root element" },
        { "the binary form's magic", "PROP\x01\x00\x00\x00", "no element" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.deleteFile();
        if (c.text.isNotEmpty())
        {
            ASSERT_TRUE (file.replaceWithText (c.text));
        }
        const auto problem = StartupSession::settingsFileProblem (file);
        // An empty C string marks a case the check must accept.
        if (*c.problem == 0)
        {
            EXPECT_EQ (problem, "");
        }
        else
        {
            EXPECT_TRUE (problem.contains (c.problem)) << problem;
        }
    }

    // A refused file is kept aside with the reason said.
    ASSERT_TRUE (file.replaceWithText (properties ("<VALUE name=\"other\">" + deep (300) + "</VALUE>")));
    const auto before = file.loadFileAsString();
    // This overload takes the file and the refusal text. Afterwards the settings file is gone, the
    // copy holds its old text, and the reason appears in parentheses in the message.
    const auto check = StartupSession::keepUnreadableSettings (file, StartupSession::settingsFileProblem (file));
    EXPECT_TRUE (check.maySave);
    EXPECT_TRUE (check.message.contains ("(nested deeper than 256 levels)")) << check.message;
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (temp.get().getChildFile ("PRAVEL.settings.unreadable").loadFileAsString(), before);
}

TEST (SettingsStore, OptionsReadAsLeadingIntegersWithTheirOwnDefaults)
{
    // Each key under: absent, stored empty, "yes", "1", "0", "12abc".
    struct Case
    {
        const char* key;
        // A pointer to member, so one loop can read and compare any of the flags.
        bool ShellOptions::*option;
        // absent is the flag's value when the key is missing; empty is its value when the key is
        // stored as an empty string.
        bool absent, empty;
    };
    // Only automaticallyCheckForUpdates reads an empty value as true. Others read it as false,
    // whatever their absent default.
    const Case cases[] = {
        { "launchOnSystemStartup", &ShellOptions::launchOnSystemStartup, false, false },
        { "alwaysOnTop", &ShellOptions::alwaysOnTop, false, false },
        { "allowMultiplePluginWindows", &ShellOptions::allowMultiplePluginWindows, false, false },
        { "enableInputMonitoring", &ShellOptions::enableInputMonitoring, true, false },
        { "showAudioEngineOverloadMessage", &ShellOptions::showAudioEngineOverloadMessage, false, false },
        { "dimWhenTalkBackIsEngaged", &ShellOptions::dimWhenTalkBackIsEngaged, true, false },
        { "showQuitMessage", &ShellOptions::showQuitMessage, true, false },
        { "showExplainerDialog", &ShellOptions::showExplainerDialog, true, false },
        { "automaticallyCheckForUpdates", &ShellOptions::automaticallyCheckForUpdates, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // A fresh PropertySet per key, so values set for one key never affect another.
        juce::PropertySet settings;
        EXPECT_EQ (ShellOptions::read (settings).*c.option, c.absent);
        // Leading-integer reading traced: "12abc" reads 12, nonzero, so true; "yes" has no leading
        // digits, so false.
        for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, bool>> {
                 { "", c.empty }, { "yes", false }, { "1", true }, { "0", false }, { "12abc", true } })
        {
            settings.setValue (c.key, text);
            EXPECT_EQ (ShellOptions::read (settings).*c.option, expected) << "stored \"" << text << "\"";
        }
    }
}

TEST (SettingsStore, TheNineOptionsAreWrittenAsOneOrZeroAndReadBack)
{
    // Runs once with all nine flags true and once with all false, so each is written as both "1"
    // and "0".
    for (bool value : { true, false })
    {
        ShellOptions options;
        for (auto* flag : { &options.launchOnSystemStartup, &options.alwaysOnTop, &options.allowMultiplePluginWindows,
                            &options.enableInputMonitoring, &options.showAudioEngineOverloadMessage, &options.dimWhenTalkBackIsEngaged,
                            &options.showQuitMessage, &options.showExplainerDialog, &options.automaticallyCheckForUpdates })
            *flag = value;

        // Through a real settings file, as the store keeps it on disk.
        pravel::test::TemporaryFolder temp;
        juce::PropertiesFile::Options fileOptions;
        fileOptions.storageFormat = juce::PropertiesFile::storeAsXML;
        const auto file = temp.get().getChildFile ("PRAVEL.settings");
        {
            juce::PropertiesFile settings (file, fileOptions);
            options.write (settings);
            ASSERT_TRUE (settings.save());
        }
        juce::PropertiesFile settings (file, fileOptions);
        const auto keys = settings.getAllProperties().getAllKeys();
        // The expected order is the order the keys come back from the reloaded file.
        EXPECT_EQ (keys, (juce::StringArray { "launchOnSystemStartup", "alwaysOnTop", "allowMultiplePluginWindows", "enableInputMonitoring",
                                              "showAudioEngineOverloadMessage", "dimWhenTalkBackIsEngaged", "showQuitMessage",
                                              "showExplainerDialog", "automaticallyCheckForUpdates" }));
        for (const auto& key : keys)
            EXPECT_EQ (settings.getValue (key), value ? "1" : "0") << key;

        const auto back = ShellOptions::read (settings);
        EXPECT_EQ (back.launchOnSystemStartup, value);
        EXPECT_EQ (back.enableInputMonitoring, value);
        EXPECT_EQ (back.automaticallyCheckForUpdates, value);
    }
}

TEST (SettingsStore, MidiMappingsAreWrittenInHexAndRestoredAppending)
{
    // A map from a MIDI number to its list of (command, channel) pairs: note 0x3c drives two
    // commands, on channels 0 and 15.
    MidiMappingMap noteOn { { 0x3c, { { 0x500a9, 0 }, { 0x50001, 15 } } } };
    MidiMappingMap controller { { 16, { { 0x50030, 1 } } }, { 7, { { 0x500a9, 2 } } } };
    const auto xml = MidiMappingsXml::create (noteOn, controller);
    // One child per (number, command) pair: two note-on and two controller entries give 4.
    ASSERT_EQ (xml->getNumChildElements(), 4);
    EXPECT_EQ (xml->getTagName(), "MIDIMAPPINGS");

    // Ascending MIDI numbers; controller 16 on channel 1 to command 0x50030 as "10", "50030", "1".
    const auto* last = xml->getChildElement (3);
    EXPECT_EQ (last->getTagName(), "CONTROLLERMAPPING");
    EXPECT_EQ (last->getStringAttribute ("midiId"), "10");
    EXPECT_EQ (last->getStringAttribute ("commandId"), "50030");
    EXPECT_EQ (last->getStringAttribute ("midiChannel"), "1");
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("midiId"), "7");
    // Commands are written in lower-case hex with no prefix.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("commandId"), "500a9");

    MidiMappingMap noteOnBack, controllerBack;
    MidiMappingsXml::restore (xml.get(), noteOnBack, controllerBack);
    EXPECT_EQ (noteOnBack, noteOn);
    EXPECT_EQ (controllerBack, controller);

    // Restoring again appends: each value is restored once per run.
    MidiMappingsXml::restore (xml.get(), noteOnBack, controllerBack);
    // Controller 16 had one mapping, and the second restore added a duplicate.
    EXPECT_EQ (controllerBack[16].size(), 2u);

    // Empty maps still give the root element, with no children.
    EXPECT_EQ (MidiMappingsXml::create ({}, {})->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()), "<MIDIMAPPINGS/>");
}

TEST (SettingsStore, StoredMidiMappingsOfAnyCaseAreReadAndTheRestIgnored)
{
    struct Case
    {
        const char* what;
        const char* text;
        MidiMappingMap noteOn, controller;
    };
    // Traced: the lower-case root is accepted, and "3C" and "500A9" read as hex. A NOTEONMAPPING
    // without midiChannel gets channel 0, PITCHMAPPING is skipped, and midiChannel "f" gives 15.
    const Case cases[] = {
        { "root in another case, unknown child skipped, missing attribute 0",
          "<midiMappings><NOTEONMAPPING midiId=\"3C\" commandId=\"500A9\"/><PITCHMAPPING midiId=\"1\" commandId=\"2\" midiChannel=\"3\"/>"
          "<CONTROLLERMAPPING midiId=\"7\" commandId=\"50030\" midiChannel=\"f\"/></midiMappings>",
          { { 0x3c, { { 0x500a9, 0 } } } }, { { 7, { { 0x50030, 15 } } } } },
        { "another root", "<KEYMAPPINGS><NOTEONMAPPING midiId=\"1\" commandId=\"2\" midiChannel=\"3\"/></KEYMAPPINGS>", {}, {} },
        { "not XML", "<MIDIMAPPINGS><NOTEONMAPPING", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiMappingMap noteOn, controller;
        // Unparsable text yields a null element, which restore is given as is; the maps must stay
        // empty.
        const auto xml = juce::parseXML (c.text);
        MidiMappingsXml::restore (xml.get(), noteOn, controller);
        EXPECT_EQ (noteOn, c.noteOn);
        EXPECT_EQ (controller, c.controller);
    }
}

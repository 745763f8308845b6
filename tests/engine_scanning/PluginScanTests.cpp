// The start-up scan: the known-plug-in list filled from the registered Audio Units, the stored
// scan paths, and the crash file that blacklists a plug-in at the next start.
#include "ScanningTestSupport.h"

#include "PluginFixtures.h"
#include "engine/HostLV2PluginFormat.h"
#include "engine/VelmorAudioUnitPluginFormat.h"
#include "engine/VelmorCustomScanner.h"
#include "engine/VelmorPluginListComponent.h"
#include "system/AudioComponents.h"

using namespace pravel::test;

namespace
{
const char* const synthId = "AudioUnit:Synths/aumu,Syn1,Mnfr";
const char* const generatorId = "AudioUnit:Generators/augn,Gen1,Abcd";

// What the main window holds: formats (Audio Units, VST3, LV2), the known list with
// its custom scanner, and the user settings beside which the crash file lives.
struct Host
{
    explicit Host (const juce::File& home)
        : settings (home.getChildFile ("Library/Preferences/PRAVEL.settings"), juce::PropertiesFile::Options())
    {
        settings.getFile().getParentDirectory().createDirectory();
        formats.addFormat (new juce::AudioUnitPluginFormat());
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new HostLV2PluginFormat());
        knownPlugins.setCustomScanner (std::make_unique<VelmorCustomScanner>());
    }

    juce::File crashFile() const { return settings.getFile().getSiblingFile ("OrbrookRecentlyCrashedPluginsList"); }

    juce::StringArray listedIdentifiers() const
    {
        juce::StringArray ids;
        for (const auto& type : knownPlugins.getTypes())
            ids.add (type.fileOrIdentifier);
        ids.sort (false);
        return ids;
    }

    juce::PropertiesFile settings;
    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList knownPlugins;
};

// Hands every entry to the system's scanner and notes whether the crash file named it meanwhile,
// and which formats asked, in order.
struct WatchingScanner final : public juce::KnownPluginList::CustomScanner
{
    explicit WatchingScanner (juce::File crashFileIn) : crashFile (std::move (crashFileIn)) {}

    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override
    {
        if (juce::StringArray::fromLines (crashFile.loadFileAsString()).contains (fileOrIdentifier))
            recordedWhileScanned.add (fileOrIdentifier);
        if (formatsInOrder[formatsInOrder.size() - 1] != format.getName())
            formatsInOrder.add (format.getName());
        described.add (fileOrIdentifier);
        return inner.findPluginTypesFor (format, result, fileOrIdentifier);
    }

    juce::File crashFile;
    VelmorCustomScanner inner;
    juce::StringArray recordedWhileScanned;
    juce::StringArray described;
    juce::StringArray formatsInOrder; // each run of one format once
};

} // namespace

class PluginScan : public ScanningTest
{
protected:
    // Three plug-ins in two bundles, and a bundle whose property list is cut short.
    void writeComponents()
    {
        writeComponentBundle ("Effect", infoPlist ({ { "CFBundleName", "Effect Bundle" } },
                                                   { componentEntry ("aufx", "Fx01", "Mnfr", "Maker: Echo", 0x00010000) }));
        writeComponentBundle ("Instruments", infoPlist ({}, { componentEntry ("aumu", "Syn1", "Mnfr", "Maker: Keys", 0x00020100),
                                                              componentEntry ("augn", "Gen1", "Abcd", "Tone", 1) }));
        writeComponentBundle ("Broken", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AudioComponents</key><array><dict><key>type");
        // Registered but not a plug-in type: never listed.
        pravel::platform::registerAudioComponentForTesting (codes ("auou", "Out1", "Mnfr"), "Maker: Output", 1);
    }
};

TEST_F (PluginScan, StartUpScanListsEveryRegisteredAudioUnitWithoutLoadingIt)
{
    writeComponents();
    Host host (home());
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    VelmorPluginListComponent list (host.formats, host.knownPlugins, host.crashFile(), &host.settings);
    EXPECT_EQ (list.getWidth(), 400);
    EXPECT_EQ (list.getHeight(), 600);

    list.scanFor (*host.formats.getFormat (0));
    auto* scanner = list.getLastScanner();
    ASSERT_NE (scanner, nullptr);
    EXPECT_TRUE (scanner->hasFinished());
    EXPECT_DOUBLE_EQ (scanner->getProgress(), 1.0);
    // The scanner's folder and progress windows are never shown, so neither sits on the desktop,
    // where a window repaints on a timer of its own.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);

    // The broken bundle is passed over and the rest is listed.
    ASSERT_EQ (host.listedIdentifiers(), juce::StringArray ({ effectId, generatorId, synthId }));
    EXPECT_TRUE (host.knownPlugins.getBlacklistedFiles().isEmpty());
    const auto synth = host.knownPlugins.getTypeForFile (synthId);
    ASSERT_NE (synth, nullptr);
    EXPECT_EQ (synth->name, "Keys");
    EXPECT_EQ (synth->manufacturerName, "Maker");
    EXPECT_EQ (synth->version, "2.1.0");
    EXPECT_TRUE (synth->isInstrument);
    EXPECT_EQ (host.knownPlugins.getTypeForFile (generatorId)->manufacturerName, "Abcd");

    // A clean scan leaves no crash record behind.
    EXPECT_TRUE (host.crashFile().loadFileAsString().trim().isEmpty());

    // A second scan skips what is listed and up to date, and keeps the list as it is.
    const auto firstListing = host.knownPlugins.getTypeForFile (effectId)->lastInfoUpdateTime;
    list.scanFor (*host.formats.getFormat (0));
    ASSERT_TRUE (list.getLastScanner()->hasFinished());
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 3);
    EXPECT_EQ (host.knownPlugins.getTypeForFile (effectId)->lastInfoUpdateTime, firstListing);
}

TEST_F (PluginScan, PluginLeftInTheCrashFileIsBlacklistedAtTheNextStart)
{
    writeComponents();
    Host host (home());
    auto watching = std::make_unique<WatchingScanner> (host.crashFile());
    auto* watcher = watching.get();
    host.knownPlugins.setCustomScanner (std::move (watching));

    // The synth was listed by an earlier start, and the last run crashed in it (describing, creating
    // or first preparing it).
    {
        VelmorAudioUnitPluginFormat describer;
        juce::OwnedArray<juce::PluginDescription> synth;
        describer.findAllTypesForFile (synth, synthId);
        ASSERT_EQ (synth.size(), 1);
        host.knownPlugins.addType (*synth[0]);
    }
    ASSERT_TRUE (host.crashFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (host.crashFile().replaceWithText (juce::String (synthId) + "\n"));

    // Blacklisted, and off the list that slots and sessions load from.
    VelmorPluginListComponent list (host.formats, host.knownPlugins, host.crashFile(), &host.settings);
    EXPECT_EQ (host.knownPlugins.getBlacklistedFiles(), juce::StringArray ({ synthId }));
    EXPECT_EQ (host.knownPlugins.getTypeForFile (synthId), nullptr);
    EXPECT_FALSE (host.crashFile().exists());

    list.scanFor (*host.formats.getFormat (0));
    EXPECT_EQ (host.listedIdentifiers(), juce::StringArray ({ effectId, generatorId }));
    EXPECT_EQ (host.knownPlugins.getBlacklistedFiles(), juce::StringArray ({ synthId }));

    // Each entry is on record while it is described, so a crash there leaves its name behind.
    auto recorded = watcher->recordedWhileScanned;
    recorded.sort (false);
    EXPECT_EQ (recorded, juce::StringArray ({ effectId, generatorId }));
    EXPECT_TRUE (host.crashFile().loadFileAsString().trim().isEmpty());
}

TEST_F (PluginScan, StoredScanPathIsUsedWhereTheFormatSearchesFolders)
{
    const auto fixtureFolder = vst3Fixture().getParentDirectory().getFullPathName();
    // The framework's defaults, with the user's folder in the home folder the system uses.
    const auto vst3Defaults = home().getChildFile (".vst3").getFullPathName() + ";/usr/lib/vst3;/usr/local/lib/vst3";
    const auto extraLv2 = home().getChildFile ("more-lv2"), otherLv2 = home().getChildFile ("other lv2");
    const auto lv2Defaults = home().getChildFile (".lv2").getFullPathName() + ";/usr/lib/lv2;/usr/local/lib/lv2;"
                             + extraLv2.getFullPathName() + ";" + otherLv2.getFullPathName();
    const ScopedEnvironment lv2Path ("LV2_PATH", extraLv2.getFullPathName() + ":" + otherLv2.getFullPathName() + ":/usr/lib/lv2");
    const auto key = [] (const char* format) { return juce::String ("lastPluginScanPath_") + format; };

    struct Case
    {
        int format; // 0 Audio Units, 1 VST3, 2 LV2
        const char* stored; // nullptr: no value
        juce::String scannedPath;
        juce::String storedAfter; // empty: key removed
    };
    const Case cases[] = {
        // Audio Units are found by the system, not in folders: no path, and no stored path kept.
        { 0, nullptr, "", "" },
        { 0, "   ", "", "" },
        { 0, "/somewhere/else", "", "" },
        // VST3: a blank value is dropped and the defaults are used; a real one is used and kept.
        { 1, nullptr, vst3Defaults, vst3Defaults },
        { 1, " \t ", vst3Defaults, vst3Defaults },
        { 1, fixtureFolder.toRawUTF8(), fixtureFolder, fixtureFolder },
        // LV2: the defaults and the folders of LV2_PATH, each once.
        { 2, nullptr, lv2Defaults, lv2Defaults },
    };

    for (const auto& c : cases)
    {
        Host host (home());
        const auto& format = *host.formats.getFormat (c.format);
        SCOPED_TRACE ((format.getName() + " stored " + (c.stored != nullptr ? juce::String ("'") + c.stored + "'" : "nothing")).toStdString());
        host.settings.clear();
        if (c.stored != nullptr)
            host.settings.setValue (key (format.getName().toRawUTF8()), juce::String (c.stored));
        host.settings.saveIfNeeded();

        VelmorPluginListComponent list (host.formats, host.knownPlugins, host.crashFile(), &host.settings);
        list.scanFor (*host.formats.getFormat (c.format));
        EXPECT_EQ (list.getLastScanner()->getSearchPath().toString(), c.scannedPath);
        // Done, even where there was nothing to scan.
        EXPECT_TRUE (list.getLastScanner()->hasFinished());
        EXPECT_DOUBLE_EQ (list.getLastScanner()->getProgress(), 1.0);

        // Stored and saved: a fresh read of the settings file shows it.
        juce::PropertiesFile reread (host.settings.getFile(), juce::PropertiesFile::Options());
        const auto k = key (format.getName().toRawUTF8());
        EXPECT_EQ (reread.containsKey (k), c.storedAfter.isNotEmpty());
        EXPECT_EQ (reread.getValue (k), c.storedAfter);
    }
}

TEST_F (PluginScan, EveryFormatIsScannedInOrderAndThisPlatformsPluginsAreDescribed)
{
    ASSERT_TRUE (vst3Fixture().isDirectory()) << vst3Fixture().getFullPathName();
    writeComponents();
    Host host (home());
    // A folder that holds something else than a VST3 plug-in.
    const auto notAPlugin = home().getChildFile ("vst/Empty.vst3");
    ASSERT_TRUE (notAPlugin.createDirectory().wasOk());
    host.settings.setValue ("lastPluginScanPath_VST3", vst3Fixture().getParentDirectory().getFullPathName() + ";"
                                                          + notAPlugin.getParentDirectory().getFullPathName());

    auto watching = std::make_unique<WatchingScanner> (host.crashFile());
    auto* watcher = watching.get();
    host.knownPlugins.setCustomScanner (std::move (watching));

    VelmorPluginListComponent list (host.formats, host.knownPlugins, host.crashFile(), &host.settings);
    EXPECT_EQ (list.scanEveryFormat(), 3);
    EXPECT_EQ (watcher->formatsInOrder, juce::StringArray ({ "AudioUnit", "VST3", "LV2" }));

    // Described through their own formats, the Audio Units without being loaded.
    const auto fixture = host.knownPlugins.getTypeForFile (vst3Fixture().getFullPathName());
    ASSERT_NE (fixture, nullptr);
    EXPECT_EQ (fixture->name, "Pravel Gain Fixture");
    EXPECT_EQ (fixture->numInputChannels, 2);
    EXPECT_EQ (host.knownPlugins.getTypeForFile (effectId)->numInputChannels, -1);
    const auto amp = host.knownPlugins.getTypeForFile ("http://plugin.org.uk/swh-plugins/amp");
    ASSERT_NE (amp, nullptr);
    EXPECT_EQ (amp->pluginFormatName, "LV2");

    // What describes nothing today is not blacklisted; only a plug-in that crashes a scan is.
    EXPECT_TRUE (host.knownPlugins.getBlacklistedFiles().isEmpty());
    EXPECT_EQ (host.knownPlugins.getTypeForFile (notAPlugin.getFullPathName()), nullptr);
}

// lilv prints "Reloading plugin" for every plug-in of a bundle its world reads again; the framework's
// world reads its default folders when the format is made and again every folder a scan names.
TEST_F (PluginScan, ScansReadEachLV2FolderOnceAndPrintNothing)
{
    ASSERT_TRUE (installLv2Fixtures (home()));
    Host host (home());
    auto& lv2 = *dynamic_cast<HostLV2PluginFormat*> (host.formats.getFormat (2));
    const auto usersFolder = home().getChildFile (".lv2");
    EXPECT_FALSE (lv2.getFoldersRead().contains (usersFolder));

    VelmorPluginListComponent list (host.formats, host.knownPlugins, host.crashFile(), &host.settings);
    testing::internal::CaptureStderr();
    list.scanFor (lv2);
    list.scanFor (lv2);
    const auto printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ (printed, "");

    // The folders the framework had not read are read once, and everything is listed.
    EXPECT_TRUE (lv2.getFoldersRead().contains (usersFolder));
    EXPECT_NE (host.knownPlugins.getTypeForFile (strictLifecycleUri), nullptr);
    EXPECT_NE (host.knownPlugins.getTypeForFile ("http://plugin.org.uk/swh-plugins/amp"), nullptr);
}

// A start describes again only the LV2 plug-ins of the stored list whose bundle changed on disk, or
// whose texts were stored in the framework's one-byte reading; the framework describes them all.
TEST_F (PluginScan, StoredLV2PluginsUnchangedOnDiskAreNotDescribedAgain)
{
    ASSERT_TRUE (installLv2Fixtures (home()));
    const auto bundle = home().getChildFile (".lv2").getChildFile (lv2FixtureBundle().getFileName());
    const juce::StringArray fixtures { crashOnCreationUri, crashOnFirstPrepareUri, strictLifecycleUri };

    // One start: the stored list goes in, the scan runs; what it described, and the list after it.
    struct Start
    {
        juce::StringArray described;
        std::unique_ptr<juce::XmlElement> list;
        int numTypes = 0;
    };
    const auto start = [this] (const juce::XmlElement* stored)
    {
        Host host (home());
        if (stored != nullptr)
            host.knownPlugins.recreateFromXml (*stored);
        auto watching = std::make_unique<WatchingScanner> (host.crashFile());
        auto* watcher = watching.get();
        host.knownPlugins.setCustomScanner (std::move (watching));
        VelmorPluginListComponent list (host.formats, host.knownPlugins, host.crashFile(), &host.settings);
        list.scanFor (*host.formats.getFormat (2));
        watcher->described.sort (false);
        return Start { watcher->described, host.knownPlugins.createXml(), host.knownPlugins.getNumTypes() };
    };

    const auto first = start (nullptr);
    ASSERT_TRUE (first.described.contains (strictLifecycleUri));
    ASSERT_TRUE (first.described.contains ("http://plugin.org.uk/swh-plugins/amp"));

    const auto withName = [] (const juce::XmlElement& list, const juce::String& uri, const juce::String& name)
    {
        auto changed = std::make_unique<juce::XmlElement> (list);
        for (auto* child : changed->getChildIterator())
            if (child->getStringAttribute ("file") == uri)
                child->setAttribute ("name", name);
        return changed;
    };

    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::XmlElement>()> stored;
        std::function<void()> onDisk;
        juce::StringArray describedAgain;
    };
    const Case cases[] = {
        { "nothing changed", [&] { return std::make_unique<juce::XmlElement> (*first.list); }, [] {}, {} },
        { "a file of the fixtures' bundle is newer",
          [&] { return std::make_unique<juce::XmlElement> (*first.list); },
          [&]
          {
              const auto manifest = bundle.getChildFile ("manifest.ttl");
              ASSERT_TRUE (manifest.setLastModificationTime (manifest.getLastModificationTime() + juce::RelativeTime::minutes (5)));
          },
          fixtures },
        { "a name stored in the one-byte reading",
          [&] { return withName (*start (nullptr).list, strictLifecycleUri, juce::String::fromUTF8 ("Pravel Strict \xc3\x8e\xc2\xbc")); },
          [] {},
          { strictLifecycleUri } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto stored = c.stored();
        c.onDisk();
        auto described = c.describedAgain;
        described.sort (false);

        const auto again = start (stored.get());
        EXPECT_EQ (again.described, described);
        EXPECT_EQ (again.numTypes, first.numTypes);

        // What was described again is up to date for the start after.
        EXPECT_TRUE (start (again.list.get()).described.isEmpty());
    }
}

// Describing Audio Units without loading them, and the "AudioUnit" format they belong to.
#include "ScanningTestSupport.h"

#include "engine/InternalPlugins.h"
#include "engine/VelmorAudioUnitPluginFormat.h"
#include "engine/VelmorCustomScanner.h"
#include "system/AudioComponents.h"

#include <CoreFoundation/CFTestHooks.h>

using namespace pravel::test;
using pravel::platform::registerAudioComponentForTesting;

namespace
{
// Builds a fresh format for each call, expects at most one description, and returns a copy because
// the OwnedArray deletes its elements when it goes out of scope.
std::unique_ptr<juce::PluginDescription> describe (const juce::String& fileOrIdentifier)
{
    VelmorAudioUnitPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    EXPECT_LE (found.size(), 1);
    return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*found[0]);
}
} // namespace

using AudioUnitDescription = ScanningTest;

TEST (AudioUnitSupport, StringToOSTypeTrimsOnlyCodesOfFourOrMoreCharacters)
{
    struct Case { const char* text; const char* packed; };
    // Codes of four or more characters are trimmed of whitespace and then cut to four; shorter
    // codes are left untrimmed and padded with spaces on the right, so " ab" keeps its leading
    // space and "" becomes four spaces.
    for (const auto c : { Case { "aufx", "aufx" }, Case { "  Abcd\t", "Abcd" }, Case { "Abcdef", "Abcd" },
                          Case { " ab", " ab " }, Case { "ab", "ab  " }, Case { "", "    " } })
        EXPECT_EQ (VelmorAudioUnitPluginFormat::stringToOSType (c.text), fourCC (c.packed)) << "'" << c.text << "'";
}

TEST_F (AudioUnitDescription, IdentifierOfARegisteredComponentDescribesItFromTheRegistry)
{
    struct Case
    {
        const char* type;
        const char* registeredName;
        const char* folder;
        const char* category;
        const char* name;
        const char* manufacturer;
    };
    // The registered name is split at its first colon into manufacturer and plug-in name, each
    // trimmed, so "Maker : Thing: Two " gives "Maker" and "Thing: Two". With no colon, the
    // manufacturer code text stands in; an empty plug-in name reads "<Unknown>". Folder and
    // category follow the type, with aufx and aumf both Effects.
    const Case cases[] = {
        { "aufx", "Maker: Thing", "Effects/", "Effect", "Thing", "Maker" },
        { "aumf", "Maker : Thing: Two ", "Effects/", "Effect", "Thing: Two", "Maker" },
        { "augn", "Thing", "Generators/", "Generator", "Thing", "Mnfr" },
        { "aumi", "", "MidiEffects/", "MidiEffects", "<Unknown>", "Mnfr" },
        { "aumu", "Maker:", "Synths/", "Synth", "<Unknown>", "Maker" },
        { "aumx", "Maker: Mix", "Mixers/", "Mixer", "Mix", "Maker" },
        { "aupn", "Maker: Pan", "Panners/", "Panner", "Pan", "Maker" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        const auto componentCodes = codes (c.type, "Abcd", "Mnfr");
        // Each row uses a different type, so the registrations don't collide; the version
        // 0x00010203 is expected to read as "1.2.3", one byte per part.
        registerAudioComponentForTesting (componentCodes, c.registeredName, 0x00010203);
        const auto identifier = juce::String ("AudioUnit:") + c.folder + c.type + ",Abcd,Mnfr";

        // Taken first, so lastInfoUpdateTime can be bounded from below.
        const auto before = juce::Time::getCurrentTime();
        const auto d = describe (identifier);
        ASSERT_NE (d, nullptr);
        EXPECT_EQ (d->fileOrIdentifier, identifier);
        EXPECT_EQ (d->pluginFormatName, "AudioUnit");
        EXPECT_EQ (d->category, c.category);
        EXPECT_EQ (d->name, c.name);
        EXPECT_EQ (d->descriptiveName, c.name);
        EXPECT_EQ (d->manufacturerName, c.manufacturer);
        EXPECT_EQ (d->version, "1.2.3");
        // The unique id is the XOR of the three four-character codes, cast to int.
        EXPECT_EQ (d->uniqueId, (int) (componentCodes.componentType ^ fourCC ("Abcd") ^ fourCC ("Mnfr")));
        EXPECT_EQ (d->deprecatedUid, 0);
        EXPECT_EQ (d->isInstrument, juce::String (c.type) == "aumu");
        // The channel counts stay at -1, because the component is described without being loaded.
        EXPECT_EQ (d->numInputChannels, -1);
        EXPECT_EQ (d->numOutputChannels, -1);
        EXPECT_EQ (d->lastFileModTime, juce::Time (0));
        EXPECT_GE (d->lastInfoUpdateTime, before);
        EXPECT_FALSE (d->hasSharedContainer);
        EXPECT_FALSE (d->hasARAExtension);
    }
}

TEST_F (AudioUnitDescription, IdentifierFormsAreReadLeniently)
{
    // A registered version of 0 reads as "0.0.0" below.
    registerAudioComponentForTesting (codes ("aufx", "Abcd", "Mnfr"), "Maker: Thing", 0);

    // Each names the registered effect; the description always carries the canonical identifier.
    for (const auto* text : { "audiounit:Effects/aufx,Abcd,Mnfr", "AudioUnit:aufx,Abcd,Mnfr", "AudioUnit:Any/Folder/aufx, ,Abcd,,Mnfr",
                              "AudioUnit:Effects/ aufx , Abcd , Mnfr " })
    {
        const auto d = describe (text);
        ASSERT_NE (d, nullptr) << text;
        EXPECT_EQ (d->fileOrIdentifier, "AudioUnit:Effects/aufx,Abcd,Mnfr") << text;
        EXPECT_EQ (d->version, "0.0.0") << text;
    }

    // None of these names a registered component: nothing is added.
    for (const auto* text : { "AudioUnit:Effects/aufx,Abcd", "AudioUnit:Effects/aufx,Abcd,Mnfr,Xtra", "AudioUnit:Effects/aufx,Abcd,Zzzz",
                              "Effects/aufx,Abcd,Mnfr", "AudioUnit:", "" })
        EXPECT_EQ (describe (text), nullptr) << text;
}

TEST_F (AudioUnitDescription, BundleTakesItsCodesFromTheFirstEntryAndItsNameFromTheBundle)
{
    // The bundle has two entries, and only the first one's codes are used.
    const auto bundle = writeComponentBundle (
        "Thing", infoPlist ({ { "CFBundleName", "Thing Bundle" }, { "CFBundleVersion", "2.0.1" },
                              { "CFBundleGetInfoString", "Maker Inc" } },
                            { componentEntry ("aufx", "Abcd", "Mnfr", "Maker: Thing", 0x00010000),
                              componentEntry ("aumu", "Wxyz", "Mnfr", "Maker: Other", 1) }));

    // Reading the registry, the bundle and the registered name leaves no object behind.
    const auto objectsBefore = pravel::platform::cfLiveObjectCount();
    // Two descriptions, one from a bundle path and one from an identifier, must leave the count of
    // live CoreFoundation objects unchanged.
    const auto d = describe (bundle.getFullPathName());
    EXPECT_NE (describe ("AudioUnit:Effects/aufx,Abcd,Mnfr"), nullptr);
    EXPECT_EQ (pravel::platform::cfLiveObjectCount(), objectsBefore);
    ASSERT_NE (d, nullptr);
    // Name, manufacturer and version come from the bundle's own keys, not from the registered name
    // "Maker: Thing" or the version 0x00010000.
    EXPECT_EQ (d->name, "Thing Bundle");
    EXPECT_EQ (d->descriptiveName, "Thing Bundle");
    EXPECT_EQ (d->manufacturerName, "Maker Inc");
    EXPECT_EQ (d->version, "2.0.1");
    EXPECT_EQ (d->fileOrIdentifier, "AudioUnit:Effects/aufx,Abcd,Mnfr");
    EXPECT_EQ (d->category, "Effect");
    // The second entry is an aumu, yet it is ignored, so the bundle is not an instrument.
    EXPECT_FALSE (d->isInstrument);
    EXPECT_EQ (d->uniqueId, (int) (fourCC ("aufx") ^ fourCC ("Abcd") ^ fourCC ("Mnfr")));

    // Without a bundle name the file name stands in.
    const auto unnamed = writeComponentBundle ("Unnamed Thing", infoPlist ({}, { componentEntry ("aufx", "Abcd", "Mnfr", "x", 1) }));
    const auto u = describe (unnamed.getFullPathName());
    ASSERT_NE (u, nullptr);
    EXPECT_EQ (u->name, "Unnamed Thing");
    // Unlike the registry path, a bundle without a manufacturer key gets an empty manufacturer,
    // not the code text.
    EXPECT_EQ (u->manufacturerName, "");
}

TEST_F (AudioUnitDescription, BundlesWithoutAUsableFirstEntryAddNothing)
{
    // Registered through the folder, so only the bundle's own description decides.
    writeComponentBundle ("Registered", infoPlist ({}, { componentEntry ("aufx", "Abcd", "Mnfr", "Maker: Thing", 1) }));

    struct Case { const char* bundle; juce::String plist; };
    // Each case fails at a different step: an unterminated plist, text that is no plist, no
    // components key, an empty list, a first entry that is not a dictionary even though the second
    // is valid and registered, codes given as integers, and codes that are not registered.
    const Case cases[] = {
        { "Broken", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>Half" },
        { "Not a plist", "this is not a property list" },
        { "No components", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>X</string></dict></plist>" },
        { "Empty components", infoPlist ({ { "CFBundleName", "X" } }, {}) },
        { "First not a dictionary", infoPlist ({}, { "<string>aufx</string>", componentEntry ("aufx", "Abcd", "Mnfr", "x", 1) }) },
        { "Codes not strings", infoPlist ({}, { "<dict><key>type</key><integer>1</integer><key>subtype</key><integer>2</integer>"
                                                "<key>manufacturer</key><string>Mnfr</string></dict>" }) },
        { "Not registered", infoPlist ({}, { componentEntry ("aufx", "Nope", "Mnfr", "x", 1) }) },
    };
    for (const auto& c : cases)
    {
        // "Elsewhere" lies beside the components folder, so these bundles never enter the
        // registry.
        const auto bundle = componentsFolder().getSiblingFile ("Elsewhere").getChildFile (juce::String (c.bundle) + ".component");
        ASSERT_TRUE (bundle.getChildFile ("Contents").createDirectory().wasOk());
        ASSERT_TRUE (bundle.getChildFile ("Contents/Info.plist").replaceWithText (c.plist));
        EXPECT_EQ (describe (bundle.getFullPathName()), nullptr) << c.bundle;
    }

    // A path that is not a bundle at all.
    EXPECT_EQ (describe (home().getChildFile ("missing.component").getFullPathName()), nullptr);
    // An existing directory that is not a bundle.
    EXPECT_EQ (describe (home().getFullPathName()), nullptr);
}

TEST_F (AudioUnitDescription, EachFormatIsDescribedItsOwnWay)
{
    registerAudioComponentForTesting (codes ("aufx", "Abcd", "Mnfr"), "Maker: Thing", 0);
    // The VST3 fixture must be on disk for the scanner checks below to mean anything.
    ASSERT_TRUE (vst3Fixture().isDirectory()) << vst3Fixture().getFullPathName();

    // The Audio Unit format does not take a VST3 bundle for one of its own.
    EXPECT_EQ (describe (vst3Fixture().getFullPathName()), nullptr);

    VelmorCustomScanner scanner;
    juce::OwnedArray<juce::PluginDescription> found;

    // Audio Units: described without loading; one that is not registered is declined (blacklisted).
    juce::AudioUnitPluginFormat audioUnits;
    // A true return with one description means the component was accepted.
    EXPECT_TRUE (scanner.findPluginTypesFor (audioUnits, found, "AudioUnit:Effects/aufx,Abcd,Mnfr"));
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Thing");
    found.clear();
    // A false return with nothing added means the component was declined.
    EXPECT_FALSE (scanner.findPluginTypesFor (audioUnits, found, "AudioUnit:Effects/aufx,Zzzz,Mnfr"));
    EXPECT_TRUE (found.isEmpty());

    // VST3 and LV2: their own formats describe them; what they cannot describe is not declined.
    juce::VST3PluginFormat vst3;
    EXPECT_TRUE (scanner.findPluginTypesFor (vst3, found, vst3Fixture().getFullPathName()));
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Pravel Gain Fixture");
    found.clear();
    // A missing VST3 file returns true with no description: nothing is found, but the file is not
    // declined.
    EXPECT_TRUE (scanner.findPluginTypesFor (vst3, found, home().getChildFile ("Nothing.vst3").getFullPathName()));
    EXPECT_TRUE (found.isEmpty());

    juce::LV2PluginFormat lv2;
    // LV2 plug-ins are named by URI instead of by file path.
    EXPECT_TRUE (scanner.findPluginTypesFor (lv2, found, "http://plugin.org.uk/swh-plugins/amp"));
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Simple amplifier");
    found.clear();

    // Any other format is declined.
    InternalPluginFormat internal;
    // The internal format is declined even though the identifier names one of its plug-ins.
    EXPECT_FALSE (scanner.findPluginTypesFor (internal, found, "Kestle Gain PlugIn"));
    EXPECT_TRUE (found.isEmpty());
}

TEST_F (AudioUnitDescription, TheFormatFindsComponentsButCannotLoadThem)
{
    registerAudioComponentForTesting (codes ("aufx", "Abcd", "Mnfr"), "Maker: Thing", 0x00010000);
    registerAudioComponentForTesting (codes ("aumu", "Syn1", "Mnfr"), "Maker: Synth", 1);
    // The auou component must be left out of the search results below.
    registerAudioComponentForTesting (codes ("auou", "Out1", "Mnfr"), "Maker: Output", 1); // not a plug-in type

    juce::AudioUnitPluginFormat format;
    EXPECT_EQ (format.getName(), "AudioUnit");
    EXPECT_TRUE (format.canScanForPlugins());
    EXPECT_EQ (format.getDefaultLocationsToSearch().getNumPaths(), 0);
    // Search paths play no part; the identifiers come from the registry, effects and synths only.
    EXPECT_EQ (format.searchPathsForPlugins ({}, true, true),
               juce::StringArray ({ "AudioUnit:Effects/aufx,Abcd,Mnfr", "AudioUnit:Synths/aumu,Syn1,Mnfr" }));
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("AudioUnit:Effects/aufx,Abcd,Mnfr"), "Thing");
    // An unregistered identifier falls back to the identifier text itself.
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("AudioUnit:Effects/aufx,Zzzz,Mnfr"), "AudioUnit:Effects/aufx,Zzzz,Mnfr");
    EXPECT_TRUE (format.fileMightContainThisPluginType ("AudioUnit:Effects/aufx,Abcd,Mnfr"));
    EXPECT_FALSE (format.fileMightContainThisPluginType ("AudioUnit:Effects/aufx,Zzzz,Mnfr"));
    // A VST3 bundle path is never taken for an Audio Unit.
    EXPECT_FALSE (format.fileMightContainThisPluginType (vst3Fixture().getFullPathName()));

    const auto d = describe ("AudioUnit:Effects/aufx,Abcd,Mnfr");
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (format.doesPluginStillExist (*d));
    EXPECT_FALSE (format.pluginNeedsRescanning (*d));
    auto changed = *d;
    changed.version = "0.9.0";
    // Only the version changed, so the stored version is compared against the registry to decide
    // on a rescan.
    EXPECT_TRUE (format.pluginNeedsRescanning (changed));

    // Through the format manager, as a chain slot would ask for it: a clean failure with a reason.
    juce::AudioPluginFormatManager manager;
    // The manager takes ownership of the format.
    manager.addFormat (new juce::AudioUnitPluginFormat());
    juce::String error;
    // Loading fails with a null instance, and the error text names the plug-in and carries the
    // format's fixed message.
    const auto instance = manager.createPluginInstance (*d, 48000.0, 256, error);
    EXPECT_EQ (instance, nullptr);
    EXPECT_TRUE (error.contains ("Thing")) << error;
    EXPECT_TRUE (error.contains (juce::AudioUnitPluginFormat::cannotLoadMessage())) << error;
}

// The audio component registry: filled from the bundles in the user's Audio Unit folder.
#include "ScanningTestSupport.h"

#include "system/AudioComponents.h"

using namespace pravel::test;

namespace
{
// Copies the registered name into a fixed 256-byte UTF-8 buffer. A failing call or a null name
// gives "(none)", so a bad entry still shows up in the list instead of stopping it.
juce::String nameOf (AudioComponent component)
{
    CFStringRef name = nullptr;
    if (AudioComponentCopyName (component, &name) != 0 || name == nullptr)
        return "(none)";
    char buffer[256] = {};
    CFStringGetCString (name, buffer, (CFIndex) sizeof (buffer), kCFStringEncodingUTF8);
    // The name comes from a Copy call, so under the CoreFoundation ownership rule the caller
    // releases it.
    CFRelease (name);
    return juce::String::fromUTF8 (buffer);
}

juce::StringArray registeredNames()
{
    juce::StringArray names;
    // An all-zero description matches every component, as the count checks below rely on, so this
    // enumerates the whole registry.
    const AudioComponentDescription anything {};
    // Each FindNext continues after the previous handle, and a null return ends the walk.
    for (auto c = AudioComponentFindNext (nullptr, &anything); c != nullptr; c = AudioComponentFindNext (c, &anything))
        names.add (nameOf (c));
    return names;
}
} // namespace

using AudioComponentRegistry = ScanningTest;

TEST_F (AudioComponentRegistry, RegistersEveryEntryOfEveryBundleAndSkipsWhatItCannotRead)
{
    // The bundles are written out of name order, so the expected list shows that registration
    // follows bundle names, not the order of writing. The version 0x00020001 is checked below.
    writeComponentBundle ("B Second", infoPlist ({}, { componentEntry ("aumu", "Syn1", "Mnfr", "Maker: Synth", 0x00020001),
                                                       componentEntry ("aufx", "Fx02", "Mnfr", "Maker: Delay", 7) }));
    writeComponentBundle ("A First", infoPlist ({}, { componentEntry ("aufx", "Fx01", "Mnfr", "Maker: Reverb", 1) }));
    // A truncated plist makes the whole bundle unreadable, and none of its entries are registered.
    writeComponentBundle ("C Broken", "<plist><dict><key>AudioComponents</key><array><dict>");
    // The first three entries are not a dictionary, lack a manufacturer, and have a type longer
    // than four characters; only the fourth, "Maker: Kept", is registered.
    writeComponentBundle ("D Odd entries",
                          infoPlist ({}, { "<string>not a dictionary</string>",
                                           "<dict><key>type</key><string>aufx</string><key>subtype</key><string>NoMf</string></dict>",
                                           "<dict><key>type</key><string>toolong</string><key>subtype</key><string>Abcd</string>"
                                           "<key>manufacturer</key><string>Mnfr</string></dict>",
                                           componentEntry ("aufx", "Fx03", "Mnfr", "Maker: Kept", 3) }));
    // A directory with another extension in the same folder must be ignored.
    componentsFolder().getChildFile ("Not a bundle.vst3").createDirectory();

    // Bundles in name order, entries in their order; unreadable bundles and entries are skipped.
    EXPECT_EQ (registeredNames(), juce::StringArray ({ "Maker: Reverb", "Maker: Synth", "Maker: Delay", "Maker: Kept" }));

    const auto wantedSynth = codes ("aumu", "Syn1", "Mnfr");
    const auto synth = AudioComponentFindNext (nullptr, &wantedSynth);
    ASSERT_NE (synth, nullptr);
    UInt32 version = 0;
    EXPECT_EQ (AudioComponentGetVersion (synth, &version), 0);
    EXPECT_EQ (version, 0x00020001u);
    AudioComponentDescription described {};
    EXPECT_EQ (AudioComponentGetDescription (synth, &described), 0);
    EXPECT_EQ (described.componentType, fourCC ("aumu"));
    EXPECT_EQ (described.componentSubType, fourCC ("Syn1"));

    // Zero fields match anything.
    AudioComponentDescription effects {};
    effects.componentType = fourCC ("aufx");
    // Three effects: Reverb, Delay and Kept.
    EXPECT_EQ (AudioComponentCount (&effects), 3u);
    AudioComponentDescription byMaker {};
    byMaker.componentManufacturer = fourCC ("Mnfr");
    // All four registered entries share the manufacturer code.
    EXPECT_EQ (AudioComponentCount (&byMaker), 4u);
}

TEST_F (AudioComponentRegistry, TestRegistrationsAndResetsFollowTheHomeFolder)
{
    // The folder holds no bundle yet, so this test registration is the only name.
    const auto added = pravel::platform::registerAudioComponentForTesting (codes ("aupn", "Pan1", "Mnfr"), "Maker: Panner", 5);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (registeredNames(), juce::StringArray ({ "Maker: Panner" }));

    // The same codes again keep the first registration.
    EXPECT_EQ (pravel::platform::registerAudioComponentForTesting (codes ("aupn", "Pan1", "Mnfr"), "Other", 1), added);

    // After a reset the folder is read again and old handles are refused, not followed.
    pravel::platform::resetAudioComponentsForTesting();
    // This bundle is written after the reset and is still listed, so the folder is read at the
    // next query; the earlier test registration does not survive the reset.
    writeComponentBundle ("Late", infoPlist ({}, { componentEntry ("augn", "Gen1", "Mnfr", "Maker: Tone", 1) }));
    EXPECT_EQ (registeredNames(), juce::StringArray ({ "Maker: Tone" }));

    CFStringRef name = nullptr;
    UInt32 version = 0;
    AudioComponentDescription description {};
    // A stale handle makes every call fail with the same status and leaves the name null.
    EXPECT_EQ (AudioComponentCopyName (added, &name), -50);
    EXPECT_EQ (name, nullptr);
    EXPECT_EQ (AudioComponentGetVersion (added, &version), -50);
    EXPECT_EQ (AudioComponentGetDescription (added, &description), -50);
    const AudioComponentDescription anything {};
    EXPECT_EQ (AudioComponentFindNext (added, &anything), nullptr);
    // A null description finds nothing, even at the start of a walk.
    EXPECT_EQ (AudioComponentFindNext (nullptr, nullptr), nullptr);
    EXPECT_EQ (AudioComponentCopyName (nullptr, &name), -50);
}

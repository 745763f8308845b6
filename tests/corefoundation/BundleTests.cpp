// URLs, bundles and their registry, UUIDs and run loops.
#include "CFTestUtil.h"
#include "TestSupport.h"

#include <CoreFoundation/CFPlatformHooks.h>

#include <gtest/gtest.h>

using namespace cftest;

namespace {

// Info.plist written into each test bundle, holding the identifier, executable name, bundle name
// and an AudioComponents array whose first entry is read back.
const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.example.test.bundle</string>
	<key>CFBundleExecutable</key>
	<string>TestExecutable</string>
	<key>CFBundleName</key>
	<string>Test Bundle</string>
	<key>CFBundleVersion</key>
	<string>1.2.3</string>
	<key>AudioComponents</key>
	<array>
		<dict>
			<key>type</key><string>aufx</string>
			<key>subtype</key><string>Abcd</string>
			<key>manufacturer</key><string>Mnfr</string>
		</dict>
	</array>
</dict>
</plist>
)";

// Lays out a minimal bundle under parent and returns its folder. It contains Contents/Info.plist,
// an executable in Contents/MacOS, and resources including one in a sub folder.
juce::File makeBundle(const juce::File& parent, const juce::String& name)
{
    auto bundle = parent.getChildFile(name);
    auto contents = bundle.getChildFile("Contents");
    contents.getChildFile("Resources").createDirectory();
    contents.getChildFile("MacOS").createDirectory();
    contents.getChildFile("Info.plist").replaceWithText(kInfoPlist);
    contents.getChildFile("MacOS/TestExecutable").replaceWithText("binary");
    contents.getChildFile("Resources/Device.icns").replaceWithText("icon");
    // Other.txt is left empty; only its path matters to the subfolder lookup.
    contents.getChildFile("Resources/sub/Other.txt").create();
    return bundle;
}

// Builds a POSIX-style file URL for the file's full path. isDirectory marks it as a folder URL,
// which is the form passed to bundle creation.
Ref<CFURLRef> urlFor(const juce::File& file, bool isDirectory)
{
    return Ref<CFURLRef>(CFURLCreateWithFileSystemPath(nullptr, str(file.getFullPathName().toStdString()), kCFURLPOSIXPathStyle, isDirectory));
}

// Copies the URL's POSIX path and returns it as a std::string.
std::string pathOf(CFURLRef url)
{
    Ref<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
    return text(path);
}

} // namespace

// LeakCheck is created before the inner scope and read after it, so every Ref inside has been
// released when leaks are counted.
TEST(CFBundleTests, BundleInfoAndResourcesAreFound)
{
    pravel::test::TemporaryFolder temp;
    LeakCheck leaks;
    {
        auto folder = makeBundle(temp.get(), "Thing.component");
        Ref<CFBundleRef> bundle(CFBundleCreate(nullptr, urlFor(folder, true)));
        ASSERT_TRUE(bundle);
        EXPECT_EQ(text(CFBundleGetIdentifier(bundle)), "com.example.test.bundle");
        EXPECT_EQ(text(static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleNameKey))), "Test Bundle");
        // A key absent from Info.plist gives null, not an empty value.
        EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleGetInfoString")), nullptr);
        auto components = static_cast<CFArrayRef>(CFDictionaryGetValue(CFBundleGetInfoDictionary(bundle), CFSTR("AudioComponents")));
        ASSERT_EQ(CFGetTypeID(components), CFArrayGetTypeID());
        auto first = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(components, 0));
        EXPECT_EQ(text(static_cast<CFStringRef>(CFDictionaryGetValue(first, CFSTR("subtype")))), "Abcd");

        const std::string resources = folder.getChildFile("Contents/Resources").getFullPathName().toStdString();
        // Device plus type icns resolves to Contents/Resources/Device.icns.
        Ref<CFURLRef> icon(CFBundleCopyResourceURL(bundle, CFSTR("Device"), CFSTR("icns"), nullptr));
        ASSERT_TRUE(icon);
        EXPECT_EQ(pathOf(icon), resources + "/Device.icns");
        // The full file name with no type finds the same file.
        Ref<CFURLRef> withExtensionInName(CFBundleCopyResourceURL(bundle, CFSTR("Device.icns"), nullptr, nullptr));
        EXPECT_TRUE(CFEqual(withExtensionInName, icon));
        // A type written with a leading dot, ".txt", in subfolder "sub" is also accepted.
        Ref<CFURLRef> inSub(CFBundleCopyResourceURL(bundle, CFSTR("Other"), CFSTR(".txt"), CFSTR("sub")));
        EXPECT_EQ(pathOf(inSub), resources + "/sub/Other.txt");
        // A missing resource gives null, and so does a name that climbs out of Resources with
        // "..".
        EXPECT_EQ(CFBundleCopyResourceURL(bundle, CFSTR("Missing"), CFSTR("icns"), nullptr), nullptr);
        EXPECT_EQ(CFBundleCopyResourceURL(bundle, CFSTR("../Info"), CFSTR("plist"), nullptr), nullptr);
        Ref<CFURLRef> executable(CFBundleCopyExecutableURL(bundle));
        EXPECT_EQ(pathOf(executable), folder.getChildFile("Contents/MacOS/TestExecutable").getFullPathName().toStdString());

        // Not a folder, and a folder without Info.plist.
        EXPECT_EQ(CFBundleCreate(nullptr, urlFor(temp.get().getChildFile("absent.component"), true)), nullptr);
        temp.get().getChildFile("Plain").createDirectory();
        Ref<CFBundleRef> plain(CFBundleCreate(nullptr, urlFor(temp.get().getChildFile("Plain"), true)));
        ASSERT_TRUE(plain);
        EXPECT_EQ(CFBundleGetIdentifier(plain), nullptr);
        EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(plain)), 0);
    }
    EXPECT_EQ(leaks.leaked(), 0);
}

// registerBundle makes one shared CFBundle for a folder, found by its identifier until
// unregisterBundle. A trailing slash names the same folder and returns the same bundle.
TEST(CFBundleTests, RegisteredBundlesAreFoundByIdentifier)
{
    pravel::test::TemporaryFolder temp;
    LeakCheck leaks;
    auto folder = makeBundle(temp.get(), "Driver.driver");
    const std::string path = folder.getFullPathName().toStdString();
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.test.bundle")), nullptr);
    CFBundleRef registered = pravel::platform::registerBundle(path);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(pravel::platform::registerBundle(path + "/"), registered);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.test.bundle")), registered);
    {
        // Creating a bundle for a registered folder gives the registered one.
        Ref<CFBundleRef> same(CFBundleCreate(nullptr, urlFor(folder, true)));
        EXPECT_EQ(same.get(), registered);
        Ref<CFURLRef> icon(CFBundleCopyResourceURL(CFBundleGetBundleWithIdentifier(CFSTR("com.example.test.bundle")), CFSTR("Device"), CFSTR("icns"), nullptr));
        EXPECT_TRUE(icon);
    }
    // After unregistering, the identifier no longer resolves. Registering a folder that does not
    // exist returns null.
    pravel::platform::unregisterBundle(path);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.test.bundle")), nullptr);
    EXPECT_EQ(pravel::platform::registerBundle(temp.get().getChildFile("nothing").getFullPathName().toStdString()), nullptr);
    EXPECT_EQ(leaks.leaked(), 0);
}

// A directory URL percent-encodes the space and keeps its trailing slash, while its file-system
// path drops the slash.
TEST(CFBundleTests, FileUrlsKeepTheirPaths)
{
    LeakCheck leaks;
    {
        Ref<CFURLRef> dir(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp/Some Folder/"), kCFURLPOSIXPathStyle, true));
        EXPECT_EQ(text(CFURLGetString(dir)), "file:///tmp/Some%20Folder/");
        EXPECT_EQ(pathOf(dir), "/tmp/Some Folder");
        EXPECT_TRUE(CFURLHasDirectoryPath(dir));
        // The appended component is a non-ASCII UTF-8 name. Path, last component and extension all
        // come back with its bytes unchanged.
        Ref<CFURLRef> file(CFURLCreateCopyAppendingPathComponent(nullptr, dir, CFSTR("caf\xC3\xA9.icns"), false));
        EXPECT_EQ(pathOf(file), "/tmp/Some Folder/caf\xC3\xA9.icns");
        Ref<CFStringRef> extension(CFURLCopyPathExtension(file));
        EXPECT_EQ(text(extension), "icns");
        Ref<CFStringRef> last(CFURLCopyLastPathComponent(file));
        EXPECT_EQ(text(last), "caf\xC3\xA9.icns");
        // Parsing the URL's own string gives an equal URL, and deleting the last component gives
        // back the directory URL.
        Ref<CFURLRef> parsed(CFURLCreateWithString(nullptr, CFURLGetString(file), nullptr));
        EXPECT_TRUE(CFEqual(parsed, file));
        Ref<CFURLRef> parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, file));
        EXPECT_TRUE(CFEqual(parent, dir));

        UInt8 buffer[64];
        // The representation is a NUL-terminated POSIX path. The 10-byte buffer cannot hold it, so
        // that call returns false.
        EXPECT_TRUE(CFURLGetFileSystemRepresentation(file, true, buffer, sizeof buffer));
        EXPECT_STREQ(reinterpret_cast<char*>(buffer), "/tmp/Some Folder/caf\xC3\xA9.icns");
        EXPECT_FALSE(CFURLGetFileSystemRepresentation(file, true, buffer, 10));
        // "%zz" is not a valid percent escape, so parsing fails with null.
        EXPECT_EQ(CFURLCreateWithString(nullptr, CFSTR("file:///bad%zzescape"), nullptr), nullptr);
    }
    EXPECT_EQ(leaks.leaked(), 0);
}

// Constant UUIDs are shared: the same sixteen bytes give back the same object.
TEST(CFUUIDTests, ConstantsAreSharedAndStringsRoundTrip)
{
    LeakCheck leaks;
    {
        CFUUIDRef a = CFUUIDGetConstantUUIDWithBytes(nullptr, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB);
        CFUUIDRef b = CFUUIDGetConstantUUIDWithBytes(nullptr, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB);
        EXPECT_EQ(a, b);
        CFRelease(a);
        Ref<CFStringRef> s(CFUUIDCreateString(nullptr, a));
        // The string form is uppercase hex grouped 8-4-4-4-12. Parsing accepts lowercase and
        // yields an equal UUID with an equal hash.
        EXPECT_EQ(text(s), "443ABAB8-E7B3-491A-B985-BEB9187030DB");
        Ref<CFUUIDRef> parsed(CFUUIDCreateFromString(nullptr, CFSTR("443abab8-e7b3-491a-b985-beb9187030db")));
        EXPECT_TRUE(CFEqual(parsed, a));
        EXPECT_EQ(CFHash(parsed), CFHash(a));
        Ref<CFUUIDRef> fromBytes(CFUUIDCreateFromUUIDBytes(nullptr, CFUUIDGetUUIDBytes(a)));
        EXPECT_TRUE(CFEqual(fromBytes, a));
        CFUUIDBytes bytes = CFUUIDGetUUIDBytes(a);
        EXPECT_EQ(bytes.byte0, 0x44);
        EXPECT_EQ(bytes.byte15, 0xDB);
        // Rejected strings: empty, no hyphens, a non-hex digit, and an underscore in place of a
        // hyphen.
        for (const char* bad : { "", "443ABAB8E7B3491AB985BEB9187030DB", "443ABAB8-E7B3-491A-B985-BEB9187030DX", "443ABAB8-E7B3-491A-B985_BEB9187030DB" })
            EXPECT_EQ(CFUUIDCreateFromString(nullptr, str(bad)), nullptr) << bad;
        Ref<CFUUIDRef> random1(CFUUIDCreate(nullptr)), random2(CFUUIDCreate(nullptr));
        EXPECT_FALSE(CFEqual(random1, random2));
        // The high nibble of byte 6 holds the version, and random UUIDs must be version 4.
        EXPECT_EQ(CFUUIDGetUUIDBytes(random1).byte6 >> 4, 4);
    }
    EXPECT_EQ(leaks.leaked(), 0);
}

// The hook stands in for the wait: a run first performs signalled sources, then hands the mode and
// timeout to the hook and returns what it gives.
TEST(CFRunLoopTests, RunningPerformsSignalledSourcesThenHandsTheWaitToTheHook)
{
    struct Counter {
        int performed = 0;
    } counter;
    CFRunLoopSourceContext context {};
    context.info = &counter;
    context.perform = [](void* info) { ++static_cast<Counter*>(info)->performed; };
    Ref<CFRunLoopSourceRef> source(CFRunLoopSourceCreate(nullptr, 0, &context));
    // A source added to the common modes is found in the default mode too.
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
    EXPECT_TRUE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode));

    double waited = -1;
    pravel::platform::setRunLoopHook([&](CFRunLoopMode mode, CFTimeInterval seconds, bool) {
        EXPECT_TRUE(CFEqual(mode, kCFRunLoopDefaultMode));
        waited = seconds;
        return static_cast<CFRunLoopRunResult>(kCFRunLoopRunTimedOut);
    });
    // With nothing signalled, nothing is performed and the hook receives the full 0.1 s timeout.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(counter.performed, 0);
    EXPECT_DOUBLE_EQ(waited, 0.1);

    CFRunLoopSourceSignal(source);
    // The signalled source is performed once and the run returns HandledSource. The signal is
    // cleared by that, so the next run times out without performing it again.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(counter.performed, 1);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true), kCFRunLoopRunTimedOut);
    EXPECT_EQ(counter.performed, 1);
    pravel::platform::setRunLoopHook(nullptr);

    // Without a hook the loop waits on itself; a stop ends the wait.
    CFRunLoopStop(CFRunLoopGetCurrent());
    // The stop requested beforehand makes the run return Stopped instead of waiting out its 10 s.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunStopped);

    // Invalidation removes the source from the run loop, leaving the test's Ref as its only
    // holder.
    CFRunLoopSourceInvalidate(source);
    EXPECT_FALSE(CFRunLoopSourceIsValid(source));
    EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode));
    EXPECT_EQ(CFGetRetainCount(source), 1);
}

// Ownership and typed access of the Core Foundation wrappers, with the live-object counter proving
// that a scenario leaks nothing.
#include "CACFArray.h"
#include "CACFDictionary.h"
#include "CACFString.h"

#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreFoundation/CFTestHooks.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using pravel::platform::cfLiveObjectCount;

namespace
{
    // Fixture that reads Core Foundation's live-object count before each test and checks in
    // TearDown that the count is back to that value. A test whose wrappers miss a release
    // therefore fails even when all its own expectations pass.
    class CACFWrappers : public ::testing::Test
    {
    protected:
        void SetUp() override { liveAtStart = cfLiveObjectCount(); }
        void TearDown() override { EXPECT_EQ(cfLiveObjectCount(), liveAtStart) << "Core Foundation objects leaked"; }

        long liveAtStart = 0;
    };

    // Returns a string holding one reference that the caller owns. Each test either releases it or
    // hands it to a wrapper that adopts it.
    CFStringRef makeString(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }
}

// Follows one string's retain count through each ownership mode. Non-owning wrappers and their
// copies add nothing, while assignment, copy construction and CopyCFString each add one. A move
// transfers a reference instead of adding one.
TEST_F(CACFWrappers, StringOwnsWhatItIsGiven)
{
    CFStringRef borrowed = makeString("Orbrook Box");
    {
        CACFString notOwner(borrowed, false);
        EXPECT_TRUE(notOwner.IsValid());
        CACFString copyOfNotOwner(notOwner);   // shares without a reference, like its source
    }
    // Neither non-owning wrapper released anything when it went away, so only the creator's
    // reference is left.
    EXPECT_EQ(CFGetRetainCount(borrowed), 1);

    {
        CACFString holder;
        holder = borrowed;   // a further reference
        EXPECT_EQ(CFGetRetainCount(borrowed), 2);
        CACFString copy(holder);
        EXPECT_EQ(CFGetRetainCount(borrowed), 3);
        CFStringRef handedOut = copy.CopyCFString();
        EXPECT_EQ(CFGetRetainCount(borrowed), 4);
        CFRelease(handedOut);
        // The move takes over copy's reference, so once handedOut is released the count stays at 3
        // rather than rising to 4.
        CACFString moved(std::move(copy));
        EXPECT_FALSE(copy.IsValid());
        EXPECT_EQ(CFGetRetainCount(borrowed), 3);
    }
    // holder and moved each dropped their one reference at the end of the scope; the moved-from
    // copy held none.
    EXPECT_EQ(CFGetRetainCount(borrowed), 1);

    // Built without the flag, the wrapper adopts makeString's reference. If it retained one more,
    // the fixture's TearDown would report the string as leaked.
    CACFString owner(borrowed);   // takes the creator's reference; released at the end
    CACFString fromText("PRAVEL Stream Mix 1");
    // All 19 characters are ASCII, so the character count and the UTF-8 byte length are equal.
    EXPECT_EQ(fromText.GetLength(), 19u);
    EXPECT_EQ(fromText.GetByteLength(), 19u);
}

// GetCString either writes the whole string or nothing. If the text needs more than size - 1
// bytes, it reports size 0 and an empty buffer instead of a truncated copy that could split a
// multi-byte character.
TEST_F(CACFWrappers, StringCopiesOutWithinTheBufferOnly)
{
    // A 255-byte buffer holds at most 254 bytes of UTF-8 and the terminator.
    const std::string fits = std::string(252, 'a') + "\xC3\xA9";   // 254 bytes, ends in a two-byte character
    const std::string tooLong = fits + "b";                         // 255 bytes
    struct Case
    {
        std::string text;
        UInt32 expectedSize;
    };
    // 254 bytes plus the terminator exactly fill 255, so they fit; 255 bytes would need 256, so
    // that case reports 0. The empty string also reports 0.
    const Case cases[] = { { fits, 254 }, { tooLong, 0 }, { "", 0 }, { "uid", 3 } };
    for (const Case& c : cases)
    {
        CACFString string(c.text.c_str());
        ASSERT_TRUE(string.IsValid());
        char buffer[255];
        // Filling the buffer with 'x' first means the string comparison only passes if GetCString
        // wrote a terminator right where the expected text ends.
        std::memset(buffer, 'x', sizeof(buffer));
        UInt32 size = sizeof(buffer);
        string.GetCString(buffer, size);
        EXPECT_EQ(size, c.expectedSize) << c.text.size() << " bytes";
        EXPECT_EQ(std::string(buffer), c.expectedSize > 0 ? c.text : std::string()) << c.text.size() << " bytes";
    }

    char small[4];
    UInt32 size = sizeof(small);
    // A null string still clears the output: size becomes 0 and the first byte becomes the
    // terminator.
    CACFString::GetCString(nullptr, small, size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(small[0], 0);
}

// Equality compares bytes with no Unicode normalisation and no case folding. The composed and
// decomposed forms differ here even though they look alike, and so do the upper- and lower-case
// spellings.
TEST_F(CACFWrappers, StringsCompareByteForByte)
{
    CACFString composed("caf\xC3\xA9");       // é as one code point
    CACFString decomposed("cafe\xCC\x81");    // e + combining acute
    CACFString same("caf\xC3\xA9");
    CACFString upper("CAF\xC3\x89");
    EXPECT_TRUE(composed == same);
    EXPECT_FALSE(composed == decomposed);
    EXPECT_FALSE(composed == upper);
    // Two nulls count as equal; a null and a real string do not.
    EXPECT_TRUE(CACFString::StringsAreEqual(nullptr, nullptr));
    EXPECT_FALSE(CACFString::StringsAreEqual(composed.GetCFString(), nullptr));
}

TEST_F(CACFWrappers, DictionaryReadsAndWritesTypedValues)
{
    CACFDictionary device(true);
    CACFString nameKey("nam"), uidKey("uid"), channelsKey("nch"), rateKey("smrt"), aliveKey("liv"),
        missingKey("hid");
    CACFString name("PRAVEL Stream Mix 1");

    EXPECT_TRUE(device.AddString(nameKey.GetCFString(), name.GetCFString()));
    EXPECT_TRUE(device.AddCString(uidKey.GetCFString(), "OrbrookDriverA_UID2"));
    EXPECT_TRUE(device.AddSInt32(channelsKey.GetCFString(), 2));
    EXPECT_TRUE(device.AddFloat64(rateKey.GetCFString(), 48000.0));
    EXPECT_TRUE(device.AddBool(aliveKey.GetCFString(), true));
    EXPECT_EQ(device.Size(), 5u);
    // 2 is name's own reference plus the dictionary's retain. After Clear the count falls back to
    // 1.
    EXPECT_EQ(CFGetRetainCount(name.GetCFString()), 2);   // the dictionary holds its own reference

    CFStringRef gotName = nullptr;
    ASSERT_TRUE(device.GetString(nameKey.GetCFString(), gotName));
    EXPECT_TRUE(CACFString::StringsAreEqual(gotName, name.GetCFString()));

    SInt32 channels = 0;
    EXPECT_TRUE(device.GetSInt32(channelsKey.GetCFString(), channels));
    EXPECT_EQ(channels, 2);
    Float64 rate = 0;
    EXPECT_TRUE(device.GetFloat64(rateKey.GetCFString(), rate));
    EXPECT_EQ(rate, 48000.0);
    SInt32 rateAsInteger = 0;
    EXPECT_TRUE(device.GetSInt32(rateKey.GetCFString(), rateAsInteger));   // converted, as CF converts
    EXPECT_EQ(rateAsInteger, 48000);
    bool alive = false;
    EXPECT_TRUE(device.GetBool(aliveKey.GetCFString(), alive));
    EXPECT_TRUE(alive);
    bool channelsAsBool = false;
    // A number read as a bool succeeds, and the non-zero count of 2 gives true.
    EXPECT_TRUE(device.GetBool(channelsKey.GetCFString(), channelsAsBool));
    EXPECT_TRUE(channelsAsBool);

    // Wrong types and missing keys leave the output alone.
    SInt32 untouched = 77;
    // Both reads fail, one on a string value and one on an absent key, and neither writes to
    // untouched.
    EXPECT_FALSE(device.GetSInt32(nameKey.GetCFString(), untouched));
    EXPECT_FALSE(device.GetSInt32(missingKey.GetCFString(), untouched));
    EXPECT_EQ(untouched, 77);
    CFArrayRef notAnArray = nullptr;
    EXPECT_FALSE(device.GetArray(nameKey.GetCFString(), notAnArray));
    EXPECT_FALSE(device.HasKey(missingKey.GetCFString()));

    UInt32 large = 0;
    // 0xFFFFFFF0 is above the largest SInt32, yet GetUInt32 reads it back unchanged, so AddUInt32
    // round-trips the full unsigned range.
    EXPECT_TRUE(device.AddUInt32(channelsKey.GetCFString(), 0xFFFFFFF0u));   // replaces the old value
    EXPECT_TRUE(device.GetUInt32(channelsKey.GetCFString(), large));
    EXPECT_EQ(large, 0xFFFFFFF0u);

    device.RemoveKey(aliveKey.GetCFString());
    EXPECT_FALSE(device.HasKey(aliveKey.GetCFString()));
    device.Clear();
    EXPECT_EQ(device.Size(), 0u);
    EXPECT_EQ(CFGetRetainCount(name.GetCFString()), 1);
}

TEST_F(CACFWrappers, ReadOnlyWrappersRefuseChanges)
{
    CFMutableDictionaryRef mutableDictionary =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CACFString key("k");
    {
        // A wrapper made from the immutable ref type refuses every change, even though the object
        // underneath is mutable. The wrapper made from the mutable ref accepts them. Both are
        // built with false, and the retain count of 1 afterwards shows that neither one released
        // the dictionary.
        CACFDictionary readOnly(static_cast<CFDictionaryRef>(mutableDictionary), false);
        EXPECT_FALSE(readOnly.CanModify());
        EXPECT_FALSE(readOnly.AddSInt32(key.GetCFString(), 1));
        EXPECT_EQ(readOnly.CopyCFMutableDictionary(), nullptr);
        CACFDictionary writable(mutableDictionary, false);
        EXPECT_TRUE(writable.AddSInt32(key.GetCFString(), 1));
    }
    EXPECT_EQ(CFDictionaryGetCount(mutableDictionary), 1);
    EXPECT_EQ(CFGetRetainCount(mutableDictionary), 1);
    CFRelease(mutableDictionary);

    CFArrayRef empty = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
    // This wrapper owns empty and releases it at the end of the test. Being built from a
    // CFArrayRef, it refuses to append.
    CACFArray readOnlyArray(empty, true);
    EXPECT_FALSE(readOnlyArray.AppendSInt32(1));
    EXPECT_EQ(readOnlyArray.GetNumberItems(), 0u);
}

TEST_F(CACFWrappers, ArrayOfDevicesHandedToTheCallerLeaksNothing)
{
    // The shape of the driver's device list: an array of dictionaries, copied out to a caller who
    // releases it after the wrappers are gone.
    CFArrayRef handedOut = nullptr;
    {
        CACFArray list(true);
        CACFString nameKey("nam"), channelsKey("nch"), hiddenKey("hid");
        for (int i = 0; i < 3; ++i)
        {
            CACFDictionary entry(true);
            const std::string name = "Device " + std::to_string(i);
            entry.AddCString(nameKey.GetCFString(), name.c_str());
            entry.AddSInt32(channelsKey.GetCFString(), 2 * (i + 1));
            entry.AddBool(hiddenKey.GetCFString(), i == 1);
            EXPECT_TRUE(list.AppendDictionary(entry.GetCFDictionary()));
            // 2 is the entry's own reference plus the list's. The entry's reference goes at the
            // end of each iteration, leaving the list as the only owner.
            EXPECT_EQ(CFGetRetainCount(entry.GetCFDictionary()), 2);
        }
        EXPECT_TRUE(list.AppendSInt32(-1));
        EXPECT_TRUE(list.AppendBool(false));
        EXPECT_EQ(list.GetNumberItems(), 5u);

        CFDictionaryRef second = nullptr;
        ASSERT_TRUE(list.GetDictionary(1, second));
        // second is borrowed from the list without a retain, so the view must not own it.
        CACFDictionary view(second, false);
        bool hidden = false;
        EXPECT_TRUE(view.GetBool(hiddenKey.GetCFString(), hidden));
        EXPECT_TRUE(hidden);

        SInt32 number = 0;
        EXPECT_TRUE(list.GetSInt32(3, number));
        EXPECT_EQ(number, -1);
        EXPECT_FALSE(list.GetSInt32(0, number));   // a dictionary, not a number
        EXPECT_FALSE(list.GetSInt32(9, number));   // past the end
        bool flag = true;
        EXPECT_TRUE(list.GetBool(4, flag));
        EXPECT_FALSE(flag);

        UInt32 index = 0;
        EXPECT_TRUE(list.GetIndexOfItem(second, index));
        EXPECT_EQ(index, 1u);
        // The list held the last reference to second, so second must not be used after this line.
        list.RemoveItem(second);
        EXPECT_EQ(list.GetNumberItems(), 4u);
        // Index 9 is past the 4 items, so the insert fails. Inserting at 0 gives 5 items, and
        // SetCFType at index 5, equal to the count, appends a sixth.
        EXPECT_FALSE(list.InsertCFType(9, kCFBooleanTrue));
        EXPECT_TRUE(list.InsertCFType(0, kCFBooleanTrue));
        EXPECT_TRUE(list.SetCFType(5, kCFBooleanFalse));   // at the end: appends
        EXPECT_EQ(list.GetNumberItems(), 6u);

        // shared brings the count to 2 and CopyCFArray to 3. When list and shared go out of scope,
        // handedOut is left at 1, so the caller's CFRelease is the last one.
        CACFArray shared(list);
        EXPECT_EQ(CFGetRetainCount(list.GetCFArray()), 2);
        handedOut = list.CopyCFArray();
        EXPECT_EQ(CFGetRetainCount(handedOut), 3);
    }
    ASSERT_NE(handedOut, nullptr);
    EXPECT_EQ(CFGetRetainCount(handedOut), 1);
    EXPECT_EQ(CFArrayGetCount(handedOut), 6);
    CFRelease(handedOut);
}

TEST_F(CACFWrappers, PlugInUUIDsCarryThePlatformBytes)
{
    struct Case
    {
        CFUUIDRef uuid;
        const char* text;
    };
    const Case cases[] = {
        { kAudioServerPlugInTypeUUID, "443ABAB8-E7B3-491A-B985-BEB9187030DB" },
        { kAudioServerPlugInDriverInterfaceUUID, "EEA5773D-CC43-49F1-8E00-8F96E7D23B17" },
        { IUnknownUUID, "00000000-0000-0000-C000-000000000046" },
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(c.uuid, nullptr);
        // CFUUIDCreateString returns a string the caller owns. The wrapper adopts it, so the
        // fixture finds nothing leaked.
        CACFString text(CFUUIDCreateString(nullptr, c.uuid));
        char buffer[64];
        UInt32 size = sizeof(buffer);
        text.GetCString(buffer, size);
        EXPECT_STREQ(buffer, c.text);
    }
    EXPECT_EQ(kAudioServerPlugInTypeUUID, kAudioServerPlugInTypeUUID);   // constant UUIDs are unique
}

// Property lists: the driver's stored shapes survive a round trip; malformed input is refused with an error.
#include "CFTestUtil.h"

#include <gtest/gtest.h>

using namespace cftest;

namespace {

Ref<CFDataRef> dataOf(const std::string& text)
{
    // CFDataCreate copies the bytes, without a terminator, so the std::string may go away
    // afterwards.
    return Ref<CFDataRef>(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), static_cast<CFIndex>(text.size())));
}

std::string textOf(CFDataRef data)
{
    // Reads exactly the data's length, so embedded zeros are kept and no terminator is needed.
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<size_t>(CFDataGetLength(data)));
}

Ref<CFMutableDictionaryRef> newDictionary()
{
    // The standard type callbacks make the dictionary retain its keys and values.
    return Ref<CFMutableDictionaryRef>(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// The temporary number is released after the set, leaving the dictionary's reference as the only
// one.
void setInt(CFMutableDictionaryRef d, CFStringRef key, SInt32 value) { CFDictionarySetValue(d, key, number(kCFNumberSInt32Type, value)); }

// The stored device list: an array of dictionaries of strings, 32-bit integers and booleans.
Ref<CFMutableArrayRef> deviceList()
{
    // The rows cover an empty name, markup characters, quotes and non-ASCII bytes, so the writer's
    // escaping and encoding are exercised.
    Ref<CFMutableArrayRef> devices(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    const struct {
        const char* name;
        const char* uid;
        SInt32 channels;
        bool alive;
        bool visible;
    } rows[] = { { "PRAVEL Stream Mix 1", "OrbrookDriverA_UID2", 2, true, true },
        { "Caf\xC3\xA9 <Mix> & \"Co\"", "uid-with-\xF0\x9F\x8E\xB5", 16, false, true }, { "", "hidden", 64, true, false } };
    for (const auto& row : rows) {
        auto d = newDictionary();
        CFDictionarySetValue(d, CFSTR("name"), str(row.name));
        CFDictionarySetValue(d, CFSTR("uid"), str(row.uid));
        setInt(d, CFSTR("channels-in"), row.channels);
        setInt(d, CFSTR("channels-out"), row.channels);
        CFDictionarySetValue(d, CFSTR("alive"), row.alive ? kCFBooleanTrue : kCFBooleanFalse);
        CFDictionarySetValue(d, CFSTR("not-hidden"), row.visible ? kCFBooleanTrue : kCFBooleanFalse);
        // Every row gets the same six 32-bit integers under the keys format1 to format6.
        const SInt32 when[] = { 59, 30, 23, 31, 11, 124 };
        const char* keys[] = { "format1", "format2", "format3", "format4", "format5", "format6" };
        for (int i = 0; i < 6; ++i)
            setInt(d, str(keys[i]), when[i]);
        CFArrayAppendValue(devices, d);
    }
    // Ref cannot be copied, so this return moves the array out.
    return devices;
}

} // namespace

TEST(CFPropertyListTests, DeviceListRoundTripsThroughXml)
{
    LeakCheck leaks;
    {
        auto devices = deviceList();
        CFErrorRef error = nullptr;
        // XML format with options 0; error stays null unless writing fails.
        Ref<CFDataRef> xml(CFPropertyListCreateData(nullptr, devices, kCFPropertyListXMLFormat_v1_0, 0, &error));
        ASSERT_TRUE(xml);
        EXPECT_EQ(error, nullptr);
        const std::string written = textOf(xml);
        EXPECT_NE(written.find("<key>channels-in</key>"), std::string::npos);
        // The markup characters must be written as entities, while double quotes inside text may
        // stay as they are.
        EXPECT_NE(written.find("Caf\xC3\xA9 &lt;Mix&gt; &amp; \"Co\""), std::string::npos);

        CFPropertyListFormat format = 0;
        // format reports the format the reader detected.
        Ref<CFPropertyListRef> back(CFPropertyListCreateWithData(nullptr, xml, kCFPropertyListImmutable, &format, &error));
        // On failure the message shows the error's description, which the temporary Ref releases.
        ASSERT_TRUE(back) << (error ? text(Ref<CFStringRef>(CFErrorCopyDescription(error))) : "");
        EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
        // CFEqual compares deeply, across the array, the dictionaries and every value.
        EXPECT_TRUE(CFEqual(back, devices));

        // Values read back the way the driver reads them.
        auto second = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(back.get()), 1));
        // A fixed 255-byte buffer, the way the driver reads names.
        char name[255] = {};
        ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(CFDictionaryGetValue(second, CFSTR("name"))), name, sizeof name, kCFStringEncodingUTF8));
        EXPECT_STREQ(name, "Caf\xC3\xA9 <Mix> & \"Co\"");
        SInt32 channels = 0;
        EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(second, CFSTR("channels-in"))), kCFNumberSInt32Type, &channels));
        EXPECT_EQ(channels, 16);
        // Booleans come back as the shared constants, so a pointer comparison is enough.
        EXPECT_EQ(CFDictionaryGetValue(second, CFSTR("alive")), static_cast<const void*>(kCFBooleanFalse));
    }
    EXPECT_EQ(leaks.leaked(), 0);
}

TEST(CFPropertyListTests, AllValueKindsRoundTripAndMutabilityFollowsTheOptions)
{
    LeakCheck leaks;
    {
        auto root = newDictionary();
        CFDictionarySetValue(root, CFSTR("real"), number(kCFNumberFloat64Type, 44100.0));
        CFDictionarySetValue(root, CFSTR("tenth"), number(kCFNumberFloat64Type, 0.1));
        CFDictionarySetValue(root, CFSTR("volume"), number(kCFNumberFloat32Type, 0.7f));
        // INT64_MIN: the writer and reader must keep the full 64-bit range.
        CFDictionarySetValue(root, CFSTR("big"), number(kCFNumberSInt64Type, static_cast<SInt64>(-9223372036854775807LL - 1)));
        const UInt8 raw[] = { 0, 1, 2, 0xFE, 0xFF };
        CFDictionarySetValue(root, CFSTR("data"), Ref<CFDataRef>(CFDataCreate(nullptr, raw, sizeof raw)));
        // A date 365 days of seconds (31536000) after the reference date.
        CFDictionarySetValue(root, CFSTR("date"), Ref<CFDateRef>(CFDateCreate(nullptr, 86400.0 * 365)));
        CFDictionarySetValue(root, CFSTR("empty array"), Ref<CFArrayRef>(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks)));
        CFDictionarySetValue(root, CFSTR("empty dict"), newDictionary());
        // Control characters and a tab in the key, and a newline and control byte in the value,
        // must survive escaping and come back unchanged.
        CFDictionarySetValue(root, CFSTR("control\x01text\ttab"), str("line\nbreak\x02"));

        Ref<CFDataRef> xml(CFPropertyListCreateData(nullptr, root, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
        ASSERT_TRUE(xml);
        // Both optional out-parameters may be null.
        Ref<CFPropertyListRef> back(CFPropertyListCreateWithData(nullptr, xml, kCFPropertyListImmutable, nullptr, nullptr));
        ASSERT_TRUE(back) << textOf(xml);
        EXPECT_TRUE(CFEqual(back, root)) << textOf(xml);
        auto dict = static_cast<CFDictionaryRef>(back.get());
        Float32 volume = 0;
        EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("volume"))), kCFNumberFloat32Type, &volume));
        // Exact equality requires the written text to carry enough digits for the float to read
        // back bit for bit.
        EXPECT_EQ(volume, 0.7f);

        // Immutable by default; mutable containers on request.
        CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(dict), CFSTR("added"), kCFBooleanTrue);
        // The default result is immutable, so the set through a cast above was ignored.
        EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("added")));
        // kCFPropertyListMutableContainers gives a mutable dictionary, so the set below takes
        // effect.
        Ref<CFPropertyListRef> editable(CFPropertyListCreateWithData(nullptr, xml, kCFPropertyListMutableContainers, nullptr, nullptr));
        CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(editable.get())), CFSTR("added"), kCFBooleanTrue);
        EXPECT_TRUE(CFDictionaryContainsKey(static_cast<CFDictionaryRef>(editable.get()), CFSTR("added")));

        // A deep copy of the tree must compare equal to the original.
        Ref<CFPropertyListRef> deep(CFPropertyListCreateDeepCopy(nullptr, root, kCFPropertyListImmutable));
        EXPECT_TRUE(CFEqual(deep, root));
    }
    EXPECT_EQ(leaks.leaked(), 0);
}

TEST(CFPropertyListTests, ReaderAcceptsTheUsualDocumentForms)
{
    // Forms covered: a full declaration with a DOCTYPE; a comment, whitespace and a hex integer;
    // leading bytes before a bare dict with a plus-signed integer; and a single-quoted attribute
    // with a CDATA key.
    const char* forms[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"x.dtd\">\n"
        "<plist version=\"1.0\"><dict><key>a</key><integer>1</integer></dict></plist>",
        "<plist><dict>\n  <!-- a comment -->\n  <key>a</key>\n  <integer> 0x1 </integer>\n</dict></plist>\n",
        "\xEF\xBB\xBF<dict><key>a</key><integer>+1</integer></dict>",
        "<plist version='1.0'><dict><key><![CDATA[a]]></key><integer>1</integer></dict></plist>",
    };
    auto expected = newDictionary();
    setInt(expected, CFSTR("a"), 1);
    for (const char* form : forms) {
        CFErrorRef error = nullptr;
        // Options 0 means immutable; each form must produce the one-entry dictionary, and any
        // error returned is still released.
        Ref<CFPropertyListRef> value(CFPropertyListCreateWithData(nullptr, dataOf(form), 0, nullptr, &error));
        EXPECT_TRUE(CFEqual(value, expected)) << form;
        if (error != nullptr)
            CFRelease(error);
    }
    // Named, hex and decimal character references must all be decoded.
    Ref<CFPropertyListRef> entities(CFPropertyListCreateWithData(nullptr, dataOf("<string>&lt;&#x41;&#66;&apos;&quot;&amp;&gt;</string>"), 0, nullptr, nullptr));
    EXPECT_EQ(text(static_cast<CFStringRef>(entities.get())), "<AB'\"&>");
    // Self-closing and empty open/close elements each count as one value, giving four.
    Ref<CFPropertyListRef> empty(CFPropertyListCreateWithData(nullptr, dataOf("<plist><array><string/><dict/><true/><false></false></array></plist>"), 0, nullptr, nullptr));
    ASSERT_TRUE(empty);
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(empty.get())), 4);
}

TEST(CFPropertyListTests, MalformedInputGivesNullAndAnError)
{
    LeakCheck leaks;
    std::string tooDeep;
    // 300 properly closed nested arrays must still be refused, so a limit on depth applies even to
    // well-formed input.
    for (int i = 0; i < 300; ++i)
        tooDeep += "<array>";
    for (int i = 0; i < 300; ++i)
        tooDeep += "</array>";
    std::string veryDeep;
    // 100000 unclosed opening tags must give an error rather than a crash.
    for (int i = 0; i < 100000; ++i)
        veryDeep += "<array>";

    // The cases cover empty or non-XML input, broken structure, keys without values, bad integers,
    // reals, data and dates, unknown or invalid entities, bad UTF-8, markup inside strings, extra
    // or trailing content, an unsupported encoding, a binary header and excessive nesting.
    const std::string cases[] = {
        "",
        "   ",
        "not xml",
        "<plist>",
        "<plist/>",
        "<plist><dict></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string><integer>1</integer></dict></plist>",
        "<plist><dict><key>a</key><integer>1</integer><key>b</key></dict></plist>",
        "<plist><array><integer>1</integer></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer></integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><real>1.5.2</real></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><string>a &bogus; b</string></plist>",
        "<plist><string>a &#0; b</string></plist>",
        "<plist><string>a &#xD800; b</string></plist>",
        "<plist><string>unterminated",
        "<plist><string>bad \xC3 utf8</string></plist>",
        "<plist><string>a<b/>c</string></plist>",
        "<plist><true>x</true></plist>",
        "<plist><key>a</key></plist>",
        "<plist><unknown/></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><string>a</string></plist> trailing",
        "<plist><!-- unterminated comment </plist>",
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><true/></plist>",
        "bplist00\x01\x02",
        tooDeep,
        veryDeep,
    };
    for (const auto& c : cases) {
        CFErrorRef error = nullptr;
        // Mutable containers and leaves are requested, so refusal does not depend on the immutable
        // option.
        CFPropertyListRef value = CFPropertyListCreateWithData(nullptr, dataOf(c), kCFPropertyListMutableContainersAndLeaves, nullptr, &error);
        EXPECT_EQ(value, nullptr) << c.substr(0, 80);
        ASSERT_NE(error, nullptr) << c.substr(0, 80);
        // Every failure uses the same code and the Cocoa domain, and has a non-empty description.
        EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListReadCorruptError);
        EXPECT_TRUE(CFEqual(CFErrorGetDomain(error), kCFErrorDomainCocoa));
        Ref<CFStringRef> description(CFErrorCopyDescription(error));
        EXPECT_FALSE(text(description).empty());
        CFRelease(error);
        // Reached only if the expectation above failed; it keeps the leak check meaningful.
        if (value != nullptr)
            CFRelease(value);
    }
    CFStringRef errorString = nullptr;
    // The older API reports failure through a string that the caller owns and must release.
    EXPECT_EQ(CFPropertyListCreateFromXMLData(nullptr, dataOf("<plist>"), 0, &errorString), nullptr);
    ASSERT_NE(errorString, nullptr);
    CFRelease(errorString);
    // Null data gives null even with no error out-parameter.
    EXPECT_EQ(CFPropertyListCreateWithData(nullptr, nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(leaks.leaked(), 0);
}

TEST(CFPropertyListTests, WriterRefusesWhatAPropertyListCannotHold)
{
    LeakCheck leaks;
    {
        auto withNumberKey = newDictionary();
        // A number key is not allowed in a property list dictionary.
        CFDictionarySetValue(withNumberKey, number(kCFNumberIntType, 1), kCFBooleanTrue);
        Ref<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
        Ref<CFMutableArrayRef> withUUID(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        CFArrayAppendValue(withUUID, uuid);
        // Null callbacks keep the array from retaining itself, which would leave a cycle that
        // never frees.
        Ref<CFMutableArrayRef> selfContaining(CFArrayCreateMutable(nullptr, 0, nullptr));
        CFArrayAppendValue(selfContaining, selfContaining.get());
        // Each of the three values must be refused by the writer with an error and rejected by
        // CFPropertyListIsValid.
        for (CFPropertyListRef bad : { static_cast<CFPropertyListRef>(withNumberKey.get()), static_cast<CFPropertyListRef>(withUUID.get()),
                 static_cast<CFPropertyListRef>(selfContaining.get()) }) {
            CFErrorRef error = nullptr;
            EXPECT_EQ(CFPropertyListCreateData(nullptr, bad, kCFPropertyListXMLFormat_v1_0, 0, &error), nullptr);
            ASSERT_NE(error, nullptr);
            CFRelease(error);
            EXPECT_FALSE(CFPropertyListIsValid(bad, kCFPropertyListXMLFormat_v1_0));
        }
        CFErrorRef error = nullptr;
        // Writing the binary format is refused with an error, even for a single boolean.
        EXPECT_EQ(CFPropertyListCreateData(nullptr, kCFBooleanTrue, kCFPropertyListBinaryFormat_v1_0, 0, &error), nullptr);
        ASSERT_NE(error, nullptr);
        CFRelease(error);
    }
    EXPECT_EQ(leaks.leaked(), 0);
}

// The values and layouts that the driver, the simulated audio server and the application must
// agree on: a wrong code or a shifted field breaks a peer, not the code that uses it.
#include <AudioToolbox/AudioServices.h>
#include <CoreAudio/CoreAudio.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>

// Defined in the C translation unit of this suite. Calling it links code compiled as C against the
// same headers, and it returns 1 when its two device-list selectors agree.
extern "C" int pravelCoreAudioHeadersCompileAsC(void);

namespace
{
    // Packs four characters big-endian, first character in the top byte: "!obj" gives 0x21 << 24 |
    // 0x6F << 16 | 0x62 << 8 | 0x6A = 0x216F626A. Each byte is read as unsigned so values above
    // 0x7F do not sign-extend into higher bits. The text must hold at least four characters.
    UInt32 fourCC(const char* text)
    {
        return (UInt32(UInt8(text[0])) << 24) | (UInt32(UInt8(text[1])) << 16) | (UInt32(UInt8(text[2])) << 8)
               | UInt32(UInt8(text[3]));
    }

    // Pairs a four-character spelling with the header constant that must equal it once packed.
    struct Code
    {
        const char* text;
        UInt32 value;
    };
}

// Error codes are signed OSStatus values and are cast to UInt32 so one table can hold them
// alongside the unsigned selectors and class IDs.
TEST(CoreAudioHeaders, FourCharacterCodes)
{
    // Two entries share "dev#": the hardware device-list selector and the plug-in device-list
    // selector must be the same value.
    const Code codes[] = {
        { "who?", UInt32(kAudioHardwareUnknownPropertyError) },
        { "!siz", UInt32(kAudioHardwareBadPropertySizeError) },
        { "nope", UInt32(kAudioHardwareIllegalOperationError) },
        { "!obj", UInt32(kAudioHardwareBadObjectError) },
        { "!dev", UInt32(kAudioHardwareBadDeviceError) },
        { "!str", UInt32(kAudioHardwareBadStreamError) },
        { "unop", UInt32(kAudioHardwareUnsupportedOperationError) },
        { "!dat", UInt32(kAudioDeviceUnsupportedFormatError) },
        { "!hog", UInt32(kAudioDevicePermissionsError) },
        { "stop", UInt32(kAudioHardwareNotRunningError) },
        { "what", UInt32(kAudioHardwareUnspecifiedError) },
        { "glob", kAudioObjectPropertyScopeGlobal },
        { "inpt", kAudioObjectPropertyScopeInput },
        { "outp", kAudioObjectPropertyScopeOutput },
        { "****", kAudioObjectPropertyScopeWildcard },
        { "aobj", kAudioObjectClassID },
        { "aplg", kAudioPlugInClassID },
        { "abox", kAudioBoxClassID },
        { "adev", kAudioDeviceClassID },
        { "astr", kAudioStreamClassID },
        { "slct", kAudioSelectorControlClassID },
        { "dsrc", kAudioDataSourceControlClassID },
        { "aagg", kAudioAggregateDeviceClassID },
        { "asub", kAudioSubDeviceClassID },
        { "dev#", kAudioHardwarePropertyDevices },
        { "dev#", kAudioPlugInPropertyDeviceList },
        { "duid", kAudioHardwarePropertyDeviceForUID },
        { "dIn ", kAudioHardwarePropertyDefaultInputDevice },
        { "dOut", kAudioHardwarePropertyDefaultOutputDevice },
        { "bdv#", kAudioBoxPropertyDeviceList },
        { "bxon", kAudioBoxPropertyAcquired },
        { "uidd", kAudioPlugInPropertyTranslateUIDToDevice },
        { "rsrc", kAudioPlugInPropertyResourceBundle },
        { "cust", kAudioObjectPropertyCustomPropertyInfoList },
        { "stdv", kAudioObjectPropertyOwner },
        { "lnam", kAudioObjectPropertyName },
        { "lchn", kAudioObjectPropertyElementName },
        { "ownd", kAudioObjectPropertyOwnedObjects },
        { "uid ", kAudioDevicePropertyDeviceUID },
        { "name", kAudioDevicePropertyDeviceName },
        { "nsrt", kAudioDevicePropertyNominalSampleRate },
        { "nsr#", kAudioDevicePropertyAvailableNominalSampleRates },
        { "hidn", kAudioDevicePropertyIsHidden },
        { "srnd", kAudioDevicePropertyPreferredChannelLayout },
        { "ring", kAudioDevicePropertyZeroTimeStampPeriod },
        { "slay", kAudioDevicePropertyStreamConfiguration },
        { "sfm#", kAudioDevicePropertyStreamFormats },
        { "diff", kAudioDevicePropertyDeviceHasChanged },
        { "volm", kAudioDevicePropertyVolumeScalar },
        { "vold", kAudioDevicePropertyVolumeDecibels },
        { "vdb#", kAudioDevicePropertyVolumeRangeDecibels },
        { "mute", kAudioDevicePropertyMute },
        { "vmvc", kAudioHardwareServiceDeviceProperty_VirtualMainVolume },
        { "sfmt", kAudioStreamPropertyVirtualFormat },
        { "pft ", kAudioStreamPropertyPhysicalFormat },
        { "sact", kAudioStreamPropertyIsActive },
        { "scci", kAudioSelectorControlPropertyCurrentItem },
        { "grup", kAudioAggregateDevicePropertyFullSubDeviceList },
        { "amst", kAudioAggregateDevicePropertyMainSubDevice },
        { "drft", kAudioSubDevicePropertyDriftCompensation },
        { "virt", kAudioDeviceTransportTypeVirtual },
        { "micr", kAudioStreamTerminalTypeMicrophone },
        { "spkr", kAudioStreamTerminalTypeSpeaker },
        { "lpcm", kAudioFormatLinearPCM },
        { "plst", kAudioServerPlugInCustomPropertyDataTypeCFPropertyList },
        { "cfst", kAudioServerPlugInCustomPropertyDataTypeCFString },
        { "read", kAudioServerPlugInIOOperationReadInput },
        { "rite", kAudioServerPlugInIOOperationWriteMix },
    };
    // The spelling is streamed into the failure message, since a raw 32-bit value is hard to match
    // back to its table entry.
    for (const Code& code : codes)
        EXPECT_EQ(code.value, fourCC(code.text)) << "'" << code.text << "'";

    EXPECT_EQ(0x216F626Au, UInt32(kAudioHardwareBadObjectError));   // '!obj', as the platform stores it
    // "volm" and "vold" differ only in the last byte: 'm' (0x6D) minus 'd' (0x64) = 9. This check
    // pins their spacing as a pair.
    EXPECT_EQ(kAudioDevicePropertyVolumeDecibels + 9, kAudioDevicePropertyVolumeScalar);
    // The system object and the plug-in object share ID 1, and 0 stands for an unknown object.
    EXPECT_EQ(kAudioObjectSystemObject, 1u);
    EXPECT_EQ(kAudioObjectPlugInObject, 1u);
    EXPECT_EQ(kAudioObjectUnknown, 0u);
    EXPECT_EQ(kAudioObjectPropertyElementMain, 0u);
    // The wildcard element is the all-ones 32-bit value.
    EXPECT_EQ(kAudioObjectPropertyElementWildcard, 0xFFFFFFFFu);
    // IsFloat and IsPacked together make 9, so they are bits 0 and 3 (1 + 8).
    EXPECT_EQ(UInt32(kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked), 9u);
    EXPECT_EQ(kAudioChannelLayoutTag_UseChannelDescriptions, 0u);
    EXPECT_EQ(kAudioChannelLabel_Left, 1u);
    EXPECT_EQ(kAudioChannelLabel_Right, 2u);
    // The C unit must see the devices selector equal to the plug-in device-list selector, just as
    // the table above does in C++.
    EXPECT_EQ(pravelCoreAudioHeadersCompileAsC(), 1);
}

// Aggregate-device description dictionaries are keyed by these C strings. The main sub-device
// key's string is "master" even though the constant is named Main. A sub-device's UID key shares
// "uid" with the aggregate's own UID key.
TEST(CoreAudioHeaders, AggregateDescriptionKeys)
{
    EXPECT_STREQ(kAudioAggregateDeviceUIDKey, "uid");
    EXPECT_STREQ(kAudioAggregateDeviceNameKey, "name");
    EXPECT_STREQ(kAudioAggregateDeviceIsStackedKey, "stacked");
    EXPECT_STREQ(kAudioAggregateDeviceIsPrivateKey, "private");
    EXPECT_STREQ(kAudioAggregateDeviceSubDeviceListKey, "subdevices");
    EXPECT_STREQ(kAudioAggregateDeviceMainSubDeviceKey, "master");
    EXPECT_STREQ(kAudioSubDeviceUIDKey, "uid");
}

// A peer that reads these structures by size or offset would misread fields if any of them grew or
// shrank. The sizes assume 8-byte pointers; AudioBuffer, for example, is two UInt32 fields and a
// pointer, 4 + 4 + 8 = 16.
TEST(CoreAudioHeaders, StructureLayouts)
{
    struct Size
    {
        const char* name;
        size_t actual;
        size_t expected;
    };
    const Size sizes[] = {
        { "AudioObjectPropertyAddress", sizeof(AudioObjectPropertyAddress), 12 },
        { "AudioValueRange", sizeof(AudioValueRange), 16 },
        { "AudioValueTranslation", sizeof(AudioValueTranslation), 32 },
        { "AudioStreamBasicDescription", sizeof(AudioStreamBasicDescription), 40 },
        { "AudioStreamRangedDescription", sizeof(AudioStreamRangedDescription), 56 },
        { "AudioBuffer", sizeof(AudioBuffer), 16 },
        { "AudioBufferList", sizeof(AudioBufferList), 24 },
        { "SMPTETime", sizeof(SMPTETime), 24 },
        { "AudioTimeStamp", sizeof(AudioTimeStamp), 64 },
        { "AudioChannelDescription", sizeof(AudioChannelDescription), 20 },
        { "AudioChannelLayout", sizeof(AudioChannelLayout), 32 },
        { "AudioServerPlugInCustomPropertyInfo", sizeof(AudioServerPlugInCustomPropertyInfo), 12 },
    };
    for (const Size& size : sizes)
        EXPECT_EQ(size.actual, size.expected) << size.name;

    // Two-channel preferred layout: 12 bytes of header and 20 per description.
    EXPECT_EQ(offsetof(AudioChannelLayout, mChannelDescriptions) + 2 * sizeof(AudioChannelDescription), 52u);
    // mBuffers starts at 8, not 4: the UInt32 count is padded so the pointer-holding AudioBuffer
    // array stays 8-byte aligned.
    EXPECT_EQ(offsetof(AudioBufferList, mBuffers), 8u);
}

// Both interfaces are tables of function pointers that the other side calls by position, so each
// entry must sit at its index times the pointer size.
TEST(CoreAudioHeaders, DriverAndHostInterfacesKeepThePlatformOrder)
{
    using Driver = AudioServerPlugInDriverInterface;
    // One pointer per slot, so with 8-byte pointers StartIO, at index 16, lies at 128 bytes.
    const size_t slot = sizeof(void*);
    const size_t driverOffsets[] = {
        offsetof(Driver, _reserved),
        offsetof(Driver, QueryInterface),
        offsetof(Driver, AddRef),
        offsetof(Driver, Release),
        offsetof(Driver, Initialize),
        offsetof(Driver, CreateDevice),
        offsetof(Driver, DestroyDevice),
        offsetof(Driver, AddDeviceClient),
        offsetof(Driver, RemoveDeviceClient),
        offsetof(Driver, PerformDeviceConfigurationChange),
        offsetof(Driver, AbortDeviceConfigurationChange),
        offsetof(Driver, HasProperty),
        offsetof(Driver, IsPropertySettable),
        offsetof(Driver, GetPropertyDataSize),
        offsetof(Driver, GetPropertyData),
        offsetof(Driver, SetPropertyData),
        offsetof(Driver, StartIO),
        offsetof(Driver, StopIO),
        offsetof(Driver, GetZeroTimeStamp),
        offsetof(Driver, WillDoIOOperation),
        offsetof(Driver, BeginIOOperation),
        offsetof(Driver, DoIOOperation),
        offsetof(Driver, EndIOOperation),
    };
    for (size_t i = 0; i < std::size(driverOffsets); ++i)
        EXPECT_EQ(driverOffsets[i], i * slot) << "driver entry " << i;
    // The total equals 23 slots (184 bytes with 8-byte pointers), so nothing follows
    // EndIOOperation and there is no padding.
    EXPECT_EQ(sizeof(Driver), std::size(driverOffsets) * slot);

    // The driver interface starts like IUnknown, so a COM-style caller can hold it as one.
    EXPECT_EQ(offsetof(Driver, QueryInterface), offsetof(IUnknownVTbl, QueryInterface));
    // Matching offsets mean IUnknownVTbl also has one slot ahead of QueryInterface. Release
    // matching as well puts AddRef in the slot between them.
    EXPECT_EQ(offsetof(Driver, Release), offsetof(IUnknownVTbl, Release));

    using Host = AudioServerPlugInHostInterface;
    // The host table has no reserved or IUnknown slots: PropertiesChanged is at offset 0.
    const size_t hostOffsets[] = {
        offsetof(Host, PropertiesChanged),
        offsetof(Host, CopyFromStorage),
        offsetof(Host, WriteToStorage),
        offsetof(Host, DeleteFromStorage),
        offsetof(Host, RequestDeviceConfigurationChange),
    };
    for (size_t i = 0; i < std::size(hostOffsets); ++i)
        EXPECT_EQ(hostOffsets[i], i * slot) << "host entry " << i;

    AudioServerPlugInIOCycleInfo cycle {};
    cycle.mMainHostTicksPerFrame = 2.5;
    EXPECT_EQ(cycle.mMasterHostTicksPerFrame, 2.5);   // the older name reads the same field
}

// The host clock runs at 1e9 ticks per second, so conversions between host time and nanoseconds
// return their input unchanged.
TEST(CoreAudioHeaders, HostTimeConversionsAreNanoseconds)
{
    EXPECT_DOUBLE_EQ(AudioGetHostClockFrequency(), 1.0e9);
    EXPECT_EQ(AudioConvertHostTimeToNanos(123456789ull), 123456789ull);
    EXPECT_EQ(AudioConvertNanosToHostTime(987654321ull), 987654321ull);
    const UInt64 before = mach_absolute_time();
    // AudioGetCurrentHostTime reads the same clock as mach_absolute_time, so the later reading
    // must not be below the earlier one.
    EXPECT_GE(AudioGetCurrentHostTime(), before);
}

/*
 * Describes Audio Unit components for scanning without instantiating them. An "AudioUnit:"
 * identifier or a ".component"/".appex" bundle path is turned into a Found record: the component
 * codes plus the name, maker and version text. findAllTypesForFile tries the identifier route
 * first and the bundle route only when that fails. It then looks the codes up among the registered
 * components and builds one PluginDescription from the registered description and the Found text.
 */
#include "engine/VelmorAudioUnitPluginFormat.h"

#include <AudioToolbox/AUComponent.h>

namespace
{
constexpr OSStatus noError = 0;

juce::String fromCFString (CFStringRef text)
{
    if (text == nullptr)
        return {};
    // Worst-case UTF-8 byte count plus one for the terminating null; the zero-filled buffer stays
    // terminated even if the copy writes fewer bytes.
    const CFIndex capacity = CFStringGetMaximumSizeForEncoding (CFStringGetLength (text), kCFStringEncodingUTF8) + 1;
    juce::HeapBlock<char> buffer ((size_t) capacity, true);
    if (! CFStringGetCString (text, buffer.get(), capacity, kCFStringEncodingUTF8))
        return {};
    return juce::String::fromUTF8 (buffer.get());
}

// The value when it is a string; anything else (missing, another type) gives nullptr.
CFStringRef asString (CFTypeRef value)
{
    return value != nullptr && CFGetTypeID (value) == CFStringGetTypeID() ? (CFStringRef) value : nullptr;
}

juce::String categoryOf (OSType type)
{
    // Types not listed here give an empty category.
    switch (type)
    {
        case kAudioUnitType_Effect:
        case kAudioUnitType_MusicEffect: return "Effect";
        case kAudioUnitType_Generator: return "Generator";
        case kAudioUnitType_MIDIProcessor: return "MidiEffects";
        case kAudioUnitType_MusicDevice: return "Synth";
        case kAudioUnitType_Mixer: return "Mixer";
        case kAudioUnitType_Panner: return "Panner";
        default: return {};
    }
}

// Carries the codes and text from either describer to findAllTypesForFile; the codes start zeroed.
struct Found
{
    AudioComponentDescription codes {};
    juce::String name, manufacturer, version;
};

// "AudioUnit:Effects/aufx,Abcd,Mnfr": true when it names a registered component.
bool describeFromIdentifier (const juce::String& text, Found& found)
{
    if (! text.startsWithIgnoreCase ("AudioUnit:"))
        return false;

    juce::StringArray codes;
    // Codes are taken after whichever of the last ':' or '/' comes later: in
    // "AudioUnit:Effects/aufx,Abcd,Mnfr" ':' is at 9 and '/' at 17, so "aufx,Abcd,Mnfr" splits
    // into three tokens.
    codes.addTokens (text.substring (juce::jmax (text.lastIndexOfChar (':'), text.lastIndexOfChar ('/')) + 1), ",", {});
    codes.removeEmptyStrings (true);
    if (codes.size() != 3)
        return false;

    // Cleared so the flags and mask fields are 0 for the lookup.
    found.codes = {};
    found.codes.componentType = VelmorAudioUnitPluginFormat::stringToOSType (codes[0]);
    found.codes.componentSubType = VelmorAudioUnitPluginFormat::stringToOSType (codes[1]);
    found.codes.componentManufacturer = VelmorAudioUnitPluginFormat::stringToOSType (codes[2]);

    const auto component = AudioComponentFindNext (nullptr, &found.codes);
    if (component == nullptr)
        return false;

    VelmorAudioUnitPluginFormat::getNameAndManufacturer (component, found.name, found.manufacturer);
    // Without a registered maker, the four-character manufacturer code text stands in.
    if (found.manufacturer.isEmpty())
        found.manufacturer = codes[2];

    UInt32 version = 0;
    // Packed as major in the high 16 bits, then minor and bug-fix bytes: 0x00010203 becomes
    // "1.2.3".
    if (found.version.isEmpty() && AudioComponentGetVersion (component, &version) == noError)
        found.version << (int) (version >> 16) << "." << (int) ((version >> 8) & 255) << "." << (int) (version & 255);
    return true;
}

// A ".component" or ".appex" bundle: its name, version and maker from the information property
// list, its codes from the first "AudioComponents" entry. Bundles carry no resource fork on
// this system, so there are no "thng" resources to look at first.
bool describeFromBundle (const juce::String& text, Found& found)
{
    const auto file = juce::File::createFileWithoutCheckingPath (text);
    if (! file.hasFileExtension (".component") && ! file.hasFileExtension (".appex"))
        return false;

    const auto path = text.toStdString();
    CFURLRef url = CFURLCreateFromFileSystemRepresentation (kCFAllocatorDefault, (const UInt8*) path.data(),
                                                            (CFIndex) path.size(), file.isDirectory());
    if (url == nullptr)
        return false;
    CFBundleRef bundle = CFBundleCreate (kCFAllocatorDefault, url);
    CFRelease (url);
    if (bundle == nullptr)
        return false;

    // Reset so codes left by a failed identifier attempt cannot make an unreadable bundle look
    // described.
    found = {};
    found.name = fromCFString (asString (CFBundleGetValueForInfoDictionaryKey (bundle, CFSTR ("CFBundleName"))));
    if (found.name.isEmpty())
        found.name = file.getFileNameWithoutExtension();
    found.version = fromCFString (asString (CFBundleGetValueForInfoDictionaryKey (bundle, CFSTR ("CFBundleVersion"))));
    found.manufacturer = fromCFString (asString (CFBundleGetValueForInfoDictionaryKey (bundle, CFSTR ("CFBundleGetInfoString"))));

    // A missing or malformed entry leaves the codes 0, and the bundle is not described.
    const auto entries = CFBundleGetValueForInfoDictionaryKey (bundle, CFSTR ("AudioComponents"));
    if (entries != nullptr && CFGetTypeID (entries) == CFArrayGetTypeID() && CFArrayGetCount ((CFArrayRef) entries) > 0)
    {
        const auto first = (CFTypeRef) CFArrayGetValueAtIndex ((CFArrayRef) entries, 0);
        if (first != nullptr && CFGetTypeID (first) == CFDictionaryGetTypeID())
        {
            const auto code = [&] (CFStringRef key) -> OSType
            {
                const auto value = asString ((CFTypeRef) CFDictionaryGetValue ((CFDictionaryRef) first, key));
                // A missing or non-string key gives code 0.
                return value != nullptr ? VelmorAudioUnitPluginFormat::stringToOSType (fromCFString (value)) : 0;
            };
            found.codes.componentManufacturer = code (CFSTR ("manufacturer"));
            found.codes.componentType = code (CFSTR ("type"));
            found.codes.componentSubType = code (CFSTR ("subtype"));
        }
    }
    // Released only here, after every value has been copied into juce strings, because values
    // fetched with Get belong to the bundle.
    CFRelease (bundle);

    // The manufacturer code may be 0; only the type and subtype must be present.
    return found.codes.componentType != 0 && found.codes.componentSubType != 0;
}
} // namespace

OSType VelmorAudioUnitPluginFormat::stringToOSType (juce::String text)
{
    // Example: "aufx " trims to "aufx", giving 0x61756678; " ab" (trimmed length 2) stays
    // untrimmed and is padded to " ab ".
    if (text.trim().length() > 3)
        text = text.trim();
    // Padding guarantees four characters to index; empty text gives four blanks, 0x20202020.
    text += "    ";
    // Each character is cut to its low byte before shifting.
    return ((OSType) (unsigned char) text[0] << 24) | ((OSType) (unsigned char) text[1] << 16)
           | ((OSType) (unsigned char) text[2] << 8) | (OSType) (unsigned char) text[3];
}

void VelmorAudioUnitPluginFormat::getNameAndManufacturer (AudioComponent component, juce::String& name,
                                                          juce::String& manufacturer)
{
    CFStringRef registeredName = nullptr;
    // The name is overwritten only on success; the copied string is owned here and released once
    // converted.
    if (AudioComponentCopyName (component, &registeredName) == noError)
        name = fromCFString (registeredName);
    if (registeredName != nullptr)
        CFRelease (registeredName);

    // Without a colon the caller's manufacturer is left as it was, so describeFromIdentifier's
    // code fallback still applies.
    if (name.containsChar (':'))
    {
        manufacturer = name.upToFirstOccurrenceOf (":", false, false).trim();
        name = name.fromFirstOccurrenceOf (":", false, false).trim();
    }
    if (name.isEmpty())
        name = "<Unknown>";
}

void VelmorAudioUnitPluginFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                                                       const juce::String& fileOrIdentifier)
{
    if (! fileMightContainThisPluginType (fileOrIdentifier))
        return;

    Found found;
    // The bundle route runs only when the text is not a usable identifier.
    if (! describeFromIdentifier (fileOrIdentifier, found) && ! describeFromBundle (fileOrIdentifier, found))
        return;

    // Both routes look the component up again, and the registered description, not the Found
    // codes, drives the category, identifier and unique ID.
    const auto component = AudioComponentFindNext (nullptr, &found.codes);
    AudioComponentDescription codes {};
    if (component == nullptr || AudioComponentGetDescription (component, &codes) != noError)
        return;

    juce::PluginDescription description;
    description.name = found.name;
    description.descriptiveName = found.name;
    description.pluginFormatName = getFormatName();
    description.category = categoryOf (codes.componentType);
    description.manufacturerName = found.manufacturer;
    description.version = found.version;
    description.fileOrIdentifier = createPluginIdentifier (codes);
    description.lastFileModTime = juce::Time (0);
    description.lastInfoUpdateTime = juce::Time::getCurrentTime();
    description.deprecatedUid = 0;
    // The unique ID is the XOR of the three registered codes, so the same component always gets
    // the same ID.
    description.uniqueId = (int) (codes.componentType ^ codes.componentSubType ^ codes.componentManufacturer);
    description.isInstrument = codes.componentType == kAudioUnitType_MusicDevice;
    // Undetermined: the plug-in is not loaded to count them.
    description.numInputChannels = -1;
    description.numOutputChannels = -1;
    description.hasSharedContainer = false;
    description.hasARAExtension = false;
    // A heap copy is added; the OwnedArray takes ownership of it.
    results.add (new juce::PluginDescription (description));
}

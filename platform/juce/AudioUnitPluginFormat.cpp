/*
 * Describes Audio Unit components to JUCE's plug-in list without loading any of them. Components
 * are enumerated through the AudioComponent registry and named by identifiers of the form
 * "AudioUnit:Folder/type,subtype,maker". findIdentifiedComponent parses such an identifier back
 * into a description, looks the component up and fills in its name, maker and version; the
 * existence, naming and rescan checks reuse it. Creating an instance always fails through the
 * callback with a cannot-load message, and describing a file adds nothing.
 */
#include "juce/AudioUnitPluginFormat.h"

#include <AudioToolbox/AUComponent.h>

namespace juce
{
namespace
{
const char* const identifierPrefix = "AudioUnit:";

// The same seven types that createPluginIdentifier maps to folders; searchPathsForPlugins lists
// components of these types only.
bool isPluginType (OSType type)
{
    switch (type)
    {
        case kAudioUnitType_MusicDevice:
        case kAudioUnitType_MusicEffect:
        case kAudioUnitType_Effect:
        case kAudioUnitType_Generator:
        case kAudioUnitType_Panner:
        case kAudioUnitType_Mixer:
        case kAudioUnitType_MIDIProcessor:
            return true;
        default:
            return false;
    }
}

String fromCFString (CFStringRef text)
{
    if (text == nullptr)
        return {};
    // Allows the worst-case UTF-8 size of the string plus one byte for the terminator; the buffer
    // is zeroed, and a failed conversion gives an empty string.
    const CFIndex capacity = CFStringGetMaximumSizeForEncoding (CFStringGetLength (text), kCFStringEncodingUTF8) + 1;
    HeapBlock<char> buffer ((size_t) capacity, true);
    if (! CFStringGetCString (text, buffer.get(), capacity, kCFStringEncodingUTF8))
        return {};
    return String::fromUTF8 (buffer.get());
}

// Blanks around a code of four or more characters are dropped; a shorter code keeps them, as
// blanks can be part of it.
OSType toOSType (String text)
{
    // Padding ensures that indexes 0–3 can always be read. For example, " ab" trims to 2
    // characters and so stays " ab", padded to " ab    " and giving the bytes space, a, b, space;
    // "aufx " trims to "aufx".
    if (text.trim().length() >= 4)
        text = text.trim();
    text += "    ";
    return ((OSType) (unsigned char) text[0] << 24) | ((OSType) (unsigned char) text[1] << 16)
           | ((OSType) (unsigned char) text[2] << 8) | (OSType) (unsigned char) text[3];
}

struct IdentifiedComponent
{
    AudioComponent component = nullptr;
    AudioComponentDescription description {};
    String name, manufacturer, version;
};

// The registered component an "AudioUnit:..." identifier names, with its name, maker and version.
IdentifiedComponent findIdentifiedComponent (const String& identifier)
{
    IdentifiedComponent result;
    if (! identifier.startsWithIgnoreCase (identifierPrefix))
        return result;

    StringArray codes;
    // The codes are read after the last ':' or '/', which skips the folder:
    // "AudioUnit:Effects/aufx,abcd,Manu" yields aufx, abcd and Manu. Empty tokens are dropped
    // before the count check, so "a,,b,c" still gives three codes.
    codes.addTokens (identifier.substring (jmax (identifier.lastIndexOfChar (':'), identifier.lastIndexOfChar ('/')) + 1),
                     ",", {});
    codes.removeEmptyStrings (true);
    if (codes.size() != 3)
        return result;

    result.description.componentType = toOSType (codes[0]);
    result.description.componentSubType = toOSType (codes[1]);
    result.description.componentManufacturer = toOSType (codes[2]);
    // If no registered component matches, the result keeps a null component, which every caller
    // tests before using the rest.
    result.component = AudioComponentFindNext (nullptr, &result.description);
    if (result.component == nullptr)
        return result;

    CFStringRef registeredName = nullptr;
    // The name is released whenever the call left one, whatever status it returned.
    if (AudioComponentCopyName (result.component, &registeredName) == 0)
        result.name = fromCFString (registeredName);
    if (registeredName != nullptr)
        CFRelease (registeredName);

    // A registered name like "Maker: Delay" is split at the first ':' into the manufacturer
    // "Maker" and the name "Delay"; without such a part, the manufacturer falls back to the text
    // of the manufacturer code.
    if (result.name.containsChar (':'))
    {
        result.manufacturer = result.name.upToFirstOccurrenceOf (":", false, false).trim();
        result.name = result.name.fromFirstOccurrenceOf (":", false, false).trim();
    }
    if (result.name.isEmpty())
        result.name = "<Unknown>";
    if (result.manufacturer.isEmpty())
        result.manufacturer = codes[2];

    UInt32 version = 0;
    if (AudioComponentGetVersion (result.component, &version) == 0)
        result.version << (int) (version >> 16) << "." << (int) ((version >> 8) & 255) << "." << (int) (version & 255);
    return result;
}
} // namespace

String AudioUnitPluginFormat::osTypeToString (OSType type)
{
    // Each of the four bytes becomes one character, top byte first: 0x61756678 gives "aufx".
    const juce_wchar characters[] = { (juce_wchar) ((type >> 24) & 255), (juce_wchar) ((type >> 16) & 255),
                                      (juce_wchar) ((type >> 8) & 255), (juce_wchar) (type & 255) };
    return String (characters, 4);
}

String AudioUnitPluginFormat::createPluginIdentifier (const AudioComponentDescription& description)
{
    String folder;
    switch (description.componentType)
    {
        case kAudioUnitType_MusicDevice: folder = "Synths/"; break;
        case kAudioUnitType_MusicEffect:
        case kAudioUnitType_Effect: folder = "Effects/"; break;
        case kAudioUnitType_Generator: folder = "Generators/"; break;
        case kAudioUnitType_Panner: folder = "Panners/"; break;
        case kAudioUnitType_Mixer: folder = "Mixers/"; break;
        case kAudioUnitType_MIDIProcessor: folder = "MidiEffects/"; break;
        default: break;
    }
    // A type outside the switch gets no folder, so the codes follow "AudioUnit:" directly;
    // findIdentifiedComponent still parses this, since it reads after the last ':'.
    return identifierPrefix + folder + osTypeToString (description.componentType) + ","
           + osTypeToString (description.componentSubType) + "," + osTypeToString (description.componentManufacturer);
}

String AudioUnitPluginFormat::cannotLoadMessage()
{
    return TRANS ("Audio Unit plug-ins cannot be loaded on this system");
}

void AudioUnitPluginFormat::findAllTypesForFile (OwnedArray<PluginDescription>&, const String&)
{
    // Describing a component means loading it, which this system cannot do.
}

bool AudioUnitPluginFormat::fileMightContainThisPluginType (const String& fileOrIdentifier)
{
    // An identifier counts only while its component is registered; any other text is taken as a
    // path, which must be a directory ending in .component or .appex.
    if (fileOrIdentifier.startsWithIgnoreCase (identifierPrefix)
        && findIdentifiedComponent (fileOrIdentifier).component != nullptr)
        return true;

    const auto file = File::createFileWithoutCheckingPath (fileOrIdentifier);
    return (file.hasFileExtension (".component") || file.hasFileExtension (".appex")) && file.isDirectory();
}

String AudioUnitPluginFormat::getNameOfPluginFromIdentifier (const String& fileOrIdentifier)
{
    const auto found = findIdentifiedComponent (fileOrIdentifier);
    return found.component != nullptr ? found.name : fileOrIdentifier;
}

bool AudioUnitPluginFormat::pluginNeedsRescanning (const PluginDescription& description)
{
    const auto found = findIdentifiedComponent (description.fileOrIdentifier);
    return found.component == nullptr || found.version != description.version;
}

StringArray AudioUnitPluginFormat::searchPathsForPlugins (const FileSearchPath&, bool, bool allowAsync)
{
    // Components are found by the system, not in folders: the path is not used.
    StringArray identifiers;
    const AudioComponentDescription anything {};
    for (auto component = AudioComponentFindNext (nullptr, &anything); component != nullptr;
         component = AudioComponentFindNext (component, &anything))
    {
        AudioComponentDescription description {};
        if (AudioComponentGetDescription (component, &description) != 0 || ! isPluginType (description.componentType))
            continue;
        // Unless async loading is allowed, version 3 units are left out.
        if (! allowAsync && (description.componentFlags & kAudioComponentFlag_IsV3AudioUnit) != 0)
            continue;
        identifiers.add (createPluginIdentifier (description));
    }
    return identifiers;
}

bool AudioUnitPluginFormat::doesPluginStillExist (const PluginDescription& description)
{
    if (description.fileOrIdentifier.startsWithIgnoreCase (identifierPrefix))
        return fileMightContainThisPluginType (description.fileOrIdentifier);
    // For a path, it is enough that the file or folder exists; its type is not checked.
    return File::createFileWithoutCheckingPath (description.fileOrIdentifier).exists();
}

FileSearchPath AudioUnitPluginFormat::getDefaultLocationsToSearch()
{
    return {};
}

void AudioUnitPluginFormat::createPluginInstance (const PluginDescription& description, double, int,
                                                  PluginCreationCallback callback)
{
    // The callback runs before this returns, with a null instance and the plug-in's name in the
    // message.
    callback (nullptr, TRANS ("Cannot open \"NAME\": ").replace ("NAME", description.name) + cannotLoadMessage());
}

bool AudioUnitPluginFormat::requiresUnblockedMessageThreadDuringCreation (const PluginDescription&) const
{
    return false;
}
} // namespace juce

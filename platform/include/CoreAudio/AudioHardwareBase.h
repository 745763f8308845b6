/*
    The audio object model shared by the audio server's clients and its plug-ins: status codes,
    class ids, scopes and elements, and the properties of objects, plug-ins, boxes, devices,
    streams and controls.
*/
#ifndef PRAVEL_COREAUDIO_AUDIOHARDWAREBASE_H
#define PRAVEL_COREAUDIO_AUDIOHARDWAREBASE_H

#pragma GCC system_header   /* four-character constants are multi-character literals */

#include <CoreAudio/CoreAudioTypes.h>

#if defined(__cplusplus)
extern "C" {
#endif

/* Device and stream ids are plain aliases of AudioObjectID, itself a UInt32, so the compiler
   accepts any object id where a device or stream id is named; which kind an id refers to is known
   only from the object it was issued for. */
typedef AudioObjectID AudioDeviceID;
typedef AudioObjectID AudioStreamID;
/* The three property-id aliases are all AudioObjectPropertySelector, so a selector from any
   enumeration in this header type-checks against each of them. */
typedef AudioObjectPropertySelector AudioHardwarePropertyID;
typedef AudioObjectPropertySelector AudioDevicePropertyID;
typedef AudioObjectPropertySelector AudioStreamPropertyID;

/* ---- status codes --------------------------------------------------------------------------- */

PRAVEL_CA_ENUM(OSStatus)
{
    /* Zero is the only success value. Every error is a multi-character literal made of printable
       characters, which the compiler packs into one positive 32-bit value, so none of them equals
       a small negative generic code such as kAudio_ParamError (-50). */
    kAudioHardwareNoError                   = 0,
    kAudioHardwareNotReadyError             = 'nrdy',
    kAudioHardwareNotRunningError           = 'stop',
    kAudioHardwareUnspecifiedError          = 'what',
    kAudioHardwareUnknownPropertyError      = 'who?',
    kAudioHardwareBadPropertySizeError      = '!siz',
    kAudioHardwareIllegalOperationError     = 'nope',
    kAudioHardwareBadObjectError            = '!obj',
    kAudioHardwareBadDeviceError            = '!dev',
    kAudioHardwareBadStreamError            = '!str',
    kAudioHardwareUnsupportedOperationError = 'unop',
    kAudioDeviceUnsupportedFormatError      = '!dat',
    kAudioDevicePermissionsError            = '!hog'
};

/* ---- well-known objects, wildcards ---------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectID)
{
    /* Zero is reserved to mean no object, so no real object can be given id 0; the plug-in
       object's fixed id, kAudioObjectPlugInObject, is 1. */
    kAudioObjectUnknown = 0
};

/* A scope selects which side of an object an address refers to. The wildcard scope has the same
   value, '****', as the selector and class-id wildcards, so an address wildcarded in every field
   carries that one constant in both its selector and scope slots. */
PRAVEL_CA_ENUM(AudioObjectPropertyScope)
{
    kAudioObjectPropertyScopeGlobal      = 'glob',
    kAudioObjectPropertyScopeInput       = 'inpt',
    kAudioObjectPropertyScopeOutput      = 'outp',
    kAudioObjectPropertyScopePlayThrough = 'ptru',
    kAudioObjectPropertyScopeWildcard    = '****'
};

/* Main and the older Master name share the value 0, so either compiles and they compare equal.
   Unlike the other wildcards, the element wildcard is not a four-character code but all ones,
   0xFFFFFFFF, the top of the UInt32 range; element values here are plain numbers starting at 0. */
PRAVEL_CA_ENUM(AudioObjectPropertyElement)
{
    kAudioObjectPropertyElementMain     = 0,
    kAudioObjectPropertyElementMaster   = kAudioObjectPropertyElementMain,   /* older name */
    kAudioObjectPropertyElementWildcard = 0xFFFFFFFFU
};

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    kAudioObjectPropertySelectorWildcard = '****'
};

/* These enumerations are anonymous, so several blocks with the same underlying type, like the two
   AudioClassID blocks here, simply add constants to the enclosing scope: names must be unique
   across all of them, but values may repeat, and several selectors below do share a value. */
PRAVEL_CA_ENUM(AudioClassID)
{
    kAudioObjectClassIDWildcard = '****'
};

/* ---- class ids ------------------------------------------------------------------------------ */

PRAVEL_CA_ENUM(AudioClassID)
{
    /* Class ids are flat values with no hierarchy encoded in their bits; nothing in the numbers
       relates the volume, level and control class ids to one another. */
    kAudioObjectClassID                 = 'aobj',
    kAudioPlugInClassID                 = 'aplg',
    kAudioTransportManagerClassID       = 'trpm',
    kAudioBoxClassID                    = 'abox',
    kAudioDeviceClassID                 = 'adev',
    kAudioClockDeviceClassID            = 'aclk',
    kAudioEndPointDeviceClassID         = 'edev',
    kAudioEndPointClassID               = 'endp',
    kAudioStreamClassID                 = 'astr',
    kAudioControlClassID                = 'actl',
    kAudioSliderControlClassID          = 'sldr',
    kAudioLevelControlClassID           = 'levl',
    kAudioVolumeControlClassID          = 'vlme',
    kAudioLFEVolumeControlClassID       = 'subv',
    kAudioBooleanControlClassID         = 'togl',
    kAudioMuteControlClassID            = 'mute',
    kAudioSoloControlClassID            = 'solo',
    kAudioJackControlClassID            = 'jack',
    kAudioLFEMuteControlClassID         = 'subm',
    kAudioPhantomPowerControlClassID    = 'phan',
    kAudioPhaseInvertControlClassID     = 'phsi',
    kAudioClipLightControlClassID       = 'clip',
    kAudioTalkbackControlClassID        = 'talb',
    kAudioListenbackControlClassID      = 'lsnb',
    kAudioSelectorControlClassID        = 'slct',
    kAudioDataSourceControlClassID      = 'dsrc',
    kAudioDataDestinationControlClassID = 'dest',
    kAudioClockSourceControlClassID     = 'clck',
    kAudioLineLevelControlClassID       = 'nlvl',
    kAudioHighPassFilterControlClassID  = 'hipf',
    kAudioStereoPanControlClassID       = 'span'
};

/* ---- properties of every object ------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* kAudioObjectPropertyControlList and kAudioClockDevicePropertyControlList share 'ctrl', so a
       switch over selectors cannot list both as case labels, because the compiler rejects
       duplicate case values. The same holds for the other shared codes such as 'tran', 'ltnc',
       'clkd', 'livn', 'goin', 'nsrt' and 'nsr#'. */
    kAudioObjectPropertyBaseClass           = 'bcls',
    kAudioObjectPropertyClass               = 'clas',
    kAudioObjectPropertyOwner               = 'stdv',
    kAudioObjectPropertyName                = 'lnam',
    kAudioObjectPropertyModelName           = 'lmod',
    kAudioObjectPropertyManufacturer        = 'lmak',
    kAudioObjectPropertyElementName         = 'lchn',
    kAudioObjectPropertyElementCategoryName = 'lccn',
    kAudioObjectPropertyElementNumberName   = 'lcnn',
    kAudioObjectPropertyOwnedObjects        = 'ownd',
    kAudioObjectPropertyIdentify            = 'iden',
    kAudioObjectPropertySerialNumber        = 'snum',
    kAudioObjectPropertyFirmwareVersion     = 'fwvn',
    kAudioObjectPropertyControlList         = 'ctrl'
};

/* ---- plug-in properties --------------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* Each list selector here is paired with a TranslateUIDTo selector for the same kind of
       object: devices, boxes and clock devices. */
    kAudioPlugInPropertyBundleID                  = 'piid',
    kAudioPlugInPropertyDeviceList                = 'dev#',
    kAudioPlugInPropertyTranslateUIDToDevice      = 'uidd',
    kAudioPlugInPropertyBoxList                   = 'box#',
    kAudioPlugInPropertyTranslateUIDToBox         = 'uidb',
    kAudioPlugInPropertyClockDeviceList           = 'clk#',
    kAudioPlugInPropertyTranslateUIDToClockDevice = 'uidc'
};

/* ---- transport manager properties ----------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* The transport-type selector uses 'tran', the same value as the box, device and clock-device
       transport-type selectors. */
    kAudioTransportManagerPropertyEndPointList              = 'end#',
    kAudioTransportManagerPropertyTranslateUIDToEndPoint    = 'uide',
    kAudioTransportManagerPropertyTransportType             = 'tran'
};

/* ---- box properties ------------------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* A box's device and clock-device lists use codes ('bdv#', 'bcl#') distinct from the plug-in's
       ('dev#', 'clk#'), so the two can be told apart by selector alone. The box transport type,
       however, shares 'tran' with the devices. */
    kAudioBoxPropertyBoxUID             = 'buid',
    kAudioBoxPropertyTransportType      = 'tran',
    kAudioBoxPropertyHasAudio           = 'bhau',
    kAudioBoxPropertyHasVideo           = 'bhvi',
    kAudioBoxPropertyHasMIDI            = 'bhmi',
    kAudioBoxPropertyIsProtected        = 'bpro',
    kAudioBoxPropertyAcquired           = 'bxon',
    kAudioBoxPropertyAcquisitionFailed  = 'bxof',
    kAudioBoxPropertyDeviceList         = 'bdv#',
    kAudioBoxPropertyClockDeviceList    = 'bcl#'
};

/* ---- device transport types ----------------------------------------------------------------- */

PRAVEL_CA_ENUM(UInt32)
{
    /* Unknown is 0; every other transport type is a four-character code, and trailing spaces as in
       'pci ' and 'usb ' are part of the value. 'hdmi' and 'dprt' also appear as stream terminal
       types with the same numbers, and only the property that carries the value says which meaning
       applies. */
    kAudioDeviceTransportTypeUnknown                    = 0,
    kAudioDeviceTransportTypeBuiltIn                    = 'bltn',
    kAudioDeviceTransportTypeAggregate                  = 'grup',
    kAudioDeviceTransportTypeVirtual                    = 'virt',
    kAudioDeviceTransportTypePCI                        = 'pci ',
    kAudioDeviceTransportTypeUSB                        = 'usb ',
    kAudioDeviceTransportTypeFireWire                   = '1394',
    kAudioDeviceTransportTypeBluetooth                  = 'blue',
    kAudioDeviceTransportTypeBluetoothLE                = 'blea',
    kAudioDeviceTransportTypeHDMI                       = 'hdmi',
    kAudioDeviceTransportTypeDisplayPort                = 'dprt',
    kAudioDeviceTransportTypeAirPlay                    = 'airp',
    kAudioDeviceTransportTypeAVB                        = 'eavb',
    kAudioDeviceTransportTypeThunderbolt                = 'thun',
    kAudioDeviceTransportTypeContinuityCaptureWired     = 'ccwd',
    kAudioDeviceTransportTypeContinuityCaptureWireless  = 'ccwl'
};

/* ---- device properties ---------------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* The device UID is 'uid ', with a trailing space that belongs to the code, while the clock
       device's UID is 'cuid'. Transport type, clock domain, alive, running, latency and both
       sample-rate selectors carry the same values as their clock-device counterparts. Latency's
       'ltnc' is also the stream latency selector, so code answering by selector must look at the
       object to know which is meant. */
    kAudioDevicePropertyConfigurationApplication       = 'capp',
    kAudioDevicePropertyDeviceUID                      = 'uid ',
    kAudioDevicePropertyModelUID                       = 'muid',
    kAudioDevicePropertyTransportType                  = 'tran',
    kAudioDevicePropertyRelatedDevices                 = 'akin',
    kAudioDevicePropertyClockDomain                    = 'clkd',
    kAudioDevicePropertyDeviceIsAlive                  = 'livn',
    kAudioDevicePropertyDeviceIsRunning                = 'goin',
    kAudioDevicePropertyDeviceCanBeDefaultDevice       = 'dflt',
    kAudioDevicePropertyDeviceCanBeDefaultSystemDevice = 'sflt',
    kAudioDevicePropertyLatency                        = 'ltnc',
    kAudioDevicePropertyStreams                        = 'stm#',
    kAudioDevicePropertySafetyOffset                   = 'saft',
    kAudioDevicePropertyNominalSampleRate              = 'nsrt',
    kAudioDevicePropertyAvailableNominalSampleRates    = 'nsr#',
    kAudioDevicePropertyIcon                           = 'icon',
    kAudioDevicePropertyIsHidden                       = 'hidn',
    kAudioDevicePropertyPreferredChannelsForStereo     = 'dch2',
    kAudioDevicePropertyPreferredChannelLayout         = 'srnd'
};

/* ---- clock devices -------------------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* Apart from 'cuid' and 'ctrl', which is the object-wide control-list code, each of these
       repeats the matching device selector's value. */
    kAudioClockDevicePropertyDeviceUID                   = 'cuid',
    kAudioClockDevicePropertyTransportType               = 'tran',
    kAudioClockDevicePropertyClockDomain                 = 'clkd',
    kAudioClockDevicePropertyDeviceIsAlive               = 'livn',
    kAudioClockDevicePropertyDeviceIsRunning             = 'goin',
    kAudioClockDevicePropertyLatency                     = 'ltnc',
    kAudioClockDevicePropertyControlList                 = 'ctrl',
    kAudioClockDevicePropertyNominalSampleRate           = 'nsrt',
    kAudioClockDevicePropertyAvailableNominalSampleRates = 'nsr#'
};

/* ---- stream properties ---------------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* The physical-format code 'pft ' ends in a space that is part of the value; stream latency
       shares 'ltnc' with device and clock-device latency. */
    kAudioStreamPropertyIsActive                 = 'sact',
    kAudioStreamPropertyDirection                = 'sdir',
    kAudioStreamPropertyTerminalType             = 'term',
    kAudioStreamPropertyStartingChannel          = 'schn',
    kAudioStreamPropertyLatency                  = 'ltnc',
    kAudioStreamPropertyVirtualFormat            = 'sfmt',
    kAudioStreamPropertyAvailableVirtualFormats  = 'sfma',
    kAudioStreamPropertyPhysicalFormat           = 'pft ',
    kAudioStreamPropertyAvailablePhysicalFormats = 'pfta'
};

/* A format together with the sample rates it is offered at. */
struct AudioStreamRangedDescription
{
    /* Each entry is 56 bytes with no padding: the 40-byte format followed by a 16-byte range of
       two Float64s, both 8-byte aligned. A list of three entries is therefore 168 bytes. */
    AudioStreamBasicDescription mFormat;
    /* The lowest and highest sample rates at which mFormat is offered; for a format offered at a
       single rate, both ends can hold that rate, e.g. 48000 and 48000. */
    AudioValueRange             mSampleRateRange;
};
typedef struct AudioStreamRangedDescription AudioStreamRangedDescription;

/* Stream terminal types. */
PRAVEL_CA_ENUM(UInt32)
{
    /* Unknown is 0 and the rest are four-character codes. 'tty_' uses an underscore to reach four
       characters, and 'hdmi' and 'dprt' share their values with the transport types of the same
       name. */
    kAudioStreamTerminalTypeUnknown               = 0,
    kAudioStreamTerminalTypeLine                  = 'line',
    kAudioStreamTerminalTypeDigitalAudioInterface = 'spdf',
    kAudioStreamTerminalTypeSpeaker               = 'spkr',
    kAudioStreamTerminalTypeHeadphones            = 'hdph',
    kAudioStreamTerminalTypeLFESpeaker            = 'lfes',
    kAudioStreamTerminalTypeReceiverSpeaker       = 'rspk',
    kAudioStreamTerminalTypeMicrophone            = 'micr',
    kAudioStreamTerminalTypeHeadsetMicrophone     = 'hmic',
    kAudioStreamTerminalTypeReceiverMicrophone    = 'rmic',
    kAudioStreamTerminalTypeTTY                   = 'tty_',
    kAudioStreamTerminalTypeHDMI                  = 'hdmi',
    kAudioStreamTerminalTypeDisplayPort           = 'dprt'
};

/* ---- control properties --------------------------------------------------------------------- */

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    /* Scope and element come first and apply to any control; the groups after them belong to the
       slider, level, boolean, selector and stereo-pan classes. Level controls have two conversion
       selectors, one per direction, that are separate from the scalar and decibel value selectors. */
    kAudioControlPropertyScope   = 'cscp',
    kAudioControlPropertyElement = 'celm',

    kAudioSliderControlPropertyValue = 'sdrv',
    kAudioSliderControlPropertyRange = 'sdrr',

    kAudioLevelControlPropertyScalarValue             = 'lcsv',
    kAudioLevelControlPropertyDecibelValue            = 'lcdv',
    kAudioLevelControlPropertyDecibelRange            = 'lcdr',
    kAudioLevelControlPropertyConvertScalarToDecibels = 'lcsd',
    kAudioLevelControlPropertyConvertDecibelsToScalar = 'lcds',

    kAudioBooleanControlPropertyValue = 'bcvl',

    kAudioSelectorControlPropertyCurrentItem    = 'scci',
    kAudioSelectorControlPropertyAvailableItems = 'scai',
    kAudioSelectorControlPropertyItemName       = 'scin',
    kAudioSelectorControlPropertyItemKind       = 'clkk',

    kAudioStereoPanControlPropertyValue           = 'spcv',
    kAudioStereoPanControlPropertyPanningChannels = 'spcc'
};

PRAVEL_CA_ENUM(UInt32)
{
    /* The only clock-source item kind declared here; its code 'int ' ends in a space that belongs
       to the value. */
    kAudioClockSourceItemKindInternal = 'int '
};

#if defined(__cplusplus)
}
#endif

#endif

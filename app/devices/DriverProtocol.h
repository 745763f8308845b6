#pragma once

#include <CoreAudio/AudioHardware.h>

// The driver's messages: custom properties of its hidden control device, global scope, element 0.
// The application shares no code with the driver; these are its own copies of the addresses.
inline constexpr AudioObjectPropertyAddress kOrbrookDriversListAddress { 'drvl', kAudioObjectPropertyScopeGlobal, 0 };
inline constexpr AudioObjectPropertyAddress kOrbrookRenameDriverAddress { 'rnam', kAudioObjectPropertyScopeGlobal, 0 };
inline constexpr AudioObjectPropertyAddress kOrbrookCreateDriverAddress { 'newd', kAudioObjectPropertyScopeGlobal, 0 };
inline constexpr AudioObjectPropertyAddress kOrbrookDeleteDriverAddress { 'deld', kAudioObjectPropertyScopeGlobal, 0 };
inline constexpr AudioObjectPropertyAddress kOrbrookUpdateDeviceTurnOnAddress { 'don ', kAudioObjectPropertyScopeGlobal, 0 };
inline constexpr AudioObjectPropertyAddress kOrbrookUpdateDeviceTurnOffAddress { 'doff', kAudioObjectPropertyScopeGlobal, 0 };
inline constexpr AudioObjectPropertyAddress kOrbrookUpdateDriverNumChannelsAddress { 'uncl', kAudioObjectPropertyScopeGlobal, 0 };
inline constexpr AudioObjectPropertyAddress kOrbrookIsHiddenAddress { 'hddn', kAudioObjectPropertyScopeGlobal, 0 };
inline constexpr AudioObjectPropertyAddress kOrbrookIsVisibleAddress { 'vsbl', kAudioObjectPropertyScopeGlobal, 0 };

// Virtual-device actions of the driver protocol.
enum eDriverActions : int
{
    eDriverActionRename = 0,
    eDriverActionCreate = 1,
    eDriverActionDelete = 2,
    eDriverActionTurnOn = 3,
    eDriverActionTurnOff = 4,
    eDriverActionChangeNumChannels = 5,
    eDriverActionHide = 8,
    eDriverActionShow = 9
};

// Families of virtual devices, told apart by UID.
inline constexpr const char* kStreamMixDeviceUID = "OrbrookDriverA_UID2";
inline constexpr const char* kDirectOutUIDPrefix = "Orbrook_UID_DirectOut-";

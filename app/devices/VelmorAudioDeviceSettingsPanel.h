#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <CoreAudio/AudioHardware.h>

#include "base/DevicesClients.h"

#include <atomic>
#include <map>
#include <vector>

class GraphDocumentComponent;

// One channel format of a layout, as the device menus offer it.
struct MultiChannelFormatEntry
{
    // Per channel of the format (in its own order): its index in the reference order L, R, C,
    // Ls/Lss, Rs/Rss, LFE, then the format's remaining channels.
    ChannelsAssignment deviceOrder;
    // Per channel: its slot in the fixed sixteen-speaker order (0 L, 1 R, 2 C, 3 Ls, 4 Rs, 5 LFE,
    // 6 Lw, 7 Rw, 8 Lrs, 9 Rrs, 10 Ltf, 11 Rtf, 12 Lts, 13 Rts, 14 Ltr, 15 Rtr).
    ChannelsAssignment slotOrder;
    juce::String channelNames;
    juce::String shortName;
    juce::String numericName;
    MultiChannelFormats format = -2;
};

// The device-routing service: which device and channels every stream endpoint of the mixer uses on
// each side, the registry of the devices in use, the channel formats of the device menus and the
// ids of their items. It lives in the mixer document's component tree but never shows.
class VelmorAudioDeviceSettingsPanel : public juce::Component
{
public:
    // One device on one side.
    struct CollectiveAggregatedDevicesData
    {
        juce::String name;
        AudioObjectID deviceID = 0; // 0 until looked up, and while the device is missing
        int numChannels = 0;
        int aggregateIndex = -1; // position among the side aggregate's members; -1 until first used
        int refCount = 0;        // endpoint assignments that use the device
        int firstAbsoluteChannel = -1;
        bool isPresent = true;
        std::map<int, int> monoMenuIds;         // menu item id -> channel
        std::map<int, int> stereoMenuIds;       // menu item id -> first channel of the pair
        std::map<int, int> multiChannelMenuIds; // menu item id -> format position in its group
        std::map<int, std::vector<eDevicesClients>> channelClients;
        std::map<int, std::vector<eDevicesClients>> absoluteChannelClients;
        std::map<eDevicesClients, ChannelsAssignment> clientLayoutChannels;
        std::map<eDevicesClients, ChannelsAssignment> clientChannels;
        std::map<eDevicesClients, ChannelsAssignment> clientAbsoluteChannels;
    };

    // One change of a device found by the last scan.
    struct updatedDeviceData
    {
        juce::String name;
        juce::String previousName;
        int numChannels = 0;
        bool added = false;
        bool reappeared = false;
        bool renamed = false;
        bool numChannelsChanged = false;
        bool removed = false;
    };

    // A layout's group name and its formats in menu order.
    struct MultiChannelData
    {
        juce::String name;
        std::vector<MultiChannelFormatEntry> formats;
    };

    using DeviceMap = std::map<juce::String, CollectiveAggregatedDevicesData>;

    explicit VelmorAudioDeviceSettingsPanel (GraphDocumentComponent& document);
    ~VelmorAudioDeviceSettingsPanel() override;

    // Lookup and assignment ------------------------------------------------------------------------

    // Finds a device by the name the device menus show. With the registry, a known device that still
    // bears that name costs an existence check and a name read; one whose object went away sets
    // `stale` and is searched for in the system's list, as a numbered duplicate or a device that now
    // bears another name is (without the mark).
    bool getAudioObjectIDFromDeviceName (const juce::String& name, AudioObjectID& id, juce::String& uid,
                                         bool isInput, bool& stale, bool useRegistry);
    // Finds a device by name in the system's own list, without the registry.
    static bool findSystemDevice (const juce::String& name, AudioObjectID& id, bool isInput);
    bool getDeviceUIDFromName (const juce::String& name, juce::String& uid) const;
    void getDeviceNameFromUID (const juce::String& uid, juce::String& name) const;
    static int getNumChannels (AudioObjectID id, bool isInput);
    juce::String getInitialDefaultSystemOutputDevice();

    bool assignUnitedAggregatedDevice (const juce::String& deviceName, const juce::String& previousDeviceName,
                                       eDevicesClients client, const ChannelsAssignment& channels,
                                       const ChannelsAssignment& layoutChannels, bool detachFromPrevious, bool isInput);
    void addMasterDeviceToAggregate (bool isInput);
    // The listening monitor on the system's default output at start, as the routing's construction
    // does when no recent session is there to assign it; nothing when it already has a device. For a
    // start whose session did not load.
    void assignListeningMonitorWithoutSession();
    void assignNewSession();
    void getClientDeviceName (eDevicesClients client, juce::String& name, bool isInput, juce::String& uid) const;
    void getComboBoxSelectedDeviceName (juce::ComboBox* box, juce::String& deviceName, juce::String& groupText,
                                        juce::String& itemText, bool& isMono) const;

    // While held, refreshes are ignored; releasing schedules one refresh with a rescan.
    void holdDeviceUpdates (bool hold);
    // The full refresh of devices, master clock and aggregates.
    void updateAllControls (bool rescan);

    // Endpoint channels, output volume and mute, default devices -------------------------------------

    // Appends the opened-channel indices (and entry ordinals) of a client on the first device of the
    // side that carries it; nothing unless both sides have devices.
    void getClientAbsoluteChannels (eDevicesClients client, std::vector<int>& absoluteChannels, std::vector<int>& ordinals,
                                    ChannelsAssignment& absoluteAssignment, ChannelsAssignment& assignedChannels,
                                    bool isInput) const;
    // The same walk over device channels.
    void getClientChannels (eDevicesClients client, std::vector<int>& deviceChannels, std::vector<int>& ordinals,
                            bool isInput) const;
    // False when the device has no such control or its value cannot be read.
    static bool getVolumeForAudioObjectID (AudioObjectID id, float& volume, bool scalar);
    static void setVolumeForAudioObjectID (AudioObjectID id, float volume, bool scalar, bool = false);
    static bool getMuteForAudioObjectID (AudioObjectID id, bool& muted);
    static void setMuteForAudioObjectID (AudioObjectID id, bool muted, bool = false);
    // Makes a device the system default of a side, remembering the one it replaces.
    void setDefaultAudioDevice (const juce::String& deviceName, bool isInput);
    // Puts the remembered device back as the system default of a side.
    void unsetDefaultAudioDevice (bool isInput);

    // Registry scan -----------------------------------------------------------------------------------

    // Brings one side's registry in step with the devices the system offers there.
    void updateUnitedAggregatedDeviceList (DeviceMap& registry, bool isInput, bool& stale, bool destroyOwnAggregates,
                                           bool trackChanges);
    // Scans both sides; a broken device state posts the re-initialisation.
    void updateAudioDevicesLists();
    // Finds the capture device and the driver again and re-opens the audio device.
    void reinitialiseDevices();

    // United aggregates -----------------------------------------------------------------------------

    // Builds or reuses the side's aggregate of every device in use and names it in the setup; the
    // build's status (0 also when nothing was built).
    OSStatus createUnitedAggregatedDevice (bool isInput, juce::AudioDeviceManager::AudioDeviceSetup& setup);
    // Which aggregate channels the device opens, and where each endpoint's channels land among them.
    void setUnitedAggregatedDeviceChannels (juce::AudioDeviceManager::AudioDeviceSetup& setup, bool isInput);
    void addDevice (bool isInput, const juce::String& uid, updatedDeviceData data);
    void bumpUnitedAggregatedDeviceRefCount (const juce::String& deviceName, bool isInput);
    // Applies the document's stored setup and, when that worked, wires the graph again.
    void reapplyAndRewire();

    // Sample rates ---------------------------------------------------------------------------------

    double getDeviceSampleRate (const juce::String& deviceName, bool isInput);
    bool setDeviceSampleRate (const juce::String& deviceName, double rate, bool isInput);

    // Channel formats and menu item ids ---------------------------------------------------------

    // The id a device menu's item gets: single channels and pairs keep the id their value already
    // has in the table; format items (keepExisting false) always take a new one.
    int allocateMenuItemId (std::map<int, int>& table, int value, bool keepExisting);

    int getSelectedMenuIdFromChannel (int value, MultiChannel layout, juce::String deviceName, bool isInput);
    int getSelectedChannelFromMenuId (int menuId, MultiChannel layout, juce::String deviceName, bool isInput);
    MultiChannel getMultiChannelFromSelectedMenuId (int menuId, juce::String deviceName, bool isInput,
                                                    juce::ComboBox* box, juce::String& formatName);
    MultiChannel getMultiChannelFromString (juce::String groupName) const;
    MultiChannelFormats getMultiChannelFormatFromString (juce::String& formatName, MultiChannel layout) const;
    int getMenuIdFromMultiChannelFormat (MultiChannelFormats format, MultiChannel layout, juce::String deviceName,
                                         bool isInput, juce::ComboBox* box, const ChannelsAssignment& channels);

    // Device and channel menus -------------------------------------------------------------------

    // A saved or reported channel count above this is not a device's (offline placeholders are sized by it).
    static constexpr int maxDeviceChannels = 512;

    // Clears the drop-down and lists the side's devices with their channels (flags: 0x1 input side,
    // 0x2 "Mono"/"Stereo" groups, 0x4 keep direct outs, 0x8 no no-device item, 0x10 no "Add" item,
    // 0x20 the stream mix first).
    void addNamesToDeviceBox (juce::ComboBox* box, int& flags);
    // Applies the side's pending device changes to a built drop-down in place (flags as above, plus
    // 0x400 offline placeholders and 0x800 refresh every pending device's channel texts).
    void updateAddNamesToDeviceBox (juce::ComboBox* box, int& flags);
    // Appends one device's submenu to a built drop-down.
    void addMenu (bool isInput, juce::ComboBox* box, juce::String deviceName, int numChannels, bool grouped,
                  bool addOfflinePlaceholders);
    // The channel, pair or format items of one layout of a device, appended to menu or, with
    // updateExisting, written over the matching items of the box.
    void addChannelsNamesToDeviceBox (juce::String deviceName, juce::PopupMenu& menu, MultiChannel layout, bool isInput,
                                      int numChannels, int firstIndex, bool addOfflinePlaceholders, bool updateExisting,
                                      juce::ComboBox* box);
    void markMenuAsChannelFormatHeader (juce::PopupMenu& menu, const juce::String& text, MultiChannel layout,
                                        juce::ComboBox* box);
    static void addSeparator (juce::PopupMenu* menu);
    // Enables the items of a device submenu up to a new channel count and appends the missing ones.
    void enableDisableAdd (juce::ComboBox* box, juce::PopupMenu* menu, bool countChannels, MultiChannel& maxLayout,
                           MultiChannel& currentLayout, int numChannels, juce::String& deviceName, bool isInput);
    // Selects the item of the endpoint's current device channels and shows the device in label.
    void updateComboxBoxWithAssignedDevice (juce::ComboBox* box, juce::Label* label, ChannelsAssignment& channels,
                                            eDevicesClients endpoint, bool isInput);
    // A device's channel names on a side, learned once and cached; empty when the device cannot be made.
    juce::StringArray getChannelNames (const juce::String& deviceName, bool isInput);
    // The text of a channel item and of a pair item.
    static juce::String getChannelText (const juce::String& name, bool isInput);
    static juce::String getChannelPairText (const juce::String& first, const juce::String& second, bool isInput);

    // The registry, change list and channel names of one side.
    DeviceMap& devices (bool isInput) { return isInput ? inputDevices : outputDevices; }
    const DeviceMap& devices (bool isInput) const { return isInput ? inputDevices : outputDevices; }

    // The nominal sample rate of the master-clock device; 44100 when it is not found.
    double getMasterClockSampleRate();

    std::map<MultiChannel, MultiChannelData> channelFormats;
    bool deviceUpdatesAllowed = true;
    DeviceMap outputDevices; // keyed by device UID
    DeviceMap inputDevices;
    std::map<juce::String, updatedDeviceData> updatedInputDevices;
    std::map<juce::String, updatedDeviceData> updatedOutputDevices;
    std::atomic<int> aggregateBuildInProgress { 0 };
    juce::String previousDefaultInputDeviceName;
    juce::String defaultInputDeviceName { "PRAVEL" };
    juce::String initialDefaultOutputDeviceName;
    std::map<juce::String, juce::StringArray> outputChannelNames; // keyed by device name
    std::map<juce::String, juce::StringArray> inputChannelNames;
    juce::String masterClockDeviceName { "PRAVEL" };
    juce::String preferredMasterClockDeviceName { "PRAVEL" };
    GraphDocumentComponent& document;
    int nextMenuId = 1;
    bool useDriftCompensation = true;

    bool isReady = false;
    AudioObjectID previousDefaultOutputDeviceId = 0;
    AudioObjectID previousDefaultInputDeviceId = 0;
    juce::String defaultInputDeviceUID;
    AudioObjectID defaultInputDeviceId = 0;

private:
    // The side's devices as the framework's device type names them (duplicates numbered).
    static bool listSystemDevices (bool isInput, juce::StringArray& names, juce::StringArray& uids,
                                   std::vector<AudioObjectID>& ids);
    // True when the registry entry a name leads to holds an object id that no longer answers on the side
    // (the system re-created the device): the broken state a scan reports as `stale`.
    bool registryIdIsStale (const juce::String& name, bool isInput) const;
    static std::map<MultiChannel, MultiChannelData> makeChannelFormats();
    void postAggregateRetry();
    bool aggregateRetryPending = false;
    // The system's devices on both sides (names, UIDs and object ids) when the last re-initialisation
    // was posted: a scan that finds the same broken state in the same devices posts none again, as
    // re-initialising cannot mend it (a world without devices on one side would otherwise loop).
    juce::String systemDevicesAtReinitialisation;
    static juce::String describeSystemDevices();
    bool hasPendingChanges() const { return ! updatedInputDevices.empty() || ! updatedOutputDevices.empty(); }
    // The record of a device by name (resolved through the registries), created when missing.
    CollectiveAggregatedDevicesData& recordForName (const juce::String& deviceName, bool isInput);
    static std::map<int, int>& menuIdsFor (CollectiveAggregatedDevicesData& record, MultiChannel layout);
    void detachClient (CollectiveAggregatedDevicesData& record, eDevicesClients client);
    // One device's submenu ("Mono"/"Stereo" groups or pair items) appended to root when it has items.
    void appendDeviceMenu (juce::PopupMenu& root, juce::ComboBox* box, const juce::String& deviceName, int numChannels,
                           bool grouped, bool addOfflinePlaceholders, bool isInput);
    // A device's new name on its item (or the first item that carried the old one) and in its submenu.
    void renameInDeviceBox (juce::ComboBox& box, const juce::String& previous, const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorAudioDeviceSettingsPanel)
};

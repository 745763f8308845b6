// The device drop-downs of the strips: their build, their in-place updates after device changes and
// the selection of an endpoint's current device channels.
#include "devices/VelmorAudioDeviceSettingsPanel.h"

#include "devices/CustomComboBoxItem.h"
#include "devices/VelmorAggregatedDevice.h"
#include "juce/CoreAudioDeviceManager.h"
#include "mixer/GraphDocumentComponent.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace
{
using Item = juce::PopupMenu::Item;
using Items = juce::PopupMenu::MenuItemIterator;

// The key of the output record that, with flag 0x20, is listed ahead of the ordinary devices; the
// ordinary loop skips it.
const juce::String streamMixUID ("OrbrookDriverA_UID2");
const juce::String addBridgeText ("Add Orbrook Audio Bridge...");

juce::String textOf (const Item& item) { return CustomComboBoxItem::getItemText (item); }

// Returns null for an item that has no view or whose view is some other kind of component.
CustomComboBoxItem* viewOf (const Item& item) { return dynamic_cast<CustomComboBoxItem*> (item.customComponent.get()); }

// The text lives in the item and in its view; both change together.
void setItemText (Item& item, const juce::String& text)
{
    item.text = text;
    if (auto* view = viewOf (item))
        view->text = text;
}

void giveView (Item& item, juce::ComboBox* box)
{
    // An existing view is kept, so a channel-format header keeps its header flag and layout. A new
    // view copies the item's current text.
    if (item.customComponent == nullptr)
        item.customComponent = new CustomComboBoxItem (textOf (item), box);
}

// A view on every item of the menu that has none, down to the given depth (1: this level only).
void giveViews (juce::PopupMenu& menu, juce::ComboBox* box, int levels)
{
    for (Items it (menu); it.next();)
    {
        auto& item = it.getItem();
        // Section headers stay plain and get no view.
        if (item.isSectionHeader)
            continue;
        giveView (item, box);
        if (levels > 1 && item.subMenu != nullptr)
            giveViews (*item.subMenu, box, levels - 1);
    }
}

// Only separators, or no items at all, gives false. Callers use this to drop groups that ended up
// with no channel.
bool holdsRealItem (const juce::PopupMenu& menu)
{
    for (Items it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;
    return false;
}

bool isGroupText (const juce::String& text) { return text == "Mono" || text == "Stereo"; }

void replaceFirst (Item& item, const juce::String& previous, const juce::String& name)
{
    // Only the first occurrence is replaced; a text that does not contain the previous name stays
    // as it is.
    setItemText (item, textOf (item).replaceFirstOccurrenceOf (previous, name));
}

// A renamed device's new name in its submenu's texts; group items pass it on to their channels.
void carryName (juce::PopupMenu* menu, const juce::String& previous, const juce::String& name)
{
    if (menu == nullptr)
        return;
    for (Items it (*menu); it.next();)
    {
        auto& item = it.getItem();
        // The "Mono" and "Stereo" texts themselves stay; only the channel items inside them take
        // the new name.
        if (isGroupText (textOf (item)))
        {
            if (item.subMenu != nullptr)
                for (Items inner (*item.subMenu); inner.next();)
                    replaceFirst (inner.getItem(), previous, name);
        }
        else
        {
            replaceFirst (item, previous, name);
        }
    }
}

bool containsText (const juce::PopupMenu& menu, const juce::String& text, int levels)
{
    for (Items it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (textOf (item) == text
            || (levels > 1 && item.subMenu != nullptr && containsText (*item.subMenu, text, levels - 1)))
            return true;
    }
    return false;
}

// Searches the top level of the box only, skipping section headers. When needsSubMenu is set, an
// item with the right text but no sub-menu does not count.
Item* findRootItem (juce::ComboBox& box, const juce::String& text, bool needsSubMenu)
{
    for (Items it (*box.getRootMenu()); it.next();)
    {
        auto& item = it.getItem();
        if (! item.isSectionHeader && textOf (item) == text && (! needsSubMenu || item.subMenu != nullptr))
            return &item;
    }
    return nullptr;
}
} // namespace

// Channel names and item texts --------------------------------------------------------------------

juce::StringArray VelmorAudioDeviceSettingsPanel::getChannelNames (const juce::String& deviceName, bool isInput)
{
    // There is one cache per direction. A cached empty list counts as unknown and is looked up
    // again.
    auto& cache = isInput ? inputChannelNames : outputChannelNames;
    if (const auto known = cache.find (deviceName); known != cache.end() && ! known->second.isEmpty())
        return known->second;

    // Made only to read its channel names; the device is never opened. A manager without a device
    // type knows no device.
    const auto learn = [&] (juce::AudioDeviceManager& manager, juce::StringArray& names)
    {
        auto& types = manager.getAvailableDeviceTypes();
        if (types.isEmpty())
            return false;
        // createDevice takes the output name first and the input name second, so the device name
        // goes in the slot for this direction and the other slot stays empty.
        std::unique_ptr<juce::AudioIODevice> device (types.getFirst()->createDevice (isInput ? juce::String() : deviceName,
                                                                                     isInput ? deviceName : juce::String()));
        if (device == nullptr)
            return false;
        names = isInput ? device->getInputChannelNames() : device->getOutputChannelNames();
        return true;
    };

    juce::StringArray names;
    // The document's manager is tried first. A temporary platform manager is the fallback when it
    // is missing or cannot make the device.
    bool made = document.deviceManager != nullptr && learn (*document.deviceManager, names);
    if (! made)
    {
        auto temporary = pravel::platform::createAudioDeviceManager();
        made = learn (*temporary, names);
    }

    // A failed lookup is not cached, so the next call tries again.
    if (made)
        cache[deviceName] = names;
    return names;
}

juce::String VelmorAudioDeviceSettingsPanel::getChannelText (const juce::String& name, bool isInput)
{
    // A name of two or more characters is kept as it is; a one-character name such as "1" becomes
    // "Input 1" or "Output 1".
    if (name.length() >= 2)
        return name;
    return (isInput ? "Input " : "Output ") + name;
}

juce::String VelmorAudioDeviceSettingsPanel::getChannelPairText (const juce::String& first, const juce::String& second,
                                                                 bool isInput)
{
    // The longest common start (shorter than the first name), cut back to its last blank.
    auto common = juce::jmin (first.length() - 1, second.length());
    // Worked example: "Input 1" and "Input 2" start with common = min(6, 7) = 6. "Input " matches
    // in both, and first[5] is a blank, so common stays 6 and the stem is "Input".
    while (common > 0 && ! first.substring (0, common).equalsIgnoreCase (second.substring (0, common)))
        --common;
    // Backing up to a blank keeps a common run from splitting a word; "Left" and "Right" fall back
    // to 0.
    while (common > 0 && ! juce::CharacterFunctions::isWhitespace (first[common - 1]))
        --common;

    juce::String head;
    if (common == 0)
    {
        // With nothing in common the result reads, for example, "Outputs Left + Right".
        head = isInput ? "Inputs " : "Outputs ";
    }
    else
    {
        const auto stem = first.substring (0, common - 1);
        // "Input" or "Output" is made plural, so the example above gives "Inputs 1 + 2".
        if (stem == "Input" || stem == "Output")
            head = stem + "s ";
        else if (stem.isNotEmpty())
            head = stem + " ";
    }

    return head + first.substring (common).trim() + " + " + second.substring (common).trim();
}

// Building ----------------------------------------------------------------------------------------

void VelmorAudioDeviceSettingsPanel::addSeparator (juce::PopupMenu* menu)
{
    if (menu == nullptr)
        return;

    // Item ID -2 and disabled. The view given later draws it as a line through the isSeparator
    // branch of paint.
    juce::PopupMenu::Item separator (" ");
    separator.itemID = -2;
    separator.isEnabled = false;
    separator.isSeparator = true;
    menu->addItem (std::move (separator));
}

void VelmorAudioDeviceSettingsPanel::markMenuAsChannelFormatHeader (juce::PopupMenu& menu, const juce::String& text,
                                                                    MultiChannel layout, juce::ComboBox* box)
{
    // Held in a std::function so that the lambda can call itself. It searches depth first and
    // marks only the first item with that text, replacing any view the item had.
    const std::function<bool (juce::PopupMenu&)> mark = [&] (juce::PopupMenu& level)
    {
        for (Items it (level); it.next();)
        {
            auto& item = it.getItem();
            if (textOf (item) == text)
            {
                item.customComponent = new CustomComboBoxItem (text, box, true, layout);
                return true;
            }
            if (item.subMenu != nullptr && mark (*item.subMenu))
                return true;
        }
        return false;
    };
    mark (menu);
}

void VelmorAudioDeviceSettingsPanel::addChannelsNamesToDeviceBox (juce::String deviceName, juce::PopupMenu& menu,
                                                                  MultiChannel layout, bool isInput, int numChannels,
                                                                  int firstIndex, bool addOfflinePlaceholders,
                                                                  bool updateExisting, juce::ComboBox* box)
{
    // The record is looked up by name and direction.
    auto& record = recordForName (deviceName, isInput);

    auto names = getChannelNames (deviceName, isInput);
    // The count may come from a saved session: one no device can have makes no placeholders.
    if (names.isEmpty() && addOfflinePlaceholders && numChannels > 0 && numChannels <= maxDeviceChannels)
    {
        for (int n = 1; n <= numChannels; ++n)
            names.add ("Device is offline: " + juce::String (n));
        // The record takes the saved count only when placeholders were actually made.
        record.numChannels = numChannels;
    }

    // Layout -1, or a device with no names, adds nothing.
    if (names.isEmpty() || layout == -1)
        return;

    std::vector<std::pair<int, juce::String>> items;
    if (layout == 1)
    {
        // One item per channel, from firstIndex on; each ID comes from allocateMenuItemId for
        // channel n.
        for (int n = juce::jmax (0, firstIndex); n < names.size(); ++n)
            items.emplace_back (allocateMenuItemId (record.monoMenuIds, n, true), getChannelText (names[n], isInput));
    }
    else if (layout == 2)
    {
        // Here k counts pairs and firstIndex counts pairs too. With 5 names the pairs are (0,1)
        // and (2,3), and the odd last channel gets no item.
        for (int k = juce::jmax (0, firstIndex); 2 * k + 1 < names.size(); ++k)
            items.emplace_back (allocateMenuItemId (record.stereoMenuIds, 2 * k, true),
                                getChannelPairText (names[2 * k], names[2 * k + 1], isInput));
    }
    else if (const auto group = channelFormats.find (layout); group != channelFormats.end())
    {
        // Any other layout gets one item per format in channelFormats, in order, each showing that
        // format's channel names.
        int position = 0;
        for (const auto& entry : group->second.formats)
            items.emplace_back (allocateMenuItemId (record.multiChannelMenuIds, position++, false), entry.channelNames);
    }

    if (! updateExisting)
    {
        // A fresh build simply appends the items to the given menu.
        for (const auto& [id, text] : items)
            menu.addItem (id, text, true, false);
        return;
    }

    // An update only retitles mono and stereo channels that already sit in the box's menu; the
    // menu argument is ignored and no item is added.
    if (box == nullptr || (layout != 1 && layout != 2))
        return;

    const juce::String groupText (layout == 1 ? "Mono" : "Stereo");
    // For each new text: find the device by name at the top level, then its "Mono" or "Stereo"
    // group, then the channel with the same ID.
    for (const auto& [id, text] : items)
        for (Items device (*box->getRootMenu()); device.next();)
        {
            auto& deviceItem = device.getItem();
            if (deviceItem.subMenu == nullptr || textOf (deviceItem) != deviceName)
                continue;
            for (Items group (*deviceItem.subMenu); group.next();)
            {
                auto& groupItem = group.getItem();
                if (groupItem.subMenu == nullptr || textOf (groupItem) != groupText)
                    continue;
                for (Items channel (*groupItem.subMenu); channel.next();)
                    if (channel.getItem().itemID == id)
                        setItemText (channel.getItem(), text);
            }
        }
}

void VelmorAudioDeviceSettingsPanel::addMenu (bool isInput, juce::ComboBox* box, juce::String deviceName, int numChannels,
                                              bool grouped, bool addOfflinePlaceholders)
{
    if (box == nullptr)
        return;

    // Without placeholders, a device that cannot be resolved by name gets no menu.
    if (! addOfflinePlaceholders)
    {
        AudioObjectID id = 0;
        juce::String uid;
        bool stale = false;
        if (! getAudioObjectIDFromDeviceName (deviceName, id, uid, isInput, stale, true))
            return;
    }

    // Placeholders are used only in grouped menus.
    appendDeviceMenu (*box->getRootMenu(), box, deviceName, numChannels, grouped, grouped && addOfflinePlaceholders,
                      isInput);

    // The device item and two levels below it (groups and channels) get views.
    if (auto* device = findRootItem (*box, deviceName, false))
    {
        giveView (*device, box);
        if (device->subMenu != nullptr)
            giveViews (*device->subMenu, box, 2);
    }
}

void VelmorAudioDeviceSettingsPanel::appendDeviceMenu (juce::PopupMenu& root, juce::ComboBox* box,
                                                       const juce::String& deviceName, int numChannels, bool grouped,
                                                       bool addOfflinePlaceholders, bool isInput)
{
    juce::PopupMenu deviceMenu;
    if (grouped)
    {
        bool anyGroup = false;
        // "Mono" comes first, then "Stereo" when there are at least 2 channels. A group with no
        // channel is dropped, and the device appears only if some group stayed.
        for (const MultiChannel layout : { 1, 2 })
        {
            if (layout == 2 && numChannels < 2)
                continue;
            juce::PopupMenu group;
            addChannelsNamesToDeviceBox (deviceName, group, layout, isInput, numChannels, 0, addOfflinePlaceholders, false,
                                         box);
            if (! holdsRealItem (group))
                continue;
            const juce::String groupText (layout == 1 ? "Mono" : "Stereo");
            deviceMenu.addSubMenu (groupText, group);
            // The header view gives the group its layout, which enableDisableAdd later reads.
            markMenuAsChannelFormatHeader (deviceMenu, groupText, layout, box);
            anyGroup = true;
        }
        if (anyGroup)
            root.addSubMenu (deviceName, deviceMenu);
        return;
    }

    // An ungrouped menu lists only pairs, so a device needs at least 2 channels to appear.
    if (numChannels < 2)
        return;
    addChannelsNamesToDeviceBox (deviceName, deviceMenu, 2, isInput, numChannels, 0, false, false, box);
    if (holdsRealItem (deviceMenu))
        root.addSubMenu (deviceName, deviceMenu);
}

void VelmorAudioDeviceSettingsPanel::addNamesToDeviceBox (juce::ComboBox* box, int& flags)
{
    if (box == nullptr)
        return;

    // Flag bits: 0x1 input, 0x2 grouped, 0x4 keep entries that carry "DirectOut-", 0x8 no "no
    // device" item, 0x10 no bridge item, 0x20 put the stream mix first (outputs only).
    const bool isInput = (flags & 0x1) != 0;
    const bool grouped = (flags & 0x2) != 0;
    box->clear (juce::dontSendNotification);
    auto& root = *box->getRootMenu();

    root.addSectionHeader (isInput ? "Inputs" : "Outputs");
    if ((flags & 0x8) == 0)
        root.addItem (-1, getNoDeviceString(), true, false);
    if ((flags & 0x10) == 0)
    {
        addSeparator (&root);
        root.addItem (-3, addBridgeText, true, false);
    }
    addSeparator (&root);

    AudioObjectID id = 0;
    juce::String foundUID;
    bool stale = false;

    if (! isInput && (flags & 0x20) != 0)
    {
        // Looked up without creating a record: an absent stream mix leaves the registry as it was.
        if (const auto streamMix = outputDevices.find (streamMixUID);
            streamMix != outputDevices.end()
            && getAudioObjectIDFromDeviceName (streamMix->second.name, id, foundUID, false, stale, true))
            appendDeviceMenu (root, box, streamMix->second.name, 2, grouped, false, false);
        // The separator is added even when the stream mix is absent.
        addSeparator (&root);
    }

    // The map is changed by the builds below (records by name), so walk a copy of its keys.
    std::vector<juce::String> uids;
    for (const auto& [uid, record] : devices (isInput))
        uids.push_back (uid);

    for (const auto& uid : uids)
    {
        // Records with an empty key are skipped.
        if (uid.isEmpty())
            continue;

        // Looked up again because an earlier build may have changed the map.
        const auto record = devices (isInput).find (uid);
        if (record == devices (isInput).end())
            continue;
        const auto name = record->second.name;

        id = 0;
        foundUID = {};
        // An absent device keeps its recorded count; a present one asks the hardware for its
        // count.
        int channels = record->second.numChannels;
        if (record->second.isPresent)
        {
            if (! getAudioObjectIDFromDeviceName (name, id, foundUID, isInput, stale, true))
                continue;
            channels = getNumChannels (id, isInput);
        }

        if (channels <= 0)
            continue;
        // These key and UID tests keep the listed special devices out of the ordinary list.
        if (uid.startsWith ("Orbrook_UID") || ((flags & 0x4) == 0 && uid.contains ("Orbrook_UID_DirectOut-")))
            continue;
        if (uid == "ZOrbrookDevice_UID20" || uid == streamMixUID || (! isInput && uid == "ZOrbrookKestleDevice_UID16"))
            continue;
        if (foundUID.contains ("com.ob.pravel."))
            continue;

        if (id != 0)
        {
            // Aggregate devices are left out of the list.
            const AudioObjectPropertyAddress classAddress { kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal,
                                                            kAudioObjectPropertyElementMain };
            AudioClassID classID = 0;
            UInt32 size = sizeof (classID);
            if (AudioObjectGetPropertyData (id, &classAddress, 0, nullptr, &size, &classID) == kAudioHardwareNoError
                && classID == kAudioAggregateDeviceClassID)
                continue;
        }
        else if (! getAudioObjectIDFromDeviceName (name, id, foundUID, isInput, stale, true))
        {
            // Records of absent devices never show in a full build.
            continue;
        }

        appendDeviceMenu (root, box, name, channels, grouped, false, isInput);
    }

    // Views are added down to three levels: device, group and channel.
    giveViews (root, box, 3);
    box->setSelectedId (-1, juce::dontSendNotification);
}

// In-place updates --------------------------------------------------------------------------------

void VelmorAudioDeviceSettingsPanel::updateAddNamesToDeviceBox (juce::ComboBox* box, int& flags)
{
    if (box == nullptr)
        return;

    // 0x400 asks for offline placeholders, and 0x800 refreshes the channel texts already shown.
    const bool isInput = (flags & 0x1) != 0;
    const bool grouped = (flags & 0x2) != 0;
    const bool placeholders = (flags & 0x400) != 0;

    // Copied: adding a device may resolve records, and the scan owns the pending entries.
    const auto pending = isInput ? updatedInputDevices : updatedOutputDevices;
    for (const auto& [uid, change] : pending)
    {
        // The same key filter as the full build.
        if (uid.startsWith ("Orbrook_UID") || ((flags & 0x4) == 0 && uid.contains ("Orbrook_UID_DirectOut-")))
            continue;

        // The rename runs first, so the lookups below by the new name find the item.
        if (change.renamed)
            renameInDeviceBox (*box, change.previousName, change.name);

        // Pending entries stay until the next scan, so the same box may see one twice: a device
        // already listed is not listed again.
        if (change.added && findRootItem (*box, change.name, false) == nullptr)
            addMenu (isInput, box, change.name, change.numChannels, grouped, placeholders);

        // A removed device is disabled rather than deleted, and a reappearing one is enabled
        // again. If it was never listed, it is added.
        if (change.reappeared || change.removed)
        {
            if (auto* device = findRootItem (*box, change.name, false))
                device->isEnabled = ! change.removed;
            else if (change.reappeared)
                addMenu (isInput, box, change.name, change.numChannels, grouped, placeholders);
        }

        if (change.numChannelsChanged)
        {
            auto* device = findRootItem (*box, change.name, false);
            // If the name is not a top-level item, the last top-level item whose sub-menu holds
            // the name within two levels is used.
            if (device == nullptr)
                for (Items it (*box->getRootMenu()); it.next();)
                    if (it.getItem().subMenu != nullptr && containsText (*it.getItem().subMenu, change.name, 2))
                        device = &it.getItem();

            if (device != nullptr && device->subMenu != nullptr)
            {
                MultiChannel maxLayout = -1, currentLayout = -1;
                auto name = change.name;
                // The layouts start at -1. The top level counts pairs (countChannels false);
                // groups inside switch the counting.
                enableDisableAdd (box, device->subMenu.get(), false, maxLayout, currentLayout, change.numChannels, name,
                                  isInput);
            }
        }

        if ((flags & 0x800) != 0)
            for (const MultiChannel layout : { 1, 2 })
            {
                juce::PopupMenu unused;
                // Each layout is refreshed in place; the scratch menu only satisfies the
                // signature.
                addChannelsNamesToDeviceBox (change.name, unused, layout, isInput, change.numChannels, 0, placeholders,
                                             true, box);
            }
    }
}

void VelmorAudioDeviceSettingsPanel::renameInDeviceBox (juce::ComboBox& box, const juce::String& previous,
                                                        const juce::String& name)
{
    // The first match wins, searched in order: a device, then its groups or channels, then their
    // channels. The rename also passes the new name to the matched item's sub-menu, or to its
    // siblings when it sits on the third level.
    for (Items rootIt (*box.getRootMenu()); rootIt.next();)
    {
        auto& device = rootIt.getItem();
        if (textOf (device) == previous)
        {
            setItemText (device, name);
            carryName (device.subMenu.get(), previous, name);
            return;
        }
        if (device.subMenu == nullptr)
            continue;

        bool hit = false;
        for (Items second (*device.subMenu); second.next();)
        {
            auto& item = second.getItem();
            if (textOf (item) == previous)
            {
                setItemText (item, name);
                carryName (item.subMenu.get(), previous, name);
                return;
            }
            if (item.subMenu == nullptr)
                continue;
            for (Items third (*item.subMenu); third.next();)
                if (textOf (third.getItem()) == previous)
                {
                    setItemText (third.getItem(), name);
                    carryName (item.subMenu.get(), previous, name);
                    hit = true;
                    break;
                }
        }
        if (hit)
            return;
    }
}

void VelmorAudioDeviceSettingsPanel::enableDisableAdd (juce::ComboBox* box, juce::PopupMenu* menu, bool countChannels,
                                                       MultiChannel& maxLayout, MultiChannel& currentLayout,
                                                       int numChannels, juce::String& deviceName, bool isInput)
{
    if (menu == nullptr)
        return;

    // The limit is channels or pairs: with 5 channels it is 5 mono items or 2 stereo items.
    const int limit = countChannels ? numChannels : numChannels / 2;
    int i = 0;
    int firstId = 0;
    bool headerMet = false;

    for (Items it (*menu); it.next();)
    {
        auto& item = it.getItem();
        auto* view = viewOf (item);
        // The walk stops at the first item with no view, so an update only works on menus that
        // have views.
        if (view == nullptr)
            return;

        if (view->isChannelFormatHeader)
        {
            headerMet = true;
            // A header sets the layout for its group and raises maxLayout; its channels are then
            // counted with the mono or stereo limit.
            currentLayout = view->multiChannel;
            maxLayout = juce::jmax (maxLayout, currentLayout);
            enableDisableAdd (box, item.subMenu.get(), currentLayout == 1, maxLayout, currentLayout, numChannels,
                              deviceName, isInput);
            continue;
        }

        if (i == 0)
            firstId = item.itemID - 1;
        // Items past the count are disabled, not removed, so they come back enabled when the count
        // grows again.
        item.isEnabled = i < limit;
        ++i;
    }

    // A device that gained its second channel gains its "Stereo" group. Only grouped menus have one:
    // a pairs-only menu (no group met at any level) never gets a group.
    if (maxLayout >= 1 && maxLayout < limit && box != nullptr)
        if (auto* device = findRootItem (*box, deviceName, true); device != nullptr && ! containsText (*device->subMenu, "Stereo", 1))
        {
            // The new "Stereo" group is built fresh and goes after the device's existing groups.
            juce::PopupMenu pairs;
            addChannelsNamesToDeviceBox (deviceName, pairs, 2, isInput, numChannels, 0, false, false, box);
            if (holdsRealItem (pairs))
            {
                device->subMenu->addSubMenu ("Stereo", pairs);
                for (Items it (*device->subMenu); it.next();)
                {
                    auto& group = it.getItem();
                    if (textOf (group) != "Stereo" || group.subMenu == nullptr)
                        continue;
                    if (group.customComponent == nullptr)
                        group.customComponent = new CustomComboBoxItem ("Stereo", box, true, 2);
                    giveViews (*group.subMenu, box, 1);
                }
            }
        }

    // At a level with no header (a group's channel list) and a grown count, the missing items are
    // appended from index i. i counts items, which matches firstIndex counting channels or pairs.
    if (! headerMet && i < limit && (currentLayout == 1 || currentLayout == 2))
        addChannelsNamesToDeviceBox (deviceName, *menu, currentLayout, isInput, numChannels, i, false, false, box);

    for (Items it (*menu); it.next();)
        if (it.getItem().itemID >= firstId + i)
            giveView (it.getItem(), box);
}

// The current choice ------------------------------------------------------------------------------

void VelmorAudioDeviceSettingsPanel::updateComboxBoxWithAssignedDevice (juce::ComboBox* box, juce::Label* label,
                                                                        ChannelsAssignment& channels,
                                                                        eDevicesClients endpoint, bool isInput)
{
    juce::String name, uid;
    getClientDeviceName (endpoint, name, isInput, uid);

    // The assignment is reset first, then filled from the record's channels for this endpoint; a
    // missing record leaves it reset.
    channels = ChannelsAssignment();
    const auto record = devices (isInput).find (uid);
    if (record != devices (isInput).end())
        if (const auto assigned = record->second.clientChannels.find (endpoint); assigned != record->second.clientChannels.end())
        {
            channels[0] = assigned->second[0];
            channels[1] = assigned->second[1];
        }

    if (box == nullptr)
        return;
    // With no device, or no record for its UID, the box shows ID -1.
    if (isNoDevice (name) || record == devices (isInput).end())
    {
        box->setSelectedId (-1, juce::dontSendNotification);
        return;
    }

    const auto numNames = getChannelNames (name, isInput).size();
    const auto& clients = record->second.channelClients;
    const auto lists = [&] (int channel)
    {
        const auto entry = clients.find (channel);
        // True when the endpoint is among the clients listed for that channel.
        return entry != clients.end() && std::find (entry->second.begin(), entry->second.end(), endpoint) != entry->second.end();
    };

    const auto show = [&] (int id)
    {
        box->setSelectedId (id, juce::dontSendNotification);
        if (label != nullptr)
            label->setText (name, juce::dontSendNotification);
    };

    // A negative channel means a mono assignment: the first channel that lists the endpoint is
    // selected.
    if (channels[0] < 0 || channels[1] < 0)
    {
        for (int c = 0; c < numNames; ++c)
            if (lists (c))
                return show (getSelectedMenuIdFromChannel (c, 1, name, isInput));
        return;
    }

    // Otherwise it is stereo: the first pair where either channel lists the endpoint is selected,
    // by the ID of the pair's first channel.
    for (int k = 0; k < numNames; ++k)
        if (lists (2 * k) || lists (2 * k + 1))
            return show (getSelectedMenuIdFromChannel (2 * k, 2, name, isInput));
}

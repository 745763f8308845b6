// The channel formats of the device menus and the ids of their items.
#include "devices/VelmorAudioDeviceSettingsPanel.h"

#include "devices/CustomComboBoxItem.h"

namespace
{
// One menu entry of a channel format. Rows with the same layout form one group in
// makeChannelFormats.
struct FormatRow
{
    // The channel count, used as the group's key in channelFormats.
    MultiChannel layout;
    // Group menu text, which getMultiChannelFromString maps back to the layout. Every row of a
    // layout rewrites the group's name, so the rows of one layout repeat the same text.
    const char* groupName;
    // The format id that getMultiChannelFormatFromString returns and
    // getMenuIdFromMultiChannelFormat searches by. No two rows share one.
    MultiChannelFormats format;
    // The text compared with a format name and with a menu item's text.
    const char* channelNames;
    // Copied into the entry; nothing in this file matches on it or on numericName.
    const char* shortName;
    const char* numericName;
    // Becomes a ChannelsAssignment together with slotOrder: the listed values fill the first
    // slots, the rest are -2, and a list longer than 16 would be cut.
    std::initializer_list<int> deviceOrder;
    std::initializer_list<int> slotOrder;
};

// In menu order within each layout; the format values are not in table order.
const FormatRow formatRows[] = {
    { 1, "Mono", -1, "M", "Mono", "1.0", { 0 }, { 0 } },
    { 2, "Stereo", 1, "L R", "Stereo", "2.0", { 0, 1 }, { 0, 1 } },
    { 3, "2.1/3.0", 2, "L R LFE (Stereo with Sub)", "2.1", "2.1", { 0, 1, 2 }, { 0, 1, 5 } },
    { 3, "2.1/3.0", 3, "L C R (Film)", "3.0 Film", "3.0", { 0, 2, 1 }, { 0, 2, 1 } },
    { 3, "2.1/3.0", 4, "L R C (ITU)", "3.0 ITU", "3.0", { 0, 1, 2 }, { 0, 1, 2 } },
    { 4, "Quad", 5, "L R Ls Rs", "4.0", "4.0", { 0, 1, 2, 3 }, { 0, 1, 3, 4 } },
    { 5, "5.0", 6, "L C R Ls Rs (FILM)", "5.0 FILM", "5.0", { 0, 2, 1, 3, 4 }, { 0, 2, 1, 3, 4 } },
    { 5, "5.0", 7, "L R C Ls Rs (SMPTE/ITU)", "5.0 SMPTE/ITU", "5.0", { 0, 1, 2, 3, 4 }, { 0, 1, 2, 3, 4 } },
    { 5, "5.0", 8, "L R Ls Rs C (DTS)", "5.0 DTS", "5.0", { 0, 1, 3, 4, 2 }, { 0, 1, 3, 4, 2 } },
    { 6, "5.1", 9, "L C R Ls Rs LFE (FILM)", "5.1 FILM", "5.1", { 0, 2, 1, 3, 4, 5 }, { 0, 2, 1, 3, 4, 5 } },
    { 6, "5.1", 10, "L R C LFE Ls Rs (SMPTE/ITU)", "5.1 SMPTE/ITU", "5.1", { 0, 1, 2, 5, 3, 4 }, { 0, 1, 2, 5, 3, 4 } },
    { 6, "5.1", 11, "L R Ls Rs C LFE (DTS)", "5.1 DTS", "5.1", { 0, 1, 3, 4, 2, 5 }, { 0, 1, 3, 4, 2, 5 } },
    { 7, "7.0", 12, "L C R Lss Rss Lrs Rrs (FILM)", "7.0 FILM", "7.0", { 0, 2, 1, 3, 4, 5, 6 }, { 0, 2, 1, 3, 4, 8, 9 } },
    { 7, "7.0", 13, "L R C Lss Rss Lrs Rrs (SMPTE)", "7.0 SMPTE", "7.0", { 0, 1, 2, 3, 4, 5, 6 }, { 0, 1, 2, 3, 4, 8, 9 } },
    { 8, "7.1/5.1.2", 25, "L R C LFE Ls Rs Lts Rts (5.1.2)", "5.1.2", "5.1.2",
      { 0, 1, 2, 5, 3, 4, 6, 7 }, { 0, 1, 2, 5, 3, 4, 12, 13 } },
    { 8, "7.1/5.1.2", 14, "L C R Lss Rss Lrs Rrs LFE (FILM)", "7.1 FILM", "7.1",
      { 0, 2, 1, 3, 4, 6, 7, 5 }, { 0, 2, 1, 3, 4, 8, 9, 5 } },
    { 8, "7.1/5.1.2", 15, "L R C LFE Lss Rss Lrs Rrs (SMPTE)", "7.1 SMPTE", "7.1",
      { 0, 1, 2, 5, 3, 4, 6, 7 }, { 0, 1, 2, 5, 3, 4, 8, 9 } },
    { 9, "7.0.2", 16, "L C R Lss Rss Lrs Rrs Lts Rts (FILM)", "7.0.2 FILM", "7.0.2",
      { 0, 2, 1, 3, 4, 5, 6, 7, 8 }, { 0, 2, 1, 3, 4, 8, 9, 12, 13 } },
    { 9, "7.0.2", 17, "L R C Lss Rss Lrs Rrs Lts Rts (SMPTE)", "7.0.2 SMPTE", "7.0.2",
      { 0, 1, 2, 3, 4, 5, 6, 7, 8 }, { 0, 1, 2, 3, 4, 8, 9, 12, 13 } },
    { 10, "5.1.4/7.1.2", 24, "L R C LFE Ls Rs Ltf Rtf Ltr Rtr (5.1.4)", "5.1.4", "5.1.4",
      { 0, 1, 2, 5, 3, 4, 6, 7, 8, 9 }, { 0, 1, 2, 5, 3, 4, 10, 11, 14, 15 } },
    { 10, "5.1.4/7.1.2", 18, "L C R Lss Rss Lrs Rrs LFE Lts Rts (7.1.2 FILM)", "7.1.2 FILM", "7.1.2",
      { 0, 2, 1, 3, 4, 6, 7, 5, 8, 9 }, { 0, 2, 1, 3, 4, 8, 9, 5, 12, 13 } },
    { 10, "5.1.4/7.1.2", 19, "L R C LFE Lss Rss Lrs Rrs Lts Rts (7.1.2 SMPTE)", "7.1.2 SMPTE", "7.1.2",
      { 0, 1, 2, 5, 3, 4, 6, 7, 8, 9 }, { 0, 1, 2, 5, 3, 4, 8, 9, 12, 13 } },
    { 12, "7.1.4", 20, "L R C LFE Lss Rss Lrs Rrs Ltf Rtf Ltr Rtr", "7.1.4", "7.1.4",
      { 0, 1, 2, 5, 3, 4, 6, 7, 8, 9, 10, 11 }, { 0, 1, 2, 5, 3, 4, 8, 9, 10, 11, 14, 15 } },
    { 14, "7.1.6/9.1.4", 21, "L R C LFE Lss Rss Lrs Rrs Ltf Rtf Lts Rts Ltr Rtr (7.1.6)", "7.1.6", "7.1.6",
      { 0, 1, 2, 5, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13 }, { 0, 1, 2, 5, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15 } },
    { 14, "7.1.6/9.1.4", 23, "L R C LFE Lss Rss Lrs Rrs Lw Rw Ltf Rtf Ltr Rtr (9.1.4)", "9.1.4", "9.1.4",
      { 0, 1, 2, 5, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13 }, { 0, 1, 2, 5, 3, 4, 8, 9, 6, 7, 10, 11, 14, 15 } },
    { 16, "9.1.6", 22, "L R C LFE Lss Rss Lrs Rrs Lw Rw Ltf Rtf Lts Rts Ltr Rtr", "9.1.6", "9.1.6",
      { 0, 1, 2, 5, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, { 0, 1, 2, 5, 3, 4, 8, 9, 6, 7, 10, 11, 12, 13, 14, 15 } },
};

// Item text as the custom combo items report it; every text comparison below goes through this.
juce::String itemText (const juce::PopupMenu::Item& item) { return CustomComboBoxItem::getItemText (item); }
} // namespace

// Groups the rows by layout in table order. Layout 3 gets formats 2, 3 and 4 in that order, and
// layouts 1 and 2 get one entry each, which getMultiChannelFormatFromString relies on.
std::map<MultiChannel, VelmorAudioDeviceSettingsPanel::MultiChannelData> VelmorAudioDeviceSettingsPanel::makeChannelFormats()
{
    std::map<MultiChannel, VelmorAudioDeviceSettingsPanel::MultiChannelData> table;
    for (const auto& row : formatRows)
    {
        // operator[] creates the group at its layout's first row.
        auto& group = table[row.layout];
        group.name = row.groupName;
        MultiChannelFormatEntry entry;
        entry.deviceOrder = ChannelsAssignment (row.deviceOrder);
        entry.slotOrder = ChannelsAssignment (row.slotOrder);
        entry.channelNames = row.channelNames;
        entry.shortName = row.shortName;
        entry.numericName = row.numericName;
        entry.format = row.format;
        group.formats.push_back (entry);
    }
    return table;
}

// Layouts 1 and 2 have their own tables; every other value, -1 included, shares the multichannel
// one.
std::map<int, int>& VelmorAudioDeviceSettingsPanel::menuIdsFor (CollectiveAggregatedDevicesData& record, MultiChannel layout)
{
    if (layout == 1)
        return record.monoMenuIds;
    if (layout == 2)
        return record.stereoMenuIds;
    return record.multiChannelMenuIds;
}

// Records are keyed by the UID found for the name, so names that resolve to the same UID share one
// record and its menu ids.
VelmorAudioDeviceSettingsPanel::CollectiveAggregatedDevicesData&
    VelmorAudioDeviceSettingsPanel::recordForName (const juce::String& deviceName, bool isInput)
{
    juce::String uid;
    getDeviceUIDFromName (deviceName, uid);
    return devices (isInput)[uid];
}

// Ids come from one counter shared by all tables. With nextMenuId at 7 and value 3 not recorded,
// the call records 7 → 3 and returns 7. A later call for value 3 with keepExisting set returns 7
// again instead of 8.
int VelmorAudioDeviceSettingsPanel::allocateMenuItemId (std::map<int, int>& table, int value, bool keepExisting)
{
    if (keepExisting)
        for (const auto& [id, recorded] : table)
            if (recorded == value)
                return id;

    const auto id = nextMenuId++;
    table[id] = value;
    return id;
}

// Reverse lookup in the layout's table: the smallest id that records the value. Otherwise 0, which
// a ComboBox reads as no selection.
int VelmorAudioDeviceSettingsPanel::getSelectedMenuIdFromChannel (int value, MultiChannel layout, juce::String deviceName,
                                                                  bool isInput)
{
    for (const auto& [id, recorded] : menuIdsFor (recordForName (deviceName, isInput), layout))
        if (recorded == value)
            return id;
    return 0;
}

int VelmorAudioDeviceSettingsPanel::getSelectedChannelFromMenuId (int menuId, MultiChannel layout, juce::String deviceName,
                                                                  bool isInput)
{
    // -2 is ChannelsAssignment's empty-slot value.
    if (menuId == 0 || layout == -1)
        return -2;

    // An id the table lacks reads as channel 0 and stays recorded, as the menus have always done.
    return menuIdsFor (recordForName (deviceName, isInput), layout)[menuId];
}

MultiChannel VelmorAudioDeviceSettingsPanel::getMultiChannelFromSelectedMenuId (int menuId, juce::String deviceName,
                                                                                bool isInput, juce::ComboBox* box,
                                                                                juce::String& formatName)
{
    // Mono and stereo ids are recognised by table membership alone, and formatName is written only
    // on success. A multichannel id also needs the box, whose menu gives the item's group and
    // text; without a box the answer is -1.
    if (menuId == 0)
        return -1;

    auto& record = recordForName (deviceName, isInput);
    if (record.monoMenuIds.count (menuId) != 0)
    {
        formatName = "Mono";
        return 1;
    }
    if (record.stereoMenuIds.count (menuId) != 0)
    {
        formatName = "Stereo";
        return 2;
    }
    if (record.multiChannelMenuIds.count (menuId) == 0 || box == nullptr)
        return -1;

    // The walk goes three levels deep: device submenu, layout group submenu, format item. It does
    // not check the device name; the id alone picks the item, and the text of its group gives the
    // layout.
    for (juce::PopupMenu::MenuItemIterator devicesIt (*box->getRootMenu()); devicesIt.next();)
        if (auto* groups = devicesIt.getItem().subMenu.get())
            for (juce::PopupMenu::MenuItemIterator groupIt (*groups); groupIt.next();)
                if (auto* items = groupIt.getItem().subMenu.get())
                    for (juce::PopupMenu::MenuItemIterator itemIt (*items); itemIt.next();)
                        if (itemIt.getItem().itemID == menuId)
                        {
                            formatName = itemText (itemIt.getItem());
                            return getMultiChannelFromString (itemText (groupIt.getItem()));
                        }
    return -1;
}

// A linear search by group name: "5.1" gives 6, and an unknown name gives -1.
MultiChannel VelmorAudioDeviceSettingsPanel::getMultiChannelFromString (juce::String groupName) const
{
    for (const auto& [layout, group] : channelFormats)
        if (group.name == groupName)
            return layout;
    return -1;
}

MultiChannelFormats VelmorAudioDeviceSettingsPanel::getMultiChannelFormatFromString (juce::String& formatName,
                                                                                   MultiChannel layout) const
{
    if (formatName.isEmpty())
        return -2;

    // A layout outside the table (a saved "stemFormat" can name any) has no format.
    const auto group = channelFormats.find (layout);
    if (group == channelFormats.end() || group->second.formats.empty())
        return -2;

    // Mono and stereo have one format each, so the name is not compared: layout 2 always gives 1.
    if (layout == 1 || layout == 2)
        return group->second.formats.front().format;

    // Multichannel formats match on channelNames only. Layout 6 with "L R C LFE Ls Rs (SMPTE/ITU)"
    // gives 10, while a short or numeric name gives -2.
    for (const auto& entry : group->second.formats)
        if (entry.channelNames == formatName)
            return entry.format;
    return -2;
}

int VelmorAudioDeviceSettingsPanel::getMenuIdFromMultiChannelFormat (MultiChannelFormats format, MultiChannel layout,
                                                                     juce::String deviceName, bool isInput,
                                                                     juce::ComboBox* box, const ChannelsAssignment& channels)
{
    if (format == -2 || layout == -1 || box == nullptr)
        return -1;

    // Mono and stereo items are picked by the channel their id records, not by their text. The
    // wanted item is the one whose channel equals the first slot of channels.
    if (layout == 1 || layout == 2)
    {
        const juce::String groupName (layout == 1 ? "Mono" : "Stereo");
        for (juce::PopupMenu::MenuItemIterator devicesIt (*box->getRootMenu()); devicesIt.next();)
        {
            const auto& device = devicesIt.getItem();
            // Only the submenu whose text is the device name is searched.
            if (device.subMenu == nullptr || itemText (device) != deviceName)
                continue;
            for (juce::PopupMenu::MenuItemIterator groupIt (*device.subMenu); groupIt.next();)
            {
                const auto& group = groupIt.getItem();
                if (group.subMenu == nullptr || itemText (group) != groupName)
                    continue;
                for (juce::PopupMenu::MenuItemIterator itemIt (*group.subMenu); itemIt.next();)
                    if (getSelectedChannelFromMenuId (itemIt.getItem().itemID, layout, deviceName, isInput) == channels[0])
                        return itemIt.getItem().itemID;
            }
        }
        return -1;
    }

    const auto group = channelFormats.find (layout);
    if (group == channelFormats.end())
        return -1;

    // The format's channelNames is the item text to find. Every group of the device is searched,
    // not only the layout's, and the first matching item wins.
    juce::String wanted;
    for (const auto& entry : group->second.formats)
        if (entry.format == format)
        {
            wanted = entry.channelNames;
            break;
        }

    for (juce::PopupMenu::MenuItemIterator devicesIt (*box->getRootMenu()); devicesIt.next();)
    {
        const auto& device = devicesIt.getItem();
        if (device.subMenu == nullptr || itemText (device) != deviceName)
            continue;
        for (juce::PopupMenu::MenuItemIterator groupIt (*device.subMenu); groupIt.next();)
            if (auto* items = groupIt.getItem().subMenu.get())
                for (juce::PopupMenu::MenuItemIterator itemIt (*items); itemIt.next();)
                    if (itemText (itemIt.getItem()) == wanted)
                        return itemIt.getItem().itemID;
    }
    return -1;
}

/*
 * Builds device drop-downs in a fake audio world and checks their menu trees item by item. The
 * DeviceMenus fixture starts a world with extra devices added by menuWorld. It fills one JUCE
 * ComboBox either by a full build or by an update, which first rereads the device lists. The
 * helpers walk the box's PopupMenu by item text: rootTexts flattens the top level, itemAt follows
 * a path of texts down the submenus, and childTexts and itemIdAt read what lies under or at a
 * path. Item ids matter across calls: several tests take an id, change the world or the name
 * caches, update the box and expect the same id on the renamed or refreshed item.
 */
#include "RoutingTestSupport.h"

#include "devices/CustomComboBoxItem.h"

using namespace routingtest;

namespace juce
{
// Lets GoogleTest print a StringArray in a failed EXPECT_EQ as one "|"-joined line instead of raw
// bytes.
inline void PrintTo (const StringArray& texts, std::ostream* os) { *os << texts.joinIntoString ("|"); }
} // namespace juce

namespace
{
using Item = juce::PopupMenu::Item;
using Items = juce::PopupMenu::MenuItemIterator;

// Every text comparison below goes through this one accessor, so the helpers see the same text the
// item's view gets.
juce::String textOf (const Item& item) { return CustomComboBoxItem::getItemText (item); }

// The root menu as a list: "[header]", "--" for a separator, else the item's text.
juce::StringArray rootTexts (juce::ComboBox& box)
{
    juce::StringArray texts;
    // The iterator is not recursive here, so submenu contents never appear in this list.
    for (Items it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.isSectionHeader ? "[" + item.text + "]" : item.isSeparator ? juce::String ("--") : textOf (item));
    }
    return texts;
}

int countOf (const juce::StringArray& texts, const juce::String& text)
{
    // Counts exact, case-sensitive matches. The tests use it to prove that an update does not add
    // a second item for a device that was already listed.
    return (int) std::count (texts.begin(), texts.end(), text);
}

// The item reached through the texts of its parents, or nullptr.
Item* itemAt (juce::ComboBox& box, juce::StringArray path)
{
    // Each path element is searched only in the submenu of the item found for the previous
    // element, and the first match wins. An empty path returns nullptr. If the path continues past
    // an item that has no submenu, the result is also nullptr. Example: {"Tri", "Stereo"} finds
    // "Tri" at the root, then "Stereo" inside Tri's submenu.
    auto* menu = box.getRootMenu();
    Item* found = nullptr;
    for (const auto& text : path)
    {
        found = nullptr;
        if (menu == nullptr)
            return nullptr;
        for (Items it (*menu); it.next();)
            if (textOf (it.getItem()) == text)
            {
                found = &it.getItem();
                break;
            }
        if (found == nullptr)
            return nullptr;
        menu = found->subMenu.get();
    }
    return found;
}

juce::StringArray childTexts (juce::ComboBox& box, juce::StringArray path)
{
    juce::StringArray texts;
    // Returns an empty array when the path is not found or the item has no submenu, which the
    // expectations then treat as an empty menu.
    if (auto* item = itemAt (box, path); item != nullptr && item->subMenu != nullptr)
        for (Items it (*item->subMenu); it.next();)
            texts.add (textOf (it.getItem()) + (it.getItem().isEnabled ? "" : " (off)"));
    return texts;
}

int itemIdAt (juce::ComboBox& box, juce::StringArray path)
{
    auto* item = itemAt (box, path);
    // Returns 0 for a missing item. The tests therefore read 0 as "not in the menu", never as a
    // real id.
    return item != nullptr ? item->itemID : 0;
}

// Every item of the menu below the root carries a view; headers carry theirs with the layout.
bool everyItemHasAView (const juce::PopupMenu& menu)
{
    // Recursive: section headers are exempt only at the level where they appear, and their
    // submenus are still checked. The first item without a custom component reports its text
    // through ADD_FAILURE, and the search stops there.
    for (Items it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSectionHeader && item.customComponent == nullptr)
        {
            ADD_FAILURE() << "no view: " << textOf (item);
            return false;
        }
        if (item.subMenu != nullptr && ! everyItemHasAView (*item.subMenu))
            return false;
    }
    return true;
}

hal::WorldDescription menuWorld()
{
    // Extends the base routing world with a one-channel device, a three-channel device and two
    // direct-out devices. The first direct out's UID holds the direct-out mark inside a longer
    // string.
    auto w = routingWorld();
    w.devices.push_back (device ("Mono Mic", "MONO", 1, 0));
    w.devices.push_back (device ("Tri", "TRI", 3, 3));
    w.devices.push_back (device ("Direct Out", "X_Orbrook_UID_DirectOut-1", 0, 2));
    // The driver's own direct out: never listed, not even with 0x4.
    w.devices.push_back (device ("Own Direct Out", "Orbrook_UID_DirectOut-2", 0, 2));
    return w;
}

class DeviceMenus : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        start (menuWorld());
    }

    // A full build: it replaces whatever the box held before. Each case in the first test rebuilds
    // the same box.
    void build (int flags)
    {
        routing().addNamesToDeviceBox (&box, flags);
    }

    void update (int flags)
    {
        // The device lists are reread first, so that plugs, unplugs, renames and channel changes
        // made through hal::test are visible to the incremental update that follows.
        routing().updateAudioDevicesLists();
        routing().updateAddNamesToDeviceBox (&box, flags);
    }

    juce::ComboBox box;
};
} // namespace

TEST_F (DeviceMenus, FullBuildListsTheSideWithTheRootItemsTheFlagsAsk)
{
    // Records that must never show: an aggregate, one of our own aggregates, the driver's devices.
    const auto aggregate = makeAggregate ("AGG", "Some Aggregate", { "MIC" });
    // Zero would mean the aggregate was not created, and the checks below would then prove
    // nothing.
    ASSERT_NE (aggregate, 0u);
    const auto own = makeAggregate ("com.ob.pravel.in", "Own Aggregate", { "MIC" });
    ASSERT_NE (own, 0u);
    for (const auto& [uid, name] : { std::pair<const char*, const char*> { "AGG", "Some Aggregate" },
                                     { "com.ob.pravel.in", "Own Aggregate" } })
        for (const bool isInput : { true, false })
        {
            // The records are written straight into both the input and output maps under the
            // aggregates' UIDs. The build meets them as ordinary devices and must still leave them
            // out.
            auto& record = routing().devices (isInput)[uid];
            record.name = name;
            record.numChannels = 2;
        }

    const juce::String none = getNoDeviceString(), add = "Add Orbrook Audio Bridge...";
    struct Case
    {
        int flags;
        juce::StringArray root;
    };
    // Each case pairs a flag value with the exact root menu expected. The cases show 0x8 dropping
    // the none item, 0x10 dropping the add item, and 0x20 putting the stream mix first.
    const Case cases[] = {
        // Input strip: every input device but the capture device and the stream mix.
        { 0x3, { "[Inputs]", none, "--", add, "--", "Interface", "Microphone", "Mono Mic", "Tri" } },
        // Input side, pairs only: a one-channel device has no pair.
        { 0x1, { "[Inputs]", none, "--", add, "--", "Interface", "Microphone", "Tri" } },
        { 0x1 | 0x8 | 0x10, { "[Inputs]", "--", "Interface", "Microphone", "Tri" } },
        // Monitor strip A: the stream mix first, then a separator.
        { 0x22, { "[Outputs]", none, "--", add, "--", "PRAVEL Stream Mix 1", "--", "Interface", "Speakers", "Tri" } },
        { 0x2, { "[Outputs]", none, "--", add, "--", "Interface", "Speakers", "Tri" } },
        // Direct outs: the device whose UID holds the direct-out mark shows only with 0x4.
        { 0x4, { "[Outputs]", none, "--", add, "--", "Interface", "Speakers", "Tri", "Direct Out" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flags);
        build (c.flags);
        EXPECT_EQ (rootTexts (box).joinIntoString ("|"), c.root.joinIntoString ("|"));
        EXPECT_TRUE (everyItemHasAView (*box.getRootMenu()));
        // With 0x8 the none item is absent, so nothing is selected (0). Otherwise the none item,
        // whose id is -1, starts selected.
        EXPECT_EQ (box.getSelectedId(), (c.flags & 0x8) != 0 ? 0 : -1);
        EXPECT_EQ (itemIdAt (box, { none }), (c.flags & 0x8) != 0 ? 0 : -1);
        // The add item has the fixed id -3. When 0x10 hides it, itemIdAt finds nothing and returns
        // 0.
        EXPECT_EQ (itemIdAt (box, { add }), (c.flags & 0x10) != 0 ? 0 : -3);
    }

    // The root items are plain except the separators, which are disabled separators with id -2.
    for (Items it (*box.getRootMenu()); it.next();)
        if (it.getItem().isSeparator)
        {
            // The separators checked are those of the last case's root menu, since the loop left
            // the box built with 0x4.
            EXPECT_EQ (it.getItem().itemID, -2);
            EXPECT_FALSE (it.getItem().isEnabled);
            EXPECT_EQ (it.getItem().text, " ");
        }
}

TEST_F (DeviceMenus, GroupedAndPairsOnlyShapes)
{
    build (0x3);
    // A one-channel device gets only a "Mono" group, because there is no second channel to form a
    // pair with.
    EXPECT_EQ (childTexts (box, { "Mono Mic" }), juce::StringArray ("Mono"));
    EXPECT_EQ (childTexts (box, { "Mono Mic", "Mono" }), juce::StringArray ("Input 1"));
    EXPECT_EQ (childTexts (box, { "Tri" }), juce::StringArray ("Mono", "Stereo"));
    EXPECT_EQ (childTexts (box, { "Tri", "Mono" }), juce::StringArray ("Input 1", "Input 2", "Input 3"));
    // With three channels only channels 1 and 2 pair up. Channel 3 has no partner and gets no
    // stereo item.
    EXPECT_EQ (childTexts (box, { "Tri", "Stereo" }), juce::StringArray ("Inputs 1 + 2"));

    for (const auto& [group, layout] : { std::pair<const char*, int> { "Mono", 1 }, { "Stereo", 2 } })
    {
        // Group headers carry a CustomComboBoxItem view marked as a channel-format header, whose
        // multiChannel holds the group's channel count: 1 for Mono, 2 for Stereo.
        auto* view = dynamic_cast<CustomComboBoxItem*> (itemAt (box, { "Tri", group })->customComponent.get());
        ASSERT_NE (view, nullptr);
        EXPECT_TRUE (view->isChannelFormatHeader);
        EXPECT_EQ (view->multiChannel, layout);
    }

    // Pairs only: the pair items straight under the device.
    build (0x0);
    // Flag 0x0 builds the pairs-only shape: pair items hang directly under the device, with no
    // Mono or Stereo level. A four-channel device gives two pairs.
    EXPECT_EQ (childTexts (box, { "Tri" }), juce::StringArray ("Outputs 1 + 2"));
    EXPECT_EQ (childTexts (box, { "Interface" }), juce::StringArray ("Outputs 1 + 2", "Outputs 3 + 4"));
}

TEST_F (DeviceMenus, ItemIdsOutliveRebuildsAndNamesAreLearnedOncePerSide)
{
    build (0x3);
    const auto pair = itemIdAt (box, { "Interface", "Stereo", "Inputs 3 + 4" });
    const auto single = itemIdAt (box, { "Interface", "Mono", "Input 4" });
    ASSERT_GT (pair, 0);
    ASSERT_GT (single, 0);
    // The id maps back to a zero-based first channel. "Inputs 3 + 4" gives channel 2 for a
    // two-channel request, and "Input 4" gives channel 3 for a one-channel request.
    EXPECT_EQ (routing().getSelectedChannelFromMenuId (pair, 2, "Interface", true), 2);
    EXPECT_EQ (routing().getSelectedChannelFromMenuId (single, 1, "Interface", true), 3);

    // The cache answers from now on: names put there show in the next build, under the same ids.
    routing().inputChannelNames["Interface"] = juce::StringArray ("Mic 1", "Mic 2", "Line L", "Line R");
    build (0x3);
    // The pair now shows the cached names, "Line L + R", but keeps the id it had with the generic
    // texts. Any saved selection therefore survives the rename.
    EXPECT_EQ (itemIdAt (box, { "Interface", "Stereo", "Line L + R" }), pair);
    EXPECT_EQ (itemIdAt (box, { "Interface", "Stereo", "Mic 1 + 2" }), routing().getSelectedMenuIdFromChannel (0, 2, "Interface", true));
    EXPECT_EQ (itemIdAt (box, { "Interface", "Mono", "Line R" }), single);

    // The output side keeps its own names.
    build (0x2);
    // After an output build the output cache holds generic names, while the input names written
    // earlier stay as they were. The two sides have separate caches.
    EXPECT_EQ (routing().outputChannelNames["Interface"][0], "Output 1");
    EXPECT_EQ (routing().inputChannelNames["Interface"][0], "Mic 1");
}

TEST_F (DeviceMenus, AbsentDevicesAreNeverListedByAFullBuild)
{
    ASSERT_TRUE (hal::test::unplugDevice ("TRI"));
    hal::test::settle();
    routing().updateAudioDevicesLists();
    // The unplugged device keeps its record, with its channel count of 3. Only isPresent changes,
    // and that alone must keep it out of a full build.
    ASSERT_FALSE (routing().inputDevices["TRI"].isPresent);
    ASSERT_EQ (routing().inputDevices["TRI"].numChannels, 3);

    build (0x3);
    EXPECT_FALSE (rootTexts (box).contains ("Tri"));
}

TEST (PairTexts, CommonStartsBecomeTheHead)
{
    struct Case
    {
        const char* first;
        const char* second;
        bool isInput;
        const char* text;
    };
    // Each case gives two channel names, the side, and the pair text expected. A shared start
    // becomes the head and is kept once. Names with no useful shared start get "Inputs" or
    // "Outputs" in front.
    const Case cases[] = {
        { "Mic 1", "Mic 2", true, "Mic 1 + 2" },
        { "Input 3", "Input 4", true, "Inputs 3 + 4" },
        { "Output 1", "Output 2", false, "Outputs 1 + 2" },
        { "Left", "Right", false, "Outputs Left + Right" },
        { "Ch1", "Ch2", true, "Inputs Ch1 + Ch2" },
        { "1", "2", true, "Inputs 1 + 2" },
        { "L", "R", false, "Outputs L + R" },
        { "mic 1", "MIC 2", true, "mic 1 + 2" },     // compared ignoring case, the first name's head kept
        { " 1", " 2", true, "1 + 2" },                // a head of one blank is no head
        { "Same", "Same", true, "Inputs Same + Same" }, // the head is shorter than the first name
        { "Line In L", "Line In R", true, "Line In L + R" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VelmorAudioDeviceSettingsPanel::getChannelPairText (c.first, c.second, c.isInput), c.text)
            << c.first << " / " << c.second;

    // Single channel texts: bare names such as "1" or "L" get "Input" or "Output" in front, while
    // "Mic" and "In 1" are kept as they are.
    for (const auto& [name, isInput, text] : { std::tuple<const char*, bool, const char*> { "1", true, "Input 1" },
                                               { "L", false, "Output L" },
                                               { "Mic", true, "Mic" },
                                               { "In 1", false, "In 1" } })
        EXPECT_EQ (VelmorAudioDeviceSettingsPanel::getChannelText (name, isInput), text);
}

TEST_F (DeviceMenus, ARenameKeepsTheItemsAndCarriesTheNewNameOnce)
{
    // The cached names start with the device's name. After the rename they are expected to follow
    // it, becoming "Desk 1" to "Desk 4".
    routing().inputChannelNames["Interface"] = juce::StringArray ("Interface 1", "Interface 2", "Interface 3", "Interface 4");
    build (0x3);
    const auto pair = itemIdAt (box, { "Interface", "Stereo", "Interface 3 + 4" });
    // The selection is made without a notification, so only the menu update can change it
    // afterwards.
    box.setSelectedId (pair, juce::dontSendNotification);

    ASSERT_TRUE (hal::test::renameDevice ("IF", "Desk"));
    hal::test::settle();
    update (0x3);

    EXPECT_FALSE (rootTexts (box).contains ("Interface"));
    EXPECT_EQ (childTexts (box, { "Desk", "Mono" }), juce::StringArray ("Desk 1", "Desk 2", "Desk 3", "Desk 4"));
    EXPECT_EQ (childTexts (box, { "Desk", "Stereo" }), juce::StringArray ("Desk 1 + 2", "Desk 3 + 4"));
    // The pair keeps its id through the rename, so the selection made above still points at it.
    EXPECT_EQ (itemIdAt (box, { "Desk", "Stereo", "Desk 3 + 4" }), pair);
    auto* view = dynamic_cast<CustomComboBoxItem*> (itemAt (box, { "Desk" })->customComponent.get());
    ASSERT_NE (view, nullptr);
    // The device item's view text must follow the rename as well, not only the item's menu text.
    EXPECT_EQ (view->text, "Desk");
}

TEST_F (DeviceMenus, GoneDevicesAreDisabledAndEnabledWhenBack)
{
    build (0x3);
    ASSERT_TRUE (hal::test::unplugDevice ("MIC"));
    hal::test::settle();
    update (0x3);
    ASSERT_NE (itemAt (box, { "Microphone" }), nullptr);
    // An update keeps the item of an unplugged device but disables it, so a strip that uses it
    // still shows its choice.
    EXPECT_FALSE (itemAt (box, { "Microphone" })->isEnabled);

    hal::test::plugDevice (device ("Microphone", "MIC", 2, 0));
    hal::test::settle();
    update (0x3);
    EXPECT_TRUE (itemAt (box, { "Microphone" })->isEnabled);
    // Plugging the device back in enables the existing item, and no second item is added.
    EXPECT_EQ (countOf (rootTexts (box), "Microphone"), 1);
}

TEST_F (DeviceMenus, ChannelCountsThatDropAndRiseKeepEveryItem)
{
    build (0x3);
    // Collects the ids under both groups of "Interface". It is run before and after the count
    // changes to check that no item was dropped.
    const auto ids = [this]
    {
        juce::Array<int> all;
        for (const auto* group : { "Mono", "Stereo" })
            if (auto* item = itemAt (box, { "Interface", group }))
                for (Items it (*item->subMenu); it.next();)
                    all.add (it.getItem().itemID);
        return all;
    };
    const auto before = ids();

    ASSERT_TRUE (hal::test::setChannelCounts ("IF", 2, 4));
    hal::test::settle();
    update (0x3);
    // Channels beyond the new count stay in the menu, disabled. A pair that includes one of them
    // is disabled too.
    EXPECT_EQ (childTexts (box, { "Interface", "Mono" }),
               juce::StringArray ("Input 1", "Input 2", "Input 3 (off)", "Input 4 (off)"));
    EXPECT_EQ (childTexts (box, { "Interface", "Stereo" }), juce::StringArray ("Inputs 1 + 2", "Inputs 3 + 4 (off)"));

    ASSERT_TRUE (hal::test::setChannelCounts ("IF", 6, 4));
    hal::test::settle();
    update (0x3);
    EXPECT_EQ (childTexts (box, { "Interface", "Mono" }),
               juce::StringArray ("Input 1", "Input 2", "Input 3", "Input 4", "Input 5", "Input 6"));
    EXPECT_EQ (childTexts (box, { "Interface", "Stereo" }), juce::StringArray ("Inputs 1 + 2", "Inputs 3 + 4", "Inputs 5 + 6"));
    const auto after = ids();
    // Every id from before the changes is still present after the drop and the rise, so a
    // selection made earlier stays valid.
    for (const auto id : before)
        EXPECT_TRUE (after.contains (id));
    EXPECT_TRUE (everyItemHasAView (*box.getRootMenu()));

    // One channel to two: a second "Mono" item and a new "Stereo" group with one pair.
    ASSERT_TRUE (hal::test::setChannelCounts ("MONO", 2, 0));
    hal::test::settle();
    update (0x3);
    // Going from one channel to two adds a whole new "Stereo" group, with a header view, under a
    // device that had only "Mono".
    EXPECT_EQ (childTexts (box, { "Mono Mic" }), juce::StringArray ("Mono", "Stereo"));
    EXPECT_EQ (childTexts (box, { "Mono Mic", "Mono" }), juce::StringArray ("Input 1", "Input 2"));
    EXPECT_EQ (childTexts (box, { "Mono Mic", "Stereo" }), juce::StringArray ("Inputs 1 + 2"));
    auto* view = dynamic_cast<CustomComboBoxItem*> (itemAt (box, { "Mono Mic", "Stereo" })->customComponent.get());
    ASSERT_NE (view, nullptr);
    EXPECT_TRUE (view->isChannelFormatHeader);
    EXPECT_EQ (view->multiChannel, 2);
    EXPECT_TRUE (everyItemHasAView (*box.getRootMenu()));

    // A pairs-only menu never gains groups (nor, having no group to follow, new pairs).
    build (0x0);
    ASSERT_TRUE (hal::test::setChannelCounts ("TRI", 3, 4));
    hal::test::settle();
    update (0x0);
    // A box built pairs-only is not extended by the update: Tri gains a fourth output, but
    // "Outputs 3 + 4" does not appear.
    EXPECT_EQ (childTexts (box, { "Tri" }), juce::StringArray ("Outputs 1 + 2"));
}

TEST_F (DeviceMenus, OfflineDevicesFromASessionGetPlaceholdersOfASaneCount)
{
    build (0x3);
    struct Case
    {
        const char* uid;
        const char* name;
        int channels;
        bool listed;
    };
    const Case cases[] = {
        { "GHOST", "Ghost", 2, true },
        { "HUGE", "Huge", 1 << 30, false }, // no device has that many: a crafted file must not size anything
        { "NEG", "Negative", -4, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelmorAudioDeviceSettingsPanel::updatedDeviceData data;
        data.name = c.name;
        data.numChannels = c.channels;
        routing().addDevice (true, c.uid, data);
        // The flags variable is passed by reference each time, so any change the call makes does
        // not carry into the next case.
        int flags = 0x403;
        routing().updateAddNamesToDeviceBox (&box, flags);
        EXPECT_EQ (rootTexts (box).contains (c.name), c.listed);
    }
    // Every pending entry was seen again by each later update: still one item per device.
    EXPECT_EQ (countOf (rootTexts (box), "Ghost"), 1);
    // The two-channel offline device gets placeholder channel texts in both groups, in the same
    // Mono and Stereo shape a present device has.
    EXPECT_EQ (childTexts (box, { "Ghost", "Mono" }), juce::StringArray ("Device is offline: 1", "Device is offline: 2"));
    EXPECT_EQ (childTexts (box, { "Ghost", "Stereo" }), juce::StringArray ("Device is offline: 1 + 2"));
    EXPECT_TRUE (everyItemHasAView (*box.getRootMenu()));

    // Without 0x400 an absent device is not added.
    VelmorAudioDeviceSettingsPanel::updatedDeviceData data;
    data.name = "Phantom";
    data.numChannels = 2;
    routing().addDevice (true, "PHANTOM", data);
    int flags = 0x3;
    routing().updateAddNamesToDeviceBox (&box, flags);
    EXPECT_FALSE (rootTexts (box).contains ("Phantom"));
}

TEST_F (DeviceMenus, RefreshRewritesTheChannelTextsOfPendingDevices)
{
    build (0x3);
    const auto pair = itemIdAt (box, { "Interface", "Stereo", "Inputs 3 + 4" });
    // The cache is filled and a pending change is queued for the same UID, but only a refresh with
    // 0x800 may rewrite the texts from them.
    routing().inputChannelNames["Interface"] = juce::StringArray ("A 1", "A 2", "B 1", "B 2");
    VelmorAudioDeviceSettingsPanel::updatedDeviceData change;
    change.name = "Interface";
    change.numChannels = 4;
    routing().updatedInputDevices["IF"] = change;

    int flags = 0x3;
    routing().updateAddNamesToDeviceBox (&box, flags);
    // Without 0x800 the existing items keep their generic texts, even though the cache now holds
    // other names.
    EXPECT_EQ (childTexts (box, { "Interface", "Mono" })[0], "Input 1");

    flags = 0x3 | 0x800;
    routing().updateAddNamesToDeviceBox (&box, flags);
    EXPECT_EQ (childTexts (box, { "Interface", "Mono" }), juce::StringArray ("A 1", "A 2", "B 1", "B 2"));
    EXPECT_EQ (childTexts (box, { "Interface", "Stereo" }), juce::StringArray ("A 1 + 2", "B 1 + 2"));
    // The rewritten pair "B 1 + 2" is the same item as the earlier "Inputs 3 + 4", with the same
    // id.
    EXPECT_EQ (itemIdAt (box, { "Interface", "Stereo", "B 1 + 2" }), pair);
}

TEST_F (DeviceMenus, TheEndpointsCurrentChoiceIsSelected)
{
    const auto none = getNoDeviceString();
    struct Case
    {
        const char* name;
        eDevicesClients endpoint;
        const char* device;
        ChannelsAssignment channels;
        juce::StringArray expected; // path of the selected item; empty: id -1
    };
    const Case cases[] = {
        { "pair", eDevicesClientsInputTrack0, "Interface", { 2, 3 }, { "Interface", "Stereo", "Inputs 3 + 4" } },
        { "single", eDevicesClientsInputTrack1, "Interface", { 3 }, { "Interface", "Mono", "Input 4" } },
        { "none", eDevicesClientsInputTrack2, nullptr, {}, {} },
    };

    build (0x3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.device != nullptr)
        {
            // Gives the endpoint a real assignment on "Interface". The "none" case assigns
            // nothing, so its endpoint keeps no device.
            ASSERT_TRUE (routing().assignUnitedAggregatedDevice (c.device, none, c.endpoint, c.channels, c.channels, false, true));
        }

        juce::Label label;
        // The channels start as {7, 7, 7} and the box starts on an unrelated item, so the
        // expectations prove that the call overwrites both, including to empty and -1.
        ChannelsAssignment channels { 7, 7, 7 };
        box.setSelectedId (itemIdAt (box, { "Tri", "Mono", "Input 1" }), juce::dontSendNotification);
        routing().updateComboxBoxWithAssignedDevice (&box, &label, channels, c.endpoint, true);

        EXPECT_EQ (channels, c.channels);
        // A device-less endpoint must move the selection to -1, the none item's id.
        EXPECT_EQ (box.getSelectedId(), c.expected.isEmpty() ? -1 : itemIdAt (box, c.expected));
        EXPECT_EQ (label.getText(), c.device != nullptr ? juce::String (c.device) : juce::String());
    }

    // Without a box only the channels are filled.
    ChannelsAssignment channels;
    // The box and label may be null. The channels are still filled from the endpoint that the
    // first case assigned {2, 3}.
    routing().updateComboxBoxWithAssignedDevice (nullptr, nullptr, channels, eDevicesClientsInputTrack0, true);
    EXPECT_EQ (channels, (ChannelsAssignment { 2, 3 }));
}

TEST_F (DeviceMenus, ScreenshotOfABuiltDropDown)
{
    // The items take their font from the drop-down, whose size sets it.
    box.setSize (200, 26);
    build (0x3);
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    // createDirectory also returns true when the folder already exists, so reruns pass.
    ASSERT_TRUE (folder.createDirectory());

    // Each menu opens inside a window of its own, so one picture of the window shows it.
    const auto save = [this, &folder] (juce::PopupMenu* menu, const char* fileName)
    {
        ASSERT_NE (menu, nullptr);
        juce::Component window;
        juce::Component anchor;
        window.setBounds (50, 50, 420, 400);
        anchor.setBounds (10, 10, 200, 26);
        window.addAndMakeVisible (anchor);
        window.setOpaque (true);
        window.addToDesktop (0);
        window.setVisible (true);

        menu->showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&anchor).withParentComponent (&window));
        // The window starts with one child, the anchor. A second child means the menu has been
        // attached inside the window.
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return window.getNumChildComponents() > 1; }));
        // Gives the menu time to lay out and paint before the snapshot is taken.
        pravel::test::runMessageLoopFor (50);
        for (auto* child : window.getChildren())
            if (child != &anchor)
            {
                // A menu window 40 pixels high or less would mean the items laid out with no real
                // height.
                EXPECT_GT (child->getHeight(), 40);
            }

        juce::PNGImageFormat png;
        juce::FileOutputStream stream (folder.getChildFile (fileName));
        // Rewinds and truncates the file, so a shorter PNG does not leave bytes from an earlier
        // run behind it.
        stream.setPosition (0);
        stream.truncate();
        ASSERT_TRUE (png.writeImageToStream (window.createComponentSnapshot (window.getLocalBounds()), stream));
        // The menu is dismissed and the message loop pumped before the window is taken off the
        // desktop and destroyed at the end of the lambda.
        juce::PopupMenu::dismissAllActiveMenus();
        pravel::test::runMessageLoopFor (50);
        window.removeFromDesktop();
    };
    save (box.getRootMenu(), "device_drop_down.png");
    save (itemAt (box, { "Interface", "Stereo" })->subMenu.get(), "device_drop_down_pairs.png");
}

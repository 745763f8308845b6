/*
 * Tests the settings panel's table of multichannel formats, its parsing of layout and format
 * names, and the menu ids it hands out for device drop-downs. The fixture starts a world with an
 * eight-in, eight-out interface and a stereo-output speaker device and registers both, so the
 * panel has records keyed by UID. buildItems imitates a menu build by allocating ids for single
 * channels, even-numbered pairs and format entries. Later tests decode those ids back into
 * channels, layouts and format names through a hand-built ComboBox. The ids come from one counter
 * shared by all records, so each test's expected numbers depend on the order of its builds.
 */
#include "RoutingTestSupport.h"

#include <set>

using namespace routingtest;

namespace
{
class ChannelFormats : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        hal::WorldDescription w;
        w.devices.push_back (device ("Interface", "IF", 8, 8));
        w.devices.push_back (device ("Speakers", "SPK", 0, 2));
        start (w);
        registerDevices();
    }

    // What the item builder of a device menu does for one device: single channels, pairs, formats.
    struct BuiltMenu
    {
        std::vector<int> mono, stereo, formats;
    };

    // Mono and stereo ids pass true as the last argument, which the rebuild test shows returns the
    // id already stored for that channel; format ids pass false and get fresh ones each time. With
    // 4 channels and 2 formats on a fresh panel the result is mono 1–4, stereo 5 and 6 for the
    // pairs starting at 0 and 2, and formats 7 and 8.
    BuiltMenu buildItems (const char* uid, bool isInput, int channels, int formats)
    {
        auto& record = routing().devices (isInput)[uid];
        BuiltMenu ids;
        for (int c = 0; c < channels; ++c)
            ids.mono.push_back (routing().allocateMenuItemId (record.monoMenuIds, c, true));
        for (int c = 0; c < channels; c += 2)
            ids.stereo.push_back (routing().allocateMenuItemId (record.stereoMenuIds, c, true));
        for (int j = 0; j < formats; ++j)
            ids.formats.push_back (routing().allocateMenuItemId (record.multiChannelMenuIds, j, false));
        return ids;
    }

    // The channels a format's name lists, without its note in brackets.
    static juce::StringArray channelsOf (const juce::String& channelNames)
    {
        juce::StringArray tokens;
        // Splitting 'L R C LFE Ls Rs (SMPTE/ITU)' at spaces leaves an empty token before the
        // bracket, which removeEmptyStrings drops, so six names remain.
        tokens.addTokens (channelNames.upToFirstOccurrenceOf ("(", false, false), " ", "");
        tokens.removeEmptyStrings();
        return tokens;
    }
};
} // namespace

TEST_F (ChannelFormats, TheTableHoldsThirteenLayoutsOfTwentySixConsistentFormats)
{
    // The table is keyed by layout, the number of channels, and each key holds a group of formats.
    const auto& table = routing().channelFormats;
    EXPECT_EQ (table.size(), 13u);
    for (const int missing : { 11, 13, 15 })
        EXPECT_EQ (table.count (missing), 0u);

    // The speaker slots by name; the reference order puts the front and first surround pair and LFE first.
    const std::map<juce::String, int> slots { { "M", 0 },   { "L", 0 },    { "R", 1 },    { "C", 2 },    { "Ls", 3 },
                                              { "Lss", 3 }, { "Rs", 4 },   { "Rss", 4 },  { "LFE", 5 },  { "Lw", 6 },
                                              { "Rw", 7 },  { "Lrs", 8 },  { "Rrs", 9 },  { "Ltf", 10 }, { "Rtf", 11 },
                                              { "Lts", 12 }, { "Rts", 13 }, { "Ltr", 14 }, { "Rtr", 15 } };

    std::set<int> formats;
    size_t count = 0;
    for (const auto& [layout, group] : table)
        for (const auto& entry : group.formats)
        {
            SCOPED_TRACE (entry.channelNames);
            ++count;
            // insert().second is false on a repeat, so each format number must occur only once
            // across the whole table.
            EXPECT_TRUE (formats.insert (entry.format).second);
            const auto channels = channelsOf (entry.channelNames);
            // A format's channel list must be as long as the layout it is filed under.
            ASSERT_EQ (channels.size(), layout);

            // Builds the expected device order: first the channels whose slot is 0 to 5, by slot,
            // then the rest in listed order. For 'L R C LFE Ls Rs', slots 0,1,2,5,3,4 give the
            // reference L R C Ls Rs LFE, so both deviceOrder and slotOrder read 0,1,2,5,3,4.
            juce::StringArray reference;
            for (const int slot : { 0, 1, 2, 3, 4, 5 })
                for (const auto& name : channels)
                    if (slots.at (name) == slot)
                        reference.add (name);
            for (const auto& name : channels)
                if (! reference.contains (name))
                    reference.add (name);

            // Both order arrays have sixteen places; every place past the layout must hold -2.
            for (int k = 0; k < 16; ++k)
            {
                if (k >= layout)
                {
                    EXPECT_EQ (entry.deviceOrder[(size_t) k], -2);
                    EXPECT_EQ (entry.slotOrder[(size_t) k], -2);
                    continue;
                }
                EXPECT_EQ (entry.slotOrder[(size_t) k], slots.at (channels[k])) << k;
                EXPECT_EQ (entry.deviceOrder[(size_t) k], reference.indexOf (channels[k])) << k;
            }
        }
    // Twenty-six formats in all, numbered -1 and 1 to 25 with no gaps or repeats.
    EXPECT_EQ (count, 26u);
    EXPECT_EQ (formats, (std::set<int> { -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                         22, 23, 24, 25 }));
    EXPECT_EQ (table.at (8).formats.front().format, 25);
    EXPECT_EQ (table.at (10).formats.front().format, 24);
    EXPECT_EQ (table.at (14).formats.back().shortName, "9.1.4");
}

TEST_F (ChannelFormats, NamesTurnIntoLayoutsAndFormats)
{
    struct LayoutCase
    {
        const char* group;
        MultiChannel expected;
    };
    // Group names map to layouts: '7.1' alone is not recognised, '7.1/5.1.2' gives 8, and the
    // empty name gives -1.
    for (const auto& c : { LayoutCase { "5.1", 6 }, { "Quad", 4 }, { "Mono", 1 }, { "7.1", -1 }, { "7.1/5.1.2", 8 }, { "", -1 } })
        EXPECT_EQ (routing().getMultiChannelFromString (c.group), c.expected) << c.group;

    struct FormatCase
    {
        const char* name;
        MultiChannel layout;
        MultiChannelFormats expected;
    };
    // The name 'anything' gives 1 on layout 2 and -1 on layout 1, while an empty name gives -2.
    // Any other name is found only under the layout it is filed under, so the 5.1 name fails on 8
    // and on 11.
    const FormatCase formats[] = {
        { "anything", 2, 1 },
        { "anything", 1, -1 },
        { "", 2, -2 },
        { "L R C LFE Ls Rs (SMPTE/ITU)", 6, 10 },
        { "L R C LFE Ls Rs (SMPTE/ITU)", 8, -2 },
        { "L R LFE (Stereo with Sub)", 3, 2 },
        // Layouts outside the table (a saved session can name any): not found.
        { "L R C LFE Ls Rs (SMPTE/ITU)", 11, -2 },
        { "M", -1, -2 },
        { "L R", 0, -2 },
    };
    for (const auto& c : formats)
    {
        juce::String name (c.name);
        EXPECT_EQ (routing().getMultiChannelFormatFromString (name, c.layout), c.expected) << c.name << " " << c.layout;
    }
}

TEST_F (ChannelFormats, ChannelsAndPairsKeepTheirIdsAcrossRebuildsAndFormatsTakeNewOnes)
{
    const auto first = buildItems ("IF", true, 4, 2);
    EXPECT_EQ (first.mono, (std::vector<int> { 1, 2, 3, 4 }));
    EXPECT_EQ (first.stereo, (std::vector<int> { 5, 6 }));
    EXPECT_EQ (first.formats, (std::vector<int> { 7, 8 }));

    const auto again = buildItems ("IF", true, 4, 2);
    EXPECT_EQ (again.mono, first.mono);
    EXPECT_EQ (again.stereo, first.stereo);
    // The formats got new ids 9 and 10 while the old 7 and 8 stay mapped to their indices, so this
    // map grows with every rebuild.
    EXPECT_EQ (again.formats, (std::vector<int> { 9, 10 }));
    EXPECT_EQ (routing().inputDevices["IF"].multiChannelMenuIds,
               (std::map<int, int> { { 7, 0 }, { 8, 1 }, { 9, 0 }, { 10, 1 } }));

    // Ids are unique across devices and sides.
    const auto other = buildItems ("IF", false, 2, 0);
    // The output side of the same UID draws from the same counter and continues at 11; no formats
    // are allocated, and the 13 ids used leave nextMenuId at 14.
    EXPECT_EQ (other.mono, (std::vector<int> { 11, 12 }));
    EXPECT_EQ (other.stereo, (std::vector<int> { 13 }));
    EXPECT_EQ (routing().nextMenuId, 14);
}

TEST_F (ChannelFormats, IdsDecodeToChannelsAndLayoutsAndBack)
{
    const auto ids = buildItems ("IF", true, 4, 3);
    auto& panel = routing();

    // Channel 2 at width 1 is the third mono item, and at width 2 it is the pair that starts at
    // channel 2, the second stereo item; channel 7 was never built and gives 0.
    EXPECT_EQ (panel.getSelectedMenuIdFromChannel (2, 1, "Interface", true), ids.mono[2]);
    EXPECT_EQ (panel.getSelectedMenuIdFromChannel (2, 2, "Interface", true), ids.stereo[1]);
    EXPECT_EQ (panel.getSelectedMenuIdFromChannel (7, 1, "Interface", true), 0);

    // The reverse lookup returns the channel, the pair's first channel or the format's index,
    // while id 0 or layout -1 gives -2.
    EXPECT_EQ (panel.getSelectedChannelFromMenuId (ids.mono[3], 1, "Interface", true), 3);
    EXPECT_EQ (panel.getSelectedChannelFromMenuId (ids.stereo[1], 2, "Interface", true), 2);
    EXPECT_EQ (panel.getSelectedChannelFromMenuId (ids.formats[2], 6, "Interface", true), 2);
    EXPECT_EQ (panel.getSelectedChannelFromMenuId (0, 1, "Interface", true), -2);
    EXPECT_EQ (panel.getSelectedChannelFromMenuId (ids.mono[0], -1, "Interface", true), -2);
    // An id the table lacks reads as channel 0 and is kept.
    EXPECT_EQ (panel.getSelectedChannelFromMenuId (500, 1, "Interface", true), 0);
    EXPECT_EQ (panel.inputDevices["IF"].monoMenuIds.at (500), 0);

    // A name no record carries works on the record under the empty UID, which it creates.
    EXPECT_EQ (panel.getSelectedChannelFromMenuId (501, 2, "Nowhere", true), 0);
    EXPECT_EQ (panel.inputDevices.at ("").stereoMenuIds.at (501), 0);

    // The drop-down: one device with a "Mono", a "Stereo" and a "5.1" group.
    juce::ComboBox box;
    juce::PopupMenu mono, stereo, surround, device;
    for (int c = 0; c < 4; ++c)
        mono.addItem (ids.mono[(size_t) c], "Input " + juce::String (c + 1));
    stereo.addItem (ids.stereo[0], "Input 1 + 2");
    stereo.addItem (ids.stereo[1], "Input 3 + 4");
    const auto& fiveOne = panel.channelFormats.at (6).formats;
    for (size_t j = 0; j < fiveOne.size(); ++j)
        surround.addItem (ids.formats[j], fiveOne[j].channelNames);
    device.addSubMenu ("Mono", mono);
    device.addSubMenu ("Stereo", stereo);
    device.addSubMenu ("5.1", surround);
    // The root holds the no-device item under id -1 and one submenu per device, whose group titles
    // match the names the layout decoding reports.
    box.getRootMenu()->addItem (-1, getNoDeviceString());
    box.getRootMenu()->addSubMenu ("Interface", device);

    struct LayoutCase
    {
        int id;
        juce::ComboBox* box;
        MultiChannel layout;
        const char* formatName;
    };
    // Mono and stereo ids decode to 1 or 2 and their group name even without a box. A format id
    // needs the box to find its entry's channel names; without the box it yields -1, as id 0 and
    // an unknown id do, and formatName is left as it was.
    const LayoutCase layouts[] = {
        { 0, &box, -1, "kept" },
        { ids.mono[1], &box, 1, "Mono" },
        { ids.stereo[0], nullptr, 2, "Stereo" },
        { ids.formats[1], &box, 6, "L R C LFE Ls Rs (SMPTE/ITU)" },
        { ids.formats[1], nullptr, -1, "kept" },
        { 999, &box, -1, "kept" },
    };
    for (const auto& c : layouts)
    {
        juce::String formatName ("kept");
        EXPECT_EQ (panel.getMultiChannelFromSelectedMenuId (c.id, "Interface", true, c.box, formatName), c.layout) << c.id;
        EXPECT_EQ (formatName, c.formatName) << c.id;
    }

    struct SelectCase
    {
        MultiChannelFormats format;
        MultiChannel layout;
        ChannelsAssignment channels;
        juce::ComboBox* box;
        int expected;
    };
    // A format and layout give an id only if that id was built for the device; format 11 is the
    // third 5.1 entry, so it gives formats[2]. Format 25 belongs to layout 8 and the pair 6–7 was
    // never built; these give -1, as do a -2 format, a -1 layout, a missing box and a layout
    // outside the table.
    const SelectCase selections[] = {
        { -1, 1, { 2 }, &box, ids.mono[2] },
        { 1, 2, { 2, 3 }, &box, ids.stereo[1] },
        { 7, 2, { 2, 3 }, &box, ids.stereo[1] }, // the format is not consulted for pairs
        { 11, 6, {}, &box, ids.formats[2] },
        { 25, 6, {}, &box, -1 },
        { 1, 2, { 6, 7 }, &box, -1 },
        { -2, 2, { 0, 1 }, &box, -1 },
        { 1, -1, { 0, 1 }, &box, -1 },
        { 1, 2, { 0, 1 }, nullptr, -1 },
        { 9, 11, {}, &box, -1 }, // a layout outside the table
    };
    for (const auto& c : selections)
        EXPECT_EQ (panel.getMenuIdFromMultiChannelFormat (c.format, c.layout, "Interface", true, c.box, c.channels),
                   c.expected)
            << c.format << " " << c.layout;
}

// The application strip over the simulated audio server and its applications: its drop-down from the
// running-applications list, a choice and the level reaching the capture device's clients, the name
// echo, the direct out following the choice, removal, and the strip's session element.
#include "RoutingTestSupport.h"

#include "engine/PluginGraph.h"
#include "base/Commands.h"
#include "remote/OscComponent.h"
#include "system/Workspace.h"

using namespace routingtest;

namespace
{
// Builds the simulated server's view of one running application. Each client id gets its own 440
// Hz sine at 0.2 amplitude, so every client carries signal. The bundle id is formed the same way
// as in launchPlayers, so both descriptions name one application.
hal::ApplicationDescription playing (const char* name, pid_t pid, std::initializer_list<UInt32> clientIDs)
{
    hal::ApplicationDescription application;
    application.name = name;
    application.bundleID = std::string ("org.example.") + name;
    application.processID = pid;
    for (auto id : clientIDs)
    {
        hal::AudioClientDescription client;
        client.clientID = id;
        client.signal = hal::TestSignal::sine (440.0, 0.2f);
        application.audioClients.push_back (client);
    }
    return application;
}

// A square ARGB image cleared to transparent and then filled with one colour, so any pixel can be
// compared against the colour.
juce::Image picture (juce::Colour colour, int size = 24)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics (image).fillAll (colour);
    return image;
}

// Encodes the image as PNG, then uses JUCE's MemoryBlock form: a decimal byte count, a dot, then
// the encoded characters. This is the text readIcon takes, and the broken cases below alter each
// part of it.
juce::String base64Png (const juce::Image& image)
{
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    return png.getMemoryBlock().toBase64Encoding();
}

class ApplicationTrackRouting : public RoutingTest
{
protected:
    // Empties the workspace's running applications so launches from an earlier test cannot appear
    // in this test's drop-downs.
    void SetUp() override
    {
        RoutingTest::SetUp();
        pravel::platform::Workspace::shared().setRunningApplications ({});
    }

    // The audio device is closed before the base teardown runs. The graph built over the
    // document's strips is released only after the document is torn down. The workspace is emptied
    // again so nothing launched here outlives the test.
    void TearDown() override
    {
        if (document != nullptr && document->deviceManager != nullptr)
            document->deviceManager->closeAudioDevice();
        RoutingTest::TearDown();
        graph.reset();
        pravel::platform::Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
    }

    // The order matters. The graph needs the format manager, the strip pools need the document and
    // the graph, and the applications list is filled once the strips exist. The OSC value provider
    // is replaced last, so echoes records only command ids sent after setup. It returns false for
    // each one.
    void startWithStrips (hal::WorldDescription world)
    {
        start (world);
        graph = std::make_unique<PluginGraph> (formats);
        buildStripPools (*document, *graph);
        document->fillApplicationsList();
        pravel::test::runMessageLoopFor (10);
        document->oscComponent->valueProvider = [this] (const juce::ApplicationCommandTarget::InvocationInfo& info, int&, float&, juce::String&)
        {
            echoes.push_back (info.commandID);
            return false;
        };
    }

    ApplicationTrack& strip (int i) { return *document->applicationTracks[i]; }

    // Selects by visible text, with a synchronous notification, so the strip has reacted to the
    // choice before this returns. It returns false when no item has that text, and callers assert
    // on that.
    bool choose (int i, const juce::String& name)
    {
        auto& box = strip (i).mainDropDown;
        for (int k = 0; k < box.getNumItems(); ++k)
            if (box.getItemText (k) == name)
            {
                box.setSelectedId (box.getItemId (k), juce::sendNotificationSync);
                return true;
            }
        return false;
    }

    // Takes a fresh snapshot of the simulated clients on every call. The returned pointer points
    // into a static vector that the next call overwrites, so use it only before calling again. It
    // returns nullptr for an unknown id.
    static const hal::test::AudioClientState* client (UInt32 id)
    {
        static std::vector<hal::test::AudioClientState> clients;
        clients = hal::test::audioClients();
        for (auto& c : clients)
            if (c.clientID == id)
                return &c;
        return nullptr;
    }

    // The world's players as running applications, so they are listed.
    void launchPlayers()
    {
        // The process ids match worldWithTwoPlayers, so each listed application is the one the
        // simulated server plays.
        for (auto [name, pid] : { std::pair { "Player", 4321 }, std::pair { "Other", 4322 } })
        {
            pravel::platform::RunningApplication application;
            application.localizedName = name;
            application.processIdentifier = pid;
            application.bundleIdentifier = std::string ("org.example.") + name;
            application.icon = picture (juce::Colours::orange);
            pravel::platform::Workspace::shared().launchApplication (application);
        }
        document->fillApplicationsList();
        pravel::test::runMessageLoopFor (10);
    }

    // Item texts in drop-down order, compared joined with "|".
    juce::StringArray items (int i)
    {
        juce::StringArray texts;
        for (int k = 0; k < strip (i).mainDropDown.getNumItems(); ++k)
            texts.add (strip (i).mainDropDown.getItemText (k));
        return texts;
    }

    juce::AudioPluginFormatManager formats;
    // Created in startWithStrips and reset in TearDown.
    std::unique_ptr<PluginGraph> graph;
    std::vector<int> echoes;
};

// Player has one audio client (77) and Other has two (78, 79), so the tests can check that a
// choice moves all of an application's clients and only those.
hal::WorldDescription worldWithTwoPlayers()
{
    auto world = routingWorld (true);
    world.applications.push_back (playing ("Player", 4321, { 77 }));
    world.applications.push_back (playing ("Other", 4322, { 78, 79 }));
    return world;
}
} // namespace

// Names are added out of order. The list comes back sorted regardless of case, with "<< none >>"
// placed last.
TEST_F (ApplicationTrackRouting, TheDropDownListsByTheOrderAndStoresItsItemIdsWithGaps)
{
    startWithStrips (routingWorld (true));
    auto& bridge = document->runningApplicationsBridge;
    bridge.applications.clear();
    // One empty client stands in for every entry, since only names and display modes matter here.
    const VelmorClient none;
    for (auto* name : { "Zoom.us", "discord", "<< none >>", "Desktop Audio", "apple" })
        bridge.addApplication (name, {}, none, applicationDisplayAlways);
    strip (1).updateClientDropDownList();
    EXPECT_EQ (items (1).joinIntoString ("|"), "apple|Desktop Audio|discord|Zoom.us|<< none >>");

    // An entry that is not listed takes an id without an item; a non-ASCII name comes first.
    bridge.applications.clear();
    // Ids follow the sorted position, listed or not. The non-ASCII name sorts first and gets id 1,
    // "a" gets 2, hidden "b" uses up 3 without an item and keeps menuItemId -1, and "c" gets 4.
    bridge.addApplication ("a", {}, none, applicationDisplayAlways);
    bridge.addApplication ("b", {}, none, applicationDisplayNever);
    bridge.addApplication ("c", {}, none, applicationDisplayAlways);
    const auto accented = juce::String::fromUTF8 ("\xc3\x89" "cran");
    bridge.addApplication (accented, {}, none, applicationDisplayAlways);
    strip (1).updateClientDropDownList();
    EXPECT_EQ (items (1).joinIntoString ("|"), accented + "|a|c");
    EXPECT_EQ (strip (1).mainDropDown.getItemId (1), 2);
    EXPECT_EQ (strip (1).mainDropDown.getItemId (2), 4);
    EXPECT_EQ (bridge.applications.at ("a").second.menuItemId, 2);
    EXPECT_EQ (bridge.applications.at ("b").second.menuItemId, -1);
    EXPECT_EQ (bridge.applications.at ("c").second.menuItemId, 4);
    EXPECT_EQ (bridge.applications.at (accented).second.menuItemId, 1);
}

TEST_F (ApplicationTrackRouting, AChoicePlaysIntoTheStripsPairAtTheStripsLevelAndNamesTheStrip)
{
    startWithStrips (worldWithTwoPlayers());
    launchPlayers();

    ASSERT_TRUE (choose (2, "Player"));
    hal::test::settle();
    ASSERT_NE (client (77), nullptr);
    // For strip n the application plays into channels 2n + 2 and 2n + 3, so strip 2 gets 6 and 7,
    // while the unchosen application's clients 78 and 79 stay on channel 18, the parking pair.
    EXPECT_EQ (client (77)->firstChannel, 6); // 2n + 2
    EXPECT_EQ (client (77)->secondChannel, 7);
    for (UInt32 id : { 78u, 79u })
        EXPECT_EQ (client (id)->firstChannel, 18) << id; // parked

    EXPECT_EQ (strip (2).trackNameLabel.getText(), "Player");
    EXPECT_EQ (strip (2).selectedApplicationName, "Player");
    // Choosing an application echoes exactly one command, the name command. The level changes
    // below are not checked against echoes.
    EXPECT_EQ (echoes, std::vector<int> { Commands::getCommandIdFromComponentId ("applicationC_Name") });

    struct Level
    {
        double db;
        float gain;
    };
    // The gain follows 10^(dB/20): -6 dB gives 0.501187 and 0 dB gives 1. The -64 dB case expects
    // silence, a gain of 0. The bridge entry stores the level in dB, not as a gain.
    for (const auto& level : { Level { -64.0, 0.0f }, Level { 0.0, 1.0f }, Level { -6.0, 0.501187f } })
    {
        strip (2).updateOutputVolume (level.db, false);
        hal::test::settle();
        EXPECT_NEAR (client (77)->volume, level.gain, 1.0e-4) << level.db;
        EXPECT_FLOAT_EQ (document->runningApplicationsBridge.applications.at ("Player").second.volume, (float) level.db);
    }

    // Removing the strip hands the application back to the parking pair.
    strip (2).removeTrack (true);
    pravel::test::runMessageLoopFor (10);
    hal::test::settle();
    // After removal the strip shows no choice and its global mute is on.
    EXPECT_EQ (strip (2).mainDropDown.getText(), "<< none >>");
    EXPECT_EQ (client (77)->firstChannel, 18);
    EXPECT_TRUE (strip (2).globalMute.getToggleState());
}

TEST_F (ApplicationTrackRouting, WithTheDirectOutOnAnotherChoiceRenamesItsDeviceAndNoneDeletesIt)
{
    startWithStrips (worldWithTwoPlayers());
    launchPlayers();
    auto& s = strip (1);
    ASSERT_TRUE (choose (1, "Player"));
    // The toggle is set without a notification and directOutChanged is then called directly, so
    // the device is created at this exact point.
    s.directOutButton.setToggleState (true, juce::dontSendNotification);
    s.directOutChanged(); // creates "PRAVEL Player"; the device-list change binds it
    hal::test::settle();
    s.assignDriverForDirectOutDirectly ("Player", false);
    ASSERT_EQ (s.directOutputLabel.getText(), "PRAVEL Player");

    ASSERT_TRUE (choose (1, "Other"));
    hal::test::settle();
    EXPECT_EQ (s.directOutputLabel.getText(), "PRAVEL Other");
    {
        DriverListing list (*document);
        EXPECT_TRUE (list.names.contains ("PRAVEL Other"));
        EXPECT_FALSE (list.names.contains ("PRAVEL Player"));
    }

    ASSERT_TRUE (choose (1, "<< none >>"));
    hal::test::settle();
    DriverListing list (*document);
    EXPECT_FALSE (list.names.contains ("PRAVEL Other"));
    juce::String bound, uid;
    // Once "<< none >>" is chosen, the device is deleted and the direct-out client is bound to "<<
    // none >>".
    routing().getClientDeviceName (s.directOutClient, bound, false, uid);
    EXPECT_EQ (bound, "<< none >>");
}

TEST_F (ApplicationTrackRouting, TheSessionElementKeepsNameIconAndLevelAndIgnoresBrokenIcons)
{
    startWithStrips (routingWorld (true));

    // A saved application that is not running comes back listed, with its icon and its level.
    const auto icon = picture (juce::Colours::green);
    juce::XmlElement saved ("APPLICATION");
    saved.setAttribute ("name", "Spotify");
    saved.setAttribute ("icon", base64Png (icon));
    saved.setAttribute ("volume", -12.0);
    // Spotify is not running, yet the element alone is enough to list it, select it, and restore
    // its level and icon.
    strip (3).setTrackChunk (&saved);

    EXPECT_EQ (strip (3).mainDropDown.getText(), "Spotify");
    EXPECT_EQ (strip (3).selectedApplicationName, "Spotify");
    const auto& entry = document->runningApplicationsBridge.applications.at ("Spotify").second;
    EXPECT_TRUE (entry.isListed);
    EXPECT_FLOAT_EQ (entry.volume, -12.0f);
    ASSERT_TRUE (strip (3).trackImage.getImage().isValid());
    EXPECT_EQ (strip (3).trackImage.getImage().getPixelAt (5, 5), icon.getPixelAt (5, 5));

    // Written back: "name" and "icon" before the base's attributes, and read again the same.
    juce::XmlElement written ("APPLICATION");
    strip (3).getTrackChunk (&written);
    // The attribute order is checked because "name" and "icon" must precede whatever the base
    // class writes.
    EXPECT_EQ (written.getAttributeName (0), "name");
    EXPECT_EQ (written.getAttributeName (1), "icon");
    EXPECT_EQ (written.getStringAttribute ("name"), "Spotify");
    const auto reread = ApplicationTrack::readIcon (written.getStringAttribute ("icon"));
    ASSERT_TRUE (reread.isValid());
    EXPECT_EQ (reread.getWidth(), 24);
    EXPECT_EQ (reread.getPixelAt (3, 3), icon.getPixelAt (3, 3));

    // A saved icon as large as allowed is kept at the size the strip draws it at.
    const auto large = ApplicationTrack::readIcon (base64Png (picture (juce::Colours::green, ApplicationTrack::maxIconSide)));
    EXPECT_EQ (large.getBounds().toString().toStdString(), "0 0 70 70");
    EXPECT_EQ (large.getPixelAt (35, 35), juce::Colours::green);

    // No icon: "name" only.
    juce::XmlElement plain ("APPLICATION");
    // Strip 4 has no application chosen, so no icon is written.
    strip (4).getTrackChunk (&plain);
    EXPECT_TRUE (plain.hasAttribute ("name"));
    EXPECT_FALSE (plain.hasAttribute ("icon"));

    // Broken icons are ignored, and the rest of the element still reads.
    juce::MemoryOutputStream hugePng;
    // A valid 4 by 4 PNG whose width and height fields are overwritten. In the PNG IHDR chunk
    // these are the big-endian words at byte offsets 16 and 20, so only the header claims the huge
    // size.
    juce::PNGImageFormat().writeImageToStream (picture (juce::Colours::red, 4), hugePng);
    juce::MemoryBlock huge (hugePng.getData(), hugePng.getDataSize());
    const juce::uint8 side[] = { 0x00, 0x01, 0x00, 0x00 }; // 65536 pixels a side, stated in the header only
    huge.copyFrom (side, 16, 4);
    huge.copyFrom (side, 20, 4);
    struct Broken
    {
        const char* what;
        juce::String text;
    };
    const Broken cases[] = {
        { "a count far beyond its characters", "2000000000.ABCD" },
        { "a count beyond an icon's size", juce::String (64 * 1024 * 1024) + "." + juce::String::repeatedString ("A", 16) },
        { "characters outside the alphabet", "4.AB*D" },
        { "not a picture", juce::MemoryBlock ("hello world", 11).toBase64Encoding() },
        { "a picture whose header states a huge size", huge.toBase64Encoding() },
        { "no count", ".ABCD" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (ApplicationTrack::readIcon (c.text).isValid());

        juce::XmlElement element ("APPLICATION");
        element.setAttribute ("name", "Spotify");
        element.setAttribute ("icon", c.text);
        element.setAttribute ("volume", -20.0);
        // Each broken icon comes with a valid name and level, to show that a bad icon does not
        // stop the rest of the element from being read.
        strip (5).setTrackChunk (&element);
        EXPECT_EQ (strip (5).mainDropDown.getText(), "Spotify");
        EXPECT_FLOAT_EQ (document->runningApplicationsBridge.applications.at ("Spotify").second.volume, -20.0f);
        // The entry keeps the icon it had.
        EXPECT_EQ (document->runningApplicationsBridge.applications.at ("Spotify").second.icon.getPixelAt (1, 1), icon.getPixelAt (1, 1));
        // Clears strip 5's choice so each case starts from the same state.
        ASSERT_TRUE (choose (5, "<< none >>"));
    }

    // Without a name nothing is added and the choice stays.
    strip (3).setTrackChunk (&saved);
    const auto before = document->runningApplicationsBridge.applications.size();
    juce::XmlElement nameless ("APPLICATION");
    strip (3).setTrackChunk (&nameless);
    EXPECT_EQ (document->runningApplicationsBridge.applications.size(), before);
    EXPECT_EQ (strip (3).mainDropDown.getText(), "Spotify");
}

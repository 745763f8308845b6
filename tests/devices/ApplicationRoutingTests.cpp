// The applications the application strips offer, their volumes and their routing on the capture device.
#include "RoutingTestSupport.h"

#include "GraphProbe.h"
#include "devices/CFDictionaryValues.h"
#include "engine/PluginGraph.h"
#include "system/Workspace.h"

#include <thread>

using namespace routingtest;
using pravel::platform::Workspace;

namespace
{
// A size × size ARGB square filled with one colour. The default of 16 is the icon width checked
// later for a workspace entry.
juce::Image iconOf (juce::Colour colour, int size = 16)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics (image).fillAll (colour);
    return image;
}

// Builds a workspace record whose bundle id is "org.example." plus the name. Without an icon, the
// image stays null, which decides whether the rows that need an icon are listed.
pravel::platform::RunningApplication runningApplication (const char* name, pid_t pid, bool withIcon = true,
                                                         pravel::platform::ApplicationActivationPolicy policy
                                                         = pravel::platform::ApplicationActivationPolicy::regular)
{
    pravel::platform::RunningApplication application;
    application.localizedName = name;
    application.processIdentifier = pid;
    application.bundleIdentifier = std::string ("org.example.") + name;
    if (withIcon)
        application.icon = iconOf (juce::Colours::orange);
    application.activationPolicy = policy;
    return application;
}

// Each client plays a 440 Hz sine at its level. These levels (0.3 and 0.2) are the peaks the
// end-to-end test measures.
hal::ApplicationDescription captureApplication (const char* name, const char* bundle, pid_t pid,
                                                std::initializer_list<std::pair<UInt32, float>> clients)
{
    hal::ApplicationDescription application;
    application.name = name;
    application.bundleID = bundle;
    application.processID = pid;
    for (const auto& [id, level] : clients)
    {
        hal::AudioClientDescription client;
        client.clientID = id;
        client.signal = hal::TestSignal::sine (440.0, level);
        application.audioClients.push_back (client);
    }
    return application;
}

// Keeps the stored order, so the comparisons check order as well as membership.
std::vector<int> clientIDs (const std::vector<VelmorClient>& clients)
{
    std::vector<int> ids;
    for (const auto& client : clients)
        ids.push_back (client.clientID);
    return ids;
}

// The capture messages of one kind, oldest first.
std::vector<hal::test::CaptureMessage> messagesOf (AudioObjectPropertySelector selector)
{
    std::vector<hal::test::CaptureMessage> found;
    for (auto& message : hal::test::captureMessages())
        if (message.selector == selector)
            found.push_back (message);
    return found;
}

// {cid, rt1, rt2} per element.
std::vector<std::array<int, 3>> routesOf (const hal::test::CaptureMessage& message)
{
    std::vector<std::array<int, 3>> routes;
    for (auto& element : message.elements)
        routes.push_back ({ (int) element.at ("cid"), (int) element.at ("rt1"), (int) element.at ("rt2") });
    return routes;
}

// Stands in for the bridge's owner. Several triggers before the message loop runs are delivered as
// one handleAsyncUpdate, which the coalescing checks rely on.
struct CountingUpdater : juce::AsyncUpdater
{
    void handleAsyncUpdate() override { ++updates; }
    int updates = 0;
};

class ApplicationsTest : public RoutingTest
{
protected:
    // An empty running list, with its notices delivered now, keeps applications launched in an
    // earlier test out of this one.
    void SetUp() override
    {
        RoutingTest::SetUp();
        Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
    }

    // Document audio is closed before the base teardown and the graph is dropped after it. The
    // workspace is emptied again for the next test.
    void TearDown() override
    {
        closeDocumentAudio();
        RoutingTest::TearDown();
        graph.reset();
        Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
    }

    // A document with its eight application strips and a filled list.
    void startWithStrips (const hal::WorldDescription& world)
    {
        // The workspace's notices of applications launched before go out before the document listens.
        pravel::test::runMessageLoopFor (0);
        start (world);
        graph = std::make_unique<PluginGraph> (formats);
        buildStripPools (*document, *graph);
        document->fillApplicationsList();
        pravel::test::runMessageLoopFor (0);
    }

    // at() throws for an unknown name rather than adding an entry.
    VelmorRunningApplicationsBridge::Entry& entry (const juce::String& name)
    {
        return document->runningApplicationsBridge.applications.at (name);
    }

    // An absent name counts as not listed; otherwise the entry's display data decides.
    bool isListed (const juce::String& name)
    {
        const auto& list = document->runningApplicationsBridge.applications;
        const auto found = list.find (name);
        return found != list.end() && found->second.second.isListed;
    }

    ApplicationTrack& strip (int index) { return *document->applicationTracks[index]; }

    // Chooses an application in a strip's drop-down as the user does.
    void choose (int index, const juce::String& name)
    {
        auto& box = strip (index).mainDropDown;
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == name)
            {
                if (box.getSelectedId() == box.getItemId (i))
                {
                    // Chosen already: a refresh selects it again, as after every refresh.
                    document->fillApplicationsList();
                    pravel::test::runMessageLoopFor (20);
                }
                else
                {
                    box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
                }
                return;
            }
        ADD_FAILURE() << "no item " << name;
    }

    // Returns only the endpoint's channel numbers; the ordinals are dropped.
    std::vector<int> channelsOf (int endpoint)
    {
        std::vector<int> channels, ordinals;
        routing().getClientChannels ((eDevicesClients) endpoint, channels, ordinals, true);
        return channels;
    }

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<PluginGraph> graph;
    Probe probe; // outlives the document's device
};

class ApplicationsList : public ApplicationsTest
{
};

class ApplicationRouting : public ApplicationsTest
{
};

// Player (pid 4321, client 77 at 0.3) and Other (pid 4322, clients 78 and 79 at 0.2) are added to
// the routing world.
hal::WorldDescription worldWithPlayers()
{
    auto world = routingWorld (true);
    world.applications.push_back (captureApplication ("Player", "com.example.player", 4321, { { 77, 0.3f } }));
    world.applications.push_back (captureApplication ("Other", "com.example.other", 4322, { { 78, 0.2f }, { 79, 0.2f } }));
    return world;
}

// Same process ids as worldWithPlayers, so the list can join each workspace entry to its capture
// clients.
void launchPlayers()
{
    Workspace::shared().launchApplication (runningApplication ("Player", 4321));
    Workspace::shared().launchApplication (runningApplication ("Other", 4322));
}
} // namespace

//==================================================================================================
// Bridge and observer

TEST (RunningApplications, AddApplicationMergesClientsAndListsByState)
{
    struct Call
    {
        const char* name;
        int clientID, processID;
        const char* bundle;
        bool doingIO;
        applicationDisplayState state;
        bool withIcon;
    };
    struct Case
    {
        const char* what;
        std::vector<Call> calls;
        std::vector<int> clients; // of "App"
        bool listed, active;
    };
    // Short aliases keep each table row on one line.
    const auto unchanged = applicationDisplayUnchanged, withClient = applicationDisplayWithClient,
               never = applicationDisplayNever, always = applicationDisplayAlways, withIcon = applicationDisplayWithIcon;
    const std::vector<Case> cases {
        { "running, then its capture client doing IO (the device's IO flag counts)", { { "App", 0, 10, "app", false, unchanged, true }, { "App", 42, 11, "cap", true, withClient, false } }, { 42 }, true, true },
        { "running, then its silent capture client", { { "App", 0, 10, "app", false, unchanged, true }, { "App", 42, 11, "cap", false, withClient, false } }, { 42 }, true, false },
        { "the same capture client again keeps its IO flag", { { "App", 42, 11, "cap", false, withClient, false }, { "App", 42, 11, "cap", true, withClient, false } }, { 42 }, true, false },
        { "a capture client doing IO", { { "App", 42, 11, "cap", true, withClient, false } }, { 42 }, true, true },
        { "a second capture client is appended", { { "App", 42, 11, "cap", false, withClient, false }, { "App", 43, 11, "cap", false, withClient, false } }, { 42, 43 }, true, false },
        { "the same capture client again", { { "App", 42, 11, "cap", false, withClient, false }, { "App", 42, 12, "cap", false, withClient, false } }, { 42 }, true, false },
        { "a client unknown to the device joins no application with clients", { { "App", 42, 11, "cap", false, withClient, false }, { "App", 0, 13, "x", true, withClient, false } }, { 42 }, true, false },
        { "never listed", { { "App", -1, 0, "", false, never, true } }, { -1 }, false, false },
        { "always listed", { { "App", -1, 0, "", false, always, false } }, { -1 }, true, false },
        { "state 5 without an icon", { { "App", -1, 0, "", false, withIcon, false } }, { -1 }, false, false },
        { "state 5 once an icon came; the placeholder takes the id-0 client", { { "App", 0, 10, "app", false, unchanged, true }, { "App", -1, 0, "", false, withIcon, false } }, { -1 }, true, false },
        { "state 1 keeps the flag", { { "App", -1, 0, "", false, always, false }, { "App", 0, 10, "app", false, unchanged, false } }, { -1 }, true, false },
        { "the empty name adds nothing", { { "", 42, 11, "cap", true, always, true } }, {}, false, false },
    };

    // Each case starts from a fresh bridge and replays its calls in order. In the first case, the
    // running entry's id-0 client is replaced by capture client 42, and 42's IO flag makes the
    // entry active. A repeated client keeps the IO flag it arrived with.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CountingUpdater owner;
        VelmorRunningApplicationsBridge bridge (owner);
        for (const auto& call : c.calls)
            bridge.addApplication (call.name, call.withIcon ? iconOf (juce::Colours::red) : juce::Image(),
                                   { call.clientID, call.processID, call.bundle, false, call.doingIO }, call.state);

        // An empty expected list stands for "no entry at all", as after the empty name.
        if (c.clients.empty())
        {
            EXPECT_TRUE (bridge.applications.empty());
            continue;
        }
        ASSERT_EQ (bridge.applications.size(), 1u);
        // Each entry is a pair of its client list and its display data.
        const auto& [clients, data] = bridge.applications.at ("App");
        EXPECT_EQ (clientIDs (clients), c.clients);
        EXPECT_EQ (data.isListed, c.listed);
        EXPECT_EQ (data.isActive, c.active);
    }

    // The capture client takes over the running application's entry: its id, process id and IO flag,
    // the running application's bundle id.
    CountingUpdater owner;
    VelmorRunningApplicationsBridge bridge (owner);
    bridge.addApplication ("App", {}, { 0, 10, "org.example.App", false, false }, applicationDisplayUnchanged);
    // Both calls pass false as the driver-client flag, yet the merged client ends with it set,
    // along with the capture client's ids and IO flag.
    bridge.addApplication ("App", {}, { 42, 11, "org.example.helper", false, true }, applicationDisplayWithClient);
    const auto& client = bridge.applications.at ("App").first.at (0);
    EXPECT_EQ (client.clientID, 42);
    EXPECT_EQ (client.processID, 11);
    EXPECT_EQ (client.bundleID, "org.example.App");
    EXPECT_TRUE (client.isDriverClient);
    EXPECT_TRUE (client.isDoingIO);
}

// Only insertion, removal and replacement on the running-applications key path ask for an update.
// A setting, another key path, or a missing change object asks for none.
TEST (RunningApplications, OnlyInsertionsRemovalsAndReplacementsOfRunningApplicationsAskForOneUpdate)
{
    using Kind = pravel::platform::KeyValueChange::Kind;
    CountingUpdater owner;
    VelmorRunningApplicationsBridge bridge (owner);
    auto& observer = *bridge.observer;

    struct Case
    {
        const char* keyPath;
        bool withChange;
        Kind kind;
        int updates;
    };
    const Case cases[] { { "runningApplications", true, Kind::setting, 0 },     { "runningApplications", true, Kind::insertion, 1 },
                         { "runningApplications", true, Kind::removal, 1 },     { "runningApplications", true, Kind::replacement, 1 },
                         { "frontmostApplication", true, Kind::insertion, 0 },  { "runningApplications", false, Kind::insertion, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.keyPath) + " " + std::to_string ((int) c.kind));
        owner.updates = 0;
        pravel::platform::KeyValueChange change;
        change.kind = c.kind;
        observer.observeValueForKeyPath (c.keyPath, nullptr, c.withChange ? &change : nullptr, nullptr);
        // Waits up to 2000 for the first update, then runs on so that a second one would be
        // counted.
        if (c.updates > 0)
            pravel::test::runMessageLoopUntil ([&] { return owner.updates > 0; }, 2000);
        pravel::test::runMessageLoopFor (20);
        EXPECT_EQ (owner.updates, c.updates);
    }

    // Three quick insertions, one of them from another thread: one update.
    owner.updates = 0;
    pravel::platform::KeyValueChange insertion;
    insertion.kind = Kind::insertion;
    observer.observeValueForKeyPath ("runningApplications", nullptr, &insertion, nullptr);
    // The thread is joined before the third notice, so all three arrive before the message loop
    // runs and coalesce into one update.
    std::thread ([&] { observer.observeValueForKeyPath ("runningApplications", nullptr, &insertion, nullptr); }).join();
    observer.observeValueForKeyPath ("runningApplications", nullptr, &insertion, nullptr);
    pravel::test::runMessageLoopUntil ([&] { return owner.updates > 0; }, 2000);
    pravel::test::runMessageLoopFor (20);
    EXPECT_EQ (owner.updates, 1);

    // Through the workspace itself: a launch and a quit each give an update.
    owner.updates = 0;
    // A real launch and quit reach the observer through the workspace, each adding exactly one
    // update.
    ASSERT_TRUE (Workspace::shared().launchApplication (runningApplication ("Editor", 9001)));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return owner.updates == 1; }, 2000));
    ASSERT_TRUE (Workspace::shared().terminateApplication (9001));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return owner.updates == 2; }, 2000));
}

TEST (RunningApplications, TheKnownApplicationsTableKeepsItsRowsInNameOrder)
{
    const auto& table = applicationsHardListGroup();
    // Aliases share their first value, so two names map to the same data.
    EXPECT_EQ (table.size(), 44u);
    EXPECT_EQ (table.at (getNoDeviceString()).second, applicationDisplayAlways);
    EXPECT_EQ (table.at (desktopAudioName).second, applicationDisplayAlways);
    EXPECT_EQ (table.at ("Streamlabs OBS").first, table.at ("Streamlabs Desktop").first);
    EXPECT_EQ (table.at ("PRAVEL").first, table.at ("Orbrook Pravel").first);
    // The order is by code point, so a lowercase-initial name comes after every uppercase one and
    // ends the table.
    EXPECT_EQ (table.begin()->first, "<< none >>"); // the framework's order, by code point
    EXPECT_EQ (std::prev (table.end())->first, "zoom.us");

    const auto icon = getDesktopAudioIcon();
    EXPECT_EQ (icon.getWidth(), 1024);
    EXPECT_EQ (icon.getHeight(), 1024);
}

//==================================================================================================
// The list

TEST_F (ApplicationsList, ListsByTheRulesAndKeepsEntriesAfterTheirApplicationQuits)
{
    // Two capture applications share pid 104, one has pid 0, and one (999) has no running
    // application at all.
    auto world = routingWorld (true);
    world.applications.push_back (captureApplication ("Chrome", "com.google.Chrome.helper", 201, { { 21, 0.1f } }));
    world.applications.push_back (captureApplication ("Streamlabs", "com.streamlabs.slobs.helper", 202, { { 22, 0.1f } }));
    world.applications.push_back (captureApplication ("Notes", "org.example.notes.audio", 103, { { 23, 0.1f } }));
    world.applications.push_back (captureApplication ("Zoom", "us.zoom.xos", 104, { { 24, 0.1f } }));
    world.applications.push_back (captureApplication ("Zed", "org.example.zed.audio", 104, { { 25, 0.1f } }));
    world.applications.push_back (captureApplication ("Ghost", "com.spotify.client", 0, { { 26, 0.1f } }));
    world.applications.push_back (captureApplication ("Stray", "org.example.stray", 999, { { 27, 0.1f } }));

    Workspace::shared().launchApplication (runningApplication ("Spotify", 101));                 // state-5 row, icon
    Workspace::shared().launchApplication (runningApplication ("Firefox", 102, false));          // state-5 row, no icon
    Workspace::shared().launchApplication (runningApplication ("Notes", 103));                   // found by process id
    Workspace::shared().launchApplication (runningApplication ("Zed", 104));                     // shares 104 with zoom.us
    Workspace::shared().launchApplication (runningApplication ("Quiet", 105));                   // no client
    Workspace::shared().launchApplication (runningApplication ("Agent", 106, true, pravel::platform::ApplicationActivationPolicy::prohibited));
    startWithStrips (world);

    struct Expectation
    {
        const char* name;
        bool listed;
        std::vector<int> clients;
    };
    // A row that needs an icon is listed only when its workspace entry brought one. A table row
    // picks up the capture client whose bundle id it knows. Two alias rows share one client and
    // are not listed. A workspace entry with no capture client keeps its id-0 client and stays
    // unlisted.
    const Expectation expected[] {
        { "<< none >>", true, { -1 } },
        { "Desktop Audio", true, { -1 } },
        { "Spotify", true, { -1 } },                   // the placeholder took over the running entry's id 0
        { "Firefox", false, { -1 } },
        { "Google Chrome", true, { 21 } },
        { "Streamlabs OBS", false, { -1, 22 } },       // one client, two rows
        { "Streamlabs Desktop", false, { -1, 22 } },
        { "Notes", true, { 23 } },
        { "zoom.us", true, { 24, 25 } },               // the last entry by name order with process id 104
        { "Zed", false, { 0 } },
        { "Quiet", false, { 0 } },
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        ASSERT_EQ (document->runningApplicationsBridge.applications.count (e.name), 1u);
        EXPECT_EQ (isListed (e.name), e.listed);
        EXPECT_EQ (clientIDs (entry (e.name).first), e.clients);
    }
    // An application with the prohibited activation policy and a capture application with no
    // running counterpart get no entry.
    EXPECT_EQ (document->runningApplicationsBridge.applications.count ("Agent"), 0u);
    EXPECT_EQ (document->runningApplicationsBridge.applications.count ("Stray"), 0u);
    // The pseudo entry carries the 1024-pixel desktop icon, while a workspace icon keeps its own
    // 16 pixels.
    EXPECT_EQ (entry ("Desktop Audio").second.icon.getWidth(), 1024);
    EXPECT_EQ (entry ("Spotify").second.icon.getWidth(), 16); // the workspace's icon, its own size

    // Notes quits: its entry stays listed, without clients.
    ASSERT_TRUE (Workspace::shared().terminateApplication (103));
    ASSERT_TRUE (hal::test::removeApplication (103));
    document->fillApplicationsList();
    EXPECT_TRUE (isListed ("Notes"));
    EXPECT_TRUE (entry ("Notes").first.empty());
    EXPECT_TRUE (isListed ("<< none >>"));
    EXPECT_TRUE (isListed ("Desktop Audio"));

    // The strips' drop-downs offer the listed entries, "<< none >>" last.
    const auto& box = strip (0).mainDropDown;
    ASSERT_GT (box.getNumItems(), 0);
    EXPECT_EQ (box.getItemText (box.getNumItems() - 1), "<< none >>");
    for (int i = 0; i < box.getNumItems(); ++i)
        EXPECT_TRUE (isListed (box.getItemText (i))) << box.getItemText (i);
}

TEST_F (ApplicationsList, ANewCaptureClientAsksForOneRefreshAndAFailingClientListEndsItQuietly)
{
    launchPlayers();
    startWithStrips (worldWithPlayers());
    EXPECT_EQ (clientIDs (entry ("Player").first), std::vector<int> ({ 77 }));

    hal::AudioClientDescription client;
    client.clientID = 80;
    // Adding the client is enough to start a refresh by itself; within 2000, the entry holds both
    // 77 and 80.
    ASSERT_TRUE (hal::test::addAudioClient (4321, client));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return entry ("Player").first.size() == 2; }, 2000));

    // A client list the device cannot give: the refresh prints its line, keeps the pseudo entries.
    hal::test::injectFault ({ hal::test::Call::getPropertyData, document->captureDeviceId, 'clad',
                              kAudioHardwareUnspecifiedError, true, -1 });
    testing::internal::CaptureStdout();
    document->fillApplicationsList();
    const auto printed = testing::internal::GetCapturedStdout();
    hal::test::clearFaults();
    EXPECT_NE (printed.find ("Caught an exception while trying to send a message to the driver"), std::string::npos);
    EXPECT_TRUE (isListed ("<< none >>"));
    EXPECT_TRUE (isListed ("Player"));
    EXPECT_EQ (clientIDs (entry ("Player").first), std::vector<int> ({ 0 }));
}

TEST_F (ApplicationsList, MalformedClientElementsArePassedOver)
{
    using namespace cfvalues;
    // Builds a dictionary with string keys. Each key is released after insertion, since the
    // dictionary retains what it holds under these callbacks.
    auto dictionary = [] (std::initializer_list<std::pair<const char*, CFTypeRef>> values)
    {
        auto d = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        for (const auto& [key, value] : values)
        {
            auto k = CFStringCreateWithCString (nullptr, key, kCFStringEncodingUTF8);
            CFDictionarySetValue (d, k, value);
            CFRelease (k);
        }
        return d;
    };
    auto cid = numberOf ((SInt32) 5), pid = numberOf ((SInt32) 50), fraction = numberOf ((Float32) 5.5f);
    auto secondCid = numberOf ((SInt32) 6);
    auto bid = CFStringCreateWithCString (nullptr, "org.example.good", kCFStringEncodingUTF8);
    auto list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    // Only the first and last elements are complete: an integer cid, a numeric pid, a string bid
    // and a boolean sio. The others lack a key, have the wrong type for one (a fractional cid is
    // rejected, not truncated), or are not a dictionary at all.
    std::vector<CFTypeRef> elements {
        dictionary ({ { "cid", cid }, { "pid", pid }, { "bid", bid }, { "sio", kCFBooleanTrue } }), // the good one
        dictionary ({ { "pid", pid }, { "bid", bid }, { "sio", kCFBooleanTrue } }),                 // no "cid"
        dictionary ({ { "cid", fraction }, { "pid", pid }, { "bid", bid }, { "sio", kCFBooleanTrue } }),
        dictionary ({ { "cid", cid }, { "pid", bid }, { "bid", bid }, { "sio", kCFBooleanTrue } }),
        dictionary ({ { "cid", cid }, { "pid", pid }, { "bid", cid }, { "sio", kCFBooleanTrue } }),
        dictionary ({ { "cid", cid }, { "pid", pid }, { "bid", bid }, { "sio", cid } }),
        dictionary ({ { "cid", cid }, { "pid", pid }, { "bid", bid } }),
        CFStringCreateWithCString (nullptr, "not a dictionary", kCFStringEncodingUTF8),
        dictionary ({ { "cid", secondCid }, { "pid", pid }, { "bid", bid }, { "sio", kCFBooleanFalse } }),
    };
    // The array retains each element, so the creating reference is dropped at once and the array
    // becomes the only owner.
    for (auto element : elements)
    {
        CFArrayAppendValue (list, element);
        CFRelease (element);
    }

    std::vector<VelmorClient> clients;
    GraphDocumentComponent::readCaptureClientList (list, clients);
    ASSERT_EQ (clients.size(), 2u);
    EXPECT_EQ (clients[0].clientID, 5);
    EXPECT_EQ (clients[0].processID, 50);
    EXPECT_EQ (clients[0].bundleID, "org.example.good");
    EXPECT_TRUE (clients[0].isDriverClient);
    // Clients read from the list are marked as driver clients, and sio gives the IO flag: true
    // here, false for cid 6.
    EXPECT_TRUE (clients[0].isDoingIO);
    EXPECT_EQ (clients[1].clientID, 6);
    EXPECT_FALSE (clients[1].isDoingIO);

    // Not a list at all, or none.
    clients.clear();
    // A string cast to an array, or a null list, adds nothing.
    GraphDocumentComponent::readCaptureClientList ((CFArrayRef) bid, clients);
    GraphDocumentComponent::readCaptureClientList (nullptr, clients);
    EXPECT_TRUE (clients.empty());

    // Releasing the array releases its elements. The numbers and the string created here are
    // released on their own.
    CFRelease (list);
    CFRelease (cid);
    CFRelease (pid);
    CFRelease (fraction);
    CFRelease (secondCid);
    CFRelease (bid);
}

TEST_F (ApplicationsList, TheDropDownOrderIgnoresCaseAndPutsNoneLast)
{
    std::vector<juce::String> names { "Zoom.us", "discord", "<< none >>", "Desktop Audio", "apple", "\xc3\x89tude" };
    // cicompare ignores case and puts "<< none >>" last, even though '<' sorts before every letter
    // by code point.
    std::sort (names.begin(), names.end(), ApplicationTrack::cicompare);
    EXPECT_EQ (names, (std::vector<juce::String> { "\xc3\x89tude", "apple", "Desktop Audio", "discord", "Zoom.us", "<< none >>" }));
    // Equal names under case folding are not "less", as a strict ordering requires, and a prefix
    // sorts first.
    EXPECT_FALSE (ApplicationTrack::cicompare ("abc", "ABC"));
    EXPECT_TRUE (ApplicationTrack::cicompare ("ab", "abc"));
}

//==================================================================================================
// Volume

TEST_F (ApplicationRouting, SendsTheFaderAsEachClientsGain)
{
    launchPlayers();
    startWithStrips (worldWithPlayers());
    choose (0, "Other");
    pravel::test::runMessageLoopFor (20);

    struct Case
    {
        double fader;
        float gain;
    };
    // The fader is in decibels. 0 gives 1.0, and -6 gives 10^(-6/20) ≈ 0.501187. At -64 the
    // expected gain is exactly 0, not 10^(-64/20) ≈ 0.00063.
    for (const auto& c : { Case { -64.0, 0.0f }, Case { 0.0, 1.0f }, Case { -6.0, 0.501187f } })
    {
        SCOPED_TRACE (c.fader);
        strip (0).outputVolume.setValue (c.fader, juce::dontSendNotification);
        hal::test::clearCaptureMessages();
        // Each update sends one 'apsv' message with one element per client of the chosen entry, in
        // list order. The simulated device applies that gain to the client.
        document->updateDriverVolume (0);
        const auto sent = messagesOf ('apsv');
        ASSERT_EQ (sent.size(), 1u);
        ASSERT_EQ (sent[0].elements.size(), 2u);
        EXPECT_EQ (sent[0].elements[0].at ("cid"), 78);
        EXPECT_EQ (sent[0].elements[1].at ("cid"), 79);
        for (const auto& element : sent[0].elements)
            EXPECT_NEAR (element.at ("vol"), c.gain, 1e-5);
        for (const auto& client : hal::test::audioClients())
            if (client.clientID == 78)
            {
                EXPECT_NEAR (client.volume, c.gain, 1e-5);
            }
    }

    // A placeholder's id goes out with the rest.
    Workspace::shared().launchApplication (runningApplication ("Spotify", 101));
    // A capture application added after the launch reaches the list through the refill. Its entry
    // then holds the placeholder -1 before its client 90.
    ASSERT_TRUE (hal::test::addApplication (captureApplication ("Spotify", "com.spotify.client", 101, { { 90, 0.1f } })));
    pravel::test::runMessageLoopFor (50);
    document->fillApplicationsList();
    pravel::test::runMessageLoopFor (20);
    choose (1, "Spotify");
    choose (2, "Desktop Audio");
    hal::test::clearCaptureMessages();
    document->updateDriverVolume (1);
    document->updateDriverVolume (2);
    const auto sent = messagesOf ('apsv');
    ASSERT_EQ (sent.size(), 2u);
    ASSERT_EQ (sent[0].elements.size(), 2u);
    EXPECT_EQ (sent[0].elements[0].at ("cid"), -1);
    EXPECT_EQ (sent[0].elements[1].at ("cid"), 90);
    EXPECT_EQ (sent[1].elements.size(), 1u); // "Desktop Audio" holds only its placeholder
    EXPECT_EQ (sent[1].elements[0].at ("cid"), -1);

    // An application that quit keeps its entry, without clients: an empty array goes out.
    ASSERT_TRUE (Workspace::shared().terminateApplication (4322));
    ASSERT_TRUE (hal::test::removeApplication (4322));
    document->fillApplicationsList();
    hal::test::clearCaptureMessages();
    document->updateDriverVolume (0);
    ASSERT_EQ (messagesOf ('apsv').size(), 1u);
    EXPECT_TRUE (messagesOf ('apsv')[0].elements.empty());

    // A strip on no listed entry sends nothing.
    hal::test::clearCaptureMessages();
    // Strip 5 was never given an application, so no message is sent.
    document->updateDriverVolume (5);
    EXPECT_TRUE (messagesOf ('apsv').empty());
}

//==================================================================================================
// Routing

TEST_F (ApplicationRouting, MovesChannelsAndRoutesClientsAsTheChoicesSay)
{
    launchPlayers();
    startWithStrips (worldWithPlayers());
    // The endpoint that holds a strip's pair while the strip uses the desktop entry.
    const auto parking = (int) eDevicesClientsApplicationsParking;

    // "Desktop Audio" on strip 2 with no strip having it: the parking exchange, and no routing message.
    hal::test::clearCaptureMessages();
    ChannelsAssignment before, unused;
    std::vector<int> absoluteBefore, ordinals;
    routing().getClientAbsoluteChannels ((eDevicesClients) 2, absoluteBefore, ordinals, unused, before, true);
    // No strip held the desktop entry, so strip 2 and the parking endpoint exchange channels:
    // strip 2 takes 18 and 19, and parking takes strip 2's 6 and 7. No 'rout' message is sent.
    choose (2, "Desktop Audio");
    EXPECT_EQ (channelsOf (2), std::vector<int> ({ 18, 19 }));
    EXPECT_EQ (channelsOf (parking), std::vector<int> ({ 6, 7 }));
    EXPECT_TRUE (messagesOf ('rout').empty());
    std::vector<int> absoluteAfter;
    routing().getClientAbsoluteChannels ((eDevicesClients) 2, absoluteAfter, ordinals, unused, before, true);
    EXPECT_NE (absoluteAfter, absoluteBefore); // the aggregate's layout follows
    EXPECT_EQ (document->routedApplicationNames[2].lastRoutedApplication, "Desktop Audio");

    // Leaving it: strip 2 returns to its pair and the parking endpoint, which had 18 and 19 to give
    // back, is parked without channels.
    choose (2, "<< none >>");
    EXPECT_EQ (channelsOf (2), std::vector<int> ({ 6, 7 }));
    EXPECT_TRUE (channelsOf (parking).empty());

    struct Case
    {
        const char* what;
        int stripIndex;
        const char* application;
        std::vector<std::array<int, 3>> routes;
    };
    // Each route is {client, first channel, second channel}; channels 18 and 19 are where released
    // clients go. Taking Player from strip 3 only moves 77 to 2 and 3. Switching strip 1 first
    // sends Other's clients to 18 and 19, then routes 77. Reselecting Player sends 77 to 18 and
    // 19, then back to 4 and 5.
    const Case cases[] {
        { "Player on strip 3", 3, "Player", { { 77, 8, 9 } } },
        { "Player taken from strip 3 by strip 0", 0, "Player", { { 77, 2, 3 } } },
        { "strip 1 from nothing to Other", 1, "Other", { { 78, 4, 5 }, { 79, 4, 5 } } },
        { "strip 1 from Other to Player, taken from strip 0", 1, "Player", { { 78, 18, 19 }, { 79, 18, 19 }, { 77, 4, 5 } } },
        { "the same again", 1, "Player", { { 77, 18, 19 }, { 77, 4, 5 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        hal::test::clearCaptureMessages();
        choose (c.stripIndex, c.application);
        const auto sent = messagesOf ('rout');
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (routesOf (sent[0]), c.routes);
        // The device reports each chosen client on the strip's pair.
        for (const auto& client : hal::test::audioClients())
            for (const auto& route : c.routes)
                if ((int) client.clientID == route[0] && route[1] != 18)
                {
                    EXPECT_EQ (client.firstChannel, route[1]);
                    EXPECT_EQ (client.secondChannel, route[2]);
                }
        EXPECT_EQ (document->routedApplicationNames[(size_t) c.stripIndex].lastRoutedApplication, c.application);
    }

    // The strip that lost Player: no application, its name, tooltip and routing record say so.
    for (const int loser : { 3, 0 })
    {
        SCOPED_TRACE (loser);
        EXPECT_EQ (strip (loser).mainDropDown.getText(), "<< none >>");
        EXPECT_EQ (strip (loser).trackNameLabel.getText(), "<< none >>");
        EXPECT_EQ (strip (loser).selectedApplicationName, "<< none >>");
        EXPECT_EQ (strip (loser).mainDropDown.getTooltip(), "<< none >>");
        EXPECT_EQ (document->routedApplicationNames[(size_t) loser].lastRoutedApplication, "<< none >>");
    }
    EXPECT_EQ (strip (1).mainDropDown.getTooltip(), "Player");
    EXPECT_EQ (strip (1).trackNameLabel.getText(), "Player");

    // "Desktop Audio" taken from strip 2 by strip 5: strip 2 back on its own pair, without the exchange.
    choose (2, "Desktop Audio");
    EXPECT_EQ (channelsOf (2), std::vector<int> ({ 18, 19 }));
    EXPECT_EQ (channelsOf (parking), std::vector<int> ({ 6, 7 }));
    choose (5, "Desktop Audio");
    EXPECT_EQ (channelsOf (5), std::vector<int> ({ 18, 19 }));
    EXPECT_EQ (channelsOf (2), std::vector<int> ({ 6, 7 }));
    EXPECT_EQ (channelsOf (parking), std::vector<int> ({ 12, 13 }));
    EXPECT_EQ (strip (2).mainDropDown.getText(), "<< none >>");

    // The document's last word: strip 1's Player and strip 5's placeholder to the parking pair.
    hal::test::clearCaptureMessages();
    // Destroying the document sends one 'rout' first, moving its remaining clients (77 and the
    // placeholder -1) to 18 and 19, and a 'clrb' last. Afterwards every simulated client reports
    // first channel 18.
    document.reset();
    const auto sent = hal::test::captureMessages();
    ASSERT_GE (sent.size(), 2u);
    EXPECT_EQ (sent.front().selector, (AudioObjectPropertySelector) 'rout');
    EXPECT_EQ (routesOf (sent.front()), (std::vector<std::array<int, 3>> { { 77, 18, 19 }, { -1, 18, 19 } }));
    EXPECT_EQ (sent.back().selector, (AudioObjectPropertySelector) 'clrb');
    for (const auto& client : hal::test::audioClients())
        EXPECT_EQ (client.firstChannel, 18) << client.clientID;
}

TEST_F (ApplicationRouting, EndToEndAnApplicationsToneReachesItsStripAndDesktopAudioHearsTheRest)
{
    launchPlayers();
    startWithStrips (worldWithPlayers());

    // Stepped IO lets runIO drive the audio exactly, and turning off deferral applies the setup at
    // once.
    hal::test::setSteppedIO (true);
    document->deviceSetupDeferred = false;
    document->graphPlayer.setProcessor (&probe);
    ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));

    choose (0, "Player");
    choose (2, "Desktop Audio");
    ASSERT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);
    // The wiring stops the graph; the device's notice makes the new wiring live and resumes it.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return ! probe.isSuspended(); }));

    const auto& capture = routing().inputDevices.at ("ZOrbrookDevice_UID20");
    // The absolute channels of the strips on the capture device, taken after the new wiring is
    // live.
    const auto strip0 = capture.clientAbsoluteChannels.at ((eDevicesClients) 0);
    const auto strip2 = capture.clientAbsoluteChannels.at ((eDevicesClients) 2);
    hal::test::runIO (200'000'000); // 0.2 s

    // Strip 0 hears only Player's 0.3 tone. Strip 2, on the desktop entry, hears Other's two
    // unchosen 0.2 tones summed to 0.4, hence the wider tolerance.
    const auto peaks = probe.inputPeaks();
    for (const int ch : { strip0[0], strip0[1] })
    {
        // Checks each index before it is used to read peaks.
        ASSERT_GE (ch, 0);
        ASSERT_LT ((size_t) ch, peaks.size());
        EXPECT_NEAR (peaks[(size_t) ch], 0.3f, 0.01f) << ch;
    }
    for (const int ch : { strip2[0], strip2[1] })
    {
        ASSERT_GE (ch, 0);
        ASSERT_LT ((size_t) ch, peaks.size());
        EXPECT_NEAR (peaks[(size_t) ch], 0.4f, 0.02f) << ch; // both clients of Other, unchosen
    }
}

TEST_F (ApplicationsList, ScreenshotOfAStripsApplicationDropDown)
{
    auto world = worldWithPlayers();
    world.applications.push_back (captureApplication ("Chrome", "com.google.Chrome.helper", 201, { { 21, 0.1f } }));
    launchPlayers();
    Workspace::shared().launchApplication (runningApplication ("Spotify", 101));
    startWithStrips (world);

    auto& box = strip (0).mainDropDown;
    box.setSize (104, 35);
    // saveMenuPicture must return a non-empty result for the rendered menu.
    EXPECT_FALSE (saveMenuPicture (*box.getRootMenu(), { 10, 10, 104, 35 }, { 50, 50, 360, 360 }, "application_drop_down.png").empty());

    // Listed entries only, in the drop-down's order, each with its picture where it has one.
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    // A capture client appears under its table row's name, and the pseudo "<< none >>" comes last.
    EXPECT_EQ (items, juce::StringArray ({ "Desktop Audio", "Google Chrome", "Other", "Player", "Spotify", "<< none >>" }));
}

TEST_F (ApplicationsList, TheDropDownGivesEveryEntryAnIdAndSelectsItsApplicationAgain)
{
    startWithStrips (routingWorld (true));
    auto& bridge = document->runningApplicationsBridge;
    // Nothing of the known-applications table sorts between these names.
    bridge.addApplication ("aa1", iconOf (juce::Colours::green), { -1, 0, {}, false, false }, applicationDisplayAlways);
    bridge.addApplication ("aa2", {}, { -1, 0, {}, false, false }, applicationDisplayNever);
    bridge.addApplication ("aa3", iconOf (juce::Colours::red), { -1, 0, {}, false, false }, applicationDisplayAlways);

    auto& box = strip (0).mainDropDown;
    strip (0).updateClientDropDownList();
    ASSERT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getItemText (0), "aa1");
    // Ids count through the entries in drop-down order, listed or not. The unlisted "aa2" uses 2,
    // so "aa3" gets 3, and "aa2"'s own menuItemId stays -1.
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemText (1), "aa3");
    EXPECT_EQ (box.getItemId (1), 3); // "aa2" is not listed and keeps its id free
    EXPECT_EQ (box.getItemText (2), "Desktop Audio");
    EXPECT_EQ (box.getItemText (3), "<< none >>");
    EXPECT_GT (box.getItemId (3), box.getItemId (2));
    for (int i = 0; i < box.getNumItems(); ++i)
        EXPECT_EQ (entry (box.getItemText (i)).second.menuItemId, box.getItemId (i));
    EXPECT_EQ (entry ("aa2").second.menuItemId, -1);

    // A rebuild keeps the choice: the item is selected again and, once the notice has run, routed again.
    choose (0, "aa3");
    // The chosen entry's red icon is shown in the strip's image.
    EXPECT_EQ (strip (0).trackImage.getImage().getPixelAt (0, 0), juce::Colours::red);
    // The tooltip is cleared first, so its return after the message loop shows the rebuild's
    // reselection routed the entry again.
    strip (0).mainDropDown.setTooltip ({});
    strip (0).updateClientDropDownList();
    EXPECT_EQ (box.getText(), "aa3");
    pravel::test::runMessageLoopFor (20);
    EXPECT_EQ (box.getTooltip(), "aa3");
}

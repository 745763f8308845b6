// The application object started as the program's entry starts it (its own first and second start-up
// stages, not a fixture's hand-made world) on a temporary home that holds a world file: the world's
// applications reach the application strips' "+" by the listing rules, an application that quits
// and launches again in the world is followed, and the input strips offer the world's devices.
#include "ApplicationStartSupport.h"

namespace
{
using namespace applicationstart;

// Radio plays and is a running application; Zoom's client carries a bundle identifier of the known
// applications, so it is offered under that row's name; Notes plays nothing; Podcast's client is
// silent; the agent is a background process, which the workspace scan leaves out. A JACK server of
// the computer stays out, so the world is the whole world.
const char* const world = R"({
  "devices": [ { "name": "Studio Mic", "uid": "STUDIO_MIC", "inputs": 2 },
               { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 },
               { "name": "Line Box", "uid": "LINE_BOX", "inputs": 4, "outputs": 4 },
               { "name": "Twin", "uid": "TWIN_A", "inputs": 2 },
               { "name": "Twin", "uid": "TWIN_B", "inputs": 2 } ],
  "captureDevice": {},
  "applications": [
    { "name": "Radio", "pid": 700, "bundleID": "org.example.radio",
      "clients": [ { "id": 7, "signal": { "sine": 1000 } } ] },
    { "name": "Zoom", "pid": 701, "bundleID": "us.zoom.xos", "clients": [ { "id": 8 } ] },
    { "name": "Notes", "pid": 702, "bundleID": "org.example.notes" },
    { "name": "Podcast", "pid": 703, "bundleID": "org.example.podcast", "clients": [ { "id": 9, "doingIO": false } ] },
    { "name": "Agent", "pid": 704, "activationPolicy": "prohibited", "clients": [ { "id": 10 } ] } ],
  "driverBundles": [ ")" PRAVEL_DRIVER_BUNDLE R"(" ],
  "defaultOutput": "DESK_SPK",
  "jack": { "use": false }
})";

class ApplicationStart : public ApplicationStartTest
{
protected:
    void SetUp() override { startWith (world); }
};
} // namespace

TEST_F (ApplicationStart, TheWorldFilesApplicationsAreOfferedFollowedThroughQuitAndLaunchAndItsDevicesListed)
{
    // The workspace lists the world's applications; the built-in world's are nowhere.
    juce::StringArray running;
    for (const auto& a : Workspace::shared().runningApplications())
        running.add (a.localizedName);
    EXPECT_EQ (running.joinIntoString (" | "), "Radio | Zoom | Notes | Podcast | Agent");

    // Offered: what plays, by its own name or its known row's, and is on no strip.
    EXPECT_EQ (plusOffers(), "Radio | zoom.us");

    // Radio on the second strip: its client plays into the strip's pair (4, 5).
    auto& options = *document().tracksOptionsComponent;
    for (int i = 0; i < options.applicationList.getNumItems(); ++i)
        if (options.applicationList.getItemText (i) == "Radio")
            options.applicationList.setSelectedId (options.applicationList.getItemId (i), juce::sendNotificationSync);
    auto& strip = *document().applicationTracks[1];
    ASSERT_EQ (strip.mainDropDown.getText(), "Radio");
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return captureClient (7).has_value() && captureClient (7)->firstChannel == 4; }));
    EXPECT_EQ (plusOffers(), "zoom.us");

    // Radio quits: gone from the workspace and the capture device; the strip keeps it, without clients.
    ASSERT_TRUE (hal::test::removeApplication (700));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&]
    {
        return ! Workspace::shared().applicationWithProcessIdentifier (700).has_value()
               && document().runningApplicationsBridge.applications["Radio"].first.empty();
    }));
    EXPECT_FALSE (captureClient (7).has_value());
    EXPECT_EQ (strip.mainDropDown.getText(), "Radio");

    // It launches again, with a new process and client: followed into the workspace and routed to
    // the strip's pair again.
    hal::ApplicationDescription again;
    again.name = "Radio";
    again.bundleID = "org.example.radio";
    again.processID = 710;
    again.audioClients.push_back ({ 17, true, hal::TestSignal::sine (1000.0, 0.25f) });
    ASSERT_TRUE (hal::test::addApplication (again));
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&]
    {
        const auto client = captureClient (17);
        return client.has_value() && client->firstChannel == 4 && client->secondChannel == 5;
    })) << "the new client was not routed to the strip";
    const auto relaunched = Workspace::shared().applicationWithProcessIdentifier (710);
    ASSERT_TRUE (relaunched.has_value());
    EXPECT_EQ (relaunched->localizedName, "Radio");
    EXPECT_EQ (strip.mainDropDown.getText(), "Radio");
    const auto& clients = document().runningApplicationsBridge.applications["Radio"].first;
    ASSERT_EQ (clients.size(), 1u);
    EXPECT_EQ (clients[0].clientID, 17);

    // The input strips offer exactly the world's hardware with inputs, by name, same names told
    // apart by number; nothing of the built-in world.
    auto& input = *document().inputTracks[0];
    juce::StringArray devices;
    for (juce::PopupMenu::MenuItemIterator it (*input.inputDropDown.getRootMenu()); it.next();)
        if (it.getItem().subMenu != nullptr)
            devices.add (it.getItem().text);
    EXPECT_EQ (devices.joinIntoString (" | "), "Line Box | Studio Mic | Twin (1) | Twin (2)");
}

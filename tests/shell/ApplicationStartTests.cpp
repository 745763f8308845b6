// The application object started as the program's entry starts it (its own first and second start-up
// stages, not a fixture's hand-made world) on a temporary home that holds a world file: the world's
// applications reach the application strips' "+" by the listing rules, an application that quits
// and launches again in the world is followed, and the input strips offer the world's devices.
#include "ApplicationStartSupport.h"

#include "PluginFixtures.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "sampler/SamplerAudioProcessor.h"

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

namespace
{
class ApplicationStartWithSpeakers : public ApplicationStartTest
{
protected:
    void SetUp() override
    {
        startWith (R"({
          "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 } ],
          "captureDevice": {},
          "driverBundles": [ ")" PRAVEL_DRIVER_BUNDLE R"(" ],
          "defaultOutput": "DESK_SPK",
          "jack": { "use": false }
        })");
    }

    // The soundboard of the running session, or null.
    SamplerAudioProcessor* soundboard()
    {
        for (auto* node : document().graph->graph.getNodes())
            if (auto* internal = dynamic_cast<InternalPlugin*> (node->getProcessor()))
                if (auto* board = dynamic_cast<SamplerAudioProcessor*> (internal->getInnerProcessor()))
                    return board;
        return nullptr;
    }
};
} // namespace

// The session the program opens at its start, opened again through the same path in the same window
// while the audio runs: its soundboard's 2^28-value sample (1 GiB as floats, within the bound) is
// kept every time, and so is another session's 640 MiB one after it; the replaced soundboards, which
// the audio still holds, leave nothing counted behind.
TEST_F (ApplicationStartWithSpeakers, ASessionOpenedAgainInTheRunningProgramKeepsItsLargeSample)
{
    const auto sessionNaming = [this] (const char* name, juce::uint32 frames)
    {
        const auto sample = home.get().getChildFile ("Sounds").getChildFile (name).withFileExtension ("wav");
        EXPECT_TRUE (sample.getParentDirectory().createDirectory());
        EXPECT_TRUE (pravel::test::writeSilentWav (sample, frames));
        juce::XmlElement board ("SAMPLERPLUGIN");
        board.setAttribute ("version", "1.0");
        auto* slot = board.createNewChildElement ("SAMPLE1");
        slot->setAttribute ("SampleName", name);
        slot->setAttribute ("SamplePath", sample.getFullPathName());
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (board, state);
        juce::XmlElement session ("FILTERGRAPH2");
        auto* filter = session.createNewChildElement ("FILTER");
        filter->setAttribute ("uid", 27);
        filter->addChildElement (pravel::test::internalDescription ("SamplerPlugin").createXml().release());
        filter->createNewChildElement ("STATE")->addTextElement (state.toBase64Encoding());
        session.createNewChildElement ("SAMPLER")->setAttribute ("pluginUid0", 27);
        const auto file = home.get().getChildFile ("Shows").getChildFile (name).withFileExtension ("pravel");
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (session.writeTo (file));
        return std::make_pair (file, sample);
    };
    const auto big = sessionNaming ("big", 1u << 28);
    const auto other = sessionNaming ("other", (1u << 27) + (1u << 25));
    // A soundboard of the test's, which a 2^28-value sample would join.
    juce::XmlElement board ("SAMPLERPLUGIN");
    board.setAttribute ("version", "1.0");
    board.createNewChildElement ("SAMPLE0")->setAttribute ("SamplePath", big.second.getFullPathName());
    juce::MemoryBlock joining;
    juce::AudioProcessor::copyXmlToBinary (board, joining);

    const struct
    {
        const char* what;
        std::pair<juce::File, juce::File> session;
        int frames;       // slot 1's
        const char* room; // what another soundboard is left
    } openings[] = {
        { "a session", big, 1 << 28, "514.1 MB" },
        { "the same again", big, 1 << 28, "514.1 MB" },
        { "the same a third time", big, 1 << 28, "514.1 MB" },
        { "another session", other, (1 << 27) + (1 << 25), "898.1 MB" },
    };
    for (const auto& opening : openings)
    {
        SCOPED_TRACE (opening.what);
        // Looked at before the audio has taken the new nodes: it still holds the replaced ones.
        ASSERT_TRUE (document().graph->loadFrom (opening.session.first, false).wasOk());
        auto* running = soundboard();
        ASSERT_NE (running, nullptr);
        EXPECT_EQ (running->getSamplePath (1), opening.session.second.getFullPathName());
        const auto* sample = running->getSound (1).getSample();
        EXPECT_EQ (sample != nullptr ? sample->getLength() : -1, opening.frames);

        // That sample is all the program's soundboards hold: another is left the rest of the bound.
        SamplerAudioProcessor another;
        juce::StringArray alerts;
        another.loadFailureAlert = [&] (auto&, auto& message) { alerts.add (message); };
        another.setStateInformation (joining.getData(), (int) joining.getSize());
        ASSERT_EQ (alerts.size(), 1);
        EXPECT_TRUE (alerts[0].endsWith ("this one needs 1.0 GB, and the other slots leave " + juce::String (opening.room) + "."))
            << alerts[0];
        pravel::test::runMessageLoopFor (100);
    }
}

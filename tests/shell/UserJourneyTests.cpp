// A user's journeys through the built application: a world of their own written into the world
// file, a session, takes recorded through OSC. Everything is observed from outside the process, as a
// user or a remote controller can: OSC answers, the recorder's files, the session and settings the
// quit leaves, the exit status.
#include "HostilePictures.h"
#include "JourneySupport.h"

#include "DamagedStates.h"
#include "PluginFixtures.h"

#include "DisplayTestSupport.h"

namespace
{
using namespace journey;

class UserJourney : public UserJourneyTest
{
protected:
    // A world with one application, "Radio", whose icon is this picture beside the world file.
    void writeRadioWorld (const juce::MemoryBlock& icon)
    {
        const auto file = home.get().getChildFile ("Library/Preferences/Audio").getChildFile ("radio.gif");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (icon.getData(), icon.getSize()));
        writeWorld (R"({
          "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 } ],
          "captureDevice": {},
          "applications": [ { "name": "Radio", "pid": 700, "icon": "radio.gif", "clients": [ { "id": 7 } ] } ],
          "driversBesideExecutable": true, "jack": { "use": false }
        })");
    }
};

// A GIF whose LZW code size (13) overruns the framework's reader's tables.
juce::MemoryBlock codeSize13Gif() { return hostile::stubGif (16, 16, 16, 16, 13); }

// The most memory the process has held (VmHWM), in kilobytes; -1 when it cannot be read.
long peakResidentKilobytes (pid_t pid)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("VmHWM:"))
            return (long) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}
} // namespace

TEST_F (UserJourney, AnApplicationStripCapturesItsApplicationAndAMuteSilencesItInTheStreamMix)
{
    writeWorld (R"({
      "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 },
                   { "name": "Desk Mic", "uid": "DESK_MIC", "inputs": 2 } ],
      "captureDevice": {},
      "applications": [
        { "name": "Radio", "pid": 700, "bundleID": "org.example.radio",
          "clients": [ { "id": 7, "signal": { "sine": 1000, "amplitude": 0.5 } } ] },
        { "name": "Zoom", "pid": 701, "bundleID": "org.example.zoom",
          "clients": [ { "id": 8, "signal": { "sine": 3000, "amplitude": 0.5 } } ] } ],
      "driversBesideExecutable": true, "jack": { "use": false }
    })");
    juce::XmlElement session ("FILTERGRAPH2");
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    auto* radio = addStrip (session, "APPLICATION", 0, "Radio");
    radio->setAttribute ("name", "Radio");
    radio->setAttribute ("volume", -6.0);
    radio->setAttribute ("stream1Volume", 0.0);
    addStrip (session, "APPLICATION", 1, "Everything Else")->setAttribute ("name", "Desktop Audio");
    const auto file = writeSession (session);
    ASSERT_TRUE (launch ({ file.getFullPathName() }));

    // Radio's tone at the strip's -6 dB from 0.5; Zoom stays with "Desktop Audio".
    const auto take = record();
    const auto strip = take.recording ("Application Track Radio", "After Plug-Ins.wav");
    for (int channel : { 0, 1 })
    {
        EXPECT_NEAR (strip.toneLevel (channel, 1000.0), juce::Decibels::gainToDecibels (0.5) - 6.0, 0.5) << channel;
        EXPECT_LT (strip.toneLevel (channel, 3000.0), -60.0) << channel;
    }
    const auto desktop = take.recording ("Application Track Everything Else", "After Plug-Ins.wav");
    EXPECT_NEAR (desktop.toneLevel (0, 3000.0), juce::Decibels::gainToDecibels (0.5), 0.5);
    EXPECT_LT (desktop.toneLevel (0, 1000.0), -60.0);
    const auto mix = take.recording ("PRAVEL Stream Mix1", ".wav");
    EXPECT_NEAR (mix.toneLevel (0, 1000.0), juce::Decibels::gainToDecibels (0.5) - 6.0, 1.0);

    // The strip's mute switched off over OSC: Radio leaves the stream mix, Zoom stays.
    remote.send ("applicationA_Mute", 0);
    ASSERT_TRUE (remote.waitForValue ("applicationA_Mute", 0));
    const auto muted = record().recording ("PRAVEL Stream Mix1", ".wav");
    EXPECT_LT (muted.toneLevel (0, 1000.0), -60.0);
    EXPECT_NEAR (muted.toneLevel (0, 3000.0), juce::Decibels::gainToDecibels (0.5), 1.0);

    EXPECT_EQ (quit(), 0);
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    const juce::XmlElement* first = nullptr;
    for (auto* strip : saved->getChildWithTagNameIterator ("APPLICATION"))
        if (strip->getIntAttribute ("index", -1) == 0)
            first = strip;
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getStringAttribute ("name"), "Radio");
    EXPECT_FALSE (errors().loadFileAsString().contains ("world file")) << errors().loadFileAsString();
}

TEST_F (UserJourney, InputStripsRestoreOntoTheWorldsOwnDevicesTheSecondOfTwoSameNamedOnesToo)
{
    writeWorld (R"({
      "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 },
                   { "name": "Mono Mic", "uid": "MONO_MIC", "inputs": 1,
                     "inputSignals": [ { "sine": 500, "amplitude": 0.5 } ] },
                   { "name": "Big Interface", "uid": "BIG", "inputs": 64, "outputs": 64 },
                   { "name": "Twin", "uid": "TWIN_A", "inputs": 2,
                     "inputSignals": [ { "sine": 700, "amplitude": 0.5 }, { "sine": 700, "amplitude": 0.5 } ] },
                   { "name": "Twin", "uid": "TWIN_B", "inputs": 2,
                     "inputSignals": [ { "sine": 900, "amplitude": 0.5 }, { "sine": 900, "amplitude": 0.5 } ] } ],
      "captureDevice": {},
      "driversBesideExecutable": true, "jack": { "use": false }
    })");
    // As the program saves strips on these devices: same-named devices are told apart by number.
    juce::XmlElement session ("FILTERGRAPH2");
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    struct Bound
    {
        const char* trackName;
        const char* uid;
        const char* name;
        int channels, format, stem, second;
    };
    int index = 0;
    for (const auto& b : { Bound { "Guest", "TWIN_B", "Twin (2)", 2, 1, 2, 1 }, Bound { "Host", "MONO_MIC", "Mono Mic", 1, -1, 1, -1 } })
    {
        auto* strip = addStrip (session, "MICROPHONEINPUT", index++, b.trackName);
        strip->setAttribute ("stemFormat", b.stem);
        strip->setAttribute ("uid", b.uid);
        strip->setAttribute ("name", b.name);
        strip->setAttribute ("numChannels", b.channels);
        strip->setAttribute ("channelFormat", b.format);
        strip->setAttribute ("channel0", 0);
        strip->setAttribute ("channel1", b.second);
    }
    const auto file = writeSession (session);
    ASSERT_TRUE (launch ({ file.getFullPathName() }));

    const auto take = record();
    const auto guest = take.recording ("Input Track Guest", "Before Plug-Ins.wav");
    EXPECT_EQ (guest.audio.getNumChannels(), 2);
    for (int channel : { 0, 1 })
    {
        EXPECT_NEAR (guest.toneLevel (channel, 900.0), juce::Decibels::gainToDecibels (0.5), 0.5) << channel;
        EXPECT_LT (guest.toneLevel (channel, 700.0), -60.0) << channel;
    }
    const auto host = take.recording ("Input Track Host", "Before Plug-Ins.wav");
    EXPECT_EQ (host.audio.getNumChannels(), 1);
    EXPECT_NEAR (host.toneLevel (0, 500.0), juce::Decibels::gainToDecibels (0.5), 0.5);
    EXPECT_NEAR (take.recording ("Input Track Host", "After Plug-Ins.wav").toneLevel (0, 500.0), juce::Decibels::gainToDecibels (0.5), 0.5);

    EXPECT_EQ (quit(), 0);
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    const auto* first = saved->getChildByName ("MICROPHONEINPUT");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getStringAttribute ("uid"), "TWIN_B");
    EXPECT_EQ (first->getStringAttribute ("name"), "Twin (2)");
}

TEST_F (UserJourney, ASoundboardPadTriggeredOverOscSoundsInTheStreamMix)
{
    // A quiet world, so whatever the stream mix carries comes from the soundboard.
    writeWorld (R"({
      "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 },
                   { "name": "Desk Mic", "uid": "DESK_MIC", "inputs": 2 } ],
      "captureDevice": {},
      "driversBesideExecutable": true, "jack": { "use": false }
    })");
    ASSERT_TRUE (launch());

    const auto quiet = record().recording ("PRAVEL Stream Mix1", ".wav");
    EXPECT_LT (quiet.loudestBlock(), -80.0);

    const auto take = record ([this]
    {
        remote.send ("sampler_Slot1", 1);
        EXPECT_TRUE (remote.waitForValue ("sampler_Slot1", 1)) << "the pad did not start";
    });
    EXPECT_GT (take.recording ("PRAVEL Stream Mix1", ".wav").loudestBlock(), -40.0) << take.names();

    EXPECT_EQ (quit(), 0);
}

// A soundboard whose saved state does not read (one byte of it is not UTF-8) starts with its built-in
// sounds and tells so; the quit saves its element as it was read, with the user's three sample paths,
// not the defaults over them.
TEST_F (UserJourney, ASoundboardStateThatDoesNotReadIsSavedAgainAsItWasRead)
{
    writeWorld (R"({
      "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 } ],
      "captureDevice": {},
      "driversBesideExecutable": true, "jack": { "use": false }
    })");
    juce::XmlElement board ("SAMPLERPLUGIN");
    board.setAttribute ("version", "1.0");
    for (int slot = 0; slot < 3; ++slot)
    {
        auto* sample = board.createNewChildElement ("SAMPLE" + juce::String (slot));
        sample->setAttribute ("SampleName", "Take " + juce::String (slot + 1));
        sample->setAttribute ("SamplePath", home.get().getChildFile ("Sounds/Take " + juce::String (slot + 1) + ".wav").getFullPathName());
    }
    const auto state = pravel::test::damagedStateText (pravel::test::stateTextOfDocument (board), pravel::test::StateDamage::invalidByte,
                                                       "SamplePath");
    ASSERT_TRUE (state.isNotEmpty());

    juce::XmlElement session ("FILTERGRAPH2");
    auto* filter = session.createNewChildElement ("FILTER");
    filter->setAttribute ("uid", 27);
    filter->addChildElement (pravel::test::internalDescription ("SamplerPlugin").createXml().release());
    filter->createNewChildElement ("STATE")->addTextElement (state);
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    addStrip (session, "SAMPLER", 0, "Soundboard")->setAttribute ("pluginUid0", 27);
    const auto file = writeSession (session);
    ASSERT_TRUE (launch ({ file.getFullPathName() }));

    EXPECT_EQ (quit(), 0);
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    const juce::XmlElement* soundboard = nullptr;
    for (auto* element : saved->getChildWithTagNameIterator ("FILTER"))
        if (element->getIntAttribute ("uid") == 27)
            soundboard = element;
    ASSERT_NE (soundboard, nullptr) << saved->toString().substring (0, 2000);
    EXPECT_TRUE (soundboard->isEquivalentTo (filter, false)) << soundboard->toString().substring (0, 2000);
    const auto* strip = saved->getChildByName ("SAMPLER");
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getIntAttribute ("pluginUid0"), 27);
}

TEST_F (UserJourney, AStripIconThatDoesNotDecodeLeavesItsApplicationsOwnPicture)
{
    // Radio's own icon: a one-pixel GIF.
    writeRadioWorld (juce::MemoryBlock ("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00"
                                        "\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;", 35));
    juce::XmlElement session ("FILTERGRAPH2");
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    auto* radio = addStrip (session, "APPLICATION", 0, "Radio");
    radio->setAttribute ("name", "Radio");
    radio->setAttribute ("icon", codeSize13Gif().toBase64Encoding());
    const auto file = writeSession (session);
    ASSERT_TRUE (launch ({ file.getFullPathName() }));

    EXPECT_EQ (quit(), 0);
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    const auto* strip = saved->getChildByName ("APPLICATION");
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getStringAttribute ("name"), "Radio");
    juce::MemoryBlock icon;
    ASSERT_TRUE (icon.fromBase64Encoding (strip->getStringAttribute ("icon")));
    const auto picture = juce::ImageFileFormat::loadFrom (icon.getData(), icon.getSize());
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (1, 1)) << "the strip saved another picture than Radio's own";
}

TEST_F (UserJourney, AWorldWhoseApplicationIconDoesNotDecodeGivesWayToTheBuiltInWorld)
{
    writeRadioWorld (codeSize13Gif());
    ASSERT_TRUE (launch());

    EXPECT_EQ (quit(), 0);
    const auto said = errors().loadFileAsString();
    EXPECT_TRUE (said.contains ("The world file is ignored") && said.contains ("icon") && said.contains ("not a readable image")) << said;
}

TEST_F (UserJourney, ManyApplicationsNamingOneLargeIconStartAsQuicklyAndStaySmall)
{
    // 55 applications name one red GIF of 8192 x 2048 (9 KB); a strip has the first.
    const auto folder = home.get().getChildFile ("Library/Preferences/Audio");
    folder.createDirectory();
    const auto gif = hostile::flatGif (8192, 2048);
    ASSERT_TRUE (folder.getChildFile ("large.gif").replaceWithData (gif.getData(), gif.getSize()));
    juce::String world = R"({ "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 } ], "captureDevice": {},
                              "applications": [ )";
    for (int i = 1; i <= 55; ++i)
        world << (i > 1 ? ", " : "") << R"({ "name": "App )" << i << R"(", "pid": )" << 1000 + i << R"(, "icon": "large.gif", "clients": [ { "id": )"
              << i << " } ] }";
    world << R"( ], "driversBesideExecutable": true, "jack": { "use": false } })";
    writeWorld (world.toRawUTF8());
    juce::XmlElement session ("FILTERGRAPH2");
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    addStrip (session, "APPLICATION", 0, "App 1")->setAttribute ("name", "App 1");
    const auto file = writeSession (session);

    // A bound far above the few seconds the start takes with or without icons, far below the minutes
    // that a picture decoded at its full size for each application took.
    const auto started = std::chrono::steady_clock::now();
    const auto launched = launch ({ file.getFullPathName() });
    EXPECT_TRUE (waitUntil ([] { return programtest::windowIsMapped ("PRAVEL"); }, 10s)) << "the main window never showed";
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 60.0) << "seconds to the window";
    const auto peak = peakResidentKilobytes (pid);
    EXPECT_GT (peak, 0);
    EXPECT_LT (peak, 300 * 1024) << "kB at most";
    ASSERT_TRUE (launched);

    EXPECT_EQ (quit(), 0);
    const auto said = errors().loadFileAsString();
    EXPECT_FALSE (said.contains ("world file")) << said;
    // The strip saved the icon at the size it drew it.
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    const auto* strip = saved->getChildByName ("APPLICATION");
    ASSERT_NE (strip, nullptr);
    juce::MemoryBlock icon;
    ASSERT_TRUE (icon.fromBase64Encoding (strip->getStringAttribute ("icon")));
    const auto picture = juce::ImageFileFormat::loadFrom (icon.getData(), icon.getSize());
    EXPECT_EQ (picture.getBounds().toString().toStdString(), "0 0 70 18");
    EXPECT_EQ (picture.getPixelAt (35, 9), juce::Colours::red);
}

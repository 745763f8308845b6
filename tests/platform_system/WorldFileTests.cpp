/*
 * Tests readWorldFile, which parses a JSON world description into a SimulatedWorld. That world
 * holds the audio world the HAL server runs and the application list the workspace shows.
 * loadSimulatedWorld, defaultSimulatedWorld and useWorldFile are tested too. The fixture points
 * the HAL data folder at a temporary folder, where write() puts the JSON and the helpers put icon
 * files; teardown removes the world provider, stops the server and empties the workspace. A
 * successful read is checked field by field. A refused file must fail with a message naming the
 * place of the fault and leave the world untouched. Icons past the file's picture bound are
 * dropped with a warning while the read still succeeds.
 */
#include "system/WorldFile.h"

#include "hal/AudioServer.h"
#include "hal/HalConfiguration.h"
#include "hal/TestHooks.h"

#include "HostilePictures.h"
#include "TestSupport.h"

#include <CoreAudio/AudioHardware.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace pravel::platform;
namespace hal = pravel::hal;

namespace
{
class WorldFileTest : public ::testing::Test
{
protected:
    // The data folder is also where the world file and its icons are written, so the loading tests
    // find World.json there.
    void SetUp() override { hal::setDataFolder (folder.get().getFullPathName().toStdString()); }
    void TearDown() override
    {
        // Undoes useWorldFile before the server is stopped, so later tests start it without this
        // folder's world.
        hal::AudioServer::setWorldProvider (nullptr);
        hal::test::stopServer();
        hal::setDataFolder ({});
        Workspace::shared().setRunningApplications ({});
        pravel::test::runMessageLoopFor (0);
    }

    // Overwrites the file each time, so one test can replace the world it loads by writing again
    // under the default name.
    juce::File write (const juce::String& json, const juce::String& name = "World.json")
    {
        auto file = folder.get().getChildFile (name);
        file.replaceWithText (json);
        return file;
    }

    void writeIcon (const juce::String& name)
    {
        juce::Image image (juce::Image::ARGB, 8, 4, true);
        // The red pixel at the origin makes the picture non-blank, so a decoded icon can be told
        // apart from an empty image.
        image.setPixelAt (0, 0, juce::Colours::red);
        juce::FileOutputStream out (folder.get().getChildFile (name));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // A red GIF of 8192 x 2048 (at the pixel bound) in about 9 KB.
    void writeLargeIcon (const juce::String& name)
    {
        // The file is small but decodes to 8192 × 2048 × 4 bytes, which is 64 MiB. The picture
        // bound tests count that figure.
        const auto gif = hostile::flatGif (8192, 2048);
        ASSERT_TRUE (folder.get().getChildFile (name).replaceWithData (gif.getData(), gif.getSize()));
    }

    pravel::test::TemporaryFolder folder;
};

// Covers every section the reader knows, including a client with no signal, a relative file path,
// and one icon named through a path that leads back to the same file.
const char* fullWorld = R"({
  "devices": [
    { "name": "Desk Mic", "uid": "DESK_MIC", "transport": "usb", "inputs": 2,
      "sampleRates": [44100, 48000], "sampleRate": 44100, "bufferFrames": 256,
      "inputSignals": [ { "sine": 330, "amplitude": 0.5 }, "silence" ] },
    { "name": "Monitors", "uid": "MONITORS", "manufacturer": "Acme", "outputs": 2, "hidden": false,
      "outputVolume": { "elements": [1, 2], "scalar": 0.5, "minDecibels": -80, "maxDecibels": 6, "mute": false } },
    { "name": "Line In", "uid": "LINE", "inputs": 1, "canBeDefault": false,
      "inputSignals": [ { "noise": 0.2, "seed": 9 } ] },
    { "name": "Player", "uid": "PLAYER", "inputs": 1, "inputSignals": [ { "file": "tone.wav", "gain": 0.5 } ] }
  ],
  "captureDevice": { "inputs": 24, "sampleRates": [48000, 96000] },
  "applications": [
    { "name": "Radio", "bundleID": "org.example.radio", "pid": 700, "icon": "radio.png", "activationPolicy": "accessory",
      "clients": [ { "id": 7, "signal": { "sine": 880 } }, { "id": 8, "doingIO": false } ] },
    { "name": "Helper", "pid": 701, "activationPolicy": "prohibited" },
    { "name": "Wall", "pid": 702, "icon": "wall.gif" },
    { "name": "Wall Again", "pid": 703, "icon": "Pictures/../wall.gif" }
  ],
  "driverBundles": [ "Drivers/Loopback.driver" ],
  "driversBesideExecutable": true,
  "defaultInput": "DESK_MIC",
  "defaultOutput": "MONITORS"
})";
} // namespace

TEST_F (WorldFileTest, AFullWorldFileFillsTheAudioWorldAndTheWorkspaceList)
{
    writeIcon ("radio.png");
    writeLargeIcon ("wall.gif");
    folder.get().getChildFile ("Pictures").createDirectory();
    folder.get().getChildFile ("tone.wav").replaceWithText ("RIFF"); // only its presence is checked here
    SimulatedWorld world;
    juce::StringArray warnings;
    // Passing a list collects the warnings that do not make the read fail. This file should
    // produce none.
    const auto result = readWorldFile (write (fullWorld), world, &warnings);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");

    const auto& a = world.audio;
    ASSERT_EQ (a.devices.size(), 4u);
    const auto& mic = a.devices[0];
    EXPECT_EQ (mic.name, "Desk Mic");
    EXPECT_EQ (mic.transportType, (UInt32) kAudioDeviceTransportTypeUSB);
    EXPECT_EQ (mic.inputChannels, 2u);
    EXPECT_EQ (mic.outputChannels, 0u);
    // 44100 is accepted because it is one of the listed sampleRates.
    EXPECT_EQ (mic.nominalSampleRate, 44100.0);
    EXPECT_EQ (mic.bufferFrameSize, 256u);
    ASSERT_EQ (mic.inputSignals.size(), 2u);
    EXPECT_EQ (mic.inputSignals[0].kind, hal::TestSignal::Kind::sine);
    EXPECT_EQ (mic.inputSignals[0].frequency, 330.0);
    EXPECT_FLOAT_EQ (mic.inputSignals[0].amplitude, 0.5f);
    EXPECT_EQ (mic.inputSignals[1].kind, hal::TestSignal::Kind::silence);

    const auto& monitors = a.devices[1];
    EXPECT_EQ (monitors.manufacturer, "Acme");
    ASSERT_TRUE (monitors.outputVolume.has_value());
    EXPECT_EQ (monitors.outputVolume->elements, (std::vector<AudioObjectPropertyElement> { 1, 2 }));
    EXPECT_FLOAT_EQ (monitors.outputVolume->maxDecibels, 6.0f);
    // "mute": false in the file gives a volume control with no mute.
    EXPECT_FALSE (monitors.outputVolume->hasMute);
    // Monitors lists no rates and no sampleRate, so the default of 48000 holds.
    EXPECT_EQ (monitors.nominalSampleRate, 48000.0) << "defaults hold where the file says nothing";

    EXPECT_FALSE (a.devices[2].canBeDefault);
    EXPECT_EQ (a.devices[2].inputSignals[0].kind, hal::TestSignal::Kind::noise);
    EXPECT_EQ (a.devices[2].inputSignals[0].seed, 9u);
    // "tone.wav" is resolved against the world file's folder, which is why the file had to exist
    // in that folder.
    EXPECT_EQ (a.devices[3].inputSignals[0].filePath, folder.get().getChildFile ("tone.wav").getFullPathName().toStdString())
        << "paths are relative to the world file";

    ASSERT_TRUE (a.captureDevice.has_value());
    // The file gives only inputs and rates, so the name and uid must come from the reader itself.
    EXPECT_EQ (a.captureDevice->name, "PRAVEL");
    EXPECT_EQ (a.captureDevice->uid, "ZOrbrookDevice_UID20");
    EXPECT_EQ (a.captureDevice->inputChannels, 24u);
    // No sampleRate is given, and the result is 48000, the first of the listed rates.
    EXPECT_EQ (a.captureDevice->nominalSampleRate, 48000.0);

    ASSERT_EQ (a.applications.size(), 4u);
    EXPECT_EQ (a.applications[0].processID, 700);
    ASSERT_EQ (a.applications[0].audioClients.size(), 2u);
    EXPECT_EQ (a.applications[0].audioClients[0].signal.frequency, 880.0);
    EXPECT_FALSE (a.applications[0].audioClients[1].doingIO);
    // The relative driver bundle path is resolved against the world file's folder, as input files
    // are.
    EXPECT_EQ (a.driverBundles, std::vector<std::string> { folder.get().getChildFile ("Drivers/Loopback.driver").getFullPathName().toStdString() });
    EXPECT_TRUE (a.driversBesideExecutable);
    EXPECT_EQ (a.defaultInputUID, "DESK_MIC");
    EXPECT_EQ (a.defaultOutputUID, "MONITORS");

    ASSERT_EQ (world.applications.size(), 4u);
    EXPECT_EQ (world.applications[0].localizedName, "Radio");
    EXPECT_EQ (world.applications[0].bundleIdentifier, "org.example.radio");
    EXPECT_EQ (world.applications[0].activationPolicy, ApplicationActivationPolicy::accessory);
    ASSERT_TRUE (world.applications[0].icon.isValid());
    // The 8 × 4 picture is not scaled up.
    EXPECT_EQ (world.applications[0].icon.getWidth(), 8) << "the icon keeps its own size";
    EXPECT_EQ (world.applications[1].activationPolicy, ApplicationActivationPolicy::prohibited);
    EXPECT_FALSE (world.applications[1].icon.isValid());

    // A large icon is kept at the size it is drawn at, and a file named twice is read once.
    const auto& wall = world.applications[2].icon;
    ASSERT_TRUE (wall.isValid());
    // The 8192 × 2048 picture is reduced to 70 × 18. Its centre pixel at 35, 9 is still red.
    EXPECT_EQ (wall.getBounds().toString().toStdString(), "0 0 70 18");
    EXPECT_EQ (wall.getPixelAt (35, 9), juce::Colours::red);
    // wall.gif and Pictures/../wall.gif are the same file, and both applications must end up with
    // equal images.
    EXPECT_TRUE (world.applications[3].icon == wall) << "the second name for the file got a picture of its own";
}

TEST_F (WorldFileTest, BadFilesAreRefusedWithThePlaceOfTheFault)
{
    // Nested 100,000 deep (the framework's parser recursed to a stack overflow), and an icon with one
    // flipped bit in its picture data (the framework's decoder ran on after the library's error).
    const std::string deep = "{\"devices\": " + std::string (100000, '[') + std::string (100000, ']') + "}";
    // Written as a valid PNG first, then damaged in place below.
    writeIcon ("damaged.png");
    {
        juce::MemoryBlock png;
        folder.get().getChildFile ("damaged.png").loadFileAsData (png);
        static_cast<char*> (png.getData())[png.getSize() - 20] ^= 0x04; // inside IDAT, before its CRC and IEND
        folder.get().getChildFile ("damaged.png").replaceWithData (png.getData(), png.getSize());
    }
    struct Case
    {
        const char* json;
        const char* expected; // part of the message
    };
    // Each case holds one fault and the part of the message it must produce. For example, inputs
    // of 100000 and of 1e30 both fall outside 0 to 256, so both get the range message rather than
    // a type message.
    const Case cases[] = {
        { "{ \"devices\": [ ", "not JSON" },
        { "[1, 2]", "the file: expected an object" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "inputs": "two" } ] })", "devices[0].inputs: expected a whole number" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "inputs": 100000 } ] })", "devices[0].inputs: expected a whole number from 0 to 256" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "inputs": 1e30 } ] })", "devices[0].inputs: expected a whole number from 0 to 256" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "inputs": 1, "inputSignals": [ { "noise": 0.1, "seed": -1e300 } ] } ] })", "inputSignals[0].seed: expected a whole number from 0" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "inptus": 2 } ] })", "devices[0].inptus: unknown key" },
        { R"({ "devices": [ { "name": "A", "uid": "A" }, { "name": "B", "uid": "A" } ] })", "devices[1].uid: used twice" },
        { R"({ "devices": [ { "name": "A" } ] })", "devices[0].uid: missing" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "sampleRates": [48000], "sampleRate": 44100 } ] })", "devices[0].sampleRate: not one of" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "inputs": 1, "inputSignals": [ { "sine": 440, "noise": 0.1 } ] } ] })", "devices[0].inputSignals[0]: expected exactly one" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "inputs": 1, "inputSignals": [ "loud" ] } ] })", "devices[0].inputSignals[0]: expected \"silence\"" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "inputs": 1, "inputSignals": [ { "file": "missing.wav" } ] } ] })", "devices[0].inputSignals[0].file: no such file" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "inputs": 1, "inputSignals": [ "silence", "silence" ] } ] })", "more signals than input channels" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "transport": "carrier pigeon" } ] })", "devices[0].transport: unknown transport" },
        { R"({ "devices": [ { "name": "A", "uid": "A", "outputVolume": { "minDecibels": -10, "maxDecibels": -20 } } ] })", "outputVolume.maxDecibels: must lie above" },
        { R"({ "captureDevice": { "inputs": 8 } })", "captureDevice.inputs: expected a whole number from 20" },
        { R"({ "applications": [ { "name": "X" } ] })", "applications[0].pid: missing" },
        { R"({ "applications": [ { "name": "X", "pid": 5 }, { "name": "Y", "pid": 5 } ] })", "applications[1].pid: used twice" },
        { R"({ "applications": [ { "name": "X", "pid": 5, "clients": [ { "id": 3 }, { "id": 3 } ] } ] })", "client id 3 used twice" },
        { R"({ "applications": [ { "name": "X", "pid": 5, "icon": "none.png" } ] })", "applications[0].icon: not a readable image" },
        { R"({ "applications": [ { "name": "X", "pid": 5, "activationPolicy": "sometimes" } ] })", "applications[0].activationPolicy: expected" },
        { R"({ "defaultOutput": "NOBODY" })", "defaultOutput: no device has the uid" },
        { R"({ "jack": true })", "jack: expected an object" },
        { R"({ "jack": { "use": "yes" } })", "jack.use: expected true or false" },
        { R"({ "jack": { "sever": "studio" } })", "jack.sever: unknown key" },
        { R"({ "jack": { "server": 7 } })", "jack.server: expected text" },
        { R"({ "simulatedHardware": 0 })", "simulatedHardware: expected true or false" },
        { deep.c_str(), "not JSON (nested deeper than 256 levels)" },
        { R"({ "applications": [ { "name": "X", "pid": 5, "icon": "damaged.png" } ] })", "applications[0].icon: not a readable image" },
    };

    // A fresh world for each case, so that one case's partial read cannot hide another's.
    for (auto& c : cases)
    {
        SimulatedWorld world;
        // A value the file cannot set. If it is still here after a refused read, nothing was
        // written into the world.
        world.audio.defaultOutputUID = "untouched";
        const auto result = readWorldFile (write (c.json), world);
        EXPECT_TRUE (result.failed()) << c.json;
        EXPECT_TRUE (result.getErrorMessage().contains (c.expected)) << c.json << "\n -> " << result.getErrorMessage();
        EXPECT_EQ (world.audio.defaultOutputUID, "untouched") << "a refused file changes nothing";
    }

    SimulatedWorld world;
    // A file that does not exist fails as well.
    EXPECT_TRUE (readWorldFile (folder.get().getChildFile ("absent.json"), world).failed());
}

// Each picture at the pixel bound takes 64 MiB of the 256 MiB a world file's pictures may take: three
// are read, and a fourth file is not.
TEST_F (WorldFileTest, IconsPastTheBoundOfTheFilesPicturesAreLeftOutWithAWarning)
{
    for (const auto* name : { "a.gif", "b.gif", "c.gif", "d.gif" })
        writeLargeIcon (name);
    writeIcon ("small.png");
    // A hard link gives a second name for a.gif's file, so the bound can be checked to count a
    // file only once under any name.
    ASSERT_EQ (::link (folder.get().getChildFile ("a.gif").getFullPathName().toRawUTF8(),
                       folder.get().getChildFile ("a-link.gif").getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        const char* what;
        std::vector<const char*> icons; // one application each, in order
        std::vector<int> leftOut;       // the applications without their icon, each with its warning
    };
    // Each large picture costs 64 MiB plus its file, against a bound of 256 MiB. Three take just
    // over 192 MiB; a fourth would pass 256 MiB and is left out. A link or repeat of a.gif adds
    // nothing. d.gif named again is refused again. small.png costs only 8 × 4 × 4 = 128 bytes plus
    // its file, so it still fits after the refusal.
    const Case cases[] = {
        { "the fourth picture at the bound", { "a.gif", "b.gif", "c.gif", "d.gif" }, { 3 } },
        { "a file read already, under another name", { "a.gif", "b.gif", "c.gif", "a-link.gif", "a.gif" }, {} },
        { "a file past the bound, named again", { "a.gif", "b.gif", "c.gif", "d.gif", "small.png", "d.gif" }, { 3, 5 } },
        { "a small picture after it", { "a.gif", "b.gif", "c.gif", "d.gif", "small.png" }, { 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One application per icon, with pids from 100 and names "App 0", "App 1", and so on.
        juce::String json = R"({ "applications": [ )";
        for (size_t i = 0; i < c.icons.size(); ++i)
            json << (i > 0 ? ", " : "") << R"({ "name": "App )" << (int) i << R"(", "pid": )" << (int) (100 + i) << R"(, "icon": ")"
                 << c.icons[i] << R"(" })";
        json << " ] }";
        const auto file = write (json);

        SimulatedWorld world;
        juce::StringArray warnings;
        const auto result = readWorldFile (file, world, &warnings);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        ASSERT_EQ (world.applications.size(), c.icons.size());
        juce::StringArray expected;
        for (size_t i = 0; i < c.icons.size(); ++i)
        {
            // An application should have an icon exactly when its index is not in leftOut.
            const bool leftOut = std::find (c.leftOut.begin(), c.leftOut.end(), (int) i) != c.leftOut.end();
            EXPECT_EQ (world.applications[i].icon.isValid(), ! leftOut) << "application " << i;
            if (leftOut)
                expected.add (file.getFullPathName() + ": applications[" + juce::String ((int) i)
                              + "].icon: past the 256 MiB the world file's pictures may take (their files and four bytes a pixel): "
                              + folder.get().getChildFile (c.icons[i]).getFullPathName());
        }
        // The warnings must match in text and order: one per left-out application, naming the
        // world file, the path of the field and the picture file.
        EXPECT_EQ (warnings.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    }
}

TEST_F (WorldFileTest, AJackServerIsJoinedAndTheSimulatedHardwareKeptUnlessTheFileSaysOtherwise)
{
    SimulatedWorld world;
    // An empty object keeps every default: a JACK server is joined, no server name is set, and the
    // simulated hardware stays.
    ASSERT_TRUE (readWorldFile (write ("{}"), world).wasOk());
    EXPECT_TRUE (world.audio.jack.use);
    EXPECT_EQ (world.audio.jack.server, "");
    EXPECT_TRUE (world.audio.simulatedHardware);

    // Reading into the same world again replaces all three values.
    ASSERT_TRUE (readWorldFile (write (R"({ "jack": { "use": false, "server": "studio" }, "simulatedHardware": false })"), world).wasOk());
    EXPECT_FALSE (world.audio.jack.use);
    EXPECT_EQ (world.audio.jack.server, "studio");
    EXPECT_FALSE (world.audio.simulatedHardware);

    // Naming only a server turns use back to true, so each read starts from the defaults rather
    // than from the last file read.
    ASSERT_TRUE (readWorldFile (write (R"({ "jack": { "server": "studio" } })"), world).wasOk());
    EXPECT_TRUE (world.audio.jack.use);

    EXPECT_TRUE (defaultSimulatedWorld().audio.jack.use) << "the program's built-in world joins a server that answers";
    EXPECT_FALSE (hal::defaultWorld().jack.use) << "worlds built in code stay simulated";
}

TEST_F (WorldFileTest, WithoutAReadableFileTheDefaultWorldHolds)
{
    // No World.json has been written yet, so the built-in world is loaded.
    auto world = loadSimulatedWorld();
    EXPECT_EQ (world.audio.devices.size(), hal::defaultWorld().devices.size());
    ASSERT_FALSE (world.applications.empty());
    EXPECT_EQ (world.applications.size(), world.audio.applications.size());
    // Every built-in application comes with an icon.
    for (auto& app : world.applications)
        EXPECT_TRUE (app.icon.isValid()) << app.localizedName;

    // A devices value that is not a list makes the file invalid, so the default world is used
    // instead.
    write ("{ \"devices\": 3 }");
    world = loadSimulatedWorld();
    EXPECT_EQ (world.audio.devices.size(), hal::defaultWorld().devices.size()) << "a bad file is ignored";

    write (R"({ "devices": [ { "name": "Only Device", "uid": "ONLY", "outputs": 2 } ] })");
    world = loadSimulatedWorld();
    ASSERT_EQ (world.audio.devices.size(), 1u);
    // A file that names no capture device gets none, rather than the default's.
    EXPECT_FALSE (world.audio.captureDevice.has_value()) << "a world without a capture device has none";
    EXPECT_TRUE (world.applications.empty());
}

TEST_F (WorldFileTest, TheServerStartsWithTheFilesWorldAndTheWorkspaceGetsItsApplications)
{
    write (R"({
      "devices": [ { "name": "File Speakers", "uid": "FILE_SPK", "outputs": 2 } ],
      "applications": [ { "name": "Radio", "bundleID": "org.example.radio", "pid": 900 } ]
    })");
    // The server is stopped so that the first property call below starts it again with the file's
    // world.
    hal::test::stopServer();
    useWorldFile();

    // The first client call starts the server.
    const AudioObjectPropertyAddress devices { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    UInt32 size = 0;
    // The devices property holds one AudioObjectID per device. A size of one ID means the file's
    // single device is the only one.
    ASSERT_EQ (AudioObjectGetPropertyDataSize (kAudioObjectSystemObject, &devices, 0, nullptr, &size), 0);
    EXPECT_EQ (size, sizeof (AudioObjectID));
    EXPECT_NE (hal::test::deviceForUID ("FILE_SPK"), 0u);

    // Starting the server also filled the workspace with the file's applications.
    const auto running = Workspace::shared().runningApplications();
    ASSERT_EQ (running.size(), 1u);
    EXPECT_EQ (running[0].localizedName, "Radio");
    EXPECT_EQ (running[0].processIdentifier, 900);
}

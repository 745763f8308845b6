// A user's journeys through the built application: a world of their own written into the world
// file, a session, takes recorded through OSC. Everything is observed from outside the process, as a
// user or a remote controller can: OSC answers, the recorder's files, the session and settings the
// quit leaves, the exit status.
#include "HostilePictures.h"
#include "HostileSamples.h"
#include "JourneySupport.h"

#include "DamagedStates.h"
#include "PluginFixtures.h"
#include "sampler/SampleFrames.h"

#include <BinaryData.h>

#include <atomic>
#include <thread>
#include <unistd.h>

#include "DisplayTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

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

    // A world of desk speakers and the capture device alone.
    void writeSpeakersWorld()
    {
        writeWorld (R"({
          "devices": [ { "name": "Desk Speakers", "uid": "DESK_SPK", "outputs": 2 } ],
          "captureDevice": {},
          "driversBesideExecutable": true, "jack": { "use": false }
        })");
    }

    // The soundboard's document naming these files in its first slots, by their names.
    static juce::XmlElement soundboardDocument (const juce::StringArray& paths)
    {
        juce::XmlElement board ("SAMPLERPLUGIN");
        board.setAttribute ("version", "1.0");
        for (int slot = 0; slot < paths.size(); ++slot)
        {
            auto* sample = board.createNewChildElement ("SAMPLE" + juce::String (slot));
            sample->setAttribute ("SampleName", juce::File (paths[slot]).getFileNameWithoutExtension());
            sample->setAttribute ("SamplePath", paths[slot]);
        }
        return board;
    }

    // The soundboard's node (27) with this saved state text.
    static std::unique_ptr<juce::XmlElement> soundboardNode (const juce::String& state)
    {
        auto filter = std::make_unique<juce::XmlElement> ("FILTER");
        filter->setAttribute ("uid", 27);
        filter->addChildElement (pravel::test::internalDescription ("SamplerPlugin").createXml().release());
        filter->createNewChildElement ("STATE")->addTextElement (state);
        return filter;
    }

    // A session of the soundboard strip with that node, written; its file.
    juce::File writeSoundboardSession (const juce::String& state)
    {
        juce::XmlElement session ("FILTERGRAPH2");
        session.addChildElement (soundboardNode (state).release());
        session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
        addStrip (session, "SAMPLER", 0, "Soundboard")->setAttribute ("pluginUid0", 27);
        return writeSession (session);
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

// A soundboard sample whose sound goes on after a pause of two seconds plays through to that sound:
// a FLAC's pause costs almost no bytes and ends near the end of the file, as a reader's padding does.
TEST_F (UserJourney, ASoundboardSampleWithALongPausePlaysTheSoundAfterIt)
{
    writeSpeakersWorld();
    // A second of tone, two seconds of silence, a tenth of a second of tone.
    const auto file = home.get().getChildFile ("Sounds/Pause.flac");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    {
        juce::AudioBuffer<float> sound (1, 44100 + 88200 + 4410);
        sound.clear();
        for (int n = 0; n < sound.getNumSamples(); ++n)
            if (n < 44100 || n >= 44100 + 88200)
                sound.setSample (0, n, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 441.0f * (float) n / 44100.0f));
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::FlacAudioFormat().createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples()));
    }
    auto board = soundboardDocument (juce::StringArray (file.getFullPathName()));
    board.getChildByName ("SAMPLE0")->setAttribute ("PlayMode", 2); // one shot: it plays to its end
    ASSERT_TRUE (launch ({ writeSoundboardSession (pravel::test::stateTextOfDocument (board)).getFullPathName() }));

    const auto take = record ([this]
    {
        remote.send ("sampler_Slot1", 1);
        EXPECT_TRUE (remote.waitForValue ("sampler_Slot1", 1)) << "the pad did not start";
    }, 3.6);
    const auto mix = take.recording ("PRAVEL Stream Mix1", ".wav");
    EXPECT_GT (mix.loudestBlock(), -40.0) << take.names();
    // After the pause: the tenth of a second of tone, about three seconds into the take.
    EXPECT_GT (mix.loudestBlock (2.5), -40.0) << take.names();
    EXPECT_EQ (quit(), 0);
}

// A soundboard whose saved state does not read (one byte of it is not UTF-8) starts with its built-in
// sounds and tells so; the quit saves its element as it was read, with the user's three sample paths,
// not the defaults over them.
TEST_F (UserJourney, ASoundboardStateThatDoesNotReadIsSavedAgainAsItWasRead)
{
    writeSpeakersWorld();
    juce::StringArray paths;
    for (int slot = 0; slot < 3; ++slot)
        paths.add (home.get().getChildFile ("Sounds/Take " + juce::String (slot + 1) + ".wav").getFullPathName());
    const auto state = pravel::test::damagedStateText (pravel::test::stateTextOfDocument (soundboardDocument (paths)),
                                                       pravel::test::StateDamage::invalidByte, "SamplePath");
    ASSERT_TRUE (state.isNotEmpty());
    const auto filter = soundboardNode (state);
    const auto file = writeSoundboardSession (state);
    ASSERT_TRUE (launch ({ file.getFullPathName() }));

    EXPECT_EQ (quit(), 0);
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    const juce::XmlElement* soundboard = nullptr;
    for (auto* element : saved->getChildWithTagNameIterator ("FILTER"))
        if (element->getIntAttribute ("uid") == 27)
            soundboard = element;
    ASSERT_NE (soundboard, nullptr) << saved->toString().substring (0, 2000);
    EXPECT_TRUE (soundboard->isEquivalentTo (filter.get(), false)) << soundboard->toString().substring (0, 2000);
    const auto* strip = saved->getChildByName ("SAMPLER");
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getIntAttribute ("pluginUid0"), 27);
}

namespace
{
// A display's desktop as far as it keeps a window iconified: each top-level window named so is marked
// iconic (WM_STATE, as a window manager marks it) as soon as it has its name, as a desktop does with a
// program started minimised, until `restore` marks them normal, as when the user brings them up.
class IconifyingDesktop
{
public:
    IconifyingDesktop (const juce::String& displayName, const juce::String& windowName)
        : display (displayName), name (windowName), x (XOpenDisplay (displayName.toRawUTF8()))
    {
        if (x == nullptr)
            return;
        // A window manager's atom: the framework looks it up once, at its start, only if it exists.
        XInternAtom (x, "WM_STATE", False);
        XSelectInput (x, DefaultRootWindow (x), SubstructureNotifyMask);
        XSync (x, False);
        watcher = std::thread ([this] { watch(); });
    }

    ~IconifyingDesktop()
    {
        stopped = true;
        if (watcher.joinable())
            watcher.join();
        if (x != nullptr)
            XCloseDisplay (x);
    }

    bool isWatching() const { return x != nullptr; }
    bool hasIconified() const { return iconified; }

    // Marks the window normal again; false when there was none.
    bool restore()
    {
        restored = true;
        Display* other = XOpenDisplay (display.toRawUTF8());
        if (other == nullptr)
            return false;
        bool found = false;
        for (const auto& id : programtest::windowIds (name, display))
        {
            setState (other, (Window) id.getHexValue64(), NormalState);
            found = true;
        }
        XCloseDisplay (other);
        return found;
    }

private:
    static void setState (Display* d, Window window, long state)
    {
        const auto atom = XInternAtom (d, "WM_STATE", False);
        const long value[2] = { state, 0 };
        XChangeProperty (d, window, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (value), 2);
        XSync (d, False);
    }

    // Its name as WM_NAME holds it, in whatever encoding (the framework writes UTF-8).
    bool isNamed (Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const auto read = XGetWindowProperty (x, window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &count, &after, &data)
                          == Success;
        const auto named = read && data != nullptr && format == 8 && juce::String::fromUTF8 ((const char*) data, (int) count) == name;
        if (data != nullptr)
            XFree (data);
        return named;
    }

    void watch()
    {
        while (! stopped)
        {
            while (XPending (x) > 0)
            {
                XEvent event;
                XNextEvent (x, &event);
                Window window = 0;
                if (event.type == CreateNotify && ! event.xcreatewindow.override_redirect)
                {
                    window = event.xcreatewindow.window;
                    XSelectInput (x, window, PropertyChangeMask);
                }
                else if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NAME)
                {
                    window = event.xproperty.window;
                }
                if (window != 0 && ! restored && isNamed (window))
                {
                    setState (x, window, IconicState);
                    iconified = true;
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    juce::String display, name;
    Display* x;
    std::thread watcher;
    std::atomic<bool> stopped { false }, iconified { false }, restored { false };
};
} // namespace

// A soundboard whose window the session keeps open, started minimised: its window opens only once
// the user brings the main window up. Meanwhile the file of a slot that has loaded is replaced, under
// its name, by an MP3 the framework's reader opens with no channel; the window's waveform refuses it
// (reading it would write through channels that do not exist) and the program goes on and quits
// cleanly.
TEST_F (UserJourney, ASoundboardWindowOpenedAfterItsSampleWasReplacedByAnMp3OfNoChannelRefusesIt)
{
    programtest::PrivateDisplay screen;
    ASSERT_TRUE (screen.name.isNotEmpty());
    IconifyingDesktop desktop (screen.name, "PRAVEL");
    ASSERT_TRUE (desktop.isWatching());

    writeSpeakersWorld();
    const auto sample = home.get().getChildFile ("Sounds/Applause.mp3");
    ASSERT_TRUE (sample.getParentDirectory().createDirectory());
    ASSERT_TRUE (sample.replaceWithData (BinaryData::applause_mp3, (size_t) BinaryData::applause_mp3Size));
    auto node = soundboardNode (pravel::test::stateTextOfDocument (soundboardDocument (juce::StringArray (sample.getFullPathName()))));
    node->setAttribute ("uiopen_Normal", 1);
    node->setAttribute ("uiLastX_Normal", 100);
    node->setAttribute ("uiLastY_Normal", 100);
    juce::XmlElement session ("FILTERGRAPH2");
    session.addChildElement (node.release());
    session.createNewChildElement ("PRAVEL")->setAttribute ("scale", 100.0);
    addStrip (session, "SAMPLER", 0, "Soundboard")->setAttribute ("pluginUid0", 27);
    const auto file = writeSession (session);

    pid = programtest::startApplication (home.get(), { file.getFullPathName() }, errors(), screen.name);
    ASSERT_GT (pid, 0);
    ASSERT_TRUE (remote.ask ("main_recordButton", 60s).has_value()) << errors().loadFileAsString();
    ASSERT_TRUE (desktop.hasIconified());
    EXPECT_FALSE (programtest::windowIsMapped ("SamplerPlugin", screen.name)) << "the soundboard's window opened while minimised";

    const auto bad = hostile::mp3OfNoChannel();
    ASSERT_TRUE (sample.replaceWithData (bad.getData(), bad.getSize()));
    ASSERT_TRUE (desktop.restore());
    EXPECT_TRUE (waitUntil ([&] { return programtest::windowIsMapped ("SamplerPlugin", screen.name); }, 20s))
        << "the soundboard's window never opened";
    // The window's editor hands the slot back to the soundboard, which refuses the file, as it sets
    // the waveform's reader, whose thread reads at once.
    EXPECT_TRUE (waitUntil ([&] { return errors().loadFileAsString().contains ("Failed to load the sample: Applause"); }, 20s));

    EXPECT_TRUE (remote.ask ("main_recordButton").has_value()) << "no OSC answer after the window opened";
    EXPECT_EQ (quit(), 0) << errors().loadFileAsString();
    EXPECT_TRUE (errors().loadFileAsString().contains ("Its reader finds 0 channels in it")) << errors().loadFileAsString();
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

namespace
{
// The sample paths of the soundboard's saved state, slot by slot.
juce::StringArray savedSamplePaths (const juce::XmlElement& session, int uid)
{
    for (auto* filter : session.getChildWithTagNameIterator ("FILTER"))
    {
        if (filter->getIntAttribute ("uid") != uid)
            continue;
        juce::MemoryBlock block;
        if (const auto* state = filter->getChildByName ("STATE"); state == nullptr || ! block.fromBase64Encoding (state->getAllSubText()))
            return {};
        const auto board = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        if (board == nullptr)
            return {};
        juce::StringArray paths;
        for (int slot = 0; slot < 20; ++slot)
            if (const auto* sample = board->getChildByName ("SAMPLE" + juce::String (slot)))
                paths.add (sample->getStringAttribute ("SamplePath"));
        return paths;
    }
    return {};
}
} // namespace

// Sample files that decode to gigabytes from kilobytes on disk, and short sounds behind metadata that
// would take gigabytes or overflow the stack, or whose frames the framework's readers never get
// through. Under a 6 GB address-space limit the program starts with them, holds no more than the
// samples' floats (within the soundboard's bound) beside its own needs, refuses what is past the
// bound or cannot be read, and the quit keeps every slot's path.
TEST_F (UserJourney, SamplesThatDecodeToGigabytesStartWithinTheSoundboardsBoundAndKeepTheirPaths)
{
    writeSpeakersWorld();
    const auto sounds = home.get().getChildFile ("Sounds");
    ASSERT_TRUE (sounds.createDirectory());
    constexpr juce::int64 MiB = 1 << 20;

    const struct
    {
        const char* what;
        std::function<juce::StringArray()> make;
        juce::int64 floatBytes; // what the slots that load hold as floats
        juce::String said = {}; // what standard error tells of the slots that do not
    } rows[] = {
        { "a FLAC of 4,096 constant blocks of 65,535 frames (59 KB, just under 2^28 values)",
          [&]
          {
              EXPECT_TRUE (hostile::writeConstantFlac (sounds.getChildFile ("constant.flac"), 4096, 65535));
              return juce::StringArray (sounds.getChildFile ("constant.flac").getFullPathName());
          },
          4096ll * 65535 * 4 },
        { "a WAV of 2^28 values, 512 MiB with nothing on disk",
          [&]
          {
              EXPECT_TRUE (pravel::test::writeSilentWav (sounds.getChildFile ("sparse.wav"), 1u << 28));
              return juce::StringArray (sounds.getChildFile ("sparse.wav").getFullPathName());
          },
          1024 * MiB },
        { "twenty slots of FLACs of 2^26 values each",
          [&]
          {
              EXPECT_TRUE (hostile::writeConstantFlac (sounds.getChildFile ("quarter.flac"), 2048, 32768));
              juce::StringArray paths;
              for (int slot = 0; slot < 20; ++slot)
              {
                  const auto copy = sounds.getChildFile ("quarter " + juce::String (slot + 1) + ".flac");
                  EXPECT_TRUE (sounds.getChildFile ("quarter.flac").copyFileTo (copy));
                  paths.add (copy.getFullPathName());
              }
              return paths;
          },
          maxSoundboardValues * 4 },
        // The waveforms keep the two channels their samples keep, not 64.
        { "twenty slots of 64-channel 8-bit WAVs of 2^22 frames (256 MiB each, nothing on disk)",
          [&]
          {
              juce::StringArray paths;
              for (int slot = 0; slot < 20; ++slot)
              {
                  const auto wide = sounds.getChildFile ("wide " + juce::String (slot + 1) + ".wav");
                  EXPECT_TRUE (pravel::test::writeSilentWav (wide, 1u << 22, 64, 8));
                  paths.add (wide.getFullPathName());
              }
              return paths;
          },
          20ll * 2 * ((1 << 22) + 4) * 4 },
    };
    // A tenth of a second of sound behind metadata that the framework's readers parse without bounds,
    // and sound they cannot read.
    const struct
    {
        const char* what;
        hostile::FileLayout file;
        const char* name;
        juce::String said = {};
    } metadata[] = {
        { "a WAV whose iXML holds 40,000 nested elements",
          hostile::wavWith (4800, { { "iXML", hostile::textBlock (hostile::nested ("BWFXML", 40000)) } }), "nested.wav" },
        { "a WAV whose cue chunk declares 8,000,000 points (192 MB, nothing on disk)", hostile::wavWith (4800, { hostile::cuePoints (8000000) }),
          "cue.wav" },
        { "a WAV whose iXML is 2,000 MiB of zeros (nothing on disk)", hostile::wavWith (4800, { { "iXML", {}, 2000ll << 20 } }), "zeros.wav" },
        { "an AIFF whose instrument chunk claims 2,000 MiB (nothing on disk)", hostile::aiffWith (4800, { { "INST", {}, 2000ll << 20 } }),
          "instrument.aif" },
        // Frames wider than the 5,760 bytes the framework's readers take a turn, refused (they would read
        // none a turn, for ever).
        { "an AIFF of 2 channels of 23,048-bit samples",
          hostile::aiffWith (2, {}, false, hostile::formatWith ([] (hostile::SoundFormat& f) { f.channels = 2; f.bits = 23048; })), "wide.aif",
          "PRAVEL: Failed to load the sample: wide\nPRAVEL: Please check this path: " + sounds.getChildFile ("wide.aif").getFullPathName()
              + "\nPRAVEL: Its samples are 23048 bits: samples of 8 to 32 bits are read.\n" },
        { "a 64-channel AIFF of 728-bit samples",
          hostile::aiffWith (1, {}, false, hostile::formatWith ([] (hostile::SoundFormat& f) { f.channels = 64; f.bits = 728; })), "channels.aif",
          "PRAVEL: Its samples are 728 bits: samples of 8 to 32 bits are read.\n" },
        { "a WAV whose bits field is 0xffff and whose frame is 2^29 + 2 bytes by its byte rate (nothing on disk)",
          hostile::wavWith (1, {}, false,
                            hostile::formatWith (
                                [] (hostile::SoundFormat& f)
                                {
                                    f.bits = 0xffff;
                                    f.rate = 1;
                                    f.byteRate = f.dataBytes = (1 << 29) + 2;
                                })),
          "ffff.wav", "PRAVEL: Its samples are 65535 bits: samples of 8 to 32 bits are read.\n" },
    };
    std::vector<std::remove_const_t<std::remove_reference_t<decltype (rows[0])>>> all (std::begin (rows), std::end (rows));
    for (const auto& m : metadata)
        all.push_back ({ m.what,
                         [&sounds, entry = &m]
                         {
                             EXPECT_TRUE (entry->file.writeTo (sounds.getChildFile (entry->name)));
                             return juce::StringArray (sounds.getChildFile (entry->name).getFullPathName());
                         },
                         0, m.said });

    for (const auto& row : all)
    {
        SCOPED_TRACE (row.what);
        const auto paths = row.make();
        const auto file = writeSoundboardSession (pravel::test::stateTextOfDocument (soundboardDocument (paths)));

        addressSpaceLimit = 6000 * MiB;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE (launch ({ file.getFullPathName() }));
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        const auto peak = (juce::int64) peakResidentKilobytes (pid) * 1024;
        std::printf ("%s: answered after %.1f s, %.0f MiB resident at most\n", row.what, seconds, (double) peak / MiB);
        EXPECT_LT (peak, row.floatBytes + 400 * MiB);

        EXPECT_EQ (quit(), 0) << errors().loadFileAsString();
        EXPECT_TRUE (errors().loadFileAsString().contains (row.said)) << errors().loadFileAsString();
        const auto saved = juce::parseXML (file);
        ASSERT_NE (saved, nullptr);
        // The slots past the row's keep their built-in sounds, which have no path.
        auto expected = paths;
        while (expected.size() < 20)
            expected.add ({});
        EXPECT_EQ (savedSamplePaths (*saved, 27).joinIntoString ("\n"), expected.joinIntoString ("\n"));
    }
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

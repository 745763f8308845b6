// The soundboard's saved state: the document a processor writes and what restoring one does.
#include "SamplerTestSupport.h"

#include "AllocationCounter.h"
#include "BinaryData.h"
#include "recorder/LAMEEncoderRealTimeAudioFormat.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

using namespace samplertest;

namespace
{
// Packs a document in the binary framing that AudioProcessor::copyXmlToBinary writes, which is the
// framing documentOf shows getStateInformation produces. Hand-built documents therefore reach
// setStateInformation the way a saved one would.
juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Saves the processor's state and decodes it back to XML. The result is null if the block is not
// in copyXmlToBinary's framing, which is why callers assert on it before use.
std::unique_ptr<juce::XmlElement> documentOf (SamplerAudioProcessor& proc)
{
    juce::MemoryBlock block;
    proc.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Fixture for restore tests. It adds a temporary folder and a ten-second WAV in it to the shared
// soundboard fixture, whose processor, alerts and rendering helpers the tests below use.
class StateTest : public SamplerTest
{
protected:
    // The members are constructed before this body runs, so the folder already exists when the
    // file is written into it.
    StateTest()
    {
        // A 10-second file at a low rate.
        tenSeconds = folder.get().getChildFile ("ten seconds.wav");
        // 10000 frames at 1000 Hz make ten seconds. Default loop points of 10% and 90% of the
        // duration then fall at 1.0 and 9.0 seconds, which the restore rows without loop points
        // expect.
        tenSeconds.replaceWithData (wavBytes (ramp (10000), 1000.0).getData(), wavBytes (ramp (10000), 1000.0).getSize());
    }

    // A null target restores into the fixture's own processor. Another soundboard can be passed to
    // show that the bound on samples is shared between soundboards.
    void restore (const juce::XmlElement& xml, SamplerAudioProcessor* into = nullptr)
    {
        const auto block = blockOf (xml);
        (into != nullptr ? *into : proc).setStateInformation (block.getData(), (int) block.getSize());
    }

    // A document of these slots, each named as its file, restored.
    void restoreFiles (const std::vector<std::pair<int, juce::File>>& slots, SamplerAudioProcessor* into = nullptr)
    {
        // The document is current (version 1.0) and lists only the given slots, each with just a
        // name and a path. Volume, colour, modes and loop points are absent, so a loaded file gets
        // the 10%/90% loop points seen in the "file without loop points" row.
        juce::XmlElement xml ("SAMPLERPLUGIN");
        xml.setAttribute ("version", "1.0");
        for (const auto& [slot, file] : slots)
        {
            // Slot tags follow the same SAMPLE<n> form that a fresh processor saves.
            auto* e = xml.createNewChildElement ("SAMPLE" + juce::String (slot));
            // The name is the file name without extension, which is what the "Failed to load the
            // sample: <name>" alerts repeat.
            e->setAttribute ("SampleName", file.getFileNameWithoutExtension());
            e->setAttribute ("SamplePath", file.getFullPathName());
        }
        restore (xml, into);
    }

    // A mono 16-bit file of silence in the folder, a hole on disk.
    juce::File silentWav (const char* name, juce::uint32 frames)
    {
        // EXPECT_TRUE rather than ASSERT_TRUE: gtest's ASSERT macros return void, so they cannot
        // be used in a function that returns a File. A failed write is still reported.
        const auto file = folder.get().getChildFile (name);
        EXPECT_TRUE (pravel::test::writeSilentWav (file, frames));
        return file;
    }

    // Declared before tenSeconds, so it is built first. The WAV files the tests write live here.
    pravel::test::TemporaryFolder folder;
    juce::File tenSeconds;
};
} // namespace

TEST_F (StateTest, AFreshProcessorSavesEverySlotWithItsBuiltInValues)
{
    // The processor has had nothing restored, so every slot holds its built-in sound.
    const auto xml = documentOf (proc);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "SAMPLERPLUGIN");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0");
    // One child per slot, so all 20 slots are written even when none was changed.
    ASSERT_EQ (xml->getNumChildElements(), 20);

    // The attributes are compared as a StringArray, so their order is checked as well as their
    // names.
    const juce::StringArray order { "SampleName", "SamplePath", "SampleVolume", "SampleColour",
                                    "LoopMode", "LoopPointStart", "LoopPointEnd", "PlayMode" };
    for (int slot = 0; slot < 20; ++slot)
    {
        const auto* e = xml->getChildElement (slot);
        SCOPED_TRACE (slot);
        EXPECT_EQ (e->getTagName(), "SAMPLE" + juce::String (slot));

        juce::StringArray names;
        for (int a = 0; a < e->getNumAttributes(); ++a)
            names.add (e->getAttributeName (a));
        EXPECT_EQ (names, order);

        const auto duration = proc.getSound (slot).getSample()->getDurationSeconds();
        EXPECT_EQ (e->getStringAttribute ("SampleName"), proc.getSampleName (slot));
        EXPECT_EQ (e->getStringAttribute ("SamplePath"), "");
        EXPECT_EQ (e->getDoubleAttribute ("SampleVolume"), 1.0);
        // The colour is saved as a signed 32-bit int: 0xFF5E8798 is 4284385176, and 4284385176
        // minus 2^32 gives -10582120.
        EXPECT_EQ (e->getStringAttribute ("SampleColour"), "-10582120");
        // LoopMode::none and PlayMode::toggle are saved as 0. In the restore table, "2" reads back
        // as pingPong and "1" as hold.
        EXPECT_EQ (e->getStringAttribute ("LoopMode"), "0");
        EXPECT_EQ (e->getStringAttribute ("PlayMode"), "0");
        // The built-in loop points are 10% and 90% of each decoded sound's duration, so they
        // differ from slot to slot.
        EXPECT_NEAR (e->getDoubleAttribute ("LoopPointStart"), duration * 0.1, 1e-9);
        EXPECT_NEAR (e->getDoubleAttribute ("LoopPointEnd"), duration * 0.9, 1e-9);
    }
    // Index 6 is "Bell Alarm": a name with a space is saved as is.
    EXPECT_EQ (xml->getChildElement (6)->getStringAttribute ("SampleName"), "Bell Alarm");
}

// Each row restores a one-slot document for slot 3 into a fresh processor and checks every value
// the slot reports afterwards.
TEST_F (StateTest, RestoringASlot)
{
    struct Expect
    {
        juce::String name, path;
        float volume;
        juce::uint32 colour;
        LoopMode loop;
        PlayMode play;
        // An empty optional makes the row compare against the loop points the built-in sound had
        // before the restore.
        std::optional<juce::Range<double>> loopPoints; // none: the built-in sound's own
    };
    const auto file = tenSeconds.getFullPathName();
    const std::optional<juce::Range<double>> builtInLoop;
    using R = juce::Range<double>;

    // The root tag and whether a version attribute is present pick the document's form. The
    // attributes are the only other input.
    const struct
    {
        const char* name;
        const char* rootTag;
        bool withVersion;
        juce::StringPairArray attributes;
        Expect expect;
    } rows[] = {
        { "values", "SAMPLERPLUGIN", true,
          [] { juce::StringPairArray a; a.set ("SampleName", "Horn"); a.set ("SampleVolume", "1.75"); a.set ("SampleColour", juce::String ((int) 0xFF2E8ABF));
               // The colour goes in as the signed int of 0xFF2E8ABF, the same form a saved
               // document holds.
               a.set ("LoopMode", "2"); a.set ("PlayMode", "1"); a.set ("LoopPointStart", "0.1"); a.set ("LoopPointEnd", "0.2"); return a; }(),
          { "Horn", "", 1.75f, 0xFF2E8ABF, LoopMode::pingPong, PlayMode::hold, R (0.1, 0.2) } },
        { "minus one keeps", "SAMPLERPLUGIN", true,
          [] { juce::StringPairArray a; a.set ("SampleName", "Kept"); a.set ("SampleVolume", "-1"); a.set ("SampleColour", "-1");
               // A -1 keeps the slot's current value for volume, colour and both modes. With a
               // start of -1, the built-in loop points stay in place even though an end of 5 is
               // given.
               a.set ("LoopMode", "-1"); a.set ("PlayMode", "-1"); a.set ("LoopPointStart", "-1"); a.set ("LoopPointEnd", "5"); return a; }(),
          { "Kept", "", 1.0f, 0xFF5E8798, LoopMode::none, PlayMode::toggle, builtInLoop } },
        { "end before start", "SAMPLERPLUGIN", true,
          [file] { juce::StringPairArray a; a.set ("SampleName", "Ten"); a.set ("SamplePath", file); a.set ("LoopPointStart", "5"); a.set ("LoopPointEnd", "3"); return a; }(),
          { "Ten", file, 1.0f, 0xFF5E8798, LoopMode::none, PlayMode::toggle, R (5.0, 5.0) } },
        { "past the end", "SAMPLERPLUGIN", true,
          [file] { juce::StringPairArray a; a.set ("SampleName", "Ten"); a.set ("SamplePath", file); a.set ("LoopPointStart", "8"); a.set ("LoopPointEnd", "14"); return a; }(),
          { "Ten", file, 1.0f, 0xFF5E8798, LoopMode::none, PlayMode::toggle, R (4.0, 10.0) } },
        { "file without loop points", "SAMPLERPLUGIN", true,
          [file] { juce::StringPairArray a; a.set ("SampleName", "Ten"); a.set ("SamplePath", file); return a; }(),
          { "Ten", file, 1.0f, 0xFF5E8798, LoopMode::none, PlayMode::toggle, R (1.0, 9.0) } },
        { "lower-case tags", "samplerplugin", true,
          [] { juce::StringPairArray a; a.set ("SampleName", "Small"); a.set ("SampleVolume", "0.5"); return a; }(),
          { "Small", "", 0.5f, 0xFF5E8798, LoopMode::none, PlayMode::toggle, builtInLoop } },
        { "old document, built-in sound", "SAMPLERPLUGIN", false,
          [] { juce::StringPairArray a; a.set ("SampleName", "Renamed"); a.set ("SampleVolume", "0.25"); return a; }(),
          { "Phone", "", 0.25f, 0xFF5E8798, LoopMode::none, PlayMode::toggle, builtInLoop } },
        { "old document, file", "SAMPLERPLUGIN", false,
          [file] { juce::StringPairArray a; a.set ("SampleName", "Ten"); a.set ("SamplePath", file); return a; }(),
          { "Ten", file, 1.0f, 0xFF5E8798, LoopMode::none, PlayMode::toggle, R (1.0, 9.0) } },
    };

    // Slot 3's built-in sound is "Phone". The old-document row expects that name to stay, because
    // a document without a version does not rename a built-in sound.
    constexpr int slot = 3;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A fresh processor per row, so no row's restore changes what the next row starts from.
        SamplerAudioProcessor p;
        juce::StringArray alerts;
        p.loadFailureAlert = [&] (const juce::String& title, const juce::String&) { alerts.add (title); };
        // Read before the restore, which can replace these loop points.
        const auto builtIn = p.getSound (slot).getLoopPointsSeconds();

        juce::XmlElement xml (row.rootTag);
        if (row.withVersion)
            xml.setAttribute ("version", "1.0");
        // The child tag follows the root's case, so the lower-case row also shows that "sample3"
        // under "samplerplugin" is accepted.
        auto* e = xml.createNewChildElement (juce::String (row.rootTag).startsWith ("s") ? "sample3" : "SAMPLE3");
        for (const auto& key : row.attributes.getAllKeys())
            e->setAttribute (key, row.attributes[key]);
        const auto block = blockOf (xml);
        p.setStateInformation (block.getData(), (int) block.getSize());

        const auto& sound = p.getSound (slot);
        EXPECT_EQ (p.getSampleName (slot), row.expect.name);
        EXPECT_EQ (p.getSamplePath (slot), row.expect.path);
        EXPECT_EQ (sound.getVolume(), row.expect.volume);
        EXPECT_EQ (p.getSampleColour (slot), row.expect.colour);
        EXPECT_EQ (sound.getLoopMode(), row.expect.loop);
        EXPECT_EQ (sound.getPlayMode(), row.expect.play);
        const auto loop = sound.getLoopPointsSeconds();
        // value_or selects the built-in points read before the restore for rows that give none.
        const auto expected = row.expect.loopPoints.value_or (builtIn);
        EXPECT_NEAR (loop.getStart(), expected.getStart(), 1e-9);
        EXPECT_NEAR (loop.getEnd(), expected.getEnd(), 1e-9);
        // Rows that restore a path must have decoded the ten-second file's 10000 frames into the
        // slot.
        if (row.expect.path.isNotEmpty())
        {
            EXPECT_EQ (sound.getSample()->getLength(), 10000);
        }

        // The other slots keep everything.
        EXPECT_EQ (p.getSampleName (4), "Buzzer");
        EXPECT_TRUE (alerts.isEmpty());
    }
}

TEST_F (StateTest, ARestoreLeavesTheSoundboardSilentUntilTheVoiceSetIsRebuilt)
{
    prepare (48000.0);
    withVoices();
    start (0);
    ASSERT_GT (nextPeak(), 0.01f);

    // The processor's own document, so the restore changes no slot value. The test then shows that
    // even such a restore drops the voice set.
    const auto state = documentOf (proc);
    restore (*state);
    // After the restore, blocks render silence and positions read zero until withVoices rebuilds
    // the voices.
    EXPECT_EQ (proc.getSynthesiser().getNumVoices(), 0);
    EXPECT_EQ (peak (render()), 0.0f);
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        EXPECT_EQ (proc.getPlaybackPosition (slot), 0.0f);

    withVoices();
    start (0);
    EXPECT_GT (nextPeak(), 0.01f);
}

TEST_F (StateTest, BlocksThatAreNotTheSoundboardsDocumentAreIgnored)
{
    prepare (48000.0);
    withVoices();

    // 300 bytes, one from each counter value, that do not form a saved document.
    juce::MemoryBlock random;
    for (int i = 0; i < 300; ++i)
        random.append (&i, 1);
    // A root tag other than SAMPLERPLUGIN is refused even though it holds a well-formed SAMPLE0
    // child.
    juce::XmlElement other ("FILTERGRAPH2");
    other.createNewChildElement ("SAMPLE0")->setAttribute ("SampleName", "Other");
    const auto otherBlock = blockOf (other);
    // The right XML as raw text, without copyXmlToBinary's framing, is refused too.
    const std::string text = "<SAMPLERPLUGIN version=\"1.0\"><SAMPLE0 SampleName=\"Raw\"/></SAMPLERPLUGIN>";

    // Each is refused, which the session hears (it then keeps the text it read).
    const std::pair<const void*, int> blocks[] = { { random.getData(), (int) random.getSize() },
                                                   { otherBlock.getData(), (int) otherBlock.getSize() },
                                                   { text.data(), (int) text.size() },
                                                   { otherBlock.getData(), 5 } };
    // The last block is the other document cut to five bytes. Each call sets the refusal flag on
    // its own.
    for (const auto& [data, size] : blocks)
    {
        proc.setStateInformation (data, size);
        EXPECT_TRUE (proc.lastStateBlockRefused()) << size << " bytes";
    }

    // Unlike a restore, a refused block leaves the voice set and every slot untouched.
    EXPECT_EQ (proc.getSynthesiser().getNumVoices(), 20);
    EXPECT_EQ (proc.getSampleName (0), "Applause");

    // An empty block holds nothing to keep; the soundboard's own document is taken.
    proc.setStateInformation (nullptr, 0);
    // An empty block is not counted as refused.
    EXPECT_FALSE (proc.lastStateBlockRefused());
    // After a refused block, the processor's own document is accepted and the flag clears again,
    // so the flag reflects only the latest call.
    proc.setStateInformation (random.getData(), (int) random.getSize());
    juce::MemoryBlock own;
    proc.getStateInformation (own);
    proc.setStateInformation (own.getData(), (int) own.getSize());
    EXPECT_FALSE (proc.lastStateBlockRefused());
}

TEST_F (StateTest, AMissingFileIsReportedAndTheSlotKeepsItsSoundUnderTheRestoredNameAndPath)
{
    // Keep the built-in sample's address so the test can check that the failed load left that same
    // object in place.
    const auto* builtIn = proc.getSound (5).getSample();
    const auto missing = folder.get().getChildFile ("gone.mp3").getFullPathName();

    juce::XmlElement xml ("SAMPLERPLUGIN");
    xml.setAttribute ("version", "1.0");
    auto* e = xml.createNewChildElement ("SAMPLE5");
    e->setAttribute ("SampleName", "Gone");
    e->setAttribute ("SamplePath", missing);
    e->setAttribute ("SampleVolume", 0.5);
    restore (xml);

    // Exactly one alert, with the restored name and the missing path. No reason text follows the
    // path.
    EXPECT_EQ (alerts, juce::StringArray ("Failed to load the sample: Gone | Please check this path: " + missing));
    // The sound stays the built-in one, while name, path and volume take the restored values.
    EXPECT_EQ (proc.getSound (5).getSample(), builtIn);
    EXPECT_EQ (proc.getSampleName (5), "Gone");
    EXPECT_EQ (proc.getSamplePath (5), missing);
    EXPECT_EQ (proc.getSound (5).getVolume(), 0.5f);
}

TEST_F (StateTest, FilesThatHoldNoSoundAreReportedOnRestoreAndTheSlotKeepsItsSound)
{
    struct Case
    {
        const char* fileName;
        juce::MemoryBlock bytes;
        juce::String reason;
    };
    // Random bytes named as an MP3 give no reason after the path. A WAV whose data chunk is empty
    // gets its own explanation appended.
    const Case cases[] = {
        { "damaged.mp3", randomBytes (200000, 1), {} },
        { "empty.wav", headerOnlyWav(), "\n\nIt holds no sound: its data chunk holds no bytes of sound data." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = folder.get().getChildFile (c.fileName);
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        const auto* before = proc.getSound (7).getSample();

        juce::XmlElement xml ("SAMPLERPLUGIN");
        xml.setAttribute ("version", "1.0");
        auto* e = xml.createNewChildElement ("SAMPLE7");
        e->setAttribute ("SampleName", "Broken");
        e->setAttribute ("SamplePath", file.getFullPathName());
        // Cleared for each case, so each case is checked against its own single alert.
        alerts.clear();
        restore (xml);

        EXPECT_EQ (alerts, juce::StringArray ("Failed to load the sample: Broken | Please check this path: " + file.getFullPathName() + c.reason));
        // The same sample object as before the restore: the slot keeps what it had.
        EXPECT_EQ (proc.getSound (7).getSample(), before);
    }
}

// A slot whose sample would take the soundboard's samples past their bound together, or past the
// memory there is, is refused as a file that does not read is, with the reason in the alert: the
// slot keeps its sound, and its name and path hold the restored values.
TEST_F (StateTest, SamplesPastTheSoundboardsBoundOrTheMemoryThereIsAreRefusedWithTheirReason)
{
    // 2^28 mono frames take 1 GiB once decoded as floats. Two of them cannot fit together under
    // the 1.5 GB bound the alert states.
    const auto big = silentWav ("big.wav", 1u << 28);
    const auto bigToo = silentWav ("big too.wav", 1u << 28);
    // 2^26 frames need 256 MB as floats, which is twice the 128 MB of address space the second row
    // leaves.
    const auto quarter = silentWav ("quarter.wav", 1u << 26);

    const struct
    {
        const char* what;
        std::vector<std::pair<int, juce::File>> slots; // the last one is refused
        juce::String reason;
        // Rows marked with this run only where the allocation counter is available, because
        // address-space limits are not usable under the sanitizers.
        bool needsItsOwnAllocator = false;
    } rows[] = {
        { "a second 2^28-value file beside one that loaded", { { 3, big }, { 4, bigToo } },
          "The soundboard samples may take 1.5 GB of memory together: this one needs 1.0 GB, and the other slots leave 514.1 MB." },
        { "a 2^26-value file with 128 MB of memory left", { { 6, quarter } }, "There is not enough memory to decode it (256.0 MB).", true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The sanitizers' allocator ends the process when the address space runs out.
        if (row.needsItsOwnAllocator && ! pravel::test::ScopedAllocationCounter::isAvailable())
            continue;

        // The last slot listed in each row is the one expected to be refused.
        const auto refused = row.slots.back();
        // The rows share one processor. In the second row, slot 3 still holds its 2^28 values from
        // the first row, and the reason expected is memory rather than the bound.
        const auto* before = proc.getSound (refused.first).getSample();
        alerts.clear();
        {
            // The limit lives only for the restore inside this block, so the checks after it run
            // without it.
            std::optional<AddressSpaceLeft> limit;
            if (row.needsItsOwnAllocator)
                limit.emplace (128 << 20);
            restoreFiles (row.slots);
        }

        // Exactly one alert: the slot listed before the refused one loaded.
        ASSERT_EQ (alerts.size(), 1) << alerts.joinIntoString ("\n");
        EXPECT_TRUE (alerts[0].startsWith ("Failed to load the sample: " + refused.second.getFileNameWithoutExtension()
                                           + " | Please check this path: " + refused.second.getFullPathName() + "\n\n" + row.reason))
            << alerts[0];
        EXPECT_EQ (proc.getSound (refused.first).getSample(), before);
        EXPECT_EQ (proc.getSampleName (refused.first), refused.second.getFileNameWithoutExtension());
        EXPECT_EQ (proc.getSamplePath (refused.first), refused.second.getFullPathName());
        // Every other slot in the row holds its full 2^28 frames.
        for (const auto& [slot, file] : row.slots)
        {
            if (slot != refused.first)
            {
                EXPECT_EQ (proc.getSound (slot).getSample()->getLength(), 1 << 28);
            }
        }
    }
}

// What the program's soundboards hold together never passes the bound, whatever a restore or a
// load asks: a slot whose file is unchanged or refused keeps its sample and counts, another
// soundboard's samples count, and a slot cleared or given a new sample gives its own back.
TEST_F (StateTest, TheSamplesHeldAfterEveryChangeStayWithinTheBound)
{
    // Two files of 1 GiB each as floats, so at most one of them fits under the bound at a time.
    const auto a = silentWav ("a.wav", 1u << 28);
    const auto b = silentWav ("b.wav", 1u << 28);
    const auto broken = folder.get().getChildFile ("broken.mp3");
    ASSERT_TRUE (broken.replaceWithData (randomBytes (200000, 3).getData(), 200000));
    // Only the start of the alert is fixed. The room the other slots leave depends on what each
    // step leaves behind, so it is cut off.
    const auto noRoom = [] (const juce::File& file)
    {
        return "Failed to load the sample: " + file.getFileNameWithoutExtension() + " | Please check this path: " + file.getFullPathName()
               + "\n\nThe soundboard samples may take 1.5 GB of memory together: this one needs 1.0 GB, and the other slots leave ";
    };
    // -1 marks a slot that holds no sample at all.
    const auto length = [this] (int slot) { return proc.getSound (slot).getSample() != nullptr ? proc.getSound (slot).getSample()->getLength() : -1; };
    // Slot 0's built-in length, used to check that a refused load left slot 0 with its built-in
    // sound.
    const auto builtIn = length (0);
    prepare (48000.0);

    // Slot 1 takes 1 GiB first. Every later step is judged against that.
    restoreFiles ({ { 1, a } });
    ASSERT_EQ (length (1), 1 << 28);

    const struct
    {
        const char* what;
        std::function<void()> change;
        std::vector<juce::String> alertsStartingWith;
        std::vector<std::pair<int, int>> lengths; // slot, frames
    } steps[] = {
        { "a restore gives slot 0 another such file and slot 1 its own unchanged", [&] { restoreFiles ({ { 0, b }, { 1, a } }); },
          { noRoom (b) }, { { 0, builtIn }, { 1, 1 << 28 } } },
        { "a restore gives slot 0 another such file and slot 1 one that does not read", [&] { restoreFiles ({ { 0, b }, { 1, broken } }); },
          { noRoom (b), "Failed to load the sample: broken | Please check this path: " + broken.getFullPathName() },
          { { 0, builtIn }, { 1, 1 << 28 } } },
        { "another soundboard is given such a file", [&]
          {
              // A second soundboard. Its refusal shows that slot 1 of the fixture's processor
              // counts against the same bound.
              SamplerAudioProcessor other;
              other.loadFailureAlert = [&] (auto& title, auto& message) { alerts.add (title + " | " + message); };
              restoreFiles ({ { 0, b } }, &other);
          },
          { noRoom (b) }, {} },
        { "a restore gives slot 0 such a file and slot 1, which held one, a small one", [&] { restoreFiles ({ { 0, b }, { 1, tenSeconds } }); },
          {}, { { 0, 1 << 28 }, { 1, 10000 } } },
        { "slot 0 is given another such file in place of its own", [&]
          {
              // The change is queued, and the render after it applies it. Slot 0 swaps one 1 GiB
              // sample for another and is accepted, because its old sample gives its room back.
              proc.setSample (0, std::make_unique<FileAudioFormatReaderFactory> (a), formats);
              render();
          },
          {}, { { 0, 1 << 28 } } },
        { "slot 0 is cleared, a block runs, and slot 5 is given such a file", [&]
          {
              // A cleared slot gives its room back once a block has run, so slot 5 can then take
              // b.
              proc.setSample (0, nullptr, formats);
              render();
              proc.setSample (5, std::make_unique<FileAudioFormatReaderFactory> (b), formats);
              render();
          },
          {}, { { 0, -1 }, { 5, 1 << 28 } } },
        { "slot 6 is given such a file too", [&]
          {
              proc.setSample (6, std::make_unique<FileAudioFormatReaderFactory> (a), formats);
              render();
          },
          { noRoom (a) }, { { 5, 1 << 28 }, { 6, length (6) } } },
    };
    // Steps run in order on one processor, each starting from what the one before left.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        alerts.clear();
        step.change();
        // The number of alerts must match exactly, and each alert must start with the expected
        // text in the same order.
        ASSERT_EQ ((size_t) alerts.size(), step.alertsStartingWith.size()) << alerts.joinIntoString ("\n");
        for (size_t i = 0; i < step.alertsStartingWith.size(); ++i)
            EXPECT_TRUE (alerts[(int) i].startsWith (step.alertsStartingWith[i])) << alerts[(int) i];
        for (const auto& [slot, frames] : step.lengths)
            EXPECT_EQ (length (slot), frames) << "slot " << slot;
    }
}

// A slot plays what it reports: what was queued before a restore (no block ran between) runs before
// the restore, so the restored file is what the slot then plays, and a load queued for another slot
// still plays.
TEST_F (StateTest, WhatWasQueuedBeforeARestoreRunsBeforeIt)
{
    prepare (48000.0);
    withVoices();
    const struct
    {
        const char* what;
        int queuedSlot;
    } rows[] = {
        { "a load queued for the restored slot", 4 },
        { "a load queued for another slot", 5 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Queued with no block run yet, so the restore finds the load still pending.
        load (row.queuedSlot, ramp (3000), 1000.0);
        restoreFiles ({ { 4, tenSeconds } });
        // The render runs both the queued load and the restore. Slot 4 must end on the restored
        // file, not on the 3000 frames queued for it.
        render();

        EXPECT_EQ (proc.getSamplePath (4), tenSeconds.getFullPathName());
        EXPECT_EQ (proc.getSound (4).getSample()->getLength(), 10000);
        if (row.queuedSlot != 4)
        {
            // A load queued for a slot outside the restore still takes effect.
            EXPECT_EQ (proc.getSound (row.queuedSlot).getSample()->getLength(), 3000);
        }
    }
}

// A file's identity is taken as its reader opens: one replaced while the restore still decodes
// another slot is read again by the next restore, which then plays what the file holds.
TEST_F (StateTest, AFileReplacedWhileARestoreDecodesAnotherSlotIsReadAgainByTheNext)
{
    const auto writeRamp = [this] (const char* name, int frames)
    {
        const auto file = folder.get().getChildFile (name);
        const auto bytes = wavBytes (ramp (frames), 1000.0);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };
    // 1000 frames, which the replacement's 2000 distinguish, so the slot's length shows which
    // contents were read.
    const auto first = writeRamp ("first.wav", 1000);
    const auto replacement = writeRamp ("replacement.wav", 2000);
    // Slot 1's file takes the restore a while to decode (2^26 values).
    const auto slow = silentWav ("slow.wav", 1u << 26);

    // Slot 0's file is replaced as soon as the restore opens slot 1's.
    const auto watch = ::inotify_init1 (IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    // Added after silentWav has written the file, so the writer's own open is not reported.
    ASSERT_GE (::inotify_add_watch (watch, slow.getFullPathName().toRawUTF8(), IN_OPEN), 0);
    std::atomic<bool> replaced { false };
    // Waits up to 20 seconds for that open, then renames the replacement over slot 0's path. This
    // replaces the file while slot 1 is still decoding.
    std::thread replacer ([&]
    {
        pollfd opened { watch, POLLIN, 0 };
        if (::poll (&opened, 1, 20000) == 1)
            replaced = std::rename (replacement.getFullPathName().toRawUTF8(), first.getFullPathName().toRawUTF8()) == 0;
    });
    restoreFiles ({ { 0, first }, { 1, slow } });
    // Read before the join: a true value means the rename happened before restoreFiles returned.
    const auto replacedDuringTheRestore = replaced.load();
    replacer.join();
    ::close (watch);
    ASSERT_TRUE (replacedDuringTheRestore) << "the file was not replaced while slot 1 decoded";
    // Slot 0 was decoded before the rename, so it holds the first file's 1000 frames.
    EXPECT_EQ (proc.getSound (0).getSample()->getLength(), 1000);

    restoreFiles ({ { 0, first }, { 1, slow } });
    // Same path again, but the file behind it was replaced after its reader opened, so this
    // restore reads it anew and gets 2000 frames.
    EXPECT_EQ (proc.getSound (0).getSample()->getLength(), 2000);
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
}

// Samples on their way into a slot or out of it count for as long as they live, and go as soon as
// the slot is done with them: one a block replaced is freed before another slot decodes, a load that
// no block took gives way to the next one for its slot, and one replaced with no block run yet still
// takes its room.
TEST_F (StateTest, SamplesOnTheirWayIntoOrOutOfASlotCountUntilTheyAreFreed)
{
    // One 2^28-frame file (1 GiB as floats) and one 2^27-frame file (512 MiB).
    const auto big = silentWav ("big.wav", 1u << 28);     // 1 GiB as floats
    const auto large = silentWav ("large.wav", 1u << 27); // 512 MiB
    std::vector<juce::File> eighths;                      // 128 MiB, each a frame shorter
    // Each eighth is one frame shorter than the one before, so a slot's length shows which file it
    // holds.
    for (int i = 0; i < 4; ++i)
        eighths.push_back (silentWav (("eighth " + juce::String (i) + ".wav").toRawUTF8(), (1u << 25) - (juce::uint32) i));
    // Queues the file for the slot. A block applies it.
    const auto loadFile = [this] (int slot, const juce::File& file)
    { proc.setSample (slot, std::make_unique<FileAudioFormatReaderFactory> (file), formats); };
    const auto length = [this] (int slot) { return proc.getSound (slot).getSample() != nullptr ? proc.getSound (slot).getSample()->getLength() : -1; };
    prepare (48000.0);

    const struct
    {
        const char* what;
        std::function<void()> before;
        // With 200 MiB in the first row: slot 0's eighth adds 128 MiB and slot 1's adds another
        // 128 MiB. That stays under the limit only because the block frees slot 0's 512 MiB, held
        // when the limit began, before slot 1 decodes.
        juce::int64 addressSpace; // the steps may take this much beyond what the process holds then (0: any)
        std::function<void()> steps;
        juce::String alert;       // the one alert (empty: none)
        std::vector<std::pair<int, int>> lengths; // slot, frames after a block
    } rows[] = {
        { "slot 0's 2^27 values replaced by 2^25 and a block run, then slot 1 given 2^25",
          [&] { restoreFiles ({ { 0, large } }); render(); }, 200 << 20,
          [&]
          {
              loadFile (0, eighths[0]);
              render();
              loadFile (1, eighths[1]);
          },
          {}, { { 0, 1 << 25 }, { 1, (1 << 25) - 1 } } },
        { "slot 0 given 2^25 values four times while no block runs", [] {}, 320 << 20,
          [&]
          {
              for (const auto& eighth : eighths)
                  loadFile (0, eighth);
          },
          {}, { { 0, (1 << 25) - 3 } } },
        { "slot 0's 2^27 values replaced by 2^25 with no block run yet, then slot 1 given 2^28",
          [&] { restoreFiles ({ { 0, large } }); render(); }, 0,
          [&]
          {
              // No block runs between these. Slot 0's 512 MiB still counts beside the 128 MiB
              // waiting for it, so slot 1's 1 GiB is refused.
              loadFile (0, eighths[0]);
              loadFile (1, big);
          },
          "Failed to load the sample: big | Please check this path: " + big.getFullPathName()
              + "\n\nThe soundboard samples may take 1.5 GB of memory together: this one needs 1.0 GB, and the other slots leave 898.1 MB.",
          { { 0, 1 << 25 } } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The sanitizers' allocator ends the process when the address space runs out.
        if (row.addressSpace > 0 && ! pravel::test::ScopedAllocationCounter::isAvailable())
            continue;

        // Clearing both slots and running a block makes every row start with slots 0 and 1 empty.
        for (const int slot : { 0, 1 })
            proc.setSample (slot, nullptr, formats);
        render();
        proc.setVolume (0, 1.0f); // a command hands back what the block took out
        row.before();
        alerts.clear();
        {
            // The limit covers only the steps, so the render after them runs unlimited.
            std::optional<AddressSpaceLeft> limit;
            if (row.addressSpace > 0)
                limit.emplace (row.addressSpace);
            row.steps();
        }
        // Runs whatever the steps queued, so the lengths below are the slots' contents after a
        // block.
        render();

        if (row.alert.isEmpty())
        {
            EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
        }
        else
        {
            ASSERT_EQ (alerts.size(), 1) << alerts.joinIntoString ("\n");
            EXPECT_EQ (alerts[0], row.alert);
        }
        for (const auto& [slot, frames] : row.lengths)
            EXPECT_EQ (length (slot), frames) << "slot " << slot;
    }
}

// The bound holds what it says: every slot at three and a half minutes of stereo at 48 kHz.
TEST_F (StateTest, TheBoundHoldsEverySlotAtThreeAndAHalfMinutesOfStereoAt48kHz)
{
    const auto file = folder.get().getChildFile ("three and a half minutes.wav");
    // 210 seconds at 48000 Hz is 10,080,000 stereo frames per slot, and all 20 slots take the same
    // file.
    ASSERT_TRUE (pravel::test::writeSilentWav (file, 210 * 48000, 2));
    std::vector<std::pair<int, juce::File>> slots;
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        slots.emplace_back (slot, file);
    restoreFiles (slots);

    // No slot is refused: the bound takes all 20 at this length.
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
    for (int slot = 0; slot < SamplerAudioProcessor::numSlots; ++slot)
        EXPECT_EQ (proc.getSound (slot).getSample()->getLength(), 210 * 48000) << slot;
}

namespace
{
// Writes only forward, as a pipe does: the MP3 writer cannot go back to put its length header in.
struct ForwardOnlyStream final : juce::OutputStream
{
    // Holds a reference, so the caller's block must outlive the stream. Every write appends to it.
    explicit ForwardOnlyStream (juce::MemoryBlock& b) : block (b) {}
    void flush() override {}
    // Refusing every seek is what keeps the encoder from going back to fill in its length header.
    bool setPosition (juce::int64) override { return false; }
    // The position is the number of bytes written so far, because writes only ever append.
    juce::int64 getPosition() override { return (juce::int64) block.getSize(); }
    bool write (const void* data, size_t size) override
    {
        block.append (data, size);
        return true;
    }
    juce::MemoryBlock& block;
};

// Two seconds of noise at 44.1 kHz as a variable-rate MP3 without its length header: the decoder can
// only estimate the length from the first frame's size, and that frame (the header's empty place) is
// smaller than the frames the noise needs.
juce::MemoryBlock variableRateMp3WithoutItsHeader()
{
    juce::MemoryBlock bytes;
    LAMEEncoderRealTimeAudioFormat mp3;
    // The option is looked up by its name. A missing name is recorded as a test failure.
    const auto option = mp3.getQualityOptions().indexOf ("VBR quality 0 (best)");
    EXPECT_GE (option, 0);
    std::unique_ptr<juce::AudioFormatWriter> writer (mp3.createWriterFor (new ForwardOnlyStream (bytes), 44100.0, 2, 16, {}, option));
    // 88200 frames make two seconds at 44100 Hz.
    juce::AudioBuffer<float> noise (2, 88200);
    // A fixed seed, so the file has the same bytes on every run.
    juce::Random random (5);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            noise.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
    return bytes;
}
} // namespace

TEST_F (StateTest, AFileWhoseFramesEndBeforeItsEstimatedLengthEndsWhereTheyDo)
{
    struct Case
    {
        const char* fileName;
        juce::MemoryBlock bytes;
        // The lengths the decoded sound must fall between, in samples.
        int shortest, longest; // the sound's length in samples
    };
    const Case cases[] = {
        // Half a file: the decoder estimates the whole file's length from its first frame.
        { "half.mp3", juce::MemoryBlock (BinaryData::applause_mp3, (size_t) BinaryData::applause_mp3Size / 2), 40000, 70000 },
        // Two seconds, the empty first frame and the encoder's delay and padding, not the length the
        // first frame suggests.
        { "no header.mp3", variableRateMp3WithoutItsHeader(), 88200, 88200 + 4 * 1152 },
    };
    // A separate manager, used only to read the length the decoder estimates before the restore.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = folder.get().getChildFile (c.fileName);
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        // A precondition: the estimate must overshoot the longest length accepted, so a sound that
        // ends within range shows that decoding stopped where the frames ended.
        EXPECT_GT (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file))->lengthInSamples, c.longest);

        juce::XmlElement xml ("SAMPLERPLUGIN");
        xml.setAttribute ("version", "1.0");
        auto* e = xml.createNewChildElement ("SAMPLE7");
        e->setAttribute ("SampleName", "Short");
        e->setAttribute ("SamplePath", file.getFullPathName());
        alerts.clear();
        restore (xml);

        // A file shorter than its estimate is loaded without any alert.
        EXPECT_TRUE (alerts.isEmpty());
        const auto* sample = proc.getSound (7).getSample();
        ASSERT_NE (sample, nullptr);
        EXPECT_GE (sample->getLength(), c.shortest);
        EXPECT_LE (sample->getLength(), c.longest);
        // Real sound within the decoded length, not silence.
        EXPECT_GT (sample->getBuffer().getMagnitude (0, sample->getLength()), 0.1f);
        // The buffer holds at least four samples past the sound's length, and they are zero:
        // nothing the estimate promised was filled in past the last decoded frame.
        EXPECT_EQ (sample->getBuffer().getMagnitude (sample->getLength(), 4), 0.0f);
    }
}

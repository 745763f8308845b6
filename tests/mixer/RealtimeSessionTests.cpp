// The audio thread of the whole launched mixer while it records: no allocation, and no lock that
// another thread could hold, over the callbacks of the full session.
#include <gtest/gtest.h>

#include "MixerSession.h"
#include "recorder/AudioRecorder.h"
#include "recorder/AudioRecorderComponent.h"

#include <iostream>
#include <map>
#include <set>

using mixersession::MixerSession;

namespace
{
// The locks the framework's graph takes on every block by design, and the player's own, which the
// message thread takes only to swap the processor or the chained callback: the graph's callback
// lock, each node processor's callback lock, and the processor player's lock.
std::map<const void*, juce::String> frameworkLocks (GraphDocumentComponent& document)
{
    std::map<const void*, juce::String> locks;
    auto& graph = document.graph->graph;
    locks[&graph.getCallbackLock()] = "the graph's callback lock";
    for (auto* node : graph.getNodes())
        if (auto* processor = node->getProcessor())
            locks[&processor->getCallbackLock()] = "the callback lock of node " + processor->getName();
    locks[&document.graphPlayer.getPlayerLock()] = "the processor player's lock";
    return locks;
}
} // namespace

TEST (RealtimeSession, ARecordingFullSessionNeitherAllocatesNorTakesALockOnTheAudioThread)
{
    if (! pravel::test::ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "a sanitizer build counts neither allocations nor locks";

    MixerSession session;
    ASSERT_TRUE (session.ready && session.graphRuns());
    ASSERT_TRUE (session.addVoiceChains());
    ASSERT_TRUE (session.graphRuns());

    // Every stream of the table, before and after the plug-ins, in the recorder's own MP3 format.
    auto& document = session.getDocument();
    auto& panel = *document.audioRecorderComponent;
    juce::StringArray alerts;
    panel.alertProvider = [&alerts] (const juce::String& title, const juce::String&) { alerts.add (title); };
    panel.recordingOptions = eRecordingOptionsBoth;
    panel.setRecordFolder (session.getHome().getChildFile ("takes").getFullPathName());
    for (auto& entry : panel.fileTable)
        entry.second.armed = true;
    panel.startRecording();
    ASSERT_TRUE (panel.audioRecorder->isRecording()) << alerts.joinIntoString (", ");
    const auto& take = panel.audioRecorder->getTake();
    EXPECT_FALSE (take.trackWriters.empty());
    EXPECT_FALSE (take.soundboardWriters.empty());
    EXPECT_FALSE (take.deviceOutputWriters.empty());

    for (int i = 0; i < 50; ++i)
        session.step();

    // The callbacks come in runs of 50, each followed by a wait (outside the count) until the writer
    // threads have taken what the run wrote: a device's pace, not blocks as fast as the machine runs
    // them, which the writers' FIFOs are not made for once every strip carries audio.
    const auto writersDrained = [&take]
    {
        for (const auto* writers : { &take.deviceInputWriters, &take.deviceOutputWriters, &take.trackWriters, &take.soundboardWriters })
            for (const auto& w : *writers)
                if (w.writer->getNumPending() > 0)
                    return false;
        return true;
    };
    auto* board = document.samplerTrack != nullptr ? document.samplerTrack->samplerEditor.getComponent() : nullptr;
    ASSERT_NE (board, nullptr);
    constexpr int blocks = 500, run = 50;
    long allocations = 0, locks = 0;
    std::map<const void*, long> useCounts;
    for (int done = 0; done < blocks; done += run)
    {
        {
            pravel::test::ScopedAllocationCounter counter;
            for (int i = 0; i < run; ++i)
                session.step();
            allocations += counter.count();
            locks += counter.locks();
            for (const auto& use : counter.lockUses())
                useCounts[use.object] += use.count;
        }
        ASSERT_TRUE (mixersession::runMessageLoopUntil (writersDrained));
        // A pad starts or stops between runs; the next counted run applies it.
        board->getSlotView ((done / run) % 4 + 1).play (false, true, -1);
    }
    std::vector<pravel::test::ScopedAllocationCounter::LockUse> uses;
    for (const auto& [object, count] : useCounts)
        uses.push_back ({ object, count });

    EXPECT_EQ (allocations, 0);
    const auto allowed = frameworkLocks (document);
    long allowedLocks = 0;
    for (const auto& use : uses)
    {
        const auto found = allowed.find (use.object);
        if (found != allowed.end())
        {
            allowedLocks += use.count;
            if (! found->second.contains ("of node"))
                std::cout << found->second << ": " << (double) use.count / blocks << " per block\n";
        }
        else
            ADD_FAILURE() << "a lock no exception names, taken " << use.count << " times in " << blocks << " blocks: " << use.object;
    }
    EXPECT_EQ (locks, allowedLocks);
    EXPECT_GT (allowedLocks, 0); // the counter counts

    const auto recorded = panel.audioRecorder->nextSampleNum.load();
    panel.stopRecording();
    EXPECT_GE (recorded, (juce::int64) blocks * mixersession::blockSize);
    EXPECT_TRUE (panel.audioRecorder->lostAudio.empty());
}

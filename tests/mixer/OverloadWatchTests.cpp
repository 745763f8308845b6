// The overload watch on the document's tick: thresholds, baselines, the one dialog and what closing it does.
#include "MixerLiveTestSupport.h"

#include "loudness/LUFSProcessor.h"

using namespace mixertest;

namespace
{
// Time in milliseconds that the watch reads through overloadClock while this fixture is set up;
// tick() moves it on by 100 and tests may jump it further.
juce::int64 testNow = 0;
// Underrun total that underrunCount returns for any device manager; tests raise it between ticks,
// and the watch sees only what has been added since its baseline.
int testUnderruns = 0;

class OverloadWatch : public MixerLive
{
protected:
    // Points the document's two static hooks at the globals above, after the base setup, so that
    // every check sees exactly the time and underrun total a test has set.
    void SetUp() override
    {
        MixerLive::SetUp();
        testNow = 1'000'000;
        testUnderruns = 0;
        GraphDocumentComponent::overloadClock = [] { return testNow; };
        GraphDocumentComponent::underrunCount = [] (juce::AudioDeviceManager&) { return testUnderruns; };
    }

    // Deletes leftover dialog windows by counting down, because deleting a window removes it from
    // the desktop's list and would shift the later indices. It then puts the hooks back on the
    // real clock and the device's own xrun count, so later tests in the process read the real
    // device.
    void TearDown() override
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                delete window;
        MixerLive::TearDown();
        GraphDocumentComponent::overloadClock = [] { return juce::Time::currentTimeMillis(); };
        GraphDocumentComponent::underrunCount = [] (juce::AudioDeviceManager& m) { return m.getXRunCount(); };
    }

    // Stops timer 1 so that updateMeters runs only when tick() calls it, and marks the document as
    // shown, because the second test shows that a hidden document opens no dialog.
    void launchShown()
    {
        buildAndLaunch();
        doc().stopTimer (1);
        doc().shownWithoutMainWindow = true;
        deliverDeviceNotice();
    }

    // One tick, 100 ms later.
    void tick()
    {
        testNow += 100;
        doc().updateMeters();
        // A short run of the message loop lets whatever updateMeters posted, such as the dialog,
        // happen before the test checks.
        pravel::test::runMessageLoopFor (2);
    }

    // Counts only dialog windows whose content is the overload dialog. Other dialog windows on the
    // desktop add 0.
    static int openDialogs()
    {
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                n += window->getContentComponent() != nullptr
                     && dynamic_cast<AudioEngineOverloadDialog*> (window->getContentComponent()) != nullptr ? 1 : 0;
        return n;
    }

    // Returns the first overload dialog on the desktop, or nullptr when none is open.
    AudioEngineOverloadDialog* dialog()
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                if (auto* d = dynamic_cast<AudioEngineOverloadDialog*> (window->getContentComponent()))
                    return d;
        return nullptr;
    }
};
} // namespace

// Worked cases: 48000 / 1024 is 46.875 blocks per second, which is 4.69 in 100 ms and is expected
// as 5. 44100 / 512 gives 8.6, expected as 9. 96000 / 64 gives exactly 150. A block size of 0
// gives 0.
TEST (OverloadWatchThreshold, IsTheNumberOfDeviceBlocksIn100Milliseconds)
{
    struct Case { double rate; int block; int threshold; };
    const Case cases[] = { { 48000.0, 1024, 5 }, { 44100.0, 512, 9 }, { 48000.0, 256, 19 }, { 96000.0, 64, 150 }, { 48000.0, 0, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (GraphDocumentComponent::overloadThreshold (c.rate, c.block), c.threshold) << c.rate << " / " << c.block;
}

// The number is padded with '*' to five characters: 0.05 reads "**5.0" and 0.456 reads "*45.6". A
// load above 1 such as 1.7 reads 100.0, like a full load.
TEST (OverloadWatchThreshold, TheReadoutIsFiveCharactersWideAtEveryLoad)
{
    struct Case { double load; const char* text; };
    const Case cases[] = { { 0.0, "**0.0 % AE CPU | 3 Underruns" }, { 0.05, "**5.0 % AE CPU | 3 Underruns" },
                           { 0.456, "*45.6 % AE CPU | 3 Underruns" }, { 1.0, "100.0 % AE CPU | 3 Underruns" },
                           { 1.7, "100.0 % AE CPU | 3 Underruns" } };
    for (const auto& c : cases)
        EXPECT_EQ (GraphDocumentComponent::audioEngineStatusText (c.load, 3), c.text);
}

TEST_F (OverloadWatch, MoreUnderrunsThanTheThresholdStopTheAudioOnceAndClosingTheDialogBringsItBack)
{
    launchShown();
    auto* processor = doc().graphPlayer.getCurrentProcessor();
    ASSERT_NE (processor, nullptr);
    ASSERT_FALSE (processor->isSuspended());
    ASSERT_NE (doc().deviceManager->getCurrentAudioDevice(), nullptr);
    // A positive threshold is required, or the "exactly the threshold" step below would prove
    // nothing.
    const auto threshold = GraphDocumentComponent::overloadThreshold (doc().sampleRate, doc().runningBufferSize());
    ASSERT_GT (threshold, 0);

    // Underruns before the first check only make its baseline.
    testUnderruns = 500;
    // This first check only records 500 as its baseline, however large the count is.
    tick();
    EXPECT_EQ (openDialogs(), 0);

    // Exactly the threshold above the baseline is still tolerated: no dialog, and the device stays
    // open.
    testUnderruns += threshold;
    tick();
    EXPECT_EQ (openDialogs(), 0);
    EXPECT_NE (doc().deviceManager->getCurrentAudioDevice(), nullptr);

    // One more underrun trips the watch. The dialog opens, the processor is suspended, the device
    // is closed and the loudness threads are stopped.
    testUnderruns += 1;
    tick();
    ASSERT_EQ (openDialogs(), 1);
    EXPECT_TRUE (doc().overloadDialogIsShowing);
    EXPECT_TRUE (processor->isSuspended());
    EXPECT_EQ (doc().deviceManager->getCurrentAudioDevice(), nullptr);
    // Every monitor strip that has a loudness processor must have its thread stopped as well.
    for (auto* strip : doc().monitorTracks)
        if (auto* lufs = strip->getLufsInternalPlugProcessor())
        {
            EXPECT_FALSE (lufs->isThreadRunning());
        }

    // A second overload while the dialog is open opens nothing more.
    testUnderruns += 10 * threshold;
    // Ten times the threshold while the dialog is up still leaves exactly one dialog, because
    // overloadDialogIsShowing holds.
    tick();
    EXPECT_EQ (openDialogs(), 1);

    // "Ok": the device opens again and the graph runs.
    ASSERT_NE (dialog(), nullptr);
    // Clicking Ok closes the dialog asynchronously, hence the loop wait. After that the device is
    // open again and the same processor runs unsuspended.
    dialog()->okButton.triggerClick();
    pravel::test::runMessageLoopUntil ([] { return openDialogs() == 0; });
    EXPECT_EQ (openDialogs(), 0);
    EXPECT_FALSE (doc().overloadDialogIsShowing);
    EXPECT_NE (doc().deviceManager->getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (processor->isSuspended());
}

TEST_F (OverloadWatch, UnderrunsWhileTheWindowWasHiddenOrTheOptionOffOpenNothing)
{
    launchShown();
    tick();
    // While hidden: 10 ticks, each 360 000 ms (6 minutes) later with 100 more underruns, make 1000
    // underruns over an hour. Showing the document again and ticking once must open nothing.
    doc().shownWithoutMainWindow = false;
    for (int i = 0; i < 10; ++i)
    {
        testUnderruns += 100;
        testNow += 360'000;
        tick();
    }
    doc().shownWithoutMainWindow = true;
    tick();
    EXPECT_EQ (openDialogs(), 0);

    // "Don't ask me again": no dialog however many underruns; switched on again, a fresh baseline first.
    doc().setShouldShowAudioEngineOverloadDialog (false);
    testUnderruns += 1000;
    tick();
    EXPECT_EQ (openDialogs(), 0);
    EXPECT_NE (doc().deviceManager->getCurrentAudioDevice(), nullptr);
    testUnderruns += 1000;
    // The 1000 added just before the option is switched back on only form the fresh baseline on
    // the next tick. A further 1000 after that does open the dialog.
    doc().setShouldShowAudioEngineOverloadDialog (true);
    tick();
    EXPECT_EQ (openDialogs(), 0);
    testUnderruns += 1000;
    tick();
    EXPECT_EQ (openDialogs(), 1);
}

TEST_F (OverloadWatch, AStoredBufferSizeOfZeroUsesTheSizeTheDeviceRanWith)
{
    launchShown();
    // A stored size of 0 must fall back to the device's running buffer size, both before the
    // overload and after the device has been closed.
    doc().bufferSize = 0;
    auto* device = doc().deviceManager->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const auto running = device->getCurrentBufferSizeSamples();
    ASSERT_GT (running, 0);
    EXPECT_EQ (doc().runningBufferSize(), running);

    tick();
    testUnderruns += 10'000;
    tick();
    ASSERT_NE (dialog(), nullptr);
    // The device is closed now; the dialog still doubles the size it ran with.
    EXPECT_EQ (doc().runningBufferSize(), running);
    // The increase button stores twice the running size, capped at 2048. For example, 512 becomes
    // 1024 and 1536 becomes 2048.
    dialog()->increaseBufferSizeButton.triggerClick();
    pravel::test::runMessageLoopUntil ([] { return openDialogs() == 0; });
    EXPECT_EQ (doc().bufferSize, juce::jmin (2 * running, 2048));
}

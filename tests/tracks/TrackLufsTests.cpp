// The loudness hook-up: a monitor strip's views and meter window tied to its panel's real loudness
// processor, targets and platform kept in step, the window's channels, and the lookups without one.
#include "TestStrip.h"

#include "TestSupport.h"
#include "engine/PluginWindow.h"
#include "loudness/LUFSProcessorEditor.h"
#include "base/Commands.h"
#include "remote/OscComponent.h"

using namespace trackstest;
using LufsApplication::LufsMeterComponent;
using LufsApplication::LUFSProcessor;
using LufsApplication::LUFSProcessorEditor;

namespace
{
// Counts the processor's measurement rebuilds: each one asks every listener for its modes.
struct ResetCounter : LufsApplication::LufsMeterEnablementsListener
{
    // Only getRequiredMeterMode counts. The other callbacks do nothing.
    void lufsMeterEnablementsChanged() override {}
    void lufsPlatformChanged() override {}
    void resetPeakMeterTriggered() override {}
    int getRequiredMeterMode() override { ++resets; return 0; }
    void resetProcessor() override {}
    int resets = 0;
};

class TrackLufs : public StripSession
{
protected:
    // The id text uses 'A' plus the index, so index 1 gives "Mon B". setLufsProcessor then ties
    // the views to the panel's loudness processor.
    std::unique_ptr<TestStrip> makeMonitor (int index = 0)
    {
        auto strip = makeStrip (eTrackTypeMonitor, index);
        strip->trackIdText = "Mon " + juce::String::charToString ((juce::juce_wchar) ('A' + index));
        strip->trackNameLabel.setText ("Stream", juce::dontSendNotification);
        strip->setLufsProcessor();
        return strip;
    }

    // These are the five views that take the processor and the window's editor. The tick marks
    // take neither.
    static std::vector<LufsMeterComponent*> linkedViews (Track& strip)
    {
        return { strip.lufsMeterL.get(), strip.lufsMeterR.get(), strip.lufsMeterPeakComponentL.get(),
                 strip.lufsMeterPeakComponentR.get(), strip.lufsMeterTextComponent.get() };
    }

    // Adds the tick marks for the checks on targets, which every view keeps.
    static std::vector<LufsMeterComponent*> allViews (Track& strip)
    {
        auto views = linkedViews (strip);
        views.push_back (strip.lufsMeterTickMarksComponent.get());
        return views;
    }

    // Finds the window whose node is the strip's loudness node. Gives null when there is none, or
    // when its content is not the loudness editor.
    LUFSProcessorEditor* openEditor (Track& strip)
    {
        for (auto* window : document->pluginWindows)
            if (window->node.get() == strip.getLufsNode())
                return dynamic_cast<LUFSProcessorEditor*> (window->getContentComponent());
        return nullptr;
    }

    // Passing nullptr checks that no view is linked.
    static bool viewsLinkedTo (Track& strip, LUFSProcessorEditor* editor)
    {
        for (auto* view : linkedViews (strip))
            if (view->editor != editor)
                return false;
        return true;
    }
};
} // namespace

TEST_F (TrackLufs, ViewsAndWindowAreLinkedFromTheMenuAtOnceAndFromTheSlotByThePostedCallback)
{
    auto strip = makeMonitor();
    auto* lufs = strip->getLufsInternalPlugProcessor();
    ASSERT_NE (lufs, nullptr);
    for (auto* view : linkedViews (*strip))
        EXPECT_EQ (view->processor, lufs) << view->getName();
    EXPECT_EQ (strip->lufsMeterTickMarksComponent->processor, nullptr);
    EXPECT_TRUE (viewsLinkedTo (*strip, nullptr));

    // From the meter menu: the views keep their visibility, the window is linked at once.
    strip->lufsMeterL->setVisible (false);
    // Id 1000 is the window item of the meter menu.
    strip->meterDropDown.setSelectedId (1000, juce::sendNotificationSync);
    auto* editor = openEditor (*strip);
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (viewsLinkedTo (*strip, editor));
    EXPECT_EQ (editor->sectionView->editor, editor);
    EXPECT_FALSE (strip->lufsMeterL->isVisible());
    // The menu does not stay on the window item: it goes back to the readout's meter kind.
    EXPECT_EQ (strip->meterDropDown.getSelectedId(), (int) strip->lufsMeterTextComponent->meterKind);
    EXPECT_EQ (editor->titleView->trackIdLabel.getText(), "Mon A");
    EXPECT_EQ (editor->titleView->trackNameLabel.getText(), "Stream");
    // The window takes its title from the strip's id text.
    EXPECT_EQ (document->pluginWindows[0]->getName(), "Mon A");

    // Closing unlinks.
    document->pluginWindows[0]->closeButtonPressed();
    EXPECT_TRUE (viewsLinkedTo (*strip, nullptr));

    // From the panel's slot: linked once the processor's posted call has run.
    strip->pluginPanel->slots[(size_t) strip->pluginPanel->lufsSlot]->showPluginWindow();
    editor = openEditor (*strip);
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (viewsLinkedTo (*strip, nullptr));
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return viewsLinkedTo (*strip, editor); }));

    // A window that outlives its strip calls nothing on it.
    strip.reset();
    document->pluginWindows[0]->closeButtonPressed();
    EXPECT_EQ (document->pluginWindows.size(), 0);
}

TEST_F (TrackLufs, APlatformChosenInTheWindowReachesProcessorViewsAndRemoteControllers)
{
    auto strip = makeMonitor (1);
    auto* lufs = strip->getLufsInternalPlugProcessor();
    strip->showLufsPluginWindow();
    auto* editor = openEditor (*strip);
    ASSERT_NE (editor, nullptr);

    juce::Array<int> asked;
    // Records the command id of each value that the remote side asks for. Returning false answers
    // none of them.
    mixer->oscComponent->valueProvider = [&] (const juce::ApplicationCommandTarget::InvocationInfo& info, int&, float&, juce::String&)
    {
        asked.add (info.commandID);
        return false;
    };

    // The Apple Music platform sets an integrated target of -16 and a true peak target of -1, in
    // the processor and in every view.
    editor->sectionView->platformBox.setSelectedId (LUFSProcessor::appleMusic, juce::sendNotificationSync);

    EXPECT_EQ (strip->getLufsPlatform(), (int) LUFSProcessor::appleMusic);
    EXPECT_FLOAT_EQ (lufs->maxIntegratedParameter->get(), -16.0f);
    EXPECT_FLOAT_EQ (lufs->maxTruePeakParameter->get(), -1.0f);
    for (auto* view : allViews (*strip))
    {
        EXPECT_FLOAT_EQ (view->maxIntegrated, -16.0f) << view->getName();
        EXPECT_FLOAT_EQ (view->maxTruePeak, -1.0f) << view->getName();
    }
    // Strip index 1 makes this the platform command of monitor B.
    EXPECT_TRUE (asked.contains (Commands::getCommandIdFromComponentId ("monitorB_LufsPlatform")));
    EXPECT_NE (Commands::getCommandIdFromComponentId ("monitorB_LufsPlatform"), -1);
}

TEST_F (TrackLufs, WindowChannelsFollowTheLayoutAndOnlyALayoutChangeResetsTheMeasurement)
{
    auto strip = makeMonitor();
    auto* lufs = strip->getLufsInternalPlugProcessor();
    // The processor is prepared before any rebuild is counted.
    lufs->prepareToPlay (48000.0, 512);
    ResetCounter counter;
    // The counter is added before the window opens, so every rebuild from here on is counted.
    lufs->listeners.add (&counter);
    strip->showLufsPluginWindow();
    auto* editor = openEditor (*strip);
    ASSERT_NE (editor, nullptr);

    struct Case
    {
        int layout;
        int resetsAfter; // counted from the start
        bool firstShown, secondShown;
        const char *first, *firstTip, *second, *secondTip;
    };
    // Each new layout rebuilds once: 2, then 1, then 6. Repeating 2 does not rebuild, and neither
    // does -1, which clamps the channel count to 0 and hides both channels.
    const Case cases[] = {
        { 2, 1, true, true, "L", "Left", "R", "Right" },
        { 2, 1, true, true, "L", "Left", "R", "Right" }, // the same layout again: no reset
        { 1, 2, true, false, "C", "Center", "", "" },
        // A multichannel layout with no routing behind it: named by positions the routing does not give.
        { 6, 3, true, true, "", "", "", "" },
        { -1, 3, false, false, "", "", "", "" }, // nothing left to measure
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout);
        // The layout is set on the panel, and updateMeterIsOn pushes it to the processor and the
        // window.
        strip->pluginPanel->numChannels = c.layout;
        strip->updateMeterIsOn (false);
        EXPECT_EQ (counter.resets, c.resetsAfter);
        EXPECT_EQ (lufs->numChannels.load(), juce::jmax (0, c.layout));
        EXPECT_EQ (editor->numChannels, juce::jmax (0, c.layout));
        EXPECT_EQ (editor->channelLabels[0]->isVisible(), c.firstShown);
        EXPECT_EQ (editor->channelMeters[0]->isVisible(), c.firstShown);
        EXPECT_EQ (editor->channelLabels[1]->isVisible(), c.secondShown);
        EXPECT_EQ (editor->channelMeters[1]->isVisible(), c.secondShown);
        EXPECT_EQ (editor->channelLabels[0]->getText(), c.first);
        EXPECT_EQ (editor->channelLabels[0]->getTooltip(), c.firstTip);
        EXPECT_EQ (editor->channelLabels[1]->getText(), c.second);
        EXPECT_EQ (editor->channelLabels[1]->getTooltip(), c.secondTip);
    }

    // The listener is removed and the windows closed before the processor's thread is stopped,
    // with a 1000 ms wait.
    lufs->listeners.remove (&counter);
    document->pluginWindows.clear();
    lufs->stopThread (1000);
}

TEST_F (TrackLufs, ChannelNamesOutsideTheTableAreEmpty)
{
    struct Case
    {
        int position;
        const char *name, *shortName;
    };
    // Positions 0 to 15 have a long name and a short name. Anything below or above that range
    // gives an empty string for both.
    const Case cases[] = {
        { -2, "", "" }, { -1, "", "" }, { 0, "Left", "L" }, { 2, "Center", "C" }, { 5, "Low Frequency Effects", "LFE" },
        { 15, "Right Top Rear", "Rtr" }, { 16, "", "" }, { 1000, "", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Track::getChannelName (c.position, false), c.name) << c.position;
        EXPECT_EQ (Track::getChannelName (c.position, true), c.shortName) << c.position;
    }
}

TEST_F (TrackLufs, StripsWithoutAProcessorAnswerMinusOneAndFalse)
{
    auto input = makeStrip (eTrackTypeInput, 0);
    EXPECT_EQ (input->getLufsInternalPlugProcessor(), nullptr);
    EXPECT_EQ (input->getLufsPlatform(), -1);
    EXPECT_FALSE (input->getPeakMeterIsOn());
    EXPECT_FALSE (input->getLufsMeterIsOn());
    // Without a processor, each of these calls must do nothing, and no window opens.
    input->setLufsPlatform (LUFSProcessor::netflix);
    input->setLufsReset();
    input->setLufsProcessor();
    input->showLufsPluginWindow();
    EXPECT_EQ (document->pluginWindows.size(), 0);

    auto monitor = makeMonitor();
    EXPECT_EQ (monitor->getLufsPlatform(), LUFSProcessor::defaultPlatform);
    EXPECT_TRUE (monitor->getPeakMeterIsOn());
    EXPECT_FALSE (monitor->getLufsMeterIsOn());
    monitor->setLufsPlatform (LUFSProcessor::netflix);
    EXPECT_EQ (monitor->getLufsPlatform(), (int) LUFSProcessor::netflix);
    // The Netflix platform sets an integrated target of -27.
    EXPECT_FLOAT_EQ (monitor->getLufsInternalPlugProcessor()->maxIntegratedParameter->get(), -27.0f);
}

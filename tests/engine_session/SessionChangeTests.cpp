// Edits the user makes inside a plug-in mark the session changed, from whichever thread the
// plug-in reports them; the strips' own processors, a session read and an audio restart do not.
#include "SessionTestSupport.h"
#include "engine/SessionFile.h"

#include <thread>

using namespace sessiontest;

namespace
{
class SessionChanges : public SessionTest
{
protected:
    SessionChanges()
    {
        formatManager.addFormat (new juce::LV2PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formatManager.getFormat (3)->findAllTypesForFile (found, "http://plugin.org.uk/swh-plugins/amp");
        if (! found.isEmpty())
            knownPlugins.addType (*found[0]);
        ampDescription = found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    // Adds the plug-in as the panels do and waits for its node.
    juce::AudioProcessorGraph::Node* add (const juce::PluginDescription& description)
    {
        int id = 0;
        s.document->addPlugin (description, { 0.5, 0.5 }, [&id] (int newId) { id = newId; });
        pravel::test::runMessageLoopUntil ([&id] { return id != 0; });
        return s.node ((juce::uint32) id);
    }

    // The parameter an editor would move: the first one of the processor that holds them.
    static juce::AudioProcessorParameter* firstParameter (juce::AudioProcessor& processor)
    {
        auto* holder = &processor;
        if (auto* internal = dynamic_cast<InternalPlugin*> (&processor))
            holder = internal->getInnerProcessor();
        return holder->getParameters().isEmpty() ? nullptr : holder->getParameters()[0];
    }

    void forget()
    {
        s.document->hasUnsavedChanges = false;
        s.document->setChangedFlag (false);
    }

    // Runs the message loop until the session is marked or the document has looked once more for
    // changes noted off the message thread.
    bool markedAfterTheNextCheck()
    {
        const auto checks = s.document->getNumPluginChangeChecks();
        pravel::test::runMessageLoopUntil ([this, checks]
                                           { return s.document->hasUnsavedChanges || s.document->getNumPluginChangeChecks() > checks; });
        return s.document->hasUnsavedChanges;
    }

    Session s { formatManager, knownPlugins };
    juce::PluginDescription ampDescription;
};
} // namespace

TEST_F (SessionChanges, EditsInsidePluginsTheFileKeepsMarkTheSession)
{
    ASSERT_TRUE (ampDescription.name.isNotEmpty()) << "swh-lv2's amplifier is not installed";

    struct Case
    {
        const char* what;
        juce::PluginDescription description;
        bool marks;
    };
    const Case cases[] = {
        { "a VST3 plug-in", gainDescription, true },
        { "an LV2 plug-in", ampDescription, true },
        { "a system processor the file keeps", internalDescription ("NoiseGate"), true },
        { "a strip's own gain processor", internalDescription ("Kestle Gain PlugIn"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto* node = add (c.description);
        ASSERT_NE (node, nullptr);
        auto* parameter = firstParameter (*node->getProcessor());
        ASSERT_NE (parameter, nullptr);

        // From its editor, on the message thread: at once.
        forget();
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.25f : 0.75f);
        EXPECT_EQ (s.document->hasUnsavedChanges, c.marks);
        EXPECT_EQ (s.document->hasChangedSinceSaved(), c.marks);

        // From the audio thread (automation, the plug-in's own moves): noted there, marked here.
        forget();
        std::thread audio ([parameter] { parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.25f : 0.75f); });
        audio.join();
        EXPECT_FALSE (s.document->hasUnsavedChanges);
        EXPECT_EQ (markedAfterTheNextCheck(), c.marks);

        // A value announced again unchanged is no edit.
        forget();
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
        EXPECT_FALSE (markedAfterTheNextCheck());
    }
}

TEST_F (SessionChanges, ReadingASessionAndRestartingTheAudioChangeNothing)
{
    ASSERT_TRUE (ampDescription.name.isNotEmpty()) << "swh-lv2's amplifier is not installed";
    auto* amp = add (ampDescription);
    auto* gain = add (gainDescription);
    auto* reverb = add (internalDescription ("Reverb"));
    ASSERT_TRUE (amp != nullptr && gain != nullptr && reverb != nullptr);
    juce::XmlElement strip ("APPLICATION");
    strip.setAttribute ("pluginUid0", (int) amp->nodeID.uid);
    strip.setAttribute ("pluginUid01", (int) gain->nodeID.uid);
    strip.setAttribute ("pluginUid012", (int) reverb->nodeID.uid);
    s.mixer->applications[0].setTrackChunk (&strip);
    const auto file = folder.get().getChildFile ("changes.pravel");
    ASSERT_TRUE (s.document->saveDocument (file).wasOk());

    // What the shell does when it has opened a session at start-up, then the device starts (a
    // hosted LV2 plug-in restores its state and announces every value again when prepared).
    ASSERT_TRUE (s.document->loadDocument (file).wasOk());
    ASSERT_EQ (s.document->graph.getNumNodes(), 5);
    forget();
    s.document->graph.prepareToPlay (48000.0, 256);
    EXPECT_FALSE (markedAfterTheNextCheck());
    s.document->graph.releaseResources();
    s.document->graph.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (markedAfterTheNextCheck());

    // The restored plug-ins are followed: an edit now marks.
    for (auto* node : s.document->graph.getNodes())
        if (node->getProcessor()->getName() == "Simple amplifier")
            firstParameter (*node->getProcessor())->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (s.document->hasUnsavedChanges);
    s.document->graph.releaseResources();
}

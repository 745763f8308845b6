// The mixer's own controls through the real document: a click or a fader move runs the control's
// command and is echoed to a controller listening on loopback; a right press learns MIDI.
#include "ApplicationStrips.h"
#include "RemoteTestSupport.h"

#include "engine/KestleGainProcessor.h"
#include "base/Commands.h"
#include "remote/VelmorOsc.h"

#include <atomic>
#include <thread>

using namespace remotetest;

namespace
{
class DocumentEventsControls : public trackstest::ApplicationStrips
{
protected:
    DocumentEventsControls()
    {
        addStrips (2);
        // The document's own answers, so the executor's own echoes carry values as they do in use.
        auto& osc = *mixer->oscComponent;
        osc.valueProvider = [this] (const juce::ApplicationCommandTarget::InvocationInfo& info, int& i, float& f, juce::String& t)
        { return mixer->getValue (info, i, f, t); };
        osc.initOscControllers();
        auto& channel = osc.oscController->monitor;
        channel.receiverPortNumberField.setText (juce::String (freeUdpPort()));
        channel.senderPortNumberField.setText (juce::String (controller.port()));
        channel.enableButton.setToggleState (true, juce::sendNotificationSync);
    }

    ~DocumentEventsControls() override { dismissAlerts(); }

    // What the controller got from message `first` on, as "address tag value".
    juce::StringArray receivedSince (size_t first) { return describeMessages (controller.received(), first); }

    // Lets every posted click run (a call posted now comes after them) and every datagram it sent arrive.
    void settle()
    {
        auto ran = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([ran] { *ran = true; });
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([ran] { return *ran; }));
        ASSERT_TRUE (controller.settle());
    }

    // A control outside any strip that only the document listens to.
    template <typename Control>
    std::unique_ptr<Control> documentControl (const juce::String& id)
    {
        auto control = std::make_unique<Control>();
        control->setComponentID (id);
        control->addListener (mixer.get());
        return control;
    }

    Controller controller;
};

// Dismisses every learn popup that comes up and counts them.
struct PopupCounter : juce::Timer
{
    explicit PopupCounter (GraphDocumentComponent& d) : document (d) { startTimer (5); }
    void timerCallback() override
    {
        if (auto* box = document.midiLearnCallout.get(); box != nullptr && box->isCurrentlyModal())
        {
            ++shown;
            box->exitModalState (0);
        }
    }
    GraphDocumentComponent& document;
    int shown = 0;
};
} // namespace

TEST_F (DocumentEventsControls, AButtonIsAlwaysEchoedAFaderOnlyWhenItsCommandTookUnknownIdsDoNothing)
{
    auto& b = strip (1);
    auto absent = documentControl<juce::TextButton> ("applicationH_Mute");
    auto unknownButton = documentControl<juce::TextButton> ("notACommand");
    auto absentFader = documentControl<juce::Slider> ("applicationH_StreamAVolume");
    auto unknownFader = documentControl<juce::Slider> ("notACommandEither");
    const auto muteBefore = b.globalMute.getToggleState();
    ASSERT_TRUE (b.streamVolumesLink.getToggleState());
    const auto sendBefore = parameter (b, KestleGainProcessor::gain1Index);
    const auto panBefore = parameter (b, KestleGainProcessor::panIndex);
    const auto armedBefore = b.recordArm.getToggleState();

    struct Step
    {
        const char* what;
        std::function<void()> act;
        juce::StringArray echoed;
    };
    const Step steps[] {
        { "a strip's button runs its command and is echoed with the new state",
          [&] { b.globalMute.triggerClick(); },
          { "/PRAVEL/applicationB_Mute i" + juce::String (muteBefore ? 0 : 1) } },
        { "a button whose command did not take is echoed all the same",
          [&] { absent->triggerClick(); },
          { "/PRAVEL/applicationH_Mute i0" } },
        { "a button without a command does nothing", [&] { unknownButton->triggerClick(); }, {} },
        { "a strip's fader runs its command and is echoed with its value (after the linked fader it moved)",
          [&] { b.stream1Volume.setValue (-10.0, juce::sendNotificationSync); },
          { "/PRAVEL/applicationB_StreamAVolume f-10.0", "/PRAVEL/applicationB_StreamCVolume f-10.0" } },
        { "the pan fader the strip base sets up runs its command too",
          [&] { b.trackPan.setValue (0.5, juce::sendNotificationSync); },
          { "/PRAVEL/applicationB_Pan f0.5" } },
        { "so does the record switch",
          [&] { b.recordArm.triggerClick(); },
          { "/PRAVEL/applicationB_RecordArm i" + juce::String (armedBefore ? 0 : 1) } },
        { "a fader whose command did not take is not echoed",
          [&] { absentFader->setValue (0.5, juce::sendNotificationSync); }, {} },
        { "a fader without a command does nothing",
          [&] { unknownFader->setValue (0.5, juce::sendNotificationSync); }, {} },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto first = controller.received().size();
        step.act();
        settle();
        EXPECT_EQ (receivedSince (first), step.echoed);
    }

    // The commands took: the strip's mute flipped once (not twice, though the strip hears the click
    // too), and the fader's gain reached its Kestle send.
    EXPECT_NE (b.globalMute.getToggleState(), muteBefore);
    EXPECT_NE (parameter (b, KestleGainProcessor::gain1Index), sendBefore);
    EXPECT_NEAR (parameter (b, KestleGainProcessor::gain1Index), juce::Decibels::decibelsToGain (-10.0f), 0.005f);
    EXPECT_NE (parameter (b, KestleGainProcessor::panIndex), panBefore);
    EXPECT_NE (b.recordArm.getToggleState(), armedBefore);
    EXPECT_EQ (absent->getToggleState(), false);
}

TEST_F (DocumentEventsControls, ARightPressOpensOneLearnPopupForTheControlsCommandALeftPressNone)
{
    auto freeButton = documentControl<juce::TextButton> ("monitorA_Mute");
    const auto saved = juce::ModifierKeys::currentModifiers;
    struct Case
    {
        const char* what;
        juce::Button* button;
    };
    const Case cases[] {
        { "a strip's button, heard by the strip and the document", &strip (1).globalMute },
        { "a strip's monitor-A button", &strip (0).muteMonitorA },
        { "a button only the document hears", freeButton.get() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = c.button->getToggleState();
        for (const bool right : { true, false, true })
        {
            mixer->midiLearnCommandId = -1;
            PopupCounter popups (*mixer);
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier
                                                                             : juce::ModifierKeys::leftButtonModifier);
            c.button->setState (juce::Button::buttonDown);
            pravel::test::runMessageLoopFor (60);
            c.button->setState (juce::Button::buttonNormal);
            EXPECT_EQ (popups.shown, right ? 1 : 0);
            EXPECT_EQ (mixer->midiLearnCommandId, right ? Commands::getCommandIdFromComponentId (c.button->getComponentID()) : -1);
        }
        // A press is no click: nothing ran.
        EXPECT_EQ (c.button->getToggleState(), before);
    }
    juce::ModifierKeys::currentModifiers = saved;
}

TEST_F (DocumentEventsControls, AFaderMovedFromAnotherThreadRunsItsCommandUnderTheMessageLock)
{
    auto& b = strip (1);
    const auto first = controller.received().size();
    b.outputVolume.setValue (-20.0, juce::dontSendNotification);
    std::atomic<bool> done { false };
    std::thread other ([&]
    {
        mixer->sliderValueChanged (&b.outputVolume);
        done = true;
    });
    // The other thread's call waits for the message thread to hand it the lock.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return done.load(); }, 3000));
    other.join();
    settle();
    EXPECT_EQ (receivedSince (first), juce::StringArray ("/PRAVEL/applicationB_Volume f-20.0"));
}

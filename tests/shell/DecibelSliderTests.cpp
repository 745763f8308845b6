// The decibel slider: its text both ways, MIDI learn on a right click, and hover reports.
#include "WidgetTestSupport.h"

#include "base/Commands.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/VelmorDecibelSlider.h"

using namespace shelltest;

namespace
{
// Drives a VelmorDecibelSlider directly, with the document that WidgetSession provides as the
// owner that configure hands the slider.
class DecibelSlider : public WidgetSession
{
protected:
    // Configured as the strips configure their faders.
    void configure (VelmorDecibelSlider& slider, const juce::String& id)
    {
        slider.setName ("stream1Volume");
        slider.setRange (-64.0, 0.0);
        slider.setTextValueSuffix ("dB");
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // With a skew above 1 and no symmetric skew, the upper end of the -64..0 range gets more
        // of the fader's travel.
        slider.setSkewFactor (2.0, false);
        slider.setComponentID (id);
        // The owner is what the right-click learn path reports to. The learn test clears it to
        // check that the path is skipped.
        slider.owner = &document();
        slider.setBounds (0, 0, 30, 130);
    }

    // Builds a synthetic single-click event at `at`, with `c` as both the event and the
    // originating component and with zero pressure, orientation, rotation and tilt.
    static juce::MouseEvent press (juce::Component& c, juce::ModifierKeys mods, juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false };
    }
};
} // namespace

TEST_F (DecibelSlider, TextBothWays)
{
    VelmorDecibelSlider slider (0);
    configure (slider, "applicationA_StreamAVolume");

    struct FromText
    {
        const char* text;
        double value;
    };
    // Expected parses: "-inf" in any case, with or without a suffix, gives the range minimum of
    // -64. A "dB" suffix in any case, and spaces, are tolerated. Unparsable or empty text gives 0.
    for (const auto& c : { FromText { "-inf", -64.0 }, FromText { "-Inf dB", -64.0 }, FromText { "-INF", -64.0 },
                           FromText { "-12.5dB", -12.5 }, FromText { "-12.5 db", -12.5 }, FromText { " -3 dB", -3.0 },
                           FromText { "loud", 0.0 }, FromText { "", 0.0 } })
        EXPECT_DOUBLE_EQ (slider.getValueFromText (c.text), c.value) << c.text;

    struct ToText
    {
        double value;
        const char* text;
    };
    // Values at or below the -64 minimum (-70 included) print as "-inf dB". Any other value prints
    // with two decimals and an explicit sign, so 1.5 prints as "+1.50 dB" and 0 as "+0.00 dB".
    for (const auto& c : { ToText { -64.0, "-inf dB" }, ToText { -70.0, "-inf dB" }, ToText { -63.99, "-63.99 dB" },
                           ToText { -6.0, "-6.00 dB" }, ToText { 1.5, "+1.50 dB" }, ToText { 0.0, "+0.00 dB" } })
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text) << c.value;
}

TEST_F (DecibelSlider, RightClickLearnsAndNeverMovesTheValue)
{
    VelmorDecibelSlider slider (0);
    configure (slider, "applicationA_StreamAVolume");
    slider.setValue (-20.0, juce::dontSendNotification);
    // currentModifiers is process-wide, so it is saved here and restored at the end of the test.
    const auto saved = juce::ModifierKeys::currentModifiers;

    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    // The right button is set globally as well as carried in the event, so either source the
    // slider reads sees a right press.
    juce::ModifierKeys::currentModifiers = right;
    // The right click opens the learn popup for the slider's command; the popup runs its own loop.
    int popupCommand = -1;
    // Queued before the press because the learn popup runs a modal loop inside mouseDown. This
    // callback runs within that loop, records the popup's command, and closes the call-out so that
    // mouseDown can return.
    juce::MessageManager::callAsync ([this, &popupCommand]
    {
        if (document().midiMappingDialog != nullptr)
            popupCommand = document().midiMappingDialog->commandId;
        if (document().midiLearnCallout != nullptr)
            document().midiLearnCallout->exitModalState (0);
    });
    slider.mouseDown (press (slider, right, { 15.0f, 5.0f }));
    slider.mouseUp (press (slider, right, { 15.0f, 5.0f }));
    // The value staying at -20 shows that the right press did not drag the fader.
    EXPECT_DOUBLE_EQ (slider.getValue(), -20.0);
    EXPECT_EQ (popupCommand, Commands::getCommandIdFromComponentId ("applicationA_StreamAVolume"));
    EXPECT_EQ (document().midiLearnCommandId, Commands::getCommandIdFromComponentId ("applicationA_StreamAVolume"));

    // Without an owner the right click does nothing at all.
    document().isMidiLearning = false;
    // The learn state is reset so the ownerless press is judged on its own.
    document().midiLearnCommandId = -1;
    slider.owner = nullptr;
    slider.mouseDown (press (slider, right, { 15.0f, 5.0f }));
    EXPECT_DOUBLE_EQ (slider.getValue(), -20.0);
    EXPECT_FALSE (document().isMidiLearning);

    // A left press is the slider's own.
    slider.owner = &document();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    juce::ModifierKeys::currentModifiers = left;
    // A left press is expected to reach the normal slider handling and not start learning.
    slider.mouseDown (press (slider, left, { 15.0f, 5.0f }));
    slider.mouseUp (press (slider, left, { 15.0f, 5.0f }));
    EXPECT_FALSE (document().isMidiLearning);
    juce::ModifierKeys::currentModifiers = saved;
}

TEST_F (DecibelSlider, HoverIsReportedOnceEachWay)
{
    int entered = 0, left = 0;
    // The two callbacks count hover entries and exits.
    VelmorDecibelSlider slider (0, [&entered] { ++entered; }, [&left] { ++left; });
    configure (slider, "applicationA_StreamAVolume");

    juce::Component window;
    window.setBounds (100, 100, 100, 200);
    window.addAndMakeVisible (slider);
    slider.setTopLeftPosition (20, 20);
    // A real desktop peer makes injected moves go through JUCE's hit testing, which produces the
    // enter and exit calls.
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // Moves are injected in coordinates relative to the peer, with no buttons held.
    const auto move = [peer] (float x, float y)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { x, y }, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    // (5,5) lies outside the slider, whose bounds are 20..50 by 20..150, so hovering starts from
    // outside.
    move (5.0f, 5.0f);
    // With x=30 and y from 30 to 120, all four moves fall inside the slider, so only one entry is
    // reported.
    for (const float y : { 30.0f, 60.0f, 90.0f, 120.0f })
        move (30.0f, y);
    EXPECT_EQ (entered, 1);
    EXPECT_EQ (left, 0);
    // (80,190) is past the slider's right and bottom edges but still inside the 100x200 window,
    // giving one exit. The second outside move adds none.
    move (80.0f, 190.0f);
    move (90.0f, 195.0f);
    EXPECT_EQ (entered, 1);
    EXPECT_EQ (left, 1);
    window.removeFromDesktop();
}

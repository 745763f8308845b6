// The voice chain's editor under a virtual display: its size and `rate`, the couplings of make-up
// gains and limiter to the thresholds, the band switch, the reversed thresholds, the parameter
// menu, and what it draws.
#include "TresselTestSupport.h"
#include "voice/MultiEffects1ProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tresseltest;
using Editor = MultiEffects1ProcessorEditor;

namespace
{
// The dynamic_cast gives null if createEditor returns some other editor type. Each test declares
// the returned pointer after its processor, so the editor is destroyed first.
std::unique_ptr<Editor> openEditor (Processor& processor)
{
    return std::unique_ptr<Editor> (dynamic_cast<Editor*> (processor.createEditor()));
}

// Lets the asynchronous slider notifications write their parameters.
void nextTurns()
{
    // Every check of a parameter after an editor-side change comes after this call. The resize
    // test shows why: rate keeps its old value until the loop has turned.
    pravel::test::runMessageLoopFor (50);
}

// Builds a single-click release at (5, 5) inside the component. The clicked component is both
// event component and originator, and the down time equals the event time. The modifier keys alone
// decide whether it counts as a left or right click.
juce::MouseEvent mouseUpOn (juce::Component& component, juce::ModifierKeys mods)
{
    const juce::Point<float> at { 5.0f, 5.0f };
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component, now,
             at, now, 1, false };
}

// showNativeMenu does nothing, so the only menu that can appear is the one-item popup equivalent.
struct HostMenu : juce::HostProvidedContextMenu
{
    juce::PopupMenu getEquivalentPopupMenu() const override
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Automate");
        return menu;
    }
    void showNativeMenu (juce::Point<int>) const override {}
};

struct HostContext : juce::AudioProcessorEditorHostContext
{
    bool givesMenu = true;
    // Returning null lets a test cover a host that has a context but no menu for the parameter.
    std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter*) const override
    {
        return givesMenu ? std::make_unique<HostMenu>() : nullptr;
    }
};

juce::Image snapshot (juce::Component& component)
{
    // Scale 1 keeps snapshot pixels aligned with the component's own coordinates.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// Direction of the knob's dark pointer from the knob's centre, clockwise from straight up.
double pointerAngle (const juce::Image& image)
{
    // Takes the centroid of the opaque dark pixels (alpha above 200, brightness below 0.2),
    // measured from the image centre. atan2(x, -y) turns this into a clockwise angle from straight
    // up, because screen y grows downward. A centroid at (0, -10) gives 0, and one at (10, 0)
    // gives pi/2. With no dark pixels the result is NaN, which makes any comparison fail.
    double sumX = 0.0, sumY = 0.0;
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 200 && c.getBrightness() < 0.2f)
            {
                sumX += x + 0.5 - image.getWidth() / 2.0;
                sumY += y + 0.5 - image.getHeight() / 2.0;
                ++count;
            }
        }
    return count == 0 ? std::nan ("") : std::atan2 (sumX / count, -sumY / count);
}

double angleBetween (double a, double b)
{
    // remainder wraps the difference into [-pi, pi], so the result is the shortest arc. For a =
    // 3.1 and b = -3.1 the raw difference is 6.2, which wraps to about -0.083 and gives 0.083.
    return std::abs (std::remainder (a - b, juce::MathConstants<double>::twoPi));
}
} // namespace

TEST (TresselEditor, OpensAtTheSizeStoredInRate)
{
    // The size is 550 by 350 scaled by rate / 100, so rate 150 gives 825 by 525.
    const std::tuple<float, int, int> cases[] = { { 100.0f, 550, 350 }, { 200.0f, 1100, 700 }, { 150.0f, 825, 525 } };

    for (const auto& [rate, width, height] : cases)
    {
        Processor processor;
        setValue (processor, "rate", rate);
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), width) << rate;
        EXPECT_EQ (editor->getHeight(), height) << rate;

        // Every bound scales with the width: the compressor's big knob at (188, 164) + (0, 73), 87 units.
        const auto s = (float) width / 550.0f;
        auto& knob = editor->getCompressorControls().threshold;
        EXPECT_EQ (editor->getLocalPoint (&knob, juce::Point<int>()),
                   juce::Point<int> (juce::roundToInt (188 * s), juce::roundToInt (164 * s) + juce::roundToInt (73 * s)));
        EXPECT_EQ (knob.getWidth(), juce::roundToInt (87 * s));
        // The slider fills its wrapper exactly.
        EXPECT_EQ (knob.slider.getBounds(), knob.getLocalBounds());
        nextTurns();
        // Opening at a stored size must not write back a different rate once the loop has turned.
        EXPECT_FLOAT_EQ (valueOf (processor, "rate"), rate) << "opening stores the same size";
    }
}

TEST (TresselEditor, AResizeStoresTheScaleInRateOnTheNextMessageLoopTurn)
{
    // Rate is width / 550 × 100, so 1100 gives 200. Results outside rate's 50 to 1000 range end at
    // its limits: 6000 would give about 1090.9 and stores 1000, while 200 would give about 36.4
    // and stores 50.
    const std::tuple<int, float> cases[] = { { 1100, 200.0f }, { 275, 50.0f }, { 6000, 1000.0f }, { 200, 50.0f } };

    for (const auto& [width, rate] : cases)
    {
        Processor processor;
        auto editor = openEditor (processor);
        // The height keeps the 550:350 ratio, so width 1100 gives height 700.
        editor->setSize (width, juce::roundToInt ((float) width * 350.0f / 550.0f));
        // Before the loop turns, rate still holds its default of 100, which shows the write is
        // deferred.
        EXPECT_FLOAT_EQ (valueOf (processor, "rate"), 100.0f) << width;
        nextTurns();
        EXPECT_FLOAT_EQ (valueOf (processor, "rate"), rate) << width;
    }
}

TEST (TresselEditor, ResizingIsOfferedWithAFixedAspectRatio)
{
    Processor processor;
    auto editor = openEditor (processor);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_TRUE (editor->isResizable());
    // The ratio is computed in float and then widened, matching a ratio derived from float sizes.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), (double) (550.0f / 350.0f));
    EXPECT_EQ (constrainer->getMinimumWidth(), 275);
    EXPECT_EQ (constrainer->getMinimumHeight(), 250);
    EXPECT_EQ (constrainer->getMaximumWidth(), 10000);

    // After a resize the window may shrink to half its width.
    editor->setSize (1100, 700);
    EXPECT_EQ (constrainer->getMinimumWidth(), 550);
    EXPECT_EQ (constrainer->getMinimumHeight(), 175);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), (double) (550.0f / 350.0f));
}

TEST (TresselEditor, ThresholdsDriveTheMakeUpGainsAndTheLimiterWhileTheEditorIsOpen)
{
    // Steps run in order, each followed by a loop turn. The three floats are the expected final
    // values of compMakeupGain, limiterThreshold and noiseMakeupGain.
    struct Case
    {
        const char* what;
        bool withEditor;
        std::vector<std::pair<const char*, float>> steps;
        float compMakeup, limiterThreshold, noiseMakeup;
    };
    // From the defaults (threshold -30, make-up 4, limiter -3), moving the threshold 10 dB down to
    // -40 raises make-up to 6 and lowers the limiter to -4. At -20 they become 2 and -2. Turning
    // the compressor off gives 0 and -1. Turning it back on recomputes from the threshold moved
    // while it was off. For the expander, re-enabling at -50 gives 1.335, -40 gives 2.668 and off
    // gives 0.002. With no editor, none of the derived values move.
    const Case cases[] = {
        { "compressor threshold -30 to -40", true, { { "compressorThreshold", -40.0f } }, 6.0f, -4.0f, 1.34f },
        { "compressor off", true, { { "compressorEnabled", 0.0f } }, 0.0f, -1.0f, 1.34f },
        { "threshold moved with the compressor off", true,
          { { "compressorEnabled", 0.0f }, { "compressorThreshold", -20.0f } }, 0.0f, -1.0f, 1.34f },
        { "compressor back on at -20", true,
          { { "compressorEnabled", 0.0f }, { "compressorThreshold", -20.0f }, { "compressorEnabled", 1.0f } }, 2.0f, -2.0f, 1.34f },
        { "expander on at -50", true,
          { { "noiseGateEnabled", 0.0f }, { "noiseGateEnabled", 1.0f } }, 4.0f, -3.0f, 1.335f },
        { "expander threshold -40", true, { { "noiseGateThreshold", -40.0f } }, 4.0f, -3.0f, 2.668f },
        { "expander off", true, { { "noiseGateEnabled", 0.0f } }, 4.0f, -3.0f, 0.002f },
        { "no editor", false,
          { { "compressorThreshold", -40.0f }, { "compressorEnabled", 0.0f }, { "noiseGateThreshold", -40.0f },
            { "noiseGateEnabled", 0.0f } }, 4.0f, -3.0f, 1.34f },
    };

    for (const auto& c : cases)
    {
        Processor processor;
        // Only an open editor applies the couplings, so the last case checks that the defaults
        // survive every step.
        auto editor = c.withEditor ? openEditor (processor) : nullptr;
        for (const auto& [id, value] : c.steps)
        {
            setValue (processor, id, value);
            // Turning the loop after each step lets each coupling settle before the next one. The
            // "back on" case depends on the threshold change landing while the compressor is off.
            nextTurns();
        }
        EXPECT_NEAR (valueOf (processor, "compMakeupGain"), c.compMakeup, 1.0e-4f) << c.what;
        EXPECT_NEAR (valueOf (processor, "limiterThreshold"), c.limiterThreshold, 1.0e-4f) << c.what;
        EXPECT_NEAR (valueOf (processor, "noiseMakeupGain"), c.noiseMakeup, 1.0e-4f) << c.what;
    }
}

TEST (TresselEditor, TheBandSwitchFollowsTheFirstSplitterAtOpeningAndDrivesBoth)
{
    // At opening the switch shows the first splitter's state. A first splitter that is on turns
    // the second on as well. A first splitter that is off leaves the second as it was, which is
    // why the second case stays on and the third stays off.
    const std::tuple<bool, bool, const char*, bool> cases[] = {
        // first, second splitter on; switch text; second splitter after opening
        { true, false, "On", true },
        { false, true, "Off", true },
        { false, false, "Off", false },
    };

    for (const auto& [first, second, text, secondAfter] : cases)
    {
        Processor processor;
        setValue (processor, "multiBand1Enabled", first ? 1.0f : 0.0f);
        setValue (processor, "multiBand2Enabled", second ? 1.0f : 0.0f);
        auto editor = openEditor (processor);
        EXPECT_EQ (editor->getBandSwitch().getButtonText(), text) << first << second;
        EXPECT_EQ (valueOf (processor, "multiBand1Enabled"), first ? 1.0f : 0.0f);
        EXPECT_EQ (valueOf (processor, "multiBand2Enabled"), secondAfter ? 1.0f : 0.0f) << first << second;

        // A click flips the switch and sets both splitters to its new state.
        editor->getBandSwitch().triggerClick();
        nextTurns();
        // After the click, the switch and both splitters take the opposite of the first splitter's
        // original state, and the second splitter's own button text follows.
        const auto now = ! first;
        EXPECT_EQ (editor->getBandSwitch().getButtonText(), now ? "On" : "Off");
        EXPECT_EQ (valueOf (processor, "multiBand1Enabled"), now ? 1.0f : 0.0f);
        EXPECT_EQ (valueOf (processor, "multiBand2Enabled"), now ? 1.0f : 0.0f);
        EXPECT_EQ (editor->getMultiBand2Controls().enabled.button.getButtonText(), now ? "On" : "Off");
    }
}

TEST (TresselEditor, ThresholdKnobsRunFromTheHighestThresholdAtTheLowEnd)
{
    Processor processor;
    auto editor = openEditor (processor);
    // The low end of the travel is each parameter's maximum: the compressor's range is -40 to -10
    // and the expander's is -60 to -30.
    const std::tuple<const char*, Editor::AttachedSlider*, double, double> cases[] = {
        { "compressorThreshold", &editor->getCompressorControls().threshold, -10.0, -40.0 },
        { "noiseGateThreshold", &editor->getNoiseGateControls().threshold, -30.0, -60.0 },
    };

    for (const auto& [id, knob, lowEnd, highEnd] : cases)
    {
        EXPECT_DOUBLE_EQ (knob->slider.proportionOfLengthToValue (0.0), lowEnd) << id;
        EXPECT_DOUBLE_EQ (knob->slider.proportionOfLengthToValue (1.0), highEnd) << id;
        // A quarter of the way from -10 to -40 is -17.5, and it maps to proportion 0.25, so the
        // reversed mapping stays linear.
        EXPECT_NEAR (knob->slider.valueToProportionOfLength (lowEnd + (highEnd - lowEnd) / 4.0), 0.25, 1.0e-9) << id;

        // Dragging to the top of the travel lowers the parameter to its minimum; its own range is unchanged.
        knob->slider.setValue (knob->slider.proportionOfLengthToValue (1.0), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (valueOf (processor, id), (float) highEnd) << id;
        EXPECT_FLOAT_EQ (parameter (processor, id).getNormalisableRange().start, (float) highEnd) << id;
    }
}

TEST (TresselEditor, ARightClickShowsTheHostsParameterMenuOnlyWhenThereIsOne)
{
    Processor processor;
    auto editor = openEditor (processor);
    HostContext context;
    auto& knob = editor->getCompressorControls().threshold;
    auto& toggle = editor->getCompressorControls().enabled;
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier), left (juce::ModifierKeys::leftButtonModifier);

    // A menu appears only when all three conditions hold: a host context exists, it supplies a
    // menu, and the right button is used. Each of the first three cases breaks exactly one of
    // them.
    const std::tuple<const char*, bool, bool, Editor::ComponentWithParamMenu*, juce::Component*, juce::ModifierKeys, bool> cases[] = {
        // case, has context, context gives a menu, wrapper, clicked control, buttons, menu shown
        { "no host context", false, true, &knob, &knob.slider, right, false },
        { "host without a menu", true, false, &knob, &knob.slider, right, false },
        { "left click", true, true, &knob, &knob.slider, left, false },
        { "knob", true, true, &knob, &knob.slider, right, true },
        { "switch", true, true, &toggle, &toggle.button, right, true },
    };

    for (const auto& [what, hasContext, givesMenu, wrapper, control, mods, shown] : cases)
    {
        context.givesMenu = givesMenu;
        editor->setHostContext (hasContext ? &context : nullptr);
        wrapper->mouseUp (mouseUpOn (*control, mods));
        // dismissAllActiveMenus reports whether a menu was open and also closes it, so the next
        // case starts with none.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), shown) << what;
        nextTurns();
    }
    // The context is declared after the editor and is destroyed first. Clearing the pointer here
    // keeps the editor from holding a dangling context at its own destruction.
    editor->setHostContext (nullptr);
}

TEST (TresselEditor, KnobPointerMarksTheStartAndEndOfTheArc)
{
    Processor processor;
    // Rate 200 draws the knob at twice the base size, which gives the pointer centroid more
    // pixels.
    setValue (processor, "rate", 200.0f);
    auto editor = openEditor (processor);
    auto& knob = editor->getCompressorControls().threshold;
    const auto params = knob.slider.getRotaryParameters();

    // -10 dB is the low end of the reversed knob, -40 dB the high end.
    const std::tuple<float, float> cases[] = { { -10.0f, params.startAngleRadians }, { -40.0f, params.endAngleRadians } };
    for (const auto& [threshold, angle] : cases)
    {
        setValue (processor, "compressorThreshold", threshold);
        const auto drawn = pointerAngle (snapshot (knob.slider));
        // A tolerance of 0.05 radians is about 2.9 degrees.
        EXPECT_LT (angleBetween (drawn, angle), 0.05) << threshold << " dB drawn at " << drawn;
    }
}

TEST (TresselEditor, ADisabledSwitchDrawsAtHalfOpacity)
{
    Processor processor;
    setValue (processor, "rate", 200.0f);
    auto editor = openEditor (processor);
    auto& group = editor->getCompressorControls();
    auto& button = group.enabled.button;

    const auto interiorAlpha = [&] (const juce::Image& image)
    {
        // Inside the outline: the fill, and the text drawn over it.
        int fill = image.getPixelAt (8, image.getHeight() / 2).getAlpha(), brightest = 0;
        for (int y = 8; y < image.getHeight() - 8; ++y)
            for (int x = 8; x < image.getWidth() - 8; ++x)
                brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getAlpha());
        return std::pair<int, int> (fill, brightest);
    };

    const auto [enabledFill, enabledMax] = interiorAlpha (snapshot (button));
    EXPECT_EQ (enabledFill, 255);
    EXPECT_EQ (enabledMax, 255);

    const std::pair<const char*, juce::Component*> cases[] = { { "switch disabled", &button }, { "group disabled", &group } };
    for (const auto& [what, disabled] : cases)
    {
        // Disabling the button itself or its whole group must dim it the same way. It is
        // re-enabled after each case, so the second case starts from the enabled state.
        disabled->setEnabled (false);
        const auto [fill, brightest] = interiorAlpha (snapshot (button));
        // 255 / 2 rounds to 128. For the text over the fill, coverage is 1 - 0.5 × 0.5 = 0.75, and
        // 0.75 × 255 ≈ 191.
        EXPECT_NEAR (fill, 128, 1) << what;
        // Half-opaque text over a half-opaque fill covers three quarters.
        EXPECT_NEAR (brightest, 191, 4) << what;
        disabled->setEnabled (true);
    }
}

TEST (TresselEditor, ScreenshotShowsTheEditor)
{
    Processor processor;
    auto editor = openEditor (processor);
    const auto image = snapshot (*editor);
    // The pixel sits 10 rows above the bottom of the 350-high default window.
    EXPECT_EQ (image.getPixelAt (2, 340), juce::Colour (0xff272b34));
    // The title's blue initial.
    bool blue = false;
    // The scan covers a 40 by 70 region at the top left and stops at the first exact colour match.
    for (int y = 5; y < 75 && ! blue; ++y)
        for (int x = 6; x < 46 && ! blue; ++x)
            blue = image.getPixelAt (x, y) == juce::Colour (0xff1aa6d9);
    EXPECT_TRUE (blue);

    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile ("voice_tressel_editor.png");
    // FileOutputStream writes at the end of an existing file, so the old image is deleted first to
    // keep the PNG whole.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

TEST (TresselEditor, LabelsUseTheEmbeddedDisplayFontSharedByEveryLook)
{
    // Two separate look-and-feel instances are used, so the last check shows they share one
    // typeface object. Both expected heights are three quarters of their label's height: 0.75 × 70
    // = 52.5 and 0.75 × 20 = 15.
    MultiEffects1ProcessorLookAndFeel first, second;
    juce::Label title ({}, "Voice"), group ({}, "Comp");
    title.setSize (120, 70);
    group.setSize (100, 20);

    const auto titleFont = first.getLabelFont (title), groupFont = second.getLabelFont (group);
    EXPECT_EQ (titleFont.getTypefaceName(), "Righteous");
    EXPECT_FLOAT_EQ (titleFont.getHeight(), 52.5f);
    EXPECT_FLOAT_EQ (groupFont.getHeight(), 15.0f);
    EXPECT_EQ (titleFont.getTypefacePtr().get(), groupFont.getTypefacePtr().get());
}

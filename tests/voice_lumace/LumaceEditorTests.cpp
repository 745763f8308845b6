// The noise suppressor's editor under a virtual display: its size kept in "rate", the reversed
// knob and its percentage, the model box, and what it draws.
#include "LumaceTestSupport.h"
#include "voice/rnnoiseProcessorEditor.h"

#include <gtest/gtest.h>

using namespace lumacetest;
using Editor = rnnoiseProcessorEditor;

namespace
{
// createEditor returns the base editor type. The dynamic_cast yields null when the result is not
// this editor, which lets each test check the pointer with ASSERT_NE before using it.
std::unique_ptr<Editor> openEditor (rnnoiseProcessor& processor)
{
    return std::unique_ptr<Editor> (dynamic_cast<Editor*> (processor.createEditor()));
}

// Lets the asynchronous slider notifications write their parameters.
void nextTurns() { pravel::test::runMessageLoopFor (50); }

// The snapshot includes child components (the true argument) at scale 1, so the knob and labels
// appear at their pixel positions.
juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}
} // namespace

// The default attenuation 0.1 reads as 90% because the label shows the reversed value. "rate"
// follows the width as a percentage of 396: at the design width it reads 100.
TEST (LumaceEditor, OpensAtTheDesignSizeWithTheDefaults)
{
    rnnoiseProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 396);
    EXPECT_EQ (editor->getHeight(), 350);
    EXPECT_EQ (editor->getModelBox().getText(), "N1");
    EXPECT_EQ (editor->getPercentLabel().getText(), "90%");
    EXPECT_EQ (editor->getAttenuationSlider().getBounds(), juce::Rectangle<int> (112, 106, 171, 171));
    EXPECT_EQ (editor->getModelBox().getBounds(), juce::Rectangle<int> (20, 295, 105, 30));
    // The write to "rate" is asynchronous, so it is read only after the message loop has run.
    nextTurns();
    EXPECT_EQ (valueOf (processor, "rate"), 100.0f);
}

TEST (LumaceEditor, ACornerDragStoresTheSizeAndTheNextEditorOpensAtIt)
{
    rnnoiseProcessor processor;
    {
        auto editor = openEditor (processor);
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_TRUE (editor->isResizable());
        // The expected ratio is worked out in float and then widened, so the exact double
        // comparison matches a ratio held at float precision.
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), (double) (396.0f / 350.0f));
        // What the corner resizer does with a drag to 792 pixels wide: the ratio sets the height.
        constrainer->setBoundsForComponent (editor.get(), { 0, 0, 792, 600 }, false, false, true, true);
        // A width of 792 over a ratio of 396/350 gives a height of 792 × 350 / 396 = 700. The knob
        // doubles along with the editor: (112, 106, 171) becomes (224, 212, 342).
        EXPECT_EQ (editor->getWidth(), 792);
        EXPECT_EQ (editor->getHeight(), 700);
        EXPECT_EQ (editor->getAttenuationSlider().getBounds(), juce::Rectangle<int> (224, 212, 342, 342));
        // The wait returns true only if "rate" reaches 200, which is 792 / 396 as a percentage,
        // before the loop gives up.
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return valueOf (processor, "rate") == 200.0f; }));
    }
    // The first editor was destroyed at the end of the block above. This one opens at the size
    // stored in "rate", not at the design size.
    auto reopened = openEditor (processor);
    EXPECT_EQ (reopened->getWidth(), 792);
    EXPECT_EQ (reopened->getHeight(), 700);

    // The stored size is held within the parameter's range.
    reopened->setSize (4000, 3535);
    // 4000 pixels would be about 1010 percent; the parameter holds it at 1000.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return valueOf (processor, "rate") == 1000.0f; }));
}

// The label shows (1 − value) × 100 rounded to a whole number. For example 0.9951 gives 0.49,
// shown as 0%; 0.005 gives 99.5, shown as 100%; 0.995 gives 0.5, shown as 1%. The bottom of the
// range, 0.000001, shows as 100%.
TEST (LumaceEditor, ThePercentageReadsTheReversedAttenuation)
{
    const std::pair<double, const char*> rows[] = {
        { 1.0, "0%" }, { 0.1, "90%" }, { 0.5, "50%" }, { 0.000001, "100%" },
        { 0.995, "1%" }, { 0.005, "100%" }, { 0.9951, "0%" },
    };
    rnnoiseProcessor processor;
    auto editor = openEditor (processor);
    for (const auto& [value, text] : rows)
    {
        // A synchronous notification updates the label and the parameter at once, with no message
        // loop run.
        editor->getAttenuationSlider().setValue (value, juce::sendNotificationSync);
        EXPECT_EQ (editor->getPercentLabel().getText(), text) << value;
        // The parameter stores the knob's raw value, not the percentage the label shows.
        EXPECT_FLOAT_EQ (valueOf (processor, "attenuation"), (float) value) << value;
    }
}

// The knob's start (proportion 0) is the range's top, 1.0, which is no suppression. Its end is the
// bottom, 0.000001. Proportion and value are linear and reversed, so 0.1 sits at about 0.9. The
// tolerance covers the range starting at 0.000001 rather than 0.
TEST (LumaceEditor, TheKnobIsReversed)
{
    rnnoiseProcessor processor;
    auto editor = openEditor (processor);
    auto& knob = editor->getAttenuationSlider();
    EXPECT_DOUBLE_EQ (knob.proportionOfLengthToValue (0.0), 1.0);
    EXPECT_DOUBLE_EQ (knob.proportionOfLengthToValue (1.0), 0.000001);
    EXPECT_NEAR (knob.valueToProportionOfLength (0.1), 0.9, 1.0e-6);

    knob.setValue (knob.proportionOfLengthToValue (1.0), juce::sendNotificationSync);
    EXPECT_EQ (editor->getPercentLabel().getText(), "100%");
    EXPECT_FLOAT_EQ (valueOf (processor, "attenuation"), 0.000001f);
    knob.setValue (knob.proportionOfLengthToValue (0.0), juce::sendNotificationSync);
    EXPECT_EQ (editor->getPercentLabel().getText(), "0%");
    EXPECT_FLOAT_EQ (valueOf (processor, "attenuation"), 1.0f);
    // Values outside the range snap to its ends.
    knob.setValue (2.0, juce::sendNotificationSync);
    // A value outside the range is held to the nearest end: 2.0 reads back as 1.0.
    EXPECT_DOUBLE_EQ (knob.getValue(), 1.0);
}

// Item ids run one above the model index: id 3 sets "models" to 2, "models" 1 shows N2, and the
// default 0 shows N1.
TEST (LumaceEditor, TheModelBoxFollowsAndSetsTheModel)
{
    rnnoiseProcessor processor;
    {
        auto editor = openEditor (processor);
        editor->getModelBox().setSelectedId (3, juce::sendNotificationSync);
        EXPECT_EQ (valueOf (processor, "models"), 2.0f);
    }

    // The model reaches the second editor only through saved state passed from another processor.
    // The new editor must therefore take its text from the parameter, not from any earlier editor.
    rnnoiseProcessor source;
    setValue (source, "models", 1.0f);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    auto editor = openEditor (processor);
    EXPECT_EQ (editor->getModelBox().getText(), "N2");
}

TEST (LumaceEditor, ADisabledComboBoxDrawsAFaintArrow)
{
    rnnoiseProcessor processor;
    auto editor = openEditor (processor);
    auto& box = editor->getModelBox();
    // Only the arrow is left to draw.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    // Drawing through the look-and-feel with background and outline transparent leaves only the
    // arrow. The strongest alpha in the image is then the arrow's. The false argument and the zero
    // button bounds draw the box as not pressed.
    auto strongestArrowAlpha = [&]
    {
        juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics g (image);
        box.getLookAndFeel().drawComboBox (g, box.getWidth(), box.getHeight(), false, 0, 0, 0, 0, box);
        int alpha = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                alpha = std::max (alpha, (int) image.getPixelAt (x, y).getAlpha());
        return alpha;
    };
    // The arrow is drawn at alpha 0xE6 when enabled and 0x33 when disabled, whether the box itself
    // or its parent is disabled.
    EXPECT_EQ (strongestArrowAlpha(), 0xE6);
    box.setEnabled (false);
    EXPECT_EQ (strongestArrowAlpha(), 0x33);
    box.setEnabled (true);
    editor->setEnabled (false); // a disabled parent counts too
    EXPECT_EQ (strongestArrowAlpha(), 0x33);
}

TEST (LumaceEditor, DrawsTheTitleKnobAndShadow)
{
    rnnoiseProcessor processor;
    auto editor = openEditor (processor);
    const auto image = snapshot (*editor);
    // Spot checks: the background near the bottom-left corner, the knob face 40 pixels left of the
    // point (197, 191), and the shadow lower right.
    EXPECT_EQ (image.getPixelAt (2, 340), juce::Colour (0xff272b34));
    // The knob's face beside its centre, and its shadow running down and to the right.
    EXPECT_EQ (image.getPixelAt (197 - 40, 191), juce::Colour (0xfff5f5f5));
    EXPECT_EQ (image.getPixelAt (340, 330), juce::Colour (0xff737b86));
    // The title is found by searching the top-left region, about 40 × 55 pixels, for one exact
    // blue, so a small shift in placement still passes.
    bool blue = false;
    for (int y = 5; y < 60 && ! blue; ++y)
        for (int x = 9; x < 49 && ! blue; ++x)
            blue = image.getPixelAt (x, y) == juce::Colour (0xff1aa6d9);
    EXPECT_TRUE (blue);

    // The snapshot is also saved as a PNG in the artifacts folder. The old file is deleted first
    // because a JUCE FileOutputStream on an existing file writes after its current end.
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile ("voice_lumace_editor.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// The look-and-feel: its palettes, its scaled sizes, the styles chosen by component name, and
// pictures of the widgets it draws in both modes at 100 and 200 %.
#include "WidgetTestSupport.h"

#include "shell/VelmorDecibelSlider.h"
#include "shell/VelmorLookAndFeel.h"
#include "shell/VelmorSimpleDeviceManagerLevelMeter.h"

using namespace shelltest;

namespace
{
// Fixture for the look-and-feel tests, built on WidgetSession with two drawing helpers. Each
// helper draws through lookAndFeel(), so whatever tellMode and setScale set last decides the
// picture. Tests therefore set the mode, and the scale where it matters, before drawing.
class LookAndFeel : public WidgetSession
{
protected:
    // A component drawn through the look-and-feel (the default), at its size.
    template <typename Widget>
    juce::Image draw (Widget& widget, int width, int height)
    {
        // The bounds are set before rendering because the picture takes the widget's current size;
        // a widget left at its default size would give an empty picture.
        widget.setBounds (0, 0, width, height);
        return render (widget);
    }

    // A rotary slider's picture at a position of its travel (beyond 1 past its end).
    juce::Image knob (const juce::String& name, float pos, int size = 60)
    {
        // The slider is never shown. It only supplies the name that picks the knob's style and the
        // rotary start and end angles.
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setName (name);
        slider.setBounds (0, 0, size, size);
        // The image starts cleared to transparent, so any pixel drawRotarySlider leaves alone
        // stays zero. This lets a style that draws nothing compare equal to an empty image.
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        const auto params = slider.getRotaryParameters();
        // pos is handed over unclamped as the slider's proportion, so a value such as 1.4 shows
        // how each style treats a position past the end of its arc.
        lookAndFeel().drawRotarySlider (g, 0, 0, size, size, pos, params.startAngleRadians, params.endAngleRadians, slider);
        return image;
    }
};
} // namespace

TEST_F (LookAndFeel, PaletteOfBothModes)
{
    using juce::uint32;
    // Case holds a colour id and the ARGB value expected for it in dark mode and in light mode.
    struct Case
    {
        int id;
        uint32 dark, light;
    };
    // Where both columns agree, the colour must survive a mode switch unchanged; where they
    // differ, such as the popup menu background, each mode must set its own value.
    const Case cases[] = {
        { juce::TextButton::buttonColourId, 0xff008cfa, 0xff008cfa },
        { juce::ScrollBar::thumbColourId, 0xffffffff, 0xff000000 },
        { juce::Slider::thumbColourId, 0xffffffff, 0xffffffff },
        { juce::Slider::trackColourId, 0x7f000000, 0x7f000000 },
        { juce::Slider::textBoxOutlineColourId, 0xff808080, 0xff808080 },
        { juce::ProgressBar::backgroundColourId, 0x99ffffff, 0x99ffffff },
        { juce::ProgressBar::foregroundColourId, 0xb2008000, 0xb2008000 },
        { juce::PopupMenu::backgroundColourId, 0xff000000, 0xffeef5f8 },
        { juce::PopupMenu::textColourId, 0x99ffffff, 0xff000000 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xbfa4c2ce, 0xbfa4c2ce },
        { juce::PopupMenu::highlightedTextColourId, 0xff000000, 0xff000000 },
        { juce::PopupMenu::headerTextColourId, 0x99ffffff, 0xff000000 },
        { juce::TextEditor::focusedOutlineColourId, 0xff008cfa, 0xff008cfa },
        { juce::Label::textColourId, 0xffeeeeee, 0xfff1f2f2 },
    };
    auto& laf = lookAndFeel();
    // Before the first notification the framework's dark scheme applies.
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), juce::LookAndFeel_V4().findColour (juce::PopupMenu::backgroundColourId));
    // The order dark, light, dark checks that returning to dark restores the dark values rather
    // than keeping the light ones.
    for (const bool dark : { true, false, true })
    {
        tellMode (dark);
        EXPECT_EQ (laf.isDarkMode, dark);
        for (const auto& c : cases)
            EXPECT_EQ (laf.findColour (c.id).getARGB(), dark ? c.dark : c.light) << std::hex << c.id << (dark ? " dark" : " light");
        // Whatever its value, the list box outline must match the combo box outline in every mode.
        EXPECT_EQ (laf.findColour (juce::ListBox::outlineColourId), laf.findColour (juce::ComboBox::outlineColourId));
    }
}

TEST_F (LookAndFeel, SizesFollowTheScale)
{
    // Light mode only; this test checks sizes and does not depend on colours.
    tellMode (false);
    juce::TextButton button ("OK");
    // Colours set on the button override the look-and-feel, so the plate below can repeat its fill
    // exactly. The outline is read through ComboBox::outlineColourId, and the transparent text
    // keeps the label out of the comparison.
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff808080));
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::red);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);

    // The button's background against the same plate drawn with a given corner and outline.
    const auto plate = [] (float corner, float outline)
    {
        juce::Image image (juce::Image::ARGB, 120, 40, true);
        juce::Graphics g (image);
        // The inset of half a pixel puts a one-pixel stroke on pixel centres, matching what the
        // button draws inside its 120 by 40 bounds.
        const auto r = juce::Rectangle<float> (0.0f, 0.0f, 120.0f, 40.0f).reduced (0.5f);
        g.setColour (juce::Colour (0xff808080));
        g.fillRoundedRectangle (r, corner);
        g.setColour (juce::Colours::red);
        g.drawRoundedRectangle (r, corner, outline);
        return image;
    };
    struct Case
    {
        float scale, corner, outline, popupFont;
    };
    // Every size here is linear in the scale: at 100 % the corner is 3, the outline 1 and the
    // popup font 17; at 200 % they are 6, 2 and 34.
    for (const auto& c : { Case { 100.0f, 3.0f, 1.0f, 17.0f }, Case { 200.0f, 6.0f, 2.0f, 34.0f } })
    {
        setScale (c.scale);
        const auto picture = draw (button, 120, 40);
        // The button must match, within 2 per channel, the plate drawn with this scale's corner
        // and outline.
        EXPECT_LE (largestDifference (picture, plate (c.corner, c.outline)), 2) << c.scale;
        // It must also differ by more than 40 from the plate with the other scale's corner and
        // outline. The close match above therefore cannot hold at both scales at once.
        EXPECT_GT (largestDifference (picture, plate (c.corner == 3.0f ? 6.0f : 3.0f, c.outline == 1.0f ? 2.0f : 1.0f)), 40) << c.scale;
        EXPECT_FLOAT_EQ (lookAndFeel().getPopupMenuFont().getHeight(), c.popupFont);

        juce::Slider slider;
        // The slider popup font is 15 at 100 % and grows in proportion, for example 30 at 200 %.
        EXPECT_FLOAT_EQ (lookAndFeel().getSliderPopupFont (slider).getHeight(), 15.0f * c.scale / 100.0f);
        // The thumb radius is checked on a linear horizontal slider of real size: 12 at 100 %, and
        // roundToInt (24.0f) = 24 at 200 %.
        slider.setSize (200, 100);
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        EXPECT_EQ (lookAndFeel().getSliderThumbRadius (slider), juce::roundToInt (12.0f * c.scale / 100.0f));
    }
}

TEST_F (LookAndFeel, StyleByName)
{
    tellMode (false);
    const juce::Colour lightBlue (juce::Colours::lightblue), grey (juce::Colours::grey), dimGrey (juce::Colours::dimgrey);
    // Case gives a slider name, a colour the knob must show (0 for nothing drawn), and whether the
    // plain light-blue style must appear.
    struct Case
    {
        const char* name;
        juce::uint32 shows; // 0: nothing drawn
        bool plain;
    };
    // The entries pin down the matching rules. "sequencedMainOutputVolume" draws nothing even
    // though it contains "mainOutputVolume"; "strip2monitorOutputVolumeA" matches by substring;
    // and "outputVolumeA" misses the exact name "outputVolume", so it falls back to the plain
    // style.
    const Case cases[] = {
        { "sequencedMainOutputVolume", 0, false },
        { "mainOutputVolume", dimGrey.getARGB(), false },
        { "strip2monitorOutputVolumeA", dimGrey.getARGB(), false }, // substring
        { "outputVolumeA", lightBlue.getARGB(), true },             // exact only
        { "applicationA_clientVolume", 0xff2bc3e3, false },
        { "micInVolumeB", 0xff2bc3e3, false },
        { "dimVolume", 0xffff7b65, false },
        { "outputVolume", grey.getARGB(), false },
        { "talkback", grey.getARGB(), false },
        { "micInCueVolumeC", 0xffc0c0c0, false },
        { "inputMonitorVolume", 0xffa6ff96, false },
        { "streamMonitorVolume", 0xffffff00, false },
        { "anythingElse", lightBlue.getARGB(), true },
    };
    for (const auto& c : cases)
    {
        // Each knob is drawn at 0.8 of its travel, which is far enough along for the arc colour to
        // show.
        const auto picture = knob (c.name, 0.8f);
        // A style that draws nothing must leave all 60 by 60 pixels transparent, checked against
        // an empty image.
        if (c.shows == 0)
        {
            EXPECT_EQ (largestDifference (picture, juce::Image (juce::Image::ARGB, 60, 60, true)), 0) << c.name;
            continue;
        }
        // At least one pixel must lie within 8 of the expected colour.
        EXPECT_GT (countPixels (picture, juce::Colour (c.shows), 8, 100), 0) << c.name;
        // Light blue within 4 must appear exactly when the case is plain, so a named style must
        // not also paint the plain style's colour.
        EXPECT_EQ (countPixels (picture, lightBlue, 4) > 0, c.plain) << c.name;
    }
    // The pointer knobs' pointers cast a light grey shadow on what lies behind them.
    const auto shadowPixels = [] (const juce::Image& image)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Only partly transparent pixels count, with alpha strictly between 0 and 255.
                // This catches the soft edge of a shadow but not the opaque pointer itself; red
                // and blue must be within 6 of 0xd3, and green is not checked.
                if (p.getAlpha() > 0 && p.getAlpha() < 255 && std::abs (p.getRed() - 0xd3) <= 6 && std::abs (p.getBlue() - 0xd3) <= 6)
                    ++count;
            }
        return count;
    };
    // Both pointer styles are checked at mid travel, where the pointer and its shadow sit away
    // from the ends of the arc.
    EXPECT_GT (shadowPixels (knob ("dimVolume", 0.5f)), 0);
    EXPECT_GT (shadowPixels (knob ("talkback", 0.5f)), 0);
}

TEST_F (LookAndFeel, ArcStopsAtItsEndBeyondTheRange)
{
    tellMode (false);
    // For each of these styles, drawing at 1.0 and at 1.4 must give identical pictures, which
    // shows the arc is held at its end.
    for (const auto* name : { "dimVolume", "applicationA_clientVolume", "mainOutputVolume", "micInCueVolumeA", "inputMonitorVolume" })
        EXPECT_EQ (largestDifference (knob (name, 1.0f), knob (name, 1.4f)), 0) << name;
    // The plain knob's pointer is not held at the end.
    EXPECT_GT (largestDifference (knob ("plain", 1.0f), knob ("plain", 1.4f)), 0);
}

TEST_F (LookAndFeel, PanSliderDrawsScaleAndMarkerButNoTrack)
{
    tellMode (false);
    // One name ends in "Pan" and one is a fader name; the test classifies them by that suffix.
    for (const auto* name : { "applicationA_Pan", "stream1Volume" })
    {
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setName (name);
        // The value 0.3 on a range of -1 to 1 puts the marker off centre, away from the middle
        // line.
        slider.setRange (-1.0, 1.0);
        slider.setValue (0.3);
        // Red as the label background makes the marker easy to pick out, since nothing else in the
        // picture is red.
        slider.setColour (juce::Label::backgroundColourId, juce::Colours::red);
        const auto picture = draw (slider, 100, 24);
        const auto isPan = juce::String (name).endsWith ("Pan");
        // The track, in light mode, only on the fader.
        EXPECT_EQ (countPixels (picture, juce::Colour (0xff323632), 4) > 0, ! isPan) << name;
        EXPECT_EQ (countPixels (picture, juce::Colour (0xffe8e8e8), 4) > 0, ! isPan) << name;
        // The marker in the slider's label background colour.
        EXPECT_EQ (countPixels (picture, juce::Colours::red, 10) > 0, isPan) << name;
        if (isPan)
        {
            // In the label text colour: "L" at the left end, "R" at the right end, the line across the middle.
            const auto scale = juce::Colour (0xfff1f2f2);
            // The clipped regions are the left 10-pixel column for "L", the right 10-pixel column
            // starting at x 90 for "R", and a 20 by 2 strip at y 16 for the middle line.
            EXPECT_GT (countPixels (picture.getClippedImage ({ 0, 0, 10, 24 }), scale, 20, 60), 0);
            EXPECT_GT (countPixels (picture.getClippedImage ({ 90, 0, 10, 24 }), scale, 20, 60), 0);
            EXPECT_GT (countPixels (picture.getClippedImage ({ 15, 16, 20, 2 }), scale, 20, 40), 0);

            // A strip gives its pan slider the scale's colour of the mode: the scale takes it.
            slider.setColour (juce::Label::textColourId, juce::Colours::darkgrey);
            const auto coloured = draw (slider, 100, 24);
            EXPECT_GT (countPixels (coloured.getClippedImage ({ 0, 0, 10, 24 }), juce::Colours::darkgrey, 20, 60), 0);
            EXPECT_GT (countPixels (coloured.getClippedImage ({ 15, 16, 20, 2 }), juce::Colours::darkgrey, 20, 40), 0);
            // Across the whole picture, no pixel of the default scale colour may remain once the
            // slider sets its own.
            EXPECT_EQ (countPixels (coloured, scale, 20, 60), 0);
        }
    }
}

TEST_F (LookAndFeel, AlertIconLiesInsideTheAlertLeftOfItsTextAtEveryScale)
{
    // Each alert has a title, an icon type and a number of buttons; the two-button warning is the
    // one written out as an artifact.
    const struct
    {
        const char* title;
        juce::MessageBoxIconType icon;
        int buttons;
    } alerts[] = {
        { "Failed to open file...", juce::MessageBoxIconType::WarningIcon, 1 },
        { "The session was not saved", juce::MessageBoxIconType::WarningIcon, 2 },
        { "Recording", juce::MessageBoxIconType::InfoIcon, 1 },
    };
    for (const auto& a : alerts)
        forEachModeAndScale ({ 50.0f, 100.0f, 150.0f, 200.0f }, [&] (bool, float s, const juce::String& tag)
        {
            SCOPED_TRACE (juce::String (a.title) + " " + tag);
            juce::AlertWindow alert (a.title, "PRAVEL could not read the file\n/home/user/session.pravel\n(it is not a session).",
                                     a.icon);
            for (int i = 0; i < a.buttons; ++i)
                alert.addButton (i == 0 ? "OK" : "Go Back", i);
            // The alert is captured over a transparent background, so the tint tests compare
            // against the alert's own background colour.
            const auto picture = snapshot (alert, juce::Colours::transparentBlack);

            // The icon's pixels: the reddish (warning) or teal (information) tint over the background,
            // above the row of buttons.
            const auto background = alert.findColour (juce::AlertWindow::backgroundColourId);
            // The scan stops at the topmost TextButton, starting from the alert's full height.
            // This keeps the button row out of the icon's bounding box.
            auto buttonsTop = alert.getHeight();
            for (auto* child : alert.getChildren())
                if (dynamic_cast<juce::TextButton*> (child) != nullptr)
                    buttonsTop = juce::jmin (buttonsTop, child->getY());
            juce::Rectangle<int> icon;
            for (int y = 0; y < buttonsTop; ++y)
                for (int x = 0; x < picture.getWidth(); ++x)
                {
                    const auto p = picture.getPixelAt (x, y);
                    // A warning pixel needs red more than 20 above the background's red and more
                    // than 20 above its own green. An information pixel needs blue more than 20
                    // above the background's blue and green more than 20 above red.
                    const bool tinted = a.icon == juce::MessageBoxIconType::WarningIcon
                                            ? p.getRed() > background.getRed() + 20 && p.getRed() > p.getGreen() + 20
                                            : p.getBlue() > background.getBlue() + 20 && p.getGreen() > p.getRed() + 20;
                    if (tinted)
                        icon = icon.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : icon.getUnion ({ x, y, 1, 1 });
                }
            // ASSERT ends this run of the lambda when no icon is found, because the position
            // checks below would mean nothing.
            ASSERT_FALSE (icon.isEmpty());
            // Inside the alert, clear of its border, and left of the text, which starts 80 pixels in
            // and 30 down (the title's line).
            EXPECT_GE (icon.getX(), 2);
            EXPECT_GE (icon.getY(), 2);
            EXPECT_LE (icon.getBottom(), picture.getHeight() - 2);
            // The right edge must stay at or before 80 so the icon stays in the column left of the
            // text.
            EXPECT_LE (icon.getRight(), 80);
            // The top may not rise above row 29, the line of the title.
            EXPECT_GE (icon.getY(), 30 - 1);
            // Sized by the scale, within the column.
            EXPECT_NEAR (icon.getWidth(), juce::jmin (48.0f * s, 60.0f), 3.0f);
            // getAlertIconArea must report the same width, rounded and capped, for the alert's
            // height.
            EXPECT_EQ (lookAndFeel().getAlertIconArea (alert.getHeight()).getWidth(), juce::jmin (juce::roundToInt (48.0f * s), 60));

            // One artifact is written per mode and scale, and only for the two-button warning.
            if (a.buttons == 2)
                writeArtifact (picture, "alert_warning_" + tag + ".png");
        });
}

TEST_F (LookAndFeel, SwitchesByName)
{
    tellMode (false);
    // Case gives the toggle's name, its on colour (0 when nothing is drawn), and the picture's
    // width and height at 100 %.
    struct Case
    {
        const char* name;
        juce::uint32 onColour; // 0: nothing drawn
        int width, height;     // the picture's extent at 100 %
    };
    // "applicationA_Mute" and "monitorGroup" must draw nothing at all, while the other three each
    // have their own on colour and extent.
    const Case cases[] = {
        { "applicationA_StreamMute", 0xfffba706, 29, 21 },
        { "inputA_MuteMonitorB", 0xff68cd57, 24, 25 },
        { "applicationA_Mute", 0, 0, 0 },
        { "monitorGroup", 0, 0, 0 },
        { "kestleTalkbackTempTouch", 0xff3b6b34, 16, 29 },
    };
    for (const float scale : { 100.0f, 200.0f })
    {
        setScale (scale);
        for (const auto& c : cases)
        {
            juce::ToggleButton button (c.name);
            button.setName (c.name);
            button.setToggleState (true, juce::dontSendNotification);
            // The 80 by 80 canvas leaves room to prove nothing is drawn beyond the scaled extent.
            const auto picture = draw (button, 80, 80);
            if (c.onColour == 0)
            {
                EXPECT_EQ (largestDifference (picture, juce::Image (juce::Image::ARGB, 80, 80, true)), 0) << c.name;
                continue;
            }
            // At least one pixel must lie within 12 of the on colour while the toggle is on.
            EXPECT_GT (countPixels (picture, juce::Colour (c.onColour), 12), 0) << c.name;
            // Nothing beyond the scaled picture.
            const auto w = juce::roundToInt ((float) c.width * scale / 100.0f) + 1, h = juce::roundToInt ((float) c.height * scale / 100.0f) + 1;
            // The strip right of w and the strip below h must both be fully transparent.
            EXPECT_EQ (largestDifference (picture.getClippedImage ({ w, 0, 80 - w, 80 }), juce::Image (juce::Image::ARGB, 80 - w, 80, true)), 0) << c.name;
            EXPECT_EQ (largestDifference (picture.getClippedImage ({ 0, h, 80, 80 - h }), juce::Image (juce::Image::ARGB, 80, 80 - h, true)), 0) << c.name;
            // Once turned off, the toggle must show no pixel of its on colour.
            button.setToggleState (false, juce::dontSendNotification);
            EXPECT_EQ (countPixels (draw (button, 80, 80), juce::Colour (c.onColour), 12), 0) << c.name;
        }
    }
    // Any other name: the framework's tick box.
    juce::ToggleButton plain ("plain");
    // The framework's tick box is only checked for drawing something, not for what it looks like.
    EXPECT_GT (largestDifference (draw (plain, 80, 24), juce::Image (juce::Image::ARGB, 80, 24, true)), 0);
}

TEST_F (LookAndFeel, Pictures)
{
    // Writes one picture of every widget style per mode and scale; the only assertion is that a
    // mode-specific colour appears.
    forEachModeAndScale ({ 100.0f, 200.0f }, [this] (bool dark, float s, const juce::String& tag)
        {
            juce::Component board;
            // The board's size and every placement below are multiplied by s and rounded, so the
            // larger scale lays out the same picture enlarged.
            board.setSize (juce::roundToInt (420 * s), juce::roundToInt (200 * s));

            juce::TextButton button ("Button");
            juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
            fader.setName ("stream1Volume");
            fader.setRange (-64.0, 0.0);
            fader.setValue (-12.0);
            juce::Slider pan (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            pan.setName ("applicationA_Pan");
            pan.setRange (-1.0, 1.0);
            // The pan marker takes the label background colour, chosen to stand out against each
            // mode's board.
            pan.setColour (juce::Label::backgroundColourId, dark ? juce::Colours::white : juce::Colours::darkgrey);
            juce::ToggleButton stream ("applicationA_StreamMute"), monitorB ("inputA_MuteMonitorB"), talkback ("kestleTalkbackTempTouch");
            stream.setName ("applicationA_StreamMute");
            monitorB.setName ("inputA_MuteMonitorB");
            talkback.setName ("kestleTalkbackTempTouch");
            stream.setToggleState (true, juce::dontSendNotification);
            // The knobs are owned by the array; the board only holds them as children.
            juce::OwnedArray<juce::Slider> knobs;
            for (const auto* name : { "mainOutputVolume", "applicationA_clientVolume", "dimVolume", "micInCueVolumeA", "inputMonitorVolume", "plain" })
            {
                auto* k = knobs.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
                k->setName (name);
                k->setRange (0.0, 1.0);
                k->setValue (0.6);
            }

            // place adds the child to the board, then sets its bounds in the unscaled layout
            // multiplied by s.
            const auto place = [s, &board] (juce::Component& c, int x, int y, int w, int h)
            {
                board.addAndMakeVisible (c);
                c.setBounds (juce::roundToInt (x * s), juce::roundToInt (y * s), juce::roundToInt (w * s), juce::roundToInt (h * s));
            };
            place (button, 10, 10, 80, 24);
            place (fader, 100, 10, 30, 130);
            place (pan, 140, 10, 84, 20);
            place (stream, 140, 40, 30, 22);
            place (monitorB, 180, 40, 26, 26);
            place (talkback, 220, 40, 18, 30);
            for (int i = 0; i < knobs.size(); ++i)
                place (*knobs[i], 10 + 65 * i, 140, 56, 56);

            const auto picture = snapshot (board, backgroundOf (dark));
            writeArtifact (picture, "widgets-" + tag + ".png");
            // This colour, within 4, must appear: 0xff07080b in dark mode and 0xff323632 in light
            // mode.
            EXPECT_GT (countPixels (picture, juce::Colour (dark ? 0xff07080b : 0xff323632), 4), 0);
        });
}

TEST_F (LookAndFeel, StripRowPictures)
{
    // A single player is shared by every mode and scale; the meters below read their levels from
    // it.
    VelmorAudioProcessorPlayer player (false);
    forEachModeAndScale ({ 100.0f, 150.0f }, [this, &player] (bool dark, float s, const juce::String& tag)
        {
            juce::Component row;
            row.setSize (juce::roundToInt (330 * s), juce::roundToInt (300 * s));
            // parts owns every child created in this run; the row only displays them.
            juce::OwnedArray<juce::Component> parts;
            const auto place = [&] (juce::Component* c, int x, int y, int w, int h)
            {
                parts.add (c);
                row.addAndMakeVisible (c);
                c->setBounds (juce::roundToInt ((float) x * s), juce::roundToInt ((float) y * s), juce::roundToInt ((float) w * s),
                              juce::roundToInt ((float) h * s));
            };
            const char* names[] = { "Music", "Voice", "Game" };
            for (int i = 0; i < 3; ++i)
            {
                // Three columns, 105 apart from x = 10, hold one channel strip each.
                const auto x = 10 + 105 * i;
                auto* label = new juce::Label ({}, names[i]);
                label->setColour (juce::Label::backgroundColourId, juce::Colours::black);
                label->setJustificationType (juce::Justification::centred);
                place (label, x, 10, 95, 20);
                for (int f = 0; f < 2; ++f)
                {
                    auto* fader = new VelmorDecibelSlider (0);
                    fader->setName (f == 0 ? "stream1Volume" : "stream2Volume");
                    fader->setSliderStyle (juce::Slider::LinearVertical);
                    fader->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
                    fader->setRange (-64.0, 0.0);
                    fader->setSkewFactor (2.0);
                    // Each fader gets a different level: -6 * (i + 1) * (f + 1), for example -36
                    // for the second fader of the third strip.
                    fader->setValue (-6.0 * (i + 1) * (f + 1));
                    place (fader, x + 8 + 45 * f, 40, 30, 130);
                }
                auto* stream = new juce::ToggleButton();
                stream->setName ("applicationA_StreamMute");
                // The stream toggle is on in the first and third strips and off in the middle one;
                // the monitor toggle is on only in the third.
                stream->setToggleState (i != 1, juce::dontSendNotification);
                place (stream, x + 5, 180, 29, 21);
                auto* monitorB = new juce::ToggleButton();
                monitorB->setName ("applicationA_MuteMonitorB");
                monitorB->setToggleState (i == 2, juce::dontSendNotification);
                place (monitorB, x + 60, 178, 24, 25);
                auto* pan = new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
                pan->setName ("applicationA_Pan");
                pan->setRange (-1.0, 1.0);
                // The pan positions are -0.4, 0 and 0.4 across the three strips.
                pan->setValue (-0.4 + 0.4 * i);
                pan->setColour (juce::Label::backgroundColourId, dark ? juce::Colours::white : juce::Colours::darkgrey);
                place (pan, x + 5, 212, 84, 20);
                auto* knob = new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
                // The middle strip uses the micInVolumeA knob style, and the knob values are 0.3,
                // 0.55 and 0.8.
                knob->setName (i == 1 ? "micInVolumeA" : "applicationA_clientVolume");
                knob->setRange (0.0, 1.0);
                knob->setValue (0.3 + 0.25 * i);
                place (knob, x + 5, 240, 44, 44);
                for (int m = 0; m < 2; ++m)
                {
                    auto* meter = new VelmorSimpleDeviceManagerLevelMeter (player, 6 + m, i, &document(), nullptr);
                    // Each meter is given the mode directly.
                    meter->darkModeInternalChanged (dark);
                    place (meter, x + 55, 250 + 8 * m, 40, 5);
                }
            }
            // The meters read while on screen.
            row.addToDesktop (0);
            row.setVisible (true);
            for (auto* part : parts)
                if (auto* meter = dynamic_cast<VelmorSimpleDeviceManagerLevelMeter*> (part))
                {
                    // The level is 0.15 + 0.3 * channelIndex + 0.1 * (meterType - 6). For example,
                    // channel 2 on type 7 gives 0.85; std::min holds it at 1.0 at most.
                    const auto peak = 0.15f + 0.3f * (float) meter->channelIndex + 0.1f * (float) (meter->meterType - 6);
                    // The peak and the peak hold get the same value, and timerWakeup is called by
                    // hand so the meter takes them before the snapshot.
                    player.getApplicationLevelMeter (meter->meterType).peaks[(size_t) meter->channelIndex] = std::min (peak, 1.0f);
                    player.getApplicationLevelMeter (meter->meterType).peakHolds[(size_t) meter->channelIndex] = std::min (peak, 1.0f);
                    meter->timerWakeup();
                }
            const auto picture = snapshot (row, backgroundOf (dark));
            // The row leaves the desktop before the next mode or scale run builds its own.
            row.removeFromDesktop();
            writeArtifact (picture, "strip-row-" + tag + ".png");
            EXPECT_GT (countPixels (picture, juce::Colour (dark ? 0xff07080b : 0xff323632), 4), 0);
        });
}

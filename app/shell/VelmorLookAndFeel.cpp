/*
 * Draws the mixer's controls at the document's application scale and in the application's colour
 * mode. The look joins the application object's dark-mode listeners for its lifetime, and
 * darkModeInternalChanged resets its colour table; several drawing routines instead ask the
 * application object directly through appIsDark. Most sizes are multiplied by getScale, which
 * reads the main window's document scale and falls back to 1. Many controls are told apart by
 * component name: toggle buttons by Mute, Group, Stream or one exact talkback name, rotary sliders
 * by their volume names, and linear sliders by Pan; each name picks its own pictures, colours and
 * pointer shape.
 */
#include "shell/VelmorLookAndFeel.h"

#include "shell/ModalAlertWindow.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"
#include "tracks/MonitorTrack.h"

#include <BinaryData.h>

namespace
{
bool appIsDark()
{
    // Returns false when there is no application object, so drawing before it exists uses the
    // light variants.
    auto* app = getAppIfAvailable();
    return app != nullptr && app->isDarkMode;
}

bool isHorizontalStyle (juce::Slider::SliderStyle style)
{
    // Decides which axis the track and thumb run along; every style not listed here is treated as
    // vertical.
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
           || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
}

juce::Image switchImage (const char* data, int size)
{
    // The image cache keeps decoded pictures, so repeated paints do not decode the same embedded
    // data again.
    return juce::ImageCache::getFromMemory (data, size);
}

// A rectangle on the upward axis from the centre, turned by the angle about the centre.
juce::Path pointer (float cx, float cy, float halfWidth, float top, float bottom, float corner, float angle)
{
    juce::Path p;
    const juce::Rectangle<float> r (-halfWidth, top, 2.0f * halfWidth, bottom - top);
    if (corner > 0.0f)
        p.addRoundedRectangle (r, corner);
    else
        p.addRectangle (r);
    p.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    return p;
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness, juce::Colour colour)
{
    juce::Path arc;
    // The angles are radians clockwise from twelve o'clock, as the framework's arcs use them.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The pointer with a light grey shadow below it (the pointer covers the shadow's inner part).
void fillPointer (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, bool withShadow)
{
    // The shadow is drawn first, so the filled pointer lies over it.
    if (withShadow)
        juce::DropShadow (juce::Colour (0xffd3d3d3), 1, { 0, 1 }).drawForPath (g, shape);
    g.setColour (colour);
    g.fillPath (shape);
}
} // namespace

VelmorLookAndFeel::VelmorLookAndFeel()
{
    // Only joins when the application object already exists; a look made before it never hears
    // mode changes.
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.add (this);
}

VelmorLookAndFeel::~VelmorLookAndFeel()
{
    // Leaves the list so it never calls a destroyed look.
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.remove (this);
}

float VelmorLookAndFeel::getScale() const
{
    // applicationScale is a percentage: 125 gives 1.25.
    if (mainWindow != nullptr && mainWindow->graphHolder != nullptr)
        return mainWindow->graphHolder->applicationScale / 100.0f;
    return 1.0f;
}

int VelmorLookAndFeel::listenedMonitor() const
{
    // -2 means there is no document to ask; -1 means neither of the first two monitor tracks is
    // being listened to.
    if (mainWindow == nullptr || mainWindow->graphHolder == nullptr)
        return -2;
    const auto& monitors = mainWindow->graphHolder->monitorTracks;
    // Checks only the first two monitor tracks; the first one that is listening wins.
    for (int i = 0; i < 2 && i < monitors.size(); ++i)
        if (monitors[i]->getListenToState())
            return i;
    return -1;
}

void VelmorLookAndFeel::darkModeInternalChanged (bool isDark)
{
    // Stored for the drawing code. Every colour id below is reset on each change, including the
    // ones that do not depend on the mode.
    isDarkMode = isDark;
    const auto mode = [isDark] (juce::uint32 dark, juce::uint32 light) { return juce::Colour (isDark ? dark : light); };

    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff008cfa));
    // Copies whatever the combo outline id holds at this moment, so a later change to that id is
    // not followed.
    setColour (juce::ListBox::outlineColourId, findColour (juce::ComboBox::outlineColourId));
    setColour (juce::ScrollBar::thumbColourId, mode (0xffffffff, 0xff000000));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xffffffff));
    setColour (juce::Slider::trackColourId, juce::Colour (0x7f000000));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff808080));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0x99ffffff));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xb2008000));
    setColour (juce::PopupMenu::backgroundColourId, mode (0xff000000, 0xffeef5f8));
    setColour (juce::PopupMenu::textColourId, mode (0x99ffffff, 0xff000000));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xbfa4c2ce));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff000000));
    setColour (juce::PopupMenu::headerTextColourId, mode (0x99ffffff, 0xff000000));
    // Set after buttonColourId above, so it picks up that new value.
    setColour (juce::TextEditor::focusedOutlineColourId, findColour (juce::TextButton::buttonColourId));
    setColour (juce::Label::textColourId, mode (0xffeeeeee, 0xfff1f2f2));
}

//==============================================================================
void VelmorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool highlighted, bool down)
{
    const auto s = getScale();
    // At scale 2 the corners are 6 pixels.
    const auto cornerSize = 3.0f * s;
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f, 0.5f);

    // Keyboard focus strengthens the colour; otherwise it is slightly muted. A disabled button is
    // drawn half transparent.
    auto baseColour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                          .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    if (down || highlighted)
        baseColour = baseColour.contrasting (down ? 0.2f : 0.05f);

    const auto flatOnLeft = button.isConnectedOnLeft();
    const auto flatOnRight = button.isConnectedOnRight();
    const auto flatOnTop = button.isConnectedOnTop();
    const auto flatOnBottom = button.isConnectedOnBottom();

    juce::Path path;
    // A corner is rounded only when neither side meeting there is connected to a neighbour, so
    // grouped buttons join with square edges.
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerSize, cornerSize,
                              ! (flatOnLeft || flatOnTop), ! (flatOnRight || flatOnTop),
                              ! (flatOnLeft || flatOnBottom), ! (flatOnRight || flatOnBottom));
    g.setColour (baseColour);
    g.fillPath (path);
    g.setColour (button.findColour (juce::ComboBox::outlineColourId));
    g.strokePath (path, juce::PathStrokeType (1.0f * s));
}

juce::Font VelmorLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    const auto s = getScale();
    // A 20-pixel button gives 12 points at scale 1, and min(18, 24) = 18 at scale 1.5.
    return juce::Font (juce::jmin (0.6f * (float) buttonHeight * s, 16.0f * s));
}

juce::Font VelmorLookAndFeel::getDrawnButtonTextFont (const juce::TextButton& button) const
{
    // Unlike getTextButtonFont, this has a floor of 12 scaled points and grows with the height
    // without a cap: a 40-pixel button gives 24.
    return juce::Font (juce::jmax (12.0f * getScale(), 0.6f * (float) button.getHeight()));
}

void VelmorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getDrawnButtonTextFont (button));
    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    // The on or off text colour is chosen by toggle state and halved in alpha when the button is
    // disabled.
    g.setColour (button.findColour (colourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void VelmorLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto s = getScale();
    const auto name = button.getName();
    const auto on = button.getToggleState();
    const auto draw = [&g] (const juce::Image& image, float factor)
    { g.drawImageTransformed (image, juce::AffineTransform::scale (factor)); };

    // Names containing Mute or Group are drawn only from pictures. One that matches neither Stream
    // nor MuteMonitorB draws nothing and does not fall back to the default toggle.
    if (name.contains ("Mute") || name.contains ("Group"))
    {
        if (name.contains ("Stream"))
            draw (on ? switchImage (BinaryData::switch_stream_on_png, BinaryData::switch_stream_on_pngSize)
                     : switchImage (BinaryData::switch_stream_off_png, BinaryData::switch_stream_off_pngSize),
                  0.5f * s);
        else if (name.contains ("MuteMonitorB"))
            draw (on ? switchImage (BinaryData::switch_monitorb_on_png, BinaryData::switch_monitorb_on_pngSize)
                     : switchImage (BinaryData::switch_monitorb_off_png, BinaryData::switch_monitorb_off_pngSize),
                  0.5f * s);
        return;
    }

    // An exact name match, drawn at a quarter of the picture's size times the scale.
    if (name == "kestleTalkbackTempTouch")
    {
        draw (on ? switchImage (BinaryData::switch_talkback_on_png, BinaryData::switch_talkback_on_pngSize)
                 : switchImage (BinaryData::switch_talkback_off_png, BinaryData::switch_talkback_off_pngSize),
              0.25f * s);
        return;
    }

    juce::LookAndFeel_V4::drawToggleButton (g, button, highlighted, down);
}

void VelmorLookAndFeel::changeToggleButtonWidthToFitText (juce::ToggleButton& button)
{
    const auto s = getScale();
    // The font height is three quarters of the button height, capped at 15 scaled points.
    const auto f = juce::jmin (0.75f * (float) button.getHeight(), 15.0f * s);
    const juce::Font font (f);
    // The width is the text width plus 14 scaled pixels plus 1.1 font heights times the scale. For
    // example, a 16-pixel button at scale 1 with 50-pixel text gets font 12 and a width of 50 + 14
    // + 13 = 77.
    button.setSize ((int) std::ceil (font.getStringWidthFloat (button.getButtonText())) + juce::roundToInt (14.0f * s)
                        + juce::roundToInt (1.1f * f * s),
                    button.getHeight());
}

//==============================================================================
void VelmorLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int, int, double, const juce::String& text)
{
    // The given progress is ignored: every progress bar is drawn as the spinning circle.
    drawCircularProgressBar (g, bar, text);
}

void VelmorLookAndFeel::drawCircularProgressBar (juce::Graphics& g, juce::ProgressBar& bar, const juce::String& text)
{
    // A circle of the bar's height less 4, centred across the width and 2 pixels from the top; a
    // bar under 4 pixels tall gives size 0.
    const auto d = (float) juce::jmax (0, bar.getHeight() - 4);
    const juce::Rectangle<float> square ((float) bar.getWidth() / 2.0f - d / 2.0f, 2.0f, d, d);

    // The phase comes from the millisecond counter at one degree per 10 ms, a full turn every 3.6
    // s, so the drawing moves only as the bar repaints.
    const auto r = (float) ((juce::Time::getMillisecondCounter() / 10) % 360);
    const auto n = r / 360.0f;
    auto start = r;
    auto end = r + 22.5f;
    // The arc stays 22.5 degrees long through the first quarter of the turn and grows to 337.5 by
    // mid-turn. Its start then catches up until the arc is 22.5 again at the turn's end. For
    // example, r = 180 draws from 180 to 517.5 degrees.
    if (n >= 0.25f && n < 0.5f)
        end = r + 22.5f + 315.0f * (4.0f * n - 1.0f);
    else if (n >= 0.5f)
    {
        end = r + 22.5f + 315.0f;
        start = end - 22.5f - 315.0f * (1.0f - (2.0f * n - 1.0f));
    }

    g.setColour (bar.findColour (juce::ProgressBar::backgroundColourId));
    // The full ring in the background colour, 4 pixels thick, lies behind the moving arc.
    g.drawEllipse (square, 4.0f);

    juce::Path arc;
    const auto radius = d / 2.0f;
    arc.addCentredArc (square.getCentreX(), square.getCentreY(), radius, radius, 0.0f, juce::degreesToRadians (start),
                       juce::degreesToRadians (end), true);
    // An extra rotation about the centre, 2.25 pi times the phase, is added on top of the arc's
    // own sweep.
    arc.applyTransform (juce::AffineTransform::rotation (n * 2.25f * juce::MathConstants<float>::pi, square.getCentreX(),
                                                         square.getCentreY()));
    g.setColour (bar.findColour (juce::ProgressBar::foregroundColourId));
    g.strokePath (arc, juce::PathStrokeType (4.0f));

    if (text.isNotEmpty())
    {
        g.setColour (bar.findColour (juce::TextButton::textColourOffId));
        // The label text uses an italic font of 12 scaled points, centred in the circle's square.
        g.setFont (juce::Font (12.0f * getScale(), juce::Font::italic));
        g.drawText (text, square, juce::Justification::centred, false);
    }
}

//==============================================================================
juce::Font VelmorLookAndFeel::getPopupMenuFont()
{
    // The base font for menu items and, boldened, for section headers.
    return juce::Font (17.0f * getScale());
}

void VelmorLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name)
{
    const auto s = getScale();
    const auto inset = juce::roundToInt (s);
    auto font = getPopupMenuFont().boldened();
    // The height is capped so that 1.3 times it fits the area less the top and bottom insets.
    font.setHeight (juce::jmin (font.getHeight(), (float) (area.getHeight() - 2 * inset) / 1.3f));

    auto r = area.reduced (inset);
    // The side margin is the width divided by 20 scaled pixels, at most 5: 60 wide at scale 1
    // gives 3, and 200 wide gives 5.
    const auto m = juce::roundToInt (juce::jmin ((float) area.getWidth() / (20.0f * s), 5.0f));
    r.setX (r.getX() + m);
    r.setWidth (r.getWidth() - m - m);
    // A further 3 scaled pixels come off the right, never more than the width that remains.
    r.setWidth (r.getWidth() - juce::jmin (r.getWidth(), juce::roundToInt (3.0f * s)));

    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.setFont (font);
    g.drawFittedText (name, r, juce::Justification::centredLeft, 1);
}

void VelmorLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardHeight,
                                                   int& idealWidth, int& idealHeight)
{
    const auto s = getScale();
    if (isSeparator)
    {
        idealWidth = juce::roundToInt (50.0f * s);
        idealHeight = standardHeight > 0 ? standardHeight / juce::roundToInt (10.0f * s) : juce::roundToInt (10.0f * s);
        return;
    }

    auto font = getPopupMenuFont();
    // When the menu's standard height is too small for the font, the font shrinks to fit it;
    // either way the item is never under 20 scaled pixels tall.
    if (standardHeight >= 1 && font.getHeight() > (float) standardHeight / (1.3f * s))
    {
        font.setHeight ((float) standardHeight / (1.3f * s));
        idealHeight = juce::jmax (juce::roundToInt (20.0f * s), juce::roundToInt ((float) standardHeight * s));
    }
    else
    {
        // At scale 1 the 17-point font gives max(20, round(22.1)) = 22.
        idealHeight = juce::jmax (juce::roundToInt (20.0f * s), juce::roundToInt (1.3f * s * font.getHeight()));
    }
    // The width is the text plus two item heights of space.
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + 2 * idealHeight;
}

//==============================================================================
juce::Label* VelmorLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    // The combo box takes ownership of the returned label.
    auto* label = new juce::Label();
    label->setJustificationType (juce::Justification::centred);
    // A horizontal scale of 1 stops the label from squashing text to fit.
    label->setMinimumHorizontalScale (1.0f);
    label->setColour (juce::Label::textColourId, juce::Colour (0xff9e9e9e));
    return label;
}

void VelmorLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto s = getScale();
    // Leaves 30 scaled pixels at the right for the arrow.
    label.setBounds (1, 1, box.getWidth() - juce::roundToInt (30.0f * s), box.getHeight() - juce::roundToInt (2.0f * s));
    label.setFont (getComboBoxFont (box));
}

juce::Font VelmorLookAndFeel::getLabelFont (juce::Label& label)
{
    // Returns a default font, not the label's own, while no main window is known.
    if (mainWindow == nullptr)
        return {};
    const auto s = getScale();
    auto font = label.getFont();
    // A 20-point label font gives max(12, 18) = 18 at scale 1, and max(18, 27) = 27 at scale 1.5.
    font.setHeight (juce::jmax (12.0f * s, 0.9f * s * font.getHeight()));
    return font;
}

//==============================================================================
void VelmorLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float minPos,
                                          float maxPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Pan sliders draw only the thumb, with its own L/R scale and markers, and no track.
    if (slider.getName().contains ("Pan"))
    {
        drawLinearSliderThumb (g, x, y, width, height, pos, minPos, maxPos, style, slider);
        return;
    }

    const auto s = getScale();
    const auto horizontal = isHorizontalStyle (style);
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    // pos is scaled into the track length less the thumb's room: 14 scaled pixels across, or 6
    // along a vertical track. For example, width 200, pos 100 and scale 1 give 100 * 186 / 200 =
    // 93.
    const auto c = horizontal ? pos / fw * (fw - 14.0f * s) : pos / fh * (fh - 6.0f * s);

    const juce::Point<float> start = horizontal ? juce::Point<float> (fx, fy + fh / 2.0f) : juce::Point<float> (fx + fw / 2.0f, fy + fh);
    // The vertical track runs from the bottom up to one scaled pixel below the top.
    const juce::Point<float> end = horizontal ? juce::Point<float> (fx + fw, fy + fh / 2.0f) : juce::Point<float> (fx + fw / 2.0f, fy + s);

    juce::Path track;
    track.startNewSubPath (start);
    track.lineTo (end);
    // The unfilled track uses one of two dark colours, chosen by the application's mode.
    g.setColour (juce::Colour (appIsDark() ? 0xff07080b : 0xff323632));
    g.strokePath (track, { 4.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    juce::Path value;
    value.startNewSubPath (start);
    // The filled part ends 5 scaled pixels beyond the thumb offset.
    value.lineTo (horizontal ? juce::Point<float> (5.0f * s + c, fy + fh / 2.0f) : juce::Point<float> (fx + fw / 2.0f, 5.0f * s + c));
    g.setColour (juce::Colour (horizontal ? 0xffe8e8e8 : 0xffa6a6a6));
    g.strokePath (value, { 4.0f * s, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded });

    // The thumb receives the converted offset, not the slider's own pixel position.
    drawLinearSliderThumb (g, x, y, width, height, c, minPos, maxPos, style, slider);
}

void VelmorLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height, float pos, float,
                                               float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto s = getScale();
    const auto enabled = slider.isEnabled();
    // Focus on an enabled slider strengthens the thumb colour; a press contrasts it more than a
    // hover does.
    auto base = findColour (juce::Slider::thumbColourId)
                    .withMultipliedSaturation (slider.hasKeyboardFocus (false) && enabled ? 1.3f : 0.9f);
    if (enabled && slider.isMouseButtonDown())
        base = base.contrasting (0.2f);
    else if (enabled && slider.isMouseOverOrDragging())
        base = base.contrasting (0.1f);
    const auto outline = enabled ? 0.8f : 0.3f;

    const auto horizontal = isHorizontalStyle (style);
    const auto sliderHeight = (float) slider.getHeight();
    const auto sliderWidth = (float) slider.getWidth();
    // The thumb is square: 70% of the slider height when horizontal, otherwise 12 scaled pixels.
    const auto k = horizontal ? 0.7f * sliderHeight : 12.0f * s;
    // Only LinearVertical centres the thumb across the width and moves it along y; every other
    // style moves it along x at 15% of the slider height.
    const auto tx = style == juce::Slider::LinearVertical ? (float) x + (float) width / 2.0f - k / 2.0f : pos;
    const auto ty = style == juce::Slider::LinearVertical ? pos : 0.15f * sliderHeight;
    const auto isPan = slider.getName().contains ("Pan");

    if (horizontal && isPan)
    {
        // The strip gives its pan slider the scale's colour for each mode; the look's own label
        // colour is near white in both modes.
        g.setColour (slider.findColour (juce::Label::textColourId));
        // L and R mark the two ends, each in a 10-scaled-pixel column at the slider's edges.
        g.setFont (juce::Font (0.75f * sliderHeight));
        g.drawText ("L", juce::Rectangle<float> (0.0f, -5.0f * s, 10.0f * s, 20.0f * s), juce::Justification::centred, false);
        g.drawText ("R", juce::Rectangle<float> (sliderWidth - 10.0f * s, -5.0f * s, 10.0f * s, 20.0f * s), juce::Justification::centred, false);
        juce::Path centre;
        // The centre line runs at 70% of the drawing area's height, between the two letter
        // columns.
        const auto lineY = (float) y + 0.7f * (float) height;
        centre.startNewSubPath (10.0f * s, lineY);
        centre.lineTo (sliderWidth - 10.0f * s, lineY);
        g.strokePath (centre, { s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    }

    // Nothing more is drawn when the thumb would be no larger than its outline width.
    if (k <= outline)
        return;

    // One shadow is shared by both pan thumb shapes below.
    const juce::DropShadow shadow (juce::Colours::darkgrey, 3, { 0, juce::roundToInt (2.5f * s) });
    if (isPan)
    {
        juce::Path bar;
        // A thin bar, 5% of the thumb size wide and 60% tall, used for the shadow.
        bar.addRoundedRectangle (tx, ty, 0.05f * k, 0.6f * k, 0.025f * k);
        if (horizontal)
        {
            juce::Path marker;
            // Two right triangles, each 3 scaled pixels wide, face each other across a gap of 2
            // scaled pixels centred on the thumb position.
            marker.addTriangle (tx - 4.0f * s, k - 3.0f * s, tx - s, 0.0f, tx - s, k - 3.0f * s);
            marker.addTriangle (tx + s, k - 3.0f * s, tx + s, 0.0f, tx + 4.0f * s, k - 3.0f * s);
            auto withBar = marker;
            withBar.addPath (bar);
            shadow.drawForPath (g, withBar);
            // The fill comes from the slider's own colour table, under the label background id.
            const auto colour = slider.findColour (juce::Label::backgroundColourId);
            g.setColour (colour);
            g.fillPath (marker);
            g.strokePath (marker, juce::PathStrokeType (outline));
        }
        else
        {
            // On a vertical pan slider the thumb is a circle whose radius is 7 scaled pixels less
            // than half the thumb, centred in it.
            const auto radius = k / 2.0f - 7.0f * s;
            const auto cx = tx + k / 2.0f, cy = ty + k / 2.0f;
            shadow.drawForPath (g, bar);
            g.setColour (juce::Colour (0xffb1bfd2));
            g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
            g.setColour (juce::Colours::black);
            g.drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, 2.3f * s);
        }
        return;
    }

    juce::Path thumb;
    thumb.addRoundedRectangle (tx, ty, k, k, 4.0f * s);
    // Only light mode casts a shadow under the square thumb.
    if (! appIsDark())
        juce::DropShadow (juce::Colours::grey, 3, { 0, juce::roundToInt (2.5f * s) }).drawForPath (g, thumb);
    g.setColour (base);
    g.fillPath (thumb);
    g.strokePath (thumb, juce::PathStrokeType (outline));
}

void VelmorLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float startAngle,
                                          float endAngle, juce::Slider& slider)
{
    const auto name = slider.getName();
    // A slider with this name gets no knob drawing at all.
    if (name == "sequencedMainOutputVolume")
        return;

    const auto s = getScale();
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    // Half the smaller side in whole pixels: 41 by 50 gives 20.
    const auto m = (float) juce::jmin (width / 2, height / 2);
    // The position is capped at 1. The arc and the pointer angle a1 run from a0 towards endAngle
    // less a fixed margin, so p = 0.5 puts the pointer halfway between the two.
    const auto p = juce::jmin (pos, 1.0f);
    const auto a0 = startAngle + 0.1409f;
    const auto a1 = a0 + p * (endAngle - 0.14746f - a0);

    // An arc, then a pointer of length i, inset o from the arc's radius and width w.
    const auto pointerKnob = [&] (juce::Colour arcColour, float i, float o, float w, juce::Colour pointerColour, bool rounded, bool shadow)
    {
        // The arc sits 3 scaled pixels inside the half size.
        const auto r = m - 3.0f * s;
        strokeArc (g, cx, cy, r, a0, a1, 1.5f * s, arcColour);
        // For example, dimVolume with m = 30 at scale 1 gives r = 27 and a pointer 1.5 wide,
        // spanning from 8 to 20 pixels above the centre before it turns.
        fillPointer (g, pointer (cx, cy, w * s / 2.0f, o * s - r, (o - i) * s, rounded ? 0.5f * s : 0.0f, a1), pointerColour, shadow);
    };

    if (name == "mainOutputVolume" || name.contains ("monitorOutputVolume"))
    {
        const auto listened = listenedMonitor();
        // -2 (no document) hides the arc; 0 and 1 colour it by the monitor being listened to; -1
        // dims it.
        const auto arcColour = listened == -2 ? juce::Colours::transparentBlack
                               : listened == 0 ? juce::Colour (0xff186274)
                               : listened == 1 ? juce::Colour (0xff179b7a)
                                               : juce::Colours::dimgrey;
        strokeArc (g, cx, cy, m - 9.0f * s, a0, a1, 3.0f * s, arcColour);
        const auto e = m - 0.5f * s;
        // The pointer is 2 scaled pixels wide and runs from 2 scaled pixels above the centre to
        // 8.5 short of the half size.
        fillPointer (g, pointer (cx, cy, s, 8.0f * s - e, -2.0f * s, 1.5f * s, a1), juce::Colours::black, true);
    }
    else if (name.contains ("clientVolume") || name.contains ("micInVolume"))
    {
        const auto r = m - 3.0f * s;
        strokeArc (g, cx, cy, r, a0, a1, s, juce::Colour (0xff2bc3e3));
        // The pointer runs from 3 scaled pixels above the centre to the arc's radius less 3, under
        // a thin arc.
        fillPointer (g, pointer (cx, cy, 1.25f * s, 3.0f * s - r, -3.0f * s, 0.5f * s, a1), juce::Colours::black, true);
    }
    else if (name == "dimVolume")
        pointerKnob (juce::Colour (0xffff7b65), 15.0f, 7.0f, 1.5f, juce::Colours::grey, true, true);
    else if (name == "outputVolume")
        pointerKnob (juce::Colours::transparentBlack, 15.0f, 7.0f, 1.5f, juce::Colours::grey, true, true);
    else if (name == "talkback")
        pointerKnob (juce::Colours::transparentBlack, 22.0f, 12.0f, 1.5f, juce::Colours::grey, true, true);
    else if (name.contains ("micInCueVolume"))
    {
        const auto ring = [&] (float radius, juce::Colour colour)
        {
            g.setColour (colour);
            g.drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, 3.0f * s);
        };
        // Draws a dark outer ring, then a filled dark disc with a light rim, then an unshadowed
        // pointer with square corners.
        ring (m - 5.0f * s, juce::Colour (0xff14161b));
        const auto inner = m - 7.0f * s;
        g.setColour (juce::Colour (0xff14161b));
        g.fillEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner);
        ring (inner, juce::Colour (0xffc0c0c0));
        pointerKnob (juce::Colour (0xffedeeee), 14.1f, 2.5f, 1.8f, juce::Colour (0xffedeeee), false, false);
    }
    else if (name.contains ("MonitorVolume"))
        pointerKnob (juce::Colour (name.contains ("nput") ? 0xffa6ff96 : 0xffffff00), 15.0f, 7.0f, 1.5f, juce::Colours::grey, true, true);
    else
    {
        // Every other rotary slider gets a plain filled disc with an outline.
        const auto radius = m - 5.0f * s;
        g.setColour (juce::Colours::lightblue);
        g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
        g.setColour (juce::Colours::black);
        g.drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, 1.0f);
        // This default knob uses the full range from startAngle to endAngle, without the margins
        // used above.
        const auto angle = startAngle + pos * (endAngle - startAngle);
        g.fillPath (pointer (cx, cy, 1.0f, -radius, -radius / 2.0f, 0.0f, angle));
    }
}

int VelmorLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    const auto half = slider.isHorizontal() ? slider.getHeight() / 2 : slider.getWidth() / 2;
    // The radius is half the slider's thickness, at most 12 scaled pixels; getSliderLayout insets
    // the track by this amount.
    return juce::jmin (juce::roundToInt (12.0f * getScale()), half);
}

juce::Label* VelmorLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // Takes the framework's text box and scales its font to 80% times the application scale.
    label->setFont (label->getFont().withHeight (label->getFont().getHeight() * 0.8f * getScale()));
    return label;
}

juce::Font VelmorLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    // The value popup uses 15 scaled points.
    return juce::Font (15.0f * getScale());
}

juce::Slider::SliderLayout VelmorLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const auto s = getScale();
    const auto textBoxPos = slider.getTextBoxPosition();
    const auto sideBox = textBoxPos == juce::Slider::TextBoxLeft || textBoxPos == juce::Slider::TextBoxRight;
    // Keeps at least 25 scaled pixels of track beside a side text box, or 15 above or below a box
    // over or under it.
    const auto minXSpace = sideBox ? juce::roundToInt (25.0f * s) : 0;
    const auto minYSpace = sideBox ? 0 : juce::roundToInt (15.0f * s);

    const auto localBounds = slider.getLocalBounds();
    // For example, a 60-wide box at scale 2 in a 100-wide slider with a side box keeps min(120,
    // 100 - 50) = 50.
    const auto boxWidth = juce::jmax (0, juce::jmin (juce::roundToInt ((float) slider.getTextBoxWidth() * s), localBounds.getWidth() - minXSpace));
    const auto boxHeight = juce::jmax (0, juce::jmin (juce::roundToInt ((float) slider.getTextBoxHeight() * s), localBounds.getHeight() - minYSpace));

    juce::Slider::SliderLayout layout;
    if (textBoxPos != juce::Slider::NoTextBox)
    {
        if (slider.isBar())
            layout.textBoxBounds = localBounds;
        else
        {
            layout.textBoxBounds.setSize (boxWidth, boxHeight);
            // Left and right boxes sit at the edges; a box above or below is centred across the
            // width, and vertically the reverse holds.
            layout.textBoxBounds.setX (textBoxPos == juce::Slider::TextBoxLeft    ? 0
                                       : textBoxPos == juce::Slider::TextBoxRight ? localBounds.getWidth() - boxWidth
                                                                                  : (localBounds.getWidth() - boxWidth) / 2);
            layout.textBoxBounds.setY (textBoxPos == juce::Slider::TextBoxAbove    ? 0
                                       : textBoxPos == juce::Slider::TextBoxBelow ? localBounds.getHeight() - boxHeight
                                                                                  : (localBounds.getHeight() - boxHeight) / 2);
        }
    }

    layout.sliderBounds = localBounds;
    if (slider.isBar())
        layout.sliderBounds.reduce (1, 1);
    else
    {
        if (textBoxPos == juce::Slider::TextBoxLeft) layout.sliderBounds.removeFromLeft (boxWidth);
        else if (textBoxPos == juce::Slider::TextBoxRight) layout.sliderBounds.removeFromRight (boxWidth);
        else if (textBoxPos == juce::Slider::TextBoxAbove) layout.sliderBounds.removeFromTop (boxHeight);
        else if (textBoxPos == juce::Slider::TextBoxBelow) layout.sliderBounds.removeFromBottom (boxHeight);

        // The track is inset by the thumb radius at both ends, so the thumb stays inside the
        // slider at the extremes.
        const auto thumbIndent = getSliderThumbRadius (slider);
        if (slider.isHorizontal()) layout.sliderBounds.reduce (thumbIndent, 0);
        else if (slider.isVertical()) layout.sliderBounds.reduce (0, thumbIndent);
    }
    return layout;
}

//==============================================================================
void VelmorLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft)
{
    // A zero-sized title bar is skipped.
    if (w * h == 0)
        return;

    // Every title bar is filled with the same dark colour, whatever the mode.
    g.setColour (juce::Colour (0xff15181c));
    g.fillAll();

    const juce::Font font ((float) h * 0.65f, juce::Font::plain);
    g.setFont (font);

    auto textW = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    auto iconW = 0, iconH = 0;
    if (icon != nullptr)
    {
        iconH = (int) font.getHeight();
        // The icon is as tall as the font, with its width kept in proportion plus a 4-pixel gap.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    // The icon and title are clamped to the title space and centred over the whole width, unless
    // that would push them past the title space's right edge.
    textW = juce::jmin (titleSpaceW, textW + iconW);
    auto textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (icon != nullptr)
    {
        // An inactive window draws its icon at 60% opacity.
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }

    // A text colour set on the window or on this look wins; otherwise the colour scheme's default
    // text colour is used.
    if (window.isColourSpecified (juce::DocumentWindow::textColourId) || isColourSpecified (juce::DocumentWindow::textColourId))
        g.setColour (window.findColour (juce::DocumentWindow::textColourId));
    else
        g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::defaultText));

    g.drawText (window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
}

juce::AlertWindow* VelmorLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                         const juce::String& button1, const juce::String& button2,
                                                         const juce::String& button3, juce::MessageBoxIconType icon,
                                                         int numButtons, juce::Component* associatedComponent)
{
    // The alert is created tied to the main window and handed to the framework, which owns it from
    // then on.
    auto alert = std::make_unique<ModalAlertWindow> (title, message, icon, associatedComponent, mainWindow);
    // The framework's buttons and keys for one, two or three buttons.
    if (numButtons == 1)
    {
        alert->addButton (button1, 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
    }
    else
    {
        // Shortcuts are the first letter of each label in lower case; when both labels start with
        // the same letter, the second button gets none.
        const juce::KeyPress button1ShortCut ((int) juce::CharacterFunctions::toLowerCase (button1[0]), 0, 0);
        juce::KeyPress button2ShortCut ((int) juce::CharacterFunctions::toLowerCase (button2[0]), 0, 0);
        if (button1ShortCut == button2ShortCut)
            button2ShortCut = juce::KeyPress();

        if (numButtons == 2)
        {
            // With two buttons, Return gives 1 through the first button and Escape gives 0 through
            // the second.
            alert->addButton (button1, 1, juce::KeyPress (juce::KeyPress::returnKey), button1ShortCut);
            alert->addButton (button2, 0, juce::KeyPress (juce::KeyPress::escapeKey), button2ShortCut);
        }
        else if (numButtons == 3)
        {
            // With three buttons, the results are 1, 2 and 0, and only the third is bound to
            // Escape.
            alert->addButton (button1, 1, button1ShortCut);
            alert->addButton (button2, 2, button2ShortCut);
            alert->addButton (button3, 0, juce::KeyPress (juce::KeyPress::escapeKey));
        }
    }
    alert->placeOverOwner();
    return alert.release();
}

juce::Rectangle<int> VelmorLookAndFeel::getAlertIconArea (int alertHeight) const
{
    // The framework lays the text out 80 pixels in from the left and draws it from y 30.
    constexpr int column = 80, margin = 10, top = 30;
    // At scale 1 the side is min(48, 60, height - 40): a 100-pixel-high alert gets 48, centred in
    // the 60-wide column at x = 16.
    const auto side = juce::jmax (0, juce::jmin (juce::roundToInt (48.0f * getScale()), column - 2 * margin,
                                                 alertHeight - top - margin));
    return { margin + (column - 2 * margin - side) / 2, top, side, side };
}

void VelmorLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    const auto cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    // Clipped to the inner rectangle, so the fill stays inside the 2-pixel outline.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    auto iconSpaceUsed = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // The framework's shapes and colours; its own placement starts the icon outside the alert.
        const auto iconRect = getAlertIconArea (alert.getHeight()).toFloat();
        juce::Path icon;
        char character;
        juce::uint32 colour;
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle (iconRect.getCentreX(), iconRect.getY(), iconRect.getRight(), iconRect.getBottom(),
                              iconRect.getX(), iconRect.getBottom());
            // The corner radius is 10% of the icon width, at most 5.
            icon = icon.createPathWithRoundedCorners (juce::jmin (5.0f, iconRect.getWidth() * 0.1f));
            colour = 0x66ff2a00;
        }
        else
        {
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f).getARGB();
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (iconRect);
        }

        juce::GlyphArrangement glyphs;
        // The letter is added to the shape; with non-zero winding off, the overlap is left
        // unfilled, so the letter shows as a hole.
        glyphs.addFittedText ({ iconRect.getHeight() * 0.9f, juce::Font::bold }, juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
                              iconRect.getX(), iconRect.getY(), iconRect.getWidth(), iconRect.getHeight(), juce::Justification::centred, false);
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (juce::Colour (colour));
        g.fillPath (icon);
        // The text then starts 80 pixels in, matching the column that getAlertIconArea centres the
        // icon in.
        iconSpaceUsed = 80;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text runs from y = 30 and stops 20 pixels above the button row.
    const juce::Rectangle<int> textBounds (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth(),
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
}

void VelmorLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto s = getScale();
    const auto activeArea = button.getActiveArea();
    const auto orientation = button.getTabbedButtonBar().getOrientation();

    juce::Path shape;
    shape.addRoundedRectangle (activeArea.toFloat(), 4.0f * s);

    // A selected tab gets one flat colour per mode; other tabs get a grey gradient across their
    // depth, lighter at p1.
    if (button.getToggleState())
        g.setColour (juce::Colour (appIsDark() ? 0xffd79107 : 0xff68cd57));
    else
    {
        juce::Point<int> p1, p2;
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtBottom: p1 = activeArea.getBottomLeft(); p2 = activeArea.getTopLeft(); break;
            case juce::TabbedButtonBar::TabsAtTop: p1 = activeArea.getTopLeft(); p2 = activeArea.getBottomLeft(); break;
            case juce::TabbedButtonBar::TabsAtRight: p1 = activeArea.getTopRight(); p2 = activeArea.getTopLeft(); break;
            case juce::TabbedButtonBar::TabsAtLeft: p1 = activeArea.getTopLeft(); p2 = activeArea.getTopRight(); break;
        }
        g.setGradientFill (juce::ColourGradient (juce::Colours::lightgrey.darker (0.2f), p1.toFloat(),
                                                 juce::Colours::lightgrey.darker (0.9f), p2.toFloat(), false));
    }
    g.fillPath (shape);

    // A disabled tab is drawn at 30% alpha, an idle one at 80%, and a hovered or pressed one fully
    // opaque.
    const auto alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
    auto colour = juce::Colours::lightgrey.contrasting().withMultipliedAlpha (alpha);
    // The text colour comes from the tab bar's own colour if set, then from this look's, and
    // otherwise from a colour contrasting with light grey.
    if (auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>())
    {
        const auto id = button.isFrontTab() ? juce::TabbedButtonBar::frontTextColourId : juce::TabbedButtonBar::tabTextColourId;
        if (bar->isColourSpecified (id))
            colour = bar->findColour (id);
        else if (isColourSpecified (id))
            colour = findColour (id);
    }

    const auto area = button.getTextArea().toFloat();
    auto length = area.getWidth();
    auto depth = area.getHeight();
    // On vertical bars the text runs along the height, so length and depth swap.
    if (button.getTabbedButtonBar().isVertical())
        std::swap (length, depth);

    // Bold: at the soundboard's small tab depth the plain digits read faint.
    juce::Font font (depth * 0.5f, juce::Font::bold);
    font.setUnderline (button.hasKeyboardFocus (false));
    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.append (button.getButtonText().trim(), font, colour);
    juce::TextLayout layout;
    layout.createLayout (text, length);

    juce::AffineTransform t;
    switch (orientation)
    {
        // Left tabs read bottom to top and right tabs top to bottom; in every case the layout is
        // drawn in a frame anchored at a corner of the text area.
        case juce::TabbedButtonBar::TabsAtLeft: t = t.rotated (juce::MathConstants<float>::pi * -0.5f).translated (area.getX(), area.getBottom()); break;
        case juce::TabbedButtonBar::TabsAtRight: t = t.rotated (juce::MathConstants<float>::pi * 0.5f).translated (area.getRight(), area.getY()); break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom: t = t.translated (area.getX(), area.getY()); break;
    }
    g.addTransform (t);
    layout.draw (g, juce::Rectangle<float> (length, depth));
}

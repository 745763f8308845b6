/*
 * Draws and sizes the custom rows of the device drop-downs. The helpers in the anonymous namespace
 * read the mixer document's scale and the dark-mode flag from the running application, and fall
 * back to a scale of 1 and light colours when there is none. getIdealSize and getWidthToDrawWhole
 * repeat the layout that paint uses (border, side insets, tick column, scaled text, sub-menu
 * arrow), so the menu gives each row enough room to be drawn whole. paint draws a separator as a
 * faint line, and any other item as a highlight or plain text colour, an optional tick, an
 * optional arrow and its text.
 */
#include "devices/CustomComboBoxItem.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

#include <cmath>

namespace
{
// The mixer document's interface scale; 1 while there is no document.
float applicationScale()
{
    if (auto* app = getAppIfAvailable(); app != nullptr && app->mainWindow != nullptr
                                         && app->mainWindow->graphHolder != nullptr)
        return app->mainWindow->graphHolder->applicationScale / 100.0f;
    return 1.0f;
}

bool isDarkMode()
{
    auto* app = getAppIfAvailable();
    return app != nullptr && app->isDarkMode;
}

// With levels 1 only this menu's own items are checked, and each further level looks one sub-menu
// deeper.
bool anyTicked (const juce::PopupMenu& menu, int levels)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isTicked || (levels > 1 && item.subMenu != nullptr && anyTicked (*item.subMenu, levels - 1)))
            return true;
    }
    return false;
}
} // namespace

CustomComboBoxItem::CustomComboBoxItem (const juce::String& itemText, juce::ComboBox* comboBox)
    : text (itemText), box (comboBox)
{
}

CustomComboBoxItem::CustomComboBoxItem (const juce::String& itemText, juce::ComboBox* comboBox, bool header,
                                        MultiChannel layout)
    : text (itemText), isChannelFormatHeader (header), multiChannel (layout), box (comboBox)
{
}

juce::String CustomComboBoxItem::getItemText (const juce::PopupMenu::Item& item)
{
    // The view's text is used only when the item's own text is empty, which happens for items
    // built around a view.
    if (item.text.isEmpty())
        if (auto* view = dynamic_cast<const CustomComboBoxItem*> (item.customComponent.get()))
            return view->text;
    return item.text;
}

juce::Font CustomComboBoxItem::getBoxFont() const
{
    // An item with no box is measured and drawn with a default-constructed font.
    if (box == nullptr)
        return juce::Font();
    return juce::LookAndFeel::getDefaultLookAndFeel().getComboBoxFont (*box);
}

bool CustomComboBoxItem::isTickedWithin (int levels) const
{
    const auto* item = getItem();
    if (item == nullptr)
        return false;
    // The item's own tick counts first; after that, levels says how deep its sub-menu is searched,
    // so 2 covers a group and the channels inside it.
    return item->isTicked || (item->subMenu != nullptr && anyTicked (*item->subMenu, levels));
}

void CustomComboBoxItem::getIdealSize (int& width, int& height)
{
    const auto s = applicationScale();
    const auto font = getBoxFont();
    height = juce::roundToInt (2.0f * font.getHeight() * s);
    // The width is 1.8 times the text width, scaled. The height is twice the font height, so a
    // 15-pixel font at scale 1 gives 30.
    width = juce::roundToInt (s * 1.8f * std::ceil (font.getStringWidthFloat (text)));
    // 1.8 times the text leaves short texts ("Mono", "Stereo") no room for the tick column and the
    // arrow, so paint squeezed them against the arrow: at least what paint needs to draw it whole.
    width = juce::jmax (width, getWidthToDrawWhole (height));
}

int CustomComboBoxItem::getWidthToDrawWhole (int height) const
{
    const auto s = applicationScale();
    const auto boxFont = getBoxFont();
    // As paint lays the item out: the 1-pixel border, the side insets (at most 5), the tick column,
    // the text in its scaled font, a gap and the arrow for a sub-menu, and the 3 pixels after the text.
    const auto maxFontHeight = (float) (height - 2) / 1.3f;
    auto font = boxFont;
    font.setHeight (juce::jmin (maxFontHeight, boxFont.getHeight() * s));
    // Worked example at height 30: maxFontHeight is 28 / 1.3, about 21.5, so width = 2 + 10 + 22 +
    // text + 3, that is 37 plus the text width. If the text measures 30, the total is 67, which
    // beats 1.8 × 30 = 54.
    auto width = 2 + 2 * 5 + juce::roundToInt (maxFontHeight) + (int) std::ceil (font.getStringWidthFloat (text)) + 3;
    if (const auto* item = getItem(); item != nullptr && item->subMenu != nullptr)
    {
        // Uses the same arrow size as paint, and doubles it so there is a gap before the text.
        const auto arrow = juce::roundToInt (0.6f * boxFont.getAscent());
        width += 2 * arrow;
    }
    return width;
}

void CustomComboBoxItem::paint (juce::Graphics& g)
{
    const auto s = applicationScale();
    const auto* item = getItem();
    // Dark mode uses translucent white and light mode uses black. A disabled item below gets half
    // of that alpha.
    const auto textColour = isDarkMode() ? juce::Colours::white.withAlpha ((juce::uint8) 0x99) : juce::Colours::black;

    auto r = getLocalBounds().reduced (1);

    if (item != nullptr && item->isSeparator)
    {
        // Leaves roughly half the inner height above the one-pixel line, which centres it
        // vertically.
        r.removeFromTop (juce::roundToInt (r.getHeight() * 0.5f - 0.5f));
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.3f));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    const bool enabled = item == nullptr || item->isEnabled;
    const auto mouse = getLocalPoint (nullptr, juce::Desktop::getInstance().getMousePosition());
    // The highlight is drawn only while the pointer is really inside this item, not just because
    // the menu marks it highlighted; disabled items never highlight.
    if (isItemHighlighted() && enabled && getLocalBounds().contains (mouse))
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        const auto alpha = juce::jmin (255, juce::roundToInt (textColour.getAlpha() * (enabled ? 1.0f : 0.5f)));
        g.setColour (textColour.withAlpha ((juce::uint8) alpha));
    }

    // The side inset is a twentieth of the width, capped at 5, so a 60-pixel-wide item is inset 3
    // on each side.
    r.reduce (juce::jmin (5, getWidth() / 20), 0);
    const auto boxFont = getBoxFont();
    auto font = boxFont;
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;
    // The font is the box font scaled by the application scale, but never taller than the row
    // allows (inner height / 1.3).
    font.setHeight (juce::jmin (maxFontHeight, boxFont.getHeight() * s));

    // A device or group shows the tick of a selected channel up to two levels below it.
    const auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();
    if (isTickedWithin (2))
    {
        const auto tick = juce::LookAndFeel::getDefaultLookAndFeel().getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5.0f, 0.0f), true));
    }

    if (item != nullptr && item->subMenu != nullptr)
        drawSubMenuArrow (g, r, 0.6f * boxFont.getAscent());

    // Keeps up to 3 pixels clear at the right end, after the arrow has already taken its room.
    r.removeFromRight (juce::jmin (3, r.getWidth()));
    g.setFont (font);
    // Draws on a single line; text that does not fit is squeezed or cut off by drawFittedText.
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);
}

void CustomComboBoxItem::drawSubMenuArrow (juce::Graphics& g, juce::Rectangle<int>& area, float h)
{
    // The arrow takes h pixels from the right of the area. The chevron is 0.6 h wide, h tall and
    // stroked 2 pixels thick, centred vertically on the area.
    const auto arrow = area.removeFromRight (juce::roundToInt (h));
    const auto x = (float) arrow.getX();
    const auto y = (float) area.getCentreY();
    juce::Path path;
    path.startNewSubPath (x, y - h * 0.5f);
    path.lineTo (x + 0.6f * h, y);
    path.lineTo (x, y + h * 0.5f);
    g.strokePath (path, juce::PathStrokeType (2.0f));
}

/*
 * Draws one entry of a popup chooser as a custom component. A separator becomes a faint one-pixel
 * line across the middle. Any other entry gets an optional highlight, a tick area and a sub-menu
 * arrow, then its text on one line. The ideal size follows the owning combo box's font, while
 * painting uses the embedded typeface capped at 16 times the scale. With no item, an entry counts
 * as enabled and unticked; with no box, sizing falls back to 15 times the scale.
 */
#include "devices/VirtualDriversDialogCustomComboBoxItem.h"

#include "BinaryData.h"
#include "devices/CustomComboBoxItem.h"

#include <cmath>

namespace
{
constexpr juce::uint32 itemTextColour = 0xff9e9e9e;

// The application's larger embedded font, made once for the run.
juce::Typeface::Ptr itemTypeface()
{
    // A function-local static is built on the first call and then shared by every item, so the
    // font data is parsed once per run.
    static juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSans_ttf,
                                                                                  (size_t) BinaryData::DejaVuSans_ttfSize);
    return typeface;
}
} // namespace

VirtualDriversDialogCustomComboBoxItem::VirtualDriversDialogCustomComboBoxItem (const juce::String& itemText,
                                                                                juce::ComboBox* box, float itemScale)
    : text (itemText), comboBox (box), scale (itemScale)
{
}

juce::Font VirtualDriversDialogCustomComboBoxItem::getBoxFont() const
{
    // An item made without a box still needs a size, so it uses the same 15-times-scale font that
    // the dialog's look gives its combo boxes.
    if (comboBox == nullptr)
        return juce::Font (15.0f * scale);
    return comboBox->getLookAndFeel().getComboBoxFont (*comboBox);
}

void VirtualDriversDialogCustomComboBoxItem::getIdealSize (int& width, int& height)
{
    const auto font = getBoxFont();
    // Height is twice the font height; width is the ceiling of the text width times 1.2, so a text
    // 40.3 pixels wide gives ceil 41, then 49.2, then 49.
    height = juce::roundToInt (2.0f * font.getHeight());
    width = juce::roundToInt (std::ceil (font.getStringWidthFloat (text)) * 1.2f);
}

void VirtualDriversDialogCustomComboBoxItem::paint (juce::Graphics& g)
{
    const auto* item = getItem();
    auto r = getLocalBounds().reduced (1);

    if (item != nullptr && item->isSeparator)
    {
        // Drops about half the reduced height so the line sits in the middle: for a height of 11,
        // round(5.0) = 5 rows go, and row 5 of 0 to 10 gets the line.
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));
        g.setColour (juce::Colour (itemTextColour).withAlpha (0.3f));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    const bool active = item == nullptr || item->isEnabled;
    const auto mouse = getLocalPoint (nullptr, juce::Desktop::getInstance().getMousePosition());
    // The highlight needs three things: the item marked highlighted, the item enabled, and the
    // pointer actually inside these bounds. Otherwise the text colour is used, at half alpha when
    // disabled.
    if (isItemHighlighted() && active && getLocalBounds().contains (mouse))
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (juce::Colour (itemTextColour).withMultipliedAlpha (active ? 1.0f : 0.5f));
    }

    r.reduce (juce::jmin (5, getWidth() / 20), 0);
    // Text may be at most 1/1.3 of the row's height, so a 26-pixel row allows 20 pixels and the
    // 16-times-scale cap decides at scale 1.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;
    juce::Font font (itemTypeface());
    font.setHeight (juce::jmin (16.0f * scale, maxFontHeight));

    // A square as wide as the height cap is reserved at the left whether or not the item is
    // ticked, so ticked and unticked texts start at the same x.
    const auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();
    if (item != nullptr && item->isTicked)
    {
        const auto tick = getLookAndFeel().getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5.0f, 0.0f), true));
    }

    if (item != nullptr && item->subMenu != nullptr)
        CustomComboBoxItem::drawSubMenuArrow (g, r, 0.6f * font.getAscent());

    // Three pixels are kept free on the right, and the text is fitted onto a single line in what
    // remains.
    r.removeFromRight (3);
    g.setFont (font);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);
}

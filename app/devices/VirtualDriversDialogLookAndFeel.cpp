/*
 * Gives the virtual-devices dialog its look. Toggle buttons and the channel chooser are drawn as
 * pairs of embedded PNG pictures, picked by a key found inside the component's name. A button with
 * no matching picture falls back to a flat face with centred text. Label and combo-box fonts are
 * multiplied by the scale member. Pictures are fetched through the image cache, so repeated
 * lookups reuse images that were already decoded.
 */
#include "devices/VirtualDriversDialogLookAndFeel.h"

#include "BinaryData.h"

namespace
{
constexpr juce::uint32 buttonTextColour = 0xff131313;

// The pictures are drawn at about three times their display size.
constexpr float imageDisplayFactor = 0.3f;

juce::Image png (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

VirtualDriversDialogLookAndFeel::VirtualDriversDialogLookAndFeel()
{
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3d4247).withAlpha (0.4f));
}

std::pair<juce::Image, juce::Image> VirtualDriversDialogLookAndFeel::getImagesFor (const juce::String& name)
{
    using namespace BinaryData;
    // Matched with contains, not equality, so a name carrying more text around the key still finds
    // its pair. When a name holds two keys, the order of these tests decides which pair it gets.
    if (name.contains ("onOffButtons"))
        return { png (vd_onoff_off_png, vd_onoff_off_pngSize), png (vd_onoff_on_png, vd_onoff_on_pngSize) };
    if (name.contains ("editDriverNameButtons"))
        return { png (vd_edit_off_png, vd_edit_off_pngSize), png (vd_edit_on_png, vd_edit_on_pngSize) };
    if (name.contains ("deleteDriverButtons"))
        return { png (vd_delete_off_png, vd_delete_off_pngSize), png (vd_delete_on_png, vd_delete_on_pngSize) };
    if (name.contains ("applyButtons"))
        return { png (vd_apply_off_png, vd_apply_off_pngSize), png (vd_apply_on_png, vd_apply_on_pngSize) };
    if (name.contains ("numChannelsComboBoxes"))
        return { png (vd_chooser_off_png, vd_chooser_off_pngSize), png (vd_chooser_on_png, vd_chooser_on_pngSize) };
    // Both images of the empty pair are invalid, and drawToggleButton takes that as the cue to
    // draw a text button instead.
    return {};
}

void VirtualDriversDialogLookAndFeel::drawImageAtScale (juce::Graphics& g, const juce::Image& image) const
{
    if (! image.isValid())
        return;
    // The size comes from the picture, not from the component: a 120-by-60 picture at scale 1.5 is
    // drawn 54 by 27 pixels from the top-left corner, whatever the button's bounds.
    const auto w = (float) image.getWidth() * imageDisplayFactor * scale;
    const auto h = (float) image.getHeight() * imageDisplayFactor * scale;
    g.drawImage (image, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);
}

void VirtualDriversDialogLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                        bool highlighted, bool down)
{
    const auto name = button.getName();
    const auto images = getImagesFor (name);
    if (! images.first.isValid())
    {
        drawTextButton (g, button, highlighted, down);
        return;
    }

    // Apply shows whether it can be used (isEnabled counts the parents); the switches show their state.
    const bool second = name.contains ("applyButtons") ? button.isEnabled() : button.getToggleState();
    drawImageAtScale (g, second ? images.second : images.first);
}

void VirtualDriversDialogLookAndFeel::drawTextButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                                      bool down)
{
    drawFlatButtonFace (g, button, highlighted, down, 6.0f);

    g.setColour (juce::Colour (buttonTextColour).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // The font height is the smaller of three quarters of the button's height and 17 times the
    // scale, so a 20-pixel button at scale 1 gets 15.
    g.setFont (juce::jmin (0.75f * (float) button.getHeight(), 17.0f * scale));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void VirtualDriversDialogLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int,
                                                    juce::ComboBox& box)
{
    // The passed geometry and button-down flag are ignored. The box is drawn only as the chooser
    // picture, switched to the second image while its popup is open.
    const auto images = getImagesFor ("numChannelsComboBoxes");
    drawImageAtScale (g, box.isPopupActive() ? images.second : images.first);
}

juce::Font VirtualDriversDialogLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (15.0f * scale);
}

juce::Font VirtualDriversDialogLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();
    // Scales the label's own font height: a 14-pixel label at scale 2 is drawn at 28.
    return font.withHeight (font.getHeight() * scale);
}

void VirtualDriversDialogLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;

    if (! label.isBeingEdited())
    {
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (getLabelFont (label));
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // Allows up to 16 times the scale lines, but at least one, so a small scale never asks for
        // zero lines.
        g.drawFittedText (label.getText(), area, label.getJustificationType(), juce::jmax (1, (int) (16.0f * scale)),
                          label.getMinimumHorizontalScale());
    }

    // The outline is drawn in both cases, including while editing, when the text itself is skipped
    // here.
    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (label.getLocalBounds());
}

/*
 * Draws the record settings dialog's flat toggle buttons and combo boxes, and sizes button and
 * label fonts by the interface scale. Before drawing a button or giving a label font, it rereads
 * that scale from the running app's main window. Combo boxes get only a fill and an outline, with
 * no arrow.
 */
#include "recorder/RecordSettingsDialogLookAndFeel.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

RecordSettingsDialogLookAndFeel::RecordSettingsDialogLookAndFeel() = default;
RecordSettingsDialogLookAndFeel::~RecordSettingsDialogLookAndFeel() = default;

void RecordSettingsDialogLookAndFeel::refreshScale()
{
    // The setting is a percentage, so 150 gives a scale of 1.5. Without an app, main window or
    // graph holder, scale keeps the value it had.
    if (auto* app = getAppIfAvailable())
        if (app->mainWindow != nullptr && app->mainWindow->graphHolder != nullptr)
            scale = app->mainWindow->graphHolder->applicationScale / 100.0f;
}

void RecordSettingsDialogLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown)
{
    refreshScale();

    drawFlatButtonFace (g, button, isHighlighted, isDown, 6.0f * scale);

    // The text never exceeds 90% of the button's height. At scale 1.5 the font wants 21, but a
    // 20-pixel button caps it at 18.
    const auto fontHeight = juce::jmin (0.9f * (float) button.getHeight(), 14.0f * scale);
    g.setFont (fontHeight);
    g.setColour (button.findColour (juce::ToggleButton::textColourId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void RecordSettingsDialogLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                                    juce::ComboBox& box)
{
    // Boxes inside a choice property component get square corners; all others are rounded by 3.
    const auto cornerSize = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;
    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f, 0.5f), cornerSize, 1.4f);
}

juce::Font RecordSettingsDialogLookAndFeel::getLabelFont (juce::Label& label)
{
    refreshScale();
    auto font = label.getFont();
    // A 15-pixel label font at scale 2 becomes 15 × 2 × 0.9 = 27.
    return font.withHeight (font.getHeight() * scale * 0.9f);
}

#include "recorder/RecordSettingsDialogLookAndFeel.h"

#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

RecordSettingsDialogLookAndFeel::RecordSettingsDialogLookAndFeel() = default;
RecordSettingsDialogLookAndFeel::~RecordSettingsDialogLookAndFeel() = default;

void RecordSettingsDialogLookAndFeel::refreshScale()
{
    if (auto* app = getAppIfAvailable())
        if (app->mainWindow != nullptr && app->mainWindow->graphHolder != nullptr)
            scale = app->mainWindow->graphHolder->applicationScale / 100.0f;
}

void RecordSettingsDialogLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown)
{
    refreshScale();

    const auto cornerSize = 6.0f * scale;
    const auto bounds = juce::Rectangle<float> (0.5f, 0.5f, (float) button.getWidth() - 1.0f, (float) button.getHeight() - 1.0f);

    auto colour = juce::Colour (0xffeeeded);
    if (isDown || isHighlighted)
        colour = colour.contrasting (isDown ? 0.2f : 0.05f);

    juce::Path path;
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerSize, cornerSize,
                              ! (button.isConnectedOnLeft() || button.isConnectedOnTop()),
                              ! (button.isConnectedOnRight() || button.isConnectedOnTop()),
                              ! (button.isConnectedOnLeft() || button.isConnectedOnBottom()),
                              ! (button.isConnectedOnRight() || button.isConnectedOnBottom()));
    g.setColour (colour);
    g.fillPath (path);
    g.setColour (button.findColour (juce::ComboBox::outlineColourId));
    g.strokePath (path, juce::PathStrokeType (1.0f));

    const auto fontHeight = juce::jmin (0.9f * (float) button.getHeight(), 14.0f * scale);
    g.setFont (fontHeight);
    g.setColour (button.findColour (juce::ToggleButton::textColourId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void RecordSettingsDialogLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr)
        return;

    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly() && editor.isEnabled())
    {
        g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, width, height, 2);
    }
    else
    {
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawRect (0, 0, width, height, 1);
    }
}

void RecordSettingsDialogLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::black);
    g.drawRect (0, 0, width, height, 1);
}

void RecordSettingsDialogLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                                    juce::ComboBox& box)
{
    const auto cornerSize = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;
    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f, 0.5f), cornerSize, 1.4f);
}

juce::Label* RecordSettingsDialogLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = LookAndFeel_V4::createComboBoxTextBox (box);
    label->setJustificationType (juce::Justification::centred);
    label->setMinimumHorizontalScale (1.0f);
    label->setColour (juce::Label::textColourId, juce::Colour (0xff9e9e9e));
    return label;
}

juce::Font RecordSettingsDialogLookAndFeel::getLabelFont (juce::Label& label)
{
    refreshScale();
    auto font = label.getFont();
    return font.withHeight (font.getHeight() * scale * 0.9f);
}

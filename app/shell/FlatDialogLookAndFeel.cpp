/*
 * Draws the settings dialogs' widgets alike: text editor outlines, black popup menus, centred grey
 * combo box text, and a flat light button face that subclasses draw before adding their own text.
 */
#include "shell/FlatDialogLookAndFeel.h"

void FlatDialogLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // An editor whose direct parent is an alert window gets no outline at all.
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr)
        return;

    // Only a focused, editable, enabled editor gets the 2 px focused outline; any other editor
    // gets 1 px.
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

void FlatDialogLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::black);
    g.drawRect (0, 0, width, height, 1);
}

juce::Label* FlatDialogLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = LookAndFeel_V4::createComboBoxTextBox (box);
    label->setJustificationType (juce::Justification::centred);
    // A minimum scale of 1 stops the text from being squeezed horizontally to fit.
    label->setMinimumHorizontalScale (1.0f);
    label->setColour (juce::Label::textColourId, juce::Colour (0xff9e9e9e));
    return label;
}

void FlatDialogLookAndFeel::drawFlatButtonFace (juce::Graphics& g, juce::Button& button, bool highlighted, bool down,
                                                float cornerSize)
{
    // Inset by half a pixel so the 1 px stroke stays inside the button.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    auto fill = juce::Colour (0xffeeeded);
    if (down)
        fill = fill.contrasting (0.2f);
    else if (highlighted)
        fill = fill.contrasting (0.05f);

    const bool flatLeft = button.isConnectedOnLeft(), flatRight = button.isConnectedOnRight();
    const bool flatTop = button.isConnectedOnTop(), flatBottom = button.isConnectedOnBottom();

    juce::Path outline;
    // A corner stays round only when neither side it touches is connected. For example, a button
    // connected on its left gets square top-left and bottom-left corners.
    outline.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerSize, cornerSize,
                                 ! (flatLeft || flatTop), ! (flatRight || flatTop), ! (flatLeft || flatBottom),
                                 ! (flatRight || flatBottom));
    g.setColour (fill);
    g.fillPath (outline);
    g.setColour (button.findColour (juce::ComboBox::outlineColourId));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}

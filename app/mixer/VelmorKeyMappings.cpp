/*
 * Shows the key-mapping editor inside a 4-pixel margin painted in the editor's background colour,
 * and runs the close callback when the component is destroyed.
 */
#include "mixer/VelmorKeyMappings.h"

VelmorKeyMappings::VelmorKeyMappings (juce::KeyPressMappingSet& mappings, std::function<void()> closed)
    : editor (mappings, true), keyMappings (mappings), onClose (std::move (closed))
{
    setOpaque (true);
    addAndMakeVisible (editor);
    // Command shortcuts keep working while the editor has the keyboard focus.
    getTopLevelComponent()->addKeyListener (&keyMappings);
    lookAndFeelChanged();
}

VelmorKeyMappings::~VelmorKeyMappings()
{
    // The callback is optional; an empty function is skipped.
    if (onClose)
        onClose();
    removeKeyListener (&keyMappings);
}

void VelmorKeyMappings::lookAndFeelChanged()
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    // A colour the default look-and-feel does not specify falls back to black rather than to the
    // editor's own default.
    auto colourOf = [&lookAndFeel] (int id)
    {
        return lookAndFeel.isColourSpecified (id) ? lookAndFeel.findColour (id) : juce::Colours::black;
    };
    // Also the tree's background.
    editor.setColours (colourOf (juce::KeyMappingEditorComponent::backgroundColourId),
                       colourOf (juce::KeyMappingEditorComponent::textColourId));
}

void VelmorKeyMappings::paint (juce::Graphics& g)
{
    // Opaque: nothing behind shows through the margin.
    g.fillAll (editor.findColour (juce::KeyMappingEditorComponent::backgroundColourId));
}

void VelmorKeyMappings::resized()
{
    // Example: a 6-pixel-wide component gives 6 - 8 = -2, which jmax clamps to a zero-width
    // editor.
    editor.setBounds (4, 4, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - 8));
}

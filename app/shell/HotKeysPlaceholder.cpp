/*
 * Fills the dialog with the framework's key-mapping editor across its whole area, and routes key
 * presses on it through the application's mappings.
 */
#include "shell/HotKeysPlaceholder.h"

HotKeysPlaceholder::HotKeysPlaceholder (juce::KeyPressMappingSet& keyMappings, std::function<void()> closed)
    : editor (keyMappings, true), mappings (keyMappings), onClose (std::move (closed))
{
    setOpaque (true);
    addAndMakeVisible (editor);
    addKeyListener (&mappings);
}

HotKeysPlaceholder::~HotKeysPlaceholder()
{
    // The mappings stop listening before onClose runs.
    removeKeyListener (&mappings);
    if (onClose)
        onClose();
}

void HotKeysPlaceholder::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void HotKeysPlaceholder::resized()
{
    editor.setBounds (getLocalBounds());
}

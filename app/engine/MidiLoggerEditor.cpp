/*
 * Builds the logger's window: the table fills the area above a bottom strip that holds the Clear
 * button. The window size is bound both ways to the width and height properties of the processor's
 * uiState child, so a restored state resizes an open editor and each resize is written back into
 * the state.
 */
#include "engine/MidiLoggerEditor.h"

MidiLoggerPluginDemoProcessor::Editor::Editor (MidiLoggerPluginDemoProcessor& ownerIn)
    : AudioProcessorEditor (ownerIn),
      owner (ownerIn)
{
    addAndMakeVisible (table);
    addAndMakeVisible (clearButton);

    setResizable (true, true);

    auto uiState = owner.state.getChildWithName ("uiState");
    // referTo makes these Values share the tree's properties, so the writes in resized() land in
    // the processor state that getStateInformation saves.
    lastUIWidth.referTo (uiState.getPropertyAsValue ("width", nullptr));
    lastUIHeight.referTo (uiState.getPropertyAsValue ("height", nullptr));
    setSize (lastUIWidth.getValue(), lastUIHeight.getValue());

    lastUIWidth.addListener (this);
    lastUIHeight.addListener (this);

    clearButton.onClick = [this] { owner.model.clear(); };
}

MidiLoggerPluginDemoProcessor::Editor::~Editor()
{
    lastUIWidth.removeListener (this);
    lastUIHeight.removeListener (this);
}

void MidiLoggerPluginDemoProcessor::Editor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void MidiLoggerPluginDemoProcessor::Editor::resized()
{
    auto bounds = getLocalBounds();
    // The strip is at most 30 pixels high; a window shorter than that gives all of its height to
    // the button strip and leaves the table empty.
    const auto stripHeight = juce::jmin (30, bounds.getHeight());

    clearButton.setBounds (bounds.removeFromBottom (stripHeight).withSizeKeepingCentre (50, 24));
    table.setBounds (bounds);

    lastUIWidth = getWidth();
    lastUIHeight = getHeight();
}

void MidiLoggerPluginDemoProcessor::Editor::valueChanged (juce::Value&)
{
    setSize (lastUIWidth.getValue(), lastUIHeight.getValue());
}

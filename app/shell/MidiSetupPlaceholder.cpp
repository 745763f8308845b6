/*
 * A dialog body with one label, whose destructor tells the opener that the dialog has closed.
 */
#include "shell/MidiSetupPlaceholder.h"

MidiSetupPlaceholder::MidiSetupPlaceholder (std::function<void()> closed) : onClose (std::move (closed))
{
    addAndMakeVisible (inputsLabel);
}

MidiSetupPlaceholder::~MidiSetupPlaceholder()
{
    if (onClose)
        onClose();
}

void MidiSetupPlaceholder::resized()
{
    inputsLabel.setBounds (10, 10, getWidth() - 20, 24);
}

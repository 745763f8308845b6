#include "shell/StreamMixInfoDialog.h"

StreamMixInfoDialog::StreamMixInfoDialog (std::function<void()> closed) : onClose (std::move (closed))
{
    addAndMakeVisible (imageButton);
    imageButton.onClick = [this]
    {
        if (auto* top = getTopLevelComponent())
            top->exitModalState (0);
    };
}

StreamMixInfoDialog::~StreamMixInfoDialog()
{
    if (onClose)
        onClose();
}

void StreamMixInfoDialog::paint (juce::Graphics& g)
{
    // Behind the picture, and all there is while the dialog has none.
    g.fillAll (juce::Colour (0xff2b2e33));
}

void StreamMixInfoDialog::resized()
{
    imageButton.setBounds (getLocalBounds());
}

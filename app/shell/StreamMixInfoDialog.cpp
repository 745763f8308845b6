/*
 * Fills the call-out with an embedded picture on a button. A click ends the modal state of the
 * top-level component, and the destructor runs the close callback.
 */
#include "shell/StreamMixInfoDialog.h"

#include "BinaryData.h"

StreamMixInfoDialog::StreamMixInfoDialog (std::function<void()> closed) : onClose (std::move (closed))
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource ("stream_mix_info_png", size))
        picture = juce::Drawable::createFromImageData (data, (size_t) size);

    const auto* p = picture.get();
    button.setImages (p, p, p, p, p, p, p, p);
    addAndMakeVisible (button);
    button.onClick = [this]
    {
        if (auto* top = getTopLevelComponent())
            top->exitModalState (0);
    };
}

StreamMixInfoDialog::~StreamMixInfoDialog()
{
    // Runs on destruction, whatever removed the dialog.
    if (onClose)
        onClose();
}

void StreamMixInfoDialog::resized()
{
    button.setBounds (getLocalBounds());
}

/*
 * Shows a panel borrowed from the caller's unique_ptr as the only child of a dialog frame. When
 * the frame closes, it detaches the panel without deleting it.
 */
#include "shell/ChannelPanelDialog.h"

#include "remote/VelmorOsc.h"

ChannelPanelDialog::ChannelPanelDialog (std::unique_ptr<VelmorOsc>& channelToShow, juce::String& name, juce::Colour background)
    : DialogWindow (name, background, true, false, 1.0f),
      channel (channelToShow)
{
    // The frame has only a close button.
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    if (channel != nullptr)
    {
        channel->setVisible (true);
        // Adding the panel as a child moves it out of any earlier frame, and that move is how a
        // second frame takes it over.
        addAndMakeVisible (channel.get());
    }
}

ChannelPanelDialog::~ChannelPanelDialog()
{
    // Handed back, never deleted: a frame that took the panel over meanwhile keeps it.
    if (channel != nullptr)
    {
        const auto index = getIndexOfChildComponent (channel.get());
        // The index is -1 when another frame has taken the panel.
        if (index >= 0)
            removeChildComponent (index);
    }
}

void ChannelPanelDialog::resized()
{
    DialogWindow::resized();
    // The panel fills the whole frame, but only while this frame still holds it.
    if (channel != nullptr && channel->getParentComponent() == this)
        channel->setBounds (0, 0, getWidth(), getHeight());
}

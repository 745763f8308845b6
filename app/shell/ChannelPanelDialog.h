#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VelmorOsc;

// A dialog frame that shows a remote-control channel's panel while it is open. The remote-control
// object keeps owning the panel: the frame only borrows it and gives it back when it goes. A second
// frame over the same panel takes it over; the first then has nothing to give back.
class ChannelPanelDialog : public juce::DialogWindow
{
public:
    ChannelPanelDialog (std::unique_ptr<VelmorOsc>& channel, juce::String& name, juce::Colour background);
    ~ChannelPanelDialog() override;

    void resized() override;

private:
    std::unique_ptr<VelmorOsc>& channel;

    JUCE_DECLARE_NON_COPYABLE (ChannelPanelDialog)
};

// The OSC channel's settings ("OSC Settings").
class OscSetttingsDialog : public ChannelPanelDialog
{
public:
    using ChannelPanelDialog::ChannelPanelDialog;
};

// The Stream Deck channel's settings ("Stream Deck Settings").
class StreamDeckSetttingsDialog : public ChannelPanelDialog
{
public:
    using ChannelPanelDialog::ChannelPanelDialog;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Opened by the mixer document when the audio engine could not keep up and the document closed the
// audio device: it offers to double the buffer size, and restarts the device when it closes.
class AudioEngineOverloadDialog : public juce::Component, private juce::Button::Listener
{
public:
    // What the dialog needs of the mixer document.
    class Document
    {
    public:
        virtual ~Document() = default;
        virtual float getApplicationScale() const = 0; // percent
        virtual int getBufferSize() const = 0;
        virtual void setBufferSize (int size) = 0;
        virtual void setShouldShowAudioEngineOverloadDialog (bool show) = 0;
        // Run once as the dialog goes, in this order.
        virtual void clearOverloadDialogOpen() = 0;
        virtual void restartLastAudioDevice() = 0;
        virtual void clearMeterPause() = 0;
    };

    static constexpr int largestBufferSize = 2048;
    static constexpr juce::uint32 backgroundColour = 0xff101010;

    explicit AudioEngineOverloadDialog (Document& document);
    ~AudioEngineOverloadDialog() override;

    // Shows the dialog in its own window, centred on the given component; the window owns it.
    static juce::DialogWindow* launch (Document& document, juce::Component* centreAround);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label messageLabel;
    juce::TextButton okButton, increaseBufferSizeButton;
    juce::ToggleButton dontAskAgainToggle;
    juce::DrawableButton logo;

private:
    void buttonClicked (juce::Button*) override;
    void closeDialog();
    juce::Rectangle<int> scaled (int x, int y, int w, int h) const;

    Document& document;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (AudioEngineOverloadDialog)
};

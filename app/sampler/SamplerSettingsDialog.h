#pragma once

#include "sampler/MainSamplerView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// A colour swatch: a small circle, full size with a ring when chosen.
class SamplerShapeButton : public juce::ShapeButton
{
public:
    using juce::ShapeButton::ShapeButton;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    float scale = 1.0f;
    juce::Colour fill;                                  // normal, over and down are all this colour
    juce::Colour ringColour { juce::Colours::white };
};

// A slot's settings, shown in a call-out at its pad. Most controls are the slot view's, borrowed.
class SamplerSettingsDialog : public juce::Component, private juce::TextEditor::Listener, private juce::Button::Listener
{
public:
    SamplerSettingsDialog (MainSamplerView& view, std::function<void (SamplerTextButton*)> playCallback);
    ~SamplerSettingsDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextButton playButton { "Play" };
    juce::TextEditor nameEditor;
    juce::OwnedArray<SamplerShapeButton> swatches;

    // Captions and read-outs that stand out on the call-out's dark or light ground.
    void applyColourMode (bool dark);

private:
    std::array<juce::Label*, 8> captions();
    void textEditorTextChanged (juce::TextEditor&) override { rename(); }
    void textEditorReturnKeyPressed (juce::TextEditor&) override { rename(); }
    void textEditorFocusLost (juce::TextEditor&) override { rename(); }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override { rename(); }
    void buttonStateChanged (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override;
    void rename();

    MainSamplerView& view;
    SamplerTextButton& pad;
    juce::Label volumeCaption { {}, "Volume:" }, fileCaption { {}, "File:" }, midiCaption { {}, "Midi:" },
        editorCaption { {}, "Editor:" }, nameCaption { {}, "Name:" }, colourCaption { {}, "Color:" };
    std::function<void (SamplerTextButton*)> playCallback;
    bool darkGround = true;
    static constexpr juce::uint32 lightGroundRing = 0xff555555;
};

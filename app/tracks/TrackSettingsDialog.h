#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A colour swatch: the selected one is drawn larger and outlined.
class ColourShapeButton : public juce::ShapeButton
{
public:
    ColourShapeButton (const juce::String& name, juce::Colour colour);

    // The shape with the shape button's drop shadow, kept in proportion.
    void setSwatchShape (const juce::Path& shape);
    void setSwatchOutlineColour (juce::Colour colour);
    juce::Colour getSwatchColour() const { return swatchColour; }
    juce::Colour getSwatchOutlineColour() const { return outlineColour; }

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    // The interface scale; the layout sets it.
    float scale = 1.0f;

private:
    // The shape button keeps these to itself, and the swatch draws with them.
    juce::Colour swatchColour, outlineColour { juce::Colours::white };
    juce::Path swatchShape;

    JUCE_DECLARE_NON_COPYABLE (ColourShapeButton)
};

// The call-out in which the user renames a strip, gives it a colour and, on input strips, an icon.
// Every edit goes to the strip at once; closing keeps what was chosen. The dialog works on the
// strip's members and acts only while the strip's name label and icon button exist: a strip that
// goes while its call-out is open is left alone.
class TrackSettingsDialog : public juce::Component,
                            public juce::ChangeBroadcaster,
                            public juce::TextEditor::Listener,
                            public juce::Button::Listener
{
public:
    // onClose runs from the destructor and must be set.
    TrackSettingsDialog (juce::Label& nameLabel, float& nameOpacity, juce::String idText, juce::Colour& colour,
                         juce::DrawableButton& iconButton, std::function<void()> onClose);
    ~TrackSettingsDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // Keys go to the application's key mappings, so its shortcuts work while the dialog has focus.
    bool keyPressed (const juce::KeyPress&) override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    void buttonStateChanged (juce::Button*) override {}
    void buttonClicked (juce::Button*) override;

    // The name's text colour over a strip colour: black on light colours, white on dark ones, with the
    // alpha of the opacity.
    static juce::Colour nameTextColourFor (juce::Colour stripColour, float opacity);

    // Set by the opener; the remote controllers hear the committed name through it.
    std::function<void()> onNameChanged;
    // The input strip's icon rows.
    bool iconSection = false;

    juce::TextEditor nameEditor;
    juce::Label idLabel, nameCaption, colourCaption, iconCaption;
    juce::OwnedArray<ColourShapeButton> swatches;
    juce::OwnedArray<juce::DrawableButton> iconButtons;

private:
    bool stripExists() const { return nameLabel != nullptr && iconButton != nullptr; }
    void commitName();
    void selectIcon (int index);
    // The mixer document's interface scale / 100, read through the strip; the last one read once it is gone.
    float interfaceScale();

    juce::Component::SafePointer<juce::Label> nameLabel;
    float& nameOpacity;
    juce::Colour& colour;
    juce::Component::SafePointer<juce::DrawableButton> iconButton;
    std::function<void()> onClose;
    float lastScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackSettingsDialog)
};

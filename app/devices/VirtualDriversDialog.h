#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "devices/VirtualDriversDialogLookAndFeel.h"

class GraphDocumentComponent;
class MainHostWindow;

// "Orbrook Audio Bridge Devices": the driver's user-made virtual devices, one row each (on/off,
// name edited in place, channel count applied on demand, delete), and a button that adds one.
// Every change goes to the driver through the mixer document's one action sender. Row i of every
// per-row list belongs to the i-th row shown.
class VirtualDriversDialog : public juce::DialogWindow,
                             public juce::Button::Listener,
                             public juce::TextEditor::Listener,
                             public juce::ComboBox::Listener
{
public:
    VirtualDriversDialog (GraphDocumentComponent* graphDocument, juce::String& title, juce::Colour& backgroundColour,
                          float scale);
    ~VirtualDriversDialog() override;

    void addRow (const juce::String& name, const juce::String& uid, int numChannels, int number, bool isAlive);
    void removeRow (int index);
    void renameDriver (juce::TextEditor& editor, bool cancel);
    void getUniqueDriverName (juce::String& result, int number);
    // "Orbrook_Pravel_UID_" + the time in milliseconds, raised by one while a device already has it.
    juce::String getUniqueDriverUID();

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void comboBoxChanged (juce::ComboBox*) override;

    // The document may go first (a quit with the dialog open); the dialog then sends nothing.
    juce::Component::SafePointer<GraphDocumentComponent> graphDocument;
    VirtualDriversDialogLookAndFeel lookAndFeel;
    float scale = 1.0f;
    int rowHeight = 40;
    int numRows = 0;

    std::unique_ptr<juce::Label> driverNameTitle, channelCountTitle, onOffTitle;
    std::unique_ptr<juce::ToggleButton> addNewDriverButton, closeButton;
    std::unique_ptr<juce::GroupComponent> topComponent;
    juce::Viewport viewport;

    juce::OwnedArray<juce::ToggleButton> onOffButtons;
    juce::OwnedArray<juce::TextEditor> driverNameTextEditors;
    juce::OwnedArray<juce::ToggleButton> editDriverNameButtons;
    juce::OwnedArray<juce::Label> numChannelsLabels;
    juce::OwnedArray<juce::ComboBox> numChannelsComboBoxes;
    juce::OwnedArray<juce::ToggleButton> applyButtons;
    juce::OwnedArray<juce::ToggleButton> deleteDriverButtons;
    juce::Array<int> savedNumChannels;
    juce::StringArray driverUIDs;
    juce::StringArray driverNames;

private:
    void initButton (juce::ToggleButton*& button, juce::String name, juce::String text);
    void initLabel (std::unique_ptr<juce::Label>& label, juce::String& name, juce::String& text);
    int scaled (float value) const { return juce::roundToIntAccurate ((double) value * scale); }

    // Waits (other events, a second click among them, are delivered meanwhile), then finds the row
    // of `button` in `list` again: -1 when the row or the whole dialog went meanwhile.
    int waitAndFindRow (juce::ToggleButton* button, const juce::OwnedArray<juce::ToggleButton>& list, int sleepMs,
                        double runLoopSeconds);
    // After a refused action: row i shows what the driver now lists under its UID, or goes.
    void showDriverState (int row);
    void setRowEditable (int row, bool editable);
    void removeRowKeepingScroll (int row);
    int channelsShown (int row) const;

    void addDriver();
    void deleteDriver (juce::ToggleButton* button);
    void switchDriver (juce::ToggleButton* button);
    void applyNumChannels (juce::ToggleButton* button);
    void editDriverName (juce::ToggleButton* button);

    juce::Component::SafePointer<MainHostWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualDriversDialog)
};

/*
 * Builds the MIDI setup dialog's content on top of a MidiDeviceAccess. forDocument wraps the mixer
 * document so that every call looks up the document's current device manager. The selector
 * component and its input list read and write the devices only through that interface. The list
 * box is its own model: it caches the inputs in items, draws a tick box and a name per row, and
 * flips an input on a tick click, a double click or return. updateAllControls re-reads inputs and
 * outputs and rebuilds both controls; it runs at construction, on each device-manager change
 * notice and on each timer tick. Choosing an output writes the default output back through the
 * access object.
 */
#include "mixer/MidiDeviceSelectorComponent.h"

#include "mixer/GraphDocumentComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
// Forwards each call to the document's device manager as it is at that moment, so a replaced
// manager is picked up without rebuilding anything. With no manager, reads report the input as
// disabled and the default output as empty, and writes do nothing.
class DocumentMidiDevices final : public MidiDeviceAccess
{
public:
    explicit DocumentMidiDevices (GraphDocumentComponent& d) : document (d) {}

    // Port lists come from the system rather than from the device manager, so they are filled even
    // while the document has no manager.
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return juce::MidiInput::getAvailableDevices(); }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return juce::MidiOutput::getAvailableDevices(); }

    bool isInputEnabled (const juce::String& identifier) override
    {
        auto* manager = document.deviceManager.get();
        return manager != nullptr && manager->isMidiInputDeviceEnabled (identifier);
    }
    void setInputEnabled (const juce::String& identifier, bool enabled) override
    {
        if (auto* manager = document.deviceManager.get())
            manager->setMidiInputDeviceEnabled (identifier, enabled);
    }
    juce::String getDefaultOutput() override
    {
        auto* manager = document.deviceManager.get();
        return manager != nullptr ? manager->getDefaultMidiOutputIdentifier() : juce::String();
    }
    void setDefaultOutput (const juce::String& identifier) override
    {
        if (auto* manager = document.deviceManager.get())
            manager->setDefaultMidiOutputDevice (identifier);
    }
    void addChangeListener (juce::ChangeListener* listener) override { document.addDeviceManagerListener (listener); }
    void removeChangeListener (juce::ChangeListener* listener) override { document.removeDeviceManagerListener (listener); }

private:
    GraphDocumentComponent& document;
};
} // namespace

// The returned object holds a reference to the document, so the document must outlive it and every
// component it is handed to.
std::unique_ptr<MidiDeviceAccess> MidiDeviceAccess::forDocument (GraphDocumentComponent& document)
{
    return std::make_unique<DocumentMidiDevices> (document);
}

//==============================================================================
MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox::MidiInputSelectorComponentListBox (MidiDeviceAccess& d,
                                                                                                   juce::String message)
    : juce::ListBox ({}, nullptr), noItemsMessage (std::move (message)), devices (d)
{
    // Items are filled before the model is set, so the list's first row count already matches the
    // real inputs.
    updateDevices();
    setModel (this);
    setOutlineThickness (1);
}

void MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox::updateDevices()
{
    items = devices.getInputs();
}

void MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox::flipEnablement (int row)
{
    // A row outside the cached items does nothing; this covers an index that went stale after the
    // device list shrank.
    if (! juce::isPositiveAndBelow (row, items.size()))
        return;
    const auto identifier = items[row].identifier;
    // The new state comes from the manager's current enablement, not from the drawn tick, so a
    // change made elsewhere is not undone by a stale display.
    devices.setInputEnabled (identifier, ! devices.isInputEnabled (identifier));
}

void MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox::paint (juce::Graphics& g)
{
    // The first paint forces one updateContent so the rows appear once the list is on screen;
    // later refreshes come through updateAllControls.
    if (! contentShown)
    {
        contentShown = true;
        updateContent();
    }
    g.fillAll (findColour (juce::ListBox::backgroundColourId));
}

void MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox::paintOverChildren (juce::Graphics& g)
{
    juce::ListBox::paintOverChildren (g);
    // Fills the upper half of the list with a font half a row high, e.g. 11 px for a 22 px row,
    // and is drawn only while no inputs exist.
    if (items.isEmpty())
    {
        g.setColour (juce::Colours::grey);
        g.setFont (0.5f * (float) getRowHeight());
        g.drawText (noItemsMessage, 0, 0, getWidth(), getHeight() / 2, juce::Justification::centred, true);
    }
}

int MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox::getNumRows()
{
    return items.size();
}

void MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox::paintListBoxItem (int row, juce::Graphics& g, int width,
                                                                                      int height, bool rowIsSelected)
{
    // Rows beyond the cached items can be asked for while the list is catching up; they draw
    // nothing.
    if (! juce::isPositiveAndBelow (row, items.size()))
        return;

    if (rowIsSelected)
    {
        const auto highlight = findColour (juce::TextEditor::highlightColourId);
        g.fillAll (highlight.withMultipliedAlpha (0.3f));
    }

    const auto& item = items.getReference (row);
    // Enablement is read again at every paint, so the tick follows the manager; the name of a
    // disabled input is drawn at 60% opacity.
    const auto enabled = devices.isInputEnabled (item.identifier);
    // The tick column is one row height wide and the box is three quarters of a row, aligned to
    // the column's right edge and centred vertically. With a 22 px row it is 16.5 px square at x
    // 5.5, y 2.75.
    const auto tickX = getTickX();
    const auto side = 0.75f * (float) height;
    getLookAndFeel().drawTickBox (g, *this, (float) tickX - side, ((float) height - side) * 0.5f, side, side, enabled, true, true, false);

    juce::AttributedString name;
    name.append (item.name, juce::Font (0.6f * (float) height),
                 findColour (juce::ListBox::textColourId, true).withMultipliedAlpha (enabled ? 1.0f : 0.6f));
    name.setJustification (juce::Justification::centredLeft);
    name.setWordWrap (juce::AttributedString::none);
    juce::TextLayout layout;
    // The name starts 5 px right of the tick column and is laid out without wrapping in the
    // remaining width.
    layout.createLayout (name, (float) (width - tickX - 5));
    layout.draw (g, juce::Rectangle<int> (tickX + 5, 0, width - tickX - 5, height).toFloat());
}

void MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // Every click selects its row, but only a click left of the tick column (x below the row
    // height) also flips the input.
    selectRow (row);
    if (e.x < getTickX())
        flipEnablement (row);
}

void MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    flipEnablement (row);
}

void MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox::returnKeyPressed (int row)
{
    flipEnablement (row);
}

//==============================================================================
MidiDeviceSelectorComponent::MidiDeviceSelectorComponent (std::unique_ptr<MidiDeviceAccess> deviceAccess, std::function<void()> closed)
    : devices (std::move (deviceAccess)), onClose (std::move (closed))
{
    // The list keeps a reference to the access object that this component owns.
    midiInputsList = std::make_unique<MidiInputSelectorComponentListBox> (*devices, "(" + TRANS ("No MIDI inputs available") + ")");
    addAndMakeVisible (*midiInputsList);

    midiInputsLabel = std::make_unique<juce::Label> (juce::String(), TRANS ("Active MIDI inputs:"));
    midiInputsLabel->setJustificationType (juce::Justification::topRight);
    midiInputsLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    // Attached on the left, so the label sits in the strip of width that resized leaves free left
    // of the controls.
    midiInputsLabel->attachToComponent (midiInputsList.get(), true);

    bluetoothButton = std::make_unique<juce::TextButton> (TRANS ("Bluetooth MIDI"), TRANS ("Scan for bluetooth MIDI devices"));
    addAndMakeVisible (*bluetoothButton);
    // Opens the system's pairing panel where there is one.
    bluetoothButton->onClick = [] { juce::BluetoothMidiDevicePairingDialogue::open(); };

    midiOutputSelector = std::make_unique<juce::ComboBox>();
    // The application's look draws combo boxes as bare text; this one shows its box and arrow, and
    // "<< none >>" while no output is chosen, so the choice is seen before anything is picked.
    midiOutputSelector->setLookAndFeel (&outputSelectorLook);
    midiOutputSelector->setTextWhenNothingSelected ("<< " + TRANS ("none") + " >>");
    addAndMakeVisible (*midiOutputSelector);
    // Every selection change reaches outputChosen, including a change made by updateAllControls.
    midiOutputSelector->onChange = [this] { outputChosen(); };

    midiOutputLabel = std::make_unique<juce::Label> ("lm", TRANS ("MIDI Output:"));
    midiOutputLabel->attachToComponent (midiOutputSelector.get(), true);

    // Registered before the first refresh, so any change notice from this point on rebuilds the
    // controls.
    devices->addChangeListener (this);
    updateAllControls();
}

MidiDeviceSelectorComponent::~MidiDeviceSelectorComponent()
{
    // The timer is stopped and the listener removed first, so no refresh runs while the members
    // are being destroyed.
    stopTimer();
    devices->removeChangeListener (this);
    midiOutputSelector->setLookAndFeel (nullptr);
    // onClose may be empty. When it is set, it runs last, after the component has stopped
    // listening.
    if (onClose)
        onClose();
}

void MidiDeviceSelectorComponent::timerCallback()
{
    updateAllControls();
}

void MidiDeviceSelectorComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateAllControls();
}

void MidiDeviceSelectorComponent::updateAllControls()
{
    midiInputsList->updateDevices();
    midiInputsList->updateContent();
    midiInputsList->repaint();

    // The combo box is rebuilt from scratch each time. The asynchronous clear notice means
    // outputChosen runs later and reads whatever selection the rebuild left.
    midiOutputSelector->clear (juce::sendNotificationAsync);
    currentMidiOutputs = devices->getOutputs();
    // An item id is the output's index plus one, and none is -1, because ComboBox keeps 0 for no
    // selection; e.g. the third output gets id 3.
    midiOutputSelector->addItem ("<< " + TRANS ("none") + " >>", -1);
    midiOutputSelector->addSeparator();
    const auto defaultOutput = devices->getDefaultOutput();
    for (int i = 0; i < currentMidiOutputs.size(); ++i)
    {
        const auto& output = currentMidiOutputs.getReference (i);
        midiOutputSelector->addItem (output.name, i + 1);
        // An empty default selects no item, so the selector shows the text set for no selection
        // rather than the none item.
        if (defaultOutput.isNotEmpty() && defaultOutput == output.identifier)
            midiOutputSelector->setSelectedId (i + 1, juce::sendNotificationAsync);
    }

    // The list's height depends on how many inputs there are, so the layout is redone after each
    // refresh.
    resized();
}

void MidiDeviceSelectorComponent::outputChosen()
{
    // Read when the coalesced notice runs: a refresh that re-selects the same item changes nothing.
    const auto id = midiOutputSelector->getSelectedId();
    // Maps the id back to an index. None (-1), nothing selected (0, index -1) and an id beyond the
    // current outputs all set an empty default output.
    const auto index = id - 1;
    devices->setDefaultOutput (id != -1 && juce::isPositiveAndBelow (index, currentMidiOutputs.size())
                                   ? currentMidiOutputs.getReference (index).identifier
                                   : juce::String());
}

void MidiDeviceSelectorComponent::resized()
{
    // The controls take 60% of the width starting 35% in, leaving the left part to the attached
    // labels. The 3000 px height means removeFromTop never runs short.
    const auto space = itemHeight / 4;
    juce::Rectangle<int> r (juce::roundToInt (0.35 * getWidth()), 15, juce::roundToInt (0.6 * getWidth()), 3000);

    // With itemHeight 24, rows are capped at 22 px.
    const auto rowHeight = juce::jlimit (1, 22, itemHeight);
    midiInputsList->setRowHeight (rowHeight);
    const auto outline = midiInputsList->getOutlineThickness();
    // The preferred height is eight items, or the room left above one more item if that is
    // smaller.
    const auto preferred = juce::jmin (8 * itemHeight, getHeight() - r.getY() - space - itemHeight);
    // The preferred height, at most the rows' own height and at least two rows.
    const auto best = juce::jmax (2 * (rowHeight + outline), juce::jmin (2 * outline + rowHeight * midiInputsList->items.size(), preferred));
    // E.g. three inputs with 22 px rows and a 1 px outline need 2 + 66 = 68. That is capped by the
    // preferred height (at most 192) and raised to at least 2 * 23 = 46, so the list is 68 high.
    midiInputsList->setBounds (r.removeFromTop (best));
    r.removeFromTop (space);

    // The Bluetooth button has a fixed height of 24 px and is followed by a quarter-item gap of 6
    // px.
    bluetoothButton->setBounds (r.removeFromTop (24));
    r.removeFromTop (space);

    // The output choice takes the row the layout leaves below the button. The component keeps the
    // size its dialog gave it: shrinking to the rows would shrink the dialog around them.
    midiOutputSelector->setBounds (r.removeFromTop (itemHeight));
}

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class GraphDocumentComponent;

// What the MIDI setup reaches the devices through: the available MIDI ports, and the enabled inputs
// and default output of the device manager the mixer uses at the moment of each call.
class MidiDeviceAccess
{
public:
    virtual ~MidiDeviceAccess() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    virtual bool isInputEnabled (const juce::String& identifier) = 0;
    virtual void setInputEnabled (const juce::String& identifier, bool enabled) = 0;
    virtual juce::String getDefaultOutput() = 0;
    virtual void setDefaultOutput (const juce::String& identifier) = 0;
    // Change notices of the device manager; a listener stays on it when the mixer replaces it.
    virtual void addChangeListener (juce::ChangeListener*) = 0;
    virtual void removeChangeListener (juce::ChangeListener*) = 0;

    // The mixer document's devices: its current device manager is looked up at every use.
    static std::unique_ptr<MidiDeviceAccess> forDocument (GraphDocumentComponent&);
};

// The "MIDI Setup" dialog's content: the MIDI inputs with a tick each, a Bluetooth pairing button and
// the default MIDI output. Refreshes every second (once its opener starts the timer) and on every
// device-manager change.
class MidiDeviceSelectorComponent : public juce::Component,
                                    public juce::ChangeListener,
                                    public juce::Timer
{
public:
    // onClose runs when the content goes (the opener's dialog-open flag).
    MidiDeviceSelectorComponent (std::unique_ptr<MidiDeviceAccess> devices, std::function<void()> onClose);
    ~MidiDeviceSelectorComponent() override;

    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Re-reads the devices and rebuilds both controls.
    void updateAllControls();

    class MidiInputSelectorComponentListBox;

    const int itemHeight = 24;
    juce::Array<juce::MidiDeviceInfo> currentMidiOutputs;
    std::unique_ptr<MidiInputSelectorComponentListBox> midiInputsList;
    std::unique_ptr<juce::ComboBox> midiOutputSelector;
    std::unique_ptr<juce::Label> midiInputsLabel, midiOutputLabel;
    std::unique_ptr<juce::TextButton> bluetoothButton;

private:
    void outputChosen();

    // The output selector's own look; the destructor takes it off the selector first.
    juce::LookAndFeel_V4 outputSelectorLook;
    std::unique_ptr<MidiDeviceAccess> devices;
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceSelectorComponent)
};

// The MIDI inputs, a tick box and a name per row; a click on the tick, a double click or return flips
// the device's enablement.
class MidiDeviceSelectorComponent::MidiInputSelectorComponentListBox : public juce::ListBox,
                                                                       public juce::ListBoxModel
{
public:
    MidiInputSelectorComponentListBox (MidiDeviceAccess& devices, juce::String noItemsMessage);

    // Takes the current list of MIDI inputs.
    void updateDevices();
    void flipEnablement (int row);

    void paint (juce::Graphics&) override;
    // The no-inputs message goes over the list's own (opaque) viewport.
    void paintOverChildren (juce::Graphics&) override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;

    const juce::String noItemsMessage;
    juce::Array<juce::MidiDeviceInfo> items;

private:
    int getTickX() const { return getRowHeight(); }

    MidiDeviceAccess& devices;
    bool contentShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputSelectorComponentListBox)
};

/*
 * Runs the dialog that lists virtual audio devices and lets the user add, delete, switch on or
 * off, rename and resize them. Each row is a set of widgets held in parallel owned arrays, plus a
 * UID, a name and an applied channel count, all indexed by row, so every list is added to and
 * removed from together. Each action sends one request through the document's performDriverAction
 * and may then sleep and run the event loop. Because the dialog or rows can vanish meanwhile, the
 * row is found again from its button, and a failed request reloads the row from the document's
 * list.
 */
#include "devices/VirtualDriversDialog.h"

#include "devices/DriverProtocol.h"
#include "devices/RoutingWaits.h"
#include "devices/VelmorAggregatedDevice.h"
#include "devices/VirtualDriversDialogCustomComboBoxItem.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/MainHostWindow.h"

namespace
{
// Shared ink for titles, name text, highlight and outline. The face colour is the editor
// background.
constexpr juce::uint32 inkColour = 0xff3d4247;
constexpr juce::uint32 faceColour = 0xffeeeded;
constexpr juce::uint32 channelTextColour = 0xffadaeae;
// Limits how many characters can be typed into a name editor.
constexpr int maxNameLength = 256;
// The channel chooser offers counts 1 to this value, with item ids equal to the counts.
constexpr int maxChannels = 64;

// A snapshot of the document's device list, taken when the object is built. The hidden flags and
// creation times that the document call also fills are dropped.
struct DriverList
{
    explicit DriverList (GraphDocumentComponent& document)
    {
        juce::Array<bool> hidden;
        juce::Array<juce::Time> created;
        document.getDriverNamesAndUIDsAndNumChannelsAndIsAlive (names, uids, numChannels, isAlive, hidden, created);
    }

    juce::StringArray names, uids;
    juce::Array<int> numChannels;
    juce::Array<bool> isAlive;
};
} // namespace

// The dialog does not own the document and may get null. In that case it shows no rows, and every
// action that sends a request returns at once.
VirtualDriversDialog::VirtualDriversDialog (GraphDocumentComponent* document, juce::String& title,
                                            juce::Colour& backgroundColour, float dialogScale)
    : DialogWindow (title, backgroundColour, false, false, 1.0f),
      graphDocument (document),
      scale (dialogScale)
{
    // Set before the first widget is given this look-and-feel.
    lookAndFeel.scale = scale;
    if (document != nullptr)
        mainWindow = document->findParentComponentOfClass<MainHostWindow>();

    // No title bar of its own: the launched window has one.
    setTitleBarButtonsRequired (0, false);
    setTitleBarHeight (0);

    viewport.setBounds (0, scaled (40), scaled (680), scaled (315));
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scaled (15));
    // The viewport is a member, so it is set as content that the dialog does not delete.
    setContentNonOwned (&viewport, false);

    topComponent = std::make_unique<juce::GroupComponent> ("topComponent", juce::String());
    topComponent->setLookAndFeel (&lookAndFeel);
    // The viewport does not own this either. topComponent's unique_ptr deletes it, which is why
    // the destructor detaches it first.
    viewport.setViewedComponent (topComponent.get(), false);

    juce::StringArray names, uids;
    juce::Array<int> numChannels;
    juce::Array<bool> isAlive;
    if (document != nullptr)
    {
        const DriverList list (*document);
        names = list.names;
        uids = list.uids;
        numChannels = list.numChannels;
        isAlive = list.isAlive;
    }

    juce::String name ("driverNameTitle"), text ("Name");
    initLabel (driverNameTitle, name, text);
    name = "channelCountTitle", text = "Ins / Outs";
    initLabel (channelCountTitle, name, text);
    name = "onOffTitle", text = "On/Off";
    initLabel (onOffTitle, name, text);

    // Strips' direct outs and the stream mix are managed elsewhere.
    for (int i = 0; i < names.size(); ++i)
    {
        // Direct-out devices are recognised by a UID prefix and the stream mix by its exact UID.
        if (uids[i].contains (kDirectOutUIDPrefix) || uids[i] == kStreamMixDeviceUID)
            continue;
        // numRows counts added rows only, so it serves as this row's number and skipped entries
        // leave no gap.
        addRow (names[i], uids[i], numChannels[i], numRows, isAlive[i]);
        ++numRows;
    }

    // Both footer buttons are made the same way. Only label and name differ, and buttonClicked
    // tells them apart by pointer, not by name.
    for (auto* button : { &addNewDriverButton, &closeButton })
    {
        const bool isAdd = button == &addNewDriverButton;
        *button = std::make_unique<juce::ToggleButton> (isAdd ? "Add Device" : "Close");
        (*button)->setName (isAdd ? "addNewDriverButton" : "closeButton");
        (*button)->addListener (this);
        (*button)->setWantsKeyboardFocus (false);
        (*button)->setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (button->get());
    }

    setSize (scaled (680), scaled (400));
}

VirtualDriversDialog::~VirtualDriversDialog()
{
    // Removes rows from the last one down, so each index stays valid. removeRow clears every
    // widget's look-and-feel before deleting it.
    for (int i = onOffButtons.size(); --i >= 0;)
        removeRow (i);

    // The remaining widgets are detached from lookAndFeel before that member is destroyed with the
    // dialog.
    for (juce::Component* c : std::initializer_list<juce::Component*> { addNewDriverButton.get(), closeButton.get(),
                                                                       driverNameTitle.get(), channelCountTitle.get(),
                                                                       onOffTitle.get(), topComponent.get() })
        c->setLookAndFeel (nullptr);
    // The viewport drops its content before topComponent is deleted, so it never points at a
    // deleted component.
    viewport.setViewedComponent (nullptr, false);
    topComponent.reset();

    // Lets the device settings panel take device updates again and marks the main window's dialog
    // flag closed.
    if (graphDocument != nullptr && graphDocument->deviceSettingsPanel != nullptr)
        graphDocument->deviceSettingsPanel->holdDeviceUpdates (false);
    if (mainWindow != nullptr)
        mainWindow->virtualDriversDialogIsOpen = false;
}

// Widgets -----------------------------------------------------------------------------------------

void VirtualDriversDialog::initButton (juce::ToggleButton*& button, juce::String name, juce::String text)
{
    // Created raw; the caller adds it to an owned array, which deletes it. Text and name are the
    // same, and the name is what buttonClicked matches.
    button = new juce::ToggleButton (text);
    button->setName (name);
    button->addListener (this);
    topComponent->addAndMakeVisible (button);
    button->setWantsKeyboardFocus (false);
    button->setLookAndFeel (&lookAndFeel);
}

void VirtualDriversDialog::initLabel (std::unique_ptr<juce::Label>& label, juce::String& name, juce::String& text)
{
    label = std::make_unique<juce::Label> (name, text);
    addAndMakeVisible (label.get());
    label->setColour (juce::Label::textColourId, juce::Colour (inkColour));
    label->setJustificationType (juce::Justification::left);
    label->setLookAndFeel (&lookAndFeel);
}

void VirtualDriversDialog::addRow (const juce::String& name, const juce::String& uid, int numChannels, int number,
                                   bool isAlive)
{
    // Every widget name gets the row number as a suffix. buttonClicked matches only the prefix by
    // substring, so the suffix does not affect dispatch.
    const auto n = juce::String (number);

    juce::ToggleButton* onOff = nullptr;
    initButton (onOff, "onOffButtons" + n, "onOffButtons" + n);
    onOff->setToggleState (isAlive, juce::dontSendNotification);
    onOffButtons.add (onOff);

    // Starts read-only and without a caret, and is disabled when the device is off. editDriverName
    // opens it for typing.
    auto* editor = driverNameTextEditors.add (new juce::TextEditor ("driverNameTextEditor" + n, 0));
    topComponent->addAndMakeVisible (editor);
    editor->addListener (this);
    editor->setFont (lookAndFeel.getLabelFont (*driverNameTitle));
    editor->setColour (juce::TextEditor::textColourId, juce::Colour (inkColour));
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (faceColour));
    editor->setColour (juce::TextEditor::highlightColourId, juce::Colour (inkColour));
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colour (inkColour));
    editor->setText (name, false);
    editor->setLookAndFeel (&lookAndFeel);
    editor->setReadOnly (true);
    editor->setCaretVisible (false);
    editor->setMultiLine (false, false);
    editor->setSelectAllWhenFocused (false);
    // Allows up to maxNameLength characters, with no restriction on which characters.
    editor->setInputRestrictions (maxNameLength);
    editor->setEnabled (isAlive);

    juce::ToggleButton* edit = nullptr;
    initButton (edit, "editDriverNameButtons" + n, "editDriverNameButtons" + n);
    edit->setEnabled (isAlive);
    editDriverNameButtons.add (edit);

    // Shows the pending count. channelsShown reads it back as the value sent with every request.
    auto* label = numChannelsLabels.add (new juce::Label ("numChannelsLabels" + n, juce::String (numChannels)));
    topComponent->addAndMakeVisible (label);
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, juce::Colour (channelTextColour));
    label->setWantsKeyboardFocus (false);
    label->setEnabled (isAlive);
    // savedNumChannels is the last count the device accepted. The apply button is enabled only
    // while the shown count differs from it.
    savedNumChannels.add (numChannels);

    auto* chooser = numChannelsComboBoxes.add (new juce::ComboBox ("numChannelsComboBoxes" + n));
    topComponent->addAndMakeVisible (chooser);
    chooser->setLookAndFeel (&lookAndFeel);
    chooser->setJustificationType (juce::Justification::horizontallyCentred);
    // Only the label underneath shows the number.
    chooser->setColour (juce::ComboBox::textColourId, juce::Colour (0x00ffffff));
    chooser->addListener (this);
    for (int count = 1; count <= maxChannels; ++count)
        chooser->addItem (juce::String (count), count);
    // Every menu item gets a custom component that draws it at the dialog scale.
    for (juce::PopupMenu::MenuItemIterator it (*chooser->getRootMenu()); it.next();)
    {
        auto& item = it.getItem();
        item.customComponent = new VirtualDriversDialogCustomComboBoxItem (item.text, chooser, scale);
    }
    // The notification is asynchronous: comboBoxChanged runs later, finds the chosen id equal to
    // the label, and does nothing.
    chooser->setSelectedId (numChannels, juce::sendNotificationAsync);
    chooser->setEnabled (isAlive);

    juce::ToggleButton* apply = nullptr;
    initButton (apply, "applyButtons" + n, "applyButtons" + n);
    // Stays disabled until comboBoxChanged sees a count different from the saved one.
    apply->setEnabled (false);
    applyButtons.add (apply);

    juce::ToggleButton* remove = nullptr;
    initButton (remove, "deleteDriverButtons" + n, "deleteDriverButtons" + n);
    deleteDriverButtons.add (remove);

    // UIDs and names are appended last, in the same order as the widget arrays, which keeps every
    // list aligned by row.
    driverUIDs.add (uid);
    driverNames.add (name);
}

void VirtualDriversDialog::removeRow (int index)
{
    // Each list is bounds-checked on its own, so a row missing from one list does not stop removal
    // from the others. OwnedArray::remove deletes the widget after its look-and-feel is cleared.
    const auto removeFrom = [index] (auto& list)
    {
        if (juce::isPositiveAndBelow (index, list.size()))
        {
            list[index]->setLookAndFeel (nullptr);
            list.remove (index);
        }
    };
    removeFrom (onOffButtons);
    removeFrom (driverNameTextEditors);
    removeFrom (editDriverNameButtons);
    removeFrom (numChannelsLabels);
    removeFrom (numChannelsComboBoxes);
    removeFrom (applyButtons);
    removeFrom (deleteDriverButtons);
    savedNumChannels.remove (index);
    driverUIDs.remove (index);
    driverNames.remove (index);
}

// Layout ------------------------------------------------------------------------------------------

void VirtualDriversDialog::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Forwards wheel events from anywhere over the dialog, converted to viewport coordinates, so
    // the rows scroll even when the pointer is outside the viewport.
    viewport.mouseWheelMove (e.getEventRelativeTo (&viewport), wheel);
}

void VirtualDriversDialog::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
}

void VirtualDriversDialog::resized()
{
    // Returns until closeButton exists, so a layout pass made during construction, before the
    // buttons are built, does nothing.
    if (closeButton == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    // The viewport keeps a fixed scaled size whatever the dialog size, while the footer buttons
    // follow the right and bottom edges.
    viewport.setBounds (0, scaled (40), scaled (680), scaled (315));
    closeButton->setBounds (w - scaled (10 + 170), h - scaled (7 + 30), scaled (170), scaled (30));
    addNewDriverButton->setBounds (w - scaled (2 * 170 + 20), h - scaled (7 + 30), scaled (170), scaled (30));
    driverNameTitle->setBounds (scaled (30), scaled (10), scaled (140), scaled (30));
    channelCountTitle->setBounds (scaled (280), scaled (10), scaled (150), scaled (30));
    onOffTitle->setBounds (scaled (550), scaled (10), scaled (150), scaled (30));

    for (int i = 0; i < driverNameTextEditors.size(); ++i)
    {
        // Rows stack at rowHeight intervals inside topComponent, and the viewport supplies the
        // offset below the titles.
        const auto y = scaled ((float) (rowHeight * i));
        driverNameTextEditors[i]->setBounds (scaled (30), y, scaled (170), scaled (30));
        driverNameTextEditors[i]->applyFontToAllText (juce::Font (21.0f * scale));
        editDriverNameButtons[i]->setBounds (scaled (205), y, scaled (31), scaled (32));
        numChannelsLabels[i]->setBounds (scaled (280), y, scaled (44), scaled (32));
        // Label and chooser share bounds. The chooser was added later and sits on top to take
        // clicks, but its text is transparent, so the label's number is what shows.
        numChannelsComboBoxes[i]->setBounds (scaled (280), y, scaled (44), scaled (32));
        applyButtons[i]->setBounds (scaled (330), y, scaled (73), scaled (32));
        deleteDriverButtons[i]->setBounds (scaled (490), y, scaled (31), scaled (32));
        onOffButtons[i]->setBounds (scaled (550), y, scaled (32), scaled (32));
    }

    // The height is 15 plus rowHeight for each row, scaled. Once it exceeds the viewport height,
    // the vertical scroll bar appears.
    topComponent->setBounds (0, 0, w, scaled (15.0f + (float) (rowHeight * numRows)));
}

// Rows --------------------------------------------------------------------------------------------

int VirtualDriversDialog::channelsShown (int row) const
{
    // Reads the label, not the saved count, so it returns the count last chosen, whether or not it
    // was applied.
    return numChannelsLabels[row]->getText().getIntValue();
}

void VirtualDriversDialog::setRowEditable (int row, bool editable)
{
    // The switch, apply and delete buttons stay usable; only the name and channel controls follow
    // the device state.
    driverNameTextEditors[row]->setEnabled (editable);
    editDriverNameButtons[row]->setEnabled (editable);
    numChannelsLabels[row]->setEnabled (editable);
    numChannelsComboBoxes[row]->setEnabled (editable);
}

void VirtualDriversDialog::removeRowKeepingScroll (int row)
{
    // Removing a row shrinks topComponent, so the scroll position is saved before and restored
    // after the new layout.
    const auto y = viewport.getViewPositionY();
    removeRow (row);
    --numRows;
    resized();
    viewport.setViewPosition (0, y);
}

int VirtualDriversDialog::waitAndFindRow (juce::ToggleButton* button, const juce::OwnedArray<juce::ToggleButton>& list,
                                          int sleepMs, double runLoopSeconds)
{
    // The waits can run the event loop, during which the dialog can be closed or the row removed.
    // The SafePointers notice either deletion.
    juce::Component::SafePointer<VirtualDriversDialog> self (this);
    juce::Component::SafePointer<juce::ToggleButton> rowButton (button);

    if (sleepMs > 0)
        RoutingWaits::sleep (sleepMs);
    if (runLoopSeconds > 0.0)
        RoutingWaits::runLoop (runLoopSeconds);

    if (self == nullptr || rowButton == nullptr)
        return -1;
    // Looked up again because earlier rows may have been removed meanwhile. For example, a button
    // at row 3 is at row 2 after row 0 goes.
    return list.indexOf (button);
}

void VirtualDriversDialog::showDriverState (int row)
{
    // Reloads one row from a fresh copy of the document's list, matched by UID.
    if (graphDocument == nullptr || ! juce::isPositiveAndBelow (row, driverUIDs.size()))
        return;

    const DriverList list (*graphDocument);
    const auto listed = list.uids.indexOf (driverUIDs[row]);
    if (listed < 0)
    {
        // A device the document no longer lists loses its row.
        removeRowKeepingScroll (row);
        return;
    }

    const auto count = list.numChannels[listed];
    driverNames.set (row, list.names[listed]);
    driverNameTextEditors[row]->setText (list.names[listed], false);
    numChannelsLabels[row]->setText (juce::String (count), juce::dontSendNotification);
    numChannelsComboBoxes[row]->setSelectedId (count, juce::dontSendNotification);
    savedNumChannels.set (row, count);
    // After a reload the shown count equals the saved one, so apply is turned off.
    applyButtons[row]->setEnabled (false);
    deleteDriverButtons[row]->setToggleState (false, juce::dontSendNotification);
    onOffButtons[row]->setToggleState (list.isAlive[listed], juce::dontSendNotification);
    setRowEditable (row, list.isAlive[listed]);
}

// Names and UIDs ------------------------------------------------------------------------------------

void VirtualDriversDialog::getUniqueDriverName (juce::String& result, int number)
{
    // Counts up from number to the first candidate that no row's editor shows. With editors
    // showing numbers 1 and 2 and a start of 1, the loop tries 1 and 2 and returns 3. Only names
    // in this dialog are checked.
    for (;; ++number)
    {
        const auto candidate = "Orbrook C" + juce::String (number);
        bool taken = false;
        for (auto* editor : driverNameTextEditors)
            taken = taken || editor->getText() == candidate;
        if (! taken)
        {
            result = candidate;
            return;
        }
    }
}

juce::String VirtualDriversDialog::getUniqueDriverUID()
{
    // Starts from the current time in milliseconds and steps up past any UID used by a row or by
    // the document. If the UID ending in 1000 is taken, the one ending in 1001 is tried next.
    juce::StringArray taken (driverUIDs);
    if (graphDocument != nullptr)
        taken.addArray (DriverList (*graphDocument).uids);

    // Two devices made within one millisecond would otherwise share a UID.
    auto millis = juce::Time::currentTimeMillis();
    while (taken.contains ("Orbrook_Pravel_UID_" + juce::String (millis)))
        ++millis;
    return "Orbrook_Pravel_UID_" + juce::String (millis);
}

// Actions -------------------------------------------------------------------------------------------

void VirtualDriversDialog::buttonClicked (juce::Button* clicked)
{
    const auto name = clicked->getName();

    if (clicked == addNewDriverButton.get())
        addDriver();
    else if (clicked == closeButton.get())
    {
        // Ends the modal state of the top-level window that holds the dialog, with result 0.
        if (auto* window = getTopLevelComponent())
            window->exitModalState (0);
    }
    else if (auto* button = dynamic_cast<juce::ToggleButton*> (clicked))
    {
        // Row buttons are dispatched by the prefix in their names, so these strings must match the
        // ones addRow gives.
        if (name.contains ("deleteDriverButtons"))
            deleteDriver (button);
        else if (name.contains ("onOffButtons"))
            switchDriver (button);
        else if (name.contains ("applyButtons"))
            applyNumChannels (button);
        else if (name.contains ("editDriverNameButtons"))
            editDriverName (button);
    }
}

void VirtualDriversDialog::addDriver()
{
    if (graphDocument == nullptr)
        return;

    juce::String name;
    // The default name is the first free numbered one, starting at 1. The new device gets 2
    // channels.
    getUniqueDriverName (name, 1);
    const auto uid = getUniqueDriverUID();

    // numRows is raised first so that layout counts the new row.
    ++numRows;
    addRow (name, uid, 2, numRows, true);
    // The new row's switch identifies it after the wait, when its index may have changed.
    auto* rowButton = onOffButtons.getLast();

    int numChannels = 2;
    // The row is shown before the request. If creation fails, showDriverState reloads it, which
    // removes the row when the document does not list the device.
    const auto status = graphDocument->performDriverAction (name, uid, numChannels, eDriverActionCreate, 0.0);

    // Lets the audio server publish the new device.
    const auto row = waitAndFindRow (rowButton, onOffButtons, 0, 0.1);
    if (row < 0)
        return;
    if (status != kAudioHardwareNoError)
        showDriverState (row);

    resized();
    // Scrolls toward the bottom so the new row comes into view.
    viewport.setViewPosition (0, scaled ((float) (rowHeight * numRows)));
}

void VirtualDriversDialog::deleteDriver (juce::ToggleButton* button)
{
    auto row = deleteDriverButtons.indexOf (button);
    if (row < 0 || graphDocument == nullptr)
        return;

    // Every request carries the label's channel count, even a delete.
    int numChannels = channelsShown (row);
    const auto status = graphDocument->performDriverAction (driverNameTextEditors[row]->getText(), driverUIDs[row],
                                                            numChannels, eDriverActionDelete, 0.0);
    row = waitAndFindRow (button, deleteDriverButtons, 0, 0.1);
    if (row < 0)
        return;

    if (status != kAudioHardwareNoError)
    {
        showDriverState (row);
        return;
    }

    // The row goes only when the device confirms the delete; after a refusal it has been reloaded
    // instead.
    removeRowKeepingScroll (row);
    RoutingWaits::sleep (500);
}

void VirtualDriversDialog::switchDriver (juce::ToggleButton* button)
{
    auto row = onOffButtons.indexOf (button);
    if (row < 0 || graphDocument == nullptr)
        return;

    // The click has flipped the switch already.
    const bool on = button->getToggleState();
    int numChannels = channelsShown (row);
    const auto status = graphDocument->performDriverAction (driverNameTextEditors[row]->getText(), driverUIDs[row],
                                                            numChannels, on ? eDriverActionTurnOn : eDriverActionTurnOff,
                                                            0.0);
    // Sleeps 500 ms and then runs the event loop for 0.1 s before finding the row again. Add and
    // delete only run the loop.
    row = waitAndFindRow (button, onOffButtons, 500, 0.1);
    if (row < 0)
        return;

    // Editability follows the switch as it stands after the wait. A failed request then reloads
    // the row and its switch from the document.
    setRowEditable (row, button->getToggleState());
    if (status != kAudioHardwareNoError)
        showDriverState (row);
}

void VirtualDriversDialog::applyNumChannels (juce::ToggleButton* button)
{
    const auto row = applyButtons.indexOf (button);
    if (row < 0 || graphDocument == nullptr)
        return;

    // Disabled at once so a second click cannot send the request twice. Success keeps it off,
    // because the saved and shown counts then match.
    button->setEnabled (false);
    const auto name = driverNameTextEditors[row]->getText();
    int numChannels = channelsShown (row);
    // The request carries the rate the settings panel reports for this device name, or 44100 Hz
    // when there is no panel.
    const auto rate = graphDocument->deviceSettingsPanel != nullptr
                          ? graphDocument->deviceSettingsPanel->getDeviceSampleRate (name, true)
                          : 44100.0;

    // One change-channel message: the device keeps its UID and name, and a refusal leaves it as it was.
    const auto status = graphDocument->performDriverAction (name, driverUIDs[row], numChannels,
                                                            eDriverActionChangeNumChannels, rate);
    if (status == kAudioHardwareNoError)
        savedNumChannels.set (row, numChannels);
    else
        showDriverState (row);
}

void VirtualDriversDialog::editDriverName (juce::ToggleButton* button)
{
    const auto row = editDriverNameButtons.indexOf (button);
    if (row < 0)
        return;

    auto* editor = driverNameTextEditors[row];
    // The toggle has already flipped, and off means the user finished editing, so the typed name
    // is committed.
    if (! button->getToggleState())
    {
        renameDriver (*editor, false);
        return;
    }

    // Opens the editor for typing, with all text selected and keyboard focus in it.
    editor->setReadOnly (false);
    editor->setCaretVisible (true);
    editor->setEnabled (true);
    editor->selectAll();
    editor->setSelectAllWhenFocused (true);
    editor->grabKeyboardFocus();

    // At most one other row is being edited: it is committed. Only an editor open for editing counts,
    // so rows merely switched on (and sharing a name the driver allows) raise no alert.
    for (int other = 0; other < driverNameTextEditors.size(); ++other)
    {
        if (other == row || driverNameTextEditors[other]->isReadOnly())
            continue;
        editDriverNameButtons[other]->setToggleState (false, juce::dontSendNotification);
        renameDriver (*driverNameTextEditors[other], false);
        break;
    }
}

void VirtualDriversDialog::comboBoxChanged (juce::ComboBox* box)
{
    // Example: saved 2 and label 2. Choosing 8 sets the label to 8 and enables apply; choosing 2
    // again restores the label and disables it. Choosing the count already shown does nothing.
    const auto row = numChannelsComboBoxes.indexOf (box);
    if (row < 0)
        return;

    const auto chosen = box->getSelectedId();
    if (chosen == channelsShown (row))
        return;
    numChannelsLabels[row]->setText (juce::String (chosen), juce::dontSendNotification);
    applyButtons[row]->setEnabled (chosen != savedNumChannels[row]);
}

// Renaming ------------------------------------------------------------------------------------------

void VirtualDriversDialog::renameDriver (juce::TextEditor& editor, bool cancel)
{
    // Compares the new name with every other row's text, skipping the edited editor itself. Each
    // match shows its own warning, so two matches show two.
    const auto newName = editor.getText();
    bool duplicate = false;
    if (! cancel)
    {
        for (auto* other : driverNameTextEditors)
        {
            if (other == &editor || other->getText() != newName)
                continue;
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, newName + " already exists",
                                                    "Please try a different name.");
            duplicate = true;
        }
    }

    // Only an editor still in the dialog is committed.
    const auto row = driverNameTextEditors.indexOf (&editor);
    if (row < 0)
        return;

    // Read-only first: the focus leaving the editor below then commits nothing a second time.
    editor.setReadOnly (true);
    editor.setCaretVisible (false);
    editor.setEnabled (false);
    editor.setSelectAllWhenFocused (false);
    editor.setHighlightedRegion ({});
    editDriverNameButtons[row]->setToggleState (false, juce::dontSendNotification);

    if (cancel || duplicate)
    {
        // On cancel or duplicate, the last accepted name is put back.
        editor.setText (driverNames[row], true);
        return;
    }

    // No request is sent when the name is unchanged or there is no document, but the editor has
    // already closed.
    if (newName == driverNames[row] || graphDocument == nullptr)
        return;

    int numChannels = channelsShown (row);
    const auto status = graphDocument->performDriverAction (newName, driverUIDs[row], numChannels, eDriverActionRename,
                                                            0.0);
    // The stored name changes only on success. A failure reloads the name the document lists.
    if (status == kAudioHardwareNoError)
        driverNames.set (row, newName);
    else
        showDriverState (row);
}

void VirtualDriversDialog::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Return commits only while the editor is open for editing; a read-only editor ignores it.
    if (! editor.isReadOnly())
        renameDriver (editor, false);
}

void VirtualDriversDialog::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    // Escape cancels: renameDriver restores the stored name without sending a request.
    if (! editor.isReadOnly())
        renameDriver (editor, true);
}

void VirtualDriversDialog::textEditorFocusLost (juce::TextEditor& editor)
{
    // A rename that has ended already, or a click back into the editor, commits nothing.
    if (! editor.isReadOnly() && ! editor.isMouseOver (true))
        renameDriver (editor, false);
}

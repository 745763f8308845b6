// MIDI mapping and learn: incoming MIDI is queued on the MIDI thread and, on the message thread, either
// completes a learn or runs the mapped commands through the executor.
#include "mixer/GraphDocumentComponent.h"

#include "base/Commands.h"
#include "remote/OscComponent.h"
#include "mixer/MIDIMappingDialog.h"

// JUCE calls this on its MIDI input thread, so the message is only queued. handleMidi drains the
// queue on the message thread at the next timer tick.
void GraphDocumentComponent::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    midiCollector.addMessageToQueue (message);
}

namespace
{
// The first target of the command in key order: its number and channel; both stay as they are when none.
void findMapping (const MidiMappingMap& mappings, int commandId, int& number, int& channel)
{
    for (const auto& [key, targets] : mappings)
        for (const auto& target : targets)
            if (target.commandId == commandId)
            {
                number = key;
                channel = target.channel;
                return;
            }
}

// 0, 1 or 2 for the three volume references' commands, else -1.
int volumeReferenceIndex (int commandId)
{
    // The three references' component ids end in 1, 2 and 3. Example: "main_volumeRef2" gives
    // index 1. A command that is not a reference gives -1.
    for (int k = 0; k < 3; ++k)
        if (commandId == Commands::getCommandIdFromComponentId ("main_volumeRef" + juce::String (k + 1)))
            return k;
    return -1;
}
} // namespace

void GraphDocumentComponent::MidiMappingDialogDeleter::operator() (MIDIMappingDialog* dialog) const
{
    // Detached first: the document deletes the dialog itself, so it need not be told.
    dialog->releaseDialog = nullptr;
    delete dialog;
}

void GraphDocumentComponent::closeMidiLearnPopup()
{
    // The box goes before its content; one whose modal loop runs further down the stack ends that loop.
    midiLearnCallout.reset();
    midiMappingDialog.reset();
}

void GraphDocumentComponent::handleMidiLearn (juce::Component* control)
{
    auto* pressedButton = dynamic_cast<juce::Button*> (control);
    // A button counts as pressed only while it is held down. Any other control, or a button not
    // held down, leaves pressedButton null.
    if (pressedButton != nullptr && pressedButton->getState() != juce::Button::buttonDown)
        pressedButton = nullptr;
    // learnedPressButton stops the same press, reported again by the button's other listeners,
    // from opening a second popup.
    if (control == nullptr || (pressedButton != nullptr && learnedPressButton == control))
        return;
    midiLearnCommandId = Commands::getCommandIdFromComponentId (control->getComponentID());
    if (midiLearnCommandId == -1)
    {
        // A control without a command never becomes a mapping target: an armed learn is dropped.
        isMidiLearning = false;
        return;
    }
    const auto commandId = midiLearnCommandId;

    int channel = -1, noteNumber = -1, controllerNumber = -1;
    // The controller search runs second, so when the command has both kinds of mapping, the
    // channel shown is the controller's. Each value stays -1 when nothing is mapped.
    findMapping (noteOnMidiMappings, commandId, noteNumber, channel);
    findMapping (controllerMidiMappings, commandId, controllerNumber, channel);

    juce::ApplicationCommandInfo info (commandId);
    // The short name stays empty unless the top-level component is a command target that fills it
    // in.
    if (auto* target = dynamic_cast<juce::ApplicationCommandTarget*> (getTopLevelComponent()))
        target->getCommandInfo (commandId, info);

    const auto reference = volumeReferenceIndex (commandId);
    if (reference >= 0)
        editedRefVolume = &volumeRefLevels[(size_t) reference];

    // Any earlier callout and dialog are destroyed before the new dialog is created.
    closeMidiLearnPopup();
    midiMappingDialog.reset (new MIDIMappingDialog (
        control, info.shortName, commandId, channel, noteNumber, controllerNumber,
        [this] (int id)
        {
            // Arms learning: the next accepted controller or note-on in handleMidi becomes this
            // command's mapping.
            midiLearnCommandId = id;
            isMidiLearning = true;
        },
        [this] (juce::Component* mapped) { clearNoteOnMidiAttachment (Commands::getCommandIdFromComponentId (mapped->getComponentID())); },
        [this]
        {
            midiLearnCommandId = -1;
            isMidiLearning = false;
        },
        // Only reached when the dialog goes without the document: forget it, never delete it twice.
        [this] { (void) midiMappingDialog.release(); },
        reference >= 0, isMidiLearning));

    // The application scale is a percentage. At 150, k is 1.5 and the dialog is 345 × 195, or 345
    // × 255 with the reference volume editor.
    const auto k = applicationScale / 100.0f;
    if (reference >= 0)
    {
        refVolumeEditor = std::make_unique<customRefVolumeEditorComponent> (
            editedRefVolume, [this] (float level) { *editedRefVolume = level; }, [] {});
        midiMappingDialog->setRefVolumeEditor (refVolumeEditor.get());
    }
    midiMappingDialog->setName ("midiMappingDialog");
    midiMappingDialog->setScale (k);
    midiMappingDialog->setSize (juce::roundToInt (230.0f * k), juce::roundToInt ((reference >= 0 ? 170.0f : 130.0f) * k));

    // Inside the window, or inside another modal component that keeps events from the document.
    juce::Component* parent = getTopLevelComponent() != this ? getTopLevelComponent() : nullptr;
    if (isCurrentlyBlockedByAnotherModalComponent())
        parent = juce::Component::getCurrentlyModalComponent();
    // With a parent, the control's screen bounds are converted into its coordinates. Without one,
    // the callout is placed using screen coordinates.
    const auto area = parent != nullptr ? parent->getLocalArea (nullptr, control->getScreenBounds()) : control->getScreenBounds();
    midiLearnCallout = std::make_unique<juce::CallOutBox> (*midiMappingDialog, area, parent);
    midiLearnCallout->setVisible (true);
    juce::Component::SafePointer<juce::Component> pressed (pressedButton);
    juce::Component::SafePointer<GraphDocumentComponent> self (this);
    // This blocks until the callout closes, and the document or the button may be deleted
    // meanwhile. The SafePointers detect that.
    midiLearnCallout->runModalLoop();

    // The button's other listeners hear the same press next: it has had its popup.
    if (pressed != nullptr && self != nullptr)
    {
        learnedPressButton = pressed;
        // The guard is cleared asynchronously, after the listeners of the current press have run.
        juce::MessageManager::callAsync ([self] { if (self != nullptr) self->learnedPressButton = nullptr; });
    }
}

void GraphDocumentComponent::handleSamplerMidiLearn (juce::Component* button, int action, std::function<void (int, int, int)> callback)
{
    if (button == nullptr)
        return;
    midiLearnCommandId = Commands::getCommandIdFromComponentId (button->getComponentID());
    // Action 1 arms learning, 2 cancels it and 3 clears the command's mapping. A button without a
    // command, or any other action, leaves everything else as it was.
    if (midiLearnCommandId == -1 || action < 1 || action > 3)
        return;

    if (action == 1)
        isMidiLearning = true;
    else if (action == 2)
    {
        midiLearnCommandId = -1;
        isMidiLearning = false;
    }
    else
        clearNoteOnMidiAttachment (midiLearnCommandId);

    midiLearnCallback = std::move (callback);
    // Closing the popup leaves midiMappingDialog null, so handleMidi reports a completed learn
    // through midiLearnCallback instead of a dialog.
    closeMidiLearnPopup();
}

void GraphDocumentComponent::handleMidi()
{
    midiBuffer.clear();
    midiCollector.removeNextBlockOfMessages (midiBuffer, 1000000);

    for (const auto metadata : midiBuffer)
    {
        const auto* data = metadata.data;
        // Messages shorter than three bytes are never mapped or learned.
        if (metadata.numBytes < 3)
            continue;
        const int status = data[0], d1 = data[1], d2 = data[2];
        // The low nibble gives channel 1 to 16. This is the channel stored in and compared against
        // the mapping targets.
        const auto channel = (status & 0x0f) + 1;
        const auto kind = status & 0xf0;

        // Controllers 121 and 123 are excluded. A note-on with velocity 0 is a note-off under the
        // MIDI standard, so it is skipped too.
        const auto isController = kind == 0xb0 && d1 != 121 && d1 != 123;
        const auto isNoteOn = kind == 0x90 && d2 != 0;
        if (! isController && ! isNoteOn)
            continue;

        // Notes and controllers live in separate maps, both keyed by the first data byte. Note 60
        // and controller 60 are therefore different keys.
        auto& mappings = isController ? controllerMidiMappings : noteOnMidiMappings;
        if (isMidiLearning)
        {
            // A learn consumes exactly one message, even when no command is pending, in which case
            // nothing is recorded.
            isMidiLearning = false;
            if (midiLearnCommandId == -1)
                continue;
            mappings[d1].push_back ({ midiLearnCommandId, channel });
            // Whichever kind was not received is reported as -1. Example: controller 7 on channel
            // 2 gives (2, -1, 7).
            const auto note = isController ? -1 : d1, controller = isController ? d1 : -1;
            if (midiMappingDialog != nullptr)
                midiMappingDialog->updateMidiMapping (channel, note, controller);
            else if (midiLearnCallback)
                midiLearnCallback (channel, note, controller);
            continue;
        }

        const auto entry = mappings.find (d1);
        if (entry == mappings.end())
            continue;
        // Copied: a command may change the mappings.
        const auto targets = entry->second;
        for (const auto& target : targets)
        {
            // A target fires only for messages on its own channel.
            if (target.channel != channel)
                continue;
            const juce::ApplicationCommandTarget::InvocationInfo info (target.commandId);
            // A controller passes its value byte, and a note passes -1. Only a successful command
            // is echoed over OSC.
            if (perform (info, isController ? d2 : -1, false, false, noFloatValue, {}) && oscComponent != nullptr)
                oscComponent->sendOsc (target.commandId, Commands::getComponentIdFromCommandId (target.commandId), true);
        }
    }
}

void GraphDocumentComponent::clearNoteOnMidiAttachment (int commandId)
{
    // Note mappings are searched first, then controllers. Only the first target found is removed,
    // so a command mapped both to a note and to a controller needs two calls.
    for (auto* mappings : { &noteOnMidiMappings, &controllerMidiMappings })
    {
        for (auto entry = mappings->begin(); entry != mappings->end(); ++entry)
        {
            auto& targets = entry->second;
            const auto found = std::find_if (targets.begin(), targets.end(), [commandId] (const MidiMappingTarget& t) { return t.commandId == commandId; });
            if (found == targets.end())
                continue;
            targets.erase (found);
            // A key left with no targets is erased from the map, so handleMidi's lookup finds
            // nothing for it.
            if (targets.empty())
                mappings->erase (entry);
            return;
        }
    }
}

void GraphDocumentComponent::addDeviceManagerListener (juce::ChangeListener* listener)
{
    // The list is kept even while there is no device manager. It holds each listener once.
    deviceManagerListeners.addIfNotAlreadyThere (listener);
    if (deviceManager != nullptr)
        deviceManager->addChangeListener (listener);
}

void GraphDocumentComponent::removeDeviceManagerListener (juce::ChangeListener* listener)
{
    deviceManagerListeners.removeFirstMatchingValue (listener);
    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (listener);
}

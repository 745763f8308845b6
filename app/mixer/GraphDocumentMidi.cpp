// MIDI mapping and learn: incoming MIDI is queued on the MIDI thread and, on the message thread, either
// completes a learn or runs the mapped commands through the executor.
#include "mixer/GraphDocumentComponent.h"

#include "mixer/Commands.h"
#include "remote/OscComponent.h"

void GraphDocumentComponent::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    midiCollector.addMessageToQueue (message);
}

void GraphDocumentComponent::handleMidiLearn (juce::Component* control)
{
    if (control == nullptr)
        return;
    midiLearnCommandId = Commands::getCommandIdFromComponentId (control->getComponentID());
    // A control without a command never becomes a mapping target: an armed learn is dropped.
    isMidiLearning = midiLearnCommandId != -1;
}

void GraphDocumentComponent::handleMidi()
{
    midiBuffer.clear();
    midiCollector.removeNextBlockOfMessages (midiBuffer, 1000000);

    for (const auto metadata : midiBuffer)
    {
        const auto* data = metadata.data;
        if (metadata.numBytes < 3)
            continue;
        const int status = data[0], d1 = data[1], d2 = data[2];
        const auto channel = (status & 0x0f) + 1;
        const auto kind = status & 0xf0;

        const auto isController = kind == 0xb0 && d1 != 121 && d1 != 123;
        const auto isNoteOn = kind == 0x90 && d2 != 0;
        if (! isController && ! isNoteOn)
            continue;

        auto& mappings = isController ? controllerMidiMappings : noteOnMidiMappings;
        if (isMidiLearning)
        {
            isMidiLearning = false;
            if (midiLearnCommandId == -1)
                continue;
            mappings[d1].push_back ({ midiLearnCommandId, channel });
            if (midiLearnCallback)
                midiLearnCallback (channel, isController ? -1 : d1, isController ? d1 : -1);
            continue;
        }

        const auto entry = mappings.find (d1);
        if (entry == mappings.end())
            continue;
        // Copied: a command may change the mappings.
        const auto targets = entry->second;
        for (const auto& target : targets)
        {
            if (target.channel != channel)
                continue;
            const juce::ApplicationCommandTarget::InvocationInfo info (target.commandId);
            if (perform (info, isController ? d2 : -1, false, false, noFloatValue, {}) && oscComponent != nullptr)
                oscComponent->sendOsc (target.commandId, Commands::getComponentIdFromCommandId (target.commandId), true);
        }
    }
}

void GraphDocumentComponent::clearNoteOnMidiAttachment (int commandId)
{
    for (auto* mappings : { &noteOnMidiMappings, &controllerMidiMappings })
    {
        for (auto entry = mappings->begin(); entry != mappings->end(); ++entry)
        {
            auto& targets = entry->second;
            const auto found = std::find_if (targets.begin(), targets.end(), [commandId] (const MidiMappingTarget& t) { return t.commandId == commandId; });
            if (found == targets.end())
                continue;
            targets.erase (found);
            if (targets.empty())
                mappings->erase (entry);
            return;
        }
    }
}

/*
 * Turns each stored MIDI message into the text of four columns and serves that text to a
 * TableListBox in reverse order, so row 0 is the newest message. The table installs itself as the
 * model's onListChanged callback, so each batch the processor's timer adds, and each clear, makes
 * the list box ask getNumRows again and rebuild its cells. The destructor removes that callback.
 * Cells are new Labels holding getCellText, and the text helpers classify a message by its status
 * byte.
 */
#include "engine/MidiTable.h"

namespace
{
// Bytes past the end of a short message read as 0, so a truncated message never reads beyond it.
int byteAt (const juce::MidiMessage& message, int index)
{
    return index < message.getRawDataSize() ? (int) message.getRawData()[index] : 0;
}

// True when status is one of the 16 channel variants of first; for example statusIn (0x93, 0x90)
// holds for a note-on on channel 4.
bool statusIn (int status, int first)
{
    return status >= first && status <= first + 0x0f;
}

juce::String noteName (int note)
{
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

juce::String messageText (const juce::MidiMessage& message)
{
    const auto status = byteAt (message, 0);

    // A note-on with velocity 0 fails this test and falls through to the next one, so it is
    // reported as a note-off, as MIDI treats it.
    if (statusIn (status, 0x90) && byteAt (message, 2) != 0)
        return "Note on";

    if (statusIn (status, 0x80) || statusIn (status, 0x90))
        return "Note off";

    if (statusIn (status, 0xc0))
        return "Program change";

    if (statusIn (status, 0xe0))
        return "Pitch wheel";

    if (statusIn (status, 0xa0))
        return "Aftertouch";

    if (statusIn (status, 0xd0))
        return "Channel pressure";

    // Controllers 123 and 120 are named here before the generic controller branch below, so these
    // tests must stay above it.
    if (statusIn (status, 0xb0) && byteAt (message, 1) == 123)
        return "All notes off";

    if (statusIn (status, 0xb0) && byteAt (message, 1) == 120)
        return "All sound off";

    if (status == 0xff)
        return "Meta event";

    if (statusIn (status, 0xb0))
    {
        const auto controller = byteAt (message, 1);
        const juce::String name (juce::MidiMessage::getControllerName (controller));
        return "Controller " + (name.isEmpty() ? juce::String (controller) : name);
    }

    // Anything not matched above, such as system messages, is shown as the hex of its raw bytes.
    return juce::String::toHexString (message.getRawData(), message.getRawDataSize());
}

juce::String dataText (const juce::MidiMessage& message)
{
    const auto status = byteAt (message, 0);

    if (statusIn (status, 0x80) || statusIn (status, 0x90))
        return noteName (byteAt (message, 1)) + " Velocity " + juce::String (byteAt (message, 2));

    if (statusIn (status, 0xc0))
        return juce::String (byteAt (message, 1));

    // Pitch wheel is 14-bit, with the low 7 bits in byte 1 and the high 7 bits in byte 2: bytes
    // 0x00 and 0x40 give 64 * 128 + 0 = 8192, the centre.
    if (statusIn (status, 0xe0))
        return juce::String (byteAt (message, 2) * 128 + byteAt (message, 1));

    if (statusIn (status, 0xa0))
        return noteName (byteAt (message, 1)) + ": " + juce::String (byteAt (message, 2));

    if (statusIn (status, 0xd0))
        return juce::String (byteAt (message, 1));

    if (statusIn (status, 0xb0))
        return juce::String (byteAt (message, 2));

    return {};
}

juce::String channelText (const juce::MidiMessage& message)
{
    const auto status = byteAt (message, 0);
    // System messages (status 0xf0 and above) have no channel and show 0; channel messages show 1
    // to 16, so 0x90 gives 1 and 0x9f gives 16.
    return juce::String (status >= 0xf0 ? 0 : (status & 0x0f) + 1);
}
} // namespace

MidiTable::MidiTable (MidiListModel& modelToShow)
    : messages (modelToShow)
{
    addAndMakeVisible (table);
    table.setModel (this);
    table.setClickingTogglesRowSelection (false);

    const auto flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                     | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
    auto& header = table.getHeader();
    header.addColumn ("Message", messageColumn, 200, 30, -1, flags);
    header.addColumn ("Time", timeColumn, 100, 30, -1, flags);
    header.addColumn ("Channel", channelColumn, 100, 30, -1, flags);
    header.addColumn ("Data", dataColumn, 200, 30, -1, flags);

    messages.onListChanged = [this] { table.updateContent(); };
}

MidiTable::~MidiTable()
{
    // The processor's timer outlives the table: it must no longer reach it.
    messages.onListChanged = nullptr;
}

void MidiTable::resized()
{
    table.setBounds (getLocalBounds());
}

int MidiTable::getNumRows()
{
    return (int) messages.size();
}

juce::String MidiTable::getCellText (const juce::MidiMessage& message, int columnId)
{
    switch (columnId)
    {
        case messageColumn: return messageText (message);
        case timeColumn:    return juce::String (message.getTimeStamp());
        case channelColumn: return channelText (message);
        case dataColumn:    return dataText (message);
        default:            return {};
    }
}

juce::Component* MidiTable::refreshComponentForCell (int rowNumber, int columnId, bool,
                                                     juce::Component* existingComponentToUpdate)
{
    // Each refresh deletes the previous label and builds a new one, so no cell component is
    // reused.
    delete existingComponentToUpdate;

    const auto count = (int) messages.size();
    // Rows count from the end: with 5 messages, row 0 reads index 4 and row 4 reads index 0. A row
    // outside the current size gets no component.
    const auto index = count - 1 - rowNumber;

    if (index < 0 || index >= count)
        return nullptr;

    return new juce::Label ({}, getCellText (messages[(size_t) index], columnId));
}

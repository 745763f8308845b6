/*
 * Declares the logger's table view: a component that owns a TableListBox and serves as its model
 * over a MidiListModel. It only refers to that model and does not own it, so the model must
 * outlive it. Column ids start at 1 because TableHeaderComponent column ids must be nonzero.
 */
#pragma once

#include "engine/MidiLoggerPluginDemoProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The logger's table: newest message on top, one label per cell.
class MidiTable final : public juce::Component,
                        private juce::TableListBoxModel
{
public:
    enum ColumnId
    {
        messageColumn = 1,
        timeColumn,
        channelColumn,
        dataColumn
    };

    explicit MidiTable (MidiListModel& modelToShow);
    ~MidiTable() override;

    void resized() override;

    // The text of one cell for a message.
    static juce::String getCellText (const juce::MidiMessage& message, int columnId);

    juce::TableListBox& getListBox() { return table; }

private:
    int getNumRows() override;
    // Nothing is painted here, because each cell is drawn by the label that
    // refreshComponentForCell returns.
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;

    MidiListModel& messages;
    juce::TableListBox table;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiTable)
};

/*
 * Keeps a total and a visible time range for each of the 20 slots as properties of one value tree,
 * read and written through TreeValue. The setters fit the ranges before writing them. Listeners
 * hear of changes only from the tree's own property callback, so a write made elsewhere on the
 * same tree, or by undo, reaches them too.
 */
#include "sampler/VisibleRangeDataModel.h"

namespace
{
// Names a slot's property: totalRange with slot 3 gives totalRange3, and the property callback
// reads the slot back from those digits.
juce::Identifier rangeId (const char* family, int slot) { return juce::String (family) + juce::String (slot); }
} // namespace

VisibleRangeDataModel::VisibleRangeDataModel (const juce::ValueTree& tree) : valueTree (tree)
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        totalRange[(size_t) slot].referTo (valueTree, rangeId ("totalRange", slot), {});
        visibleRange[(size_t) slot].referTo (valueTree, rangeId ("visibleRange", slot), {});
    }
    valueTree.addListener (this);
}

VisibleRangeDataModel::~VisibleRangeDataModel() { valueTree.removeListener (this); }

void VisibleRangeDataModel::setTotalRange (int slot, juce::Range<double> range, juce::UndoManager* undoManager)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    const juce::Range<double> total { 0.0, juce::jmax (0.0, range.getLength()) };
    auto& cached = totalRange[(size_t) slot];
    if (! (cached.get() == total && valueTree.hasProperty (cached.getPropertyID())))
        cached.setValue (total, undoManager);

    // Refits the stored visible range into the new total: shrinking the total from {0, 10} to {0,
    // 5} turns a visible {6, 9} into {2, 5}.
    setVisibleRange (slot, visibleRange[(size_t) slot].get(), undoManager);
}

void VisibleRangeDataModel::setVisibleRange (int slot, juce::Range<double> range, juce::UndoManager* undoManager)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    const auto total = totalRange[(size_t) slot].get();
    auto length = juce::jmax (0.0, range.getLength());
    juce::Range<double> fitted = total;
    // A range as long as the total, or longer, is replaced by the whole total.
    if (length < total.getLength())
    {
        // Slides the range inside the total without changing its length: with a total of {0, 10},
        // a range of {8, 12} gets start 6 and becomes {6, 10}.
        const auto start = juce::jlimit (total.getStart(), total.getEnd() - length, range.getStart());
        fitted = { start, start + length };
    }

    auto& cached = visibleRange[(size_t) slot];
    if (cached.get() == fitted && valueTree.hasProperty (cached.getPropertyID()))
        return;
    cached.setValue (fitted, undoManager);
}

void VisibleRangeDataModel::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    const auto name = property.toString();
    const auto firstDigit = name.indexOfAnyOf ("0123456789");
    // A name without digits counts as slot 0, and only names containing totalRange or visibleRange
    // go any further.
    const auto slot = firstDigit < 0 ? 0 : name.substring (firstDigit).getIntValue();
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    if (name.contains ("totalRange"))
    {
        const auto value = totalRange[(size_t) slot].get();
        listeners.call ([&] (Listener& l) { l.totalRangeChanged (slot, value); });
    }
    else if (name.contains ("visibleRange"))
    {
        const auto value = visibleRange[(size_t) slot].get();
        listeners.call ([&] (Listener& l) { l.visibleRangeChanged (slot, value); });
    }
}

#pragma once

#include "sampler/DataModel.h"

// Which stretch of each slot's sample is on screen, in seconds. Lives in memory only.
class VisibleRangeDataModel : private juce::ValueTree::Listener
{
public:
    static constexpr int numSlots = 20;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void totalRangeChanged (int, juce::Range<double>) {}
        virtual void visibleRangeChanged (int, juce::Range<double>) {}
    };

    explicit VisibleRangeDataModel (const juce::ValueTree& tree);
    ~VisibleRangeDataModel() override;

    // The total range is always [0, length]; the visible range is then fitted into it again.
    void setTotalRange (int slot, juce::Range<double> range, juce::UndoManager* undoManager);
    // Moved inside the total range, or the whole of it when longer.
    void setVisibleRange (int slot, juce::Range<double> range, juce::UndoManager* undoManager);

    juce::Range<double> getTotalRange (int slot) const { return totalRange[(size_t) slot].get(); }
    juce::Range<double> getVisibleRange (int slot) const { return visibleRange[(size_t) slot].get(); }

    juce::ValueTree getValueTree() const { return valueTree; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;

    juce::ValueTree valueTree;
    std::array<TreeValue<juce::Range<double>>, numSlots> totalRange, visibleRange;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisibleRangeDataModel)
};

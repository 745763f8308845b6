#pragma once

#include "sampler/AudioFormatReaderFactory.h"
#include "sampler/IDs.h"
#include "sampler/ReferenceCountingAdapter.h"
#include "sampler/SamplerTypes.h"
#include "sampler/TreeValue.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <memory>

namespace juce
{
template <>
struct VariantConverter<std::shared_ptr<AudioFormatReaderFactory>>
{
    static std::shared_ptr<AudioFormatReaderFactory> fromVar (const var& v)
    {
        return ReferenceCountingAdapter<std::shared_ptr<AudioFormatReaderFactory>>::fromVar (v);
    }
    static var toVar (const std::shared_ptr<AudioFormatReaderFactory>& p)
    {
        return ReferenceCountingAdapter<std::shared_ptr<AudioFormatReaderFactory>>::toVar (p);
    }
};

template <>
struct VariantConverter<Range<double>>
{
    static Range<double> fromVar (const var& v) { return ReferenceCountingAdapter<Range<double>>::fromVar (v); }
    static var toVar (const Range<double>& r) { return ReferenceCountingAdapter<Range<double>>::toVar (r); }
};

template <>
struct VariantConverter<LoopMode>
{
    static LoopMode fromVar (const var& v) { return (LoopMode) (int) v; }
    static var toVar (LoopMode m) { return (int) m; }
};

template <>
struct VariantConverter<PlayMode>
{
    static PlayMode fromVar (const var& v) { return (PlayMode) (int) v; }
    static var toVar (PlayMode m) { return (int) m; }
};
} // namespace juce

// The soundboard editor's view of its 20 slots: a value tree of type DATA_MODEL with eleven
// properties per slot ("volume3", "loopMode3", ...). Every DataModel bound to the same tree
// turns each property change into one listener call with the slot and its new value.
class DataModel : private juce::ValueTree::Listener
{
public:
    static constexpr int numSlots = 20;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sampleReaderChanged (int, std::shared_ptr<AudioFormatReaderFactory>) {}
        virtual void centreFrequencyHzChanged (int, double) {}
        virtual void volumeChanged (int, float) {}
        virtual void sampleNameChanged (int, juce::String) {}
        virtual void samplePathChanged (int, juce::String) {}
        virtual void sampleColourChanged (int, unsigned int) {}
        virtual void loopModeChanged (int, LoopMode) {}
        virtual void playModeChanged (int, PlayMode) {}
        virtual void playChanged (int, bool) {}
        virtual void loopPointsSecondsChanged (int, juce::Range<double>) {}
        virtual void midiLearnChanged (int, int) {}
    };

    explicit DataModel (const juce::ValueTree& tree);
    ~DataModel() override;

    // The length of the slot's sample; 1 s without a source or when it cannot be opened.
    double getSampleLengthSeconds (int slot) const;

    // Installs a new source, then fits the slot's loop range to its length.
    void setSampleReader (int slot, std::unique_ptr<AudioFormatReaderFactory> factory, juce::UndoManager* undoManager);

    // Stores the range fitted into the slot's sample.
    void setLoopPointsSeconds (int slot, juce::Range<double> range, juce::UndoManager* undoManager);

    juce::AudioFormatManager& getAudioFormatManager (int slot) { return *audioFormatManagers[slot]; }
    juce::ValueTree getValueTree() const { return valueTree; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    template <typename T>
    using Slots = std::array<TreeValue<T>, numSlots>;

    Slots<juce::String> sampleName;
    Slots<juce::String> samplePath;
    Slots<int> sampleColour;
    Slots<std::shared_ptr<AudioFormatReaderFactory>> sampleReader;
    Slots<double> centreFrequencyHz;
    Slots<float> volume;
    Slots<LoopMode> loopMode;
    Slots<PlayMode> playMode;
    Slots<juce::Range<double>> loopPointsSeconds;
    Slots<bool> play;
    Slots<int> midiLearn;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;

    juce::OwnedArray<juce::AudioFormatManager> audioFormatManagers;
    juce::ValueTree valueTree;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DataModel)
};

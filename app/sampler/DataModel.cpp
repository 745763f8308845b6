/*
 * Binds eleven per-slot properties of one value tree, for each of the 20 slots, to typed TreeValue
 * members and relays every change to listeners. The constructor points each member at its
 * identifier (family name plus slot number) and only then starts listening. A change is mapped
 * back from the property's name to a family and a slot by string matching, and the slot's current
 * value is read and passed to each listener. Setting a sample source also refits the slot's loop
 * range, which opens the new source to learn its length, so those two writes run in that order.
 */
#include "sampler/DataModel.h"

// g++ 12 takes the framework's listener-list iterator, which unlinks itself, for a dangling pointer.
#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace
{
juce::Identifier slotId (const char* family, int slot)
{
    return juce::String (family) + juce::String (slot);
}

// The slot number starting at the name's first digit; 0 without one.
int slotOf (const juce::String& name)
{
    const auto firstDigit = name.indexOfAnyOf ("0123456789");
    if (firstDigit < 0)
        return 0;

    // For "volume12", firstDigit is 6 and the digits are "12", so the result is 12; a run of more
    // than three digits gives -1 instead of being parsed, and the caller's range test rejects it.
    const auto digits = name.substring (firstDigit).initialSectionContainingOnly ("0123456789");
    return digits.length() > 3 ? -1 : digits.getIntValue();
}

// The enumerators stand in the same order as familyNames, because familyOf casts the matched index
// straight to a Family; none comes last and has no name.
enum class Family
{
    sampleReader,
    centreFrequencyHz,
    volume,
    loopMode,
    playMode,
    loopPointsSeconds,
    play,
    sampleName,
    samplePath,
    sampleColour,
    midiLearn,
    none
};

// Tested in this order, so "playMode3" never counts as "play".
constexpr const char* familyNames[] = { "sampleReader", "centreFrequencyHz", "volume", "loopMode", "playMode", "loopPointsSeconds",
                                        "play", "sampleName", "samplePath", "sampleColour", "midiLearn" };

Family familyOf (const juce::String& name)
{
    // Matches by substring, so the first listed family found anywhere in the name wins; a new
    // family whose name contains an earlier one must be listed before it.
    for (size_t i = 0; i < std::size (familyNames); ++i)
        if (name.contains (familyNames[i]))
            return (Family) i;

    return Family::none;
}
} // namespace

DataModel::DataModel (const juce::ValueTree& tree)
    : valueTree (tree)
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        // Each slot gets its own format manager with the basic formats registered;
        // getSampleLengthSeconds and getAudioFormatManager use the one for that slot.
        audioFormatManagers.add (new juce::AudioFormatManager())->registerBasicFormats();

        const auto i = (size_t) slot;
        // Each TreeValue refers to its property with a default value; the listener is added only
        // after all twenty slots are bound.
        sampleReader[i].referTo (valueTree, slotId ("sampleReader", slot), {});
        centreFrequencyHz[i].referTo (valueTree, slotId ("centreFrequencyHz", slot), 0.0);
        volume[i].referTo (valueTree, slotId ("volume", slot), 0.0f);
        loopMode[i].referTo (valueTree, slotId ("loopMode", slot), LoopMode::none);
        playMode[i].referTo (valueTree, slotId ("playMode", slot), PlayMode::toggle);
        loopPointsSeconds[i].referTo (valueTree, slotId ("loopPointsSeconds", slot), {});
        play[i].referTo (valueTree, slotId ("play", slot), false);
        sampleName[i].referTo (valueTree, slotId ("sampleName", slot), {});
        samplePath[i].referTo (valueTree, slotId ("samplePath", slot), {});
        sampleColour[i].referTo (valueTree, slotId ("sampleColour", slot), 0);
        midiLearn[i].referTo (valueTree, slotId ("midiLearn", slot), 0);
    }

    valueTree.addListener (this);
}

DataModel::~DataModel()
{
    valueTree.removeListener (this);
}

double DataModel::getSampleLengthSeconds (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return 1.0;

    // A fresh reader is made from the factory on each call; e.g. 88200 frames at 44100 Hz give 2.0
    // s. A missing factory, a failed reader or a rate of 0 all fall through to 1 s.
    if (const auto factory = sampleReader[(size_t) slot].get())
        if (const auto reader = factory->make (*audioFormatManagers[slot]); reader != nullptr && reader->sampleRate > 0.0)
            return (double) reader->lengthInSamples / reader->sampleRate;

    return 1.0;
}

void DataModel::setSampleReader (int slot, std::unique_ptr<AudioFormatReaderFactory> factory, juce::UndoManager* undoManager)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    // The unique factory becomes shared, because the tree's value holds it by shared pointer and
    // listeners receive copies of it.
    sampleReader[(size_t) slot].setValue (std::shared_ptr<AudioFormatReaderFactory> (std::move (factory)), undoManager);
    // Runs after the store, so the refit uses the new source's length; the slot's old range is
    // refitted rather than reset.
    setLoopPointsSeconds (slot, loopPointsSeconds[(size_t) slot].get(), undoManager);
}

void DataModel::setLoopPointsSeconds (int slot, juce::Range<double> range, juce::UndoManager* undoManager)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    loopPointsSeconds[(size_t) slot].setValue (fitLoopRange (range, getSampleLengthSeconds (slot)), undoManager);
}

void DataModel::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    const auto name = property.toString();
    const auto family = familyOf (name);
    const auto slot = slotOf (name);

    // Names outside the families (the MPE settings child) and slot numbers nobody writes are ignored.
    if (family == Family::none || ! juce::isPositiveAndBelow (slot, numSlots))
        return;

    const auto i = (size_t) slot;

    switch (family)
    {
        case Family::sampleReader:
        {
            // Each case reads the stored value once and passes that same copy to every listener.
            const auto value = sampleReader[i].get();
            listeners.call ([&] (Listener& l) { l.sampleReaderChanged (slot, value); });
            break;
        }
        case Family::centreFrequencyHz:
        {
            const auto value = centreFrequencyHz[i].get();
            listeners.call ([&] (Listener& l) { l.centreFrequencyHzChanged (slot, value); });
            break;
        }
        case Family::volume:
        {
            const auto value = volume[i].get();
            listeners.call ([&] (Listener& l) { l.volumeChanged (slot, value); });
            break;
        }
        case Family::loopMode:
        {
            const auto value = loopMode[i].get();
            listeners.call ([&] (Listener& l) { l.loopModeChanged (slot, value); });
            break;
        }
        case Family::playMode:
        {
            const auto value = playMode[i].get();
            listeners.call ([&] (Listener& l) { l.playModeChanged (slot, value); });
            break;
        }
        case Family::loopPointsSeconds:
        {
            const auto value = loopPointsSeconds[i].get();
            listeners.call ([&] (Listener& l) { l.loopPointsSecondsChanged (slot, value); });
            break;
        }
        case Family::play:
        {
            const auto value = play[i].get();
            listeners.call ([&] (Listener& l) { l.playChanged (slot, value); });
            break;
        }
        case Family::sampleName:
        {
            const auto value = sampleName[i].get();
            listeners.call ([&] (Listener& l) { l.sampleNameChanged (slot, value); });
            break;
        }
        case Family::samplePath:
        {
            const auto value = samplePath[i].get();
            listeners.call ([&] (Listener& l) { l.samplePathChanged (slot, value); });
            break;
        }
        case Family::sampleColour:
        {
            // Stored as int and handed on as unsigned int; the conversion keeps the bit pattern.
            const auto value = (unsigned int) sampleColour[i].get();
            listeners.call ([&] (Listener& l) { l.sampleColourChanged (slot, value); });
            break;
        }
        case Family::midiLearn:
        {
            const auto value = midiLearn[i].get();
            listeners.call ([&] (Listener& l) { l.midiLearnChanged (slot, value); });
            break;
        }
        case Family::none:
            break;
    }
}

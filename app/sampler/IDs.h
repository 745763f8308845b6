/*
 * Declares the identifiers for the soundboard's value trees: the DATA_MODEL tree's per-slot
 * families, the MPE_SETTINGS child's properties, and the VISIBLE_RANGE tree's two per-slot
 * families. The two macros generate the per-slot names and are undefined at the end, so they do
 * not leak into files that include this one.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Property and tree names of the soundboard's models. Per-slot families hold one identifier per
// slot, the family name followed by the slot number (0 to 19).
#define PRAVEL_SLOT_ID(family, n) inline const juce::Identifier family##n { #family #n };
// Expands to twenty inline identifiers, family0 to family19, one per DataModel slot.
// PRAVEL_SLOT_ID pastes the tokens to name the variable and joins two string literals for its
// text, e.g. volume and 3 give volume3 holding "volume3".
#define PRAVEL_SLOT_IDS(family)                                                                         \
    PRAVEL_SLOT_ID (family, 0) PRAVEL_SLOT_ID (family, 1) PRAVEL_SLOT_ID (family, 2) PRAVEL_SLOT_ID (family, 3)     \
    PRAVEL_SLOT_ID (family, 4) PRAVEL_SLOT_ID (family, 5) PRAVEL_SLOT_ID (family, 6) PRAVEL_SLOT_ID (family, 7)     \
    PRAVEL_SLOT_ID (family, 8) PRAVEL_SLOT_ID (family, 9) PRAVEL_SLOT_ID (family, 10) PRAVEL_SLOT_ID (family, 11)   \
    PRAVEL_SLOT_ID (family, 12) PRAVEL_SLOT_ID (family, 13) PRAVEL_SLOT_ID (family, 14) PRAVEL_SLOT_ID (family, 15) \
    PRAVEL_SLOT_ID (family, 16) PRAVEL_SLOT_ID (family, 17) PRAVEL_SLOT_ID (family, 18) PRAVEL_SLOT_ID (family, 19)

namespace IDs
{
inline const juce::Identifier DATA_MODEL { "DATA_MODEL" };
// These family spellings must match the strings DataModel.cpp builds with slotId and searches for
// in familyNames, because that code matches names as text, not through these identifiers.
PRAVEL_SLOT_IDS (sampleReader)
PRAVEL_SLOT_IDS (centreFrequencyHz)
PRAVEL_SLOT_IDS (volume)
PRAVEL_SLOT_IDS (loopMode)
PRAVEL_SLOT_IDS (playMode)
PRAVEL_SLOT_IDS (loopPointsSeconds)
PRAVEL_SLOT_IDS (play)
PRAVEL_SLOT_IDS (sampleName)
PRAVEL_SLOT_IDS (samplePath)
PRAVEL_SLOT_IDS (sampleColour)
PRAVEL_SLOT_IDS (midiLearn)

inline const juce::Identifier MPE_SETTINGS { "MPE_SETTINGS" };
inline const juce::Identifier synthVoices { "synthVoices" };
inline const juce::Identifier voiceStealingEnabled { "voiceStealingEnabled" };
inline const juce::Identifier legacyModeEnabled { "legacyModeEnabled" };
inline const juce::Identifier mpeZoneLayout { "mpeZoneLayout" };
inline const juce::Identifier legacyFirstChannel { "legacyFirstChannel" };
inline const juce::Identifier legacyLastChannel { "legacyLastChannel" };
inline const juce::Identifier legacyPitchbendRange { "legacyPitchbendRange" };

inline const juce::Identifier VISIBLE_RANGE { "VISIBLE_RANGE" };
PRAVEL_SLOT_IDS (totalRange)
PRAVEL_SLOT_IDS (visibleRange)
} // namespace IDs

#undef PRAVEL_SLOT_IDS
#undef PRAVEL_SLOT_ID

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The default stream-mix virtual device must exist, carry its name and be on. From the driver's
// device list (parallel names, UIDs and on flags), the driver actions that make it so.
namespace DefaultStreamMixDevice
{
static constexpr const char* uid = "OrbrookDriverA_UID2";
static constexpr const char* name = "PRAVEL Stream Mix 1";
static constexpr int numChannels = 2;

// The driver protocol's action numbers.
enum class Action
{
    rename = 0,
    create = 1,
    turnOn = 3
};

struct Step
{
    Action action;
    juce::String name, uid;
    bool operator== (const Step& o) const { return action == o.action && name == o.name && uid == o.uid; }
};

// An entry with the UID is renamed when named otherwise, then turned on when its on flag is off or
// missing; without one, a create. Every step carries the device's name and UID.
std::vector<Step> stepsFor (const juce::StringArray& names, const juce::StringArray& uids, const juce::Array<bool>& isAlive);
} // namespace DefaultStreamMixDevice

// The mixer document's one command executor and its value queries: every route that drives a control by
// its command id ends in perform; remote controllers read a control back through getValue.
#include "mixer/GraphDocumentComponent.h"

#include "devices/VelmorAggregatedDevice.h"
#include "engine/GraphEditorPanel.h"
#include "engine/PluginGraph.h"
#include "loudness/LUFSProcessor.h"
#include "base/Commands.h"
#include "recorder/AudioRecorderComponent.h"
#include "remote/OscComponent.h"
#include "sampler/MainSamplerView.h"
#include "sampler/SamplerAudioProcessorEditor.h"
#include "tracks/SamplerTrack.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

#include <cmath>

namespace
{
using LufsApplication::LUFSProcessor;
using SamplerEditor = SamplerAudioProcessor::SamplerAudioProcessorEditor;

// Ids of the main section and the queries, and the unnamed key commands the executor serves.
namespace ids
{
// Each range below is addressed by offset from its first id. listenToA to listenToC gives 0 to 2,
// monitorMuteA to monitorMuteE gives 0 to 4, and samplerSlot1 to samplerSlot20 gives 0 to 19. The
// three volume reference ranges span three ids each.
constexpr int listenToA = 0x50000, listenToC = 0x50002;
constexpr int recordButton = 0x5006c;
constexpr int mainPan = 0x5011d, mainPanPlus = 0x5011e, mainPanMinus = 0x5011f, flipLR = 0x50120;
constexpr int volumeRef1 = 0x50123, volumeRef3 = 0x50125;
constexpr int volumeRefName1 = 0x501c9, volumeRefName3 = 0x501cb;
constexpr int volumeRefSettings1 = 0x501cc, volumeRefSettings3 = 0x501ce;
constexpr int mainVolume = 0x60001;
constexpr int monitorMuteA = 0x40005, monitorMuteE = 0x40009, mainMute = 0x4000a;
// Right pans start six ids after left pans. perform reads any id at or past inputPanRightA as a
// right pan and any id below it as a left pan.
constexpr int inputPanLeftA = 0x50156, inputPanRightA = 0x5015c;
constexpr int samplerSlot1 = 0x5008c, samplerSlot20 = 0x5009f;
constexpr int getAllParametersValues = 0x501aa;
constexpr int numLufsPlatforms = 0x5025c, lufsPlatformString = 0x5025d, lufsPlatformMaxIntegrated = 0x5025e,
              lufsPlatformMaxTruePeak = 0x5025f;
constexpr int numLayouts = 0x50275, layoutString = 0x50276, layoutSpeakers = 0x50277, layoutShortString = 0x50278;
constexpr int sampleRate = 0x50279;
} // namespace ids

// Gives the address name a query's reply goes out under. It is shared by perform's replies, and
// any id not listed falls to the default case.
const char* queryName (int id)
{
    switch (id)
    {
        case ids::getAllParametersValues: return "getAllParametersValues";
        case ids::numLufsPlatforms: return "num_lufs_platforms";
        case ids::lufsPlatformString: return "lufs_platform_string";
        case ids::lufsPlatformMaxIntegrated: return "lufs_platform_maxIntegrated";
        case ids::lufsPlatformMaxTruePeak: return "lufs_platform_maxTruePeak";
        case ids::numLayouts: return "num_layouts";
        case ids::layoutString: return "layout_string";
        case ids::layoutSpeakers: return "layout_speakers_string_array";
        case ids::layoutShortString: return "layout_short_string";
        case ids::sampleRate: return "sample_rate";
        default: return "";
    }
}

// A strip control's name read apart: "inputC_MuteA" is kind "input", index 2, control "MuteA";
// "sampler_Pan" is kind "sampler", index 0, control "Pan".
struct StripControl
{
    juce::String kind;
    int index = -1;
    juce::String control;
};

// A "sampler_" name always gets index 0, and its control is everything after the first underscore.
// Other kinds are tried in order and need the kind word, one letter, an underscore and at least
// one more character. The letter minus 'A' gives the index, so a lowercase or other character
// yields an index that findStrip rejects by range. An unmatched name returns the default: an empty
// kind and index -1.
StripControl parseStripControl (const juce::String& name)
{
    if (name.startsWith ("sampler_"))
        return { "sampler", 0, name.fromFirstOccurrenceOf ("_", false, false) };
    for (const char* kind : { "application", "input", "monitor" })
    {
        const juce::String word (kind);
        if (name.startsWith (word) && name.length() > word.length() + 2 && name[word.length() + 1] == '_')
            return { word, (int) (name[word.length()] - 'A'), name.substring (word.length() + 2) };
    }
    return {};
}

// The strip a control names, or null when the pool does not hold it.
Track* findStrip (const GraphDocumentComponent& document, const StripControl& control)
{
    // The index is checked against the pool's size, so a negative index or one past the built
    // strips gives null instead of reading out of range.
    auto pick = [&control] (const auto& pool) -> Track* { return juce::isPositiveAndBelow (control.index, pool.size()) ? pool[control.index] : nullptr; };
    if (control.kind == "application")
        return pick (document.applicationTracks);
    if (control.kind == "input")
        return pick (document.inputTracks);
    if (control.kind == "monitor")
        return pick (document.monitorTracks);
    // The callers stop early on an empty kind, so any other kind here can only be "sampler". That
    // strip may itself be null when none is built.
    return document.samplerTrack.get();
}

// Decibels from a control value: MIDI 0..127 across -64..0 dB, a remote tick 2 dB, a float as it is.
double volumeRule (double current, int v, bool relative, bool isFloat, float floatValue)
{
    // Absolute MIDI: 0 gives -64 dB, 127 gives 127 × 0.5039 − 64 ≈ −0.005 dB, and 64 gives about
    // −31.7 dB. Relative: a tick of +1 adds 2 dB and −3 takes off 6 dB, while a relative float is
    // added as decibels. An absolute v of −1 with no float keeps the current value.
    if (! relative)
    {
        if (v == -1)
            return isFloat ? floatValue : current;
        return v * 0.5039 - 64.0;
    }
    return isFloat ? current + floatValue : current + 2.0 * v;
}

// Pan has no relative form, and MIDI spans −1 to about +1. 0 gives −1.0, 64 gives about 0.005 and
// 127 gives about 0.994. A v of −1 takes the float as the pan, or keeps the current pan when none
// is given.
double panRule (double current, int v, bool isFloat, float floatValue)
{
    if (v == -1)
        return isFloat ? floatValue : current;
    return v * 0.0157 - 1.0;
}

// −1 toggles the switch, and any other value sets it: zero off, nonzero on.
bool switchValue (bool current, int v) { return v == -1 ? ! current : v != 0; }

// The flat layout list of the routing's channel-format table, in key order.
template <typename Visit>
bool forEachLayout (const VelmorAudioDeviceSettingsPanel& routing, Visit&& visit)
{
    // The walk stops at the first entry the visitor accepts and reports true. It reports false
    // when every entry was visited without a match, including when the table is empty.
    for (const auto& [channels, data] : routing.channelFormats)
        for (const auto& entry : data.formats)
            if (visit (entry))
                return true;
    return false;
}
} // namespace

// A toggle flips the stored main mute and otherwise stores state. The result is pushed to each
// built monitor panel's discrete parameter 6 and then to the player.
void GraphDocumentComponent::updateMute (bool state, bool toggle)
{
    mainMuteOn = toggle ? ! mainMuteOn : state;
    // The bound is the smaller of the built strips and numMonitorTracks, so a partly built pool is
    // walked only as far as it goes.
    for (int i = 0; i < juce::jmin (monitorTracks.size(), (int) numMonitorTracks); ++i)
        if (auto* panel = monitorTracks[i]->pluginPanel.get())
            panel->setInternalPluginParameterDiscrete (6, mainMuteOn, panel->kestleSlot);

    // The player gets the new state plus exactly one of its two transition flags: starting when
    // muting, ending when unmuting.
    graphPlayer.mainMuteOn = mainMuteOn;
    if (mainMuteOn)
        graphPlayer.mainMuteStarting = true;
    else
        graphPlayer.mainMuteEnding = true;
}

bool GraphDocumentComponent::perform (const juce::ApplicationCommandTarget::InvocationInfo& info, int v, bool relative,
                                      bool isFloat, float floatValue, juce::String stringValue)
{
    // A commandID wider than int is truncated by the cast. All ids here fit in int.
    const auto id = (int) info.commandID;

    // A value that is not a finite number changes nothing and is echoed nowhere, whoever sends it: a
    // fader handed NaN finds it unequal to itself at every turn, so it would set itself again, and
    // its echo go out, for ever. Every other value the rules make from finite ones is finite.
    if (! std::isfinite (floatValue))
        return false;

    // The graph is marked changed only after launch, only when it is not already marked, and never
    // for quit. A rejected NaN value returns before this point, so it does not mark the document
    // changed.
    if (auto* graph = sessionGraph(); graph != nullptr && isLaunched.load() && ! graph->hasChangedSinceSaved()
                                      && id != juce::StandardApplicationCommandIDs::quit)
        graph->changed();

    // The main volume id is accepted and changes nothing here.
    if (id == ids::mainVolume)
        return true;
    if (id == ids::mainMute)
    {
        // The main mute uses the same rule as switchValue: −1 toggles, and otherwise nonzero
        // mutes.
        updateMute (v != 0, v == -1);
        return true;
    }
    if (id >= ids::monitorMuteA && id <= ids::monitorMuteE)
    {
        const auto index = id - ids::monitorMuteA;
        // This applies only when every monitor strip is built, so applyOutputMute always has the
        // full pool.
        if (monitorTracks.size() != numMonitorTracks || index >= numMonitorTracks)
            return false;
        auto& strip = *monitorTracks[index];
        strip.setOutputMuteState (switchValue (strip.getOutputMuteState(), v));
        applyOutputMute (index);
        // After the change, the current mute of every other monitor strip is sent out as well. The
        // changed strip itself is not echoed here.
        for (int other = 0; other < numMonitorTracks; ++other)
            if (other != index && oscComponent != nullptr)
                oscComponent->sendOsc (ids::monitorMuteA + other, Commands::getComponentIdFromCommandId (ids::monitorMuteA + other), true);
        return true;
    }
    // For example, id 0x5015d is at or past inputPanRightA, so it is the right pan of input index
    // 1. The upper bound grows with numInputTracks.
    if (id >= ids::inputPanLeftA && id < ids::inputPanRightA + numInputTracks)
    {
        const auto right = id >= ids::inputPanRightA;
        const auto index = id - (right ? ids::inputPanRightA : ids::inputPanLeftA);
        // An index past the built input strips is rejected instead of read.
        if (index >= inputTracks.size())
            return false;
        inputTracks[index]->updatePanDiscrete (right);
        return true;
    }

    switch (id)
    {
        case ids::recordButton:
            if (audioRecorderComponent != nullptr)
                audioRecorderComponent->recordButtonClicked();
            return true;
        case ids::mainPan:
            if (mainPluginPanel != nullptr)
                mainPluginPanel->setKestlePan ((float) panRule (mainPanSlider.getValue(), v, isFloat, floatValue));
            return true;
        case ids::mainPanPlus:
        case ids::mainPanMinus:
        {
            // A press of the same button within 99 ms of the last one takes the bigger step. Plus
            // steps by 0.55 and minus by 0.5 / 1.1 ≈ 0.4545. Any other press steps by 0.1.
            const auto now = currentTimeMillis();
            auto step = 0.1;
            if (previousPanStepCommandId == id && now - previousPanStepTime <= 99)
                step = id == ids::mainPanPlus ? 0.5 * 1.1 : 0.5 / 1.1;
            previousPanStepCommandId = id;
            previousPanStepTime = now;
            // The slider keeps the value inside its −1 to 1 range. Its async notification then
            // carries the change to the pan.
            mainPanSlider.setValue (mainPanSlider.getValue() + (id == ids::mainPanPlus ? step : -step), juce::sendNotificationAsync);
            return true;
        }
        case ids::flipLR:
            return false;
        case ids::getAllParametersValues:
            // Sends every entry of the command map, each under its own name.
            if (oscComponent != nullptr)
                for (const auto& [name, commandId] : Commands::stringToCommandIdMap)
                    oscComponent->sendOsc (commandId, name, false);
            return true;
        case ids::numLufsPlatforms:
        case ids::numLayouts:
            if (oscComponent != nullptr)
                oscComponent->sendOsc (id, queryName (id), false);
            return true;
        case ids::lufsPlatformString:
        case ids::lufsPlatformMaxIntegrated:
        case ids::lufsPlatformMaxTruePeak:
        {
            const auto& table = LUFSProcessor::platformDataMap;
            // Here v is the platform key, not a value to set. A key missing from the table is
            // reported as not applied.
            const auto found = table.find ((LUFSProcessor::lufsPlatform) v);
            if (found == table.end())
                return false;
            if (oscComponent != nullptr)
            {
                // Each reply carries v, so the remote can match the answer to the platform it
                // asked about.
                if (id == ids::lufsPlatformString)
                    oscComponent->sendOscString (queryName (id), found->second.name, v);
                else
                    oscComponent->sendOscFloat (queryName (id), id == ids::lufsPlatformMaxIntegrated ? found->second.maxIntegrated
                                                                                                      : found->second.maxTruePeak, v);
            }
            return true;
        }
        case ids::layoutString:
        case ids::layoutSpeakers:
        case ids::layoutShortString:
            if (deviceSettingsPanel == nullptr)
                return false;
            // Here v is a channel format. The first entry with that format answers, and a format
            // found nowhere gives false.
            return forEachLayout (*deviceSettingsPanel, [&] (const MultiChannelFormatEntry& entry)
            {
                if (entry.format != v)
                    return false;
                // layoutSpeakers answers the channel names, layoutString the short name, and
                // layoutShortString the numeric name.
                const auto& text = id == ids::layoutSpeakers ? entry.channelNames
                                 : id == ids::layoutString   ? entry.shortName
                                                             : entry.numericName;
                if (oscComponent != nullptr)
                    oscComponent->sendOscString (queryName (id), text, v);
                return true;
            });
        case ids::sampleRate:
            // The requested rate arrives as the float value, and the result is whatever
            // updateSampleRate reports.
            return updateSampleRate (floatValue, true);
        default:
            break;
    }

    // The volume reference and reference settings ids are accepted and change nothing. Their name
    // ids are refused.
    if ((id >= ids::volumeRef1 && id <= ids::volumeRef3) || (id >= ids::volumeRefSettings1 && id <= ids::volumeRefSettings3))
        return true;
    if (id >= ids::volumeRefName1 && id <= ids::volumeRefName3)
        return false;
    // Both ranges pass on their offset: 0 to 2 for listening, and 0 to 19 for sampler slots.
    if (id >= ids::listenToA && id <= ids::listenToC)
        return performListenTo (id - ids::listenToA);
    if (id >= ids::samplerSlot1 && id <= ids::samplerSlot20)
        return performSamplerSlot (id - ids::samplerSlot1, v);

    // Any id not handled above is read as a strip control by its component name. A name that no
    // kind matches is refused.
    const auto name = Commands::getComponentIdFromCommandId (id);
    const auto control = parseStripControl (name);
    if (control.kind.isEmpty())
        return false;

    auto* strip = findStrip (*this, control);
    // Monitor strip E and strips not built: nothing to change.
    if (strip == nullptr)
        return false;

    const auto& c = control.control;
    const auto isMonitor = control.kind == "monitor";

    // Mute, MuteB and MuteC set the state with switchValue and then apply it through the strip's
    // update.
    if (c == "Mute")
    {
        strip->setOutputMuteState (switchValue (strip->getOutputMuteState(), v));
        strip->updateAllMutes();
        return true;
    }
    if (c == "MuteA")
    {
        if (control.kind == "input")
        {
            // An input strip's MuteA changes nothing while the input pool is not fully built, yet
            // it still reports success.
            if (inputTracks.size() != numInputTracks)
                return true;
            // For inputs, −1 hands the toggle to updateMonitorA itself. Any other value is stored
            // first and then applied.
            if (v == -1)
                strip->updateMonitorA (true);
            else
            {
                strip->setMonitorAState (v != 0);
                strip->updateMonitorA (false);
            }
            return true;
        }
        strip->setMonitorAState (switchValue (strip->getMonitorAState(), v));
        strip->updateMonitorA (false);
        return true;
    }
    if (c == "MuteB")
    {
        strip->setMonitorBState (switchValue (strip->getMonitorBState(), v));
        strip->updateMonitorB (false);
        return true;
    }
    if (c == "MuteC")
    {
        strip->setMonitorCState (switchValue (strip->getMonitorCState(), v));
        strip->updateMonitorC (false);
        return true;
    }
    if (c == "Volume")
    {
        // Monitor C's volume is routed separately, because it can drive the output device's own
        // volume.
        if (isMonitor && control.index == 2)
            return performMonitorCVolume (*strip, v, relative, isFloat, floatValue);
        // The fader value goes through a float before volumeRule, so the current decibels are
        // rounded to float precision.
        strip->updateOutputVolume (volumeRule ((float) strip->outputVolume.getValue(), v, relative, isFloat, floatValue), false);
        return true;
    }
    if (c == "VolumePlus" || c == "VolumeMinus")
    {
        strip->updateOutputVolumeDiscrete (c == "VolumePlus", false);
        // After a step on monitor A or C, its full volume value is echoed. Index 2, for example,
        // names "monitorC_Volume".
        if (isMonitor && (control.index == 0 || control.index == 2) && oscComponent != nullptr)
        {
            const auto volumeName = control.kind + juce::String::charToString ((juce::juce_wchar) ('A' + control.index)) + "_Volume";
            oscComponent->sendOsc (Commands::getCommandIdFromComponentId (volumeName), volumeName, false);
        }
        return true;
    }
    if (c == "StreamAVolume" || c == "Stream1Volume" || c == "StreamCVolume" || c == "Stream2Volume")
    {
        const auto first = c == "StreamAVolume" || c == "Stream1Volume";
        // The StreamA and Stream1 spellings drive the first stream fader, and StreamC and Stream2
        // drive the second. The fader is set asynchronously, then its stream volume is updated.
        auto& fader = first ? strip->stream1Volume : strip->stream2Volume;
        fader.setValue (volumeRule ((float) fader.getValue(), v, relative, isFloat, floatValue), juce::sendNotificationAsync);
        if (first)
            strip->updateStream1Volume();
        else
            strip->updateStream2Volume();
        return true;
    }
    // The step direction comes from the name's ending alone, so "Plus" steps up and anything else
    // steps down.
    if (c == "StreamAVolumeMinus" || c == "StreamAVolumePlus" || c == "Stream1VolumeMinus" || c == "Stream1VolumePlus")
    {
        strip->updateStream1VolumeDiscrete (c.endsWith ("Plus"));
        return true;
    }
    if (c == "StreamCVolumeMinus" || c == "StreamCVolumePlus" || c == "Stream2VolumeMinus" || c == "Stream2VolumePlus")
    {
        strip->updateStream2VolumeDiscrete (c.endsWith ("Plus"));
        return true;
    }
    // Both Link spellings drive the same switch.
    if (c == "Link" || c == "StreamVolumesLink")
    {
        strip->setStreamVolumesLink (switchValue (strip->getStreamVolumesLink(), v));
        return true;
    }
    if (c == "Pan")
    {
        // Pan ignores relative. A remote tick reaches the pan only through PanMinus and PanPlus.
        strip->updatePanVolume (panRule ((float) strip->trackPan.getValue(), v, isFloat, floatValue));
        return true;
    }
    if (c == "PanMinus" || c == "PanPlus")
    {
        strip->updatePanDiscrete (c == "PanPlus");
        return true;
    }
    if (c == "RecordArm")
    {
        // The pair passes "on when nonzero" and "toggle on −1" to the strip, which picks between
        // them.
        strip->setRecordArm (v != 0, v == -1);
        strip->updateRecordArm();
        return true;
    }
    if (c == "Name")
    {
        // The label changes silently, so setting the name does not echo back as a new edit.
        strip->trackNameLabel.setText (stringValue, juce::dontSendNotification);
        return true;
    }
    if (c == "PeaksOnOff" || c == "LufsOnOff" || c == "LufsPlatform" || c == "LufsReset")
    {
        // Monitor B's loudness commands drive monitor C first, then B.
        juce::Array<Track*> targets;
        // Monitor C is added only when at least three monitor strips exist.
        if (control.index == 1 && monitorTracks.size() > 2)
            targets.add (monitorTracks[2]);
        targets.add (strip);

        if (c == "LufsPlatform")
        {
            // A v of −1 picks platform key 2.
            const auto platform = v == -1 ? 2 : v;
            // A key outside the platform table changes nothing and is reported as not applied.
            if (LUFSProcessor::platformDataMap.count ((LUFSProcessor::lufsPlatform) platform) == 0)
                return false;
            for (auto* target : targets)
                target->setLufsPlatform ((LUFSProcessor::lufsPlatform) platform);
            return true;
        }
        // Reset clears readings, while the two switches go through switchLoudnessMeter. Each
        // target is switched from its own current state, so a toggle may leave B and C apart.
        for (auto* target : targets)
        {
            if (c == "LufsReset")
                target->setLufsReset();
            else
                switchLoudnessMeter (*target, c == "PeaksOnOff", v);
        }
        return true;
    }
    // Layout and anything else.
    return false;
}

// There are three cases. A v of −1 with no float changes the strip fader, where relative gives a 2
// dB step down and absolute gives no change. A float sets the device's volume scalar. Any other
// value sends decibels to the device.
bool GraphDocumentComponent::performMonitorCVolume (Track& strip, int v, bool relative, bool isFloat, float floatValue)
{
    const auto current = (float) strip.outputVolume.getValue();
    const auto deviceId = monitorOutputDeviceId();
    // When no monitor device is found, floats and other values change nothing, but the echo below
    // still goes out.
    if (v == -1 && ! isFloat)
        strip.updateOutputVolume (volumeRule (current, v, relative, isFloat, floatValue), false);
    else if (deviceId != 0)
    {
        if (isFloat)
        {
            // What the query reads back is the device's volume scalar, so a remote float is one too.
            float scalar = 0.0f;
            if (! VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (deviceId, scalar, true))
                scalar = 0.0f;
            // For example, a device scalar of 0.6 with a relative 0.5 gives 1.1, which is clamped
            // to 1.0. A failed read counts as 0.
            const auto target = juce::jlimit (0.0f, 1.0f, relative ? scalar + floatValue : floatValue);
            VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (deviceId, target, true);
        }
        else
        {
            // The last argument tells the device call that this value is not a scalar, unlike the
            // float branch.
            VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (
                deviceId, (float) volumeRule (current, v, relative, isFloat, floatValue), false);
        }
    }
    // The echo goes out in every case, so the remote hears the resulting value even when nothing
    // changed.
    if (oscComponent != nullptr)
        oscComponent->sendOsc (Commands::getCommandIdFromComponentId ("monitorC_Volume"), "monitorC_Volume", false);
    return false;
}

// Gives zero, meaning no device, unless the monitor pool is fully built and the settings panel
// exists.
AudioObjectID GraphDocumentComponent::monitorOutputDeviceId()
{
    if (monitorTracks.size() != numMonitorTracks || deviceSettingsPanel == nullptr)
        return 0;
    juce::String name;
    // The device name comes from the monitor strip at index 3.
    monitorTracks[3]->getDeviceName (name);
    if (name.isEmpty() || name == getNoDeviceString())
        return 0;
    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    // A name the settings panel cannot resolve to a device id also gives zero.
    if (! deviceSettingsPanel->getAudioObjectIDFromDeviceName (name, id, uid, false, stale, true))
        return 0;
    return id;
}

void GraphDocumentComponent::switchLoudnessMeter (Track& strip, bool peakMeter, int v)
{
    // The new state comes from the strip's own getter, but it is stored in the strip's loudness
    // processor. A strip without one changes nothing.
    const auto on = switchValue (peakMeter ? strip.getPeakMeterIsOn() : strip.getLufsMeterIsOn(), v);
    auto* lufs = strip.getLufsInternalPlugProcessor();
    if (lufs == nullptr)
        return;
    (peakMeter ? lufs->peakMeterIsOn : lufs->lufsMeterIsOn).store (on);
    lufs->callListeners (&LufsApplication::LufsMeterEnablementsListener::lufsMeterEnablementsChanged);
    // Switched on, the readings restart: the rebuild measures what the views now ask for (the
    // measurement made while the switch was off lacks it), as the meter window's own switch does.
    if (on)
        lufs->resetEBUR128();
}

bool GraphDocumentComponent::performSamplerSlot (int slotIndex, int v)
{
    auto* strip = samplerTrack.get();
    auto* editor = strip != nullptr ? strip->samplerEditor.getComponent() : nullptr;
    if (editor == nullptr)
        return false;
    // The slot index is 0 to 19. The v == −1 test and v are passed on to the slot's play.
    editor->getSlotView (slotIndex).play (false, v == -1, v);
    return true;
}

// Gives the entry's position across the whole flattened table. For example, if the first key holds
// three formats and the match is the second key's first entry, the result is 3. It gives −1 with
// no panel or no match.
int GraphDocumentComponent::getLayoutIndex (int format) const
{
    if (deviceSettingsPanel == nullptr)
        return -1;
    int index = 0;
    int found = -1;
    forEachLayout (*deviceSettingsPanel, [&] (const MultiChannelFormatEntry& entry)
    {
        if (entry.format == format)
        {
            found = index;
            return true;
        }
        ++index;
        return false;
    });
    return found;
}

// The value lands in one of the three outputs, chosen by the control. true means an answer was
// written, and false leaves all three untouched.
bool GraphDocumentComponent::getValue (const juce::ApplicationCommandTarget::InvocationInfo& info, int& intValue,
                                       float& floatValue, juce::String& textValue)
{
    const auto id = (int) info.commandID;
    auto answerInt = [&intValue] (int value) { intValue = value; return true; };
    auto answerFloat = [&floatValue] (double value) { floatValue = (float) value; return true; };

    switch (id)
    {
        // The main section answers from the document's own state. The record button reads 0 when
        // there is no recorder.
        case ids::mainMute: return answerInt (mainMuteOn ? 1 : 0);
        case ids::mainPan: return answerFloat (mainPanSlider.getValue());
        case ids::recordButton:
            return answerInt (audioRecorderComponent != nullptr && audioRecorderComponent->isRecording() ? 1 : 0);
        case ids::numLufsPlatforms: return answerInt ((int) LUFSProcessor::platformDataMap.size());
        case ids::numLayouts:
        {
            int count = 0;
            if (deviceSettingsPanel != nullptr)
                forEachLayout (*deviceSettingsPanel, [&count] (const MultiChannelFormatEntry&) { ++count; return false; });
            return answerInt (count);
        }
        case ids::sampleRate: return answerFloat (sampleRate);
        default: break;
    }
    if (id >= ids::monitorMuteA && id <= ids::monitorMuteE)
    {
        const auto index = id - ids::monitorMuteA;
        // Unlike perform, this checks only the built size. It does not require the whole pool.
        if (index >= monitorTracks.size())
            return false;
        return answerInt (monitorTracks[index]->getOutputMuteState() ? 1 : 0);
    }
    if (id >= ids::listenToA && id <= ids::listenToC)
        return getListenToValue (id - ids::listenToA, intValue);
    if (id >= ids::samplerSlot1 && id <= ids::samplerSlot20)
    {
        if (samplerTrack == nullptr)
            return false;
        // The slot offset 0 to 19 is asked of the sampler strip directly.
        return answerInt (samplerTrack.get()->isPlaying (id - ids::samplerSlot1) ? 1 : 0);
    }

    // Uses the same parsing and lookup as perform, so a control perform can reach can also be read
    // here.
    const auto control = parseStripControl (Commands::getComponentIdFromCommandId (id));
    if (control.kind.isEmpty())
        return false;
    auto* strip = findStrip (*this, control);
    if (strip == nullptr)
        return false;

    const auto& c = control.control;
    if (c == "Mute") return answerInt (strip->getOutputMuteState() ? 1 : 0);
    if (c == "MuteA") return answerInt (strip->getMonitorAState() ? 1 : 0);
    if (c == "MuteB") return answerInt (strip->getMonitorBState() ? 1 : 0);
    if (c == "MuteC") return answerInt (strip->getMonitorCState() ? 1 : 0);
    if (c == "Link" || c == "StreamVolumesLink") return answerInt (strip->getStreamVolumesLink() ? 1 : 0);
    if (c == "RecordArm") return answerInt (strip->getRecordArm() ? 1 : 0);
    if (c == "Pan") return answerFloat ((float) strip->trackPan.getValue());
    if (c == "StreamAVolume" || c == "Stream1Volume") return answerFloat ((float) strip->stream1Volume.getValue());
    if (c == "StreamCVolume" || c == "Stream2Volume") return answerFloat ((float) strip->stream2Volume.getValue());
    if (c == "Volume")
    {
        // Monitor C answers the device's volume scalar when the device is found and readable.
        // Otherwise it answers the strip fader in decibels, so the units depend on which answer is
        // given.
        if (control.kind == "monitor" && control.index == 2)
        {
            float scalar = 0.0f;
            const auto deviceId = monitorOutputDeviceId();
            if (deviceId != 0 && VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (deviceId, scalar, true))
                return answerFloat (scalar);
        }
        return answerFloat ((float) strip->outputVolume.getValue());
    }
    if (c == "Name")
    {
        textValue = strip->getTrackName();
        return true;
    }
    if (c == "PeaksOnOff") return answerInt (strip->getPeakMeterIsOn() ? 1 : 0);
    if (c == "LufsOnOff") return answerInt (strip->getLufsMeterIsOn() ? 1 : 0);
    if (c == "LufsPlatform") return answerInt (strip->getLufsPlatform());
    // A strip with no plugin panel asks for format −2.
    if (c == "Layout")
        return answerInt (getLayoutIndex (strip->pluginPanel != nullptr ? strip->pluginPanel->channelFormat : -2));
    return false;
}

/*
 * Reads a JSON world file into a SimulatedWorld: the audio side (hardware devices, an optional
 * capture device, applications with their audio clients, driver bundles, JACK settings, default
 * devices) and the RunningApplication list the workspace shows. readWorldFile bounds and checks
 * the raw bytes and parses the JSON. parseWorld then walks the tree with small readers that throw
 * a WorldError naming a dotted place such as "devices[1].inputs"; the single try block in
 * readWorldFile turns that into a failed juce::Result. loadSimulatedWorld falls back to the
 * built-in world on any failure. useWorldFile installs it as the audio server's world provider,
 * which also fills Workspace::shared() whenever a server starts.
 */
#include "system/WorldFile.h"

#include "hal/AudioServer.h"
#include "hal/HalConfiguration.h"
#include "juce/CheckedImage.h"
#include "juce/OutsideText.h"
#include "system/ServerApplications.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include <sys/stat.h>

namespace pravel::platform
{
namespace
{
// Bounds each device's input and output counts and each volume element number.
constexpr int maxChannels = 256;
// Also bounds a sine signal's frequency at half of it, 384000 Hz.
constexpr double maxSampleRate = 768000.0;
// Larger files are refused before any parsing and reported as "larger than 4 MB".
constexpr size_t maxFileBytes = 4 * 1024 * 1024;
// What a world file's pictures may take together: their files' bytes and four bytes a pixel of each
// picture as decoded (three pictures at the bounds of one, or about sixty of 1024 x 1024).
constexpr juce::int64 maxPictureBytes = 256ll * 1024 * 1024;

// A failure at a place in the file ("devices[1].inputs: ...").
struct WorldError
{
    juce::String text;
};

// Throwing lets a reader deep in the tree abandon the whole parse; only readWorldFile catches it.
[[noreturn]] void fail (const juce::String& where, const juce::String& what)
{
    throw WorldError { where + ": " + what };
}

// An empty place gives the bare key, so top-level keys read "jack" and not ".jack"; "devices[1]"
// with "uid" gives "devices[1].uid".
juce::String at (const juce::String& where, const char* key)
{
    return where.isEmpty() ? juce::String (key) : where + "." + key;
}

// "devices" with 2 gives "devices[2]".
juce::String at (const juce::String& where, int index)
{
    return where + "[" + juce::String (index) + "]";
}

// The returned reference points into the parsed tree and stays valid while the caller's root var
// lives.
const juce::DynamicObject& object (const juce::var& v, const juce::String& where)
{
    if (auto* o = v.getDynamicObject())
        return *o;
    fail (where, "expected an object");
}

const juce::Array<juce::var>& array (const juce::var& v, const juce::String& where)
{
    if (auto* a = v.getArray())
        return *a;
    fail (where, "expected a list");
}

// Every key of an object must be known, so a misspelt key is reported instead of silently ignored.
void onlyKeys (const juce::DynamicObject& o, const juce::String& where, std::initializer_list<const char*> keys)
{
    // The first unknown key throws: a misspelt "nmae" in the first device gives "devices[0].nmae:
    // unknown key".
    for (auto& property : const_cast<juce::DynamicObject&> (o).getProperties())
    {
        bool known = false;
        for (auto* key : keys)
            known = known || property.name.toString() == key;
        if (! known)
            fail (at (where, property.name.toString().toRawUTF8()), "unknown key");
    }
}

bool has (const juce::DynamicObject& o, const char* key)
{
    return o.hasProperty (key);
}

// An absent optional key gives the fallback; a present key that is not a string fails even when
// optional. An empty string passes, so callers that need text test for emptiness themselves.
std::string text (const juce::DynamicObject& o, const char* key, const juce::String& where, bool required,
                  const std::string& fallback = {})
{
    if (! has (o, key))
    {
        if (required)
            fail (at (where, key), "missing");
        return fallback;
    }
    const auto& v = o.getProperty (key);
    if (! v.isString())
        fail (at (where, key), "expected text");
    return v.toString().toStdString();
}

double number (const juce::DynamicObject& o, const char* key, const juce::String& where, double low, double high,
               double fallback)
{
    // The fallback is returned without the range check, so callers pass defaults already in range.
    if (! has (o, key))
        return fallback;
    const auto& v = o.getProperty (key);
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        fail (at (where, key), "expected a number");
    const double value = (double) v;
    // The range check also refuses NaN and infinity. "sampleRate": 1000 fails with "expected a
    // number from 8000 to 768000".
    if (! std::isfinite (value) || value < low || value > high)
        fail (at (where, key), "expected a number from " + juce::String (low) + " to " + juce::String (high));
    return value;
}

int64_t whole (const juce::DynamicObject& o, const char* key, const juce::String& where, int64_t low, int64_t high,
               int64_t fallback)
{
    if (! has (o, key))
        return fallback;
    const auto& v = o.getProperty (key);
    // A double with a fraction such as 44.5 fails; 48.0 passes as a whole number.
    if (! (v.isInt() || v.isInt64() || (v.isDouble() && std::floor ((double) v) == (double) v)))
        fail (at (where, key), "expected a whole number");
    // A double is range-checked before its cast, which is undefined for values outside int64_t.
    const bool inRange = v.isDouble() ? ((double) v >= (double) low && (double) v <= (double) high)
                                      : ((juce::int64) v >= low && (juce::int64) v <= high);
    if (! inRange)
        fail (at (where, key), "expected a whole number from " + juce::String (low) + " to " + juce::String (high));
    // The cast comes only after the range check above, so it always gets a value within low..high.
    return v.isDouble() ? (int64_t) (double) v : (int64_t) (juce::int64) v;
}

bool flag (const juce::DynamicObject& o, const char* key, const juce::String& where, bool fallback)
{
    if (! has (o, key))
        return fallback;
    const auto& v = o.getProperty (key);
    if (! v.isBool())
        fail (at (where, key), "expected true or false");
    return (bool) v;
}

juce::File relativeTo (const juce::File& folder, const std::string& path)
{
    // Relative paths resolve against the world file's folder, so "icons/a.png" means a file beside
    // World.json.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : folder.getChildFile (path);
}

// The icons of one world file: each file read once, by its identity on disk (under any name or link),
// however many applications name it, and all of them within maxPictureBytes.
struct Icons
{
    // Keyed by device and inode, so two names or hard links of one file are read once and charged
    // once against the allowance.
    std::map<std::pair<dev_t, ino_t>, juce::Image> read; // the invalid image: refused past the bound
    // Shrinks by what each reading took; each later reading may take only what is left.
    juce::int64 left = maxPictureBytes;
    juce::StringArray warnings; // "<place>: <why>" of each icon refused past the bound
};

// "silence", or { "sine": hz, "amplitude": a }, { "noise": a, "seed": n }, { "file": path, "gain": g }.
hal::TestSignal signal (const juce::var& v, const juce::String& where, const juce::File& folder)
{
    // "silence" is the only text accepted as a signal.
    if (v.isString())
    {
        if (v.toString() != "silence")
            fail (where, "expected \"silence\" or a signal object");
        return hal::TestSignal::silent();
    }
    const auto& o = object (v, where);
    onlyKeys (o, where, { "sine", "amplitude", "noise", "seed", "file", "gain" });
    // Exactly one kind key must be present: {"amplitude": 0.5} alone or {"sine": 440, "noise":
    // 0.1} both fail.
    const int kinds = (int) has (o, "sine") + (int) has (o, "noise") + (int) has (o, "file");
    if (kinds != 1)
        fail (where, "expected exactly one of \"sine\", \"noise\" and \"file\"");

    if (has (o, "sine"))
    {
        // The second check narrows the keys to the chosen kind, so {"sine": 440, "seed": 3} fails
        // on "seed".
        onlyKeys (o, where, { "sine", "amplitude" });
        return hal::TestSignal::sine (number (o, "sine", where, 0.0, maxSampleRate / 2, 440.0),
                                      (float) number (o, "amplitude", where, 0.0, 1.0, 0.25));
    }
    if (has (o, "noise"))
    {
        onlyKeys (o, where, { "noise", "seed" });
        // The seed's upper bound, 0xffffffff, keeps the cast to uint32_t exact; an absent seed is
        // 1.
        return hal::TestSignal::noise ((float) number (o, "noise", where, 0.0, 1.0, 0.1),
                                       (uint32_t) whole (o, "seed", where, 0, 0xffffffffLL, 1));
    }
    onlyKeys (o, where, { "file", "gain" });
    const auto file = relativeTo (folder, text (o, "file", where, true));
    // A missing sound file fails at load, with its place in the world file, rather than when the
    // signal plays.
    if (! file.existsAsFile())
        fail (at (where, "file"), "no such file: " + file.getFullPathName());
    return hal::TestSignal::file (file.getFullPathName().toStdString(), (float) number (o, "gain", where, 0.0, 16.0, 1.0));
}

// A given list replaces the fallback whole; an absent key keeps it.
std::vector<Float64> sampleRates (const juce::DynamicObject& o, const juce::String& where, std::vector<Float64> fallback)
{
    if (! has (o, "sampleRates"))
        return fallback;
    const auto w = at (where, "sampleRates");
    std::vector<Float64> rates;
    const auto& list = array (o.getProperty ("sampleRates"), w);
    for (int i = 0; i < list.size(); ++i)
    {
        const auto& v = list.getReference (i);
        // Written as a negated conjunction so that NaN, failing both comparisons, is refused too.
        if (! (v.isInt() || v.isInt64() || v.isDouble()) || ! ((double) v >= 8000.0 && (double) v <= maxSampleRate))
            fail (at (w, i), "expected a sample rate from 8000 to 768000");
        rates.push_back ((double) v);
    }
    // An empty list fails; a device needs at least one rate.
    if (rates.empty())
        fail (w, "expected at least one sample rate");
    return rates;
}

void rateAndBuffer (const juce::DynamicObject& o, const juce::String& where, std::vector<Float64>& rates, Float64& nominal,
                    UInt32& frames)
{
    // The description's rates stand unless the file gives its own list.
    rates = sampleRates (o, where, rates);
    // The default nominal rate is the description's when it is in the list, else the first listed.
    // With a default of 48000 and "sampleRates": [44100], the nominal becomes 44100; an explicit
    // "sampleRate": 48000 with that list fails on the next line.
    nominal = number (o, "sampleRate", where, 8000.0, maxSampleRate, std::find (rates.begin(), rates.end(), nominal) != rates.end() ? nominal : rates.front());
    if (std::find (rates.begin(), rates.end(), nominal) == rates.end())
        fail (at (where, "sampleRate"), "not one of the device's sample rates");
    // An absent value keeps the description's buffer size; a given one must lie from 16 to 4096.
    frames = (UInt32) whole (o, "bufferFrames", where, 16, 4096, frames);
}

hal::VolumeControlDescription volume (const juce::var& v, const juce::String& where)
{
    const auto& o = object (v, where);
    onlyKeys (o, where, { "elements", "scalar", "minDecibels", "maxDecibels", "mute", "muted", "settable" });
    hal::VolumeControlDescription d;
    if (has (o, "elements"))
    {
        // A given list replaces the description's default elements.
        d.elements.clear();
        const auto w = at (where, "elements");
        const auto& list = array (o.getProperty ("elements"), w);
        for (int i = 0; i < list.size(); ++i)
        {
            const auto& e = list.getReference (i);
            // Only integer vars pass; 1.0 stored as a double is refused.
            if (! (e.isInt() || e.isInt64()) || (juce::int64) e < 0 || (juce::int64) e > maxChannels)
                fail (at (w, i), "expected an element number from 0 to 256");
            d.elements.push_back ((AudioObjectPropertyElement) (juce::int64) e);
        }
        if (d.elements.empty())
            fail (w, "expected at least one element");
    }
    // Each omitted field keeps the description's default value.
    d.scalar = (float) number (o, "scalar", where, 0.0, 1.0, d.scalar);
    d.minDecibels = (float) number (o, "minDecibels", where, -200.0, 0.0, d.minDecibels);
    d.maxDecibels = (float) number (o, "maxDecibels", where, -200.0, 40.0, d.maxDecibels);
    // Checked after defaults fill in, so a lone "minDecibels" at or above the default maximum
    // fails here too.
    if (d.maxDecibels <= d.minDecibels)
        fail (at (where, "maxDecibels"), "must lie above minDecibels");
    d.hasMute = flag (o, "mute", where, d.hasMute);
    d.muted = flag (o, "muted", where, d.muted);
    d.settable = flag (o, "settable", where, d.settable);
    return d;
}

UInt32 transport (const std::string& name, const juce::String& where)
{
    // Built once; lookup is exact and case-sensitive, so "USB" fails.
    static const std::map<std::string, UInt32> types {
        { "builtin", kAudioDeviceTransportTypeBuiltIn }, { "usb", kAudioDeviceTransportTypeUSB },
        { "pci", kAudioDeviceTransportTypePCI },         { "firewire", kAudioDeviceTransportTypeFireWire },
        { "bluetooth", kAudioDeviceTransportTypeBluetooth }, { "hdmi", kAudioDeviceTransportTypeHDMI },
        { "displayport", kAudioDeviceTransportTypeDisplayPort }, { "airplay", kAudioDeviceTransportTypeAirPlay },
        { "thunderbolt", kAudioDeviceTransportTypeThunderbolt }, { "virtual", kAudioDeviceTransportTypeVirtual },
        { "unknown", kAudioDeviceTransportTypeUnknown }
    };
    auto it = types.find (name);
    if (it == types.end())
        fail (where, "unknown transport \"" + juce::String (name) + "\"");
    return it->second;
}

hal::HardwareDeviceDescription hardwareDevice (const juce::var& v, const juce::String& where, const juce::File& folder)
{
    const auto& o = object (v, where);
    onlyKeys (o, where, { "name", "uid", "manufacturer", "transport", "inputs", "outputs", "sampleRates", "sampleRate",
                          "bufferFrames", "inputSignals", "outputVolume", "canBeDefault", "hidden" });
    hal::HardwareDeviceDescription d;
    d.name = text (o, "name", where, true);
    d.uid = text (o, "uid", where, true);
    // "name" and "uid" must be present and non-empty.
    if (d.name.empty() || d.uid.empty())
        fail (where, "a device needs a name and a uid");
    d.manufacturer = text (o, "manufacturer", where, false, d.manufacturer);
    // Without the key the device keeps the description's transport type.
    if (has (o, "transport"))
        d.transportType = transport (text (o, "transport", where, true), at (where, "transport"));
    d.inputChannels = (UInt32) whole (o, "inputs", where, 0, maxChannels, 0);
    d.outputChannels = (UInt32) whole (o, "outputs", where, 0, maxChannels, 0);
    rateAndBuffer (o, where, d.sampleRates, d.nominalSampleRate, d.bufferFrameSize);

    if (has (o, "inputSignals"))
    {
        const auto w = at (where, "inputSignals");
        const auto& list = array (o.getProperty ("inputSignals"), w);
        // Fewer signals than channels are allowed; two inputs with three signals fail.
        if ((UInt32) list.size() > d.inputChannels)
            fail (w, "more signals than input channels");
        for (int i = 0; i < list.size(); ++i)
            d.inputSignals.push_back (signal (list.getReference (i), at (w, i), folder));
    }
    if (has (o, "outputVolume"))
        d.outputVolume = volume (o.getProperty ("outputVolume"), at (where, "outputVolume"));
    d.canBeDefault = flag (o, "canBeDefault", where, d.canBeDefault);
    d.hidden = flag (o, "hidden", where, d.hidden);
    return d;
}

hal::CaptureDeviceDescription captureDevice (const juce::var& v, const juce::String& where)
{
    const auto& o = object (v, where);
    onlyKeys (o, where, { "name", "uid", "inputs", "outputs", "sampleRates", "sampleRate", "bufferFrames", "outputVolume" });
    hal::CaptureDeviceDescription d;
    // Unlike hardware devices, name and uid may be omitted and keep the description's values, but
    // an explicit empty string fails.
    d.name = text (o, "name", where, false, d.name);
    d.uid = text (o, "uid", where, false, d.uid);
    if (d.name.empty() || d.uid.empty())
        fail (where, "the capture device needs a name and a uid");
    // Channel pairs 0-1, one per application strip and the parking pair: at least twenty inputs.
    d.inputChannels = (UInt32) whole (o, "inputs", where, 20, maxChannels, d.inputChannels);
    // An explicit "inputs" below 20 fails; omitted counts keep the description's.
    d.outputChannels = (UInt32) whole (o, "outputs", where, 0, maxChannels, d.outputChannels);
    rateAndBuffer (o, where, d.sampleRates, d.nominalSampleRate, d.bufferFrameSize);
    if (has (o, "outputVolume"))
        d.outputVolume = volume (o.getProperty ("outputVolume"), at (where, "outputVolume"));
    return d;
}

ApplicationActivationPolicy policy (const std::string& name, const juce::String& where)
{
    // Exact, case-sensitive names only.
    if (name == "regular")
        return ApplicationActivationPolicy::regular;
    if (name == "accessory")
        return ApplicationActivationPolicy::accessory;
    if (name == "prohibited")
        return ApplicationActivationPolicy::prohibited;
    fail (where, "expected \"regular\", \"accessory\" or \"prohibited\"");
}

juce::Image icon (const juce::File& file, const juce::String& where, Icons& icons)
{
    // stat follows symlinks, so a link and its target share one identity in the cache.
    struct stat status {};
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        fail (where, "not a readable image: " + file.getFullPathName());
    const auto identity = std::make_pair (status.st_dev, status.st_ino);
    auto known = icons.read.find (identity);
    if (known == icons.read.end())
    {
        // The allowance shrinks by what was taken, whether or not an image came out.
        const auto picture = images::readToFit (file, images::iconSide, icons.left);
        icons.left -= picture.taken;
        // An invalid image within the allowance is a read failure and fails the file. One refused
        // past the allowance is cached as invalid, so the application keeps no icon and gets a
        // warning instead.
        if (! picture.image.isValid() && ! picture.pastAllowance)
            fail (where, "not a readable image: " + file.getFullPathName());
        // Cached, valid or not, so a later application naming the same file reuses the result
        // without reading again.
        known = icons.read.emplace (identity, picture.image).first;
    }
    // Warned once for each application naming a refused file, not once per file.
    if (! known->second.isValid())
        icons.warnings.add (where + ": past the " + outside::describeBytes (maxPictureBytes)
                            + " the world file's pictures may take (their files and four bytes a pixel): "
                            + file.getFullPathName());
    return known->second;
}

void application (const juce::var& v, const juce::String& where, const juce::File& folder, Icons& icons,
                  hal::ApplicationDescription& audio, RunningApplication& running)
{
    const auto& o = object (v, where);
    onlyKeys (o, where, { "name", "bundleID", "pid", "icon", "activationPolicy", "clients" });
    audio.name = text (o, "name", where, true);
    if (audio.name.empty())
        fail (at (where, "name"), "empty");
    audio.bundleID = text (o, "bundleID", where, false);
    // An absent pid gives 0, which marks it missing; an explicit 0 fails the range check first.
    audio.processID = (pid_t) whole (o, "pid", where, 1, 0x3fffffff, 0);
    if (audio.processID == 0)
        fail (at (where, "pid"), "missing");

    if (has (o, "clients"))
    {
        const auto w = at (where, "clients");
        const auto& list = array (o.getProperty ("clients"), w);
        for (int i = 0; i < list.size(); ++i)
        {
            const auto cw = at (w, i);
            const auto& c = object (list.getReference (i), cw);
            onlyKeys (c, cw, { "id", "doingIO", "signal" });
            hal::AudioClientDescription client;
            // Same scheme as the pid: an absent id gives 0, which is refused as missing.
            client.clientID = (UInt32) whole (c, "id", cw, 1, 0x7fffffff, 0);
            if (client.clientID == 0)
                fail (at (cw, "id"), "missing");
            // A client without "doingIO" counts as doing IO.
            client.doingIO = flag (c, "doingIO", cw, true);
            if (has (c, "signal"))
                client.signal = signal (c.getProperty ("signal"), at (cw, "signal"), folder);
            audio.audioClients.push_back (client);
        }
    }

    // The workspace entry copies the audio description's name, pid and bundle id, so both sides
    // agree on each application.
    running.localizedName = audio.name;
    running.processIdentifier = audio.processID;
    running.bundleIdentifier = audio.bundleID;
    // "activationPolicy" is known present here, so reading it as required only checks its type.
    running.activationPolicy = has (o, "activationPolicy")
                                   ? policy (text (o, "activationPolicy", where, true), at (where, "activationPolicy"))
                                   : ApplicationActivationPolicy::regular;
    if (has (o, "icon"))
        running.icon = icon (relativeTo (folder, text (o, "icon", where, true)), at (where, "icon"), icons);
}

std::vector<std::string> textList (const juce::DynamicObject& o, const char* key, const juce::String& where)
{
    std::vector<std::string> result;
    if (! has (o, key))
        return result;
    const auto w = at (where, key);
    const auto& list = array (o.getProperty (key), w);
    for (int i = 0; i < list.size(); ++i)
    {
        if (! list.getReference (i).isString())
            fail (at (w, i), "expected text");
        result.push_back (list.getReference (i).toString().toStdString());
    }
    return result;
}

SimulatedWorld parseWorld (const juce::var& root, const juce::File& folder, juce::StringArray& warnings)
{
    const auto& o = object (root, "the file");
    // An empty place makes top-level errors name the bare key.
    onlyKeys (o, {}, { "devices", "captureDevice", "applications", "driverBundles", "driversBesideExecutable",
                       "defaultInput", "defaultOutput", "jack", "simulatedHardware" });
    SimulatedWorld world;
    auto& audio = world.audio;

    // A JACK server that answers is joined unless the file says otherwise.
    audio.jack.use = true;
    if (has (o, "jack"))
    {
        const auto& j = object (o.getProperty ("jack"), "jack");
        onlyKeys (j, "jack", { "use", "server", "heldFramesFile" });
        audio.jack.use = flag (j, "use", "jack", true);
        audio.jack.server = text (j, "server", "jack", false);
        if (has (j, "heldFramesFile"))
            audio.jack.heldFramesFile = relativeTo (folder, text (j, "heldFramesFile", "jack", true)).getFullPathName().toStdString();
    }
    // Simulated hardware is on unless the file turns it off.
    audio.simulatedHardware = flag (o, "simulatedHardware", {}, true);
    // One set for hardware and capture devices, so a uid used twice fails, and the default-device
    // checks below search it.
    std::set<std::string> uids;

    if (has (o, "devices"))
    {
        const auto& list = array (o.getProperty ("devices"), "devices");
        for (int i = 0; i < list.size(); ++i)
        {
            audio.devices.push_back (hardwareDevice (list.getReference (i), at ("devices", i), folder));
            if (! uids.insert (audio.devices.back().uid).second)
                fail (at (at ("devices", i), "uid"), "used twice");
        }
    }

    // A null "captureDevice" counts as absent.
    if (has (o, "captureDevice") && ! o.getProperty ("captureDevice").isVoid())
    {
        audio.captureDevice = captureDevice (o.getProperty ("captureDevice"), "captureDevice");
        if (! uids.insert (audio.captureDevice->uid).second)
            fail ("captureDevice.uid", "used by a hardware device too");
    }

    if (has (o, "applications"))
    {
        // Pids and client ids must be unique across all applications, not just within one.
        std::set<pid_t> pids;
        std::set<UInt32> clients;
        Icons icons;
        const auto& list = array (o.getProperty ("applications"), "applications");
        for (int i = 0; i < list.size(); ++i)
        {
            hal::ApplicationDescription a;
            RunningApplication r;
            application (list.getReference (i), at ("applications", i), folder, icons, a, r);
            if (! pids.insert (a.processID).second)
                fail (at (at ("applications", i), "pid"), "used twice");
            for (auto& c : a.audioClients)
                if (! clients.insert (c.clientID).second)
                    fail (at (at ("applications", i), "clients"), "client id " + juce::String (c.clientID) + " used twice");
            audio.applications.push_back (std::move (a));
            world.applications.push_back (std::move (r));
        }
        // Only icon warnings are reported, and only when the file lists applications.
        warnings = icons.warnings;
    }

    // Each bundle path resolves against the world file's folder.
    for (auto& bundle : textList (o, "driverBundles", {}))
        audio.driverBundles.push_back (relativeTo (folder, bundle).getFullPathName().toStdString());
    audio.driversBesideExecutable = flag (o, "driversBesideExecutable", {}, false);

    audio.defaultInputUID = text (o, "defaultInput", {}, false);
    audio.defaultOutputUID = text (o, "defaultOutput", {}, false);
    // Each non-empty default must name a device uid: "defaultOutput": "x" with no such device
    // fails as "defaultOutput: no device has the uid "x"".
    for (auto* key : { "defaultInput", "defaultOutput" })
    {
        const auto& uid = std::string (key) == "defaultInput" ? audio.defaultInputUID : audio.defaultOutputUID;
        if (! uid.empty() && uids.count (uid) == 0)
            fail (key, "no device has the uid \"" + juce::String (uid) + "\"");
    }
    return world;
}

} // namespace

juce::File worldFile()
{
    // World.json in the audio layer's data folder.
    return juce::File (juce::String (hal::dataFolder())).getChildFile ("World.json");
}

juce::Result readWorldFile (const juce::File& file, SimulatedWorld& world, juce::StringArray* warnings)
{
    if (! file.existsAsFile())
        return juce::Result::fail (file.getFullPathName() + ": no such file");
    juce::MemoryBlock bytes;
    juce::String problem;
    // A size refusal is reported as the fixed "larger than 4 MB", other read problems as given.
    if (! outside::readFile (file, (juce::int64) maxFileBytes, bytes, problem))
        return juce::Result::fail (file.getFullPathName() + ": " + (problem.startsWith ("larger than") ? "larger than 4 MB" : problem));
    // The bytes as they are (the conversion to text would end them at a NUL or mend a malformed one).
    if (const auto bound = outside::checkJson ((const char*) bytes.getData(), bytes.getSize()); bound.isNotEmpty())
        return juce::Result::fail (file.getFullPathName() + ": not JSON (" + bound + ")");

    juce::var root;
    // The int cast holds because the read above capped the size at 4 MB.
    const auto parsed = juce::JSON::parse (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), root);
    if (parsed.failed())
        return juce::Result::fail (file.getFullPathName() + ": not JSON (" + parsed.getErrorMessage() + ")");

    try
    {
        juce::StringArray said;
        // `world` is assigned only when parsing succeeds; after a WorldError it keeps its previous
        // contents.
        world = parseWorld (root, file.getParentDirectory(), said);
        if (warnings != nullptr)
            for (const auto& warning : said)
                warnings->add (file.getFullPathName() + ": " + warning);
        return juce::Result::ok();
    }
    catch (const WorldError& e)
    {
        return juce::Result::fail (file.getFullPathName() + ": " + e.text);
    }
}

SimulatedWorld defaultSimulatedWorld()
{
    SimulatedWorld world;
    world.audio = hal::defaultWorld();
    world.audio.jack.use = true; // the program joins a JACK server that answers
    for (auto& a : world.audio.applications)
    {
        RunningApplication r;
        r.localizedName = a.name;
        r.processIdentifier = a.processID;
        r.bundleIdentifier = a.bundleID;
        // The built-in applications have no icon files, so a picture is generated from each name;
        // the policy stays regular.
        r.icon = generatedApplicationIcon (a.name);
        world.applications.push_back (std::move (r));
    }
    return world;
}

SimulatedWorld loadSimulatedWorld()
{
    const auto file = worldFile();
    // Without a file the built-in world is used with no message.
    if (file.existsAsFile())
    {
        SimulatedWorld world;
        juce::StringArray warnings;
        const auto result = readWorldFile (file, world, &warnings);
        if (result.wasOk())
        {
            for (const auto& warning : warnings)
                std::cerr << "An icon of the world file is not used, its application shows the default picture: " << warning
                          << std::endl;
            return world;
        }
        // A file that fails to read or parse is reported on stderr and replaced by the built-in
        // world.
        std::cerr << "The world file is ignored, the built-in world is used: " << result.getErrorMessage() << std::endl;
    }
    return defaultSimulatedWorld();
}

void useWorldFile()
{
    // Called each time a server starts: the file is read afresh, so edits take effect at the next
    // start, and the workspace list is set before the audio side is returned.
    hal::AudioServer::setWorldProvider ([] {
        auto world = loadSimulatedWorld();
        Workspace::shared().setRunningApplications (world.applications);
        return world.audio;
    });
}

SimulatedAudioSystem::SimulatedAudioSystem()
{
    useWorldFile();
    // The first reference starts the server, which fills the workspace with the world's applications.
    const auto server = hal::AudioServer::acquire();
    // The follower starts from the list the provider has just put in the workspace.
    follower = std::make_unique<ServerApplicationsFollower> (Workspace::shared().runningApplications());
}

SimulatedAudioSystem::~SimulatedAudioSystem()
{
    // The follower goes first, while the server's world provider is still in place.
    follower.reset();
    // A server started after this (tests of the same process) gets the default world again.
    hal::AudioServer::setWorldProvider (nullptr);
}
} // namespace pravel::platform

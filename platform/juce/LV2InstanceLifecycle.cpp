// Every LV2 instance the framework's host creates is freed activated, then deactivated: lv2.h asks for
// a deactivate before cleanup() once an instance was activated, and some plug-ins take the activate
// for granted.
//
// The framework's LV2 host (JUCE 7.0.5) makes a new lilv instance in every prepareToPlay and frees the
// one before; nothing else activates. So the instance a plug-in's creation returns is always freed
// without ever having been activated, and an instance still active when its processor goes is freed
// without a deactivate. Plug-ins whose cleanup frees what only their activate allocated (swh's delay
// lines and IIR filters among Debian's) then free garbage and take the process down. The host gives
// no access to its instances, so the two lilv calls between the host (juce_audio_processors) and its
// lilv copy (juce_audio_processors_lv2_libs) are wrapped at link time (PravelJuce.cmake, --wrap):
// each instance gets its own copy of its descriptor whose activate and deactivate call the plug-in's
// and note the instance's state, and freeing an instance first activates one never activated and
// deactivates one still active. run() keeps the plug-in's own function, so the audio thread never
// comes here. Instances are told apart by their lilv instance, not their handle: a plug-in with static
// state hands out one handle to every instance, and each instance's copy must live until its own free.
// Should the wrap not take (the host and lilv in one object, link-time optimisation), the build
// fails after the program is linked (cmake/CheckLilvWrap.cmake).
#include <lilv/lilv.h>

#include <map>
#include <memory>
#include <mutex>

extern "C" LilvInstance* __real_lilv_plugin_instantiate (const LilvPlugin*, double, const LV2_Feature* const*);
extern "C" void __real_lilv_instance_free (LilvInstance*);

namespace
{
enum class Activation
{
    never,
    active,
    inactive
};

struct TrackedInstance
{
    const LV2_Descriptor* plugin = nullptr; // the plug-in's own descriptor
    LV2_Descriptor noting {};               // what the host calls instead
    Activation activation = Activation::never;
};

// Instances from instantiation to free. Touched on the threads that create, prepare, release and
// free plug-ins (the message thread), never on the audio thread.
std::mutex trackedLock;
std::map<const LilvInstance*, std::unique_ptr<TrackedInstance>> tracked;

// The plug-in's own descriptor for a handle. Activation comes with the handle alone: a handle shared by
// several instances is one plug-in state, so its activation is noted for each of them.
const LV2_Descriptor* pluginDescriptorOf (LV2_Handle handle)
{
    const std::lock_guard<std::mutex> lock (trackedLock);
    for (const auto& [instance, entry] : tracked)
        if (instance->lv2_handle == handle)
            return entry->plugin;
    return nullptr;
}

void noteActivation (LV2_Handle handle, Activation activation)
{
    const std::lock_guard<std::mutex> lock (trackedLock);
    for (auto& [instance, entry] : tracked)
        if (instance->lv2_handle == handle)
            entry->activation = activation;
}

void notingActivate (LV2_Handle handle)
{
    if (const auto* plugin = pluginDescriptorOf (handle))
    {
        if (plugin->activate != nullptr)
            plugin->activate (handle);
        noteActivation (handle, Activation::active);
    }
}

void notingDeactivate (LV2_Handle handle)
{
    if (const auto* plugin = pluginDescriptorOf (handle))
    {
        if (plugin->deactivate != nullptr)
            plugin->deactivate (handle);
        noteActivation (handle, Activation::inactive);
    }
}
} // namespace

extern "C" LilvInstance* __wrap_lilv_plugin_instantiate (const LilvPlugin* plugin, double sampleRate,
                                                         const LV2_Feature* const* features)
{
    auto* instance = __real_lilv_plugin_instantiate (plugin, sampleRate, features);
    if (instance == nullptr || instance->lv2_descriptor == nullptr)
        return instance;

    auto entry = std::make_unique<TrackedInstance>();
    entry->plugin = instance->lv2_descriptor;
    entry->noting = *instance->lv2_descriptor;
    entry->noting.activate = notingActivate;
    entry->noting.deactivate = notingDeactivate;
    instance->lv2_descriptor = &entry->noting;

    const std::lock_guard<std::mutex> lock (trackedLock);
    tracked[instance] = std::move (entry);
    return instance;
}

extern "C" void __wrap_lilv_instance_free (LilvInstance* instance)
{
    std::unique_ptr<TrackedInstance> entry;
    if (instance != nullptr)
    {
        const std::lock_guard<std::mutex> lock (trackedLock);
        if (const auto found = tracked.find (instance); found != tracked.end())
        {
            entry = std::move (found->second);
            tracked.erase (found);
        }
    }

    if (entry != nullptr)
    {
        const auto* plugin = entry->plugin;
        const auto handle = instance->lv2_handle;
        const bool activateFirst = entry->activation == Activation::never && plugin->activate != nullptr;
        if (activateFirst)
            plugin->activate (handle);
        if ((activateFirst || entry->activation == Activation::active) && plugin->deactivate != nullptr)
            plugin->deactivate (handle);
    }

    // cleanup() goes through the noting copy, which lives until here.
    __real_lilv_instance_free (instance);
}

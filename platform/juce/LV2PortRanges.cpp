// Part of the framework's library (cmake/PravelJuce.cmake) like the lifecycle wrap beside it: the call
// wrapped here goes from the framework's LV2 host to its lilv copy, two objects of that library.
// Nothing else is defined here: only the call the linker redirected pulls this object into a program,
// which is what the build's check of the wrap looks for (cmake/CheckLilvWrap.cmake). The scopes are
// in LV2PortRangeScopes.cpp.
#include "LV2PortRanges.h"

#include <lilv/lilv.h>

#include <cstring>
#include <initializer_list>
#include <memory>

extern "C" void __real_lilv_port_get_range (const LilvPlugin*, const LilvPort*, LilvNode**, LilvNode**, LilvNode**);

namespace
{
bool boundsAreMultiplesOfTheRate (const LilvPlugin* plugin, const LilvPort* port)
{
    const std::unique_ptr<LilvNodes, decltype (&lilv_nodes_free)> properties (lilv_port_get_properties (plugin, port),
                                                                              lilv_nodes_free);
    if (properties == nullptr)
        return false;

    LILV_FOREACH (nodes, i, properties.get())
    {
        const auto* property = lilv_nodes_get (properties.get(), i);
        if (lilv_node_is_uri (property) && std::strcmp (lilv_node_as_uri (property), LV2_CORE__sampleRate) == 0)
            return true;
    }
    return false;
}

// lilv makes a number only inside a world, and frees it through that world: scaled bounds come from
// one world of their own, kept for the process.
LilvWorld* numberWorld()
{
    static LilvWorld* const world = lilv_world_new();
    return world;
}

void scale (LilvNode** bound, double rate)
{
    if (bound == nullptr || *bound == nullptr || ! (lilv_node_is_float (*bound) || lilv_node_is_int (*bound)))
        return;

    auto* world = numberWorld();
    if (world == nullptr)
        return;

    if (auto* scaled = lilv_new_float (world, (float) (lilv_node_as_float (*bound) * rate)))
    {
        lilv_node_free (*bound);
        *bound = scaled;
    }
}
} // namespace

extern "C" void __wrap_lilv_port_get_range (const LilvPlugin* plugin, const LilvPort* port, LilvNode** def,
                                            LilvNode** min, LilvNode** max)
{
    __real_lilv_port_get_range (plugin, port, def, min, max);

    const auto rate = pravel::platform::lv2::portRangeRate();
    if (rate <= 0.0 || plugin == nullptr || port == nullptr || ! boundsAreMultiplesOfTheRate (plugin, port))
        return;

    for (auto* bound : { def, min, max })
        scale (bound, rate);
}

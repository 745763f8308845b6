#pragma once

// An LV2 control port with the lv2:sampleRate property gives its minimum, maximum and default as
// multiples of the sample rate, and the value written to it is in Hz; the framework's LV2 host (JUCE
// 7.0.5) reads the bounds as they stand, so such a parameter would span fractions of one Hz and start
// far below the plug-in's own default. The host reads every port's bounds through lilv_port_get_range
// while it creates an instance, so that call is wrapped at link time (cmake/PravelJuce.cmake, --wrap):
// while a scope below is alive on a thread, the bounds that thread reads for such ports come scaled
// by the scope's rate. Outside a scope they stay as the plug-in gives them.
namespace pravel::platform::lv2
{
class PortRangesAtRate
{
public:
    explicit PortRangesAtRate (double sampleRate) noexcept;
    ~PortRangesAtRate();

    PortRangesAtRate (const PortRangesAtRate&) = delete;
    PortRangesAtRate& operator= (const PortRangesAtRate&) = delete;

private:
    double previous;
};

// The rate of the innermost scope alive on the calling thread; 0 outside any (the wrapper's).
double portRangeRate() noexcept;
} // namespace pravel::platform::lv2

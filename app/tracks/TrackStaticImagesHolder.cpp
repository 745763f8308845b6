#include "tracks/Track.h"

#include <BinaryData.h>

namespace
{
// A picture from the embedded images; null when it is missing or cannot be decoded.
std::unique_ptr<juce::Drawable> load (const juce::String& name)
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource ((name + "_png").toRawUTF8(), size))
        return juce::Drawable::createFromImageData (data, (size_t) size);
    return nullptr;
}

void loadSet (Track::StaticImagesHolder::ImageSet& set, const juce::String& mode)
{
    // Pictures shown in the normal and the mouse-over state are loaded twice, one per state.
    set.linkOff = load ("track_link_off_" + mode);
    set.linkOffOver = load ("track_link_off_" + mode);
    set.linkOn = load ("track_link_on_" + mode);
    set.linkOnOver = load ("track_link_on_" + mode);
    set.transmitterActive = load ("track_transmitter_active_" + mode);
    set.transmitterActiveOver = load ("track_transmitter_active_" + mode);
    set.transmitterMuted = load ("track_transmitter_muted_" + mode);
    set.transmitterMutedOver = load ("track_transmitter_muted_" + mode);
    set.headphonesActive = load ("track_headphones_active_" + mode);
    set.headphonesActiveOver = load ("track_headphones_active_" + mode);
    set.headphonesMuted = load ("track_headphones_muted_" + mode);
    set.headphonesMutedOver = load ("track_headphones_muted_" + mode);
    set.recordArmOff = load ("track_record_off_" + mode);
    set.recordArmOn = load ("track_record_on_" + mode);
    set.directOutOff = load ("track_directout_off_" + mode);
    set.directOutOn = load ("track_directout_on_" + mode);
    set.remove = load ("track_remove_" + mode);
    set.removeOver = load ("track_remove_over_" + mode);
    set.meterWindow = load ("track_meter_window_" + mode);
    set.meterWindowAlt = load ("track_meter_window_alt_" + mode);
}
} // namespace

Track::StaticImagesHolder::StaticImagesHolder()
{
    loadSet (lightImages, "light");
    loadSet (darkImages, "dark");
}

Track::StaticImagesHolder* Track::StaticImagesHolder::instance = nullptr;

Track::StaticImagesHolder::~StaticImagesHolder()
{
    instance = nullptr;
}

// Made on first use; deleted when the framework shuts down, after every strip, while the
// framework's own objects that the pictures use still exist.
Track::StaticImagesHolder& Track::StaticImagesHolder::get()
{
    if (instance == nullptr)
        instance = new StaticImagesHolder();
    return *instance;
}

std::unique_ptr<juce::Drawable> Track::StaticImagesHolder::createViewStateImage (bool dark, bool on, bool hasPlugins)
{
    const juce::String mode = dark ? "dark" : "light";
    if (on)
        return load ("track_view_on_" + mode);
    return load ((hasPlugins ? "track_view_plugins_" : "track_view_empty_") + mode);
}

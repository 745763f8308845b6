// The application strip's part of its session element.
#include "tracks/ApplicationTrack.h"

#include "devices/VelmorAggregatedDevice.h"
#include "engine/SessionFile.h"
#include "juce/CheckedImage.h"
#include "mixer/GraphDocumentComponent.h"

namespace
{
// Icons are small; a saved text far beyond this is no icon.
constexpr size_t maxIconBytes = 4 * 1024 * 1024;

juce::uint32 bigEndian32 (const juce::uint8* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

// The picture's size as its header states it, read before any decoder allocates for it; false for
// data that is none of the framework's formats (PNG, JPEG, GIF) or whose header is cut short.
bool statedImageSize (const juce::MemoryBlock& data, juce::int64& width, juce::int64& height)
{
    const auto* p = static_cast<const juce::uint8*> (data.getData());
    const auto size = data.getSize();

    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (size >= 24 && std::memcmp (p, pngSignature, sizeof (pngSignature)) == 0 && std::memcmp (p + 12, "IHDR", 4) == 0)
    {
        width = bigEndian32 (p + 16);
        height = bigEndian32 (p + 20);
        return true;
    }

    if (size >= 10 && (std::memcmp (p, "GIF87a", 6) == 0 || std::memcmp (p, "GIF89a", 6) == 0))
    {
        width = p[6] | (p[7] << 8);
        height = p[8] | (p[9] << 8);
        return true;
    }

    if (size >= 4 && p[0] == 0xff && p[1] == 0xd8)
    {
        // The first start-of-frame segment holds the size.
        for (size_t i = 2; i + 9 < size;)
        {
            if (p[i] != 0xff)
                return false;
            const auto marker = p[i + 1];
            const size_t length = (size_t) ((p[i + 2] << 8) | p[i + 3]);
            const auto isFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (isFrame)
            {
                height = (p[i + 5] << 8) | p[i + 6];
                width = (p[i + 7] << 8) | p[i + 8];
                return true;
            }
            if (length < 2)
                return false;
            i += 2 + length;
        }
    }
    return false;
}
} // namespace

juce::Image ApplicationTrack::readIcon (const juce::String& text)
{
    // The byte count comes first; a text claiming more than an icon needs is not decoded at all.
    const auto count = text.trim().upToFirstOccurrenceOf (".", false, false);
    if (count.isEmpty() || count.length() > 10 || ! count.containsOnly ("0123456789") || (size_t) count.getLargeIntValue() > maxIconBytes)
        return {};

    juce::MemoryBlock data;
    if (! SessionFile::decodeBase64Text (text, data) || data.getSize() == 0)
        return {};

    juce::int64 width = 0, height = 0;
    if (! statedImageSize (data, width, height) || width <= 0 || height <= 0 || width > maxIconSide || height > maxIconSide)
        return {};

    return pravel::platform::images::readToFit (data.getData(), data.getSize(), pravel::platform::images::iconSide);
}

void ApplicationTrack::getTrackChunk (juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    element->setAttribute ("name", mainDropDown.getText());
    if (const auto icon = trackImage.getImage(); icon.isValid())
    {
        juce::MemoryOutputStream png;
        if (juce::PNGImageFormat().writeImageToStream (icon, png))
            element->setAttribute ("icon", png.getMemoryBlock().toBase64Encoding());
    }
    Track::getTrackChunk (element);
}

void ApplicationTrack::setTrackChunk (juce::XmlElement* element)
{
    if (element != nullptr)
    {
        const auto name = element->getStringAttribute ("name");
        const auto icon = readIcon (element->getStringAttribute ("icon"));
        const auto volume = element->getDoubleAttribute ("volume", 0.0);

        // Listed with its saved icon even when it is not running; an empty name adds nothing.
        auto& bridge = graphDocument.runningApplicationsBridge;
        bridge.addApplication (name, icon, VelmorClient(), applicationDisplayAlways);
        updateClientDropDownList();

        for (int i = 0; i < mainDropDown.getNumItems(); ++i)
        {
            if (mainDropDown.getItemText (i) != name)
                continue;
            mainDropDown.setSelectedId (mainDropDown.getItemId (i), juce::sendNotificationSync);
            if (const auto entry = bridge.applications.find (name); entry != bridge.applications.end())
                entry->second.second.volume = (float) volume;
            break;
        }
        selectedApplicationName = mainDropDown.getText();
    }
    Track::setTrackChunk (element);
}

/*
 * Reads the update server's feed into a VersionInfo and compares version texts. fromJson needs an
 * object with a non-empty pravel_tag_name and an assets array, and takes each object element's
 * name, url, sha256 and size. Versions compare as their first three dot-separated numbers.
 */
#include "updater/jucer_VersionInfo.h"

#include "juce/OutsideText.h"

#include <cmath>
#include <climits>
#include <cstdlib>
#include <string>

namespace
{
// atoi's reading of a piece (leading blanks and a sign, digits up to the first other character, 0
// when there are none), clamped where atoi itself would overflow.
int pieceValue (const std::string& piece)
{
    // "12abc" gives 12 and "" gives 0; a run of digits too long for strtoll saturates it and is
    // then clamped to INT_MAX.
    const long long value = std::strtoll (piece.c_str(), nullptr, 10);
    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, value);
}

std::vector<int> pieces (const juce::String& version)
{
    std::vector<int> values;
    const std::string text = version.toStdString();
    size_t start = 0;
    for (;;)
    {
        const auto dot = text.find ('.', start);
        // Every dot ends a piece, so "1..3" gives 1, 0, 3, "1." gives 1, 0, and an empty text
        // gives a single 0.
        values.push_back (pieceValue (text.substr (start, dot == std::string::npos ? std::string::npos : dot - start)));
        if (dot == std::string::npos)
            return values;
        start = dot + 1;
    }
}

juce::int64 sizeOf (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (juce::int64) value > 0 ? (juce::int64) value : -1;
    if (value.isDouble())
    {
        const double d = value;
        if (d > 0 && d < 9.0e15 && d == std::floor (d))
            return (juce::int64) d;
    }
    return -1;
}
} // namespace

std::unique_ptr<VersionInfo> VersionInfo::fromJson (const juce::String& text)
{
    // Checked first: the framework's parser recurses once per level, on the checking thread's stack.
    juce::var json;
    if (pravel::platform::outside::parseJson (text, json).failed() || ! json.isObject())
        return nullptr;

    auto info = std::make_unique<VersionInfo>();
    info->versionString = json["pravel_tag_name"].toString();
    if (info->versionString.isEmpty())
        return nullptr;

    const auto* assets = json["assets"].getArray();
    if (assets == nullptr)
        return nullptr;

    info->releaseNotes = json["pravel_body"].toString();

    for (const auto& element : *assets)
    {
        auto* object = element.getDynamicObject();
        if (object == nullptr)
            continue;

        Asset asset;
        asset.name = element["name"].toString();
        asset.url = element["url"].toString();
        if (object->hasProperty ("sha256"))
        {
            asset.statesSha256 = true;
            // A sha256 that is stated but not text is kept as stated with an empty value, so it
            // stays distinct from one never stated.
            asset.sha256 = element["sha256"].isString() ? element["sha256"].toString() : juce::String();
        }
        asset.size = sizeOf (element["size"]);
        info->assets.push_back (asset);
    }

    return info;
}

bool VersionInfo::isNewerVersion (const juce::String& current, const juce::String& other)
{
    const auto mine = pieces (current);
    const auto theirs = pieces (other);
    const auto at = [] (const std::vector<int>& v, size_t i) { return i < v.size() ? v[i] : 0; };

    for (size_t i = 0; i < 2; ++i)
        if (at (mine, i) != at (theirs, i))
            return at (mine, i) < at (theirs, i);

    return at (mine, 2) < at (theirs, 2);
}

bool VersionInfo::isSafeVersionText (const juce::String& version)
{
    return version.isNotEmpty() && version.length() <= maxVersionLength && version.containsOnly ("0123456789.");
}

const VersionInfo::Asset* VersionInfo::findAsset (const juce::String& name) const
{
    for (const auto& asset : assets)
        if (asset.name == name)
            return &asset;
    return nullptr;
}

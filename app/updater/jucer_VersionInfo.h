#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The update server's answer: the latest release's version text, its notes and its files.
class VersionInfo
{
public:
    // One downloadable file of the release.
    struct Asset
    {
        juce::String name;
        juce::String url;
        // The optional "sha256" member: stated when the member is there, whatever it holds; a stated
        // digest that is not 64 hexadecimal digits never matches a download.
        bool statesSha256 = false;
        juce::String sha256;
        // The optional "size" member in bytes; -1 when the feed gives no positive whole number.
        juce::int64 size = -1;
    };

    // Null when the text is not a JSON object, its "pravel_tag_name" is missing or empty, or its
    // "assets" is not an array. Asset elements that are not objects are passed over.
    static std::unique_ptr<VersionInfo> fromJson (const juce::String& text);

    // True when `other` is a newer release than `current`: the first three "."-separated pieces
    // compared as the C library's atoi reads them, a missing piece counting 0.
    static bool isNewerVersion (const juce::String& current, const juce::String& other);

    // A version text that may name a folder and, through the package name, a file: digits and dots
    // only, at most maxVersionLength characters.
    static bool isSafeVersionText (const juce::String& version);
    static constexpr int maxVersionLength = 32;

    // The first asset whose name is exactly `name`, or null.
    const Asset* findAsset (const juce::String& name) const;

    juce::String versionString;
    juce::String releaseNotes;
    std::vector<Asset> assets;
};

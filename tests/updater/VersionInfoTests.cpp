// The feed's version against ours, which versions may name a download folder, and the answer's reading.
#include "updater/jucer_VersionInfo.h"

#include <gtest/gtest.h>

// Each case is checked against our version "2.3.7", which is passed first, with the feed's version
// second. isSafeVersionText judges the feed's text on its own. Pieces compare as numbers, so
// "10.0.0" is newer: 10 > 2, although the text "10" sorts before "2". A newer verdict does not
// make a version usable; "3.0 beta" is newer but not safe.
TEST (VersionInfo, ComparesThreePiecesAsNumbersAndOffersOnlyDigitsAndDots)
{
    struct Case
    {
        const char* version;
        bool newer, safe;
    };
    // The two long all-digit cases differ only in length: the 20-digit piece followed by ".0" is
    // both newer and safe, while the 33-digit text fails the safety check on length alone.
    const Case cases[] = {
        { "2.3.7", false, true },
        { "2.3", false, true },         // the missing third piece counts 0
        { "2.3.7.1", false, true },     // the fourth piece is never compared
        { "2.3.8", true, true },
        { "2.4", true, true },
        { "10.0.0", true, true },       // numbers, not text
        { "2.2.9", false, true },
        { "1.9.9", false, true },
        { "v3", false, false },         // a letter first reads as 0
        { "3.0/../../x", true, false }, // newer-looking, but names a path
        { "3.0 beta", true, false },
        { "99999999999999999999.0", true, true },
        { "123456789012345678901234567890123", true, false }, // longer than any version we offer
        { "", false, false },
    };
    for (const auto& c : cases)
    {
        // Streaming the version text into the failure names the row that broke, because the loop
        // hides which case failed.
        EXPECT_EQ (VersionInfo::isNewerVersion ("2.3.7", c.version), c.newer) << c.version;
        EXPECT_EQ (VersionInfo::isSafeVersionText (c.version), c.safe) << c.version;
    }
}

// fromJson gives null unless the root is an object with a non-empty tag and an array, or no array,
// of assets. A number given as the tag is still accepted. Elements of assets that are not objects
// are dropped one by one instead of failing the whole answer, so the mixed array keeps only its
// single object.
TEST (VersionInfo, ReadsTheAnswerOrRejectsIt)
{
    struct Case
    {
        const char* what;
        const char* json;
        bool parsed;
        size_t assets;
    };
    const Case cases[] = {
        { "an array", R"([{"pravel_tag_name": "2.4", "assets": []}])", false, 0 },
        { "plain text", "2.4", false, 0 },
        { "no tag", R"({"assets": []})", false, 0 },
        { "an empty tag", R"({"pravel_tag_name": "", "assets": []})", false, 0 },
        { "assets not an array", R"({"pravel_tag_name": "2.4", "assets": {"name": "x"}})", false, 0 },
        { "non-object elements skipped", R"({"pravel_tag_name": "2.4", "assets": [1, "a", [], {"name": "x"}]})", true, 1 },
        { "a number as the tag", R"({"pravel_tag_name": 2.4, "assets": []})", true, 0 },
    };
    for (const auto& c : cases)
    {
        const auto info = VersionInfo::fromJson (c.json);
        // Whether the answer was accepted shows only as a non-null result; there is no separate
        // error value to check.
        EXPECT_EQ (info != nullptr, c.parsed) << c.what;
        if (info != nullptr)
        {
            EXPECT_EQ (info->assets.size(), c.assets) << c.what;
        }
    }
}

// Each asset holds one kind of field mismatch. "a" is fully typed. "b" states a digest of the
// wrong type, gives its size as text and has no url. "c" has a negative size and no digest.
TEST (VersionInfo, AnAssetMayStateItsDigestAndSize)
{
    const auto info = VersionInfo::fromJson (R"({"pravel_tag_name": "2.4", "pravel_body": "Notes", "assets": [
        {"name": "a", "url": "https://x/a", "sha256": "AB", "size": 1234},
        {"name": "b", "sha256": 5, "size": "12"},
        {"name": "c", "size": -3}]})");
    // ASSERT rather than EXPECT, so a null result ends the test before the reads below dereference
    // it.
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->versionString, "2.4");
    EXPECT_EQ (info->releaseNotes, "Notes");
    // The size assert keeps the index reads below in range.
    ASSERT_EQ (info->assets.size(), 3u);

    EXPECT_EQ (info->assets[0].url, "https://x/a");
    EXPECT_TRUE (info->assets[0].statesSha256);
    EXPECT_EQ (info->assets[0].sha256, "AB");
    EXPECT_EQ (info->assets[0].size, 1234);
    // A digest of another type is still stated, and matches nothing.
    EXPECT_TRUE (info->assets[1].statesSha256);
    EXPECT_EQ (info->assets[1].sha256, "");
    // A size given as text falls back to -1, as does the negative size of asset "c".
    EXPECT_EQ (info->assets[1].size, -1);
    EXPECT_EQ (info->assets[1].url, "");
    EXPECT_FALSE (info->assets[2].statesSha256);
    EXPECT_EQ (info->assets[2].size, -1);

    // findAsset returns a pointer into assets and matches names exactly, including letter case.
    EXPECT_EQ (info->findAsset ("b"), &info->assets[1]);
    EXPECT_EQ (info->findAsset ("B"), nullptr);
}

// The package download: checked against the feed's digest and size, written whole under its name in
// the version's folder and handed to the opener, then the quit; every failure opens nothing.
#include "UpdaterTestSupport.h"

#include "system/HomeFolder.h"

#include <openssl/evp.h>

using namespace updatertest;

namespace
{
constexpr const char* packageName = "Orbrook_Pravel_v2.4.pkg";
// Expected text for content failures: a wrong, malformed or empty stated digest, fewer bytes than
// the stated size, or a package that cannot be written.
constexpr const char* invalidFile = "The downloaded file was not a valid installer file!";

// One-shot SHA-256 as hexadecimal with no separators, 64 characters for 32 bytes. The failure
// cases drop one character or use 64 non-hex ones to make bad digests.
std::string sha256Hex (const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest (data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return juce::String::toHexString (digest, (int) length, 0).toStdString();
}

// Deterministic bytes: byte i is seed + 31i + i/256 as a char, so seed 7 gives 7 at 0 and 8 at 256
// (7944 mod 256). Seeds one apart differ in every byte, so the tampered package has the same size
// yet fails the digest.
std::string packageBytes (size_t size, char seed)
{
    std::string bytes (size, 0);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) (seed + i * 31 + (i >> 8));
    return bytes;
}
} // namespace

// Each test downloads into a fresh version folder under the test home, and any change to the
// static size ceiling is undone afterwards.
class Download : public UpdaterTest
{
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        folder = home().getChildFile ("Downloads/PRAVEL 2.4");
        folder.createDirectory();
    }

    void TearDown() override
    {
        // The ceiling is static, so a lowered value would leak into later tests. savedCeiling was
        // read when the fixture was built, before any test changed it.
        DownloadAndInstallThread::maximumDownloadSize = savedCeiling;
        UpdaterTest::TearDown();
    }

    VersionInfo::Asset asset (const std::string& path) const
    {
        VersionInfo::Asset a;
        a.name = packageName;
        a.url = server->url (path);
        return a;
    }

    // The failure box's text, or empty when the download succeeded.
    juce::String failureText() const { return host.boxes.empty() ? juce::String() : host.boxes.front().message; }

    juce::File folder;
    const juce::int64 savedCeiling = DownloadAndInstallThread::maximumDownloadSize;
};

// Covers three accepted forms: no digest, an exact digest, and an uppercase digest with the exact
// size. Each must write the package byte for byte, open it once, quit once, drop the thread and
// leave no other file.
TEST_F (Download, AVerifiedPackageIsWrittenExactlyOpenedAndThenTheApplicationQuits)
{
    const auto bytes = packageBytes (100000, 7);
    server->route ("/p", { 200, bytes, {}, false });

    struct Case
    {
        const char* what;
        bool statesDigest;
        std::string digest;
        juce::int64 size;
    };
    const Case cases[] = {
        { "no digest", false, {}, -1 },
        { "the right digest", true, sha256Hex (bytes), -1 },
        { "the right digest in capitals, with the size", true, juce::String (sha256Hex (bytes)).toUpperCase().toStdString(), (juce::int64) bytes.size() },
    };
    for (const auto& c : cases)
    {
        // Boxes, quits and opens are reset so each case is judged on its own.
        host.boxes.clear();
        host.quits = 0;
        opener.opened.clear();

        auto a = asset ("/p");
        a.statesSha256 = c.statesDigest;
        a.sha256 = c.digest;
        a.size = c.size;
        runDownload (a, folder);

        const auto package = folder.getChildFile (packageName);
        EXPECT_EQ (failureText(), "") << c.what;
        juce::MemoryBlock written;
        package.loadFileAsData (written);
        EXPECT_EQ (std::string ((const char*) written.getData(), written.getSize()), bytes) << c.what;
        EXPECT_EQ (opener.opened, std::vector<std::string> { package.getFullPathName().toStdString() }) << c.what;
        EXPECT_EQ (host.quits, 1) << c.what;
        EXPECT_EQ (checker()->downloadThread, nullptr) << c.what;
        // A count of one shows that no temporary or partial file was left beside the package.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << c.what;
    }

    // Every case uses the same route; the first request shows that the client asks for binary
    // content.
    const auto request = server->requests().front();
    EXPECT_EQ (request.path, "/p");
    EXPECT_TRUE (juce::String (request.head).containsIgnoreCase ("Accept: application/octet-stream"));
}

// Each case must give exactly one warning box titled Installation Failed and leave the folder
// empty. Transport and size-limit problems give the download text; content problems give the
// invalid-installer text.
TEST_F (Download, EveryFailureShowsItsTextAndOpensNothing)
{
    const auto bytes = packageBytes (50000, 3);
    const auto tampered = packageBytes (50000, 4);
    const auto port = std::to_string (server->port());
    server->route ("/p", { 200, bytes, {}, false });
    server->route ("/tampered", { 200, tampered, {}, false });
    // Redirects to plain http on the same port. /to-https stays within https, and /twice needs two
    // redirects to reach /p.
    server->route ("/to-http", { 302, "", { "Location: http://127.0.0.1:" + port + "/p" }, false });
    server->route ("/to-https", { 302, "", { "Location: " + server->url ("/p") }, false });
    server->route ("/twice", { 302, "", { "Location: " + server->url ("/to-https") }, false });

    struct Case
    {
        const char* what;
        std::string path;
        std::string url; // instead of the path's
        bool statesDigest;
        std::string digest;
        juce::int64 size, ceiling;
        juce::String failure;
    };
    const auto good = sha256Hex (bytes);
    const auto url = [this] (const char* path) { return server->url (path); };
    // A ceiling of -1 keeps the saved limit. Against the 50000-byte package, a 40000 ceiling or a
    // stated size of 49999 fails as a download. A stated 50001, more than arrives, is reported as
    // an invalid file.
    const Case cases[] = {
        { "a tampered package", "/tampered", {}, true, good, -1, -1, invalidFile },
        { "a malformed digest", "/p", {}, true, good.substr (1), -1, -1, invalidFile },
        { "a digest that is not hexadecimal", "/p", {}, true, std::string (64, 'g'), -1, -1, invalidFile },
        { "a stated but empty digest", "/p", {}, true, "", -1, -1, invalidFile },
        { "a 404", "/missing", {}, false, {}, -1, -1, "Failed to download from: " + url ("/missing") },
        { "a redirect to http", "/to-http", {}, false, {}, -1, -1, "Failed to download from: " + url ("/to-http") },
        { "a second redirect", "/twice", {}, false, {}, -1, -1, "Failed to download from: " + url ("/twice") },
        { "an http asset", "", "http://127.0.0.1:" + port + "/p", false, {}, -1, -1, juce::String ("Failed to download from: http://127.0.0.1:") + port + "/p" },
        { "no url", "", "", false, {}, -1, -1, "Failed to download from: " },
        { "over the ceiling", "/p", {}, false, {}, -1, 40000, "Failed to download from: " + url ("/p") },
        { "over the stated size", "/p", {}, false, {}, 49999, -1, "Failed to download from: " + url ("/p") },
        { "short of the stated size", "/p", {}, false, {}, 50001, -1, invalidFile },
    };
    for (const auto& c : cases)
    {
        host.boxes.clear();
        DownloadAndInstallThread::maximumDownloadSize = c.ceiling >= 0 ? c.ceiling : savedCeiling;
        auto a = asset (c.path);
        // An empty path means the case gives its whole url, which may itself be empty.
        if (c.path.empty())
            a.url = c.url;
        a.statesSha256 = c.statesDigest;
        a.sha256 = c.digest;
        a.size = c.size;
        runDownload (a, folder);

        ASSERT_EQ (host.boxes.size(), 1u) << c.what;
        EXPECT_EQ (host.boxes[0].title, "Installation Failed") << c.what;
        EXPECT_EQ (host.boxes[0].icon, juce::MessageBoxIconType::WarningIcon) << c.what;
        EXPECT_EQ (host.boxes[0].message, c.failure) << c.what;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << c.what;
        // The failed thread stays until the next download replaces it.
        EXPECT_NE (checker()->downloadThread, nullptr) << c.what;
    }
    EXPECT_TRUE (opener.opened.empty());
    EXPECT_EQ (host.quits, 0);

    // The redirect to https was followed (one is allowed), the one to http never reached the server.
    const auto requests = server->requests();
    // /to-https is reached only as the first hop of /twice. One request there shows that hop was
    // followed and the second was not.
    EXPECT_EQ (std::count_if (requests.begin(), requests.end(), [] (const auto& r) { return r.path == "/to-https"; }), 1);
}

// The second package is shorter than the first. Reading back exactly its 2000 bytes shows the file
// was replaced, not overwritten in place.
TEST_F (Download, ASecondDownloadReplacesTheFirstAndAnOpenerThatFailsIsReported)
{
    server->route ("/first", { 200, packageBytes (3000, 1), {}, false });
    server->route ("/second", { 200, packageBytes (2000, 2), {}, false });
    runDownload (asset ("/first"), folder);
    runDownload (asset ("/second"), folder);
    const auto package = folder.getChildFile (packageName);
    juce::MemoryBlock written;
    package.loadFileAsData (written);
    EXPECT_EQ (std::string ((const char*) written.getData(), written.getSize()), packageBytes (2000, 2));
    EXPECT_EQ (opener.opened.size(), 2u);
    EXPECT_EQ (host.quits, 2);

    // With the opener refusing, the box names the package path and no further quit follows.
    opener.answer = false;
    runDownload (asset ("/first"), folder);
    ASSERT_EQ (host.boxes.size(), 1u);
    EXPECT_EQ (host.boxes[0].message, "Failed to open: " + package.getFullPathName());
    EXPECT_EQ (host.quits, 2);
}

// The stalled route sends the head and half the body, then waits, so the download is still running
// when Cancel is clicked.
TEST_F (Download, CancelInTheProgressWindowStopsAStalledDownload)
{
    server->route ("/p", { 200, packageBytes (400000, 5), {}, true });
    LatestVersionCheckerAndUpdater::getInstance()->downloadAndInstall (asset ("/p"), folder);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return ! server->requests().empty() && modalProgressWindow() != nullptr; }));
    pravel::test::runMessageLoopFor (300);

    auto* window = modalProgressWindow();
    ASSERT_NE (window, nullptr);
    window->setVisible (true);
    const auto picture = shelltest::snapshot (*window, juce::Colours::white);
    shelltest::writeArtifact (picture, "download-progress.png");

    // Takes the last TextButton among the window's children, then checks that it reads Cancel.
    juce::TextButton* cancel = nullptr;
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            cancel = button;
    ASSERT_NE (cancel, nullptr);
    EXPECT_EQ (cancel->getButtonText(), "Cancel");
    cancel->triggerClick();

    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return ! host.boxes.empty(); }, 8000));
    EXPECT_EQ (host.boxes[0].message, "Cancelled");
    EXPECT_TRUE (opener.opened.empty());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Writing must fail in two places: a folder that does not exist, and one where a directory already
// has the package's name. Both report an invalid file and nothing is opened.
TEST_F (Download, APackageThatCannotBeWrittenWholeIsNeverOpened)
{
    server->route ("/p", { 200, packageBytes (5000, 9), {}, false });
    const auto gone = home().getChildFile ("gone");
    const auto blocked = home().getChildFile ("blocked");
    // A folder with something in it where the package should go.
    blocked.getChildFile (packageName).getChildFile ("keep").create();
    for (const auto& target : { gone, blocked })
    {
        host.boxes.clear();
        runDownload (asset ("/p"), target);
        ASSERT_EQ (host.boxes.size(), 1u) << target.getFileName();
        EXPECT_EQ (host.boxes[0].message, invalidFile) << target.getFileName();
    }
    // The attempt does not create the missing folder.
    EXPECT_FALSE (gone.exists());
    EXPECT_EQ (blocked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary left behind
    EXPECT_TRUE (opener.opened.empty());
    EXPECT_EQ (host.quits, 0);
}

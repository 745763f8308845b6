/*
 * Downloads an update package on the progress window's thread, checks it, installs it and quits.
 * run builds a size-capped HTTPS request whose stop and progress hooks read the thread's exit flag
 * and update the window text. A complete download goes to install. install matches the bytes
 * against the feed's length and digest, writes them atomically beside the target, opens the file
 * with the desktop and schedules the quit. Failures come back as text and are shown from the
 * message thread.
 */
#include "updater/DownloadAndInstallThread.h"

#include "base/OneShotTimers.h"
#include "system/DocumentOpener.h"
#include "updater/HttpsFetch.h"
#include "updater/UpdaterHost.h"

#include <openssl/evp.h>

namespace
{
constexpr int writeBufferSize = 16384;
constexpr int quitDelayMs = 100;

juce::String sha256Of (const juce::MemoryBlock& data)
{
    // The hex digest is lowercase; the caller compares it ignoring case. A failed digest gives an
    // empty text, which never equals a valid 64-character digest.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest (data.getData(), data.getSize(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return juce::String::toHexString (digest, (int) length, 0);
}

bool isSha256Text (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}

// The package as the feed describes it: its stated length and digest, when stated.
bool matchesFeed (const VersionInfo::Asset& asset, const juce::MemoryBlock& data)
{
    // A negative size means the feed stated none, so the length check is skipped.
    if (asset.size >= 0 && (juce::int64) data.getSize() != asset.size)
        return false;
    if (asset.statesSha256)
        return isSha256Text (asset.sha256) && sha256Of (data).equalsIgnoreCase (asset.sha256);
    return true;
}

// Written under a temporary name beside the target, checked for its length, then renamed over it.
bool writeWhole (const juce::File& target, const juce::MemoryBlock& data)
{
    // The temporary file is deleted when this goes out of scope unless it was renamed over the
    // target, so a failed write leaves the target untouched.
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile(), writeBufferSize);
        if (! out.openedOk() || ! out.write (data.getData(), data.getSize()))
            return false;
        // The inner scope closes the stream before the size check and the rename.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.getFile().getSize() == (juce::int64) data.getSize() && temporary.overwriteTargetFileWithTemporary();
}

void postFailure (const juce::String& text)
{
    // The message box is opened through the message manager, since run calls this from the
    // download thread.
    OneShotTimers::callAfterDelay (0, [text]
    {
        juce::MessageManager::callAsync ([text]
        {
            UpdaterHost::get()->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Installation Failed", text);
        });
    });
}
} // namespace

DownloadAndInstallThread::DownloadAndInstallThread (const VersionInfo::Asset& a, const juce::File& folder,
                                                    std::function<void()> completion, const juce::String& authorityFile)
    : ThreadWithProgressWindow ("Downloading New Version", true, true, 10000, {}, nullptr),
      asset (a),
      targetFolder (folder),
      completionCallback (std::move (completion)),
      certificateAuthorityFile (authorityFile)
{
}

DownloadAndInstallThread::~DownloadAndInstallThread()
{
    // Here, while run() can still be called; the base class would stop it too late.
    stopThread (10000);
}

void DownloadAndInstallThread::run()
{
    setProgress (-1.0);
    setStatusMessage ("Downloading...");

    HttpsFetchRequest request;
    request.url = asset.url;
    request.headers.add ("Accept: application/octet-stream");
    request.connectTimeoutMs = 5000;
    request.maxRedirects = 1;
    request.certificateAuthorityFile = certificateAuthorityFile;
    // The asset's own size caps the download when stated: a 40 MB asset stops at 40 MB rather than
    // at the general cap.
    request.maxBytes = asset.size >= 0 ? asset.size : maximumDownloadSize;
    request.shouldStop = [this] { return threadShouldExit(); };
    request.onProgress = [this] (juce::int64 total)
    { setStatusMessage ("Downloading... " + juce::File::descriptionOfSizeInBytes (total)); };

    const auto fetched = fetchOverHttps (request);

    juce::String failure;
    // A stop reported by the fetch counts as a cancel, before any other failure.
    if (fetched.outcome == HttpsFetchResult::Outcome::stopped)
        failure = "Cancelled";
    else if (! fetched.isOk())
        failure = "Failed to download from: " + asset.url;
    else if (! threadShouldExit())
        failure = install (fetched.body);

    if (failure.isNotEmpty())
    {
        postFailure (failure);
        return;
    }

    if (completionCallback)
        juce::MessageManager::callAsync (completionCallback);
}

juce::String DownloadAndInstallThread::install (const juce::MemoryBlock& data)
{
    setStatusMessage ("Installing...");

    if (! matchesFeed (asset, data))
        return invalidFileMessage;

    const auto package = targetFolder.getChildFile (asset.name);
    if (! writeWhole (package, data) || ! package.existsAsFile())
        return invalidFileMessage;

    if (! pravel::platform::openDocument (package.getFullPathName().toStdString()))
        return "Failed to open: " + package.getFullPathName();

    // The quit runs 100 ms later from a timer, after install has already returned success.
    OneShotTimers::callAfterDelay (quitDelayMs, [] { UpdaterHost::get()->quitApplication(); });
    return {};
}

/*
 * Downloads one URL over HTTPS with libcurl into memory and reports how the transfer ended.
 * fetchOverHttps sets up a curl handle from the request. It passes one Transfer record to both
 * callbacks. onBody adds each chunk to the record's body and enforces the byte limit. onProgress
 * lets the caller's stop function end the transfer even while no data arrives. After
 * curl_easy_perform returns, the flags the callbacks left in the record decide the outcome.
 */
#include "updater/HttpsFetch.h"

#include <curl/curl.h>

#include <memory>

namespace
{
constexpr long receiveBufferSize = 8192;

void initialiseCurlOnce()
{
    // A function-local static runs curl_global_init once per process, even with concurrent first
    // calls; its result is kept only to force that single call.
    static const bool initialised = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    juce::ignoreUnused (initialised);
}

struct Transfer
{
    const HttpsFetchRequest& request;
    juce::MemoryOutputStream body;
    bool stopped = false;
    bool tooLarge = false;

    // Once stop is seen it is latched, so shouldStop is not called again and the outcome code can
    // rely on stopped.
    bool stopRequested()
    {
        if (! stopped && request.shouldStop && request.shouldStop())
            stopped = true;
        return stopped;
    }
};

size_t onBody (char* data, size_t size, size_t count, void* userData)
{
    auto& transfer = *static_cast<Transfer*> (userData);
    const auto bytes = size * count;
    // Returning fewer bytes than offered makes libcurl abort the transfer with a write error.
    if (transfer.stopRequested())
        return 0;
    // The limit counts the bytes already kept plus this chunk: with maxBytes 1000 and 900 kept, a
    // 200-byte chunk is refused and nothing of it is written.
    if (transfer.request.maxBytes >= 0 && (juce::int64) (transfer.body.getDataSize() + bytes) > transfer.request.maxBytes)
    {
        transfer.tooLarge = true;
        return 0;
    }
    transfer.body.write (data, bytes);
    // onProgress receives the running total, not the chunk size.
    if (bytes > 0 && transfer.request.onProgress)
        transfer.request.onProgress ((juce::int64) transfer.body.getDataSize());
    return bytes;
}

// libcurl calls this about once a second even while the server sends nothing.
int onProgress (void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return aborts the transfer, which curl_easy_perform then reports as an error.
    return static_cast<Transfer*> (userData)->stopRequested() ? 1 : 0;
}

struct CurlDeleter
{
    void operator() (CURL* c) const { curl_easy_cleanup (c); }
    void operator() (curl_slist* l) const { curl_slist_free_all (l); }
};
} // namespace

HttpsFetchResult fetchOverHttps (const HttpsFetchRequest& request)
{
    HttpsFetchResult result;
    initialiseCurlOnce();

    std::unique_ptr<CURL, CurlDeleter> curl (curl_easy_init());
    if (curl == nullptr)
    {
        result.error = "no transfer handle";
        return result;
    }

    // curl_slist_append returns the list head, which after the first append is the same pointer;
    // releasing before reset keeps unique_ptr from freeing the live list. A failed append leaves
    // the list as it was.
    std::unique_ptr<curl_slist, CurlDeleter> headers;
    for (const auto& header : request.headers)
        if (auto* list = curl_slist_append (headers.get(), header.toRawUTF8()))
        {
            headers.release();
            headers.reset (list);
        }

    Transfer transfer { request, {}, false, false };
    auto* c = curl.get();
    curl_easy_setopt (c, CURLOPT_URL, request.url.toRawUTF8());
    // Only https is allowed, for the first request and for every redirect.
    curl_easy_setopt (c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt (c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt (c, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt (c, CURLOPT_MAXREDIRS, (long) request.maxRedirects);
    curl_easy_setopt (c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.certificateAuthorityFile.isNotEmpty())
        curl_easy_setopt (c, CURLOPT_CAINFO, request.certificateAuthorityFile.toRawUTF8());
    curl_easy_setopt (c, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
    if (request.totalTimeoutMs > 0)
        curl_easy_setopt (c, CURLOPT_TIMEOUT_MS, (long) request.totalTimeoutMs);
    // No signals are used for timeouts, which libcurl needs when it runs on a thread other than
    // the main one.
    curl_easy_setopt (c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (c, CURLOPT_BUFFERSIZE, receiveBufferSize);
    curl_easy_setopt (c, CURLOPT_HTTPHEADER, headers.get());
    // With a limit, libcurl can also refuse up front a response whose stated length is too large,
    // which gives CURLE_FILESIZE_EXCEEDED.
    if (request.maxBytes >= 0)
        curl_easy_setopt (c, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) request.maxBytes);
    curl_easy_setopt (c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt (c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt (c, CURLOPT_XFERINFODATA, &transfer);

    const auto code = curl_easy_perform (c);
    // The HTTP status is read even on failure; it stays 0 when no response arrived.
    curl_easy_getinfo (c, CURLINFO_RESPONSE_CODE, &result.status);

    // Stop is checked before too-large, because a stop request makes onBody return 0 without
    // setting tooLarge.
    if (code == CURLE_OK)
        result.outcome = HttpsFetchResult::Outcome::complete;
    else if (transfer.stopped)
        result.outcome = HttpsFetchResult::Outcome::stopped;
    else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        result.outcome = HttpsFetchResult::Outcome::tooLarge;
    else
        result.outcome = HttpsFetchResult::Outcome::failed;

    if (code != CURLE_OK)
        result.error = curl_easy_strerror (code);
    // The body is returned in every outcome, so a failed transfer still hands back whatever bytes
    // arrived.
    result.body = transfer.body.getMemoryBlock();
    return result;
}

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// One GET over HTTPS with the server's certificate verified, straight through libcurl: only https:
// addresses are fetched and only https: redirects followed, so nothing ever travels in the clear.
struct HttpsFetchRequest
{
    juce::String url;
    // Extra request headers ("Name: value").
    juce::StringArray headers;
    int connectTimeoutMs = 5000;
    // The whole transfer, connection included, ends as failed after this long; 0 for no bound.
    int totalTimeoutMs = 0;
    int maxRedirects = 0;
    // A PEM file of the authorities to trust; empty trusts the system's.
    juce::String certificateAuthorityFile;
    // The most bytes the body may have; -1 for no cap.
    juce::int64 maxBytes = -1;
    // Asked between reads and while the server is silent; true ends the transfer.
    std::function<bool()> shouldStop;
    // Told the running total after each non-empty read.
    std::function<void (juce::int64 total)> onProgress;
};

struct HttpsFetchResult
{
    enum class Outcome
    {
        complete, // the whole body arrived; see status
        failed,   // no connection, refused address or redirect, certificate, time-out, transfer error
        stopped,  // shouldStop ended it
        tooLarge  // the body (or its stated length) is over maxBytes
    };

    Outcome outcome = Outcome::failed;
    long status = 0;
    juce::MemoryBlock body;
    juce::String error;

    bool isOk() const { return outcome == Outcome::complete && status == 200; }
};

// Runs on the calling thread; bounded by the connection time-out and by shouldStop.
HttpsFetchResult fetchOverHttps (const HttpsFetchRequest& request);

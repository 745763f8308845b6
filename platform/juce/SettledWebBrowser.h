#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace pravel::platform
{
// A web view borrowed from a process-wide pool and given back, never deleted. The framework's Linux
// browser thread hands each page event to the message thread and waits for it, and deleting the
// browser on the message thread waits for that thread: deleting it while an event is in flight
// hangs the program. A browser given back is hidden and kept for the next dialog instead; the few
// that exist end with the process (their helper processes end when our side of the pipe closes).
// A kept browser whose page helper has died is not lent again: a new browser takes its place.
class SettledWebBrowser
{
public:
    SettledWebBrowser();
    ~SettledWebBrowser();

    juce::WebBrowserComponent* get() const noexcept { return browser; }
    juce::WebBrowserComponent* operator->() const noexcept { return browser; }
    juce::WebBrowserComponent& operator*() const noexcept { return *browser; }

    // Told on the message thread, with the web view's reason, when a page could not be loaded (an
    // error, or a load the web view gave up leaving its blank page); the framework's own plain page
    // of the reason is then not shown. Forgotten when the browser goes
    // back to the pool.
    void setLoadFailureHandler (std::function<void (const juce::String& reason)> handler);

    // Ends every page helper now, as the program quits before its windows go: a helper whose window
    // is destroyed under it complains on the shared standard error.
    static void endPageHelpers();

    // Browsers made so far and browsers waiting in the pool (tests).
    static int getNumCreated();
    static int getNumIdle();
    // The process id of a browser's page helper; 0 when none was seen (tests).
    static int getPageHelperOf (const juce::WebBrowserComponent*);

private:
    juce::WebBrowserComponent* browser = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SettledWebBrowser)
};
} // namespace pravel::platform

/*
 * Asks the platform document opener to open a path or address in the background. On failure, the
 * reason goes to stderr at once, and the caller's tell callback runs later on the message thread.
 * When no tell is given, the default shows an asynchronous warning box.
 */
#include "shell/DesktopOpening.h"

#include "base/StandardError.h"
#include "system/DocumentOpener.h"

namespace DesktopOpening
{
juce::String failureMessage (const juce::String& pathOrAddress, const juce::String& reason)
{
    return pathOrAddress + "\n" + reason;
}

void open (const juce::String& pathOrAddress, Tell tell)
{
    // An empty tell is replaced by the warning box, so the failure callback can call tell without
    // checking it.
    if (! tell)
        tell = [] (const juce::String& title, const juce::String& message)
        { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message); };

    // The answer may come on the opener's own thread, after the caller is gone.
    pravel::platform::DocumentOpener::get().openInBackground (
        pathOrAddress.toStdString(),
        [pathOrAddress, tell = std::move (tell)] (const std::string& failure)
        {
            // An empty failure text means the open succeeded, so nothing is reported.
            if (failure.empty())
                return;
            const auto reason = juce::String::fromUTF8 (failure.c_str());
            StandardError::say (juce::String (failureTitle) + " " + pathOrAddress + ": " + reason);
            // The result may arrive on the opener's thread, so the UI callback is posted to the
            // message thread, with copies of its data.
            juce::MessageManager::callAsync ([tell, message = failureMessage (pathOrAddress, reason)]
                                             { tell (failureTitle, message); });
        });
}
} // namespace DesktopOpening

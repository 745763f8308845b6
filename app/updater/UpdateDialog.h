#pragma once

#include "juce/SettledWebBrowser.h"
#include "updater/LatestVersionCheckerAndUpdaterLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The update dialog's content: the release-notes page above a row of "Install", "Remind me
// later" and the "Don't ask again" box. The update checker fills it in and puts it in its window.
class UpdateDialog : public juce::Component
{
public:
    UpdateDialog();
    ~UpdateDialog() override;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The size for an interface scale on a monitor whose user area is monitorHeight high: the
    // design's 600 x 654 scaled, or 90 % of the monitor's height in the same shape when that is lower.
    static juce::Rectangle<int> sizeFor (float scale, int monitorHeight);

    // The release-notes page for the notes site setting: only an https: address, else empty.
    static juce::String notesPageFor (const juce::String& site);

    // Shows the page in the web view, made here: without a page there is no web view (and no
    // browser helper process), and the dialog shows white above its buttons.
    void showNotesPage (const juce::String& address);

    float scale = 1.0f;
    std::unique_ptr<pravel::platform::SettledWebBrowser> webView;
    juce::ToggleButton installButton { "Install" };
    juce::ToggleButton remindMeLaterButton { "Remind me later" };
    juce::ToggleButton dontAskAgainButton { "Don't ask again" };
    juce::DialogWindow* parentWindow = nullptr;
    LatestVersionCheckerAndUpdaterLookAndFeel lookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE (UpdateDialog)
};

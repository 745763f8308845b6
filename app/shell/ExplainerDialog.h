#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "juce/SettledWebBrowser.h"

#include <functional>
#include <memory>

// The how-to page for a calling or recording application, shown when the user picks one on an
// application strip, with an "Ok, close now" button and a "Don't show this again" switch.
class ExplainerDialog : public juce::Component
{
public:
    // Host of the maker's documentation pages.
    static constexpr const char* documentationHost = "https://www.quenbyaudio.com";

    // The first of the known keywords contained in the lower-cased application name, else empty.
    static juce::String keywordFor (const juce::String& applicationName);
    // The how-to page of a keyword.
    static juce::String addressFor (const juce::String& keyword);

    // The dialog's size for the document's scale (percent) on a display whose user area is the
    // given height: the design 600 x 654, shrunk to the display's height when it does not fit.
    static juce::Rectangle<int> sizeFor (float scalePercent, int displayUserAreaHeight);

    // onShowAgainChanged is told true when the dialog should show again, false when not.
    ExplainerDialog (std::function<void (bool)> onShowAgainChanged, const juce::String& url);
    ~ExplainerDialog() override;

    // Shows the dialog in its own window over the given component (the mixer document), sized for
    // the display that holds it. The window owns the dialog.
    static juce::DialogWindow* launch (std::function<void (bool)> onShowAgainChanged, const juce::String& url,
                                       juce::Component& centreAround, float scalePercent);

    void paint (juce::Graphics&) override;
    void resized() override;

    // True once the page could not be loaded: the dialog then says so, with the page's address, where
    // the page would be.
    bool showsUnreachablePage() const { return pageUnreachable; }
    static constexpr const char* unreachableText = "The guide could not be loaded.";

    // The page the dialog shows.
    const juce::String pageAddress;
    pravel::platform::SettledWebBrowser browser;
    juce::DrawableButton closeButton, dontShowThisAgainSwitch;

private:
    std::function<void (bool)> onShowAgainChanged;
    bool pageUnreachable = false;

    JUCE_DECLARE_NON_COPYABLE (ExplainerDialog)
};

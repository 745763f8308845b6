// The overload dialog, the dim layer and the explainer dialog.
#include "ShellTestSupport.h"

#include "TestSupport.h"
#include "shell/AudioEngineOverloadDialog.h"
#include "shell/DialogDimLayer.h"
#include "shell/ExplainerDialog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>

using namespace shelltest;

namespace
{
// Stands in for the dialog's document. It reports a chosen scale and buffer size and records every
// buffer request and every show flag. It also records each closing step in call order, so tests
// can check what the dialog asked for and how often.
struct FakeDocument : AudioEngineOverloadDialog::Document
{
    float getApplicationScale() const override { return scale; }
    int getBufferSize() const override { return bufferSize; }
    void setBufferSize (int size) override { requested.push_back (size); }
    void setShouldShowAudioEngineOverloadDialog (bool show) override { shows.push_back (show); }
    void clearOverloadDialogOpen() override { events.add ("open flag cleared"); }
    void restartLastAudioDevice() override { events.add ("device restarted"); }
    void clearMeterPause() override { events.add ("pause cleared"); }

    float scale = 100.0f;
    int bufferSize = 512;
    std::vector<int> requested;
    std::vector<bool> shows;
    juce::StringArray events;
};

// The closing steps each test expects exactly once and in this order; any repeat or reordering
// makes the arrays differ.
const juce::StringArray closingOnce { "open flag cleared", "device restarted", "pause cleared" };
} // namespace

TEST (SmallDialogs, OverloadDialogScalesWithTheDocument)
{
    struct Case
    {
        float scale;
        int width, height;
        juce::Rectangle<int> ok, increase, toggle, logo;
    };
    // The 150 percent case is the 100 percent case scaled by 1.5 and rounded: 400 by 215 becomes
    // 600 by 323 (322.5 rounded), and the Ok button at 206, 181 moves to 309, 272.
    for (const auto& c : { Case { 100.0f, 400, 215, { 206, 181, 85, 20 }, { 300, 181, 85, 20 }, { 76, 144, 138, 18 }, { 16, 52, 67, 67 } },
                           Case { 150.0f, 600, 323, { 309, 272, 128, 30 }, { 450, 272, 128, 30 }, { 114, 216, 207, 27 }, { 24, 78, 101, 101 } } })
    {
        SCOPED_TRACE (c.scale);
        FakeDocument document;
        document.scale = c.scale;
        {
            AudioEngineOverloadDialog dialog (document);
            EXPECT_EQ (dialog.getWidth(), c.width);
            EXPECT_EQ (dialog.getHeight(), c.height);
            EXPECT_EQ (dialog.okButton.getBounds(), c.ok);
            EXPECT_EQ (dialog.increaseBufferSizeButton.getBounds(), c.increase);
            EXPECT_EQ (dialog.dontAskAgainToggle.getBounds(), c.toggle);
            EXPECT_EQ (dialog.logo.getBounds(), c.logo);
            EXPECT_EQ (dialog.increaseBufferSizeButton.getName(), "increaseBufferSize");
            EXPECT_FALSE (dialog.logo.isEnabled());
        }
        EXPECT_EQ (document.events, closingOnce);
    }
}

TEST (SmallDialogs, OverloadDialogClosesOnceAndRestartsTheDeviceOnceWhicheverWayItCloses)
{
    struct Case
    {
        const char* how;
        int bufferSize;
        std::vector<int> requested;
    };
    // Expected requests: 1024 and 256 ask for double, while 2048 asks for 2048 again; closing by
    // Ok or by the close button asks for nothing.
    for (const auto& c : { Case { "increase", 1024, { 2048 } }, Case { "increase", 2048, { 2048 } }, Case { "increase", 256, { 512 } },
                           Case { "ok", 1024, {} }, Case { "close button", 1024, {} } })
    {
        SCOPED_TRACE (juce::String (c.how) + " " + juce::String (c.bufferSize));
        FakeDocument document;
        document.bufferSize = c.bufferSize;
        // The SafePointer turns null once the window is deleted, which is what the wait below
        // polls for.
        juce::Component::SafePointer<juce::DialogWindow> window (AudioEngineOverloadDialog::launch (document, nullptr));
        ASSERT_NE (window, nullptr);
        auto* dialog = dynamic_cast<AudioEngineOverloadDialog*> (window->getContentComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (window->getName(), "Audio Engine Overload");
        EXPECT_EQ (window->getTitleBarHeight(), 0);

        if (juce::String (c.how) == "increase")
            click (dialog->increaseBufferSizeButton);
        else if (juce::String (c.how) == "ok")
            click (dialog->okButton);
        else
            window->closeButtonPressed();

        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return window == nullptr; }, 2000));
        EXPECT_EQ (document.requested, c.requested);
        // Whichever way the dialog closes, each closing step runs exactly once.
        EXPECT_EQ (document.events, closingOnce);
    }
}

TEST (SmallDialogs, DontAskMeAgainTurnsTheWarningOffAndBackOn)
{
    FakeDocument document;
    juce::Component::SafePointer<juce::DialogWindow> window (AudioEngineOverloadDialog::launch (document, nullptr));
    ASSERT_NE (window, nullptr);
    auto* dialog = dynamic_cast<AudioEngineOverloadDialog*> (window->getContentComponent());
    // Each click tells the document whether to keep showing the warning (false, true, false), and
    // none of them closes the modal dialog.
    click (dialog->dontAskAgainToggle);
    click (dialog->dontAskAgainToggle);
    click (dialog->dontAskAgainToggle);
    EXPECT_EQ (document.shows, (std::vector<bool> { false, true, false }));
    EXPECT_TRUE (window->isCurrentlyModal());

    const auto file = writeArtifact (snapshot (*dialog, juce::Colours::black), "overload_dialog_100.png");
    // More than 1000 bytes shows that a real picture was written, not an empty file.
    EXPECT_GT (file.getSize(), 1000);

    click (dialog->okButton);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return window == nullptr; }, 2000));
    EXPECT_TRUE (document.requested.empty());
}

TEST (SmallDialogs, OverloadDialogPictureAt150)
{
    FakeDocument document;
    document.scale = 150.0f;
    AudioEngineOverloadDialog dialog (document);
    const auto image = snapshot (dialog, juce::Colours::black);
    writeArtifact (image, "overload_dialog_150.png");
    // The background, the blue "Ok" button and the logo's blue disc.
    EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), AudioEngineOverloadDialog::backgroundColour);
    // The pixels are sampled 30 pixels left of the Ok button's centre, and a fifth of the way into
    // the logo at its centre height; both spots are expected to be blue.
    const auto ok = dialog.okButton.getBounds().getCentre();
    EXPECT_GT (image.getPixelAt (ok.x - 30, ok.y).getBlue(), 200);
    const auto logo = dialog.logo.getBounds();
    EXPECT_GT (image.getPixelAt (logo.getX() + logo.getWidth() / 5, logo.getCentreY()).getBlue(), 150);
}

namespace
{
// Builds a press with the layer as the event component and the target as the originator, with one
// click and no drag, so the layer's mouseDown sees where the press really started.
juce::MouseEvent mouseDownOn (juce::Component& target, juce::Component& layer)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &layer, &target,
             now, {}, now, 1, false };
}
} // namespace

TEST (SmallDialogs, DimLayerHidesOnlyOnAClickOnItselfOrItsFirstChild)
{
    struct Case
    {
        const char* target;
        bool closeOnClick, hidden;
    };
    // The layer hides only when it was made to close on click, and only for a press on itself or
    // its first child; a press on the second child never hides it.
    for (const auto& c : { Case { "layer", true, true }, Case { "first child", true, true }, Case { "second child", true, false },
                           Case { "layer", false, false }, Case { "first child", false, false } })
    {
        SCOPED_TRACE (juce::String (c.target) + (c.closeOnClick ? " closing" : " staying"));
        juce::Component window, content;
        window.setSize (800, 400);
        DialogDimLayer layer (c.closeOnClick);
        juce::Component first, second;
        layer.addAndMakeVisible (first);
        layer.addAndMakeVisible (second);
        // Kept behind the window's content while hidden, as the main window keeps it.
        window.addChildComponent (layer);
        window.addAndMakeVisible (content);
        // showOver sizes the layer to the whole window and brings it in front of the content.
        layer.showOver (window);
        EXPECT_EQ (layer.getBounds(), juce::Rectangle<int> (0, 0, 800, 400));
        // Shown, it lies over the content it dims.
        EXPECT_EQ (window.getIndexOfChildComponent (&layer), window.getNumChildComponents() - 1);

        auto& target = juce::String (c.target) == "layer" ? (juce::Component&) layer
                                                          : juce::String (c.target) == "first child" ? first : second;
        // mouseDown is called directly rather than through a real mouse, so no window peer is
        // needed.
        layer.mouseDown (mouseDownOn (target, layer));
        EXPECT_EQ (! layer.isVisible(), c.hidden);
    }
}

TEST (SmallDialogs, DimLayerPaintsTranslucentBlack)
{
    DialogDimLayer layer (true);
    layer.setSize (20, 10);
    const auto image = snapshot (layer, juce::Colours::white);
    // The expected colour is white with the translucent black laid over it; the tolerance of 1
    // allows for rounding in the blend.
    const auto expected = juce::Colours::white.overlaidWith (juce::Colour (0x70000000));
    EXPECT_NEAR (image.getPixelAt (10, 5).getRed(), expected.getRed(), 1);
    EXPECT_NEAR (image.getPixelAt (10, 5).getBlue(), expected.getBlue(), 1);
}

TEST (SmallDialogs, ExplainerKeywordsPickTheHowToPage)
{
    struct Case
    {
        const char* application;
        const char* keyword;
    };
    // Keywords match regardless of case anywhere in the name, and zoom wins over logic when both
    // appear; a name with no known word, or an empty name, gives an empty keyword.
    for (const auto& c : { Case { "Zoom.us", "zoom" }, Case { "Logic Pro X", "logic" }, Case { "OBS", "" }, Case { "Skype for Business", "skype" },
                           Case { "Discord PTB", "discord" }, Case { "REAPER", "reaper" }, Case { "GarageBand", "garageband" },
                           Case { "FaceTime", "facetime" }, Case { "Logic with Zoom", "zoom" }, Case { "", "" } })
    {
        SCOPED_TRACE (c.application);
        EXPECT_EQ (ExplainerDialog::keywordFor (c.application), c.keyword);
    }
    // Only the scheme and the ending are checked, with the keyword closing the path.
    EXPECT_TRUE (ExplainerDialog::addressFor ("zoom").startsWith ("https://"));
    EXPECT_TRUE (ExplainerDialog::addressFor ("zoom").endsWith ("/docs/how-to-use-pravel-with-zoom"));
}

TEST (SmallDialogs, ExplainerSizeFollowsScaleAndDisplay)
{
    struct Case
    {
        float scale;
        int displayHeight, width, height;
    };
    // The size is 600 by 654 scaled, capped at the display height with the width kept in
    // proportion. At 125 percent, about 750 by 818 would not fit 700, so the height becomes 700
    // and the width 700 × 600 / 654 ≈ 642. A 653 display gives 599 by 653.
    for (const auto& c : { Case { 125.0f, 700, 642, 700 }, Case { 100.0f, 1000, 600, 654 }, Case { 150.0f, 2000, 900, 981 },
                           Case { 100.0f, 654, 600, 654 }, Case { 100.0f, 653, 599, 653 } })
    {
        SCOPED_TRACE (juce::String (c.scale) + " on " + juce::String (c.displayHeight));
        const auto size = ExplainerDialog::sizeFor (c.scale, c.displayHeight);
        EXPECT_EQ (size.getWidth(), c.width);
        EXPECT_EQ (size.getHeight(), c.height);
    }
}

TEST (SmallDialogs, ExplainerLayoutSwitchAndPicture)
{
    std::vector<bool> told;
    ExplainerDialog dialog ([&] (bool showAgain) { told.push_back (showAgain); }, "about:blank");
    dialog.setSize (600, 654);
    // At 600 by 654, the browser takes the top 600 by 600 and the button row sits below it at 605.
    EXPECT_EQ (dialog.browser->getBounds(), juce::Rectangle<int> (0, 0, 600, 600));
    EXPECT_EQ (dialog.closeButton.getBounds(), juce::Rectangle<int> (20, 605, 140, 34));
    EXPECT_EQ (dialog.dontShowThisAgainSwitch.getBounds(), juce::Rectangle<int> (180, 605, 200, 34));
    // The browser is still hidden after sizing and becomes visible only once the dialog has been
    // painted by the snapshot below.
    EXPECT_FALSE (dialog.browser->isVisible());

    // Two clicks report false and then true; a third turns the switch on again.
    click (dialog.dontShowThisAgainSwitch);
    click (dialog.dontShowThisAgainSwitch);
    EXPECT_EQ (told, (std::vector<bool> { false, true }));
    click (dialog.dontShowThisAgainSwitch);
    EXPECT_TRUE (dialog.dontShowThisAgainSwitch.getToggleState());

    const auto image = snapshot (dialog, juce::Colours::black);
    writeArtifact (image, "explainer_dialog.png");
    EXPECT_TRUE (dialog.browser->isVisible());
    // The page itself is the browser's own window; the dialog paints white around it.
    EXPECT_EQ (image.getPixelAt (500, 622).getARGB(), juce::Colours::white.getARGB());
    // The grey "Ok, close now" button and the switch's blue track (on).
    EXPECT_LT (image.getPixelAt (30, 622).getBrightness(), 0.7f);
    // This pixel lies on the switch's track at the row's middle height.
    EXPECT_GT (image.getPixelAt (195, 622).getBlue(), 200);
    EXPECT_LT (image.getPixelAt (195, 622).getRed(), 120);
}

// The browser's thread waits for the message thread on every page event: a dialog closed while its
// page still loads must not delete the browser under that wait. The next dialog reuses it.
TEST (SmallDialogs, ExplainerClosedWhileItsPageLoadsKeepsItsBrowserForTheNext)
{
    // Browsers made earlier in the process count here, since an earlier test may already have made
    // and kept one.
    const int createdBefore = pravel::platform::SettledWebBrowser::getNumCreated();
    // Each round destroys its dialog after a longer wait (0, 20, 40, then 60 ms), so some dialogs
    // close while the page still loads and some after.
    for (int round = 0; round < 4; ++round)
    {
        ExplainerDialog dialog ([] (bool) {}, "about:blank");
        dialog.setSize (600, 654);
        // Painting once shows the browser, as in the layout test, before the parent check and the
        // timed close.
        snapshot (dialog, juce::Colours::black);
        EXPECT_EQ (dialog.browser->getParentComponent(), &dialog);
        pravel::test::runMessageLoopUntil ([] { return false; }, 20 * round);
    }
    // When none existed before, at most one browser is made across all rounds, and none is made
    // when one already existed, so the rounds reuse the kept one; at least one is left idle for
    // the next dialog.
    EXPECT_LE (pravel::platform::SettledWebBrowser::getNumCreated(), juce::jmax (createdBefore, 1));
    EXPECT_GE (pravel::platform::SettledWebBrowser::getNumIdle(), 1);
}

namespace
{
// True once the process has ended (a zombie of ours, or gone).
bool hasEnded (int pid)
{
    // The state letter sits two characters after the last ')' that closes the command name; rfind
    // is used because that name may itself contain ')'. A missing or unreadable file means the
    // process is gone.
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return true;
    const auto close = line.rfind (')');
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}
} // namespace

// A kept browser whose page helper died would write into a pipe nobody reads: the next dialog gets a
// browser with a live helper instead, and that one is never lent again.
TEST (SmallDialogs, AKeptBrowserWhosePageHelperDiedIsNotLentAgain)
{
    // As the program does from its start: a write into a dead pipe is an error, not the end.
    const auto previous = std::signal (SIGPIPE, SIG_IGN);

    juce::WebBrowserComponent* first = nullptr;
    int helper = 0;
    {
        ExplainerDialog dialog ([] (bool) {}, "about:blank");
        first = dialog.browser.get();
        helper = pravel::platform::SettledWebBrowser::getPageHelperOf (first);
    }
    // A helper id of zero or below means this web view has no helper to kill; the signal handler
    // is restored before skipping.
    if (helper <= 0)
    {
        std::signal (SIGPIPE, previous);
        GTEST_SKIP() << "the web view runs no page helper here";
    }

    // Kills the kept browser's helper and waits up to 5 seconds for it to become a zombie or
    // disappear.
    ASSERT_EQ (::kill (helper, SIGKILL), 0);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return hasEnded (helper); }, 5000));

    // The second round shows that the browser with the dead helper is not lent later either; each
    // new helper is checked to be alive.
    for (int round = 0; round < 2; ++round)
    {
        ExplainerDialog dialog ([] (bool) {}, "about:blank");
        EXPECT_NE (dialog.browser.get(), first);
        const int live = pravel::platform::SettledWebBrowser::getPageHelperOf (dialog.browser.get());
        EXPECT_GT (live, 0);
        EXPECT_FALSE (hasEnded (live));
    }
    std::signal (SIGPIPE, previous);
}

// A page that cannot be reached (no network, no server): the dialog says so in its own look, with
// the page's address, instead of a blank page, at every scale, and its buttons still work.
TEST (SmallDialogs, ExplainerSaysWhenItsPageCannotBeLoaded)
{
    struct Case
    {
        const char* address;
        float scale;
        const char* picture;
    };
    const Case cases[] = {
        // A port nobody listens on: the load fails at once.
        { "https://127.0.0.1:9/docs/how-to-use-pravel-with-zoom", 100.0f, "explainer_unreachable_100.png" },
        { "https://127.0.0.1:9/docs/how-to-use-pravel-with-zoom", 150.0f, "explainer_unreachable_150.png" },
        // A name that does not resolve, as every name does offline.
        { "https://www.quenbyaudio.invalid/docs/how-to-use-pravel-with-zoom", 100.0f, "explainer_unresolved_100.png" },
    };
    juce::Component mixer;
    // A 400 by 300 component centred on the primary display's usable area, passed to launch with
    // every case.
    mixer.setBounds (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.withSizeKeepingCentre (400, 300));
    for (const auto& [address, scale, picture] : cases)
    {
        SCOPED_TRACE (address);
        SCOPED_TRACE (scale);
        std::vector<bool> told;
        juce::Component::SafePointer<juce::DialogWindow> window (
            ExplainerDialog::launch ([&] (bool showAgain) { told.push_back (showAgain); }, address, mixer, scale));
        ASSERT_NE (window, nullptr);
        auto* dialog = dynamic_cast<ExplainerDialog*> (window->getContentComponent());
        ASSERT_NE (dialog, nullptr);
        // Without a page helper the check cannot run, so the window is closed before the skip,
        // which ends the test.
        if (pravel::platform::SettledWebBrowser::getPageHelperOf (dialog->browser.get()) <= 0)
        {
            window->exitModalState (0);
            GTEST_SKIP() << "the web view runs no page helper here";
        }
        // Waits up to 20 seconds for the dialog to switch to its own unreachable-page view, which
        // also hides the browser.
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return dialog->showsUnreachablePage(); }, 20000));
        EXPECT_FALSE (dialog->browser->isVisible());
        // On the screen too: the web view's own window (with its text of the error) is gone.
        pravel::test::runMessageLoopFor (50);
        EXPECT_EQ (mappedNativeWindowsIn (*window), 0);

        const auto image = snapshot (*dialog, juce::Colours::black);
        writeArtifact (image, picture);
        // Dark text on the dialog's white where the page would be: two lines, the title's capitals
        // about 0.7 of its 22 x scale font high, the address as wide as a good part of the page.
        const auto page = dialog->browser->getBounds();
        // Grows a bounding box around every pixel darker than 0.6 brightness inside the browser's
        // area; the box gives the extent of the text.
        juce::Rectangle<int> ink;
        for (int y = page.getY(); y < page.getBottom(); ++y)
            for (int x = page.getX(); x < page.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.6f)
                    ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
        // At 150 percent, s is 1.5: the ink must be between 45 and 135 pixels high and centred
        // within 60 pixels of the page's middle.
        const auto s = scale / 100.0f;
        EXPECT_GT (ink.getHeight(), 30.0f * s) << ink.toString();
        EXPECT_LT (ink.getHeight(), 90.0f * s) << ink.toString();
        EXPECT_GT (ink.getWidth(), page.getWidth() / 3) << ink.toString();
        EXPECT_NEAR (ink.getCentreY(), page.getCentreY(), 40.0f * s);
        // Five pixels in from the page's corner, well away from the text, stays plain white.
        EXPECT_EQ (image.getPixelAt (page.getX() + 5, page.getY() + 5).getARGB(), juce::Colours::white.getARGB());

        // The buttons: the switch tells, the close button closes the window.
        click (dialog->dontShowThisAgainSwitch);
        EXPECT_EQ (told, (std::vector<bool> { false }));
        click (dialog->closeButton);
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return window == nullptr; }, 2000));
    }
}

// The quit dialog: its four ways out, its two "Don't show this again" controls, and its layout at
// the interface scales.
#include "ShellTestSupport.h"

#include "TestSupport.h"
#include "shell/DialogDimLayer.h"
#include "shell/QuitDialog.h"

#include <gtest/gtest.h>

using namespace shelltest;

namespace
{
// Records each call the dialog makes on its host: closeButtonPressed counts as a hide, and each
// option write is counted apart from the menu updates that should follow it.
struct FakeHost : QuitDialog::Host
{
    std::optional<float> getApplicationScale() const override { return scale; }
    void closeButtonPressed() override { ++hides; }
    void setQuitDialogShowing (bool showing) override { dialogShowing = showing; }
    void setShowQuitMessage (bool show) override
    {
        showQuitMessage = show;
        ++optionWrites;
    }
    void updateMenu() override { ++menuUpdates; }

    // 100 matches the first layout case; a test resets it to empty to give the dialog no scale at
    // all.
    std::optional<float> scale = 100.0f;
    int hides = 0, optionWrites = 0, menuUpdates = 0;
    // Both start true, so the tests can see the dialog set them to false.
    bool dialogShowing = true, showQuitMessage = true;
};

// A stand-in for the main window with its dim layer, on the desktop.
struct DimmedWindow
{
    // The default 1150 by 499 is the window size of the first layout case, and the dim width check
    // in the button test relies on it.
    DimmedWindow (int w = 1150, int h = 499)
    {
        window.setBounds (40, 40, w, h);
        // The dim layer starts hidden; the dialog is expected to show it while open and hide it
        // again when it closes.
        window.addChildComponent (dim);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    juce::Component window;
    DialogDimLayer dim { true };
};

class QuitDialogTest : public ::testing::Test
{
protected:
    QuitDialog* open()
    {
        // The SafePointer turns null once the dialog is deleted, which is what closed() waits for;
        // the quit callback only counts its calls.
        dialog = QuitDialog::showOver (main.window, main.dim, host, [this] { ++quits; });
        return dialog.getComponent();
    }

    // Runs the message loop for up to 2000 ms until the dialog has been deleted.
    bool closed() { return pravel::test::runMessageLoopUntil ([this] { return dialog == nullptr; }, 2000); }

    FakeHost host;
    DimmedWindow main;
    juce::Component::SafePointer<QuitDialog> dialog;
    int quits = 0;
};
} // namespace

TEST_F (QuitDialogTest, EachButtonLeavesTheModalStateAndDoesItsOwnPart)
{
    struct Case
    {
        const char* button;
        int quits, hides;
    };
    // Only the quit button calls the quit callback and only the hide button calls the host's
    // closeButtonPressed; cancel and the cross do neither, yet all four must close the dialog.
    for (const auto& c : { Case { "quitDrawableButton", 1, 0 }, Case { "hideDrawableButton", 0, 1 },
                           Case { "cancelDrawableButton", 0, 0 }, Case { "closeDrawableButton", 0, 0 } })
    {
        SCOPED_TRACE (c.button);
        quits = 0;
        // A fresh host resets hides and dialogShowing, so each case checks only its own click.
        host = FakeHost();
        auto* d = open();
        ASSERT_NE (d, nullptr);
        EXPECT_TRUE (d->isCurrentlyModal());
        EXPECT_TRUE (main.dim.isVisible());
        EXPECT_EQ (main.dim.getWidth(), 1150);

        juce::Button* button = nullptr;
        // The button is found by its component name; if two children shared a name, the last one
        // would win.
        for (auto* child : d->getChildren())
            if (child->getName() == c.button)
                button = dynamic_cast<juce::Button*> (child);
        ASSERT_NE (button, nullptr);
        click (*button);

        ASSERT_TRUE (closed());
        EXPECT_EQ (quits, c.quits);
        EXPECT_EQ (host.hides, c.hides);
        EXPECT_FALSE (host.dialogShowing);
        EXPECT_FALSE (main.dim.isVisible());
        // No modal component may be left behind whichever way the dialog was closed.
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

TEST_F (QuitDialogTest, BothDontShowControlsEndInOneStateThatIsTheInverseOfTheOption)
{
    auto* d = open();
    ASSERT_NE (d, nullptr);

    // Each step: which control, then both states and the option after it.
    struct Step
    {
        bool clickSwitch;
        bool on;
    };
    int writes = 0;
    // The sequence clicks each control twice in a row and also lets each control undo the other;
    // on is the state both controls must show afterwards.
    for (const auto& s : { Step { false, true }, Step { false, false }, Step { true, true }, Step { true, false },
                           Step { true, true }, Step { false, false } })
    {
        click (s.clickSwitch ? (juce::Button&) d->dontShowThisAgainSwitch : (juce::Button&) d->dontShowThisAgainText);
        // Every click is expected to write the option once and update the menu once.
        ++writes;
        EXPECT_EQ (d->dontShowThisAgainText.getToggleState(), s.on);
        EXPECT_EQ (d->dontShowThisAgainSwitch.getToggleState(), s.on);
        EXPECT_EQ (host.showQuitMessage, ! s.on);
        EXPECT_EQ (host.optionWrites, writes);
        EXPECT_EQ (host.menuUpdates, writes);
    }

    // Switching never dismisses the dialog.
    EXPECT_TRUE (d->isCurrentlyModal());
    // cancelButton is clicked only to close the dialog so the test ends without a modal component.
    d->cancelButton.triggerClick();
    ASSERT_TRUE (closed());
}

TEST_F (QuitDialogTest, TurningTheMessageOffThenCancellingKeepsItOff)
{
    auto* d = open();
    ASSERT_NE (d, nullptr);
    click (d->dontShowThisAgainSwitch);
    click (d->cancelButton);
    ASSERT_TRUE (closed());
    EXPECT_FALSE (host.showQuitMessage);
    EXPECT_EQ (quits, 0);
}

TEST_F (QuitDialogTest, TheDesignBoxIsScaledAndCentredInTheWindow)
{
    struct Case
    {
        float scale;
        int width, height;
        juce::Rectangle<int> quit, title, cross;
    };
    // x0 = width / 2 - 187 s, y0 = height / 2 - 94 s; halves round up (112.5 -> 113).
    for (const auto& c : { Case { 100.0f, 1150, 499, { 668, 310, 75, 20 }, { 433, 168, 290, 40 }, { 738, 165, 10, 10 } },
                           Case { 150.0f, 1725, 749, { 1002, 466, 113, 30 }, { 649, 253, 435, 60 }, { 1107, 248, 15, 15 } },
                           Case { 200.0f, 2300, 998, { 1336, 621, 150, 40 }, { 866, 337, 580, 80 }, { 1476, 331, 20, 20 } } })
    {
        SCOPED_TRACE (c.scale);
        host.scale = c.scale;
        // The dialog is built directly and never shown, so only the layout from setSize is
        // checked.
        QuitDialog d (host, {}, {});
        d.setSize (c.width, c.height);
        EXPECT_EQ (d.quitButton.getBounds(), c.quit);
        EXPECT_EQ (d.titleLabel.getBounds(), c.title);
        EXPECT_EQ (d.closeButton.getBounds(), c.cross);
        EXPECT_EQ (d.getName(), "Quit");
    }
}

TEST_F (QuitDialogTest, WithoutAMixerDocumentNothingIsLaidOut)
{
    // With no scale, laying out is skipped and the quit button keeps empty bounds.
    host.scale.reset();
    QuitDialog d (host, {}, {});
    d.setSize (1150, 499);
    EXPECT_TRUE (d.quitButton.getBounds().isEmpty());
}

TEST_F (QuitDialogTest, PictureOverTheDimmedWindow)
{
    for (float scale : { 100.0f, 150.0f })
    {
        host.scale = scale;
        QuitDialog d (host, {}, {});
        // Not opaque, so the snapshot blends the dialog over the colour passed to it.
        d.setOpaque (false);
        d.setSize (juce::roundToInt (600 * scale / 100), juce::roundToInt (300 * scale / 100));

        // The mixer's dark grey under the dim layer's black at alpha 0x70.
        const auto under = juce::Colour (0xff2b3036).overlaidWith (juce::Colour (DialogDimLayer::dimColour));
        const auto image = snapshot (d, under);
        const auto file = writeArtifact (image, "quit_dialog_" + juce::String ((int) scale) + ".png");
        // A file larger than 1000 bytes shows that a real picture was written.
        EXPECT_GT (file.getSize(), 1000);

        // Outside the panel the dim shows; inside it the panel's own dark fill.
        EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), under.getARGB());
        // The sample point sits a scaled 20 units above the centre.
        const auto inside = image.getPixelAt (d.getWidth() / 2, d.getHeight() / 2 - juce::roundToInt (20 * scale / 100));
        EXPECT_NE (inside.getARGB(), under.getARGB());
        EXPECT_LT (inside.getBrightness(), 0.3f);
        // The quit button's blue outline shows at its top edge.
        const auto q = d.quitButton.getBounds();
        bool blue = false;
        // The top four rows of the quit button are searched, and any one pixel with a blue
        // component above 150 is enough.
        for (int y = q.getY(); y < q.getY() + 4; ++y)
            for (int x = q.getX(); x < q.getRight(); ++x)
                blue = blue || image.getPixelAt (x, y).getBlue() > 150;
        EXPECT_TRUE (blue);
    }
}

TEST_F (QuitDialogTest, WhereTheDesktopCannotShowThroughItPaintsTheDimmedWindowBehindThePanel)
{
    ASSERT_NE (open(), nullptr);
    // The test display has no compositing: the transparent part of the window would be black.
    EXPECT_EQ (dialog->behind.isValid(), ! juce::Desktop::canUseSemiTransparentWindows());
    if (dialog->behind.isValid())
    {
        EXPECT_EQ (dialog->behind.getBounds(), main.window.getLocalBounds());
        const auto image = snapshot (*dialog, juce::Colours::transparentBlack);
        // Over a fully transparent ground, the corner can show the dim colour only if the dialog
        // painted the picture itself.
        EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), juce::Colour (DialogDimLayer::dimColour).getARGB());
    }
    dialog->cancelButton.triggerClick();
    EXPECT_TRUE (closed());
}

TEST_F (QuitDialogTest, LiesExactlyOverTheWindowAlsoWhereTheWindowReachesPastTheScreen)
{
    // The picture of the dimmed window behind the panel lines up with the window only when the
    // dialog lies exactly over it; a dialog kept inside the screen would uncover the window's edge.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    // The second and third positions put the window near the bottom and right edges of the primary
    // display, so part of the 1150 by 499 window lies off the screen.
    for (const auto place : { juce::Point<int> (40, 40), juce::Point<int> (40, screen.getBottom() - 200),
                              juce::Point<int> (screen.getRight() - 300, 40) })
    {
        SCOPED_TRACE (place.toString());
        main.window.setTopLeftPosition (place);
        ASSERT_NE (open(), nullptr);
        // Equal screen bounds show that the dialog was not moved back inside the screen.
        EXPECT_EQ (dialog->getScreenBounds(), main.window.getScreenBounds());
        dialog->cancelButton.triggerClick();
        EXPECT_TRUE (closed());
    }
}

#include "juce/ApplicationState.h"

#include "TestSupport.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

namespace app = pravel::platform::application;

namespace
{
struct Window : juce::DocumentWindow
{
    explicit Window (const juce::String& name) : juce::DocumentWindow (name, juce::Colours::grey, 0)
    {
        setUsingNativeTitleBar (true);
        setBounds (50, 50, 200, 120);
    }
    void closeButtonPressed() override {}
};

class ApplicationState : public ::testing::Test
{
protected:
    void SetUp() override { app::test::reset(); }
    void TearDown() override
    {
        app::setMainWindow (nullptr);
        app::test::reset();
    }
};
} // namespace

TEST_F (ApplicationState, AFixedAnswerHoldsUntilActivatingBringsTheMainWindowForward)
{
    Window first ("first"), main ("main");
    first.setVisible (true);
    main.addToDesktop();
    ASSERT_FALSE (main.isVisible());
    app::setMainWindow (&main);

    app::test::setActive (false);
    EXPECT_FALSE (app::isActive());
    app::activateIgnoringOtherApps();
    EXPECT_TRUE (app::isActive());
    EXPECT_EQ (app::test::activations(), 1);
    // The main window, not the first one on the desktop, comes forward and shown.
    EXPECT_TRUE (main.isVisible());
}

TEST_F (ApplicationState, WithoutAnyWindowTheApplicationIsNotActive)
{
    ASSERT_EQ (juce::ComponentPeer::getNumPeers(), 0);
    EXPECT_FALSE (app::isActive());
}

TEST_F (ApplicationState, HidingTakesTheShownWindowsAwayAndUnhidingBringsBackOnlyThose)
{
    Window shown ("shown"), alreadyHidden ("hidden");
    shown.setVisible (true);
    alreadyHidden.addToDesktop();
    app::test::setActive (true);

    app::hide();
    EXPECT_TRUE (app::isHidden());
    EXPECT_FALSE (shown.isVisible());
    EXPECT_FALSE (app::isActive());
    // A second hide changes nothing; one unhide undoes it.
    app::hide();
    app::unhide();
    EXPECT_FALSE (app::isHidden());
    EXPECT_TRUE (shown.isVisible());
    EXPECT_FALSE (alreadyHidden.isVisible());

    // Activating a hidden application shows it first; the first window stands in for the main one.
    app::hide();
    app::activateIgnoringOtherApps();
    EXPECT_FALSE (app::isHidden());
    EXPECT_TRUE (shown.isVisible());
}

TEST_F (ApplicationState, AWindowThatGoesWhileHiddenIsLeftOut)
{
    auto going = std::make_unique<Window> ("going");
    Window staying ("staying");
    going->setVisible (true);
    staying.setVisible (true);
    app::hide();
    going.reset();
    app::unhide();
    EXPECT_TRUE (staying.isVisible());
}

TEST_F (ApplicationState, HidingOtherApplicationsIsCountedAndHidesNoneOfOurs)
{
    Window shown ("shown");
    shown.setVisible (true);
    app::hideOtherApplications();
    app::hideOtherApplications();
    EXPECT_EQ (app::test::hideOthersRequests(), 2);
    EXPECT_TRUE (shown.isVisible());
    EXPECT_FALSE (app::isHidden());
}

TEST_F (ApplicationState, TheStatusItemStaysAndAWindowShownWhileHiddenGoesWithTheNextHide)
{
    struct TrayIcon : juce::SystemTrayIconComponent
    {
    } tray;
    juce::Image icon (juce::Image::ARGB, 20, 20, true);
    tray.setIconImage (icon, icon);
    ASSERT_TRUE (tray.isOnDesktop());
    ASSERT_TRUE (tray.isVisible());
    Window main ("main"), dialog ("dialog");
    main.setVisible (true);
    dialog.addToDesktop();

    app::hide();
    EXPECT_FALSE (main.isVisible());
    // The tray icon is the way back to a hidden application.
    EXPECT_TRUE (tray.isVisible());

    // Shown by other means while the application counts as hidden: the next hide still hides it.
    dialog.setVisible (true);
    app::hide();
    EXPECT_FALSE (dialog.isVisible());
    app::unhide();
    EXPECT_TRUE (main.isVisible());
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (tray.isVisible());
}

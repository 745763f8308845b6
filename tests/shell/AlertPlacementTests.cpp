// Alerts open inside the screen, centred on the window they belong to where that leaves them inside;
// a second alert over the same window opens where the first did. A dialog states whom it belongs to
// for a window manager.
#include "ShellTestSupport.h"

#include "TestSupport.h"
#include "juce/DialogStacking.h"
#include "shell/ModalAlertWindow.h"
#include "shell/QuitSaveFailedDialog.h"
#include "shell/VelmorLookAndFeel.h"

#include <gtest/gtest.h>

#include <vector>

// Last: the X headers define short macros (None, Bool, Status) that the framework uses as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
juce::Array<juce::AlertWindow*> openAlerts()
{
    juce::Array<juce::AlertWindow*> alerts;
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            alerts.add (alert);
    return alerts;
}
} // namespace

TEST (AlertPlacement, EveryAlertOpensInsideTheScreenCentredOnItsWindowWhereThatFits)
{
    VelmorLookAndFeel lookAndFeel;
    juce::DocumentWindow window ("Mixer", juce::Colours::darkgrey, 0);
    window.setLookAndFeel (&lookAndFeel);
    window.setUsingNativeTitleBar (false);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    struct Case
    {
        const char* where;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        { "centred", juce::Rectangle<int> (900, 400).withCentre (area.getCentre()) },
        { "at the top left", area.withSize (700, 300) },
        { "past the left edge", juce::Rectangle<int> (-500, 200, 600, 300) },
        { "past the bottom right", juce::Rectangle<int> (area.getRight() - 200, area.getBottom() - 100, 900, 400) },
    };
    // A long line without spaces: the text the recorder lists lost files in.
    const auto longText = "These files lost audio during the recording:\n"
                          + juce::String::repeatedString ("/home/pat/Documents/PRAVEL/", 4) + "Take 12.wav";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        window.setBounds (c.bounds);
        window.setVisible (true);
        pravel::test::runMessageLoopFor (20);

        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Some audio was not recorded", longText, {}, &window);
        const QuitSession::Written settings { juce::File ("/home/pat/Library/Preferences/PRAVEL.settings"), {} };
        for (int second = 0; second < 2; ++second)
            QuitSaveFailedDialog::show (juce::File ("/home/pat/Shows/Monday.pravel"), "No space left on device", settings, {}, &window);
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([] { return openAlerts().size() == 3; }, 2000));

        const auto alerts = openAlerts();
        for (auto* alert : alerts)
        {
            SCOPED_TRACE (alert->getName());
            const auto bounds = alert->getScreenBounds();
            EXPECT_TRUE (area.contains (bounds)) << bounds.toString() << " in " << area.toString();
            ASSERT_NE (dynamic_cast<ModalAlertWindow*> (alert), nullptr);
            EXPECT_EQ (dynamic_cast<ModalAlertWindow*> (alert)->getOwner(), &window);
            // Centred on the window wherever that leaves it inside the screen; else inside comes first.
            const auto centre = window.getScreenBounds().getCentre();
            if (area.contains (bounds.withCentre (centre)))
                EXPECT_LE (bounds.getCentre().getDistanceFrom (centre), 10) << bounds.toString();
            else
                EXPECT_TRUE (bounds.getX() == area.getX() || bounds.getRight() == area.getRight() || bounds.getY() == area.getY()
                             || bounds.getBottom() == area.getBottom()) << "moved no further than the screen's edge: " << bounds.toString();
        }
        // The two "not saved" alerts (the newest first): the second where the first is.
        EXPECT_EQ (alerts[0]->getScreenBounds(), alerts[1]->getScreenBounds());

        for (auto* alert : alerts)
            alert->exitModalState (0);
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([] { return openAlerts().isEmpty(); }, 2000));
    }
    window.setLookAndFeel (nullptr);
}

namespace
{
// The window's _NET_WM_STATE, by atom name, in order.
std::vector<std::string> statesOf (Display* display, Window window)
{
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_STATE", False), 0, 1024, False, XA_ATOM, &type, &format,
                            &count, &after, &data) == Success
        && data != nullptr)
    {
        for (unsigned long i = 0; i < count; ++i)
            if (char* name = XGetAtomName (display, reinterpret_cast<const Atom*> (data)[i]))
            {
                names.emplace_back (name);
                XFree (name);
            }
    }
    if (data != nullptr)
        XFree (data);
    return names;
}
} // namespace

// A dialog not yet on the screen is marked modal for the window manager to read at its first
// mapping: once, however often it is told whom it belongs to, and beside the states it had.
TEST (AlertPlacement, ADialogToldWhomItBelongsToBeforeItShowsIsMarkedModalOnce)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    juce::Component owner, dialog;
    owner.setBounds (100, 100, 400, 300);
    owner.setVisible (true);
    owner.addToDesktop (juce::ComponentPeer::windowHasTitleBar);

    struct Case
    {
        const char* name;
        const char* stateOfItsOwn;
        int timesTold;
    };
    const Case cases[] = {
        { "told three times", nullptr, 3 },
        { "with a state of its own, told twice", "_NET_WM_STATE_ABOVE", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dialog.setBounds (150, 150, 200, 100);
        dialog.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        ASSERT_NE (dialog.getPeer(), nullptr);
        const auto window = (Window) reinterpret_cast<juce::pointer_sized_uint> (dialog.getPeer()->getNativeHandle());
        ASSERT_FALSE (pravel::platform::dialogs::isMapped (dialog));
        if (c.stateOfItsOwn != nullptr)
        {
            Atom own = XInternAtom (display, c.stateOfItsOwn, False);
            XChangeProperty (display, window, XInternAtom (display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                             reinterpret_cast<unsigned char*> (&own), 1);
            XSync (display, False);
        }
        auto expected = statesOf (display, window);
        expected.push_back ("_NET_WM_STATE_MODAL");

        for (int told = 0; told < c.timesTold; ++told)
            pravel::platform::dialogs::belongTo (dialog, owner);
        EXPECT_EQ (statesOf (display, window), expected);
        dialog.removeFromDesktop();
    }
    owner.removeFromDesktop();
    XCloseDisplay (display);
}

// The remote-control settings dialogs borrow their channel's panel and give it back; the stream-mix
// information shows its picture in a call-out that a click closes.
#include "CommandsTestSupport.h"

#include "ShellTestSupport.h"
#include "remote/OscComponent.h"
#include "remote/VelmorOsc.h"
#include "shell/ChannelPanelDialog.h"
#include "shell/StreamMixInfoDialog.h"
#include "tracks/MonitorTrack.h"

using namespace commandstest;

namespace
{
class RemoteDialogs : public ShellTest
{
protected:
    // The base setup builds the mixer first; only after that can its remote component create both
    // channel panels, which the first two tests reach through remote().
    void SetUp() override
    {
        ShellTest::SetUp();
        mixer().oscComponent->initOscControllers();
    }

    OscComponent& remote() { return *mixer().oscComponent; }
};

// What the user typed into a panel's receiver port field.
juce::TextEditor& fieldOf (VelmorOsc& panel)
{
    // Reaches the port field through the panel's monitor member, so a test can type into it and
    // later check that the text survived the dialogs.
    return panel.monitor.receiverPortNumberField;
}
} // namespace

TEST_F (RemoteDialogs, ChannelDialogsBorrowThePanelAndGiveItBackUnharmed)
{
    showWindow();
    mixer().setApplicationScale (150.0f);

    // Holds a reference to the channel's owning pointer, not a copy, so the loop can check after
    // the closes that the owner still holds the very same panel.
    struct Case
    {
        const char* title;
        std::unique_ptr<VelmorOsc>& channel;
        std::function<void()> open;
    };
    const Case cases[] = {
        { "OSC Settings", remote().oscController, [this] { window().showOscSettingsDialog(); } },
        { "Stream Deck Settings", remote().streamDeckController, [this] { window().showStreamDeckWebSocketSettingsDialog(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        ASSERT_NE (c.channel, nullptr);
        auto* panel = c.channel.get();
        // The SafePointer turns null if the panel is ever deleted; the checks after each close
        // rely on it to show the panel lived on.
        juce::Component::SafePointer<juce::Component> alive (panel);
        // A port typed but never applied: it must outlive every dialog and never reach the
        // settings compared at the end.
        fieldOf (*panel).setText ("9123");
        const auto settingsBefore = settings().getAllProperties();

        c.open();
        // Opening applies the application scale to the panel: 150 percent becomes a factor of 1.5.
        EXPECT_FLOAT_EQ (panel->getScale(), 1.5f);
        auto* window = findDialog (c.title);
        ASSERT_NE (window, nullptr);
        auto* frame = dynamic_cast<ChannelPanelDialog*> (window->getContentComponent());
        ASSERT_NE (frame, nullptr);
        // The borrowed panel fills a title-less frame that is 750 by 300 at this scale.
        EXPECT_EQ (frame->getLocalBounds(), juce::Rectangle<int> (0, 0, 750, 300));
        EXPECT_EQ (frame->getTitleBarHeight(), 0);
        EXPECT_EQ (panel->getParentComponent(), frame);
        EXPECT_EQ (panel->getBounds(), frame->getLocalBounds());
        EXPECT_TRUE (panel->isVisible());
        writeArtifact (*window, juce::String (c.title).replace (" ", "_").toLowerCase() + ".png");

        // No guard: a second window takes the panel over, and closing the first leaves it there.
        c.open();
        EXPECT_EQ (countWindows (c.title), 2);
        EXPECT_NE (panel->getParentComponent(), frame);
        // Closing the first window must not take the panel from the second one: the panel stays
        // alive and parented.
        window->exitModalState (0);
        ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return countWindows (c.title) == 1; }));
        ASSERT_NE (alive, nullptr);
        EXPECT_NE (panel->getParentComponent(), nullptr);

        // Once every window is gone, the panel has no parent but its channel still owns it, with
        // the typed text intact.
        closeDialogs (c.title);
        ASSERT_NE (alive, nullptr);
        EXPECT_EQ (c.channel.get(), panel);
        EXPECT_EQ (panel->getParentComponent(), nullptr);
        EXPECT_EQ (fieldOf (*panel).getText(), "9123");

        // Opening again shows the same panel with what the user left in it; nothing was written.
        c.open();
        EXPECT_EQ (panel->getParentComponent(), findDialog (c.title)->getContentComponent());
        EXPECT_EQ (fieldOf (*panel).getText(), "9123");
        closeDialogs (c.title);
        EXPECT_EQ (settings().getAllProperties(), settingsBefore);
        EXPECT_FALSE (settings().needsToBeSaved());
    }
}

TEST_F (RemoteDialogs, ADialogWithoutItsPanelShowsAnEmptyFrame)
{
    // With the owner emptied, the dialog must add no child of its own, so its child count matches
    // a plain dialog window's.
    remote().oscController.reset();
    juce::String name ("OSC Settings");
    OscSetttingsDialog frame (remote().oscController, name, juce::Colour (0xff101010));
    frame.setSize (500, 200);
    EXPECT_EQ (frame.getNumChildComponents(), juce::DialogWindow (name, {}, true, false).getNumChildComponents());
}

TEST_F (RemoteDialogs, TheStreamMixInformationFillsItsCallOutAndAClickClosesIt)
{
    showWindow();
    mixer().setApplicationScale (200.0f);
    auto& strip = *mixer().monitorTracks[0];
    strip.showStreamMixInfoDialog();
    ASSERT_TRUE (strip.infoDialogShown);

    StreamMixInfoDialog* dialog = nullptr;
    // The call-out appears only once the message loop runs, so the desktop's top-level components
    // are searched until a call-out box holding the dialog turns up.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                for (auto* child : box->getChildren())
                    if ((dialog = dynamic_cast<StreamMixInfoDialog*> (child)) != nullptr)
                        return true;
        return false;
    }));
    // At 200 percent the dialog is 714 by 322 and its picture is 714 by 303; the button covers the
    // whole dialog and stretches the picture to fill it.
    EXPECT_EQ (dialog->getLocalBounds(), juce::Rectangle<int> (0, 0, 714, 322));
    EXPECT_EQ (dialog->button.getBounds(), dialog->getLocalBounds());
    ASSERT_NE (dialog->picture, nullptr);
    EXPECT_EQ (dialog->picture->getDrawableBounds().toNearestInt(), juce::Rectangle<int> (0, 0, 714, 303));
    EXPECT_EQ (dialog->button.getStyle(), juce::DrawableButton::ImageStretched);
    writeArtifact (*dialog, "stream_mix_info_200.png");

    // The box is the dialog's top-level component; the click must delete it and also clear the
    // strip's shown flag.
    juce::Component::SafePointer<juce::Component> box (dialog->getTopLevelComponent());
    shelltest::click (dialog->button);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return box == nullptr && ! strip.infoDialogShown; }));

    // The next toggle opens it again.
    strip.showStreamMixInfoDialog();
    EXPECT_TRUE (strip.infoDialogShown);
}

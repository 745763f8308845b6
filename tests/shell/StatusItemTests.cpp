#include "shell/VelmorSystemTrayIconComponent.h"

#include "ShellTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The owner as the document's status item is: it only hears what the item sends it.
struct RecordingItem : public VelmorSystemTrayIconComponent
{
    struct Heard
    {
        juce::String kind;
        juce::ModifierKeys mods;
        juce::Point<float> position;
        juce::Component* eventComponent;
    };
    void mouseDown (const juce::MouseEvent& e) override { heard.push_back ({ "down", e.mods, e.position, e.eventComponent }); }
    void mouseUp (const juce::MouseEvent& e) override { heard.push_back ({ "up", e.mods, e.position, e.eventComponent }); }
    void mouseMove (const juce::MouseEvent& e) override { heard.push_back ({ "move", e.mods, e.position, e.eventComponent }); }
    std::vector<Heard> heard;
};

juce::Image picture (juce::Colour colour)
{
    return shelltest::discPicture (colour);
}

ButtonBasedStatusItem& itemOf (VelmorSystemTrayIconComponent& component)
{
    auto* item = shelltest::statusItemOf (component);
    EXPECT_NE (item, nullptr);
    return *item;
}

using Event = ButtonBasedStatusItem::EventType;

// What the icon shows on a tray of this colour.
juce::Image onTray (const ButtonBasedStatusItem::TrayButton& button)
{
    const auto shown = button.render();
    juce::Image tray (juce::Image::ARGB, shown.getWidth(), shown.getHeight(), true);
    juce::Graphics g (tray);
    g.fillAll (juce::Colour (0xff303040));
    g.drawImageAt (shown, 0, 0);
    return tray;
}
} // namespace

TEST (StatusItem, APressHighlightsFor150MsOrUntilTheReleaseWhicheverComesFirst)
{
    RecordingItem component;
    component.setIconImage (picture (juce::Colours::orange));
    auto& item = itemOf (component);

    // Held: the timer takes the highlight away after 150 ms.
    item.handleEvent (Event::leftMouseDown, false);
    EXPECT_TRUE (item.isHighlighted());
    EXPECT_TRUE (item.isTimerRunning());
    EXPECT_EQ (item.getTimerInterval(), 150);
    item.timerCallback();
    EXPECT_FALSE (item.isHighlighted());
    EXPECT_FALSE (item.isTimerRunning());
    item.handleEvent (Event::leftMouseUp, false);
    EXPECT_FALSE (item.isHighlighted());

    // Released earlier: the release takes it away.
    item.handleEvent (Event::rightMouseDown, false);
    EXPECT_TRUE (item.isHighlighted());
    item.handleEvent (Event::rightMouseUp, false);
    EXPECT_FALSE (item.isHighlighted());

    // On the real timer too.
    item.handleEvent (Event::leftMouseDown, false);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! item.isHighlighted(); }, 2000));
}

TEST (StatusItem, ButtonEventsReachTheOwnerAtTheOriginAndARightClickDiffersOnlyByItsButton)
{
    struct Case
    {
        Event event;
        bool command;
        const char* kind; // empty: nothing reaches the owner
        juce::ModifierKeys mods;
    };
    const Case cases[] = {
        { Event::leftMouseDown, false, "down", juce::ModifierKeys::leftButtonModifier },
        { Event::rightMouseDown, false, "down", juce::ModifierKeys::rightButtonModifier },
        { Event::leftMouseUp, false, "up", {} },
        { Event::rightMouseUp, false, "up", {} },
        { Event::leftMouseDown, true, "down", juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier },
        { Event::rightMouseUp, true, "up", juce::ModifierKeys::commandModifier },
        { Event::mouseMoved, false, "move", {} },
        { Event::scrollWheel, false, "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.event) + (c.command ? " with command" : ""));
        RecordingItem component;
        component.setIconImage (picture (juce::Colours::orange));
        itemOf (component).handleEvent (c.event, c.command);
        if (*c.kind == 0)
        {
            EXPECT_TRUE (component.heard.empty());
            continue;
        }
        ASSERT_EQ (component.heard.size(), 1u);
        EXPECT_EQ (component.heard[0].kind, c.kind);
        EXPECT_EQ (component.heard[0].mods.getRawFlags(), c.mods.getRawFlags());
        EXPECT_EQ (component.heard[0].position, juce::Point<float>());
        EXPECT_EQ (component.heard[0].eventComponent, &component);
    }
}

TEST (StatusItem, TheItemShowsItsIconAt20WithTheToolTipAndASecondIconReplacesTheImage)
{
    RecordingItem component;
    EXPECT_TRUE (component.isOnDesktop());
    EXPECT_EQ (component.getStatusItem(), nullptr);

    component.setIconImage (picture (juce::Colours::orange));
    auto* first = component.getStatusItem();
    ASSERT_NE (first, nullptr);
    auto& button = itemOf (component).getButton();
    EXPECT_EQ (button.getTooltip(), "PRAVEL");
    EXPECT_EQ (first->statusIcon.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    EXPECT_EQ (component.getIconImage().getWidth(), 64);

    // The icon has the item's size before a tray sizes it.
    EXPECT_EQ (button.getWindow().getWidth(), 20);
    EXPECT_EQ (button.getWindow().getHeight(), 20);

    // What the tray shows, plain and highlighted: the picture's shape in the template colour (on this
    // display's tray where there is one, else dark, as no application is in dark mode here).
    const auto ink = StatusItemContainer::currentTemplateColour();
    const auto plain = onTray (button);
    itemOf (component).setHighlighted (true);
    const auto lit = onTray (button);
    itemOf (component).setHighlighted (false);
    juce::Image both (juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g (both);
        g.drawImageAt (plain, 0, 0);
        g.drawImageAt (lit, 20, 0);
    }
    shelltest::writeArtifact (both.rescaled (160, 80, juce::Graphics::lowResamplingQuality), "status_item.png");
    EXPECT_EQ (plain.getPixelAt (10, 10), ink);
    EXPECT_EQ (lit.getPixelAt (10, 10), ink);
    EXPECT_EQ (plain.getPixelAt (0, 10), juce::Colour (0xff303040));
    EXPECT_GT (lit.getPixelAt (0, 10).getBrightness(), plain.getPixelAt (0, 10).getBrightness());

    // A ring instead of the disc: the centre clears on the same item.
    juce::Image ring (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (ring);
        g.setColour (juce::Colours::green);
        g.drawEllipse (4.0f, 4.0f, 56.0f, 56.0f, 6.0f);
    }
    component.setIconImage (ring);
    EXPECT_EQ (component.getStatusItem(), first);
    EXPECT_EQ (&itemOf (component).getButton(), &button);
    EXPECT_EQ (onTray (button).getPixelAt (10, 10), juce::Colour (0xff303040));

    // An invalid picture removes the item; a valid one brings a new one.
    component.setIconImage ({});
    EXPECT_EQ (component.getStatusItem(), nullptr);
    component.setIconImage (picture (juce::Colours::orange));
    EXPECT_NE (component.getStatusItem(), nullptr);
}

TEST (StatusItem, AnItemNobodyTouchesLeavesTheMessageThreadAlone)
{
    // Its desktop component is never shown, so nothing of it may tick for the display while idle.
    RecordingItem component;
    component.setIconImage (picture (juce::Colours::orange));
    int frames = 0;
    const juce::VBlankAttachment vblank (&component, [&] { ++frames; });
    pravel::test::runMessageLoopFor (300);
    EXPECT_TRUE (component.isOnDesktop());
    EXPECT_EQ (frames, 0);
    EXPECT_FALSE (itemOf (component).isTimerRunning());
}

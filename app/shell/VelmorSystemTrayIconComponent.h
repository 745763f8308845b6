#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "system/TrayIconWindow.h"

#include <memory>
#include <optional>

class StatusItemContainer;

// The application's status item: an invisible component on the desktop whose mouse handlers receive
// the clicks on the icon in the desktop's system tray. The icon shows where the desktop offers a tray.
// Its desktop peer has no window: the tray icon's own window shows it, and a framework window would
// repaint on a timer while the application idles.
class VelmorSystemTrayIconComponent : public juce::Component
{
public:
    VelmorSystemTrayIconComponent();
    ~VelmorSystemTrayIconComponent() override;

    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;

    // Shows the picture at 20 × 20 with the tool tip "PRAVEL"; a second picture replaces the first on
    // the same item. An invalid picture removes the item.
    void setIconImage (const juce::Image& image);
    // The picture last given, as given.
    const juce::Image& getIconImage() const noexcept { return iconImage; }

    // The item; null until an icon is set.
    StatusItemContainer* getStatusItem() const noexcept { return statusItem.get(); }

    // Draws the icon again in the colour the tray or the colour mode now asks for.
    void updateIconColour();

private:
    juce::Image iconImage;
    std::unique_ptr<StatusItemContainer> statusItem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorSystemTrayIconComponent)
};

// One status item of the desktop's tray for its owner component: the icon, and a highlight that the
// timer takes away again.
class StatusItemContainer : public juce::Timer
{
public:
    static constexpr int iconSize = 20;

    StatusItemContainer (juce::Component& owner, const juce::Image& icon);
    ~StatusItemContainer() override;

    // Shows the current icon on the item.
    virtual void configureIcon() = 0;
    virtual void setHighlighted (bool) = 0;
    virtual bool isHighlighted() const = 0;

    // A new picture for the same item.
    void updateIcon (const juce::Image& icon);

    // The colour a template picture is drawn in: the tray's own icon colour where the tray gives one
    // (light on a dark tray, dark on a light one); else light on a dark background behind the icon
    // and dark on a light one, where it can be read; else light in dark mode and dark in light mode.
    static juce::Colour templateColour (std::optional<juce::Colour> trayColour, std::optional<juce::Colour> background, bool darkMode);
    // The tray's colour and the application's mode as they are now, over the background given.
    static juce::Colour currentTemplateColour (std::optional<juce::Colour> background = std::nullopt);
    // The picture's shape (its alpha) in the colour, as the system draws a template image.
    static juce::Image asTemplate (const juce::Image& picture, juce::Colour colour);

    void timerCallback() override;

    juce::Component& owner;
    // The picture at the item's size.
    juce::Image statusIcon;
    // The picture as given: the tray draws it at its own icon size.
    juce::Image sourceIcon;

    static juce::Image iconAtItemSize (const juce::Image&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusItemContainer)
};

// The item as a button of the tray: an icon window of our own in the desktop's system tray stands in
// for the status bar's button, drawing its own highlight and giving its own tool tip. Its mouse events
// reach handleEvent through the forwarder, which turns them into mouse events of the owner at (0, 0).
class ButtonBasedStatusItem : public StatusItemContainer
{
public:
    static constexpr int highlightMs = 150;

    ButtonBasedStatusItem (juce::Component& owner, const juce::Image& icon);
    ~ButtonBasedStatusItem() override;

    void configureIcon() override;
    void setHighlighted (bool) override;
    bool isHighlighted() const override;

    enum class EventType
    {
        leftMouseDown,
        leftMouseUp,
        rightMouseDown,
        rightMouseUp,
        mouseMoved,
        scrollWheel
    };

    // One event of the button; commandFlag: the event carried the command modifier.
    void handleEvent (EventType type, bool commandFlag);

    // Calls its owner's handleEvent.
    struct ButtonEventForwarderClass
    {
        ButtonBasedStatusItem* owner = nullptr;
        void handleEvent (EventType type, bool commandFlag) const
        {
            if (owner != nullptr)
                owner->handleEvent (type, commandFlag);
        }
    };

    class TrayButton;
    TrayButton& getButton() const noexcept { return *button; }

private:
    // The background behind the icon as its window last read it.
    std::optional<juce::Colour> background() const;

    ButtonEventForwarderClass forwarder;
    std::unique_ptr<TrayButton> button;
    juce::Colour shownColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonBasedStatusItem)
};

// The tray's icon: the item's picture at the size the tray gives, a highlight behind it while
// highlighted, and the tool tip "PRAVEL" while the pointer rests on it. It draws only when one of
// these changes.
class ButtonBasedStatusItem::TrayButton : private juce::Timer
{
public:
    // size: the icon's size in the display's pixels until a tray sizes it.
    TrayButton (const ButtonEventForwarderClass& forwarder, int size);
    ~TrayButton() override;

    // Shows the picture, scaled to the icon; the same window stays in the tray.
    void showPicture (const juce::Image& picture);
    const juce::Image& getPicture() const noexcept { return picture; }
    // What the icon shows now, at its size in pixels, on a clear background.
    juce::Image render() const;

    juce::String getTooltip() const { return tooltip; }
    void setIconTooltip (const juce::String& text) { tooltip = text; }
    void setHighlighted (bool);
    bool isHighlighted() const noexcept { return highlighted; }

    // The icon's window in the tray (its size, whether a tray holds it).
    pravel::platform::x11::TrayIconWindow& getWindow() const noexcept { return *window; }
    // The tool tip's window while it shows, else null.
    juce::Component* getShownTip() const noexcept { return tip.get(); }

    static constexpr int tooltipDelayMs = 700;

    // Called when the tray's background behind the icon reads differently.
    std::function<void()> backgroundChanged;

private:
    void pointer (const pravel::platform::x11::TrayIconWindow::PointerEvent&);
    void resized (int width, int height);
    void update();
    void hideTip();
    void timerCallback() override;

    const ButtonEventForwarderClass& forwarder;
    juce::String tooltip;
    juce::Image picture;
    mutable juce::Image scaled; // the picture at the icon's size, made when first drawn
    bool highlighted = false;
    juce::Point<int> pointerOnScreen;
    std::unique_ptr<juce::Component> tip;
    std::unique_ptr<pravel::platform::x11::TrayIconWindow> window;
};

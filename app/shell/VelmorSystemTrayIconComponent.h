#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <optional>

class StatusItemContainer;

// The application's status item: an invisible component on the desktop whose mouse handlers receive
// the clicks on the icon in the desktop's system tray. The icon shows where the desktop offers a tray.
class VelmorSystemTrayIconComponent : public juce::Component
{
public:
    VelmorSystemTrayIconComponent();
    ~VelmorSystemTrayIconComponent() override;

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
    // (light on a dark tray, dark on a light one), else light in dark mode and dark in light mode.
    static juce::Colour templateColour (std::optional<juce::Colour> trayColour, bool darkMode);
    // The tray's colour and the application's mode as they are now.
    static juce::Colour currentTemplateColour();
    // The picture's shape (its alpha) in the colour, as the system draws a template image.
    static juce::Image asTemplate (const juce::Image& picture, juce::Colour colour);

    void timerCallback() override;

    juce::Component& owner;
    // The picture at the item's size.
    juce::Image statusIcon;

    static juce::Image iconAtItemSize (const juce::Image&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusItemContainer)
};

// The item as a button of the tray: the framework's tray icon stands in for the status bar's button,
// drawing its own highlight and giving its own tool tip. Its mouse events reach handleEvent through
// the forwarder, which turns them into mouse events of the owner at (0, 0).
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
    ButtonEventForwarderClass forwarder;
    std::unique_ptr<TrayButton> button;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonBasedStatusItem)
};

// The tray's icon: draws the item's picture, a highlight behind it while highlighted, and tells
// the tool tip "PRAVEL".
class ButtonBasedStatusItem::TrayButton : public juce::SystemTrayIconComponent,
                                          public juce::TooltipClient
{
public:
    explicit TrayButton (const ButtonEventForwarderClass& forwarder);

    // Shows the picture; the first one also docks the icon in the tray, later ones only repaint.
    void showPicture (const juce::Image& picture);
    const juce::Image& getPicture() const noexcept { return picture; }

    juce::String getTooltip() override { return tooltip; }
    void setIconTooltip (const juce::String& text) { tooltip = text; }
    void setHighlighted (bool);
    bool isHighlighted() const noexcept { return highlighted; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    const ButtonEventForwarderClass& forwarder;
    juce::String tooltip;
    juce::Image picture;
    bool highlighted = false;
};

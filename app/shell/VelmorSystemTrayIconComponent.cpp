/*
 * Puts the application's icon in an X11 system tray and turns pointer input on it into mouse calls
 * on a component. VelmorSystemTrayIconComponent sits on the desktop through a peer with no window,
 * and it owns a ButtonBasedStatusItem while it has a valid image. The item recolours the picture
 * into a one-colour template, and its TrayButton renders that into pixels for the platform's tray
 * window. The window's pointer callbacks come back through the forwarder to handleEvent, which
 * builds MouseEvents for the component. The button also opens a tooltip window once the pointer
 * rests, and the item clears a press highlight by timer.
 */
#include "shell/VelmorSystemTrayIconComponent.h"

#include "shell/HostStartup.h"
#include "system/TrayColours.h"

namespace
{
// A desktop peer without a window or timer for a component that is never shown: it keeps the
// component's place and bounds on the desktop and nothing else.
class WindowlessPeer : public juce::ComponentPeer
{
public:
    // Starts from the component's bounds, since there is no native window to ask.
    WindowlessPeer (juce::Component& component, int styleFlags)
        : ComponentPeer (component, styleFlags), bounds (component.getBounds())
    {
    }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    // Only records the bounds and tells the component it moved, which keeps the local and global
    // conversions below in step with it.
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override
    {
        bounds = newBounds;
        handleMovedOrResized();
    }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using ComponentPeer::globalToLocal;
    using ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    // Every point lies outside, as nothing of this peer is on screen.
    bool contains (juce::Point<int>, bool) const override { return false; }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    // Reports success without doing anything, as there is no window to raise.
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override {}
    void toBehind (ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    // Repaints are dropped, since nothing is ever drawn through this peer.
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    juce::Rectangle<int> bounds;
};
} // namespace

VelmorSystemTrayIconComponent::VelmorSystemTrayIconComponent()
{
    // The desktop component's peer comes from createNewPeer, so no window appears.
    addToDesktop (0);
}

VelmorSystemTrayIconComponent::~VelmorSystemTrayIconComponent()
{
    // Drops the tray item before the rest of the component goes, since the item keeps a reference
    // to this component as its owner.
    statusItem.reset();
}

juce::ComponentPeer* VelmorSystemTrayIconComponent::createNewPeer (int styleFlags, void*)
{
    return new WindowlessPeer (*this, styleFlags);
}

void VelmorSystemTrayIconComponent::setIconImage (const juce::Image& image)
{
    iconImage = image;
    // An invalid image removes the icon from the tray; a later valid one creates it again.
    if (! image.isValid())
    {
        statusItem.reset();
        return;
    }

    // An existing item is recoloured and redrawn in place rather than recreated.
    if (statusItem != nullptr)
        statusItem->updateIcon (image);
    else
        statusItem = std::make_unique<ButtonBasedStatusItem> (*this, image);
}

void VelmorSystemTrayIconComponent::updateIconColour()
{
    if (statusItem != nullptr)
        statusItem->configureIcon();
}

StatusItemContainer::StatusItemContainer (juce::Component& o, const juce::Image& icon)
    : owner (o), statusIcon (iconAtItemSize (icon)), sourceIcon (icon)
{
}

StatusItemContainer::~StatusItemContainer()
{
    stopTimer();
}

juce::Image StatusItemContainer::iconAtItemSize (const juce::Image& image)
{
    // An icon that is already iconSize square is kept as it is.
    if (image.getWidth() == iconSize && image.getHeight() == iconSize)
        return image;
    return image.rescaled (iconSize, iconSize, juce::Graphics::highResamplingQuality);
}

void StatusItemContainer::updateIcon (const juce::Image& icon)
{
    statusIcon = iconAtItemSize (icon);
    sourceIcon = icon;
    configureIcon();
}

juce::Colour StatusItemContainer::templateColour (std::optional<juce::Colour> trayColour, std::optional<juce::Colour> background,
                                                  bool darkMode)
{
    // A colour the tray advertises wins, made fully opaque.
    if (trayColour.has_value())
        return trayColour->withAlpha (1.0f);
    if (background.has_value())
    {
        // Weighted luminance of the tray's background: 40, 40, 40 gives about 0.16 and a white
        // icon, while 200, 200, 200 gives about 0.78 and a black one.
        const float luminance = (0.2126f * (float) background->getRed() + 0.7152f * (float) background->getGreen()
                                 + 0.0722f * (float) background->getBlue())
                                / 255.0f;
        return luminance < 0.5f ? juce::Colours::white : juce::Colours::black;
    }
    // With neither a tray colour nor a background, the application's colour mode decides.
    return darkMode ? juce::Colours::white : juce::Colours::black;
}

juce::Colour StatusItemContainer::currentTemplateColour (std::optional<juce::Colour> background)
{
    std::optional<juce::Colour> tray;
    if (const auto colour = pravel::platform::x11::trayIconColour())
        tray = juce::Colour (*colour);
    auto* app = getAppIfAvailable();
    return templateColour (tray, background, app != nullptr && app->isDarkMode);
}

juce::Image StatusItemContainer::asTemplate (const juce::Image& picture, juce::Colour colour)
{
    juce::Image shape (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
    juce::Graphics g (shape);
    g.setColour (colour);
    // With fillAlphaChannelWithCurrentBrush set, only the picture's alpha is painted, in the
    // chosen colour, and its own colours are dropped.
    g.drawImageAt (picture, 0, 0, true);
    return shape;
}

void StatusItemContainer::timerCallback()
{
    // One-shot: the highlight from a press clears after highlightMs even if no release arrives.
    stopTimer();
    setHighlighted (false);
}

namespace
{
// The icon's starting size in pixels: the item's size in points on the main display.
int itemSizeInPixels()
{
    // The display's scale includes the application's own.
    float scale = 1.0f;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale = (float) display->scale;
    // Never below one pixel; a display scale of 2 doubles iconSize.
    return juce::jmax (1, juce::roundToInt ((float) StatusItemContainer::iconSize * scale));
}

// Halved step by step before the last step, so a large picture keeps its thin lines at icon size.
juce::Image scaledTo (juce::Image image, int width, int height)
{
    // Halving stops while the picture is still at least twice the target: a 512-pixel picture for
    // 32 pixels goes to 256, 128 and 64, then to 32 in the final step.
    while (image.getWidth() >= 2 * width * 2 && image.getHeight() >= 2 * height * 2)
        image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);
    if (image.getWidth() == width && image.getHeight() == height)
        return image;
    return image.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

// A small window with the look-and-feel's tool tip.
class TipWindow : public juce::Component
{
public:
    TipWindow (const juce::String& text, juce::Point<int> pointer) : tip (text)
    {
        setOpaque (false);
        setAlwaysOnTop (true);
        auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = displays.getDisplayForPoint (pointer);
        // Without a display at the pointer, a 65536-pixel square bounds the tip.
        const auto area = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1 << 16, 1 << 16);
        setBounds (getLookAndFeel().getTooltipBounds (tip, pointer, area));
        // The flags keep the tip out of key and mouse-click handling.
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses
                      | juce::ComponentPeer::windowIgnoresMouseClicks);
        setVisible (true);
    }

    const juce::String& getText() const noexcept { return tip; }

    void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, tip, getWidth(), getHeight()); }

private:
    juce::String tip;
};
} // namespace

ButtonBasedStatusItem::ButtonBasedStatusItem (juce::Component& o, const juce::Image& icon)
    : StatusItemContainer (o, icon)
{
    // Pointer events reach this item through the forwarder's owner link, which the destructor
    // clears before the button goes.
    forwarder.owner = this;
    // The tray sizes the icon; until it does, the item's 20 points.
    button = std::make_unique<TrayButton> (forwarder, itemSizeInPixels());
    // A tray that gives no colour: the icon contrasts with what the tray shows behind it.
    button->backgroundChanged = [this]
    {
        if (currentTemplateColour (background()) != shownColour)
            configureIcon();
    };
    configureIcon();
    button->setIconTooltip ("PRAVEL");
}

ButtonBasedStatusItem::~ButtonBasedStatusItem()
{
    // The highlight timer is stopped and the forwarder unlinked before the button and its tray
    // window are destroyed.
    stopTimer();
    forwarder.owner = nullptr;
    button.reset();
}

void ButtonBasedStatusItem::configureIcon()
{
    // The icon is a template: the tray shows its shape in the tray's colour.
    shownColour = currentTemplateColour (background());
    // The template is built from sourceIcon, the full-size picture, not the iconSize copy, so
    // TrayButton can scale it to whatever size the tray gives.
    button->showPicture (asTemplate (sourceIcon, shownColour));
}

std::optional<juce::Colour> ButtonBasedStatusItem::background() const
{
    // When the tray window reports no background, templateColour falls back to the mode.
    if (const auto read = button->getWindow().getBackground())
        return juce::Colour ((juce::uint32) *read);
    return std::nullopt;
}

void ButtonBasedStatusItem::setHighlighted (bool shouldHighlight)
{
    button->setHighlighted (shouldHighlight);
}

bool ButtonBasedStatusItem::isHighlighted() const
{
    return button->isHighlighted();
}

void ButtonBasedStatusItem::handleEvent (EventType type, bool commandFlag)
{
    const bool isDown = type == EventType::leftMouseDown || type == EventType::rightMouseDown;
    const bool isUp = type == EventType::leftMouseUp || type == EventType::rightMouseUp;
    // A release clears the highlight before anything else happens.
    if (isUp)
        setHighlighted (false);

    // The current keyboard modifiers, without mouse buttons; the pointer's control flag adds the
    // command modifier.
    auto modifiers = juce::ModifierKeys::getCurrentModifiersRealtime().withoutMouseButtons();
    if (commandFlag)
        modifiers = modifiers.withFlags (juce::ModifierKeys::commandModifier);
    // Scroll events and any other kinds stop here, so the component gets no wheel events.
    if (! isDown && ! isUp && type != EventType::mouseMoved)
        return;

    if (isDown)
        modifiers = modifiers.withFlags (type == EventType::leftMouseDown ? juce::ModifierKeys::leftButtonModifier
                                                                          : juce::ModifierKeys::rightButtonModifier);

    const auto now = juce::Time::getCurrentTime();
    // The event carries no position: the component gets the main mouse source, the modifiers and
    // the time, and it is both the event's component and its original component.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, modifiers,
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, &owner, &owner, now, {}, now, 1, false);
    if (isDown)
    {
        // The highlight shows at once, and the timer clears it later.
        setHighlighted (true);
        startTimer (highlightMs);
        owner.mouseDown (event);
    }
    else if (isUp)
    {
        owner.mouseUp (event);
    }
    else
    {
        owner.mouseMove (event);
    }
}

ButtonBasedStatusItem::TrayButton::TrayButton (const ButtonEventForwarderClass& f, int size) : forwarder (f)
{
    using Window = pravel::platform::x11::TrayIconWindow;
    Window::Callbacks callbacks;
    // The window's callbacks capture this button, and the destructor resets the window before the
    // rest of the button goes.
    callbacks.resized = [this] (int width, int height) { resized (width, height); };
    callbacks.pointer = [this] (const Window::PointerEvent& e) { pointer (e); };
    callbacks.backgroundChanged = [this]
    {
        if (backgroundChanged)
            backgroundChanged();
    };
    // The window starts at size pixels; the tray may change that later through the resized
    // callback.
    window = std::make_unique<Window> (size, "PRAVEL", std::move (callbacks));
}

ButtonBasedStatusItem::TrayButton::~TrayButton()
{
    stopTimer();
    window.reset();
    tip.reset();
}

void ButtonBasedStatusItem::TrayButton::showPicture (const juce::Image& newPicture)
{
    picture = newPicture;
    // Clearing scaled makes render scale the new picture.
    scaled = {};
    update();
}

void ButtonBasedStatusItem::TrayButton::setHighlighted (bool shouldHighlight)
{
    // An unchanged highlight skips the redraw.
    if (highlighted == shouldHighlight)
        return;
    highlighted = shouldHighlight;
    update();
}

void ButtonBasedStatusItem::TrayButton::resized (int, int)
{
    // render reads the new size from the window; only the cached scaled picture needs dropping
    // here.
    scaled = {};
    update();
}

juce::Image ButtonBasedStatusItem::TrayButton::render() const
{
    const int width = window->getWidth(), height = window->getHeight();
    juce::Image shown (juce::Image::ARGB, width, height, true);
    juce::Graphics g (shown);
    if (highlighted)
    {
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        // The highlight is a translucent white rounded square, with a corner radius of 4.8 pixels
        // at 24 pixels.
        g.fillRoundedRectangle (shown.getBounds().toFloat(), 0.2f * (float) juce::jmin (width, height));
        g.setOpacity (1.0f); // the picture is drawn at the context's opacity
    }
    if (picture.isValid())
    {
        // Square, as large as the icon allows, centred.
        const int side = juce::jmin (width, height);
        // The scaled picture is cached and redone only when the side changes, as after a tray
        // resize.
        if (! scaled.isValid() || scaled.getWidth() != side)
            scaled = scaledTo (picture, side, side);
        // Centred: on a 32 by 24 window, the 24-pixel picture starts 4 pixels from the left.
        g.drawImageAt (scaled, (width - side) / 2, (height - side) / 2);
    }
    return shown;
}

void ButtonBasedStatusItem::TrayButton::update()
{
    const auto shown = render();
    const juce::Image::BitmapData pixels (shown, juce::Image::BitmapData::readOnly);
    // lineStride is in bytes; divided by four it counts the 32-bit ARGB pixels per row, which the
    // tray window takes along with the pixel pointer.
    window->setPicture (shown.getWidth(), shown.getHeight(), reinterpret_cast<const std::uint32_t*> (pixels.data),
                        pixels.lineStride / 4);
}

void ButtonBasedStatusItem::TrayButton::pointer (const pravel::platform::x11::TrayIconWindow::PointerEvent& e)
{
    using Pointer = pravel::platform::x11::TrayIconWindow::Pointer;
    // The tray reports physical screen pixels, and the tip is placed in logical ones.
    pointerOnScreen = juce::Desktop::getInstance().getDisplays().physicalToLogical (juce::Point<int> (e.screenX, e.screenY));
    switch (e.kind)
    {
        case Pointer::entered:
            // The tip appears once the pointer has stayed for tooltipDelayMs.
            startTimer (tooltipDelayMs);
            return;
        case Pointer::left:
            hideTip();
            return;
        case Pointer::moved:
            // While no tip shows, each move restarts the delay, so the tip waits for the pointer
            // to rest.
            if (tip == nullptr)
                startTimer (tooltipDelayMs);
            forwarder.handleEvent (EventType::mouseMoved, e.control);
            return;
        case Pointer::leftDown:
            // Pressing or scrolling hides any tip and cancels one that is pending.
            hideTip();
            forwarder.handleEvent (EventType::leftMouseDown, e.control);
            return;
        case Pointer::rightDown:
            hideTip();
            forwarder.handleEvent (EventType::rightMouseDown, e.control);
            return;
        case Pointer::leftUp:
            forwarder.handleEvent (EventType::leftMouseUp, e.control);
            return;
        case Pointer::rightUp:
            forwarder.handleEvent (EventType::rightMouseUp, e.control);
            return;
        case Pointer::scroll:
            hideTip();
            forwarder.handleEvent (EventType::scrollWheel, e.control);
            return;
    }
}

void ButtonBasedStatusItem::TrayButton::timerCallback()
{
    stopTimer();
    // An empty tooltip shows nothing; otherwise the tip opens 12 pixels below the pointer.
    if (tooltip.isNotEmpty())
        tip = std::make_unique<TipWindow> (tooltip, pointerOnScreen + juce::Point<int> (0, 12));
}

void ButtonBasedStatusItem::TrayButton::hideTip()
{
    stopTimer();
    tip.reset();
}

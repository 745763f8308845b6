#include "shell/VelmorSystemTrayIconComponent.h"

VelmorSystemTrayIconComponent::VelmorSystemTrayIconComponent()
{
    addToDesktop (0);
}

VelmorSystemTrayIconComponent::~VelmorSystemTrayIconComponent()
{
    statusItem.reset();
}

void VelmorSystemTrayIconComponent::setIconImage (const juce::Image& image)
{
    iconImage = image;
    if (! image.isValid())
    {
        statusItem.reset();
        return;
    }

    if (statusItem != nullptr)
        statusItem->updateIcon (image);
    else
        statusItem = std::make_unique<ButtonBasedStatusItem> (*this, image);
}

StatusItemContainer::StatusItemContainer (juce::Component& o, const juce::Image& icon)
    : owner (o), statusIcon (iconAtItemSize (icon))
{
}

StatusItemContainer::~StatusItemContainer()
{
    stopTimer();
}

juce::Image StatusItemContainer::iconAtItemSize (const juce::Image& image)
{
    if (image.getWidth() == iconSize && image.getHeight() == iconSize)
        return image;
    return image.rescaled (iconSize, iconSize, juce::Graphics::highResamplingQuality);
}

void StatusItemContainer::updateIcon (const juce::Image& icon)
{
    statusIcon = iconAtItemSize (icon);
    configureIcon();
}

void StatusItemContainer::timerCallback()
{
    stopTimer();
    setHighlighted (false);
}

ButtonBasedStatusItem::ButtonBasedStatusItem (juce::Component& o, const juce::Image& icon)
    : StatusItemContainer (o, icon)
{
    forwarder.owner = this;
    button = std::make_unique<TrayButton> (forwarder);
    configureIcon();
    button->setIconTooltip ("PRAVEL");
}

ButtonBasedStatusItem::~ButtonBasedStatusItem()
{
    stopTimer();
    forwarder.owner = nullptr;
    button.reset();
}

void ButtonBasedStatusItem::configureIcon()
{
    // The desktop's tray draws the picture as it is (there is no template tinting here) and gives
    // the icon's window its size.
    button->setIconImage (statusIcon, statusIcon);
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
    if (isUp)
        setHighlighted (false);

    auto modifiers = juce::ModifierKeys::getCurrentModifiersRealtime().withoutMouseButtons();
    if (commandFlag)
        modifiers = modifiers.withFlags (juce::ModifierKeys::commandModifier);
    if (! isDown && ! isUp && type != EventType::mouseMoved)
        return;

    if (isDown)
        modifiers = modifiers.withFlags (type == EventType::leftMouseDown ? juce::ModifierKeys::leftButtonModifier
                                                                          : juce::ModifierKeys::rightButtonModifier);

    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, modifiers,
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, &owner, &owner, now, {}, now, 1, false);
    if (isDown)
    {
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

ButtonBasedStatusItem::TrayButton::TrayButton (const ButtonEventForwarderClass& f) : forwarder (f)
{
}

void ButtonBasedStatusItem::TrayButton::setHighlighted (bool shouldHighlight)
{
    if (highlighted == shouldHighlight)
        return;
    highlighted = shouldHighlight;
    repaint();
}

void ButtonBasedStatusItem::TrayButton::paint (juce::Graphics& g)
{
    if (highlighted)
    {
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        g.setOpacity (1.0f); // the picture is drawn at the context's opacity
    }
    juce::SystemTrayIconComponent::paint (g);
}

void ButtonBasedStatusItem::TrayButton::mouseDown (const juce::MouseEvent& e)
{
    forwarder.handleEvent (e.mods.isRightButtonDown() ? EventType::rightMouseDown : EventType::leftMouseDown, e.mods.isCommandDown());
}

void ButtonBasedStatusItem::TrayButton::mouseUp (const juce::MouseEvent& e)
{
    // The released button is still in the event's modifiers.
    forwarder.handleEvent (e.mods.isRightButtonDown() ? EventType::rightMouseUp : EventType::leftMouseUp, e.mods.isCommandDown());
}

void ButtonBasedStatusItem::TrayButton::mouseMove (const juce::MouseEvent& e)
{
    forwarder.handleEvent (EventType::mouseMoved, e.mods.isCommandDown());
}

void ButtonBasedStatusItem::TrayButton::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&)
{
    forwarder.handleEvent (EventType::scrollWheel, e.mods.isCommandDown());
}

#include "shell/VelmorSystemTrayIconComponent.h"

#include "shell/HostStartup.h"
#include "system/TrayColours.h"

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

void VelmorSystemTrayIconComponent::updateIconColour()
{
    if (statusItem != nullptr)
        statusItem->configureIcon();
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

juce::Colour StatusItemContainer::templateColour (std::optional<juce::Colour> trayColour, bool darkMode)
{
    if (trayColour.has_value())
        return trayColour->withAlpha (1.0f);
    return darkMode ? juce::Colours::white : juce::Colours::black;
}

juce::Colour StatusItemContainer::currentTemplateColour()
{
    std::optional<juce::Colour> tray;
    if (const auto colour = pravel::platform::x11::trayIconColour())
        tray = juce::Colour (*colour);
    auto* app = getAppIfAvailable();
    return templateColour (tray, app != nullptr && app->isDarkMode);
}

juce::Image StatusItemContainer::asTemplate (const juce::Image& picture, juce::Colour colour)
{
    juce::Image shape (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
    juce::Graphics g (shape);
    g.setColour (colour);
    g.drawImageAt (picture, 0, 0, true);
    return shape;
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
    // An embedding tray sizes the icon from its window as it docks it; a window of no size docks
    // one pixel wide.
    button->setSize (iconSize, iconSize);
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
    // The icon is a template: the tray shows its shape in the tray's colour.
    button->showPicture (asTemplate (statusIcon, currentTemplateColour()));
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

void ButtonBasedStatusItem::TrayButton::showPicture (const juce::Image& newPicture)
{
    const bool docked = picture.isValid();
    picture = newPicture;
    // Setting the framework's image docks the window again; once docked, a repaint is enough.
    if (! docked)
        setIconImage (picture, picture);
    repaint();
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
    g.drawImage (picture, getLocalBounds().toFloat(),
                 juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop | juce::RectanglePlacement::onlyReduceInSize);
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

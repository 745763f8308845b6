#include "shell/VelmorSystemTrayIconComponent.h"

void VelmorSystemTrayIconComponent::setIconImage (const juce::Image& image)
{
    iconImage = image;
    juce::SystemTrayIconComponent::setIconImage (image, image);
    setIconTooltip ("PRAVEL");
}

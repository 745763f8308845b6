#include "ShellTestSupport.h"

#include "shell/VelmorSystemTrayIconComponent.h"

namespace shelltest
{
juce::File writeArtifact (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return file;
}

juce::Image snapshot (juce::Component& component, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.drawImageAt (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f), 0, 0);
    return image;
}

void click (juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

juce::Image discPicture (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (image);
    g.setColour (colour);
    g.fillEllipse (4.0f, 4.0f, 56.0f, 56.0f);
    return image;
}

ButtonBasedStatusItem* statusItemOf (VelmorSystemTrayIconComponent& component)
{
    return dynamic_cast<ButtonBasedStatusItem*> (component.getStatusItem());
}
} // namespace shelltest

#include "ShellTestSupport.h"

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
} // namespace shelltest

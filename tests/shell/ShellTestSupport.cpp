/*
 * Helpers the shell tests use to turn components into pictures, check what reaches the screen, and
 * click buttons or reach a tray item. None of them keeps state between calls. The window count
 * opens and closes its own X display connection on every call.
 */
#include "ShellTestSupport.h"

#include "shell/VelmorSystemTrayIconComponent.h"

#include <X11/Xlib.h>

namespace shelltest
{
juce::File writeArtifact (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    // FileOutputStream writes at the end of an existing file, so the old file is deleted first;
    // the new picture then replaces it rather than being appended.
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
    // The component's snapshot is drawn at scale 1 over the filled background, so its transparent
    // areas take the background colour.
    g.drawImageAt (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f), 0, 0);
    return image;
}

int mappedNativeWindowsIn (juce::Component& component)
{
    auto* peer = component.getPeer();
    // A separate X connection is opened only when the component has a peer; a missing peer or a
    // failed connection gives -1.
    auto* display = peer != nullptr ? XOpenDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return -1;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int mapped = 0;
    // Only direct children of the peer's window are queried. Each child counts when its map state
    // is viewable, and the returned list is freed afterwards.
    if (XQueryTree (display, (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                ++mapped;
        }
        if (children != nullptr)
            XFree (children);
    }
    XCloseDisplay (display);
    return mapped;
}

void click (juce::Button& button)
{
    // triggerClick delivers the click through the message queue, so the loop runs briefly to let
    // the button's handlers fire before the caller checks.
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

juce::Image discPicture (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (image);
    g.setColour (colour);
    // Leaves a 4 pixel margin on every side: 4 + 56 + 4 fills the 64 pixel width.
    g.fillEllipse (4.0f, 4.0f, 56.0f, 56.0f);
    return image;
}

ButtonBasedStatusItem* statusItemOf (VelmorSystemTrayIconComponent& component)
{
    return dynamic_cast<ButtonBasedStatusItem*> (component.getStatusItem());
}
} // namespace shelltest

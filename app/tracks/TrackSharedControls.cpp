// The widgets every strip kind sets up alike: picture buttons, the send value labels, the view
// button, the direct out, the settings call-out and the document's listeners.
#include "tracks/Track.h"

#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "base/Commands.h"
#include "mixer/GraphDocumentComponent.h"
#include "remote/OscComponent.h"
#include "tracks/TrackSettingsDialog.h"

#include <cmath>

// The eight pictures follow DrawableButton::setImages order: normal, over, down, disabled, then
// the same four for the toggled-on state. For link, off shows linkOff and linkOffOver, and on
// shows linkOn and linkOnOver.
Track::ButtonPictures Track::sharedPictures (SharedButton button, bool dark)
{
    const auto& p = StaticImagesHolder::get().forMode (dark);
    switch (button)
    {
        case SharedButton::link:
            return { p.linkOff.get(), p.linkOffOver.get(), p.linkOn.get(), p.linkOn.get(),
                     p.linkOn.get(), p.linkOnOver.get(), p.linkOn.get(), p.linkOnOver.get() };
        case SharedButton::mute:
            return { p.transmitterMuted.get(), p.transmitterMuted.get(), p.transmitterActive.get(), p.transmitterMuted.get(),
                     p.transmitterActive.get(), p.transmitterMuted.get(), p.transmitterActive.get(), p.transmitterMuted.get() };
        case SharedButton::monitorA:
            return { p.transmitterActive.get(), p.transmitterActiveOver.get(), p.transmitterMuted.get(), p.transmitterMuted.get(),
                     p.transmitterMuted.get(), p.transmitterMutedOver.get(), p.transmitterMuted.get(), p.transmitterMutedOver.get() };
        case SharedButton::monitorC:
            return { p.headphonesActive.get(), p.headphonesActiveOver.get(), p.headphonesMuted.get(), p.headphonesMuted.get(),
                     p.headphonesMuted.get(), p.headphonesMutedOver.get(), p.headphonesMuted.get(), p.headphonesMutedOver.get() };
        case SharedButton::recordArm:
            return { p.recordArmOff.get(), p.recordArmOff.get(), p.recordArmOn.get(), p.recordArmOff.get(),
                     p.recordArmOn.get(), p.recordArmOn.get(), p.recordArmOn.get(), p.recordArmOff.get() };
        case SharedButton::directOut:
            // The first picture for normal and over, the second for the other six states.
            return { p.directOutOff.get(), p.directOutOff.get(), p.directOutOn.get(), p.directOutOn.get(),
                     p.directOutOn.get(), p.directOutOn.get(), p.directOutOn.get(), p.directOutOn.get() };
        case SharedButton::remove:
            return { p.remove.get(), p.removeOver.get(), p.remove.get(), p.remove.get(),
                     p.remove.get(), p.removeOver.get(), p.remove.get(), p.removeOver.get() };
    }
    // An unlisted kind gives all eight pictures null.
    return {};
}

void Track::applySharedPictures (juce::DrawableButton& button, SharedButton kind, bool dark)
{
    const auto p = sharedPictures (kind, dark);
    // Only the first picture is checked. If it is missing, the button keeps the pictures it
    // already had.
    if (p[0] != nullptr)
        button.setImages (p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void Track::setNormalAndOverPictures (juce::DrawableButton& button, const juce::Drawable* normal, const juce::Drawable* over)
{
    // One picture for every state except over, which uses the second. The toggled-on disabled
    // state gets none.
    button.setImages (normal, over, normal, normal, normal, normal, normal, nullptr);
}

std::unique_ptr<juce::Drawable> Track::picture (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

int Track::scaledUp (double value, double scale)
{
    return (int) std::floor (value * scale + 0.5);
}

void Track::placeScaled (juce::Component& child, int x, int y, int width, int height)
{
    // applicationScale is a percentage: at 150, a 20 by 10 box at 4,4 is placed at 6,6 with size
    // 30 by 15.
    const auto s = graphDocument.applicationScale / 100.0;
    child.setBounds (scaledUp (x, s), scaledUp (y, s), scaledUp (width, s), scaledUp (height, s));
}

// Buttons take copies: the shared pictures outlive no strip.
void Track::initPictureButton (juce::DrawableButton& button, const juce::String& name, const juce::String& id,
                               const ButtonPictures& pictures, bool toggleState)
{
    std::array<std::unique_ptr<juce::Drawable>, 8> copies;
    // Null slots stay null, so a set with fewer pictures passes its gaps through.
    for (size_t k = 0; k < copies.size(); ++k)
        copies[k] = pictures[k] != nullptr ? pictures[k]->createCopy() : nullptr;
    initDrawableButton (button, name, id, copies[0], copies[1], copies[2], copies[3], copies[4], copies[5], copies[6], copies[7],
                        toggleState);
}

void Track::initStreamVolumeLabels()
{
    for (auto [label, fader] : { std::pair { &stream1VolumeLabel, &stream1Volume }, std::pair { &stream2VolumeLabel, &stream2Volume } })
    {
        addAndMakeVisible (*label);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, juce::Colours::black);
        // A value at or below the fader's minimum shows as "-inf"; otherwise it shows one decimal
        // without a unit, so -6.04 shows as -6.0.
        label->setText (juce::Decibels::toString (fader->getValue(), 1, fader->getMinimum(), false, "-inf"), juce::dontSendNotification);
        // The labels start hidden and are added before any view change shows them.
        label->setVisible (false);
    }
}

void Track::initViewStateButton (const juce::String& name, const juce::String& id)
{
    viewStateImages[lightOff] = StaticImagesHolder::createViewStateImage (false, false);
    viewStateImages[lightOn] = StaticImagesHolder::createViewStateImage (false, true);
    viewStateImages[lightOffOver] = StaticImagesHolder::createViewStateImage (false, true);
    viewStateImages[lightOnOver] = StaticImagesHolder::createViewStateImage (false, true);
    initDrawableButton (viewStateButton, name, id, viewStateImages[lightOff], viewStateImages[lightOffOver], viewStateImages[lightOn],
                        viewStateImages[lightOn], viewStateImages[lightOn], viewStateImages[lightOnOver], viewStateImages[lightOn],
                        viewStateImages[lightOnOver], false);
    // The toggle is flipped here without notification, so viewState and the layout follow every
    // click. viewState 1 is the plugin view and 0 the fader view.
    viewStateButton.onClick = [this]
    {
        viewStateButton.setToggleState (! viewStateButton.getToggleState(), juce::dontSendNotification);
        viewState = viewStateButton.getToggleState() ? 1 : 0;
        // resized lays out the widgets for the new view before the repaint.
        resized();
        repaint();
    };
}

void Track::initDirectOutLabelAndList (const juce::String& labelId, const juce::String& listName)
{
    initLabel (directOutputLabel, labelId);
    directOutputLabel.setVisible (false);
    directOutputLabel.setColour (juce::Label::textColourId, juce::Colour (0xffc4c4c4));
    directOutputLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    int directOutFlags = 0x4;
    initComboBox (directOutputDropDown, listName, directOutFlags);
}

void Track::initDirectOutButton (const juce::String& name, const juce::String& id)
{
    initPictureButton (directOutButton, name, id, sharedPictures (SharedButton::directOut, false), false);
    directOutButton.onClick = [this] { toggleDirectOut(); };
}

void Track::toggleDirectOut()
{
    // The state flips before directOutChanged so that it sees the new state.
    directOutButton.setToggleState (! directOutButton.getToggleState(), juce::dontSendNotification);
    directOutChanged();
}

void Track::applyDirectOutPictures (bool dark)
{
    applySharedPictures (directOutButton, SharedButton::directOut, dark);
}

void Track::initDeleteButton (const juce::String& name, const juce::String& id)
{
    initPictureButton (deleteTrackButton, name, id, sharedPictures (SharedButton::remove, false), false);
    deleteTrackButton.onClick = [this] { removeTrack (true); };
}

void Track::showWidgetsOfTheView()
{
    // In the fader view the two stream faders and their link show, and the plugin widgets hide.
    // The plugin view is the reverse and also hides the stream value labels.
    const auto pluginView = viewState != 0;

    for (auto* c : std::initializer_list<juce::Component*> { &stream1Volume, &stream2Volume, &streamVolumesLink })
        c->setVisible (! pluginView);
    if (pluginView)
    {
        stream1VolumeLabel.setVisible (false);
        stream2VolumeLabel.setVisible (false);
    }
    // The output fader and the direct-out list are hidden in both views.
    outputVolume.setVisible (false);
    pluginPanel->setVisible (pluginView);
    // The direct-out label shows only in the plugin view with direct out switched on.
    directOutputLabel.setVisible (pluginView && directOutButton.getToggleState());
    directOutputDropDown.setVisible (false);
    for (auto* c : std::initializer_list<juce::Component*> { &directOutButton, &pluginsLabel, &directToLabel, &recordArm })
        c->setVisible (pluginView);
}

void Track::listenToDocument (bool listen, std::initializer_list<juce::Slider*> faders, std::initializer_list<juce::Button*> buttons)
{
    // The document is registered only for the listener interfaces it implements; a failed cast
    // skips that group. Calls with listen false must pass the same widgets to undo the
    // registration.
    if (auto* sliders = dynamic_cast<juce::Slider::Listener*> (&graphDocument))
        for (auto* fader : faders)
            listen ? fader->addListener (sliders) : fader->removeListener (sliders);

    if (auto* clicks = dynamic_cast<juce::Button::Listener*> (&graphDocument))
        for (auto* b : buttons)
            listen ? b->addListener (clicks) : b->removeListener (clicks);
}

juce::CallOutBox& Track::launchTrackSettingsCallOut (int width, int height, std::function<void (Track*)> closed)
{
    // The strip may be gone when a forwarded key quit while the box was open.
    juce::Component::SafePointer<Track> strip (this);
    auto dialog = std::make_unique<TrackSettingsDialog> (trackNameLabel, trackLabelAlpha, trackIdText, trackColour, trackImageButton,
                                                         [strip, closed] { closed (strip.getComponent()); });
    dialog->onNameChanged = [strip]
    {
        // Without a remote controller component the name change is not sent.
        if (strip == nullptr || strip->graphDocument.oscComponent == nullptr)
            return;
        const auto id = strip->trackNameLabel.getComponentID();
        strip->graphDocument.oscComponent->sendOsc (Commands::getCommandIdFromComponentId (id), id, false);
    };
    dialog->setName ("trackSettingsDialog");
    dialog->setColour (0x1007000, juce::Colours::transparentBlack);
    const auto s = graphDocument.applicationScale / 100.0;
    dialog->setSize (scaledUp (width, s), scaledUp (height, s));
    // The call-out box takes ownership of the dialog and points at the name button's place on
    // screen.
    return juce::CallOutBox::launchAsynchronously (std::move (dialog), trackNameButton.getScreenBounds(), nullptr);
}

void Track::renameDirectOutAfterTheStrip()
{
    // Only a strip with direct out on has a driver to rename.
    if (! directOutButton.getToggleState())
        return;
    // The driver is found by the label's current text, so the label is updated only afterwards.
    // The next rename then finds the new name.
    graphDocument.renameDriverForDirectOut (directOutputLabel.getText(), trackNameLabel.getText());
    directOutputLabel.setText ("PRAVEL " + trackNameLabel.getText(), juce::dontSendNotification);
}

/*
 * Runs a strip's direct-out switch. directOutChanged puts a progress bar over the direct-out
 * label. It then either finds or creates a driver device named "PRAVEL " plus the strip name and
 * binds it, or unbinds the endpoint and deletes the device when no other strip is bound to it.
 * createAndAssignDriverForDirectOut turns on and shows an existing device before binding it, while
 * a device it only creates is bound later, by the device-list change.
 * assignDriverForDirectOutDirectly moves the strip's direct-out endpoint in the document,
 * re-wires, and removes the bar; directOutProgress marks the stages at 0.3 and 0.7.
 */
#include "tracks/Track.h"

#include "devices/DriverProtocol.h"
#include "devices/RoutingWaits.h"
#include "devices/VelmorAggregatedDevice.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "mixer/GraphDocumentComponent.h"
#include "tracks/SamplerTrack.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

namespace
{
const juce::String directOutNamePrefix ("PRAVEL ");
}

juce::String Track::getTrackName()
{
    const auto text = trackNameLabel.getText();
    return text.isEmpty() ? getTrackInitialName() : text;
}

void Track::directOutChanged()
{
    // The bound device, not the current name: a rename or a session load may have changed the name since.
    auto bound = directOutputLabel.getText();
    // When the label is empty or shows no device, the routing is asked which device the direct-out
    // client is bound to now.
    if (bound.isEmpty() || bound == getNoDeviceString())
    {
        juce::String uid;
        deviceSettingsPanel.getClientDeviceName (directOutClient, bound, false, uid);
    }

    // The bar stands over the label until the binding is done.
    if (directOutProgressBar == nullptr)
    {
        // The label is emptied only when a new bar is made; the bar reads directOutProgress by
        // reference, which starts again at 0.
        directOutputLabel.setText ({}, juce::sendNotificationSync);
        directOutProgressBar = std::make_unique<juce::ProgressBar> (directOutProgress);
        directOutProgress = 0.0;
    }
    directOutProgressBar->setVisible (true);
    addAndMakeVisible (*directOutProgressBar);
    directOutProgressBar->setBounds (directOutputLabel.getBounds());

    // The switch has already been flipped when this runs, so on means the direct out is being
    // turned on.
    if (directOutButton.getToggleState())
    {
        createAndAssignDriverForDirectOut();
    }
    else
    {
        // `bound` was read before unbinding, because afterwards the routing reports no device for
        // this client and the deletion check would have nothing to go by.
        assignDriverForDirectOutDirectly (getTrackName(), true);
        if (! isDirectOutDeviceUsedByAnotherStrip (bound))
            graphDocument.deleteDriverForDirectOut (bound, false);
    }

    // A device that was only created keeps the bar at this until the device-list change binds it.
    directOutProgress = 0.3;
}

bool Track::isDirectOutDeviceUsedByAnotherStrip (const juce::String& device)
{
    // An empty name or the no-device text never counts as in use.
    if (device.isEmpty() || device == getNoDeviceString())
        return false;

    // Every strip kind is checked; the sampler strip only when it exists.
    juce::Array<Track*> strips;
    for (auto* s : graphDocument.applicationTracks) strips.add (s);
    for (auto* s : graphDocument.inputTracks) strips.add (s);
    for (auto* s : graphDocument.monitorTracks) strips.add (s);
    if (auto* s = graphDocument.samplerTrack.get()) strips.add (s);

    for (auto* strip : strips)
    {
        // Itself and strips without a direct-out client are skipped.
        if (strip == this || strip->directOutClient == eDevicesClientsNone)
            continue;
        juce::String name, uid;
        deviceSettingsPanel.getClientDeviceName (strip->directOutClient, name, false, uid);
        if (name == device)
            return true;
    }
    return false;
}

void Track::createAndAssignDriverForDirectOut()
{
    const auto stripName = getTrackName();
    // No device name is built from an empty name or the no-device text; nothing happens then.
    if (stripName.isEmpty() || stripName == getNoDeviceString())
        return;

    const auto deviceName = directOutNamePrefix + stripName;
    juce::StringArray names, uids;
    juce::Array<int> numChannels;
    juce::Array<bool> isAlive, isHidden;
    juce::Array<juce::Time> created;
    graphDocument.getDriverNamesAndUIDsAndNumChannelsAndIsAlive (names, uids, numChannels, isAlive, isHidden, created);

    int channels = 2;
    for (int i = 0; i < names.size(); ++i)
    {
        // A match needs both the exact name and a UID carrying the direct-out prefix, so a
        // same-named device of another kind is not reused.
        if (names[i] != deviceName || ! uids[i].contains (kDirectOutUIDPrefix))
            continue;

        if (! isAlive[i])
        {
            // A device that is not alive is turned on, and the thread waits 500 ms before showing
            // and binding it.
            graphDocument.performDriverAction (deviceName, uids[i], channels, eDriverActionTurnOn, 0.0);
            RoutingWaits::sleep (500);
        }
        if (isHidden[i])
            graphDocument.performDriverAction (deviceName, uids[i], channels, eDriverActionShow, 0.0);
        assignDriverForDirectOutDirectly (stripName, false);
        return;
    }

    // Creation only: the UID is the direct-out prefix plus the strip name, and binding waits for
    // the device-list change.
    graphDocument.performDriverAction (deviceName, kDirectOutUIDPrefix + stripName, channels, eDriverActionCreate, 0.0);
}

void Track::assignDriverForDirectOutDirectly (const juce::String& name, bool unbind)
{
    directOutProgress = 0.7;
    // With the switch off, a bind request is dropped and only the bar goes.
    if (! directOutButton.getToggleState() && ! unbind)
    {
        directOutProgressBar.reset();
        return;
    }

    auto& routing = deviceSettingsPanel;
    const auto noDevice = getNoDeviceString();
    const auto device = unbind ? noDevice : directOutNamePrefix + name;

    juce::String previous, previousUID;
    routing.getClientDeviceName (directOutClient, previous, false, previousUID);
    // When the routing already has the target bound, only the label is restored.
    if (previous == device || (previous == noDevice && device == noDevice))
    {
        // Nothing to change; the label names what is bound again (the bar had emptied it).
        directOutputLabel.setText (previous.isEmpty() ? noDevice : previous, juce::dontSendNotification);
        directOutProgressBar.reset();
        return;
    }

    // The driver's devices have two channels.
    directOutMultiChannel = 2;
    // Unbinding moves the endpoint with empty assignments; binding uses channels 0 and 1 for both
    // the channels and the layout.
    ChannelsAssignment channels, layout;
    if (! unbind)
        channels = layout = ChannelsAssignment { 0, 1 };
    graphDocument.moveEndpoint (device, previous, directOutClient, channels, layout, false);
    directOutChannels = channels;
    directOutputLabel.setText (device, juce::dontSendNotification);
    // Re-wiring is skipped while the document defers device setup, and a failed re-wire after an
    // unbind is not undone.
    if (! graphDocument.deviceSetupDeferred && ! graphDocument.applyAndRewire() && ! unbind)
    {
        // A closed device would silence the whole mixer: back to no device, as a failed device choice.
        ChannelsAssignment none, noLayout;
        graphDocument.moveEndpoint (noDevice, device, directOutClient, none, noLayout, false);
        directOutChannels = none;
        directOutputLabel.setText (noDevice, juce::dontSendNotification);
        directOutButton.setToggleState (false, juce::dontSendNotification);
        graphDocument.applyAndRewire();
    }
    // The label is hidden while it shows no device.
    directOutputLabel.setVisible (directOutputLabel.getText() != noDevice);
    directOutProgressBar.reset();
}

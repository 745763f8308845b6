// The mixer document's application routing: the list of applications the application strips offer,
// each strip's volume for its application's clients, and a strip's choice routed on the capture device.
#include "mixer/GraphDocumentComponent.h"

#include "devices/CFDictionaryValues.h"
#include "devices/VelmorAggregatedDevice.h"
#include "tracks/ApplicationTrack.h"

#include <cmath>
#include <iostream>

namespace
{
// The application-capture device is looked up and assigned by this name.
constexpr const char* captureDeviceName = "PRAVEL";
// Four-character Core Audio selectors for the capture device's client list, its per-client volume
// and its per-client routing.
constexpr AudioObjectPropertySelector clientListSelector = 'clad', clientVolumeSelector = 'apsv', routingSelector = 'rout';
// The parking pair is channels 18 and 19. Strip i's own pair starts at 2*i+2, so strip 0 uses 2
// and 3, and strip 3 uses 8 and 9.
constexpr int parkingFirstChannel = 18;

// Every capture-device message uses global scope on the main element.
AudioObjectPropertyAddress captureAddress (AudioObjectPropertySelector selector)
{
    return { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
}

// Releases a Core Foundation object on every path out of a scope.
struct ScopedCFRelease
{
    // Holds one reference, which is dropped when the scope ends; a null object is skipped.
    CFTypeRef object = nullptr;
    ~ScopedCFRelease()
    {
        if (object != nullptr)
            CFRelease (object);
    }
};

// These names have no clients of their own, so routing never sends anything for them.
bool isPseudoApplication (const juce::String& name)
{
    return name.isEmpty() || name == getNoDeviceString() || name == desktopAudioName;
}

// The workspace's icon drawn into a bitmap of its own size and passed through PNG, as the drop-downs
// show every icon.
juce::Image pictureOf (const juce::Image& icon)
{
    juce::Image bitmap (juce::Image::ARGB, icon.getWidth(), icon.getHeight(), true);
    {
        // The Graphics context is scoped so that drawing is finished before the bitmap is encoded.
        juce::Graphics g (bitmap);
        g.drawImageAt (icon, 0, 0);
    }
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (bitmap, png);
    // If decoding fails, loadFrom returns an invalid image, and the drop-down then shows no icon.
    return juce::ImageFileFormat::loadFrom (png.getData(), png.getDataSize());
}

// One dictionary per client: {"cid", "rt1", "rt2"}.
void appendRouting (CFMutableArrayRef list, const std::vector<VelmorClient>& clients, int first)
{
    using namespace cfvalues;
    // For first = 18 each client gets rt1 18 and rt2 19; for strip 1's own pair it gets 4 and 5.
    for (const auto& client : clients)
    {
        auto element = dictionaryOf ({ { "cid", numberOf ((SInt32) client.clientID) },
                                       { "rt1", numberOf ((SInt32) first) },
                                       { "rt2", numberOf ((SInt32) (first + 1)) } });
        CFArrayAppendValue (list, element);
        // The callers' arrays are created with kCFTypeArrayCallBacks, which retain each element,
        // so the creation reference is released here.
        CFRelease (element);
    }
}
} // namespace

void GraphDocumentComponent::sendCaptureDeviceMessage (AudioObjectPropertySelector selector, CFArrayRef elements)
{
    const auto address = captureAddress (selector);
    try
    {
        // The device receives the array reference itself, so the size passed is that of one
        // pointer.
        AudioObjectSetPropertyData (captureDeviceId, &address, 0, nullptr, sizeof (elements), &elements);
    }
    catch (...)
    {
        std::cout << driverExceptionLine << std::endl;
    }
}

// Entries missing any of cid, pid, bid or sio, or holding one of the wrong type, are skipped. The
// rest are appended with the sio flag as their doing-IO state.
void GraphDocumentComponent::readCaptureClientList (CFArrayRef list, std::vector<VelmorClient>& clients)
{
    using namespace cfvalues;
    forEachDictionary (list, [&clients] (CFDictionaryRef element)
    {
        SInt32 clientID = 0, processID = 0;
        const auto bundle = (CFStringRef) valueOfType (element, "bid", CFStringGetTypeID());
        const auto doingIO = (CFBooleanRef) valueOfType (element, "sio", CFBooleanGetTypeID());
        if (! integerOf (element, "cid", clientID) || ! integerOf (element, "pid", processID) || bundle == nullptr
            || doingIO == nullptr)
            return;

        clients.push_back ({ clientID, processID, stringOf (bundle), true, CFBooleanGetValue (doingIO) != 0 });
    });
}

void GraphDocumentComponent::fillApplicationsList()
{
    auto& bridge = runningApplicationsBridge;
    // Entries are kept and only their client lists are emptied, so names and their stored volumes
    // and icons survive a rebuild.
    for (auto& [name, entry] : bridge.applications)
        entry.first.clear();

    // Running applications the user can see.
    for (const auto& application : pravel::platform::Workspace::shared().runningApplications())
    {
        // Background-only applications, with the prohibited activation policy, never appear in the
        // list.
        if (application.activationPolicy == pravel::platform::ApplicationActivationPolicy::prohibited)
            continue;
        const auto name = juce::String::fromUTF8 (application.localizedName.c_str());
        const auto icon = application.icon.isValid() ? pictureOf (application.icon) : juce::Image();
        // Each running application is recorded with client id 0 and its process id, so capture
        // clients with the same process id can be matched to it below.
        bridge.addApplication (name, icon, { 0, (int) application.processIdentifier, name, false, false },
                               applicationDisplayUnchanged);
    }

    // The rows that are listed without a client of their own: the placeholders.
    for (const auto& [name, row] : applicationsHardListGroup())
        if (row.second == applicationDisplayAlways || row.second == applicationDisplayWithIcon)
            bridge.addApplication (name, name == desktopAudioName ? getDesktopAudioIcon() : juce::Image(),
                                   { -1, 0, {}, false, false }, row.second);

    try
    {
        // The capture device's clients, by bundle identifier, else by process id.
        std::vector<VelmorClient> clients;
        {
            // The returned array is released when this block ends, whether or not the read
            // succeeded.
            ScopedCFRelease answer;
            try
            {
                const auto address = captureAddress (clientListSelector);
                CFArrayRef list = nullptr;
                UInt32 size = sizeof (list);
                const auto status = AudioObjectGetPropertyData (captureDeviceId, &address, 0, nullptr, &size, &list);
                answer.object = list;
                // Only a successful read that returned a whole reference is parsed.
                if (status == kAudioHardwareNoError && size == sizeof (list))
                    readCaptureClientList (list, clients);
            }
            catch (...)
            {
                std::cout << driverExceptionLine << std::endl;
            }
        }

        for (const auto& client : clients)
        {
            // Clients that report process id 0 are not listed.
            if (client.processID == 0)
                continue;

            bool matched = false;
            // A bundle identifier found in several hard-list rows adds the client to each of those
            // rows, and the process-id search is then skipped.
            for (const auto& [name, row] : applicationsHardListGroup())
                if (row.first.contains (client.bundleID))
                {
                    bridge.addApplication (name, {}, client, row.second);
                    matched = true;
                }
            if (matched)
                continue;

            juce::String owner;
            // Finds the entry that already holds a client with the same process id; if several do,
            // the last one in map order wins.
            for (const auto& [name, entry] : bridge.applications)
                for (const auto& known : entry.first)
                    if (known.processID == client.processID)
                        owner = name;
            // A client that matches neither by bundle nor by process id is dropped.
            if (owner.isNotEmpty())
                bridge.addApplication (owner, {}, client, applicationDisplayWithClient);
        }

        // Rebuilt client lists get each strip's current volume straight away.
        for (int i = 0; i < numApplicationTracks; ++i)
            updateDriverVolume (i);

        // A rebuilt drop-down selects its application again, asynchronously, so the strip routes the
        // application's new clients.
        if (applicationTracks.size() == numApplicationTracks)
            for (auto* strip : applicationTracks)
                strip->updateClientDropDownList();
    }
    catch (...)
    {
        std::cout << driverExceptionLine << std::endl;
    }
}

void GraphDocumentComponent::updateDriverVolume (int stripIndex)
{
    // The index must be in range and every strip must exist.
    if (stripIndex < 0 || applicationTracks.size() != numApplicationTracks || stripIndex >= numApplicationTracks)
        return;

    auto& strip = *applicationTracks[stripIndex];
    const auto found = runningApplicationsBridge.applications.find (strip.mainDropDown.getText());
    // Unlisted entries are not sent a volume.
    if (found == runningApplicationsBridge.applications.end() || ! found->second.second.isListed)
        return;

    const auto value = (float) strip.outputVolume.getValue();
    // Converts dB to linear gain: -6 dB gives 10^-0.3, about 0.50, and 0 dB gives 1. A slider at
    // its minimum sends 0, which is silence.
    const auto gain = value > (float) strip.outputVolume.getMinimum() ? std::pow (10.0f, value * 0.05f) : 0.0f;

    using namespace cfvalues;
    auto list = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    // One entry per client; an application with no clients sends an empty array.
    for (const auto& client : found->second.first)
    {
        auto element = dictionaryOf ({ { "cid", numberOf ((SInt32) client.clientID) }, { "vol", numberOf ((Float32) gain) } });
        CFArrayAppendValue (list, element);
        CFRelease (element);
    }
    sendCaptureDeviceMessage (clientVolumeSelector, list);
    CFRelease (list);
}

bool GraphDocumentComponent::applicationEndpointHoldsPair (int endpoint, int firstChannel) const
{
    std::vector<int> channels, ordinals;
    deviceSettingsPanel->getClientChannels ((eDevicesClients) endpoint, channels, ordinals, true);
    const auto has = [&channels] (int channel) { return std::find (channels.begin(), channels.end(), channel) != channels.end(); };
    // The pair is held when the first channel is present and, if the endpoint has two or more
    // channels, the next one too. Channels {18} and {18, 19} hold 18, but {18, 20} does not.
    return has (firstChannel) && (channels.size() < 2 || has (firstChannel + 1));
}

void GraphDocumentComponent::assignApplicationEndpoint (int endpoint, int first, int second)
{
    // The same pair is passed for both channel sides.
    const ChannelsAssignment channels { first, second };
    deviceSettingsPanel->assignUnitedAggregatedDevice (captureDeviceName, captureDeviceName, (eDevicesClients) endpoint,
                                                       channels, channels, true, true);
}

void GraphDocumentComponent::moveApplicationStrip (int stripIndex, int firstChannel, bool withParkingExchange,
                                                   bool& parkingMoved, bool& stripMoved)
{
    // Strip endpoints follow eDevicesClientsApplicationTrack0 in strip order.
    const int endpoint = eDevicesClientsApplicationTrack0 + stripIndex;
    if (withParkingExchange)
    {
        // The parking endpoint takes the channels the strip leaves.
        std::vector<int> channels, ordinals;
        deviceSettingsPanel->getClientChannels ((eDevicesClients) endpoint, channels, ordinals, true);
        const int c0 = channels.size() > 0 ? channels[0] : -1;
        const int c1 = channels.size() > 1 ? channels[1] : -1;
        // A strip going to parking (18) means parking must take the strip's own pair. For strip 1
        // that is checked at 4. A strip going home means parking must be back on 18.
        const int check = firstChannel == parkingFirstChannel ? 2 * stripIndex + 2 : parkingFirstChannel;
        if (! applicationEndpointHoldsPair (eDevicesClientsApplicationsParking, check))
        {
            // When the strip held exactly 18 and 19, parking is assigned -1, -1. Otherwise it gets
            // the strip's current c0 and c1, which are -1 where the strip had fewer channels.
            if (c0 == parkingFirstChannel && c1 == parkingFirstChannel + 1)
                assignApplicationEndpoint (eDevicesClientsApplicationsParking, -1, -1);
            else
                assignApplicationEndpoint (eDevicesClientsApplicationsParking, c0, c1);
            parkingMoved = true;
        }
    }
    // Assigns only when the pair is not already held, and reports the move through the flags so
    // the caller applies the change once.
    if (! applicationEndpointHoldsPair (endpoint, firstChannel))
    {
        assignApplicationEndpoint (endpoint, firstChannel, firstChannel + 1);
        stripMoved = true;
    }
}

void GraphDocumentComponent::updateSelectedApplication (int stripIndex)
{
    // Returns early when the strip is missing or the panel is not yet built.
    if (stripIndex < 0 || stripIndex >= applicationTracks.size() || stripIndex >= numApplicationTracks
        || deviceSettingsPanel == nullptr)
        return;

    auto& strip = *applicationTracks[stripIndex];
    const auto chosen = strip.mainDropDown.getText();
    if (chosen.isEmpty())
        return;

    auto& applications = runningApplicationsBridge.applications;
    const auto noDevice = getNoDeviceString();
    // Restores the entry's stored volume and icon. The asynchronous notification runs the slider's
    // listeners later on the message thread.
    if (const auto entry = applications.find (chosen); entry != applications.end())
    {
        strip.outputVolume.setValue (entry->second.second.volume, juce::sendNotificationAsync);
        strip.trackImage.setImage (entry->second.second.icon);
    }

    // Channel moves on the capture device.
    auto& record = routedApplicationNames[(size_t) stripIndex];
    bool parkingMoved = false, stripMoved = false;
    // Leaving desktop audio sends the strip home, so strip 2 returns to 6 and 7. Choosing desktop
    // audio puts it on 18, with parking taking its pair.
    if (record.lastRoutedApplication == desktopAudioName && chosen != desktopAudioName)
        moveApplicationStrip (stripIndex, 2 * stripIndex + 2, true, parkingMoved, stripMoved);
    if (chosen == desktopAudioName)
        moveApplicationStrip (stripIndex, parkingFirstChannel, true, parkingMoved, stripMoved);

    // An application plays on one strip only: the strip that had it lets it go.
    if (chosen != noDevice)
        for (int other = 0; other < applicationTracks.size() && other < numApplicationTracks; ++other)
        {
            auto& loser = *applicationTracks[other];
            if (other == stripIndex || loser.mainDropDown.getText() != chosen)
                continue;

            const auto none = applications.find (noDevice);
            loser.trackImage.setImage (none != applications.end() ? none->second.second.icon : juce::Image());
            const int noneItem = none != applications.end() ? none->second.second.menuItemId : -1;
            // Selects the no-device item by id when the drop-down has it; otherwise it writes the
            // text directly.
            if (loser.mainDropDown.indexOfItemId (noneItem) >= 0)
                loser.mainDropDown.setSelectedId (noneItem, juce::dontSendNotification);
            else
                loser.mainDropDown.setText (noDevice, juce::dontSendNotification);
            loser.selectedApplicationName = noDevice;
            loser.trackNameLabel.setText (noDevice, juce::dontSendNotification);
            loser.repaint();
            routedApplicationNames[(size_t) other].lastRoutedApplication = noDevice;

            // The strip that lost desktop audio was on parking channels, so it goes back to its
            // own pair without a parking exchange.
            if (chosen == desktopAudioName)
            {
                bool unused = false;
                moveApplicationStrip (other, 2 * other + 2, false, unused, stripMoved);
            }
            else
            {
                for (auto* meter : { loser.meterL.get(), loser.meterR.get() })
                    if (meter != nullptr)
                        meter->resetPeakMeter();
                loser.setApplicationDropDownTooltip (noDevice);
            }
            break;
        }

    // All moves are pushed to the aggregated device at once. Rewiring waits while
    // deviceSetupDeferred is set.
    if (parkingMoved || stripMoved)
    {
        deviceSettingsPanel->setUnitedAggregatedDeviceChannels (audioDeviceSetup, true);
        if (! deviceSetupDeferred)
            applyAndRewire();
    }

    // The clients of the application the strip had go to the parking pair, the chosen one's to the strip.
    const auto previous = record.lastRoutedApplication;
    // Nothing is sent when both names are pseudo applications. Otherwise the previous
    // application's clients go to 18 and the chosen one's to the strip's first channel.
    if (! (isPseudoApplication (chosen) && isPseudoApplication (previous)))
    {
        auto list = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
        if (! isPseudoApplication (previous))
            if (const auto entry = applications.find (previous); entry != applications.end())
                appendRouting (list, entry->second.first, parkingFirstChannel);
        if (! isPseudoApplication (chosen))
            if (const auto entry = applications.find (chosen); entry != applications.end())
                appendRouting (list, entry->second.first, record.firstChannel);
        sendCaptureDeviceMessage (routingSelector, list);
        CFRelease (list);
    }
    // Updated after the routing message, so the next choice on this strip sees this one as the
    // previous application.
    record.lastRoutedApplication = chosen;

    strip.setApplicationDropDownTooltip (chosen);
    for (auto* meter : { strip.meterL.get(), strip.meterR.get() })
        if (meter != nullptr)
            meter->resetPeakMeter();
}

// Every strip's chosen application has its clients routed to 18 and 19. Each record is set to that
// choice, so a later updateSelectedApplication routes it back from parking.
void GraphDocumentComponent::routeChosenApplicationsToParking()
{
    auto list = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (int i = 0; i < applicationTracks.size() && i < numApplicationTracks; ++i)
    {
        const auto chosen = applicationTracks[i]->mainDropDown.getText();
        if (chosen.isEmpty() || chosen == getNoDeviceString())
            continue;
        if (const auto entry = runningApplicationsBridge.applications.find (chosen);
            entry != runningApplicationsBridge.applications.end())
            appendRouting (list, entry->second.first, parkingFirstChannel);
        routedApplicationNames[(size_t) i].lastRoutedApplication = chosen;
    }
    // The message is skipped when no client was collected; the array is released either way.
    if (CFArrayGetCount (list) > 0)
        sendCaptureDeviceMessage (routingSelector, list);
    CFRelease (list);
}

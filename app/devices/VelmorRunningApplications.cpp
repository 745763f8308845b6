/*
 * Keeps the name-keyed list of applications that the application drop-downs offer, and wakes its
 * owner when the workspace's running applications change. The bridge owns a stateless observer,
 * registers it with the shared workspace and publishes itself through a file-level atomic pointer.
 * The observer reads that pointer on any thread and only triggers the owner's asynchronous update,
 * so the list is refilled on the message thread. addApplication merges clients from the workspace
 * scan and from the capture device into one entry per display name, and a fixed table of known
 * applications supplies their display rules.
 */
#include "devices/VelmorRunningApplications.h"

#include "devices/VelmorAggregatedDevice.h"

#include <BinaryData.h>

#include <atomic>

namespace
{
// The bridge the observer serves. Cleared by that bridge's destructor, after the observer is removed,
// so a notice already on its way finds no bridge rather than a destroyed one.
std::atomic<VelmorRunningApplicationsBridge*> pointerToBridge { nullptr };

using pravel::platform::Workspace;
} // namespace

const KnownApplicationsTable& applicationsHardListGroup()
{
    // Built once by an immediately invoked lambda. A function-local static is initialised once,
    // even under concurrent first calls, and every later call returns the same table.
    static const KnownApplicationsTable table = []
    {
        constexpr auto withClient = applicationDisplayWithClient, never = applicationDisplayNever,
                       always = applicationDisplayAlways, withIcon = applicationDisplayWithIcon;
        // Several display names map to this same bundle id, so the string is made once and shared
        // by those rows.
        const juce::String pravel ("com.quenbyaudio.Pravel");
        // Keys are display names, which a std::map keeps unique and sorted. The second member of
        // each row is the display state that addApplication turns into isListed.
        return KnownApplicationsTable {
            { "Google Chrome", { { "com.google.Chrome.helper", "com.google.Chrome", "com.google.Chrome.helper.plugin" }, withClient } },
            { "TIDAL", { { "com.tidal.desktop.helper", "com.tidal.desktop.player" }, withClient } },
            { "Skype", { { "com.skype.skype.Helper-(Plugin)", "com.skype.skype", "com.skype.skype.Helper", "com.skype.skype.Helper-(Renderer)" }, withClient } },
            { "Microsoft Teams", { { "com.microsoft.teams.helper" }, withClient } },
            { "zoom.us", { { "us.zoom.xos" }, withClient } },
            { "Discord", { { "com.hnc.Discord.helper", "com.hnc.Discord.helper.(GPU)", "com.hnc.Discord.helper.(Plugin)", "com.hnc.Discord.helper.(Renderer)", "com.hnc.Discord" }, withClient } },
            { "TeamViewer", { { "com.teamviewer.TeamViewer" }, withClient } },
            { "Siri", { { "com.apple.SiriNCService" }, withClient } },
            { "VoiceOver", { { "com.apple.VoiceOverUtility" }, withClient } },
            { "WhatsApp", { { "WhatsApp-Helper" }, withIcon } },
            { "Firefox", { { "org.mozilla.plugincontainer", "org.mozilla.firefox" }, withIcon } },
            { "Safari", { { "com.apple.WebKit.WebContent", "com.apple.WebKit.GPU" }, withIcon } },
            { "Safari Graphics and Media", { { "dummy" }, never } },
            { "Opera", { { "com.operasoftware.Opera.helper" }, withIcon } },
            { "Opera GX", { { "com.operasoftware.OperaGX", "com.operasoftware.Opera.helper" }, withIcon } },
            { "Brave Browser", { { "com.brave.Browser.helper" }, withIcon } },
            { "Brave Browser Helper (Plugin)", { { "dummy" }, never } },
            { "Vivaldi", { { "com.vivaldi.Vivaldi.helper" }, withIcon } },
            { "Microsoft Edge", { { "com.microsoft.edgemac.helper" }, withIcon } },
            { "Orbrook Dalvo", { { "com.quenbyaudio.Dalvo" }, never } },
            { "Orbrook Kestle", { { "com.quenbyaudio.Kestle" }, never } },
            { "Orbrook Orrin", { { "com.quenbyaudio.Orrin" }, never } },
            { "Orbrook Pravel", { { pravel }, never } },
            { "PRAVEL", { { pravel }, never } },
            { "KESTLE", { { pravel }, never } },
            { "SystemUIServer", { { "com.apple.systemuiserver" }, never } },
            { "loginwindow", { { "com.apple.loginwindow" }, never } },
            { "NIHardwareAgent", { { "com.native-instruments.NIHardwareService" }, never } },
            { "Audio MIDI Setup", { { "com.apple.audio.AudioMIDISetup" }, never } },
            { "ApogeePopup", { { "com.apogee.ApogeePopup" }, never } },
            { "Symphony Helper", { { "com.apogeedigital.SymphonyHelper" }, never } },
            { "PowerChime", { { "com.apple.PowerChime" }, never } },
            { "Spotify", { { "com.spotify.client" }, withIcon } },
            { "Twitch", { { "com.twitch.desktop.helper" }, withIcon } },
            { "Twitch Studio", { { "com.twitch.spotlightagent" }, withIcon } },
            { "TwitchStudioAgent", { { "dummy" }, never } },
            { "Deezer", { { "com.deezer.deezer-desktop.helper" }, withIcon } },
            { "MeetInOne", { { "com.meetinone.meetinone.helper", "com.meetinone.meetinone.helper.Renderer", "com.meetinone.meetinone" }, withIcon } },
            { "Streamlabs OBS", { { "com.streamlabs.slobs.helper" }, withIcon } },
            { "Streamlabs Desktop", { { "com.streamlabs.slobs.helper" }, withIcon } },
            { "caphost", { { "us.zoom.caphost" }, never } },
            { getNoDeviceString(), { { "dummy" }, always } },
            { desktopAudioName, { { "dummy" }, always } },
            { "UA Mixer Engine", { { "com.uaudio.ua_mixer_engine" }, never } },
        };
    }();
    return table;
}

juce::Image getDesktopAudioIcon()
{
    // The image cache lets repeated calls reuse the decoded picture while it stays cached, instead
    // of decoding the embedded PNG each time.
    return juce::ImageCache::getFromMemory (BinaryData::desktop_audio_png, BinaryData::desktop_audio_pngSize);
}

VelmorRunningApplicationsBridge::VelmorRunningApplicationsBridge (juce::AsyncUpdater& ownerToUpdate)
    : observer (std::make_unique<VelmorRunningApplications>()), owner (ownerToUpdate)
{
    // Publishes this bridge before the observer is registered, so the first notice already finds
    // it. There is a single pointer, so a second bridge overwrites it.
    observer->storePravBridgePointer (this);
    // Asks for both old and new values, although the observer only looks at the change kind.
    Workspace::shared().addObserver (observer.get(), Workspace::runningApplicationsKeyPath,
                                     pravel::platform::keyValueObservingOptionNew | pravel::platform::keyValueObservingOptionOld,
                                     nullptr);
}

VelmorRunningApplicationsBridge::~VelmorRunningApplicationsBridge()
{
    // Removing the observer first stops new notices, and clearing the pointer afterwards covers a
    // notice already in flight. compare_exchange clears the pointer only while it still names this
    // bridge, so a newer bridge's registration is left in place.
    Workspace::shared().removeObserver (observer.get(), Workspace::runningApplicationsKeyPath, nullptr);
    auto* self = this;
    pointerToBridge.compare_exchange_strong (self, nullptr);
    // Destroyed last, once the workspace no longer holds it.
    observer.reset();
}

void VelmorRunningApplicationsBridge::addApplication (juce::String name, juce::Image icon, VelmorClient client,
                                                      applicationDisplayState state)
{
    // An empty name is ignored, so operator[] below never creates a nameless entry.
    if (name.isEmpty())
        return;

    // operator[] creates an empty entry for a new name. The structured binding refers into the
    // map, so the edits below change the stored entry.
    auto& [clients, data] = applications[name];

    // Keeps the current icon when the new one is invalid, then recomputes isListed from the state.
    // applicationDisplayUnchanged falls to default and leaves isListed as it was.
    auto applyIconAndDisplay = [&]
    {
        if (icon.isValid())
            data.icon = icon;
        switch (state)
        {
            case applicationDisplayWithClient: data.isListed = ! clients.empty(); break;
            case applicationDisplayNever: data.isListed = false; break;
            case applicationDisplayAlways: data.isListed = true; break;
            case applicationDisplayWithIcon: data.isListed = data.icon.isValid(); break;
            default: break;
        }
    };

    // The first client of an entry is taken as it is, whatever its id. It is pushed before
    // applyIconAndDisplay so that withClient sees a non-empty list and lists the entry.
    if (clients.empty())
    {
        clients.push_back (client);
        if (client.isDoingIO)
            data.isActive = true;
        applyIconAndDisplay();
        return;
    }

    applyIconAndDisplay();

    // A client the capture device does not know never joins an application that has clients.
    if (client.clientID == 0)
        return;

    // Matches a client the device did not know yet (id 0) or one with the same id, so the first
    // such entry absorbs the device's report instead of a second entry being added.
    auto known = std::find_if (clients.begin(), clients.end(), [&client] (const VelmorClient& c)
                               { return c.clientID == 0 || c.clientID == client.clientID; });
    // Example: the scan added {id 0, IO false}, and the device then reports id 7 doing IO. The
    // id-0 entry is found and takes IO true, id 7 and the new process id. isDriverClient becomes
    // true, and the application turns active.
    if (known != clients.end())
    {
        // The running application's entry becomes the capture client; its bundle id stays. A client
        // the device did not know yet says nothing about IO, so it takes the device's word: else a
        // running application that plays would never count as active.
        if (known->clientID == 0)
            known->isDoingIO = client.isDoingIO;
        known->clientID = client.clientID;
        known->processID = client.processID;
        known->isDriverClient = true;
    }
    else
    {
        clients.push_back (client);
        known = std::prev (clients.end());
    }

    // This method only ever sets isActive and never clears it.
    if (known->isDoingIO)
        data.isActive = true;
}

void VelmorRunningApplications::storePravBridgePointer (VelmorRunningApplicationsBridge* bridge)
{
    // Plain atomic store, which the observer reads with load on whatever thread notifies it.
    pointerToBridge = bridge;
}

void VelmorRunningApplications::observeValueForKeyPath (const std::string& keyPath, const void*,
                                                        const pravel::platform::KeyValueChange* change, void*)
{
    using Kind = pravel::platform::KeyValueChange::Kind;
    // Only a change record for the running-applications key path counts.
    if (change == nullptr || keyPath != Workspace::runningApplicationsKeyPath)
        return;
    // Any other kind of change is ignored. Only insertions, removals and replacements wake the
    // owner.
    if (change->kind != Kind::insertion && change->kind != Kind::removal && change->kind != Kind::replacement)
        return;

    // triggerAsyncUpdate coalesces repeated notices into one handleAsyncUpdate on the message
    // thread.
    if (auto* bridge = pointerToBridge.load())
        bridge->owner.triggerAsyncUpdate();
}

/*
 * Builds the window's command table and carries its commands out. getAllCommands lists the
 * application's ids and then a fixed list built by appendCommandIds. getCommandInfo resolves an id
 * by trying, in turn, the fixedRows table, the soundboard slot range, the strip rows computed by
 * stripRowId, the two monitor strips' rows and finally the application, so strip names are read
 * from the mixer document on every call. perform handles the window's five commands itself and
 * hands the rest to the mixer, echoing what the mixer ran to the remote controllers. Anything the
 * mixer does not take goes to the application.
 */
#include "shell/MainHostWindow.h"

#include "juce/ApplicationState.h"
#include "base/Commands.h"
#include "mixer/GraphDocumentComponent.h"
#include "remote/OscComponent.h"
#include "shell/HostStartup.h"
#include "updater/jucer_AutoUpdater.h"

#include <limits>

namespace
{
// Flag that keeps a command out of the key-mapping editor; the command stays listed and can still
// be performed.
constexpr auto hidden = juce::ApplicationCommandInfo::hiddenFromKeyEditor;

// One row of unchanging command info: its id, the name, description and category handed to
// setInfo, and the ApplicationCommandInfo flags.
struct FixedRow
{
    juce::CommandID id;
    const char* name;
    const char* description;
    const char* category;
    int flags;
};

// Rows whose texts never change. Their place in the command list is set by appendCommandIds.
constexpr FixedRow fixedRows[] = {
    { 0x30004, "Check for Updates...", "", "Application", hidden },
    { 0x30300, "About...", "", "Application", hidden },
    { 0x30400, "All Windows Forward", "Bring all plug-in windows forward and reset position", "Application", 0 },
    { 0x30005, "Hide", "Hide application", "Application", hidden },
    { 0x30006, "Hide Others", "Hide other applications", "Application", hidden },
    { 0x5006c, "Record start/stop", "Toggle Record and Stop", "Record", 0 },
    { 0x50000, "Listen to Stream", "Select Listen to Monitor A", "Output Tracks", 0 },
    { 0x50002, "Listen to Monitor", "Select Listen to Monitor C", "Output Tracks", 0 },
    { 0x50030, "Stream Volume", "Set Monitor A Volume", "Output Tracks", hidden },
    { 0x50032, "Monitor Volume", "Set Main Monitor Volume", "Output Tracks", hidden },
    { 0x50040, "Stream Volume +", "Increase Monitor A Volume", "Output Tracks", 0 },
    { 0x50057, "Stream Volume -", "Decrease Monitor A Volume", "Output Tracks", 0 },
    { 0x50042, "Monitor Volume +", "Increase Main Monitor Volume", "Output Tracks", 0 },
    { 0x50059, "Monitor Volume -", "Decrease Main Monitor Volume", "Output Tracks", 0 },
    { 0x500a0, "Soundboard - Send to Stream on/off", "Set Soundboard ", "Soundboard", 0 },
    { 0x500a1, "Soundboard - Send to Monitor on/off", "Set Soundboard ", "Soundboard", 0 },
    { 0x500a2, "Soundboard - Stream Volume", "Set Soundboard ", "Soundboard", hidden },
    { 0x500a3, "Soundboard - Monitor Volume", "Set Soundboard ", "Soundboard", hidden },
    { 0x500a4, "Soundboard - Stream And Monitor Volume Link", "Set Soundboard ", "Soundboard", 0 },
    { 0x500a5, "Soundboard - Stream Volume -", "Set Soundboard ", "Soundboard", 0 },
    { 0x500a6, "Soundboard - Stream Volume +", "Set Soundboard ", "Soundboard", 0 },
    { 0x500a7, "Soundboard - Monitor Volume -", "Set Soundboard ", "Soundboard", 0 },
    { 0x500a8, "Soundboard - Monitor Volume +", "Set Soundboard ", "Soundboard", 0 },
    { 0x50144, "Soundboard - Pan left", "Set Soundboard Pan -", "Soundboard", 0 },
    { 0x50145, "Soundboard - Pan right", "Set Soundboard Pan +", "Soundboard", 0 },
};

// Soundboard slots take consecutive ids from here: slot s (0-based) is firstSoundboardSlot + s, so
// the last of the 20 is 0x5009f.
constexpr juce::CommandID firstSoundboardSlot = 0x5008c;
constexpr int numSoundboardSlots = 20;

// The eleven rows of an application or input strip, by the suffix after the strip's name.
enum class StripRow
{
    sendToStream,
    sendToMonitor,
    streamOutputVolume,
    monitorVolume,
    volumeLink,
    streamVolumeDown,
    streamVolumeUp,
    monitorVolumeDown,
    monitorVolumeUp,
    panLeft,
    panRight
};

// Indexed by the StripRow value, so its order must match the enum's; the two pan suffixes have no
// dash.
constexpr const char* stripRowSuffix[] = {
    " - Send to Stream on/off", " - Send to Monitor on/off", " - Stream Output Volume", " - Monitor Volume",
    " - Stream And Monitor Volume Link", " - Stream Volume -", " - Stream Volume +", " - Monitor Volume -",
    " - Monitor Volume +", " Pan left", " Pan right",
};

// The input strips' send-to-stream ids follow no single stride, so they are listed per strip; n
// indexes this six-entry array directly.
constexpr juce::CommandID inputSendToStream[] = { 0x50004, 0x50005, 0x50006, 0x50075, 0x50076, 0x50077 };

// The command of a row of application strip n (0 to 7) or input strip n (0 to 5).
juce::CommandID stripRowId (bool application, int n, StripRow row)
{
    // The volume-type rows, streamOutputVolume through monitorVolumeUp, take seven consecutive ids
    // per strip starting at this base.
    const auto volumeBase = application ? 0x500a9 : 0x500e1;
    switch (row)
    {
        case StripRow::sendToStream: return application ? 0x5000d + n : inputSendToStream[n];
        case StripRow::sendToMonitor: return application ? 0x5001d + n : 0x50078 + n;
        case StripRow::panLeft: return (application ? 0x50146 : 0x50156) + n;
        case StripRow::panRight: return (application ? 0x5014e : 0x5015c) + n;
        // Example: application strip 2, streamVolumeUp gives 0x500a9 + 7 * 2 + (6 - 2) = 0x500bb.
        // With application strips 0 to 7 this block ends at 0x500e0, one below the input base.
        default: return volumeBase + 7 * n + ((int) row - (int) StripRow::streamOutputVolume);
    }
}

// The three rows of monitor strips 1 and 2, by suffix and the first strip's command.
struct MonitorRow
{
    const char* suffix;
    juce::CommandID first;
};
constexpr MonitorRow monitorRows[] = {
    { " - Set peak meters on/off", 0x50211 },
    { " - Set LUFS meters on/off", 0x50226 },
    { " - Reset LUFS", 0x50250 },
};

// The text an unassigned strip shows.
juce::String noDeviceLabel()
{
    // Translated, so it matches the label in the current language; getCommandInfo looks for it
    // inside a strip's name.
    return "<< " + TRANS ("none") + " >>";
}

// Finds the strip row behind a command: which kind, which strip and which row.
bool findStripRow (juce::CommandID id, bool& application, int& n, StripRow& row)
{
    // A linear search over every strip and row. The outputs are written only on a match, so on
    // false they keep the caller's values.
    for (const bool isApplication : { true, false })
    {
        const int strips = isApplication ? GraphDocumentComponent::numApplicationTracks : GraphDocumentComponent::numInputTracks;
        for (int s = 0; s < strips; ++s)
            for (int r = 0; r <= (int) StripRow::panRight; ++r)
                if (stripRowId (isApplication, s, (StripRow) r) == id)
                {
                    application = isApplication;
                    n = s;
                    row = (StripRow) r;
                    return true;
                }
    }
    return false;
}

// This is the order getAllCommands reports: the window's five commands and the record toggle, then
// nine rows per application strip and per input strip, then their volume rows, the output rows,
// the soundboard's fixed rows and slots, and the monitor rows.
void appendCommandIds (juce::Array<juce::CommandID>& ids)
{
    ids.addArray ({ 0x30004, 0x30300, 0x30400, 0x30005, 0x30006, 0x5006c });

    const StripRow stripOrder[] = { StripRow::streamVolumeDown, StripRow::streamVolumeUp, StripRow::monitorVolumeDown,
                                    StripRow::monitorVolumeUp,  StripRow::panLeft,        StripRow::panRight,
                                    StripRow::volumeLink,       StripRow::sendToStream,   StripRow::sendToMonitor };
    for (const bool application : { true, false })
        for (int n = 0; n < (application ? GraphDocumentComponent::numApplicationTracks : GraphDocumentComponent::numInputTracks); ++n)
            for (const auto row : stripOrder)
                ids.add (stripRowId (application, n, row));

    // The two volume rows of every strip come after all other strip rows; getCommandInfo always
    // hides them from the key editor.
    for (const bool application : { true, false })
        for (int n = 0; n < (application ? GraphDocumentComponent::numApplicationTracks : GraphDocumentComponent::numInputTracks); ++n)
            ids.addArray ({ stripRowId (application, n, StripRow::streamOutputVolume), stripRowId (application, n, StripRow::monitorVolume) });

    ids.addArray ({ 0x50000, 0x50002, 0x50030, 0x50032, 0x50040, 0x50057, 0x50042, 0x50059 });
    ids.addArray ({ 0x500a5, 0x500a6, 0x500a7, 0x500a8, 0x50144, 0x50145, 0x500a4, 0x500a0, 0x500a1, 0x500a2, 0x500a3 });
    for (int s = 0; s < numSoundboardSlots; ++s)
        ids.add (firstSoundboardSlot + s);
    // Each monitor row's first id and the one after it, for monitor strips 1 and 2.
    ids.addArray ({ 0x50211, 0x50212, 0x50226, 0x50227, 0x50250, 0x50251 });
}
} // namespace

juce::ApplicationCommandTarget* MainHostWindow::getNextCommandTarget()
{
    // The nearest parent component that is a command target, if there is one.
    return findFirstTargetParentComponent();
}

void MainHostWindow::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    // Application commands come first, then the window's; with no application instance only the
    // window's are listed.
    if (auto* app = juce::JUCEApplication::getInstance())
        app->getAllCommands (ids);
    appendCommandIds (ids);
}

void MainHostWindow::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    // Fixed rows are tried first, so their ids win over any computed range.
    for (const auto& row : fixedRows)
    {
        if (row.id != id)
            continue;
        info.setInfo (row.name, row.description, row.category, row.flags);
        // Hide gets Cmd+H and Hide Others Cmd+Alt+H as default keys.
        if (id == hideCommand)
            info.addDefaultKeypress ('h', juce::ModifierKeys::commandModifier);
        else if (id == hideOthersCommand)
            info.addDefaultKeypress ('h', juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier);
        return;
    }

    // Example: 0x5008e is slot 3, named "Sound 3 play/stop".
    if (id >= firstSoundboardSlot && id < firstSoundboardSlot + numSoundboardSlots)
    {
        const auto slot = juce::String (id - firstSoundboardSlot + 1);
        info.setInfo ("Sound " + slot + " play/stop", "Toggle Sample " + slot, "Soundboard", 0);
        return;
    }

    auto* document = graphHolder.get();
    bool application = false;
    int n = 0;
    StripRow row {};
    if (findStripRow (id, application, n, row))
    {
        // With no document the name is the suffix alone, for example " - Monitor Volume".
        const auto stripName = document == nullptr ? juce::String()
                                                   : (application ? document->getApplicationTrackName (n) : document->getInputTrackName (n));
        const auto name = stripName + stripRowSuffix[(int) row];
        // Application strips and input strips both go under the "Input Tracks" category.
        info.setInfo (name, "Set", "Input Tracks", 0);
        // An unassigned strip's rows stay out of the key editor; the volumes never show there.
        if (name.contains (noDeviceLabel()) || row == StripRow::streamOutputVolume || row == StripRow::monitorVolume)
            info.flags |= hidden;
        return;
    }

    // k picks monitor strip 1 or 2: id first + 1 takes output track 1's name.
    for (const auto& monitorRow : monitorRows)
        for (int k = 0; k < 2; ++k)
            if (monitorRow.first + k == id)
            {
                const auto stripName = document == nullptr ? juce::String() : document->getOutputTrackName (k);
                info.setInfo (stripName + monitorRow.suffix, "Set", "Output Tracks", 0);
                return;
            }

    // Ids that none of the tables knows are the application's; with no application instance, info
    // stays as it came in.
    if (auto* app = juce::JUCEApplication::getInstance())
        app->getCommandInfo (id, info);
}

bool MainHostWindow::perform (const InvocationInfo& info)
{
    // The five window commands end here and are not echoed to the remote controllers.
    switch (info.commandID)
    {
        case checkForUpdatesCommand:
            LatestVersionCheckerAndUpdater::startCheck (false);
            return true;
        case hideCommand:
            pravel::platform::application::hide();
            return true;
        case hideOthersCommand:
            hideOtherApplications();
            return true;
        case aboutCommand:
            showAboutWindow();
            return true;
        case allWindowsForwardCommand:
            bringAllWindowsForward();
            return true;
        default:
            break;
    }

    // A command the mixer did not take goes to the application; the result is false when there is
    // no application.
    if (! performThroughMixer (info))
    {
        auto* app = juce::JUCEApplication::getInstance();
        return app != nullptr && app->perform (info);
    }

    // Reached only after performThroughMixer returned true, which requires graphHolder, so it is
    // not null here.
    if (graphHolder->oscComponent != nullptr)
        graphHolder->oscComponent->sendOsc (info.commandID, Commands::getComponentIdFromCommandId (info.commandID), true);
    return true;
}

bool MainHostWindow::performThroughMixer (const InvocationInfo& info)
{
    // False with no document, so perform falls through to the application.
    return graphHolder != nullptr
           && graphHolder->perform (info, -1, false, false, std::numeric_limits<float>::lowest(), {});
}

void MainHostWindow::hideOtherApplications()
{
    pravel::platform::application::hideOtherApplications();
}

void MainHostWindow::bringAllWindowsForward()
{
    auto& desktop = juce::Desktop::getInstance();
    // Every other desktop window is put behind this one.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window != this)
            window->toBehind (this);

    if (graphHolder == nullptr)
        return;

    // Read first: resizing the window rescales the mixer.
    const auto scale = graphHolder->applicationScale;
    const auto width = graphHolder->baseWidth;
    graphHolder->updateWindowSize (false);
    // The window sizes itself around its content, so the menu bar stays outside the mixer's size.
    setTopLeftPosition (0, 0);
    setContentComponentSize (width, GraphDocumentComponent::baseHeight);
    // Restoring the scale that was read earlier sizes the window again from the base size just
    // set.
    graphHolder->setApplicationScale (scale);
}

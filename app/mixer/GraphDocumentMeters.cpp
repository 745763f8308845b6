// The document's 100 ms tick: the strips' meters, the overload watch and the engine readout.
#include "mixer/GraphDocumentComponent.h"

#include "base/ShowingOnScreen.h"

#include "tracks/SamplerTrack.h"
#include "shell/MainHostWindow.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

namespace
{
// Returns milliseconds since the epoch. Only differences between two readings are used, against
// the 1001 ms window in watchForOverload.
juce::int64 wallClockMillis() { return juce::Time::currentTimeMillis(); }

int deviceManagerUnderruns (juce::AudioDeviceManager& manager) { return manager.getXRunCount(); }
} // namespace

// Function pointers the overload watch reads the time and the underrun count through. They start
// out pointing at the wall clock and the device manager's xrun count, and can be reassigned.
juce::int64 (*GraphDocumentComponent::overloadClock)() = wallClockMillis;
int (*GraphDocumentComponent::underrunCount) (juce::AudioDeviceManager&) = deviceManagerUnderruns;

float GraphDocumentComponent::OverloadDialogHost::getApplicationScale() const { return document.applicationScale; }
int GraphDocumentComponent::OverloadDialogHost::getBufferSize() const { return document.overloadBufferSize; }
void GraphDocumentComponent::OverloadDialogHost::setBufferSize (int size) { document.setBufferSize (size); }
void GraphDocumentComponent::OverloadDialogHost::setShouldShowAudioEngineOverloadDialog (bool show) { document.setShouldShowAudioEngineOverloadDialog (show); }
// Clearing the flag lets watchForOverload open the dialog again on a later overload.
void GraphDocumentComponent::OverloadDialogHost::clearOverloadDialogOpen() { document.overloadDialogIsShowing = false; }

void GraphDocumentComponent::OverloadDialogHost::restartLastAudioDevice()
{
    // Skipped while the document is being torn down, or when there is no device manager to
    // restart.
    if (! document.tearingDown && document.deviceManager != nullptr)
        document.deviceManager->restartLastAudioDevice();
}

void GraphDocumentComponent::OverloadDialogHost::clearMeterPause()
{
    if (document.tearingDown)
        return;
    if (auto* processor = document.graphPlayer.getCurrentProcessor())
        processor->suspendProcessing (false);
}

// Only timer 1 is handled here. Any other id returns at once.
void GraphDocumentComponent::timerCallback (int timerID)
{
    if (timerID != 1)
        return;
    // The MIDI queued since the last tick first, then the meters.
    handleMidi();
    updateMeters();
}

bool GraphDocumentComponent::isMainWindowShown()
{
    if (auto* window = dynamic_cast<MainHostWindow*> (getTopLevelComponent()))
        return window->isWindowShown;
    // Outside a MainHostWindow, the flag the document keeps for that case decides.
    return shownWithoutMainWindow;
}

// Example: 48000 Hz with 512-sample blocks gives 48000 / 512 * 0.1 = 9.375, plus 0.5 and floored,
// so 9 underruns. A zero or negative rate or block size gives 0, and watchForOverload treats 0 as
// "never trigger".
int GraphDocumentComponent::overloadThreshold (double rate, int blockSize)
{
    if (blockSize <= 0 || rate <= 0.0)
        return 0;
    // The number of device blocks in 100 ms, halves rounded up.
    return (int) std::floor (rate / blockSize * 0.1 + 0.5);
}

// Prefers the open device's real buffer size. Otherwise it uses the configured size, or the size
// watchForOverload last recorded from a running device.
int GraphDocumentComponent::runningBufferSize() const
{
    if (deviceManager != nullptr)
        if (auto* device = deviceManager->getCurrentAudioDevice())
            return device->getCurrentBufferSizeSamples();
    // 0 stands for the device's default: the size the device last ran with.
    return bufferSize > 0 ? bufferSize : lastRunningBufferSize;
}

void GraphDocumentComponent::updateMeters()
{
    if (! isMainWindowShown())
    {
        // Underruns while nobody looked say nothing about the engine now.
        overloadBaselinePending = true;
        return;
    }

    // Every meter asks whether it shows; the window is asked once for all of them.
    const pravel::ui::ShowingPass showing;
    // Each pool is woken only when it holds its full count of strips.
    if (applicationTracks.size() == numApplicationTracks)
        for (auto* strip : applicationTracks)
            strip->timerWakeup();
    if (inputTracks.size() == numInputTracks)
        for (auto* strip : inputTracks)
            strip->timerWakeup();
    if (auto* strip = samplerTrack.get())
        strip->timerWakeup();
    // The listening monitor has no meters of its own to refresh.
    for (int m = 0; m < juce::jmin (3, monitorTracks.size()); ++m)
        monitorTracks[m]->timerWakeup();

    if (shouldShowAudioEngineOverloadDialog)
        watchForOverload();
    else
        overloadBaselinePending = true;

    // With the debug readout on, this also overwrites lastXRunCount, the count watchForOverload
    // compares against on the next tick.
    if (debugShowAudioEngineAndDrops)
        updateAudioEngineStatus();
}

void GraphDocumentComponent::watchForOverload()
{
    if (deviceManager == nullptr)
        return;

    const auto count = underrunCount (*deviceManager);
    const auto now = overloadClock();
    // Recorded here so runningBufferSize can still report a size after the device is closed.
    if (auto* device = deviceManager->getCurrentAudioDevice())
        lastRunningBufferSize = device->getCurrentBufferSizeSamples();

    // The first check after the watch did not run only takes the baseline.
    if (overloadBaselinePending)
    {
        overloadBaselinePending = false;
        lastXRunCount = count;
        lastXRunCheckTime = now;
        return;
    }

    const auto threshold = overloadThreshold (sampleRate, runningBufferSize());
    // Fires when more underruns arrived since the window's start than the threshold allows, and
    // only if no dialog is already up. Example: with a threshold of 9, a count that went from 40
    // to 50 opens it.
    if (threshold > 0 && count - lastXRunCount > threshold && ! overloadDialogIsShowing)
    {
        // On overload the graph stops processing, the meter thread is told to exit and the device
        // is closed before the dialog opens. The window then restarts from the current count.
        overloadDialogIsShowing = true;
        overloadBufferSize = runningBufferSize();
        if (auto* processor = graphPlayer.getCurrentProcessor())
            processor->suspendProcessing (true);
        signalMeterThreadToExit();
        deviceManager->closeAudioDevice();
        openOverloadDialog();
        lastXRunCount = count;
        lastXRunCheckTime = now;
    }

    // The comparison window restarts after at least 1001 ms, so underruns are counted per window
    // rather than accumulated since startup.
    if (now - lastXRunCheckTime >= 1001)
    {
        lastXRunCount = count;
        lastXRunCheckTime = now;
    }
}

void GraphDocumentComponent::openOverloadDialog()
{
    // The host is created once and reused by every later dialog. It forwards the dialog's calls
    // back to this document.
    if (overloadDialogHost == nullptr)
        overloadDialogHost = std::make_unique<OverloadDialogHost> (*this);
    overloadDialogWindow = AudioEngineOverloadDialog::launch (*overloadDialogHost, this);
}

juce::String GraphDocumentComponent::audioEngineStatusText (double cpuProportion, int underruns)
{
    // The load is clamped to 0–100 % with one decimal. Asterisks pad the text to five characters:
    // 5.0 becomes "**5.0", 45.3 becomes "*45.3", and 100.0 stays as it is.
    auto load = juce::String (juce::jlimit (0.0, 1.0, cpuProportion) * 100.0, 1);
    if (load.length() == 3)
        load = "**" + load;
    else if (load.length() == 4)
        load = "*" + load;
    return load + " % AE CPU | " + juce::String (underruns) + " Underruns";
}

void GraphDocumentComponent::updateAudioEngineStatus()
{
    if (deviceManager == nullptr)
        return;
    lastXRunCount = underrunCount (*deviceManager);
    const auto text = audioEngineStatusText (deviceManager->getCpuUsage(), lastXRunCount);
    // The text is only set when it changed, which avoids needless repaints every tick.
    if (audioEngineStatusButton != nullptr && audioEngineStatusButton->getButtonText() != text)
        audioEngineStatusButton->setButtonText (text);
}

void GraphDocumentComponent::setShouldShowAudioEngineOverloadDialog (bool show)
{
    // Only a switch from off to on re-arms the baseline, so underruns from the time the watch was
    // off do not count at once.
    if (show && ! shouldShowAudioEngineOverloadDialog)
        overloadBaselinePending = true;
    shouldShowAudioEngineOverloadDialog = show;
    if (auto* window = dynamic_cast<MainHostWindow*> (getTopLevelComponent()))
        window->updateMenu();
}

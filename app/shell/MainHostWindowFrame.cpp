// The main window's frame: size rules, resizing, dragging, close and minimise, activation, and what
// the window stores when it goes.
#include "shell/MainHostWindow.h"

#include "juce/ApplicationState.h"
#include "mixer/GraphDocumentComponent.h"
#include "mixer/TitleBarComponent.h"
#include "recorder/AudioRecorderComponent.h"
#include "shell/HostStartup.h"
#include "shell/LaunchAgent.h"
#include "shell/ModalAlertWindow.h"
#include "shell/MidiMappingsXml.h"
#include "shell/OutputsBarComponent.h"
#include "shell/SampleRateBarComponent.h"
#include "shell/ToolbarComponent.h"

#include <cmath>

void MainHostWindow::setUpFrame()
{
    constrainer.setUpForMainWindow();
    constrainer.addListener (this);
    setResizable (true, true);
    setConstrainer (&constrainer);
    // The window moves by the drags it receives. Passing false to addMouseListener forwards only
    // presses on a handle itself, not on the handle's child controls.
    setDraggable (true);

    // The window has no title bar of its own: the user drags it by the mixer's bars.
    for (auto* handle : dragHandles())
        handle->addMouseListener (this, false);
}

// Empty with no document; bars the document has not created are skipped.
juce::Array<juce::Component*> MainHostWindow::dragHandles() const
{
    juce::Array<juce::Component*> handles;
    if (graphHolder != nullptr)
        for (auto* handle : { (juce::Component*) graphHolder->titleBarComponent.get(), (juce::Component*) graphHolder->outputsBar.get(),
                              (juce::Component*) graphHolder->sampleRateBar.get() })
            if (handle != nullptr)
                handles.add (handle);
    return handles;
}

void MainHostWindow::resized()
{
    // The base layout runs first, so getContentComponentBorder reflects the current menu bar.
    DocumentWindow::resized();
    // A menu bar above the mixer is not part of its proportions.
    constrainer.setExtraHeight (getContentComponentBorder().getTop());

    // The corner's side follows the scale: 28 px at 100, 42 px at 150 (150 * 28 / 100), and 28 px
    // with no document.
    if (resizableCorner != nullptr)
    {
        const auto scale = graphHolder != nullptr ? graphHolder->applicationScale : 100.0f;
        const auto side = juce::roundToInt (scale * 28.0f / 100.0f);
        resizableCorner->setBounds (getWidth() - side, getHeight() - side, side, side);
    }
}

void MainHostWindow::resizeEnd()
{
    // Menus are rebuilt once, when the drag is over, rather than on every resize step.
    updateMenu();
    if (graphHolder != nullptr && graphHolder->toolbarComponent != nullptr)
        graphHolder->toolbarComponent->updateMenu();
}

void MainHostWindow::updateWindowSize (int oldBaseWidth)
{
    if (graphHolder == nullptr)
        return;

    // The constrainer takes the new width first, so its limits and ratio fit the new layout; an
    // empty result from scaleFor leaves the scale unchanged.
    constrainer.setContentWidth (graphHolder->baseWidth);
    if (const auto scale = CustomComponentBoundsConstrainer::scaleFor (getWidth(), oldBaseWidth))
        graphHolder->setApplicationScale (*scale);
}

void MainHostWindow::startInsideWorkArea()
{
    auto& displays = juce::Desktop::getInstance().getDisplays();
    // Uses the display that holds the window, else the primary; nothing happens with no display or
    // no document.
    const auto* display = displays.getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr || graphHolder == nullptr)
        return;

    const auto area = display->userArea;
    const auto border = getContentComponentBorder();
    const auto content = getBounds().getWidth() - border.getLeftAndRight(), contentHeight = getBounds().getHeight() - border.getTopAndBottom();
    // Guards the divisions below against a zero or negative content size.
    if (content > 0 && contentHeight > 0)
    {
        // fit is the smaller of the width and height ratios of free work area to current content.
        // Example: content 1800 x 1000 on a 1440 x 900 area with no border gives min (0.8, 0.9) =
        // 0.8, so scale 125 becomes floor (100) = 100. At fit 1 or above the scale is untouched.
        const auto fit = std::min ((double) (area.getWidth() - border.getLeftAndRight()) / content,
                                   (double) (area.getHeight() - border.getTopAndBottom()) / contentHeight);
        if (fit < 1.0)
            graphHolder->setApplicationScale ((float) std::floor (graphHolder->applicationScale * fit));
    }

    // Where the session put it, moved no further than needed.
    const auto bounds = getBounds();
    // Bounds are read after the rescale, which can resize the window. Each edge is clamped into
    // the area; a window larger than the area keeps its left or top edge on the area's edge.
    const auto x = juce::jmax (area.getX(), juce::jmin (bounds.getX(), area.getRight() - bounds.getWidth()));
    const auto y = juce::jmax (area.getY(), juce::jmin (bounds.getY(), area.getBottom() - bounds.getHeight()));
    setTopLeftPosition (x, y);
}

// Only ever sets the flag; the close and minimise buttons clear it.
void MainHostWindow::activeWindowStatusChanged()
{
    // Hiding can report the window active once more on its way out.
    if (isActiveWindow() && isShowing() && ! isMinimised())
        isWindowShown = true;
    DocumentWindow::activeWindowStatusChanged();
}

void MainHostWindow::visibilityChanged()
{
    DocumentWindow::visibilityChanged();
    // Only on becoming visible; hiding leaves the alerts where they are.
    if (isVisible())
        ModalAlertWindow::windowCameForward (*this);
}

void MainHostWindow::broughtToFront()
{
    DocumentWindow::broughtToFront();
    ModalAlertWindow::windowCameForward (*this);
}

void MainHostWindow::closeButtonPressed()
{
    // The whole application goes out of sight; the mixer and its audio run on.
    isWindowShown = false;
    pravel::platform::application::hide();
}

void MainHostWindow::minimiseButtonPressed()
{
    isWindowShown = false;
    setMinimised (true);
}

void MainHostWindow::storeSettingsOnClose (juce::PropertiesFile& settings)
{
    // Requires a document: graphHolder is dereferenced without a check.
    auto& document = *graphHolder;
    if (document.audioRecorderComponent != nullptr)
        document.audioRecorderComponent->storeSettings (settings);

    // createXml (true) keeps only the mappings that differ from the defaults. Without a command
    // manager the stored keys stay as they were. The file is saved after the key mappings and
    // again after the MIDI mappings.
    if (auto* app = getAppIfAvailable(); app != nullptr && app->commandManager != nullptr)
        if (auto keys = app->commandManager->getKeyMappings()->createXml (true))
        {
            settings.setValue ("keyMappings", keys.get());
            settings.saveIfNeeded();
        }

    if (auto xml = MidiMappingsXml::create (document.noteOnMidiMappings, document.controllerMidiMappings))
    {
        settings.setValue ("midiMappings", xml.get());
        settings.saveIfNeeded();
    }

    LaunchAgent::apply (document.launchOnSystemStartup);
    // numScroll is set but not saved here; it reaches the file at the next save.
    settings.setValue ("numScroll", document.numScroll);
}

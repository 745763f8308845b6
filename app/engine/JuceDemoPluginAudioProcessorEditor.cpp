/*
 * Builds the demo's editor: two rotary sliders bound to the gain and delay parameters, a keyboard
 * that shares the processor's keyboard state, and a transport label. The editor's size is bound
 * both ways to the "width" and "height" properties of the saved "uiState", so a restored state
 * resizes it and resizing writes the new size back. A 30 Hz timer pulls the processor's last
 * play-head position and formats it through static helpers that depend only on their arguments.
 */
#include "engine/JuceDemoPluginAudioProcessorEditor.h"

#include <cmath>
#include <cstdlib>

using Editor = JuceDemoPluginAudioProcessor::JuceDemoPluginAudioProcessorEditor;

// The sliders are declared before the attachments, so they exist by the time the attachments bind
// them to "gain" and "delay".
Editor::JuceDemoPluginAudioProcessorEditor (JuceDemoPluginAudioProcessor& owner)
    : AudioProcessorEditor (owner),
      demoProcessor (owner),
      midiKeyboard (owner.getKeyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard),
      gainAttachment (owner.getParameterState(), "gain", gainSlider),
      delayAttachment (owner.getParameterState(), "delay", delaySlider)
{
    addAndMakeVisible (gainSlider);
    gainSlider.setSliderStyle (juce::Slider::Rotary);
    addAndMakeVisible (delaySlider);
    delaySlider.setSliderStyle (juce::Slider::Rotary);

    // Passing false places each label above its slider rather than to its left.
    gainLabel.attachToComponent (&gainSlider, false);
    gainLabel.setFont (juce::Font (11.0f));
    delayLabel.attachToComponent (&delaySlider, false);
    delayLabel.setFont (juce::Font (11.0f));

    addAndMakeVisible (midiKeyboard);
    addAndMakeVisible (timecodeDisplayLabel);
    timecodeDisplayLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain));

    setResizeLimits (400, 200, 1024, 700);
    // The editor is always resizable; the corner resizer is left out only under AUv3.
    setResizable (true, owner.wrapperType != juce::AudioProcessor::wrapperType_AudioUnitv3);

    // referTo links these Values to the tree properties, so either side sees changes to the other.
    auto uiState = owner.getParameterState().state.getChildWithName ("uiState");
    lastUIWidth.referTo (uiState.getPropertyAsValue ("width", nullptr));
    lastUIHeight.referTo (uiState.getPropertyAsValue ("height", nullptr));
    setSize (lastUIWidth.getValue(), lastUIHeight.getValue());

    // Listeners are added after the first setSize, so the initial resized call doesn't trigger
    // valueChanged.
    lastUIWidth.addListener (this);
    lastUIHeight.addListener (this);

    updateTrackProperties();
    startTimerHz (30);
}

Editor::~JuceDemoPluginAudioProcessorEditor()
{
    // Stops the timer and detaches the listeners before the members they touch are destroyed.
    stopTimer();
    lastUIWidth.removeListener (this);
    lastUIHeight.removeListener (this);
}

void Editor::paint (juce::Graphics& g)
{
    g.setColour (backgroundColour);
    g.fillAll();
}

void Editor::resized()
{
    // Layout: an 8 px margin, a 26 px label at the top, a 70 px keyboard at the bottom, then a 20
    // px gap for the slider labels and a 60 px slider row.
    auto r = getLocalBounds().reduced (8);

    timecodeDisplayLabel.setBounds (r.removeFromTop (26));
    midiKeyboard.setBounds (r.removeFromBottom (70));

    r.removeFromTop (20);
    auto sliderArea = r.removeFromTop (60);
    // Each slider is capped at 180 px. At a width of 400 the row is 384 wide: gain takes 180 and
    // delay takes 180 of the remaining 204.
    gainSlider.setBounds (sliderArea.removeFromLeft (juce::jmin (180, sliderArea.getWidth() / 2)));
    delaySlider.setBounds (sliderArea.removeFromLeft (juce::jmin (180, sliderArea.getWidth())));

    // Writing the same size back into the Values raises no change, so this doesn't loop through
    // valueChanged.
    lastUIWidth = getWidth();
    lastUIHeight = getHeight();
}

// The indices follow the parameter order: gain is 0 and delay is 1.
int Editor::getControlParameterIndex (juce::Component& control)
{
    if (&control == &gainSlider)
        return 0;

    if (&control == &delaySlider)
        return 1;

    return -1;
}

void Editor::hostMIDIControllerIsAvailable (bool controllerIsAvailable)
{
    // The on-screen keyboard is shown only when the host offers no MIDI controller.
    midiKeyboard.setVisible (! controllerIsAvailable);
}

void Editor::updateTrackProperties()
{
    const auto trackColour = demoProcessor.getTrackProperties().colour;
    const auto& lookAndFeel = getLookAndFeel();

    // A default Colour means the track has no colour, so the look-and-feel background is used.
    // Otherwise the track colour is made opaque at brightness 0.266.
    backgroundColour = (trackColour == juce::Colour() ? lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId)
                                                      : trackColour.withAlpha (1.0f).withBrightness (0.266f));
    repaint();
}

void Editor::timerCallback()
{
    updateTimecodeDisplay (demoProcessor.getLastPosition());
}

void Editor::valueChanged (juce::Value&)
{
    // Runs when either stored dimension changes, for example after setStateInformation.
    setSize (lastUIWidth.getValue(), lastUIHeight.getValue());
}

void Editor::updateTimecodeDisplay (const juce::AudioPlayHead::PositionInfo& position)
{
    timecodeDisplayLabel.setText (getTimecodeDisplayText (position), juce::dontSendNotification);
}

// Hours keep the sign and the other fields use the magnitude. For example, 3725.5 s becomes
// 3725500 ms, shown as "01:02:05.500".
juce::String Editor::timeToTimecodeString (double seconds)
{
    const auto millisecs = juce::roundToInt (seconds * 1000.0);
    const auto absMillisecs = std::abs (millisecs);

    return juce::String::formatted ("%02d:%02d:%02d.%03d",
                                    millisecs / 3600000,
                                    (absMillisecs / 60000) % 60,
                                    (absMillisecs / 1000) % 60,
                                    absMillisecs % 1000);
}

juce::String Editor::quarterNotePositionToBarsBeatsString (double quarterNotes, juce::AudioPlayHead::TimeSignature signature)
{
    if (signature.numerator == 0 || signature.denominator == 0)
        return "1|1|000";

    // Integer division: 6/8 gives 3 quarter notes per bar and 7/8 also gives 3. Example: in 4/4 at
    // 6.5 quarter notes, beats = 2.5, bar = 6/4 + 1 = 2, beat 3, ticks 480, shown as "2|3|480".
    const auto quarterNotesPerBar = signature.numerator * 4 / signature.denominator;

    // Bars shorter than a quarter note (1/8, 3/16 ...) have no whole quarter notes to count in;
    // they show the start position rather than dividing by zero.
    if (quarterNotesPerBar == 0)
        return "1|1|000";

    const auto beats = (std::fmod (quarterNotes, quarterNotesPerBar) / quarterNotesPerBar) * signature.numerator;

    const auto bar = ((int) quarterNotes) / quarterNotesPerBar + 1;
    const auto beat = ((int) beats) + 1;
    const auto ticks = ((int) (std::fmod (beats, 1.0) * 960.0 + 0.5));

    return juce::String::formatted ("%d|%d|%03d", bar, beat, ticks);
}

juce::String Editor::getTimecodeDisplayText (const juce::AudioPlayHead::PositionInfo& position)
{
    // Without a time signature from the host the default one is used, which is 4/4.
    const auto signature = position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});

    auto text = "[" + juce::SystemStats::getJUCEVersion() + "]   "
              + juce::String (position.getBpm().orFallback (120.0), 2) + " bpm, "
              + juce::String (signature.numerator) + "/" + juce::String (signature.denominator)
              + "  -  " + timeToTimecodeString (position.getTimeInSeconds().orFallback (0.0))
              + "  -  " + quarterNotePositionToBarsBeatsString (position.getPpqPosition().orFallback (0.0), signature);

    // Recording takes precedence over playing when both flags are set.
    if (position.getIsRecording())
        text << "  (recording)";
    else if (position.getIsPlaying())
        text << "  (playing)";

    return text;
}

/*
 * Builds the noise suppressor's window. Each control is tied to a processor parameter through an
 * attachment, so the parameter state holds every value and the editor only shows it. The
 * constructor sets the attenuation knob's reversed range and splits the title into four coloured
 * labels. It then sizes the window from the stored rate before installing an aspect-locked
 * constrainer. resized turns the width into one scale factor, lays the controls out from fixed
 * design placements, and writes that factor back to rate.
 */
#include "voice/rnnoiseProcessorEditor.h"

namespace
{
// The knob's clockwise end. Keeping it above zero makes the span 1 - 0.000001, a fixed nonzero
// divisor in the range mappings and in updatePercent.
constexpr double smallestAttenuation = 0.000001;

struct Placement
{
    int x, y, width, height;
};

// Scales and rounds each field separately; at s = 2, { 112, 106, 171, 171 } becomes { 224, 212,
// 342, 342 }.
juce::Rectangle<int> scaled (Placement p, float s)
{
    return { juce::roundToInt ((float) p.x * s), juce::roundToInt ((float) p.y * s), juce::roundToInt ((float) p.width * s),
             juce::roundToInt ((float) p.height * s) };
}
} // namespace

rnnoiseProcessorEditor::rnnoiseProcessorEditor (juce::AudioProcessor& processor,
                                                juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (processor), parameterState (state)
{
    attenuationLabel.setText ("Attenuation", juce::dontSendNotification);
    addAndMakeVisible (attenuationLabel);
    addAndMakeVisible (attenuationSlider);
    attenuationAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        parameterState, "attenuation", attenuationSlider);

    // resized never gives it bounds, so it takes no space on screen; it only carries the window
    // size to and from the rate parameter.
    addAndMakeVisible (rateSlider);
    rateAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameterState, "rate", rateSlider);

    modelLabel.setText ("Neural Network", juce::dontSendNotification);
    modelLabel.setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (modelLabel);
    addAndMakeVisible (modelBox);
    modelBox.addItem ("N1", 1);
    modelBox.addItem ("N2", 2);
    modelBox.addItem ("N3", 3);
    modelBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff737b86));
    modelBox.setLookAndFeel (&lookAndFeel);
    modelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameterState, "models", modelBox);

    // The knob is reversed: anticlockwise end 1 (no suppression), clockwise end the strongest.
    const double span = 1.0 - smallestAttenuation;
    // Proportion 0 maps to 1.0 and proportion 1 to the floor; p = 0.25 gives about 0.75, and the
    // second lambda turns that back into 0.25. The third lambda clamps any value into the range.
    attenuationSlider.setNormalisableRange (juce::NormalisableRange<double> (
        smallestAttenuation, 1.0,
        [span] (double, double, double p) { return span * (1.0 - p) + smallestAttenuation; },
        [span] (double, double, double v) { return 1.0 - (v - smallestAttenuation) / span; },
        [] (double, double, double v) { return juce::jlimit (smallestAttenuation, 1.0, v); }));
    attenuationSlider.setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (percentLabel);
    percentLabel.setJustificationType (juce::Justification::right);
    percentLabel.setLookAndFeel (&lookAndFeel);
    attenuationLabel.setLookAndFeel (&lookAndFeel);

    attenuationSlider.onValueChange = [this] { updatePercent(); };
    // Run once here so the label is filled before the knob first moves.
    updatePercent();

    const juce::String title ("Voice Lumace");
    const auto space = title.indexOfChar (' ');
    const juce::String parts[] = { title.substring (0, 1), title.substring (1, space), title.substring (space + 1, space + 2),
                                   title.substring (space + 2) };
    for (size_t i = 0; i < titleLabels.size(); ++i)
    {
        auto& label = titleLabels[i];
        label.setText (parts[i], juce::dontSendNotification);
        // Even indices, the first letter of each word, get the accent colour; the odd ones get
        // white.
        label.setColour (juce::Label::textColourId, juce::Colour (i % 2 == 0 ? 0xff1aa6d9 : 0xffffffff));
        label.setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (label);
    }

    setResizeLimits (designWidth, designHeight, 1024, 700);

    // rate is a percentage of the design size, so 150 gives 594 x 525. It is read before
    // sizeRestored is raised, so a resized run while the limits were being set cannot replace it
    // first.
    const auto rate = rateSlider.getValue();
    sizeRestored = true;
    setBounds (getX(), getY(), juce::roundToInt (designWidth * rate / 100.0), juce::roundToInt (designHeight * rate / 100.0));

    // Installed after the restored size. It lowers the minimum to 198 x 250 and holds the design's
    // 396 : 350 ratio.
    constrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
    constrainer->setFixedAspectRatio ((double) ((float) designWidth / (float) designHeight));
    constrainer->setMinimumOnscreenAmounts (0xffffff, 10, 10, 10);
    constrainer->setSizeLimits (198, 250, 10000, 10000);
    setResizable (false, true);
    setConstrainer (constrainer.get());
}

rnnoiseProcessorEditor::~rnnoiseProcessorEditor()
{
    // lookAndFeel is destroyed before the components declared ahead of it, so each component that
    // was given it is detached first; rateSlider never was.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &attenuationSlider, &percentLabel, &attenuationLabel,
                                                                         &titleLabels[0], &titleLabels[1], &titleLabels[2],
                                                                         &titleLabels[3], &modelLabel, &modelBox })
        c->setLookAndFeel (nullptr);
}

void rnnoiseProcessorEditor::updatePercent()
{
    const auto v = attenuationSlider.getValue();
    // The knob's own proportion as a percentage: v = 1 gives 0%, the floor gives 100%, and v =
    // 0.25 gives 75%.
    const auto percent = juce::roundToInt (((v - smallestAttenuation) / -(1.0 - smallestAttenuation) + 1.0) * 100.0);
    percentLabel.setText (juce::String (percent) + "%", juce::dontSendNotification);
}

void rnnoiseProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    // The knob's long shadow, from its centre down and to the right, past the window's edge.
    const auto s = (float) getWidth() / (float) designWidth;
    const auto knob = attenuationSlider.getBounds().toFloat();
    const auto w = knob.getWidth();
    juce::Path shadow;
    // A strip starting at the knob's centre, 10 scaled pixels narrower than the knob and four knob
    // widths long, turned about that centre. It is filled before the children paint, so it lies
    // under the knob.
    shadow.addRectangle (knob.getX() + 5.0f * s, knob.getY() + 0.5f * w, w - 10.0f * s, 4.0f * w);
    shadow.applyTransform (juce::AffineTransform::rotation (-0.9f, knob.getCentreX(), knob.getCentreY()));
    g.setColour (juce::Colour (0xff737b86));
    g.fillPath (shadow);
}

void rnnoiseProcessorEditor::resized()
{
    // A 594-wide window gives s = 1.5, which is written back as rate 150.
    const auto s = (float) getWidth() / (float) designWidth;
    // Only once the stored size has been applied, so construction never overwrites it.
    if (sizeRestored)
        rateSlider.setValue (100.0 * s, juce::sendNotificationAsync);

    attenuationLabel.setBounds (scaled ({ 129, 80, 100, 30 }, s));
    percentLabel.setBounds (scaled ({ 166, 84, 100, 25 }, s));
    attenuationSlider.setBounds (scaled ({ 112, 106, 171, 171 }, s));
    modelLabel.setBounds (scaled ({ 20, 270, 100, 25 }, s));
    modelBox.setBounds (scaled ({ 20, 295, 105, 30 }, s));
    const Placement titles[] = { { 9, 0, 40, 65 }, { 31, 0, 120, 65 }, { 115, 0, 40, 65 }, { 141, 0, 120, 65 } };
    for (size_t i = 0; i < titleLabels.size(); ++i)
        titleLabels[i].setBounds (scaled (titles[i], s));
}

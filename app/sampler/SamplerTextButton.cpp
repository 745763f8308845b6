/*
 * Each slot's pad is a text button that follows its slot in the data model and the visible-range
 * model, repainting when the sample's name changes and keeping the sample's length for the
 * progress bar. While toggled on, a timer repaints the pad so the bar tracks the position
 * callback. A dropped file and the settings dialog both go through loadSlotFile, which checks the
 * file before anything in the model changes. Colour choices write the palette's ARGB value into
 * the model under the shared undo manager.
 */
#include "sampler/SamplerTextButton.h"

#include "sampler/SampleFrames.h"
#include "sampler/SamplerAudioProcessor.h"
#include "sampler/SamplerTypes.h"

bool loadSlotFile (DataModel& model, int slot, const juce::String& path, juce::UndoManager& undoManager,
                   const std::function<void (const juce::String&, const juce::String&)>& alert, const SampleRefusal& refusal)
{
    // A relative path is taken from the working directory; getChildFile keeps an absolute one as
    // it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const auto name = file.getFileNameWithoutExtension();
    auto factory = std::make_unique<FileAudioFormatReaderFactory> (file);

    // A slot renamed to a sound it cannot play would be saved that way and alert at every load: a
    // file no format reads, one that holds no frames (a header alone), one that fails to decode, one
    // the soundboard has no room for and one there is no memory for. Nothing of the slot changes then.
    std::optional<juce::String> refused = juce::String();
    // An empty path keeps the engaged empty reason, so it is reported as a refusal with no reason
    // and never reaches the model.
    if (path.isNotEmpty())
        refused = refusal ? refusal (*factory, model.getAudioFormatManager (slot))
                          : SamplerAudioProcessor::refusalOf (*factory, model.getAudioFormatManager (slot), maxSoundboardValues);
    if (refused)
    {
        const auto title = "Failed to load the sample: " + name;
        const auto message = SamplerAudioProcessor::loadFailureMessage (path, *refused);
        if (alert)
            alert (title, message);
        else
            SamplerAudioProcessor::tellLoadFailure (title, message);
        return false;
    }

    // One transaction holds the reader, path and name, so a single undo takes the whole load back.
    undoManager.beginNewTransaction();
    model.setSampleReader (slot, std::move (factory), &undoManager);
    model.samplePath[(size_t) slot].setValue (path, &undoManager);
    model.sampleName[(size_t) slot].setValue (name, &undoManager);
    return true;
}

SamplerTextButton::SamplerTextButton (int s, const juce::ValueTree& model, juce::UndoManager& um,
                                      std::function<float (int)> p, const juce::ValueTree& visibleRanges)
    : slot (s), dataModel (model), undoManager (um), position (std::move (p)), visibleRange (visibleRanges)
{
    // The listeners are added after the members they use are built; the destructor removes them
    // first.
    setLookAndFeel (&lookAndFeel);
    dataModel.addListener (this);
    visibleRange.addListener (this);
}

SamplerTextButton::~SamplerTextButton()
{
    // The timer is stopped and the look cleared before the members go, so no callback or paint
    // reaches a destroyed member look.
    stopTimer();
    visibleRange.removeListener (this);
    dataModel.removeListener (this);
    setLookAndFeel (nullptr);
}

void SamplerTextButton::setSampleColour (int index)
{
    // An index outside the palette changes nothing, neither the pad nor the model.
    if (! juce::isPositiveAndBelow (index, (int) SamplerPlugin::colour.size()))
        return;
    const auto argb = SamplerPlugin::colour[(size_t) index];
    setColour (juce::TextButton::buttonColourId, juce::Colour (argb));
    updateSampleTextColour();
    dataModel.sampleColour[(size_t) slot].setValue ((int) argb, &undoManager);
}

void SamplerTextButton::updateSampleTextColour()
{
    const auto colour = findColour (juce::TextButton::buttonColourId);
    using namespace juce;
    // Only an exact match with one of these named colours gets black text; every other colour, the
    // palette's included unless it equals one, gets white.
    const bool light = colour == Colours::orange || colour == Colours::white || colour == Colours::yellow
                       || colour == Colours::thistle || colour == Colours::turquoise || colour == Colours::wheat
                       || colour == Colours::springgreen || colour == Colours::aquamarine || colour == Colours::gold;
    setColour (juce::TextButton::textColourOffId, light ? Colours::black : Colours::white);
}

void SamplerTextButton::sampleNameChanged (int s, juce::String name)
{
    // Skipping an unchanged name avoids a repaint for every model notification.
    if (s == slot && name != getButtonText())
    {
        setButtonText (name);
        repaint();
    }
}

void SamplerTextButton::totalRangeChanged (int s, juce::Range<double> range)
{
    // The length is in the same units as the position callback, which paintButton divides by it.
    if (s == slot)
        sampleLength = range.getEnd() - range.getStart();
}

void SamplerTextButton::timerCallback()
{
    // A tick after the toggle goes off still repaints once, so the bar is cleared before the timer
    // stops.
    if (! getToggleState())
        stopTimer();
    repaint();
}

bool SamplerTextButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only a single file is taken; its extension must match one of the slot's formats.
    if (files.size() != 1)
        return false;
    const auto wildcard = dataModel.getAudioFormatManager (slot).getWildcardForAllFormats();
    const juce::WildcardFileFilter filter (wildcard, {}, {});
    return filter.isFileSuitable (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));
}

void SamplerTextButton::filesDropped (const juce::StringArray& files, int, int)
{
    // An empty list yields an empty path, which loadSlotFile reports and refuses.
    loadSlotFile (dataModel, slot, files.isEmpty() ? juce::String() : files[0], undoManager, loadFailureAlert, sampleRefusal);
}

void SamplerTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The corner grows with the width: 3 at a width of 100.
    const auto corner = 3.0f * w / 100.0f;
    // The half-pixel inset keeps the one-pixel outline on whole pixels.
    juce::Rectangle<float> bounds (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));

    if (getToggleState())
    {
        auto bar = bounds;
        if (sampleLength > 0.0 && position)
        {
            const auto p = (double) position (slot);
            // For example, a bounds width of 99, a position of 2.5 and a length of 10 give a bar
            // 24.75 wide; without a length or callback the bar fills the pad.
            bar.setWidth (p == 0.0 ? 0.0f : (float) (bar.getWidth() * p / sampleLength));
        }
        g.setColour (findColour (juce::TextButton::buttonColourId));
        g.fillRoundedRectangle (bar, corner);
        g.setColour (getLookAndFeel().findColour (juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (bounds, corner, 1.0f);

        // The text stands on two grounds: the bar in the slot's colour, and the strip's background
        // beside it. Each part takes the colour that reads on its own ground.
        const auto barEnd = bar.getWidth() < bounds.getWidth() ? bar.getRight() : w;
        const juce::Rectangle<int> filled (0, 0, juce::roundToInt (barEnd), getHeight());
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (filled);
            drawText (g, findColour (juce::TextButton::textColourOffId));
        }
        juce::Graphics::ScopedSaveState saved (g);
        g.excludeClipRegion (filled);
        drawText (g, findColour (juce::TextButton::textColourOnId));
        return;
    }

    // Off, the pad is its colour at alpha 0xD9 with the look's usual background.
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId).withAlpha ((juce::uint8) 0xD9),
                                           highlighted, down);
    drawButtonText (g, highlighted, down);
}

void SamplerTextButton::drawButtonText (juce::Graphics& g, bool, bool)
{
    drawText (g, findColour (getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
}

void SamplerTextButton::drawText (juce::Graphics& g, juce::Colour colour)
{
    auto& lf = getLookAndFeel();
    const auto w = getWidth();
    const auto h = getHeight();
    auto font = lf.getTextButtonFont (*this, lf.getTextButtonWidthToFitText (*this, h));
    // The look's font is scaled by width over 100, so a 100-wide pad keeps it as it is.
    font.setHeight (font.getHeight() * (float) w / 100.0f);
    g.setFont (font);
    g.setColour (colour.withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));

    // For a 100 by 40 pad with a 16-high font: yIndent 4, corner 20, indent min (10, 12) = 10,
    // textWidth round (80 × 0.9) = 72.
    const auto yIndent = juce::jmin (4, juce::roundToInt (0.3f * (float) h));
    const auto corner = juce::jmin (w, h) / 2;
    const auto indent = juce::jmin (juce::roundToInt (0.6f * font.getHeight()), 2 + corner / 2);
    const auto textWidth = juce::roundToInt ((float) (w - 2 * indent) * 0.9f);
    // A pad too narrow for any text draws none rather than passing a negative width.
    if (textWidth > 0)
        g.drawFittedText (getButtonText(), indent, yIndent, textWidth, h - 2 * yIndent, juce::Justification::centred, 1);
}

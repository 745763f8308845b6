#pragma once

#include "sampler/DataModel.h"
#include "sampler/VisibleRangeDataModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// Why a slot refuses a source: nothing when it takes it, else the reason (empty when the source does
// not read or holds no sound a slot can play).
using SampleRefusal = std::function<std::optional<juce::String> (const AudioFormatReaderFactory&, juce::AudioFormatManager&)>;

// A slot's pad: the sample's name on the slot's colour, a progress bar while the slot plays, and
// a drop target for one audio file. Its toggle state (set by the slot view) means "playing".
class SamplerTextButton : public juce::TextButton,
                          public juce::FileDragAndDropTarget,
                          private DataModel::Listener,
                          private VisibleRangeDataModel::Listener,
                          public juce::Timer
{
public:
    // The framework's default look, whatever the application's colours and dark mode.
    class CustomLookAndFeel : public juce::LookAndFeel_V4
    {
    };

    SamplerTextButton (int slot, const juce::ValueTree& model, juce::UndoManager& undoManager,
                       std::function<float (int)> position, const juce::ValueTree& visibleRanges);
    ~SamplerTextButton() override;

    void setSampleColour (int index);
    void updateSampleTextColour();

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void timerCallback() override;

    double getSampleLength() const { return sampleLength; }
    DataModel& getDataModel() { return dataModel; }
    juce::UndoManager& getUndoManager() { return undoManager; }

    // How a file no format reads is refused; by default a warning box.
    std::function<void (const juce::String& title, const juce::String& message)> loadFailureAlert;
    // Which files the slot refuses: its processor's prepareSample, which decodes the file the load
    // then installs, so nothing fails after the check; by default those no slot can play.
    SampleRefusal sampleRefusal;

private:
    void sampleNameChanged (int slot, juce::String name) override;
    void totalRangeChanged (int slot, juce::Range<double> range) override;
    void drawButtonText (juce::Graphics& g, bool highlighted, bool down);
    void drawText (juce::Graphics& g, juce::Colour colour);

    int slot;
    DataModel dataModel;
    juce::UndoManager& undoManager;
    CustomLookAndFeel lookAndFeel;
    std::function<float (int)> position;
    VisibleRangeDataModel visibleRange;
    double sampleLength = 0.0;
};

// Loads a file into a slot through its model: the sample, then its path and name. A file the slot
// refuses (`refusal`, else one no slot can play) changes nothing and is reported through alert (else
// the processor's tellLoadFailure) with the reason. True when loaded.
bool loadSlotFile (DataModel& model, int slot, const juce::String& path, juce::UndoManager& undoManager,
                   const std::function<void (const juce::String&, const juce::String&)>& alert, const SampleRefusal& refusal = {});

/*
 * Views are built by makeView on the processor's level meter, placed with a Stage's show so they
 * are showing and their polls read, captured with renderOf and saved by writePng into the test
 * artifact folder. The Stage must be on the desktop and visible before views added to it count as
 * showing.
 */
#pragma once

#include "LoudnessTestSupport.h"
#include "TestSupport.h"
#include "loudness/LUFSProcessorEditor.h"
#include "loudness/LufsMeterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace loudnesstest
{
using LufsApplication::LufsMeterComponent;
using LufsApplication::LUFSProcessorEditor;
using View = LufsMeterComponent;

// A top-level component on the (virtual) desktop, so views are showing and their polls read.
struct Stage : juce::Component
{
    // With no style flags the stage becomes a top-level window of the (virtual) desktop;
    // removeFromDesktop in the destructor takes it off again.
    Stage (int w = 700, int h = 800)
    {
        setSize (w, h);
        // The opaque claim holds because paint fills the whole stage with the background colour.
        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
    }
    ~Stage() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override { g.fillAll (background); }
    juce::Colour background { juce::Colours::black };
    // Bounds are in the stage's coordinates; the child is made visible as it is added.
    void show (juce::Component& c, juce::Rectangle<int> bounds)
    {
        addAndMakeVisible (c);
        c.setBounds (bounds);
    }
};

// The target and ceiling callbacks default to doing nothing, so a test that does not watch them
// can leave them out.
inline std::unique_ptr<View> makeView (View::levelMeterKind kind, View::levelMeterOrientation orientation = View::vertical,
                                       View::levelMeterViewMode mode = View::stripView,
                                       std::function<void (float)> onTarget = [] (float) {}, std::function<void (float)> onCeiling = [] (float) {})
{
    return std::make_unique<View> (View::processorLevelMeter, kind, orientation, mode, std::move (onTarget), std::move (onCeiling));
}

inline juce::Image renderOf (juce::Component& c)
{
    // At scale 1 and with children included, so the image has the component's size in pixels.
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

inline juce::File artifactFolder()
{
    auto folder = juce::File (PRAVEL_TEST_ARTIFACT_DIR);
    // Created if needed, so the first write finds the folder.
    folder.createDirectory();
    return folder;
}

inline void writePng (const juce::Image& image, const juce::String& name)
{
    auto file = artifactFolder().getChildFile (name);
    // Deleted first, as a FileOutputStream writes after whatever an existing file already holds.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace loudnesstest

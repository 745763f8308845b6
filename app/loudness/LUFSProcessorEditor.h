#pragma once

#include "loudness/LufsMeterComponent.h"

#include <functional>
#include <memory>
#include <vector>

namespace LufsApplication
{
// The meter window: title, loudness section, momentary bar and per-channel peak bars on a dark
// panel of 340 x 368 design pixels that scales with the window; polled ten times a second.
class LUFSProcessorEditor : public juce::AudioProcessorEditor,
                            public juce::Timer,
                            public LufsMeterEnablementsListener
{
public:
    explicit LUFSProcessorEditor (juce::AudioProcessor&);
    ~LUFSProcessorEditor() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool) override { return false; }
    void resized() override;
    void timerCallback() override;

    void lufsMeterEnablementsChanged() override;
    void lufsPlatformChanged() override;
    void resetPeakMeterTriggered() override;
    int getRequiredMeterMode() override;
    void resetProcessor() override { lufsProcessor = nullptr; }

    // Puts the corner badge in; createEditor does it right after construction.
    void addBadge();
    // Empties a channel bar at once (reset and the peak switch).
    static void clearChannelBar (LufsMeterComponent&);

    bool measurementStarted = false;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    LufsProcessorLookAndFeel lookAndFeel;
    LufsProcessorCleanButtonLookAndFeel cleanButtonLookAndFeel;
    LufsProcessorFontLookAndFeel fontLookAndFeel;
    std::unique_ptr<LufsMeterComponent> momentaryMeter, momentaryScale, sectionView, titleView, peakScale;
    juce::OwnedArray<LufsMeterComponent> channelMeters;
    juce::OwnedArray<juce::Label> channelLabels;
    std::unique_ptr<juce::DrawableButton> enablePeakButton;
    std::unique_ptr<juce::Drawable> powerOffImage, powerOnImage;
    std::vector<LufsMeterComponent*> views;
    LUFSProcessor* lufsProcessor = nullptr;

    std::function<void (float)> onMaxIntegratedChanged;
    std::function<void (float)> onMaxTruePeakChanged;
    std::function<void (int)> onPlatformChanged;
    std::function<void()> onWindowClosing;
    std::function<bool (const juce::KeyPress&)> onKeyPressed;
    // The strip's channel count and its request for channel names, which label the channel bars.
    int numChannels = 2;
    std::function<void (juce::StringArray& names, juce::StringArray& shortNames)> onChannelNamesRequested;

    int defaultWidth = 340;
    int defaultHeight = 368;
    juce::Rectangle<int> momentaryMeterBounds { 10, 200, 260, 20 };
    juce::Rectangle<int> peakButtonBounds { 310, 8, 26, 13 };

    std::unique_ptr<juce::Drawable> badgeIcon;
    std::unique_ptr<juce::Component> badgeOverlay;
    std::unique_ptr<juce::DrawableImage> badgeImage;

private:
    std::unique_ptr<LufsMeterComponent> makeView (LufsMeterComponent::levelMeterKind, LufsMeterComponent::levelMeterOrientation, const juce::String& name);
    void applyConstraints();
    void peakSwitchClicked();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LUFSProcessorEditor)
};
} // namespace LufsApplication

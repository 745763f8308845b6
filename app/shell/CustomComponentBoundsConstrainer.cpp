/*
 * Extends the JUCE constrainer with start and end notices to listeners, aspect and size rules
 * derived from a content width, and a percent scale that preserves the user's zoom. When
 * extraHeight is set, checkBounds applies the inherited rules to the content below the bar and
 * then puts the bar back on top.
 */
#include "shell/CustomComponentBoundsConstrainer.h"

void CustomComponentBoundsConstrainer::addListener (Listener* listener)
{
    // Null is ignored, and a listener already present is not added again.
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void CustomComponentBoundsConstrainer::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void CustomComponentBoundsConstrainer::resizeStart()
{
    // A copy: a listener may leave the list while it is told.
    const auto current = listeners;
    // A listener removed by an earlier callback in this round is skipped.
    for (auto* listener : current)
        if (listeners.contains (listener))
            listener->resizeStart();
}

void CustomComponentBoundsConstrainer::resizeEnd()
{
    const auto current = listeners;
    for (auto* listener : current)
        if (listeners.contains (listener))
            listener->resizeEnd();
}

void CustomComponentBoundsConstrainer::setUpForMainWindow()
{
    // The ratio is 1150 / 499, about 2.30 wide per unit of height.
    setFixedAspectRatio ((double) (1150.0f / (float) designHeight));
    setSizeLimits (575, 249, 10000, 10000);
    setMinimumOnscreenAmounts (0xffffff, 10, 10, 10);
}

void CustomComponentBoundsConstrainer::setContentWidth (int w)
{
    // For w = 1150 the half is 575, the same minimum width the main window starts with.
    const int half = juce::jmax (0, w / 2);
    setSizeLimits (half, 249, juce::jmax (half, 10000), 10000);
    // A width of zero or less gives ratio 0, which turns off the fixed proportions.
    setFixedAspectRatio (w > 0 ? (double) ((float) w / (float) designHeight) : 0.0);
}

std::optional<float> CustomComponentBoundsConstrainer::scaleFor (int currentWindowWidth, int previousContentWidth)
{
    if (previousContentWidth <= 0)
        return std::nullopt;
    // A 1725-pixel window over a previous 1150-pixel content gives 150; the result is rounded to a
    // whole percent.
    return (float) juce::roundToInt ((float) currentWindowWidth / (float) previousContentWidth * 100.0f);
}

void CustomComponentBoundsConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                                    const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                                    bool isStretchingBottom, bool isStretchingRight)
{
    // Without a bar, the inherited rules apply to the whole window.
    if (extraHeight == 0)
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                 isStretchingBottom, isStretchingRight);
        return;
    }

    // The content's rectangle below the bar is constrained; the bar keeps its height on top of it.
    auto content = bounds.withTrimmedTop (extraHeight);
    ComponentBoundsConstrainer::checkBounds (content, previousBounds.withTrimmedTop (extraHeight), limits.withTrimmedTop (extraHeight),
                                             isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
    // The bar is put back above the constrained content: with a 24-pixel bar and a content top of
    // 124, the window top becomes 100.
    bounds = content.withTop (content.getY() - extraHeight);
}

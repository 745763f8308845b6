#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The main window's constrainer: besides the size and aspect rules, it tells its listeners when the
// user starts and ends an interactive resize, so the window can follow the new scale afterwards.
class CustomComponentBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void resizeStart() = 0;
        virtual void resizeEnd() = 0;
    };

    ~CustomComponentBoundsConstrainer() override = default;

    // The main window's design height at 100 %.
    static constexpr int designHeight = 499;

    // The rules the main window starts with: 1150 x 499 proportions, at least half that size, and
    // the whole height (10 pixels of each other side) kept on screen.
    void setUpForMainWindow();
    // The rules for an unscaled content width w: proportions w : 499, width from w / 2 to
    // max (w / 2, 10000), height from 249 to 10000.
    void setContentWidth (int w);
    // The scale in percent that keeps the user's zoom when the content width changes; nothing when
    // there was no previous width.
    static std::optional<float> scaleFor (int currentWindowWidth, int previousContentWidth);

    // Listeners are told in the order they were added; a listener already present is not added twice.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void resizeStart() override;
    void resizeEnd() override;

    // Height the window adds above its content (its menu bar): the proportions and the height
    // limits apply to the content alone.
    void setExtraHeight (int pixels) noexcept { extraHeight = juce::jmax (0, pixels); }
    int getExtraHeight() const noexcept { return extraHeight; }
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds, const juce::Rectangle<int>& limits,
                      bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight) override;

private:
    juce::Array<Listener*> listeners;
    int extraHeight = 0;
};

#pragma once

#include "tracks/Track.h"

// The strip that captures one running application: the capture device routes the chosen
// application's audio clients to the strip's channel pair, and the strip's chain carries it on to
// the mixes. It shows the application's icon and name and keeps the choice in its session element.
class ApplicationTrack : public Track
{
public:
    ApplicationTrack (juce::String name, eDevicesClients source, eDevicesClients directOut, int index, GraphDocumentComponent& document,
                      VelmorAudioDeviceSettingsPanel& routing, VelmorAudioProcessorPlayer& player, PluginGraph& graph);
    // Strip n of the document's pool, with the document's services.
    ApplicationTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph);
    ~ApplicationTrack() override;

    void removeTrack (bool notify) override;
    void updateOutputVolume (double level, bool) override;
    void timerWakeup() override;
    void setTrackPosition (int x, int y, int width, int height) override;
    void darkModeInternalChanged (bool isDark) override;
    // Selects the application the strip was added for, opens its how-to page when there is one, and arms the strip.
    void setTrackInitializer (juce::String name, int) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The session element: "name" (the drop-down's text) and, when the strip shows an icon, "icon" (PNG
    // in the framework's base-64 form), before the base's attributes.
    void getTrackChunk (juce::XmlElement* element) override;
    // Registers the saved application with its icon and level, so it is offered even when it is not
    // running, and selects it (its choice handler runs at once).
    void setTrackChunk (juce::XmlElement* element) override;
    // A saved icon: none unless the text decodes to an image of at most maxIconSide pixels a side;
    // kept at the size it is drawn at, at most images::iconSide a side, as every application icon.
    static juce::Image readIcon (const juce::String& text);
    static constexpr int maxIconSide = 1024;

    // The picture shown for an application that brings no icon of its own, in the strip and in the
    // application lists. Paths rather than pixels, so it stays sharp at every scale; never saved.
    static std::unique_ptr<juce::Drawable> createDefaultIcon (bool dark);
    // The picture the strip shows: none until an application is chosen, then its icon or the default.
    bool showsDefaultIcon() const;

    // The drop-down's order as a map's comparison.
    struct CiCompare
    {
        bool operator() (const juce::String& a, const juce::String& b) const { return cicompare (a, b); }
    };

    // The settings call-out, pointing at the settings button.
    void showTrackSettingsDialog();

    // The drop-down is the base's main drop-down: its text is the chosen application.
    juce::ComboBox& applicationDropDown() { return mainDropDown; }

    struct DropDownLook : juce::LookAndFeel_V4
    {
        void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override;
        // Nor the text for no choice: the name label shows that too.
        void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override {}
    };
    DropDownLook dropDownLook;

    juce::DrawableButton applicationDropDownButton { {}, juce::DrawableButton::ImageStretched };
    std::unique_ptr<juce::Drawable> darkArrowImage, lightArrowImage;
    std::unique_ptr<juce::Drawable> darkEyedropperImage, greyEyedropperImage;
    bool isLightMode = true;
    std::unique_ptr<juce::Drawable> defaultIcon;

    // The application choice. The base's main drop-down is the application drop-down; the mixer
    // document's routing reads its text and sets the fader, icon, name label and tooltip.
    // Rebuilds the drop-down from the document's application list, keeping the chosen text.
    void updateClientDropDownList();
    void setApplicationDropDownTooltip (const juce::String& text);
    // The drop-down's order: case ignored on the UTF-8 bytes, names starting with a non-ASCII character
    // first, the no-device text last.
    static bool cicompare (const juce::String& a, const juce::String& b);
    // The application last taken over from the drop-down.
    juce::String selectedApplicationName;

private:
    // A letter per pool index: "A" for strip 0.
    juce::String letter() const;
    void applicationChosen();
    // Direct out follows the new name, or goes when no application is chosen.
    void updateDirectOutForChoice();
    void applyButtonImages (bool isDark);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationTrack)
};

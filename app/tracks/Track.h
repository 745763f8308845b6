#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "base/DevicesClients.h"
#include "engine/GraphEditorPanel.h"
#include "engine/SessionStrip.h"
#include "loudness/LufsMeterComponent.h"
#include "base/DarkModeInternalListener.h"
#include "shell/VelmorDecibelSlider.h"
#include "shell/VelmorSimpleDeviceManagerLevelMeter.h"

#include <array>
#include <functional>
#include <memory>

class GraphDocumentComponent;
class PluginGraph;
class VelmorAudioDeviceSettingsPanel;
class VelmorAudioProcessorPlayer;

// The kind of a strip.
enum eTrackType : int
{
    eTrackTypeBase = 0,
    eTrackTypeApplication = 1,
    eTrackTypeInput = 2,
    eTrackTypeMonitor = 3,
    eTrackTypeSampler = 4
};

// The base of every channel strip: the widgets the strip kinds share, with the component ids that
// commands, MIDI learn and remote controllers address, the strip's identity, and the operations
// that turn its faders, link, mutes and pan into its Kestle gain processor's parameters.
class Track : public juce::Component,
              public juce::Button::Listener,
              public juce::ComboBox::Listener,
              public DarkModeInternalListener,
              public SessionStrip
{
public:
    class StaticImagesHolder;

    Track (juce::String name, eDevicesClients source, eDevicesClients directOut, int index, GraphDocumentComponent& document,
           VelmorAudioDeviceSettingsPanel& routing, VelmorAudioProcessorPlayer& player, PluginGraph& graph);
    ~Track() override;

    // Virtual operations -------------------------------------------------------------------------
    void paint (juce::Graphics&) override;
    void resized() override {}
    void buttonClicked (juce::Button*) override {}
    // A press with the right mouse button starts MIDI learn for the button.
    void buttonStateChanged (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    // Resets the strip to its defaults; with hideStrip an application or input strip is also hidden and
    // the strips right of it close the gap.
    virtual void removeTrack (bool hideStrip);
    // Drags an input strip or an application strip other than the first to a new place in the row.
    void mouseDrag (const juce::MouseEvent&) override;
    // The strip's picture at twice its size, fading out away from the mouse-down point.
    juce::Image createDragImage (juce::Point<int> mouseDown);
    virtual void updateOutputVolume (double, bool) {}
    virtual void timerWakeup() {}
    virtual void setTrackPosition (int x, int y, int width, int height);
    virtual juce::String getTrackInitialName() { return "none"; }
    // The strip's session element: its base attributes, the loudness meter and its window on strips
    // with a main loudness view, and the panel's slots 1 to 5.
    void getTrackChunk (juce::XmlElement* element) override;
    void setTrackChunk (juce::XmlElement* element) override;
    // Unbinds the slots that hold plug-ins; the panel's own processors stay, the soundboard slot
    // taking the session's soundboard (GraphEditorPanel::restoreSoundboard).
    void emptyPluginSlots() override;
    void darkModeInternalChanged (bool isDark) override;
    virtual void setTrackInitializer (juce::String, int) {}
    // Parameters 7, 8 and 9 from the monitor buttons and the strip mute; the panel's pairing
    // connections follow the strip mute.
    virtual void updateAllMutes();
    virtual juce::Label* getMainDropDownLabel() { return &mainDropDownLabel; }
    virtual void initDefaultTrackState() {}
    virtual void getDeviceName (juce::String& name);
    virtual void updateTrackLabelTextColour() {}

    // Builders the strip kinds set their widgets up with ------------------------------------------
    void initLabel (juce::Label& label, const juce::String& id);
    void initComboBox (juce::ComboBox& box, const juce::String& name, int& listOptions);
    void initSlider (VelmorDecibelSlider& slider, const juce::String& name, const juce::String& id, juce::Slider::SliderStyle style);
    // The third int is not used.
    void initMeter (std::unique_ptr<VelmorSimpleDeviceManagerLevelMeter>& meter, int meterType, int channel, int,
                    const juce::String& name, std::unique_ptr<VelmorSimpleDeviceManagerLevelMeter>& partner);
    void initDrawableButton (juce::DrawableButton& button, const juce::String& name, const juce::String& id,
                             std::unique_ptr<juce::Drawable>& normal, std::unique_ptr<juce::Drawable>& over,
                             std::unique_ptr<juce::Drawable>& down, std::unique_ptr<juce::Drawable>& disabled,
                             std::unique_ptr<juce::Drawable>& normalOn, std::unique_ptr<juce::Drawable>& overOn,
                             std::unique_ptr<juce::Drawable>& downOn, std::unique_ptr<juce::Drawable>& disabledOn, bool toggleState);
    // The last three ints are not read.
    void initLufsMeter (std::unique_ptr<LufsApplication::LufsMeterComponent>& view, int kind, const juce::String& name, int, int, int);
    // Gives the panel its owner callbacks: clear and rewire the connections, the strip's mute, the scale.
    void initPluginPanel();

    // Set-up the strip kinds share --------------------------------------------------------------
    // A drawable button's eight pictures: normal, over, down, disabled, then the same four when on.
    using ButtonPictures = std::array<const juce::Drawable*, 8>;
    enum class SharedButton { link, mute, monitorA, monitorC, recordArm, directOut, remove };
    // The shared pictures of a button every strip has, in the light or dark set.
    static ButtonPictures sharedPictures (SharedButton button, bool dark);
    // Gives the button the shared pictures of the mode; a set whose pictures could not be decoded leaves it alone.
    static void applySharedPictures (juce::DrawableButton& button, SharedButton kind, bool dark);
    // One picture for the normal state and the five others, another for the mouse over it; none when on.
    static void setNormalAndOverPictures (juce::DrawableButton& button, const juce::Drawable* normal, const juce::Drawable* over);
    // An embedded picture; null when it cannot be decoded.
    static std::unique_ptr<juce::Drawable> picture (const char* data, int size);
    // Design units to pixels: halves round upwards.
    static int scaledUp (double value, double scale);
    // Places a child at a rectangle of design units, scaled by the document's interface scale.
    void placeScaled (juce::Component& child, int x, int y, int width, int height);
    // initDrawableButton with copies of the pictures; null entries stay empty.
    void initPictureButton (juce::DrawableButton& button, const juce::String& name, const juce::String& id,
                            const ButtonPictures& pictures, bool toggleState);
    // The value labels over the send faders: centred black text with the fader's value, hidden.
    void initStreamVolumeLabels();
    // The view button with the base's view pictures; a click flips between the faders and plug-ins views.
    void initViewStateButton (const juce::String& name, const juce::String& id);
    // The hidden direct-out label (grey text, no background) and the hidden device list of kind 4.
    void initDirectOutLabelAndList (const juce::String& labelId, const juce::String& listName);
    // The direct-out switch, off; a click flips it and creates or releases the direct-out device.
    void initDirectOutButton (const juce::String& name, const juce::String& id);
    void toggleDirectOut();
    void applyDirectOutPictures (bool dark);
    // The delete button with the shared pictures; a click removes the strip and hides it.
    void initDeleteButton (const juce::String& name, const juce::String& id);
    // The faders view or the plug-ins view, as the view button says; the output fader shows in neither
    // and the direct-out device list stays hidden.
    void showWidgetsOfTheView();
    // Attaches (or detaches) the document's slider listener to the faders and its button listener to the buttons.
    void listenToDocument (bool listen, std::initializer_list<juce::Slider*> faders, std::initializer_list<juce::Button*> buttons);

    // Sends, mutes, pan and steps ----------------------------------------------------------------
    void updateStream1Volume();
    void updateStream2Volume();
    void updateMonitorA (bool toggleFirst);
    void updateMonitorB (bool);
    void updateMonitorC (bool toggleFirst);
    void updateStream1VolumeDiscrete (bool up);
    void updateStream2VolumeDiscrete (bool up);
    void updateOutputVolumeDiscrete (bool up, bool flag);
    void updatePanVolume (double pan);
    void updatePanDiscrete (bool right);
    bool getRecordArm() const { return recordArm.getToggleState(); }
    void setRecordArm (bool value, bool toggle);
    // Hands the record-arm state to the recorder's files of the strip's endpoint.
    void updateRecordArm();
    // Metering on when the strip has peak meters; the meters take the panel's gain meters again.
    void setMetersProcessorManager();
    void getSelectedOutputDevice (juce::String& uid, ChannelsAssignment& channels);
    void setOutputDropDownTooltip (const juce::String& text);

    bool getOutputMuteState() const { return globalMute.getToggleState(); }
    bool getMonitorAState() const { return muteMonitorA.getToggleState(); }
    bool getMonitorBState() const { return muteMonitorB.getToggleState(); }
    bool getMonitorCState() const { return muteMonitorC.getToggleState(); }
    bool getStreamVolumesLink() const { return streamVolumesLink.getToggleState(); }
    void setOutputMuteState (bool state) { globalMute.setToggleState (state, juce::dontSendNotification); }
    void setMonitorAState (bool state) { muteMonitorA.setToggleState (state, juce::dontSendNotification); }
    void setMonitorBState (bool state) { muteMonitorB.setToggleState (state, juce::dontSendNotification); }
    void setMonitorCState (bool state) { muteMonitorC.setToggleState (state, juce::dontSendNotification); }
    void setStreamVolumesLink (bool state) { streamVolumesLink.setToggleState (state, juce::dontSendNotification); }

    // The pan fader's text for a value from -1 to 1: "C", "L 25", "R", ...
    static juce::String getPanText (double value);

    // The clock of the timed steps, in milliseconds since 1970; tests set their own.
    static juce::int64 (*stepClock)();

    // Meter drop-down: the bar mode and readouts of a choice; the window item opens the meter window.
    void meterDropDownChanged();

    // Loudness meter hook-up ----------------------------------------------------------------------
    // The graph node of the panel's loudness-meter slot and its processor; null on strips without one.
    juce::AudioProcessorGraph::Node* getLufsNode() const;
    LufsApplication::LUFSProcessor* getLufsInternalPlugProcessor() const;
    bool getPeakMeterIsOn() const;
    bool getLufsMeterIsOn() const;
    void setLufsPlatform (LufsApplication::LUFSProcessor::lufsPlatform platform);
    // The processor's platform, -1 without a processor.
    int getLufsPlatform() const;
    void setLufsReset();
    // Points the strip's loudness views (bars, clip lamps, readout) at its panel's loudness processor and
    // has every meter window the processor opens linked to the strip.
    void setLufsProcessor();
    // Links the open meter window (if any) to the strip and its views.
    void setLufsProcessorEditor();
    // Opens or raises the meter window.
    virtual void showLufsPluginWindow();
    // The panel's channel layout into the processor and the open window; the flag is not read.
    virtual void updateMeterIsOn (bool);
    // The names of a channel position; positions outside the 16 known ones have empty names.
    static juce::String getChannelName (int position, bool shortName);

    // View state and layout report ---------------------------------------------------------------
    // Lets the panel report its number of plug-ins, which the strip's view button shows.
    void setViewStateProvider();
    void setViewState (bool hasPlugins);
    void sendCurrentLayout();
    // Appends a copy of the entry to the panel's output connection list.
    void addPluginPanelOutputNode (nodeData& entry);

    // Direct outs -------------------------------------------------------------------------------
    // The name label's text, or the strip's default name while the label is empty.
    juce::String getTrackName();
    // Switch on: finds or creates the strip's direct-out device and binds it; off: unbinds the device the
    // label names and deletes it unless another strip is still bound to it.
    void directOutChanged();
    // True when a strip other than this one has its direct out bound to the device.
    bool isDirectOutDeviceUsedByAnotherStrip (const juce::String& device);
    // "PRAVEL " + the strip name: switched on, shown and bound when the driver has it, created otherwise
    // (the device-list change that follows binds it).
    void createAndAssignDriverForDirectOut();
    // Binds the direct-out endpoint to "PRAVEL " + name (to no device with unbind) in the united output
    // aggregate and re-wires; with the switch off and unbind clear it only tidies the strip. When the setup
    // cannot be applied after binding, the binding is undone and the switch shows off.
    void assignDriverForDirectOutDirectly (const juce::String& name, bool unbind);

    // Opens the strip settings call-out, of a size in design units, over the name button. A name committed
    // in it is echoed to remote controllers; when it ends `closed` runs with the strip, or with null when
    // the strip went while the box was open.
    juce::CallOutBox& launchTrackSettingsCallOut (int width, int height, std::function<void (Track*)> closed);
    // With the direct out on, its device and label take the strip's (new) name.
    void renameDirectOutAfterTheStrip();

    // The open strip settings call-out, one for all strips; null when none is open.
    static inline juce::Component::SafePointer<juce::CallOutBox> trackSettingsCallOutBox;

    // Members ------------------------------------------------------------------------------------
    juce::Label stream1VolumeLabel, stream2VolumeLabel, outputVolumeLabel;
    VelmorDecibelSlider outputVolume;
    VelmorDecibelSlider stream1Volume;
    double lastStream1Volume = 0.0;
    VelmorDecibelSlider stream2Volume;
    double lastStream2Volume = 0.0;
    juce::DrawableButton streamVolumesLink { {}, juce::DrawableButton::ImageStretched };
    juce::Label mainDropDownLabel;
    juce::ComboBox mainDropDown;
    int mainDropDownSelectedId = 0;
    std::unique_ptr<GraphEditorPanel> pluginPanel;
    juce::DrawableButton globalMute { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton recordArm { "recordArm", juce::DrawableButton::ImageStretched };
    std::unique_ptr<VelmorSimpleDeviceManagerLevelMeter> meterL, meterR;
    std::unique_ptr<LufsApplication::LufsMeterComponent> lufsMeterL, lufsMeterR, lufsMeterPeakComponentL, lufsMeterPeakComponentR;
    juce::TextButton meterResetButton1, meterResetButton2;
    std::unique_ptr<LufsApplication::LufsMeterComponent> lufsMeterTextComponent, lufsMeterTickMarksComponent;
    juce::Label directOutputLabel;
    juce::ComboBox directOutputDropDown;
    ChannelsAssignment directOutChannels;
    MultiChannel directOutMultiChannel = -1;
    juce::DrawableButton directOutButton { {}, juce::DrawableButton::ImageStretched };
    juce::Label trackNameLabel;
    float trackLabelAlpha = 1.0f;
    juce::DrawableButton trackNameButton { {}, juce::DrawableButton::ImageStretched };
    juce::ImageComponent trackImage;
    juce::LookAndFeel* lookAndFeel;
    VelmorAudioDeviceSettingsPanel& deviceSettingsPanel;
    VelmorAudioProcessorPlayer& processorPlayer;
    GraphDocumentComponent& graphDocument;
    int trackIndex;
    ChannelsAssignment sourceChannels;
    eDevicesClients sourceClient;
    eDevicesClients directOutClient;
    PluginGraph& pluginGraph;
    int layoutMode = 0;
    juce::DrawableButton muteMonitorA { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton muteMonitorB { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton muteMonitorC { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton deleteTrackButton { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton viewStateButton { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton meterMenuButton { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton trackImageButton { {}, juce::DrawableButton::ImageStretched };
    juce::int64 lastDiscreteStepTime = 0;
    bool trackIsVisible = false;
    int trackX = 0, trackY = 0, trackWidth = 0, trackHeight = 0;
    eTrackType trackType = eTrackTypeBase;
    juce::Colour backgroundColour { 0xfff2f4f4 };
    juce::Colour directOutHighlightColour { 0xff323632 };
    juce::Colour viewPanelColour { 0xffb8bcbc };
    juce::Colour trackColour { 0xff000000 };
    int viewState = 0;
    bool drawBottomBar = true;
    int bottomBarX = 0;
    int bottomBarLength = 80;
    bool drawDirectOutHighlight = true;
    juce::Rectangle<int> viewPanelBounds;
    int paintHeight = 0;
    juce::Label pluginsLabel;
    juce::Label directToLabel;
    double directOutProgress = 0.0;
    std::unique_ptr<juce::ProgressBar> directOutProgressBar;
    juce::Slider trackPan { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Label deviceDetailsLabel;
    juce::ComboBox meterDropDown;
    juce::TextButton meterKindButton;
    juce::String trackIdText;
    bool deviceIsMissing = false;
    bool inputKindFlag = false;
    std::array<std::unique_ptr<juce::Drawable>, 6> kindImages;
    // Off, on, off-over and on-over: the dark set first, then the light set.
    enum ViewStateImage { darkOff = 0, darkOn, darkOffOver, darkOnOver, lightOff, lightOn, lightOffOver, lightOnOver };
    std::array<std::unique_ptr<juce::Drawable>, 8> viewStateImages;

private:
    // The application strips, then the input strips: the strips that can be hidden and moved.
    juce::Array<Track*> getMovableStripPools() const;
    // The target loudness or true-peak limit of every view (and the processor's matching parameter).
    void setViewsTarget (float value, bool truePeakLimit);
    // The window's channel labels: the layout's names, else those of the routing's channel positions.
    void getChannelNames (juce::StringArray& names, juce::StringArray& shortNames);
    std::array<LufsApplication::LufsMeterComponent*, 5> linkedLufsViews() const;
    // Sets one of the processor's metering switches (read by its measuring thread) and tells its listeners.
    static void setLufsSwitch (LufsApplication::LUFSProcessor& lufs, std::atomic<bool>& flag, bool on);
    // The loudness part of the session element: meter kind, switches, platform and meter window.
    void setLoudnessChunk (const juce::XmlElement& element);

    // Hides the hover labels 500 ms after the mouse left, unless it is over one of `keepOver`.
    void hideLabelsLater (std::initializer_list<juce::Label*> labels, std::initializer_list<juce::Component*> keepOver);
    void applyStreamVolume (VelmorDecibelSlider& fader, juce::Label& label, int parameterIndex, double& last,
                            VelmorDecibelSlider& linked, double& linkedLast);
    void stepStreamVolume (VelmorDecibelSlider& slider, bool up, bool isStream1);
    juce::int64 takeElapsedSinceLastStep();
    double getDiscreteStep (bool up);
    void applyMonitorMute (int parameterIndex, const juce::Button& monitorButton);
    void applyViewStateImages (bool isDark);
    static bool isDarkModeOn();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Track)
};

//==============================================================================
// The button pictures every strip shares, made once from the embedded images.
class Track::StaticImagesHolder : private juce::DeletedAtShutdown
{
public:
    // One mode's pictures; an entry is null when its image could not be decoded.
    struct ImageSet
    {
        std::unique_ptr<juce::Drawable> linkOff, linkOffOver, linkOn, linkOnOver;
        std::unique_ptr<juce::Drawable> transmitterActive, transmitterActiveOver, transmitterMuted, transmitterMutedOver;
        std::unique_ptr<juce::Drawable> headphonesActive, headphonesActiveOver, headphonesMuted, headphonesMutedOver;
        std::unique_ptr<juce::Drawable> recordArmOff, recordArmOn;
        std::unique_ptr<juce::Drawable> directOutOff, directOutOn;
        std::unique_ptr<juce::Drawable> remove, removeOver;
        std::unique_ptr<juce::Drawable> meterWindow, meterWindowAlt;
    };

    static StaticImagesHolder& get();
    ~StaticImagesHolder() override;

    const ImageSet& forMode (bool dark) const { return dark ? darkImages : lightImages; }

    // The view button's pictures: its off images with and without plug-ins in the chain, and its
    // own off (first) and on (second) images; new copies, owned by the caller.
    static std::unique_ptr<juce::Drawable> createViewStateImage (bool dark, bool on, bool hasPlugins = false);

    ImageSet lightImages, darkImages;

private:
    StaticImagesHolder();
    static StaticImagesHolder* instance;

    JUCE_DECLARE_NON_COPYABLE (StaticImagesHolder)
};

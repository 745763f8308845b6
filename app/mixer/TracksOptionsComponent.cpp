/*
 * Draws the track-options plate with three add-track buttons and turns their clicks into new
 * tracks on the mixer document. Each button sits over an invisible combo box with the same bounds.
 * A click refills that box and opens its pop-up, and the box's onChange turns the picked id into
 * an addTrack call. Application choices come from the document's running-applications bridge,
 * minus the applications strips already hold. Input and microphone choices come from the device
 * settings panel. The component follows the dark-mode setting by swapping the panel colour and the
 * buttons' light or dark pictures.
 */
#include "mixer/TracksOptionsComponent.h"

#include "BinaryData.h"
#include "devices/VelmorAggregatedDevice.h"
#include "devices/VelmorAudioDeviceSettingsPanel.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"
#include "tracks/ApplicationTrack.h"

#include <cmath>
#include <map>

namespace
{
std::unique_ptr<juce::Drawable> optionsPicture (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

// Orders names ignoring case, so the application list is alphabetical and names that differ only
// in case collapse into one entry.
struct CaseInsensitive
{
    bool operator() (const juce::String& a, const juce::String& b) const { return a.compareIgnoreCase (b) < 0; }
};

// Normal for normal, down and down-while-on; hover for hover, disabled, normal-while-on and hover-while-on.
void setButtonImages (juce::DrawableButton& button, juce::Drawable* normal, juce::Drawable* over)
{
    button.setImages (normal, over, normal, over, over, over, normal, nullptr);
}

// Counts the root menu's items that are not separators; the section heading counts as one, so a
// count of 1 means no application was offered.
int countNonSeparators (juce::ComboBox& list)
{
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator items (*list.getRootMenu()); items.next();)
        if (! items.getItem().isSeparator)
            ++count;
    return count;
}
} // namespace

TracksOptionsComponent::TracksOptionsComponent (GraphDocumentComponent& owner)
    : document (owner)
{
    // The lists only lend their pop-ups to the buttons above them: nothing of them shows.
    for (auto* list : { &applicationList, &inputList, &microphoneList })
    {
        list->setAlpha (0.0f);
        // The lists take no focus. They are added before the buttons, so the buttons sit on top
        // and receive the clicks.
        list->setWantsKeyboardFocus (false);
        addAndMakeVisible (*list);
    }

    // Each array holds light normal, light over, dark normal and dark over, in that order;
    // applyImages picks a pair at offset 0 or 2.
    applicationImages = { optionsPicture (BinaryData::tracks_add_application_light_normal_svg, BinaryData::tracks_add_application_light_normal_svgSize),
                          optionsPicture (BinaryData::tracks_add_application_light_over_svg, BinaryData::tracks_add_application_light_over_svgSize),
                          optionsPicture (BinaryData::tracks_add_application_dark_normal_svg, BinaryData::tracks_add_application_dark_normal_svgSize),
                          optionsPicture (BinaryData::tracks_add_application_dark_over_svg, BinaryData::tracks_add_application_dark_over_svgSize) };
    inputImages = { optionsPicture (BinaryData::tracks_add_input_light_normal_svg, BinaryData::tracks_add_input_light_normal_svgSize),
                    optionsPicture (BinaryData::tracks_add_input_light_over_svg, BinaryData::tracks_add_input_light_over_svgSize),
                    optionsPicture (BinaryData::tracks_add_input_dark_normal_svg, BinaryData::tracks_add_input_dark_normal_svgSize),
                    optionsPicture (BinaryData::tracks_add_input_dark_over_svg, BinaryData::tracks_add_input_dark_over_svgSize) };
    microphoneImages = { optionsPicture (BinaryData::tracks_add_mic_light_normal_svg, BinaryData::tracks_add_mic_light_normal_svgSize),
                         optionsPicture (BinaryData::tracks_add_mic_light_over_svg, BinaryData::tracks_add_mic_light_over_svgSize),
                         optionsPicture (BinaryData::tracks_add_mic_dark_normal_svg, BinaryData::tracks_add_mic_dark_normal_svgSize),
                         optionsPicture (BinaryData::tracks_add_mic_dark_over_svg, BinaryData::tracks_add_mic_dark_over_svgSize) };

    applicationList.onChange = [this]
    {
        const auto id = applicationList.getSelectedId();
        // Ids of zero or below, as after a clear, are ignored; the item's text is the application
        // name passed to addTrack.
        if (id <= 0)
            return;
        const auto text = applicationList.getItemText (applicationList.indexOfItemId (id));
        // An item carrying the no-device text is never turned into a track.
        if (text.isNotEmpty() && text != getNoDeviceString())
            document.addTrack (eTrackTypeApplication, text, -1);
    };
    inputList.onChange = [this]
    {
        // For an input, the selected id itself goes to addTrack; the items and their ids come from
        // the device settings panel.
        if (const auto id = inputList.getSelectedId(); id > 0)
            document.addTrack (eTrackTypeInput, {}, id);
    };
    microphoneList.onChange = [this]
    {
        // A microphone track is an input track named "mic", with the picked id as for a plain
        // input.
        if (const auto id = microphoneList.getSelectedId(); id > 0)
            document.addTrack (eTrackTypeInput, "mic", id);
    };

    const auto makeButton = [this] (const char* name, const char* tooltip, std::function<void()> onClick)
    {
        auto button = std::make_unique<juce::DrawableButton> (name, juce::DrawableButton::ImageStretched);
        // The component ID is the same as the name.
        button->setComponentID (name);
        addAndMakeVisible (*button);
        button->setTooltip (tooltip);
        button->onClick = std::move (onClick);
        return button;
    };
    addApplicationTrackButton = makeButton ("addApplicationTrackButton", "Add Application Track", [this] { addApplicationTrackClicked(); });
    addInputTrackButton = makeButton ("addInputTrackButton", "Add Input Track", [this] { addInputTrackClicked (false); });
    addMicInputTrackButton = makeButton ("addMicInputTrackButton", "Add Microphone Track", [this] { addInputTrackClicked (true); });
    // The light pictures are set before the appearance is known; a dark-mode change calls
    // applyImages again.
    applyImages (false);

    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.add (this);
}

TracksOptionsComponent::~TracksOptionsComponent()
{
    if (auto* app = getAppIfAvailable())
        app->darkModeListeners.remove (this);
    addApplicationTrackButton.reset();
    addInputTrackButton.reset();
    addMicInputTrackButton.reset();
}

void TracksOptionsComponent::paint (juce::Graphics& g)
{
    // The plate matches the title bar's: it is sized from layoutBounds by the applicationScale
    // percentage and has corners of 10 scaled units.
    const auto s = document.applicationScale / 100.0f;
    const juce::Rectangle<float> plate (0.0f, 0.0f, (float) layoutBounds.getWidth() * s, (float) layoutBounds.getHeight() * s);
    g.setColour (panelColour);
    g.fillRoundedRectangle (plate, 10.0f * s);
    g.drawRoundedRectangle (plate, 10.0f * s, 1.0f);
}

void TracksOptionsComponent::resized()
{
    const auto s = document.applicationScale / 100.0f;
    // Halves go to the even neighbour.
    const auto scaled = [s] (int v) { return (int) std::lrint ((double) v * s); };
    // Each button and its hidden list share one 40-unit square at x 8, so the pop-up opens from
    // the button; e.g. at 125 the application square is 10, 166, 50, 50.
    const auto place = [&] (juce::Component& button, juce::Component& list, int y)
    {
        const juce::Rectangle<int> square (scaled (8), scaled (y), scaled (40), scaled (40));
        button.setBounds (square);
        list.setBounds (square);
    };
    place (*addApplicationTrackButton, applicationList, 133);
    // From top to bottom the buttons are application at 133, microphone at 180 and input at 227,
    // each 47 units apart.
    place (*addMicInputTrackButton, microphoneList, 180);
    place (*addInputTrackButton, inputList, 227);
}

void TracksOptionsComponent::darkModeInternalChanged (bool isDark)
{
    panelColour = juce::Colour (isDark ? 0xff737b86 : 0xffb8bcbc);
    applyImages (isDark);
    repaint();
}

void TracksOptionsComponent::applyImages (bool isDark)
{
    // Offsets 0 and 1 select the light normal and hover pictures, and offsets 2 and 3 the dark
    // ones.
    const size_t first = isDark ? 2 : 0;
    setButtonImages (*addApplicationTrackButton, applicationImages[first].get(), applicationImages[first + 1].get());
    setButtonImages (*addInputTrackButton, inputImages[first].get(), inputImages[first + 1].get());
    setButtonImages (*addMicInputTrackButton, microphoneImages[first].get(), microphoneImages[first + 1].get());
}

void TracksOptionsComponent::fillApplicationList (juce::ComboBox& list, const std::vector<OfferedApplication>& applications,
                                                  const juce::StringArray& namesTaken, bool dark)
{
    std::map<juce::String, const OfferedApplication*, CaseInsensitive> ordered;
    for (const auto& application : applications)
        ordered.emplace (application.name, &application); // the first of names equal but for case stays

    list.addSectionHeading ("Applications");
    list.addSeparator();

    // Ids follow the sorted order and are used up even by skipped entries, so within one fill an
    // application's id does not depend on which others are hidden.
    int id = 1;
    for (const auto& [name, application] : ordered)
    {
        const auto itemId = id++;
        // Inactive applications, the no-device entry and names already held by a strip are left
        // out.
        if (! application->active || name == getNoDeviceString() || namesTaken.contains (name))
            continue;

        std::unique_ptr<juce::Drawable> icon;
        if (application->icon.isValid())
        {
            auto image = std::make_unique<juce::DrawableImage>();
            image->setImage (application->icon);
            icon = std::move (image);
        }
        else
        {
            // When the application has no valid icon, a default icon for the current appearance is
            // used in its place.
            icon = ApplicationTrack::createDefaultIcon (dark);
        }
        list.getRootMenu()->addItem (itemId, name, true, false, std::move (icon));
    }

    // If only the heading is left, nothing was offered; a disabled note with id 10001 then says
    // why.
    if (countNonSeparators (list) <= 1)
    {
        list.addItem ("All open applications are assigned", 10001);
        list.setItemEnabled (10001, false);
    }
}

void TracksOptionsComponent::addApplicationTrackClicked()
{
    // The asynchronous clear notice reaches onChange after the refill, when nothing is selected,
    // so it adds no track.
    applicationList.clear (juce::sendNotificationAsync);

    // When canAddApplicationTrack is false, only a heading is shown, so nothing can be picked.
    if (! canAddApplicationTrack)
    {
        applicationList.addSectionHeading ("You have reached the maximum number of application tracks");
    }
    else
    {
        std::vector<OfferedApplication> running;
        // Each bridge entry supplies the name, its activity flag and its icon for the offer.
        for (const auto& [name, entry] : document.runningApplicationsBridge.applications)
            running.push_back ({ name, entry.second.isActive, entry.second.icon });

        // Strips count whether shown or not: a hidden strip still holds its application.
        juce::StringArray taken;
        for (auto* strip : document.applicationTracks)
            taken.add (strip->mainDropDown.getText());
        // Default icons follow the dark setting only when the application object exists; otherwise
        // they use the light look.
        auto* app = getAppIfAvailable();
        fillApplicationList (applicationList, running, taken, app != nullptr && app->isDarkMode);
    }
    applicationList.showPopup();
}

void TracksOptionsComponent::addInputTrackClicked (bool microphone)
{
    // Input and microphone buttons share this path; only the list and the limit message differ.
    auto& list = microphone ? microphoneList : inputList;
    list.clear (juce::sendNotificationAsync);

    if (! canAddInputTrack)
    {
        list.addSectionHeading (microphone ? "You have reached the maximum number of Microphone tracks"
                                           : "You have reached the maximum number of input tracks");
    }
    else if (document.deviceSettingsPanel != nullptr)
    {
        int options = 27; // inputs, channel submenus, no "<< none >>", no add-device item
        // The panel fills the list with its own item ids, which the list's onChange then passes to
        // addTrack.
        document.deviceSettingsPanel->addNamesToDeviceBox (&list, options);
    }
    list.showPopup();
}

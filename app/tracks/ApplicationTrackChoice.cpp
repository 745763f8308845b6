// The application strip's choice of application: its drop-down, built from the mixer document's
// application list, and what a choice hands to the document's routing.
#include "tracks/ApplicationTrack.h"

#include "devices/VelmorAggregatedDevice.h"
#include "base/Commands.h"
#include "mixer/GraphDocumentComponent.h"
#include "remote/OscComponent.h"

#include <map>

void ApplicationTrack::applicationChosen()
{
    // The document is told on every change, even when the text matches the last choice; the name
    // label and the OSC message follow only when the text differs.
    graphDocument.updateSelectedApplication (trackIndex);
    const auto chosen = mainDropDown.getText();
    if (chosen != selectedApplicationName)
    {
        trackNameLabel.setText (chosen, juce::dontSendNotification);
        const auto id = trackNameLabel.getComponentID();
        if (graphDocument.oscComponent != nullptr)
            graphDocument.oscComponent->sendOsc (Commands::getCommandIdFromComponentId (id), id, false);
    }
    selectedApplicationName = chosen;
    repaint(); // the default picture comes or goes with the choice

    // Direct out follows the choice only while its button is on.
    if (directOutButton.getToggleState())
        updateDirectOutForChoice();
}

bool ApplicationTrack::cicompare (const juce::String& a, const juce::String& b)
{
    const auto none = getNoDeviceString();
    // The no-device text is never less than anything, and everything else is less than it, so it
    // sorts last.
    if (a == none)
        return false;
    if (b == none)
        return true;

    // Bytes as signed values, ASCII letters lowered: names starting with a non-ASCII character come first.
    const auto lowered = [] (char c) { return (signed char) (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
    for (auto pa = a.toRawUTF8(), pb = b.toRawUTF8();; ++pa, ++pb)
    {
        if (*pa == 0 || *pb == 0)
            return *pa == 0 && *pb != 0;
        if (lowered (*pa) != lowered (*pb))
            return lowered (*pa) < lowered (*pb);
    }
}

void ApplicationTrack::updateClientDropDownList()
{
    // The text is kept only while the list has items, so a first build selects nothing.
    const auto kept = mainDropDown.getNumItems() > 0 ? mainDropDown.getText() : juce::String();
    mainDropDown.clear (juce::sendNotificationAsync);

    auto& applications = graphDocument.runningApplicationsBridge.applications;
    std::map<juce::String, VelmorRunningApplicationsBridge::Entry*, CiCompare> ordered;
    for (auto& [name, entry] : applications)
        ordered.emplace (name, &entry);

    // Ids count every entry, so an entry that is not listed leaves a gap.
    int counter = 1;
    for (auto& [name, entry] : ordered)
    {
        auto& data = entry->second;
        if (data.isListed)
        {
            juce::PopupMenu::Item item (name);
            item.itemID = counter;
            if (data.icon.isValid())
            {
                auto picture = std::make_unique<juce::DrawableImage>();
                picture->setImage (data.icon);
                item.image = std::move (picture);
            }
            else if (name != getNoDeviceString())
            {
                // Entries without an icon get the default picture in the current mode; the
                // no-device entry gets no picture.
                item.image = createDefaultIcon (! isLightMode);
            }
            mainDropDown.getRootMenu()->addItem (std::move (item));
            // With entries A (listed), B (not listed) and C (listed), the ids are 1 and 3; the
            // document reads them back from menuItemId.
            data.menuItemId = counter;
        }
        ++counter;
    }

    if (kept.isEmpty())
        return;

    for (int i = 0; i < mainDropDown.getNumItems(); ++i)
        if (mainDropDown.getItemText (i) == kept)
        {
            mainDropDown.setSelectedId (mainDropDown.getItemId (i), juce::sendNotificationAsync);
            break;
        }

    if (const auto found = applications.find (kept); found != applications.end()
                                                       && found->second.second.icon != trackImage.getImage())
    {
        trackImage.setImage (found->second.second.icon);
        trackImage.repaint();
    }
}

void ApplicationTrack::setApplicationDropDownTooltip (const juce::String& text)
{
    mainDropDown.setTooltip (text);
}

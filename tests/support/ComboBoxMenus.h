#pragma once

// Finding items in the application's drop-downs by the texts the user reads. Link pravel_app.

#include "devices/CustomComboBoxItem.h"

namespace pravel::test
{
// The id of the item reached through the texts of its parents; 0 when there is none.
inline int idAt (juce::ComboBox& box, juce::StringArray path)
{
    auto* menu = box.getRootMenu();
    int id = 0;
    for (const auto& text : path)
    {
        const juce::PopupMenu* next = nullptr;
        id = 0;
        for (juce::PopupMenu::MenuItemIterator it (*menu); it.next();)
            if (CustomComboBoxItem::getItemText (it.getItem()) == text)
            {
                id = it.getItem().itemID;
                next = it.getItem().subMenu.get();
                break;
            }
        if (next == nullptr)
            break;
        menu = const_cast<juce::PopupMenu*> (next);
    }
    return id;
}
} // namespace pravel::test

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class GraphDocumentComponent;

// The application's top-level window. So far it holds what the plug-in slots read and write:
// the plug-in formats, the known plug-in list, the system's own menu plug-ins, the descriptions
// behind the last plug-in menu, the menu's sort order, and the mixer document it shows.
class MainHostWindow : public juce::DocumentWindow
{
public:
    // The framework's first menu id of a known-plug-in menu.
    static constexpr int knownPluginMenuIdBase = 0x324503f4;
    // The stored number of the setting "pluginSortMethod" when there is none.
    static constexpr auto defaultPluginSortMethod = (juce::KnownPluginList::SortMethod) 3;

    MainHostWindow();
    ~MainHostWindow() override;

    // The description behind a plug-in menu id: 1..n the system's own plug-ins, from the known-plug-in
    // base the last menu's descriptions; anything else gives an empty description.
    juce::PluginDescription getChosenType (int menuId) const;

    std::unique_ptr<GraphDocumentComponent> graphHolder;
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;
    juce::Array<juce::PluginDescription> internalTypes;
    juce::Array<juce::PluginDescription> pluginDescriptions;
    juce::KnownPluginList::SortMethod pluginSortMethod = defaultPluginSortMethod;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainHostWindow)
};

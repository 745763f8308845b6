#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "base/UserSettingsProvider.h"

class DarkModeInternalListener;

// The plug-ins a slot's menu offers, as the main window keeps them. Implemented by the main window
// (MainHostWindow). Message thread.
class PluginMenuSource
{
public:
    virtual ~PluginMenuSource() = default;

    // The system's own processors, listed first; none while the window has no mixer.
    virtual juce::Array<juce::PluginDescription> getInternalTypesOffered() const = 0;
    // The user's scanned plug-ins.
    virtual juce::KnownPluginList& getKnownPlugins() = 0;
    virtual juce::KnownPluginList::SortMethod getPluginSortMethod() const = 0;
    // The hosted plug-ins the menu lists, set by the menu as it is built; getChosenType reads them.
    virtual juce::Array<juce::PluginDescription>& getListedPlugins() = 0;
    // The description behind a menu item id; empty for an id that names none.
    virtual juce::PluginDescription getChosenType (int menuId) const = 0;
};

// What the engine needs of the application that runs it: the user settings, the main window's
// plug-ins and the colour mode. Implemented by the application object (PluginHostApp) and handed to
// the session document (PluginGraph) at construction; its panels reach it through the document.
// Without one (tools, tests of the engine alone) there are no settings, no plug-in menu and light mode.
class EngineHost : public UserSettingsProvider
{
public:
    // The main window's plug-ins, or null while there is no main window.
    virtual PluginMenuSource* getPluginMenuSource() = 0;

    virtual bool isDarkModeOn() const = 0;
    // A listener joins once and leaves before it is destroyed.
    virtual void addDarkModeListener (DarkModeInternalListener*) = 0;
    virtual void removeDarkModeListener (DarkModeInternalListener*) = 0;
};

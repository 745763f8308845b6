#include "shell/MainHostWindow.h"

#include "engine/InternalPlugins.h"
#include "mixer/GraphDocumentComponent.h"
#include "shell/HostStartup.h"

MainHostWindow::MainHostWindow()
    : DocumentWindow (PluginHostApp::applicationName, juce::Colours::transparentBlack,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton)
{
    // The Audio Unit format joins first once plug-in scanning provides it.
    formatManager.addFormat (new juce::VST3PluginFormat());
    formatManager.addFormat (new InternalPluginFormat());

    setTitleBarHeight (0);

    graphHolder = std::make_unique<GraphDocumentComponent>();
    setContentNonOwned (graphHolder.get(), false);
    centreWithSize (1150, 499);

    const InternalPluginFormat internalFormat;
    for (const auto& description : internalFormat.getMenuDescriptions())
        internalTypes.add (description);

    if (auto* settings = getUserSettingsIfAvailable())
        pluginSortMethod = (juce::KnownPluginList::SortMethod) settings->getIntValue ("pluginSortMethod",
                                                                                    defaultPluginSortMethod);
}

MainHostWindow::~MainHostWindow()
{
    clearContentComponent();
    graphHolder.reset();
}

juce::PluginDescription MainHostWindow::getChosenType (int menuId) const
{
    if (menuId >= 1 && menuId <= internalTypes.size())
        return internalTypes[menuId - 1];

    if (menuId >= knownPluginMenuIdBase && menuId - knownPluginMenuIdBase < pluginDescriptions.size())
        return pluginDescriptions[menuId - knownPluginMenuIdBase];

    return {};
}

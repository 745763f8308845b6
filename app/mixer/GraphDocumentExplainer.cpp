/*
 * Reads and writes the explainer dialog option, which lives on a MainHostWindow. The window is
 * looked up first among the document's parents, then as the application's main window. The dialog
 * reports the user's "show again" choice back, and it is stored on that window with a menu
 * refresh.
 */
#include "mixer/GraphDocumentComponent.h"

#include "shell/ExplainerDialog.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

namespace
{
// The window the document sits in, else the application's main window.
MainHostWindow* findMainWindow (GraphDocumentComponent& document)
{
    if (auto* window = document.findParentComponentOfClass<MainHostWindow>())
        return window;
    auto* app = getAppIfAvailable();
    return app != nullptr ? app->mainWindow.get() : nullptr;
}
} // namespace

bool GraphDocumentComponent::isExplainerDialogOptionOn()
{
    auto* window = findMainWindow (*this);
    // With no window to hold the option, the dialog counts as enabled.
    return window == nullptr || window->showExplainerDialog;
}

void GraphDocumentComponent::showExplainerDialog (const juce::String& url)
{
    if (! isExplainerDialogOptionOn())
        return;

    // The dialog's window may outlive the document at quit.
    juce::Component::SafePointer<GraphDocumentComponent> document (this);
    ExplainerDialog::launch ([document] (bool showAgain)
    {
        if (document == nullptr)
            return;
        if (auto* window = findMainWindow (*document))
        {
            window->showExplainerDialog = showAgain;
            window->updateMenu();
        }
    }, url, *this, applicationScale);
}

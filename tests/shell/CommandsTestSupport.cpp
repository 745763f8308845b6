/*
 * Builds and tears down the shell fixture and supplies the desktop helpers the shell tests share.
 * SetUp starts the routing world under a temporary home, then creates the application, its main
 * window, the settings store and a command manager. TearDown dismisses menus and modal components,
 * pumps the message loop around destroying the application, and restores the shared flag and the
 * home folder. The free functions scan juce::Desktop's top-level components by name or type.
 * answerAlert polls on a timer for an alert window while a caller's modal loop runs.
 */
#include "CommandsTestSupport.h"

#include "base/OneShotTimers.h"
#include "engine/GraphEditorPanel.h"
#include "system/HomeFolder.h"

namespace commandstest
{
void ShellTest::SetUp()
{
    RoutingTest::SetUp();
    // Points the home folder at the per-test temporary folder before the application exists, so
    // nothing it saves lands in the real home.
    pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
    pravel::hal::test::startWorld (routingtest::routingWorld());
    pravel::hal::test::settle();
    // This is a static flag, so it is reset here and again in TearDown to keep one test's setting
    // out of the next.
    GraphEditorPanel::multiplePluginWindows = false;

    app = std::make_unique<PluginHostApp>();
    app->mainWindow = std::make_unique<MainHostWindow>();
    app->createSettingsStore();
    app->commandManager = std::make_unique<juce::ApplicationCommandManager>();
    // Both the application and its window register, so commands() can invoke either one's
    // commands.
    app->commandManager->registerAllCommandsForTarget (app.get());
    app->commandManager->registerAllCommandsForTarget (app->mainWindow.get());
}

void ShellTest::TearDown()
{
    // Open menus and modal components are closed, and the loop runs, so their deferred deletion
    // finishes while the application still exists.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pravel::test::runMessageLoopFor (30);
    if (app != nullptr && app->mainWindow != nullptr)
        app->mainWindow->removeFromDesktop();
    app.reset();
    // Lets anything posted during the application's destruction run before the next test starts.
    pravel::test::runMessageLoopFor (10);
    GraphEditorPanel::multiplePluginWindows = false;
    pravel::platform::setHomeFolderForTesting ({});
    RoutingTest::TearDown();
}

void ShellTest::showWindow()
{
    window().addToDesktop (window().getDesktopWindowStyleFlags());
    window().setVisible (true);
    pravel::test::runMessageLoopFor (0);
}

int countWindows (const juce::String& title)
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        n += desktop.getComponent (i)->getName() == title ? 1 : 0;
    return n;
}

juce::DialogWindow* findDialog (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)); dialog != nullptr && dialog->getName() == title)
            return dialog;
    return nullptr;
}

void closeDialogs (const juce::String& title)
{
    // Repeats until no dialog with the title is left, so duplicates are closed too.
    while (auto* dialog = findDialog (title))
    {
        dialog->exitModalState (0);
        dialog->setVisible (false);
        // Waits until the lookup no longer returns this same dialog, meaning its deferred removal
        // has run.
        pravel::test::runMessageLoopUntil ([dialog, title] { return findDialog (title) != dialog; });
    }
    pravel::test::runMessageLoopFor (0);
}

bool answerAlert (const std::function<void (juce::AlertWindow&)>& answer, const std::function<void()>& during)
{
    // Shared state is used because the timer callbacks can fire after this function returns. They
    // then find an empty function and stop.
    auto seen = std::make_shared<bool> (false);
    auto lookHolder = std::make_shared<std::function<void()>>();
    *lookHolder = [seen, answer, lookHolder]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            {
                *seen = true;
                answer (*alert);
                *lookHolder = nullptr;
                return;
            }
        // No alert yet, so the lookup re-arms itself and keeps polling for as long as the holder
        // is set.
        OneShotTimers::callAfterDelay (10, [lookHolder] { if (*lookHolder) (*lookHolder)(); });
    };
    OneShotTimers::callAfterDelay (10, [lookHolder] { if (*lookHolder) (*lookHolder)(); });
    // `during` must run a modal loop, since the timers only fire, and the alert only gets
    // answered, inside it.
    during();
    *lookHolder = nullptr;
    return *seen;
}

void writeArtifact (juce::Component& component, const juce::String& name)
{
    const juce::File folder (PRAVEL_TEST_ARTIFACT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    // juce::FileOutputStream appends to an existing file, so an old picture is deleted first to
    // stop its bytes from surviving.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), stream);
}
} // namespace commandstest
